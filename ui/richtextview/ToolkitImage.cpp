/*
 * Shows an inline image: a still sprite, a sprite animation or, for the clock source, a text label
 * with the time. The constructor derives the atlas and sprite names from the source and loads the
 * atlas if it is local. Width and Height then report the size, and Draw builds the widget below
 * the root. While a sprite image holds no atlas, its size is 1 by 1 and Draw does nothing.
 */
#include "ui/richtextview/ToolkitImage.h"

#include <algorithm>
#include <cctype>

#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractLoader.h"
#include "resources/ResCache.h"
#include "resources/ResManager.h"
#include "ui/richtext/QsEngine.h"
#include "ui/richtextview/ToolkitFont.h"
#include "ui/toolkit/UIAtlas.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UISpriteAnimation.h"

namespace kez {

using quillset::QsColor;
using quillset::QsEngine;
using quillset::QsRect;

namespace {
// Ignores the case of src, so "#TIME" matches too. The lengths are compared first because
// std::equal reads as many characters of kClock as src has.
bool IsClockSource(const std::string& src) {
    static constexpr std::string_view kClock = "#time";
    return src.size() == kClock.size() && std::equal(src.begin(), src.end(), kClock.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}
// Rounds odd sizes up, 15 to 16, so that half the size, as used for centring, is whole.
int Even(int v) { return v % 2 != 0 ? v + 1 : v; }
}  // namespace

ToolkitImage::ToolkitImage(const std::string& src, int fps) : fps_(fps) {
    if (IsClockSource(src)) {
        isTime_ = true;
        // Without a device timeFont_ stays null, and Draw shows no clock.
        if (QsEngine::Device) timeFont_ = QsEngine::Device->LoadFont("code", 16, false, false);
        return;
    }
    const std::size_t slash = src.rfind('/');
    const std::string name = slash == std::string::npos ? std::string() : src.substr(0, slash);
    spriteName_ = slash == std::string::npos ? src : src.substr(slash + 1);
    // Zero and above means an animation; a negative rate means one still sprite.
    animating_ = fps >= 0;
    // "icons/star" gives the sprite "star" in "Atlases/icons/icons".
    atlasPath_ = "Atlases/" + name + "/" + name;
    if (!ResManager::IsLocalAsset(atlasPath_)) {
        // Fetched for a later compile; this one shows nothing.
        ResManager::TryLoadAsset(atlasPath_, {});
        return;
    }
    ResManager::LoadAsset(
        atlasPath_, engine::ObjectTemplate::StaticType(),
        [this](bool ok, const std::shared_ptr<engine::Object>& obj, const std::shared_ptr<AbstractLoader>& loader) {
            auto tpl = ok ? std::dynamic_pointer_cast<engine::ObjectTemplate>(obj) : nullptr;
            engine::GameObject* proto = tpl ? tpl->Prototype() : nullptr;
            UIAtlas* atlas = proto ? proto->GetComponent<UIAtlas>() : nullptr;
            // Covers a failed load, an object of another type and a template without an atlas; a
            // loader that came along is given back.
            if (atlas == nullptr) {
                if (loader) loader->Release();
                return;
            }
            Release();
            loader_ = loader;
            // Kept because atlas_ is a bare pointer taken from the template's prototype and
            // doesn't keep it alive.
            template_ = std::move(tpl);
            atlas_ = atlas;
        });
    if (atlas_ == nullptr) QsEngine::Log(quillset::QsLogLevel::Error, "Atlas not found: {0}", atlasPath_);
}

ToolkitImage::~ToolkitImage() { Release(); }

void ToolkitImage::Release() {
    atlas_ = nullptr;
    template_.reset();
    // Moving the loader out leaves loader_ null, so a Release by the device followed by the
    // destructor gives the reference back only once.
    if (auto loader = std::move(loader_)) loader->Release();
}

const UISpriteData* ToolkitImage::Sprite() const {
    if (atlas_ == nullptr) return nullptr;
    if (!animating_) return atlas_->GetSprite(spriteName_);
    // An animation is measured by the first sprite whose name starts with the prefix, such as
    // "fire_01" for "fire".
    for (const UISpriteData& s : atlas_->spriteList())
        if (s.name.starts_with(spriteName_)) return &s;
    return nullptr;
}

int ToolkitImage::Width() const {
    if (isTime_) return 120;
    if (atlas_ == nullptr) return 1;
    const UISpriteData* s = Sprite();
    return s ? Even(s->width) : 1;
}

int ToolkitImage::Height() const {
    if (isTime_) return 20;
    if (atlas_ == nullptr) return 1;
    const UISpriteData* s = Sprite();
    return s ? Even(s->height) : 1;
}

void ToolkitImage::Draw(const std::string& id, const QsRect& rect, QsColor color, const std::string* linkText,
                        const std::any& userData) {
    if (isTime_) {
        // The label is named "time" whatever the id, since RichTextDemo finds clock labels by that
        // name.
        if (timeFont_)
            timeFont_->Draw("time", rect, color, richtext_draw::ClockText(), false, quillset::DrawTextEffect::None,
                            QsColor::White, 0, linkText, userData);
        return;
    }
    if (atlas_ == nullptr) return;
    engine::Transform* root = richtext_draw::RootOf(userData);
    if (!root) return;
    engine::GameObject* go = richtext_draw::MakeChild(root, id.empty() ? "image" : id, rect.X + rect.Width / 2.0f,
                                                      -rect.Y - rect.Height / 2.0f, -1);
    auto* sprite = go->AddComponent<UISprite>();
    richtext_draw::MarkArabicFlip(*sprite, root);
    sprite->SetPivot(UIPivot::Center);
    // The sprite takes a loader reference of its own, given back when it is
    // destroyed, so the atlas stays loaded exactly while something shows it.
    const UISpriteData* first = Sprite();
    ResCache::SetUISprite(sprite, atlasPath_, animating_ ? (first ? first->name : std::string()) : spriteName_);
    sprite->SetColor(engine::Color(engine::Color32(color.R, color.G, color.B, color.A)));
    sprite->SetDepth(499);
    sprite->SetDimensions(rect.Width, rect.Height);
    if (animating_) {
        auto* animation = go->AddComponent<UISpriteAnimation>();
        animation->framesPerSecond = fps_;
        animation->SetNamePrefix(spriteName_);
    } else {
        richtext_draw::UnflattenY(go);
    }
    if (linkText) richtext_draw::MakeLink(*sprite, rect.Width, rect.Height, *linkText, root);
}

}  // namespace kez
