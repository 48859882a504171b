// The behaviours' fields as templates store them. A field that is missing or
// of the wrong kind keeps its default; object fields are {"$node": path}
// references into the same template, the material a {"$ref": k}.

#include "ui/behaviours/BehaviourFields.h"

#include <nlohmann/json.hpp>

#include "platform/assets/Material.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/ComponentRegistry.h"
#include "ui/TemplateFields.h"
#include "ui/behaviours/BuilderUI.h"
#include "ui/behaviours/ChatInput.h"
#include "ui/behaviours/ClickTypeDistinguish.h"
#include "ui/behaviours/TweenProgressBar.h"
#include "ui/behaviours/UIAlphaRelation.h"
#include "ui/behaviours/UIBlitMatHolder.h"
#include "ui/behaviours/UIButtonCustomAnim.h"
#include "ui/behaviours/UILimitClickTime.h"
#include "ui/toolkit/ToolkitComponents.h"

namespace kez {
namespace {

using engine::ObjectTemplate;
using nlohmann::json;
using namespace template_fields;

// Wraps a typed reader in the untyped form the registry takes. The reader is captured by value
// because it has to outlive this call. The reference cast throws std::bad_cast if the component is
// not a T, and a non-object value skips the reader altogether, leaving all defaults.
template <class T, class Fields>
void Register(Fields fields) {
    engine::ComponentRegistry::Register<T>([fields](engine::Component& c, const json& f) {
        if (f.is_object()) fields(dynamic_cast<T&>(c), f);
    });
}

// Leaves the reference as it was when Find yields nothing for the key.
template <class T>
void ReadRef(const json& f, const char* key, engine::Ref<T>& out) {
    if (const json* v = Find(f, key)) ObjectTemplate::ResolveObjectReference(*v, out);
}

void ReadAlphaRelation(UIAlphaRelation& r, const json& f) {
    ReadEnum(f, "alphaType", r.alphaType, 2);
    ReadEnum(f, "operation", r.operation, 2);
    ReadEnum(f, "endAction", r.endAction, 0);
    Read(f, "targetAlpha", r.targetAlpha);
    ReadRef(f, "targetWidget", r.targetWidget);
    ReadRef(f, "targetMesh", r.targetMesh);
    ReadRef(f, "targetParticle", r.targetParticle);
    const json* objects = Find(f, "objects");
    if (!objects || !objects->is_array()) return;
    // Sized before resolving, so entry i of the template always lands in slot i: with three
    // entries, one that resolves to nothing leaves its slot null and does not shift the others. An
    // empty array clears the list, whereas a missing one returned above and kept it.
    r.objects.assign(objects->size(), nullptr);
    for (std::size_t i = 0; i < objects->size(); ++i)
        ObjectTemplate::ResolveObjectReference((*objects)[i], r.objects[i]);
}

}  // namespace

// The static local makes the first call do the registration and later calls just return the stored
// result, so calling this repeatedly is harmless. Unlike a registration run by a namespace-scope
// constant, it happens only once somebody calls this function.
bool RegisterWidgetBehaviourFields() {
    static const bool registered = [] {
        Register<UIButtonCustomAnim>([](UIButtonCustomAnim& a, const json& f) {
            Read(f, "isEffect", a.isEffect);
            ReadRef(f, "effectObj", a.effectObj);
            Read(f, "delay", a.delay);
        });
        Register<UIAlphaRelation>(&ReadAlphaRelation);
        Register<UILimitClickTime>(
            [](UILimitClickTime& l, const json& f) { Read(f, "_chickInterval", l._chickInterval); });
        Register<TweenProgressBar>([](TweenProgressBar& t, const json& f) {
            Read(f, "from", t.from);
            Read(f, "to", t.to);
        });
        Register<BuilderUI>([](BuilderUI& b, const json& f) {
            Read(f, "dxfLevel", b.dxfLevel);
            Read(f, "tankPos", b.tankPos);
            Read(f, "isBattle", b.isBattle);
            Read(f, "isMass", b.isMass);
            Read(f, "isPassGate", b.isPassGate);
        });
        Register<ClickTypeDistinguish>([](ClickTypeDistinguish& c, const json& f) {
            // The number is checked before the cast, so a value other than Surface or World leaves
            // the component's default in place. When the field is missing, the starting 0 goes
            // through the same test.
            int type = 0;
            Read(f, "_type", type);
            if (type == int(ClickTypeDistinguish::PlayerClickType::Surface) ||
                type == int(ClickTypeDistinguish::PlayerClickType::World))
                c._type = ClickTypeDistinguish::PlayerClickType(type);
        });
        // Read wholly by the shared input reader; no further keys are taken here.
        Register<ChatInput>([](ChatInput& c, const json& f) { ReadInputFields(c, f); });
        Register<UIBlitMatHolder>([](UIBlitMatHolder& h, const json& f) {
            // The holder's material is replaced only by one that resolved; a missing field or a
            // failed lookup keeps the current material instead of overwriting it with null.
            if (const json* v = Find(f, "UIBlitMaterial"))
                if (auto m = ObjectTemplate::ResolveReference<engine::Material>(*v)) h.UIBlitMaterial = std::move(m);
        });
        return true;
    }();
    return registered;
}

}  // namespace kez
