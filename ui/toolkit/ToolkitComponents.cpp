// The toolkit's components as object templates store them: each type
// registers how its serialized fields are read, so that atlases, sprites and
// textures can come from resource bundles.

#include "ui/toolkit/ToolkitComponents.h"

#include <nlohmann/json.hpp>

#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/ComponentRegistry.h"
#include "ui/toolkit/UIAtlas.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {
namespace {

using nlohmann::json;

void ReadWidget(UIWidget& w, const json& f) {
    w.SetDimensions(f.value("width", w.width()), f.value("height", w.height()));
    if (auto it = f.find("pivot"); it != f.end() && it->is_number_integer()) {
        const int p = it->get<int>();
        if (p >= 0 && p <= 8) w.SetRawPivot(static_cast<UIWidget::Pivot>(p));
    }
    w.SetDepth(f.value("depth", w.depth()));
    // The right-to-left switches, mirrored once the widget starts.
    if (auto it = f.find("isArabicFlip"); it != f.end() && it->is_boolean()) w.isArabicFlip = it->get<bool>();
    if (auto it = f.find("isflipVert"); it != f.end() && it->is_boolean()) w.isflipVert = it->get<bool>();
}

}  // namespace

bool RegisterToolkitComponents() {
    static const bool registered = [] {
        engine::ComponentRegistry::Register<UIWidget>([](engine::Component& c, const json& f) {
            if (f.is_object()) ReadWidget(dynamic_cast<UIWidget&>(c), f);
        });
        engine::ComponentRegistry::Register<UISprite>([](engine::Component& c, const json& f) {
            if (!f.is_object()) return;
            auto& s = dynamic_cast<UISprite&>(c);
            ReadWidget(s, f);
            if (auto it = f.find("spriteName"); it != f.end() && it->is_string())
                s.SetSpriteName(it->get<std::string>());
        });
        engine::ComponentRegistry::Register<UITexture>([](engine::Component& c, const json& f) {
            if (!f.is_object()) return;
            auto& t = dynamic_cast<UITexture&>(c);
            ReadWidget(t, f);
            if (auto it = f.find("mainTexture"); it != f.end())
                t.SetMainTexture(engine::ObjectTemplate::ResolveReference<engine::Texture>(*it));
        });
        engine::ComponentRegistry::Register<UIAtlas>([](engine::Component& c, const json& f) {
            if (!f.is_object()) return;
            auto& a = dynamic_cast<UIAtlas&>(c);
            if (auto it = f.find("spriteMaterial"); it != f.end())
                a.spriteMaterial = engine::ObjectTemplate::ResolveReference<engine::Material>(*it);
            if (auto it = f.find("zOffMaterial"); it != f.end())
                a.zOffMaterial = engine::ObjectTemplate::ResolveReference<engine::Material>(*it);
            a.pixelSize = f.value("pixelSize", a.pixelSize);
            if (auto it = f.find("sprites"); it != f.end() && it->is_array()) {
                a.ClearSprites();
                for (const json& s : *it) {
                    if (!s.is_object()) continue;
                    UISpriteData d;
                    d.name = s.value("name", d.name);
                    d.SetRect(s.value("x", 0), s.value("y", 0), s.value("width", 0), s.value("height", 0));
                    a.AddSprite(std::move(d));
                }
            }
        });
        return true;
    }();
    return registered;
}

}  // namespace kez
