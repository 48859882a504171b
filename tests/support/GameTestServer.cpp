/*
 * Speaks the game protocol from the server's end: bytes read from a connection become request
 * frames, and replies go out through the wire codec. A test either accepts peers and scripts them
 * or starts the echo loop, whose accepting thread gives each connection a thread of its own. The
 * stop flag and the base class's wake descriptor end those threads at destruction.
 */
#include "tests/support/GameTestServer.h"

#include <poll.h>

#include "services/WireCodec.h"

namespace kez::test {

std::vector<uint8_t> EncodeReplyHeader(uint32_t length, uint16_t type, uint32_t sequenceF, uint32_t sequenceB) {
    std::vector<uint8_t> out(wire::kReplyHeaderSize);
    wire::WriteReplyHeader(out.data(), length, type, sequenceF, sequenceB);
    return out;
}

std::vector<uint8_t> EncodeReply(uint16_t type, uint32_t sequenceF, uint32_t sequenceB,
                                 const std::vector<uint8_t>& payload) {
    return wire::EncodeReply(type, sequenceF, sequenceB, payload);
}

// ------------------------------------------------------------------ GamePeer

std::optional<RequestFrame> GamePeer::ReadRequest(std::chrono::milliseconds timeout) {
    uint8_t header[wire::kRequestHeaderSize];
    // The timeout applies to header and payload separately, so with 5 s a call can last nearly 10
    // s.
    if (!ReadExact(header, sizeof(header), timeout)) return std::nullopt;
    const GSMessage fields = wire::ReadRequestHeader(header);
    RequestFrame frame;
    frame.length = fields.Size;
    frame.type = fields.Type;
    frame.sequence = fields.SequenceIDf;
    frame.payload.resize(frame.length);
    if (frame.length && !ReadExact(frame.payload.data(), frame.length, timeout)) return std::nullopt;
    return frame;
}

bool GamePeer::SendReply(uint16_t type, uint32_t sequenceF, uint32_t sequenceB, const std::vector<uint8_t>& payload) {
    return Write(wire::EncodeReply(type, sequenceF, sequenceB, payload));
}

// ------------------------------------------------------------ GameTestServer

GameTestServer::~GameTestServer() {
    // The flag is set before the wake-up, so a woken loop sees it. The accepting thread is joined
    // before the lock is taken, because it needs that lock to add a peer thread.
    stop_.store(true);
    Wake();
    if (echoThread_.joinable()) echoThread_.join();
    std::lock_guard<std::mutex> guard(peersLock_);
    for (auto& t : peerThreads_) t.join();
}

std::unique_ptr<GamePeer> GameTestServer::Accept(std::chrono::milliseconds timeout) {
    int fd = AcceptFd(timeout);
    return fd < 0 ? nullptr : std::make_unique<GamePeer>(fd);
}

void GameTestServer::StartEcho() { echoThread_ = std::thread(&GameTestServer::EchoLoop, this); }

void GameTestServer::EchoLoop() {
    while (!stop_.load()) {
        int fd = AcceptFd(1000ms);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> guard(peersLock_);
        peerThreads_.emplace_back([this, fd] {
            GamePeer peer(fd);
            uint32_t answered = 0;
            while (!stop_.load()) {
                // False on a time-out and on a wake-up alike; both lead back to the check of the
                // flag.
                if (!WaitReadable(fd, 1000)) continue;
                auto frame = peer.ReadRequest(5s);
                if (!frame) break;
                if (!peer.SendReply(frame->type, frame->sequence, ++answered, frame->payload)) break;
            }
        });
    }
}

}  // namespace kez::test
