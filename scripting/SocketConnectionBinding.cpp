/*
 * Offers the socket connection to Lua: creating it, connecting, sending, closing, tuning its
 * limits and receiving its events. A script gets an object from Create, assigns handlers to the On
 * fields and then calls Connect, so that early events find a handler. A global table of event
 * numbers is defined at the end.
 */
#include "scripting/SocketConnectionBinding.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/lua/Lua.h"
#include "services/SocketConnection.h"

namespace kez {

// Besides the class, this runs a Lua chunk that sets the global GSEventType, replacing any earlier
// value of that name.
void RegisterSocketConnection(engine::LuaState& state) {
    using C = SocketConnection;
    // No constructor is bound, so scripts start from Create. The two timeouts differ in unit: five
    // seconds is 5000 for SendTimeout but 5 for ConnectionTimeout. Disconnect without an argument
    // means force is false. Send receives the payload as a view, which does not own the bytes.
    // Printing a connection to "localhost" on port 8080 gives "SocketConnection(localhost:8080)".
    engine::LuaClass<C>(state, "SocketConnection")
        .Static("Create", [] { return SocketConnection::Create(); })
        .Method("Connect", [](C& c, const std::string& host, uint16_t port) { c.Connect(host, port); })
        .Method("Send", [](C& c, uint16_t type, uint32_t sequence,
                           std::string_view payload) { c.Send(type, sequence, payload); })
        .Method("NextSequence", &C::NextSequence)
        .Method("CancelCurrentSend", &C::CancelCurrentSend)
        .Method("ResumeSend", &C::ResumeSend)
        .Method(
            "Disconnect", [](C& c) { c.Disconnect(false); }, [](C& c, bool force) { c.Disconnect(force); })
        .Method("Dispose", &C::Dispose)
        .Property("Host", [](const C& c) { return c.Host(); })
        .Property("Port", [](const C& c) { return c.Port(); })
        .Property(
            "SendTimeout", [](const C& c) { return c.SendTimeout(); },
            [](C& c, int milliseconds) { c.SetSendTimeout(milliseconds); })
        .Property(
            "ConnectionTimeout", [](const C& c) { return c.ConnectionTimeout(); },
            [](C& c, int seconds) { c.SetConnectionTimeout(seconds); })
        .Property(
            "MaxPayloadSize", [](const C& c) { return c.MaxPayloadSize(); },
            [](C& c, uint32_t bytes) { c.SetMaxPayloadSize(bytes); })
        .Property("IsSocketConnected", [](const C& c) { return c.IsSocketConnected(); })
        .Property("IsClosed", [](const C& c) { return c.IsClosed(); })
        .Property("IsDisposed", [](const C& c) { return c.IsDisposed(); })
        .Property("LastSendTime", [](const C& c) { return c.LastSendTime(); })
        .Property("LastReceiveTime", [](const C& c) { return c.LastReceiveTime(); })
        .Field("OnSocketConnected", &C::OnSocketConnected)
        .Field("OnSendTimedout", &C::OnSendTimedout)
        .Field("OnConnectTimedout", &C::OnConnectTimedout)
        .Field("OnSocketDisconnected", &C::OnSocketDisconnected)
        .Field("OnSocketError", &C::OnSocketError)
        .Field("OnSocketMessage", &C::OnSocketMessage)
        .ToString([](const C& c) { return "SocketConnection(" + c.Host() + ":" + std::to_string(c.Port()) + ")"; });

    // The event kinds, for scripts that compare them.
    state.DoString(
        "GSEventType = { Connecting = 0, ConnectTimedout = 1, SendTimedout = 2, Connected = 3,"
        " Disconnected = 4, Message = 5, Error = 6 }");
}

}  // namespace kez
