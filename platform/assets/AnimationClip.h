#pragma once

#include <string>
#include <vector>

#include "platform/assets/Asset.h"

namespace engine {

struct AnimationEventRecord {
    float time = 0;
    std::string functionName;
    std::string stringParameter;
    float floatParameter = 0;
    int intParameter = 0;
};

// A clip as data: its curves stay JSON for the animation models to read.
class AnimationClip : public Asset {
    KEZ_OBJECT_TYPE_DECL(AnimationClip)
public:
    float length = 0;
    float frameRate = 30;
    bool legacy = false;
    std::string wrapMode = "Default";
    std::vector<AnimationEventRecord> events;
    nlohmann::json curves = nlohmann::json::array();

protected:
    void OnUnload() override { curves = nlohmann::json::array(); }
};

// A state machine as data (layers, states, transitions, parameters) and the
// clips its states play.
class RuntimeAnimatorController : public Asset {
    KEZ_OBJECT_TYPE_DECL(RuntimeAnimatorController)
public:
    nlohmann::json definition = nlohmann::json::object();
    std::vector<std::shared_ptr<AnimationClip>> animationClips;

protected:
    void OnUnload() override { animationClips.clear(); }
};

}  // namespace engine
