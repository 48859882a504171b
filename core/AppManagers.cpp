/*
 * Keeps one slot for each role in a fixed array indexed by the enum value, holding an owner
 * pointer and two operations. Registering overwrites the slot, and Reset and Run go through Call,
 * which looks up the slot and picks the operation by member pointer. A non-null owner is what
 * marks a slot as registered.
 */
#include "core/AppManagers.h"

#include <array>
#include <cstddef>

namespace kez {

namespace {

struct Slot {
    const void* owner = nullptr;
    AppRoleOps ops;
};

std::array<Slot, static_cast<std::size_t>(AppRole::Count)>& Slots() {
    // Built on first use, so a registration made during static initialisation still finds the
    // array ready.
    static std::array<Slot, static_cast<std::size_t>(AppRole::Count)> slots;
    return slots;
}

Slot& At(AppRole role) { return Slots()[static_cast<std::size_t>(role)]; }

}  // namespace

std::string_view AppRoleName(AppRole role) {
    switch (role) {
        case AppRole::ResModule: return "ResModule";
        case AppRole::KEZScheduler: return "KEZScheduler";
        case AppRole::KEZCore: return "KEZCore";
        case AppRole::KEZSDK: return "KEZSDK";
        case AppRole::KEZNotification: return "KEZNotification";
        case AppRole::LuaManager: return "LuaManager";
        case AppRole::BlobShadow: return "BlobShadow";
        case AppRole::SceneUtils: return "SceneUtils";
        case AppRole::AudioVoices: return "AudioVoices";
        case AppRole::ShaderCache: return "ShaderCache";
        case AppRole::Count: break;
    }
    return "?";
}

void AppManagers::Register(AppRole role, const void* owner, AppRoleOps ops) {
    // Count is the array's length, so using it as an index would reach one past the last slot.
    if (role == AppRole::Count) return;
    Slot& slot = At(role);
    slot.owner = owner;
    slot.ops = std::move(ops);
}

void AppManagers::Unregister(AppRole role, const void* owner) {
    if (role == AppRole::Count) return;
    Slot& slot = At(role);
    // If B has replaced A's registration, a late Unregister from A leaves B's operations in place.
    if (slot.owner != owner) return;
    slot = Slot{};
}

bool AppManagers::IsRegistered(AppRole role) {
    return role != AppRole::Count && At(role).owner != nullptr;
}

namespace {

bool Call(AppRole role, std::function<void()> AppRoleOps::*which) {
    if (!AppManagers::IsRegistered(role)) return false;
    // A copy: the operation may replace its own registration.
    auto op = At(role).ops.*which;
    if (!op) return false;
    op();
    return true;
}

}  // namespace

bool AppManagers::Reset(AppRole role) { return Call(role, &AppRoleOps::reset); }
bool AppManagers::Run(AppRole role) { return Call(role, &AppRoleOps::run); }

void AppManagers::Clear() {
    for (Slot& slot : Slots()) slot = Slot{};
}

}  // namespace kez
