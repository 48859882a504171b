#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/Behaviour.h"

namespace kez {

// One flip-book animation: the atlas template that holds its sprites, a
// sprite name per frame, its frame rate, mirroring, looping and the events
// of its frames.
class Sprite2DAnimation : public engine::Behaviour {
public:
    ENGINE_COMPONENT(Sprite2DAnimation)
    struct FrameEvent {
        int frame = 0;
        std::string name;
    };

    std::string atlas;
    std::vector<std::string> sprites;
    int frame = 20;
    bool flip = false;
    bool loop = true;
    // Built from frameEvents on first use.
    std::optional<std::map<int, std::string>> frame2Event;
    std::vector<FrameEvent> frameEvents;

    // The event of that frame (a later entry for the same frame wins); null
    // when there is none or no frame has events.
    const std::string* GetFrameEventName(int frameIndex);
    bool HasFrameEvent() const { return !frameEvents.empty(); }

    // Fields: atlas, sprites, frame, flip, loop, frameEvents ({frame, name}).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

}  // namespace kez
