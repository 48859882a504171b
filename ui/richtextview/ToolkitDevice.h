#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>

#include "ui/richtext/QsDevice.h"

namespace kez {

class ToolkitFont;
class ToolkitImage;

// The rich-text drawing device over the widget toolkit: each drawn chunk
// becomes a child object of the view with a label or a sprite.
class ToolkitDevice : public quillset::QsDevice {
public:
    static constexpr const char* kFillAtlas = "Atlases/CommonUI/CommonUI";
    static constexpr const char* kFillSprite = "bg_white";

    std::shared_ptr<quillset::QsFont> LoadFont(const std::string& face, int size, bool bold, bool italic) override;
    std::shared_ptr<quillset::QsImage> LoadImage(const std::string& src, int fps) override;
    void FillRect(const quillset::QsRect& rect, quillset::QsColor color, const std::any& userData) override;
    void OnRelease() override;

    std::size_t fontCount() const { return fonts_.size(); }
    std::size_t imageCount() const { return images_.size(); }

    // Makes every later compile lay out with a new toolkit device; `owner`
    // holds the installation until it removes it.
    static void InstallFactory(const void* owner);
    static void RemoveFactory(const void* owner);

private:
    std::map<std::string, std::shared_ptr<ToolkitFont>> fonts_;
    std::map<std::string, std::shared_ptr<ToolkitImage>> images_;
};

}  // namespace kez
