/*
 * Writes engine callbacks as text lines to one shared vector, so a test can compare the exact
 * order of calls across several objects. The line goes in before the optional hook runs, so
 * anything the hook sets off is listed after it. Entries pile up until the including test clears
 * them.
 */
#pragma once

// A behaviour that writes every engine callback it receives to one journal,
// as "<label>.<Callback>".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace engine::test {

inline std::vector<std::string> journal;

class Recorder : public Behaviour {
public:
    ENGINE_COMPONENT(Recorder)
    std::string label = "r";
    std::function<void(Recorder&)> onUpdate;
    std::function<void(Recorder&)> onAwake;
    std::function<void(Recorder&)> onEnable;

protected:
    void Awake() override {
        journal.push_back(label + ".Awake");
        if (onAwake) onAwake(*this);
    }
    void OnEnable() override {
        journal.push_back(label + ".OnEnable");
        if (onEnable) onEnable(*this);
    }
    void Start() override { journal.push_back(label + ".Start"); }
    void Update() override {
        journal.push_back(label + ".Update");
        if (onUpdate) onUpdate(*this);
    }
    void LateUpdate() override { journal.push_back(label + ".LateUpdate"); }
    void FixedUpdate() override { journal.push_back(label + ".FixedUpdate"); }
    void OnDisable() override { journal.push_back(label + ".OnDisable"); }
    void OnDestroy() override { journal.push_back(label + ".OnDestroy"); }
    void OnApplicationPause(bool p) override { journal.push_back(label + (p ? ".Pause" : ".Resume")); }
    void OnApplicationQuit() override { journal.push_back(label + ".Quit"); }
};

// Sets the label before AddComponent takes ownership, so callbacks that run inside that call
// already log the given label and not "r". The cast holds because the object was built here as a
// Recorder.
inline Recorder* addRecorder(GameObject* go, std::string label) {
    auto r = std::make_unique<Recorder>();
    r->label = std::move(label);
    return static_cast<Recorder*>(go->AddComponent(std::move(r)));
}

}  // namespace engine::test
