#include "characters/sprites/Sprite2DAnimator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "characters/placeholders/TemplateFields.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/Time.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "resources/ResManager.h"

namespace kez {

Sprite2DAnimator::Sprite2DAnimator(const Sprite2DAnimator& other)
    : engine::Behaviour(other),
      currAnimation(other.currAnimation),
      spRenderer(other.spRenderer),
      luaAnimeEvent(other.luaAnimeEvent),
      animations(other.animations),
      flip(other.flip),
      autoPlay(other.autoPlay) {}

std::map<std::string, std::shared_ptr<engine::Material>>& Sprite2DAnimator::AnimMaterials() {
    static std::map<std::string, std::shared_ptr<engine::Material>> materials;
    return materials;
}

bool Sprite2DAnimator::Play(Sprite2DAnimation* animation, float normalize) {
    if (!animation || animation->sprites.empty()) return false;
    ++plays_;
    currAnimation = animation;
    const int rate = std::max(1, animation->frame);
    mIndex = -1;
    mFrame = rate;
    // Before the first frame (or NaN) is the first frame; what lies beyond
    // the int range is past the end.
    float start = float(rate - 1) * normalize;
    if (!(start >= 0)) start = 0;
    mTimer = std::trunc(start) / float(rate);
    if (flip) flip->SetLocalScale(animation->flip ? VEC3_FLIP : engine::Vector3::one());
    else if (spRenderer) spRenderer->flipX = animation->flip;
    engine::Ref<Sprite2DAnimator> self(this);
    ResManager::LoadAssetAsync(
        animation->atlas, engine::ObjectTemplate::StaticType(),
        [self](bool, const std::shared_ptr<engine::Object>&, const std::shared_ptr<AbstractLoader>& loader) {
            if (self) self->AtlasArrived(loader);
            else if (loader) loader->Release();
        });
    mIsPlaying = true;
    SetEnabled(true);
    Step();
    return true;
}

bool Sprite2DAnimator::Play(int index, float normalize) {
    if (index < 0 || std::size_t(index) >= animations.size()) return false;
    return Play(animations[std::size_t(index)].get(), normalize);
}

bool Sprite2DAnimator::Play(const std::string& name, float normalize) {
    Sprite2DAnimation* animation = GetAnimation(name);
    return animation ? Play(animation, normalize) : false;
}

Sprite2DAnimation* Sprite2DAnimator::GetAnimation(const std::string& name) const {
    for (const auto& a : animations)
        if (a && a->name() == name) return a.get();
    return nullptr;
}

void Sprite2DAnimator::Stop() {
    ++plays_;
    if (spRenderer) spRenderer->SetSprite(nullptr);
    currAnimation = nullptr;
    mIsPlaying = false;
    mIndex = 0;
    mFrame = 0;
}

bool Sprite2DAnimator::IsPlaying(const std::string& name) const {
    return mIsPlaying && currAnimation && currAnimation->name() == name;
}

void Sprite2DAnimator::AtlasArrived(const std::shared_ptr<AbstractLoader>& loader) {
    if (!loader) return;
    // The first atlas stays in use; one that finds no animation is not needed.
    if (_loader || !currAnimation) {
        loader->Release();
        return;
    }
    _loader = loader;
    auto tpl = std::dynamic_pointer_cast<engine::ObjectTemplate>(loader->ResultObject);
    engine::GameObject* proto = tpl ? tpl->Prototype() : nullptr;
    _mulSpriteAtlas = proto ? proto->GetComponent<MulSpriteAtlas>() : nullptr;
}

void Sprite2DAnimator::Start() {
    if (animations.empty() || !autoPlay || mIsPlaying) return;
    Play(currAnimation ? currAnimation.get() : animations.front().get(), 0);
}

void Sprite2DAnimator::OnDestroy() {
    if (auto held = std::move(_loader)) held->Release();
    _mulSpriteAtlas = nullptr;
}

inline bool Sprite2DAnimator::ReadHandles() {
    const std::uint64_t stamp = Stamp();
    if (stamp == stamp_ && spRenderer.lifeRecord() == rendererRecord_ && currAnimation.lifeRecord() == animationRecord_)
        return true;
    renderer_ = spRenderer.get();
    rendererSpriteAt_ = renderer_ ? reinterpret_cast<std::uintptr_t>(&renderer_->sprite()) : 0;
    animation_ = currAnimation.get();
    rendererRecord_ = spRenderer.lifeRecord();
    animationRecord_ = currAnimation.lifeRecord();
    // The list was of the animation's names as they were, the material
    // seen of the renderer read before.
    list_ = nullptr;
    materialsSeen_ = kUnread;
    heldList_.reset();
    // A null reading is not kept: a dead object's record may be freed and
    // its address given to another.
    stamp_ = renderer_ && animation_ ? stamp : kUnread;
    return stamp_ != kUnread;
}

bool Sprite2DAnimator::EnterListed(int index) {
    const AtlasFrames::FrameList* list = list_;
    if (!list || list->frames.empty() || luaAnimeEvent.assigned() || _mulSpriteAtlas.lifeRecord() != list->atlas)
        return false;
    const int count = int(list->frames.size());
    // Past the end, a loop enters its last frame (unless it stood there)
    // and frame 0; only what is entered is written, as Change does.
    const bool wraps = unsigned(index) >= unsigned(count);
    const int last = wraps && mIndex >= 0 && mIndex < count - 1 ? count - 1 : -1;
    const AtlasFrames::Frame& frame = list->frames[wraps ? 0 : std::size_t(index)];
    if (frame.material.get() != knownMaterial_ ||
        (last >= 0 && list->frames[std::size_t(last)].material.get() != knownMaterial_) || (wraps && !animation_->loop))
        return false;
    engine::SpriteRenderer* renderer = renderer_;
    if (const std::uint64_t changes = engine::Renderer::materialsChanges(); changes != materialsSeen_) {
        if (renderer->materialsVersion() != knownMaterialsVersion_) return false;
        materialsSeen_ = changes;
    }
    if (last >= 0) {
        mIndex = last;
        const auto& sprite = list->frames[std::size_t(last)].sprite;
        if (renderer->sprite() != sprite) renderer->SetSprite(sprite);
    }
    if (wraps) {
        mTimer = 0;
        index = 0;
    }
    mIndex = index;
    if (renderer->sprite() != frame.sprite) renderer->SetSprite(frame.sprite);
    return true;
}

void Sprite2DAnimator::Step() {
    if (!mIsPlaying || !ReadHandles()) return;
    const int index = FrameIndex();
    // A change within the list taken, with no events, reads the list and the
    // renderer; the others look at the animation.
    if (index != mIndex && !EnterListed(index)) {
        // A change reads the animation, its frame's name, the rest of this
        // animator and the renderer: have them all on the way at once.
        __builtin_prefetch(&animation_->sprites);
        __builtin_prefetch(reinterpret_cast<const void*>(namesSeen_ + std::uintptr_t(index) * sizeof(std::string)));
        __builtin_prefetch(&_mulSpriteAtlas);
        __builtin_prefetch(&renderer_->sprite());
        if (!Change(*animation_, index)) return;
    }
    mTimer += engine::Time::deltaTime();
}

bool Sprite2DAnimator::Change(Sprite2DAnimation& animation, int index) {
    const int count = int(animation.sprites.size());
    if (count == 0) return false;
    // The frames after the current one up to the new one are entered in
    // order; the first step of a play enters only the one it lands on.
    const int after = mIndex >= 0 && mIndex < index ? mIndex + 1 : -1;
    if (index < count) return Enter(animation, after < 0 ? index : after, index);
    if (animation.loop) {
        if (after >= 0 && after < count && !Enter(animation, after, count - 1)) return false;
        mTimer = 0;
        return Enter(animation, 0, 0);
    }
    mIsPlaying = false;
    return Enter(animation, after < 0 || after >= count ? count - 1 : after, count - 1);
}

bool Sprite2DAnimator::Enter(Sprite2DAnimation& animation, int firstEvent, int index) {
    mIndex = index;
    // A handler of an earlier frame's event may have changed the renderer.
    ReadHandles();
    MulSpriteAtlas* atlas = _mulSpriteAtlas.get();
    engine::SpriteRenderer* renderer = renderer_;
    if (atlas && renderer) {
        const FrameNames& names = animation.sprites;
        namesSeen_ = reinterpret_cast<std::uintptr_t>(names.data());
        const AtlasFrames::Frame& frame = Resolve(*atlas, names[std::size_t(index)]);
        // The frames of an atlas share its material: write only what changes.
        if (renderer->sprite() != frame.sprite) renderer->SetSprite(frame.sprite);
        if (renderer->materialsVersion() != knownMaterialsVersion_ || knownMaterial_ != frame.material.get()) {
            const auto& materials = renderer->sharedMaterials();
            if (materials.empty() || materials.front() != frame.material) renderer->SetSharedMaterial(frame.material);
            knownMaterialsVersion_ = renderer->materialsVersion();
            knownMaterial_ = frame.material.get();
        }
        materialsSeen_ = engine::Renderer::materialsChanges();
        // The next changes to frames of these names need not look at them
        // again; a handler may have played another animation meanwhile.
        if (&animation == animation_ && (!list_ || list_->atlas != _mulSpriteAtlas.lifeRecord())) {
            heldList_ = frames_->ListOf(names.list());
            list_ = heldList_.get();
        }
    }
    if (!animation.HasFrameEvent() || !luaAnimeEvent) return true;
    // The handlers may play, stop or destroy this animator or the animation.
    engine::Ref<Sprite2DAnimator> self(this);
    engine::Ref<Sprite2DAnimation> current(&animation);
    const int play = plays_;
    for (int f = firstEvent; f <= index; ++f) {
        const std::string* name = animation.GetFrameEventName(f);
        if (!name || name->empty()) continue;
        const std::string event = *name;
        luaAnimeEvent->AnimationEvent(event);
        if (!self || !current || play != plays_ || !luaAnimeEvent) return self && current && play == plays_;
    }
    return true;
}

const AtlasFrames::Frame& Sprite2DAnimator::Resolve(MulSpriteAtlas& atlas, const std::string& name) {
    if (!frames_ || !frames_->IsOf(atlas)) frames_ = AtlasFrames::Of(atlas);
    return frames_->Get(name);
}

void Sprite2DAnimator::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    if (!fields.is_object()) return;
    auto& a = static_cast<Sprite2DAnimator&>(component);
    using namespace template_fields;
    ReadRef(fields, "currAnimation", a.currAnimation);
    ReadRef(fields, "spRenderer", a.spRenderer);
    ReadRef(fields, "luaAnimeEvent", a.luaAnimeEvent);
    ReadRef(fields, "flip", a.flip);
    Read(fields, "autoPlay", a.autoPlay);
    if (auto it = fields.find("animations"); it != fields.end() && it->is_array()) {
        a.animations.assign(it->size(), nullptr);
        for (std::size_t i = 0; i < it->size(); ++i)
            engine::ObjectTemplate::ResolveObjectReference((*it)[i], a.animations[i]);
    }
}

void RegisterSpriteAnimationComponents() {
    engine::ComponentRegistry::Register<Sprite2DAnimation>(&Sprite2DAnimation::ReadFields);
    engine::ComponentRegistry::Register<Sprite2DAnimator>(&Sprite2DAnimator::ReadFields);
}

}  // namespace kez
