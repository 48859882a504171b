/*
 * Searches an atlas's sprite list by name or prefix and marks the sprites that use the atlas as
 * changed.
 */
#include "ui/toolkit/UIAtlas.h"

#include "platform/scene/GameObject.h"
#include "ui/toolkit/UISprite.h"

namespace kez {

const UISpriteData* UIAtlas::GetSprite(std::string_view name) const {
    if (name.empty()) return nullptr;
    // The first match wins among duplicate names. The returned pointer goes into the vector, so
    // adding or clearing sprites can invalidate it.
    for (const UISpriteData& s : mSprites)
        if (s.name == name) return &s;
    return nullptr;
}

std::vector<std::string> UIAtlas::GetListOfSprites(std::string_view prefix) const {
    std::vector<std::string> names;
    for (const UISpriteData& s : mSprites)
        if (s.name.starts_with(prefix)) names.push_back(s.name);
    return names;
}

void UIAtlas::MarkAsChanged() {
    for (UISprite* s : engine::FindObjectsOfType<UISprite>(true))
        if (s->atlas() == this) s->MarkAsChanged();
}

}  // namespace kez
