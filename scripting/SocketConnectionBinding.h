#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds SocketConnection (create, connect, send, the handler fields and the
// properties) and the GSEventType table into a script state. Handlers set from
// scripts run on the main thread in the frame update; the payload of
// OnSocketMessage arrives as a byte string.
void RegisterSocketConnection(engine::LuaState& state);

}  // namespace kez
