#pragma once

#include <vector>

#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"

namespace engine {

// Where the sound is heard: its object's world position. The first one
// enabled (of those still enabled) is the one in use.
class AudioListener : public Behaviour {
public:
    ENGINE_COMPONENT(AudioListener)
    ~AudioListener() override;

    Vector3 position() const;
    // The listener in use, or null.
    static AudioListener* current();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace engine
