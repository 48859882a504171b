#pragma once

#include <any>
#include <memory>
#include <string>

#include "ui/richtext/QsDevice.h"

namespace engine {
class ObjectTemplate;
}

namespace kez {

class AbstractLoader;
class UIAtlas;

// A rich-text picture: a sprite (or sprite animation) of an atlas, or the
// clock ("#time"). It keeps its atlas loaded while it is measured; each drawn
// sprite holds a reference of its own, so releasing the picture never
// unloads an atlas that is on screen.
class ToolkitImage : public quillset::QsImage {
public:
    ToolkitImage(const std::string& src, int fps);
    ~ToolkitImage() override;
    ToolkitImage(const ToolkitImage&) = delete;
    ToolkitImage& operator=(const ToolkitImage&) = delete;

    int Width() const override;
    int Height() const override;
    void Draw(const std::string& id, const quillset::QsRect& rect, quillset::QsColor color, const std::string* linkText,
              const std::any& userData) override;

    // Gives back the atlas loader reference; the picture draws nothing after.
    void Release();

    bool isTime() const { return isTime_; }
    bool hasAtlas() const { return atlas_ != nullptr; }
    const std::string& atlasPath() const { return atlasPath_; }

private:
    const struct UISpriteData* Sprite() const;

    bool isTime_ = false;
    std::shared_ptr<quillset::QsFont> timeFont_;
    std::string atlasPath_;
    std::string spriteName_;
    bool animating_ = false;
    int fps_ = -1;
    std::shared_ptr<AbstractLoader> loader_;
    std::shared_ptr<engine::ObjectTemplate> template_;
    UIAtlas* atlas_ = nullptr;
};

}  // namespace kez
