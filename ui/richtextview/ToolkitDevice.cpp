/*
 * Supplies rich text with fonts, images and filled rectangles built on toolkit widgets. Fonts and
 * images are created on first request and shared from then on through the two maps, until
 * OnRelease empties them. The factory functions register, under an owner's pointer, a maker that
 * returns a new device on each call.
 */
#include "ui/richtextview/ToolkitDevice.h"

#include <fmt/format.h>

#include "platform/scene/GameObject.h"
#include "resources/ResCache.h"
#include "ui/richtext/QsEngine.h"
#include "ui/richtextview/ToolkitFont.h"
#include "ui/richtextview/ToolkitImage.h"
#include "ui/toolkit/UISprite.h"

namespace kez {

using quillset::QsColor;
using quillset::QsEngine;
using quillset::QsRect;

std::shared_ptr<quillset::QsFont> ToolkitDevice::LoadFont(const std::string& face, int size, bool bold, bool italic) {
    // Face "code" at size 16 in bold gives the key "code16b".
    const std::string key = fmt::format("{}{}{}{}", face, size, bold ? "b" : "", italic ? "i" : "");
    auto& font = fonts_[key];
    if (!font) font = std::make_shared<ToolkitFont>(face, size, bold, italic);
    return font;
}

std::shared_ptr<quillset::QsImage> ToolkitDevice::LoadImage(const std::string& src, int fps) {
    auto& image = images_[src];
    if (!image) image = std::make_shared<ToolkitImage>(src, fps);
    return image;
}

void ToolkitDevice::FillRect(const QsRect& rect, QsColor color, const std::any& userData) {
    engine::Transform* root = richtext_draw::RootOf(userData);
    if (!root) return;
    // The position is the rectangle's centre with y pointing up: X 10, Y 20, Width 40, Height 10
    // give x = 30 and y = -2 - 20 - 5 = -27.
    engine::GameObject* go =
        richtext_draw::MakeChild(root, "fill", rect.X + rect.Width / 2.0f, -2 - rect.Y - rect.Height / 2.0f, -1);
    auto* sprite = go->AddComponent<UISprite>();
    sprite->SetPivot(UIPivot::Center);
    ResCache::SetUISprite(sprite, kFillAtlas, kFillSprite);
    sprite->SetDimensions(rect.Width, rect.Height);
    sprite->SetDepth(499);
    sprite->SetColor(engine::Color(engine::Color32(color.R, color.G, color.B, color.A)));
    sprite->MakePixelPerfect();
    // Set again so that the rectangle's size holds, whatever MakePixelPerfect did to it.
    sprite->SetDimensions(rect.Width, rect.Height);
    richtext_draw::UnflattenY(go);
}

void ToolkitDevice::OnRelease() {
    // Others may still share an image, so its atlas is given up explicitly and not left to the
    // destructor.
    for (auto& [src, image] : images_) image->Release();
    images_.clear();
    fonts_.clear();
}

void ToolkitDevice::InstallFactory(const void* owner) {
    QsEngine::DeviceFactory.Install(
        owner, [] { return std::static_pointer_cast<quillset::QsDevice>(std::make_shared<ToolkitDevice>()); });
}

void ToolkitDevice::RemoveFactory(const void* owner) { QsEngine::DeviceFactory.Remove(owner); }

}  // namespace kez
