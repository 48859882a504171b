#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "characters/sprites/AtlasFrames.h"
#include "characters/sprites/FrameNames.h"
#include "characters/sprites/Sprite2DAnimation.h"
#include "core/LuaAnimationEvent.h"
#include "platform/assets/Material.h"
#include "platform/loop/Time.h"
#include "platform/math/Vector3.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/ComponentPool.h"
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
    ENGINE_POOLED(Sprite2DAnimator)
    Sprite2DAnimator() = default;
    // A copy plays nothing and holds no atlas.
    Sprite2DAnimator(const Sprite2DAnimator& other);

    static inline const engine::Vector3 VEC3_FLIP{-1, 1, 1};
    // For the scripts; nothing here reads it.
    static std::map<std::string, std::shared_ptr<engine::Material>>& AnimMaterials();

    // What a step that changes no frame reads fills one cache line (the
    // behaviour's part ends on a line and pooled blocks start on one), up to
    // the object record of `spRenderer`; what a change to the next frame of
    // the same atlas and material reads fills the next, up to the object
    // record of `_mulSpriteAtlas`. The animators of a scene sit side by side
    // in their pool, so that a frame's steps read little more than a line
    // each.
private:
    // The renderer and the animation below, as their handles read them
    // while `stamp_` is `Stamp()`; `kUnread` when either was not there.
    const engine::ObjectLife* rendererRecord_ = nullptr;
    const engine::ObjectLife* animationRecord_ = nullptr;
    std::uint64_t stamp_ = kUnread;

public:
    engine::Ref<Sprite2DAnimation> currAnimation;
    float mTimer = 0;
    int mIndex = -1;
    int mFrame = 0;
    bool mIsPlaying = false;
    engine::Ref<engine::SpriteRenderer> spRenderer;

private:
    engine::SpriteRenderer* renderer_ = nullptr;
    // Where that renderer keeps its sprite: a hint for fetching, never read
    // through.
    std::uintptr_t rendererSpriteAt_ = 0;
    // The frames of the animation's names in the atlas in use, while the
    // handles read what they read at `stamp_` and the atlas handle the
    // list's atlas; null when not taken.
    const AtlasFrames::FrameList* list_ = nullptr;
    // While no renderer's materials changed since `materialsSeen_`, the
    // renderer's first slot holds `knownMaterial_`: a frame change of the
    // same material then reads nothing more of the renderer than its sprite.
    std::uint64_t materialsSeen_ = kUnread;
    const engine::Material* knownMaterial_ = nullptr;

public:
    engine::Ref<LuaAnimationEvent> luaAnimeEvent;
    engine::Ref<MulSpriteAtlas> _mulSpriteAtlas;

private:
    Sprite2DAnimation* animation_ = nullptr;
    // Where the animation's frame names were at the last change: a hint
    // for fetching, never read through.
    std::uintptr_t namesSeen_ = 0;
    std::shared_ptr<AtlasFrames> frames_;
    std::shared_ptr<const AtlasFrames::FrameList> heldList_;
    // The renderer's materials version at which its first slot was known
    // to hold `knownMaterial_`: once some renderer's materials changed, a
    // frame change of the same material compares it and reads no list.
    std::uint64_t knownMaterialsVersion_ = 0;

public:
    std::vector<engine::Ref<Sprite2DAnimation>> animations;
    engine::Ref<engine::Transform> flip;
    bool autoPlay = true;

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

    // The per-frame step that the engine's update runs. Most steps show the
    // same frame: they read this animator's first line and write its timer.
    void FrameStep() {
        FetchNeighbour();
        if (mIsPlaying && stamp_ == Stamp() && spRenderer.lifeRecord() == rendererRecord_ &&
            currAnimation.lifeRecord() == animationRecord_) {
            if (const int index = FrameIndex(); index == mIndex || EnterListed(index)) {
                mTimer += engine::Time::deltaTime();
                return;
            }
        }
        Step();
    }

    // The atlas loader held (the first to arrive), null before.
    const std::shared_ptr<AbstractLoader>& loader() const { return _loader; }

    // Fields: currAnimation, animations, spRenderer, luaAnimeEvent, flip
    // (object references), autoPlay.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;
    void Update() override { FrameStep(); }
    void OnDestroy() override;

private:
    static constexpr std::uint64_t kUnread = ~std::uint64_t(0);
    // Moves on whenever some handle starts reading null or some animation's
    // frame names change.
    static std::uint64_t Stamp() { return engine::ObjectLife::clears() + FrameNames::edits(); }
    void Step();
    // Whether the renderer and the animation are there (`renderer_`,
    // `animation_`); the handles are read again only when they, some
    // object's life or some frame names changed.
    bool ReadHandles();
    // Animators made one after another are mostly stepped one after another:
    // the one a few blocks on in the pool will soon read its first line and,
    // on a change, its second. Only fetched, never read.
    void FetchNeighbour() const {
        constexpr std::uintptr_t ahead = 4 * engine::ComponentPool::StrideOf<Sprite2DAnimator>();
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(&rendererRecord_) + ahead;
        __builtin_prefetch(reinterpret_cast<const void*>(first));
        __builtin_prefetch(reinterpret_cast<const void*>(first + 64));
        // Their renderers, made one after another too, sit as far apart in
        // theirs; a change writes the sprite line.
        constexpr std::uintptr_t rendererAhead = 4 * engine::ComponentPool::StrideOf<engine::SpriteRenderer>();
        __builtin_prefetch(reinterpret_cast<const void*>(rendererSpriteAt_ + rendererAhead));
    }
    // A change to a frame of the list taken, of the material known on the
    // renderer, with no events to send; false when it is not one (and
    // nothing changed).
    bool EnterListed(int index);
    // The timer reached another frame; false when the step ends here (no
    // sprites, or a handler played, stopped or destroyed this animator).
    bool Change(Sprite2DAnimation& animation, int index);
    // The frame the timer stands at; INT_MAX beyond the int range.
    int FrameIndex() const {
        const float at = mTimer * float(mFrame);
        if (!(at < 2147483648.0f)) return INT_MAX;
        return at > 0 ? int(at) : 0;
    }
    // Frame `index` becomes current, and the events of the frames from
    // `firstEvent` to it are sent; false when a handler played, stopped or
    // destroyed this animator or the animation.
    bool Enter(Sprite2DAnimation& animation, int firstEvent, int index);
    void AtlasArrived(const std::shared_ptr<AbstractLoader>& loader);

    // The sprite and material of a frame name in the atlas in use.
    const AtlasFrames::Frame& Resolve(MulSpriteAtlas& atlas, const std::string& name);

    std::shared_ptr<AbstractLoader> _loader;
    // Counts plays and stops, so that a step notices one made by a handler.
    int plays_ = 0;
};

// The animation and the animator for templates.
void RegisterSpriteAnimationComponents();

}  // namespace kez
