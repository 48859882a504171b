#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "characters/sprites/FrameNames.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/ComponentPool.h"

namespace kez {

// One flip-book animation: the atlas template that holds its sprites, a
// sprite name per frame, its frame rate, mirroring, looping and the events
// of its frames.
class Sprite2DAnimation : public engine::Behaviour {
public:
    ENGINE_COMPONENT(Sprite2DAnimation)
    ENGINE_POOLED(Sprite2DAnimation)
    struct FrameEvent {
        int frame = 0;
        std::string name;
    };

    // What an animator reads when it takes up the animation fills one cache
    // line (the behaviour's part ends on a line and pooled blocks start on
    // one).
    FrameNames sprites;
    std::vector<FrameEvent> frameEvents;
    bool loop = true;
    bool flip = false;
    int frame = 20;
    std::string atlas;
    // Built from frameEvents on first use.
    std::optional<std::map<int, std::string>> frame2Event;

    // The event of that frame (a later entry for the same frame wins); null
    // when there is none or no frame has events.
    const std::string* GetFrameEventName(int frameIndex);
    bool HasFrameEvent() const { return !frameEvents.empty(); }

    // Fields: atlas, sprites, frame, flip, loop, frameEvents ({frame, name}).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

}  // namespace kez
