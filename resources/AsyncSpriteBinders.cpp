/*
 * Passes each component's asset names and its target to the resource cache, once, when the
 * component wakes or starts. Where a component has a Url, an empty one means no request.
 */
#include "resources/AsyncSpriteBinders.h"

#include "platform/log/Debug.h"
#include "resources/ResCache.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"

namespace kez {

void AsyncMeshSprite::Start() {
    // The error is only a report; the request below goes out either way.
    if (gameObject()->GetComponent<engine::SpriteRenderer>() != nullptr)
        engine::Debug::LogError(
            "[AsyncMeshSprite] 运行时不可使用 SpriteRenderer，请使用菜单命令 ConvertToMesh 转换为 Mesh 模式");
    // With atlas "hero" and name "run" this asks for "run" in "Atlases_sp2/hero/hero".
    ResCache::SetMeshAsync(gameObject(), "Atlases_sp2/" + atlas + "/" + atlas, name, nullptr, false);
}

void AsyncSpriteMesh::Start() {
    if (Url.empty() || !mr.alive() || !mf.alive()) return;
    ResCache::SetMeshSingleAsync(mr->gameObject(), Url, SpriteName, nullptr, false);
}

void AsyncUISprite::Awake() {
    if (Url.empty()) return;
    ResCache::SetUISpriteAsync(UiSprite.get(), Url, SpriteName, nullptr, ShowLoading, 0, 0, 0, 1);
}

void AsyncUITexture::Awake() {
    if (Url.empty()) return;
    ResCache::SetUITextureAsync(UiTexture.get(), Url, nullptr, ShowLoading, 0, 0, 0, 1);
}

void AsyncWorldSprite::Start() {
    if (Url.empty()) return;
    ResCache::SetSpriteAsync(Sprite.get(), Url, SpriteName, nullptr, false);
}

}  // namespace kez
