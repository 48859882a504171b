#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds ResCache (widget and template bindings, pooled instances, preloads,
// releases, download groups and switches) and the object pools
// (ObjectPoolManager, ObjectPool, ObjectPoolItem, ObjectPoolHandler), with
// the interface widget classes the widget bindings take (UIWidget, UISprite,
// UITexture, UIAtlas) as far as those need. Arguments a script leaves out
// take their defaults. A template is the object a script received for it
// (its object tree) or the template asset itself.
void RegisterResCache(engine::LuaState& state);

}  // namespace kez
