#pragma once

#include <memory>

#include "platform/scene/Behaviour.h"

namespace kez {

class SocketConnection;

// The scene component that carries a connection made by
// SocketConnection::Create: its Update is the connection's frame update, and
// destroying its object (scene unload, restart) disposes the connection.
class SocketConnectionComponent : public engine::Behaviour {
public:
    explicit SocketConnectionComponent(std::shared_ptr<SocketConnection> connection);
    std::string_view GetTypeName() const override { return "SocketConnection"; }
    SocketConnection* Connection() const { return connection_.get(); }

protected:
    void Update() override;
    void OnDestroy() override;

private:
    std::shared_ptr<SocketConnection> connection_;
};

}  // namespace kez
