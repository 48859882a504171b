/*
 * Drives a SocketConnection against a GameTestServer while the test itself steps the player loop.
 * A connection from Make() has its handlers hooked to the fixture's recorder, so a test acts,
 * pumps frames and then reads the recorded lines. Connections made in one test share that
 * recorder, and their events mix in one list. The pump and wait helpers poll up to a steady-clock
 * deadline and return false when it passes.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop/PlayerLoop.h"
#include "services/SocketConnection.h"
#include "tests/support/GameTestServer.h"

namespace kez::test {

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Records every handler call of a connection as a line of text.
struct SocketRecorder {
    std::vector<std::string> events;
    std::vector<std::vector<uint8_t>> payloads;

    // The handlers keep this recorder's address, so it must stay in place for as long as the
    // connection can call them.
    void Attach(SocketConnection& c) {
        c.OnSocketConnected = [this](SocketConnection*) { events.push_back("Connected"); };
        c.OnSocketDisconnected = [this](SocketConnection*) { events.push_back("Disconnected"); };
        c.OnConnectTimedout = [this](SocketConnection*) { events.push_back("ConnectTimedout"); };
        c.OnSendTimedout = [this](SocketConnection*) { events.push_back("SendTimedout"); };
        c.OnSocketError = [this](SocketConnection*, const std::string& text) { events.push_back("Error:" + text); };
        c.OnSocketMessage = [this](SocketConnection*, uint16_t type, uint32_t f, uint32_t b, std::string_view text) {
            // Copies the bytes out of the view so that the record outlives the call. Type 7 with
            // sequences 1 and 2 and payload "hi" becomes "Message:7:1:2:6869".
            std::vector<uint8_t> payload(text.begin(), text.end());
            events.push_back("Message:" + std::to_string(type) + ":" + std::to_string(f) + ":" + std::to_string(b) +
                             ":" + Hex(payload));
            payloads.push_back(payload);
        };
    }
    size_t Count(const std::string& prefix) const {
        // Searching from position 0 makes this a prefix match: "Connect" counts both "Connected"
        // and "ConnectTimedout", but not "Disconnected".
        return std::count_if(events.begin(), events.end(),
                             [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
};

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override { engine::PlayerLoop::Reset(); }
    void TearDown() override {
        // Runs while rec still exists, since fixture members are destroyed only after TearDown.
        SocketConnection::DisposeAll();
        engine::PlayerLoop::Reset();
    }

    std::shared_ptr<SocketConnection> Make() {
        auto c = SocketConnection::Create();
        c->Settings().connectTimeoutMs = 3000;
        c->Settings().sendTimeoutMs = 3000;
        rec.Attach(*c);
        return c;
    }

    // Runs frames until the condition holds (bounded wait for real I/O).
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            engine::PlayerLoop::Step(0.016);
            // Tested after the step and before the deadline, so at least one frame runs and a
            // success in the last frame still counts.
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Waits for a background effect while no frame update runs.
    static bool WaitWithoutFrames(const std::function<bool()>& done,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool PumpUntilEvents(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // The count is a total since the test began, not a number of new events.
        return PumpUntil([&] { return rec.events.size() >= count; }, timeout);
    }
    // Runs frames for a while so that late events would show.
    void PumpFor(std::chrono::milliseconds span) {
        PumpUntil([] { return false; }, span);
    }

    std::unique_ptr<GamePeer> ConnectTo(SocketConnection& c, GameTestServer& server,
                                        const std::string& host = "127.0.0.1") {
        c.Connect(host, server.Port());
        auto peer = server.Accept();
        // Taken before pumping, so a second connection waits for its own event: with one
        // "Connected" recorded, it needs two.
        size_t before = rec.Count("Connected");
        EXPECT_TRUE(PumpUntil([&] { return rec.Count("Connected") > before; }));
        return peer;
    }

    SocketRecorder rec;
};

}  // namespace kez::test
