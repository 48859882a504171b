#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "characters/sprites/Sprite2DAnimation.h"
#include "core/LuaAnimationEvent.h"
#include "platform/assets/Material.h"
#include "platform/math/Vector3.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Transform.h"
#include "resources/AbstractLoader.h"
#include "resources/MulSpriteAtlas.h"

namespace kez {

// Plays one of its flip-book animations on a sprite renderer, with the
// sprites and materials of the first multi-atlas set it loads, and hands the
// frames' events to its LuaAnimationEvent.
//
// Every frame entered sends its event once, in order, also frames that one
// long step passes over; a loop restarts at frame 0 and a one-shot stops on
// its last sprite. A start position is clamped to the animation: below 0
// (or NaN) it is the first frame, past the end the end.
class Sprite2DAnimator : public engine::Behaviour {
public:
    ENGINE_COMPONENT(Sprite2DAnimator)
    Sprite2DAnimator() = default;
    // A copy plays nothing and holds no atlas.
    Sprite2DAnimator(const Sprite2DAnimator& other);

    static inline const engine::Vector3 VEC3_FLIP{-1, 1, 1};
    // For the scripts; nothing here reads it.
    static std::map<std::string, std::shared_ptr<engine::Material>>& AnimMaterials();

    engine::Ref<Sprite2DAnimation> currAnimation;
    std::vector<engine::Ref<Sprite2DAnimation>> animations;
    engine::Ref<engine::SpriteRenderer> spRenderer;
    engine::Ref<LuaAnimationEvent> luaAnimeEvent;
    engine::Ref<engine::Transform> flip;
    bool autoPlay = true;
    float mTimer = 0;
    int mIndex = -1;
    int mFrame = 0;
    bool mIsPlaying = false;
    engine::Ref<MulSpriteAtlas> _mulSpriteAtlas;

    // False for a missing animation or one without sprites.
    bool Play(Sprite2DAnimation* animation, float normalize = 0);
    // False when the index is not below the count.
    bool Play(int index, float normalize = 0);
    // The first animation whose name is `name`; false when none.
    bool Play(const std::string& name, float normalize = 0);
    Sprite2DAnimation* GetAnimation(const std::string& name) const;
    void Pause() { SetEnabled(false); }
    void Resume() { SetEnabled(true); }
    void Stop();
    bool IsPlaying(const std::string& name) const;
    bool isPlaying() const { return mIsPlaying; }

    // The per-frame step that the engine's update runs.
    void FrameStep() { Step(); }

    // The atlas loader held (the first to arrive), null before.
    const std::shared_ptr<AbstractLoader>& loader() const { return _loader; }

    // Fields: currAnimation, animations, spRenderer, luaAnimeEvent, flip
    // (object references), autoPlay.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;
    void Update() override { Step(); }
    void OnDestroy() override;

private:
    void Step();
    // The timer reached another frame; false when the step ends here (no
    // sprites, or a handler played, stopped or destroyed this animator).
    bool Change(Sprite2DAnimation& animation, int index);
    // The frame the timer stands at; INT_MAX beyond the int range.
    int FrameIndex() const;
    // Frame `index` becomes current, and the events of the frames from
    // `firstEvent` to it are sent; false when a handler played, stopped or
    // destroyed this animator or the animation.
    bool Enter(Sprite2DAnimation& animation, int firstEvent, int index);
    void AtlasArrived(const std::shared_ptr<AbstractLoader>& loader);

    // The sprite and material of each frame's name, found once per atlas:
    // a frame change then looks up nothing.
    struct FrameSprite {
        std::string name;
        std::shared_ptr<engine::Sprite> sprite;
        std::shared_ptr<engine::Material> material;
        bool found = false;
    };
    const FrameSprite& Resolve(const Sprite2DAnimation& animation, int index);
    std::vector<FrameSprite> frameSprites_;
    engine::Ref<MulSpriteAtlas> framesAtlas_;

    std::shared_ptr<AbstractLoader> _loader;
    // Counts plays and stops, so that a step notices one made by a handler.
    int plays_ = 0;
};

// The animation and the animator for templates.
void RegisterSpriteAnimationComponents();

}  // namespace kez
