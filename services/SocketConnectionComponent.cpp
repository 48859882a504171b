#include "services/SocketConnectionComponent.h"

#include "platform/loop/Time.h"
#include "services/SocketConnection.h"

namespace kez {

SocketConnectionComponent::SocketConnectionComponent(std::shared_ptr<SocketConnection> connection)
    : connection_(std::move(connection)) {}

void SocketConnectionComponent::Update() {
    if (connection_ && !connection_->IsDisposed()) connection_->Update(engine::Time::time());
}

void SocketConnectionComponent::OnDestroy() {
    // Dropping the reference may destroy the connection, which joins its
    // threads; they end promptly once it is disposed.
    if (connection_) connection_->Dispose();
    connection_.reset();
}

}  // namespace kez
