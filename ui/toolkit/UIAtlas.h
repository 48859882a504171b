#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/scene/Component.h"

namespace kez {

// One sprite of an atlas: its pixel rectangle in the atlas texture (top-left
// origin), its nine-slice border and its padding, in pixels.
struct UISpriteData {
    std::string name = "Sprite";
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int borderLeft = 0;
    int borderRight = 0;
    int borderTop = 0;
    int borderBottom = 0;
    int paddingLeft = 0;
    int paddingRight = 0;
    int paddingTop = 0;
    int paddingBottom = 0;

    bool hasBorder() const { return (borderLeft | borderRight | borderTop | borderBottom) != 0; }
    void SetRect(int px, int py, int w, int h) {
        x = px;
        y = py;
        width = w;
        height = h;
    }
};

// Many sprites in one texture, drawn with one material, so that sprite
// widgets of one atlas batch into one draw call.
class UIAtlas : public engine::Component {
public:
    ENGINE_COMPONENT(UIAtlas)

    std::shared_ptr<engine::Material> spriteMaterial;
    // The depth-offset material kept with the atlas (the resource cache puts
    // it on sprites that ask for it); none for an atlas without one.
    std::shared_ptr<engine::Material> zOffMaterial;
    float pixelSize = 1;

    std::vector<UISpriteData>& spriteList() { return mSprites; }
    const std::vector<UISpriteData>& spriteList() const { return mSprites; }
    void ClearSprites() { mSprites.clear(); }
    void AddSprite(UISpriteData sprite) { mSprites.push_back(std::move(sprite)); }

    // The sprite of that name, or null.
    const UISpriteData* GetSprite(std::string_view name) const;
    // Names of the sprites that start with the prefix (all for ""), in list order.
    std::vector<std::string> GetListOfSprites(std::string_view prefix = {}) const;
    std::shared_ptr<engine::Texture> texture() const {
        return spriteMaterial ? spriteMaterial->mainTexture() : nullptr;
    }

    // The sprites drawn from this atlas fill again (after its list or
    // material changed).
    void MarkAsChanged();

private:
    std::vector<UISpriteData> mSprites;
};

}  // namespace kez
