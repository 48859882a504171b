/*
 * Looks up the event of an animation frame and fills an animation from JSON. Lookups go through a
 * map built from the event list on the first request, and animations without events never build
 * it.
 */
#include "characters/sprites/Sprite2DAnimation.h"

#include <nlohmann/json.hpp>

#include "characters/placeholders/TemplateFields.h"

namespace kez {

const std::string* Sprite2DAnimation::GetFrameEventName(int frameIndex) {
    if (frameEvents.empty()) return nullptr;
    if (!frame2Event) {
        frame2Event.emplace();
        for (const FrameEvent& e : frameEvents) (*frame2Event)[e.frame] = e.name;
    }
    auto it = frame2Event->find(frameIndex);
    // Points into the map held by this animation, so a caller that may outlive it needs a copy.
    return it == frame2Event->end() ? nullptr : &it->second;
}

void Sprite2DAnimation::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    if (!fields.is_object()) return;
    auto& a = static_cast<Sprite2DAnimation&>(component);
    using template_fields::Read;
    Read(fields, "atlas", a.atlas);
    Read(fields, "frame", a.frame);
    Read(fields, "flip", a.flip);
    Read(fields, "loop", a.loop);
    if (auto it = fields.find("sprites"); it != fields.end() && it->is_array()) {
        a.sprites.clear();
        // An entry that is not a string still takes its place as an empty name, keeping later
        // names on their frames.
        for (const auto& s : *it) a.sprites.push_back(s.is_string() ? s.get<std::string>() : std::string());
    }
    if (auto it = fields.find("frameEvents"); it != fields.end() && it->is_array()) {
        a.frameEvents.clear();
        for (const auto& e : *it) {
            // Skipping an entry shifts nothing, as each event carries its own frame number.
            if (!e.is_object()) continue;
            FrameEvent event;
            Read(e, "frame", event.frame);
            Read(e, "name", event.name);
            a.frameEvents.push_back(std::move(event));
        }
    }
}

}  // namespace kez
