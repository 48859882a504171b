#pragma once
// Helpers of the model tests: a fresh engine with the log kept, and the
// values a material holds as one line of text.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Random.h"

namespace kez::model_test {

struct LogLine {
    std::string text;
    engine::LogType type;
};

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        engine::Random::InitState(12345);
        logId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            log.push_back({text, t});
        });
    }
    void TearDown() override {
        engine::Debug::RemoveListener(logId_);
        engine::PlayerLoop::Reset();
    }
    // The lines of the log that contain `part`.
    std::vector<LogLine> Logged(const std::string& part) const {
        std::vector<LogLine> out;
        for (const auto& l : log)
            if (l.text.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
    static void Step(double dt, int frames = 1) {
        for (int i = 0; i < frames; ++i) engine::PlayerLoop::Step(dt);
    }

    std::vector<LogLine> log;

private:
    engine::LogListenerId logId_ = 0;
};

inline std::string Number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

// "KEYWORD ... | name=value ..." with keywords and properties sorted by
// name; a destroyed material reads "destroyed".
inline std::string Dump(const engine::Material& m) {
    if (m.IsUnloaded()) return "destroyed";
    std::string out;
    for (const auto& k : m.shaderKeywords()) out += k + " ";
    out += "|";
    std::map<std::string, std::string> values;
    const engine::PropertySheet& p = m.properties();
    for (const auto& [id, v] : p.floats()) values[engine::PropertyIDName(id)] = Number(v);
    for (const auto& [id, v] : p.vectors())
        values[engine::PropertyIDName(id)] =
            "(" + Number(v.x) + "," + Number(v.y) + "," + Number(v.z) + "," + Number(v.w) + ")";
    for (const auto& [id, t] : p.textures())
        values[engine::PropertyIDName(id)] = t.texture ? t.texture->name() : std::string("null");
    for (const auto& [name, value] : values) out += " " + name + "=" + value;
    return out;
}

}  // namespace kez::model_test
