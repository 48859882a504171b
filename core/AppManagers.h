#pragma once

#include <functional>
#include <string_view>

#include "platform/scene/Ref.h"

namespace kez {

// The parts that the application root resets and runs, by fixed role. Each
// one registers its operations when it is created (managers in higher
// libraries included, which core cannot name), and KEZApp calls them in its
// own fixed orders. An operation left empty means the role has nothing to do
// in that order.
enum class AppRole {
    ResModule,        // resource module (resources/)
    KEZScheduler,     // scheduler component of the named waits
    KEZCore,          // core manager
    KEZSDK,           // native SDK bridge (services/)
    KEZNotification,  // notifications
    LuaManager,       // Lua host
    BlobShadow,       // blob-shadow projector manager (reset only)
    SceneUtils,       // scene helper (reset only)
    AudioVoices,      // audio manager's voices (run only)
    ShaderCache,      // shader cache (run only)
    Count
};

std::string_view AppRoleName(AppRole role);

struct AppRoleOps {
    std::function<void()> reset;
    std::function<void()> run;
};

class AppManagers {
public:
    // Registers (or replaces) the operations of a role. `owner` identifies the
    // registrant so that only it can take them away again.
    static void Register(AppRole role, const void* owner, AppRoleOps ops);
    // Removes the role's operations when `owner` still holds them.
    static void Unregister(AppRole role, const void* owner);
    static bool IsRegistered(AppRole role);

    // Runs the role's operation; false when the role is not registered or has
    // no such operation.
    static bool Reset(AppRole role);
    static bool Run(AppRole role);

    // Forgets every registration (tests building a fresh scene).
    static void Clear();
};

// Called from a manager's Awake: records the manager as its class's instance
// and registers its Reset and Run under `role`, owned by the manager (which
// unregisters the role when destroyed). The operations hold a weak handle,
// so they do nothing once the manager is gone.
template <class T>
void RegisterManager(AppRole role, T* manager, engine::Ref<T>& instance) {
    instance = engine::Ref<T>(manager);
    engine::Ref<T> self(manager);
    AppManagers::Register(role, manager,
                          {[self] {
                               if (self) self->Reset();
                           },
                           [self] {
                               if (self) self->Run();
                           }});
}

}  // namespace kez
