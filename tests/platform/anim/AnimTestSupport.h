#pragma once
// Helpers of the animation tests: clips made in code, a message recorder and
// the engine log.

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/AnimationClip.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace animtest {

// A clip of `length` seconds; curves as in clip data.
inline std::shared_ptr<engine::AnimationClip> Clip(const std::string& name, float length, const std::string& wrap,
                                                   const std::string& curves = "[]",
                                                   std::vector<engine::AnimationEventRecord> events = {}) {
    auto c = std::make_shared<engine::AnimationClip>();
    c->SetName(name);
    c->length = length;
    c->wrapMode = wrap;
    c->curves = nlohmann::json::parse(curves);
    c->events = std::move(events);
    return c;
}

// A curve that moves `path`'s local x linearly from `from` to `to` over `length`.
inline std::string LinearX(const std::string& path, float length, float from, float to) {
    const float slope = (to - from) / length;
    nlohmann::json keys = {{0, from, slope, slope}, {length, to, slope, slope}};
    return nlohmann::json::array({{{"path", path}, {"property", "localPosition.x"}, {"keys", keys}}}).dump();
}

// Records the messages its object receives, with their text argument.
class Recorder : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(Recorder)
    std::vector<std::string>* journal = nullptr;
    void Listen(const std::string& message) {
        RegisterMessage(message, [message](engine::Component& self, const std::any& arg) {
            auto& r = static_cast<Recorder&>(self);
            std::string text;
            if (const auto* s = std::any_cast<std::string>(&arg)) text = *s;
            if (const auto* i = std::any_cast<int>(&arg)) text = std::to_string(*i);
            r.journal->push_back(message + "(" + text + ")@" + std::to_string(engine::Time::frameCount()));
        });
    }
};

// Collects what the engine log receives while it lives.
class LogCapture {
public:
    LogCapture() {
        id_ = engine::Debug::AddListener(
            [this](const std::string& text, const std::string&, engine::LogType) { lines.push_back(text); });
    }
    ~LogCapture() { engine::Debug::RemoveListener(id_); }
    bool Has(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    engine::LogListenerId id_ = 0;
};

class AnimTest : public ::testing::Test {
protected:
    void SetUp() override { engine::PlayerLoop::Reset(); }
    void TearDown() override { engine::PlayerLoop::Reset(); }
};

}  // namespace animtest
