/*
 * Opens the sprite frame animation to scripts. RegisterSpriteAnimation first makes the components
 * known, then binds from the inside out: the frame event value, the animation that holds such
 * events, the atlas, and last the animator that plays the animations. Most entries map a name
 * straight onto a C++ member; lambdas stand where an overload must be picked or a value converted.
 */
#include "scripting/SpriteAnimationBinding.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "characters/effects/MaterialTweenAlpha.h"
#include "characters/limiter/ScreenLimitUnitBase.h"
#include "characters/sprites/Sprite2DAnimation.h"
#include "characters/sprites/Sprite2DAnimator.h"
#include "platform/lua/Lua.h"
#include "platform/scene/Behaviour.h"
#include "resources/MulSpriteAtlas.h"
#include "scripting/EngineValues.h"

namespace kez {

void RegisterSpriteAnimation(engine::LuaState& state) {
    // Scripts instantiate templates that hold them, and the limiter's units
    // and the fades that go with map sprites.
    RegisterSpriteAnimationComponents();
    RegisterScreenLimitComponents();
    RegisterFadeComponents();
    using engine::LuaClass;
    using FE = Sprite2DAnimation::FrameEvent;
    // A value class with a constructor, so that scripts can build events themselves and put them
    // into an animation's frameEvents.
    LuaClass<FE>(state, "FrameEvent", engine::LuaClassKind::Value)
        .Constructors<FE()>()
        .Field("frame", &FE::frame)
        .Field("name", &FE::name);
    using A = Sprite2DAnimation;
    // Assigning sprites replaces the whole list of names, while reading it goes through list().
    LuaClass<A>(state, "Sprite2DAnimation")
        .Inherits<engine::Behaviour>()
        .Method("GetFrameEventName",
                [](A& a, int frame) -> std::optional<std::string> {
                    // A null pointer means the frame has no event name, and the script then gets
                    // nil. Otherwise the text is copied, so the result does not point into the
                    // animation.
                    const std::string* name = a.GetFrameEventName(frame);
                    return name ? std::optional<std::string>(*name) : std::nullopt;
                })
        .Method("HasFrameEvent", &A::HasFrameEvent)
        .Field("atlas", &A::atlas)
        .Property(
            "sprites", [](const A& a) { return a.sprites.list(); },
            [](A& a, std::vector<std::string> names) { a.sprites = std::move(names); })
        .Field("frame", &A::frame)
        .Field("flip", &A::flip)
        .Field("loop", &A::loop)
        .Field("frame2Event", &A::frame2Event)
        .Field("frameEvents", &A::frameEvents);

    // Both lookups take the sprite's name. The base here is Component, not Behaviour, so scripts
    // get no Behaviour members on an atlas.
    LuaClass<MulSpriteAtlas>(state, "MulSpriteAtlas")
        .Inherits<engine::Component>()
        .Method("GetSprite", [](MulSpriteAtlas& m, const std::string& name) { return m.GetSprite(name); })
        .Method("GetMaterial", [](MulSpriteAtlas& m, const std::string& name) { return m.GetMaterial(name); });

    using S = Sprite2DAnimator;
    // Play is one script name over six C++ forms, told apart by the arguments: Play(2) takes the
    // index form, Play(2, 0.5) the index form with a start position. IsPlaying(name) asks about
    // one animation, while the property isPlaying, differing only in its first letter, takes no
    // name. AnimMaterials is static, so assigning it swaps the map for every animator at once.
    LuaClass<S>(state, "Sprite2DAnimator")
        .Inherits<engine::Behaviour>()
        .Method(
            "Play", [](S& s, A* animation) { return s.Play(animation); }, [](S& s, int index) { return s.Play(index); },
            [](S& s, const std::string& name) { return s.Play(name); },
            [](S& s, A* animation, float normalize) { return s.Play(animation, normalize); },
            [](S& s, int index, float normalize) { return s.Play(index, normalize); },
            [](S& s, const std::string& name, float normalize) { return s.Play(name, normalize); })
        .Method("Pause", &S::Pause)
        .Method("Resume", &S::Resume)
        .Method("Stop", &S::Stop)
        .Method("GetAnimation", [](S& s, const std::string& name) { return s.GetAnimation(name); })
        .Method("IsPlaying", [](S& s, const std::string& name) { return s.IsPlaying(name); })
        .Property("isPlaying", [](const S& s) { return s.isPlaying(); })
        .StaticProperty("VEC3_FLIP", [] { return S::VEC3_FLIP; })
        .StaticProperty(
            "AnimMaterials", [] { return S::AnimMaterials(); },
            [](std::map<std::string, std::shared_ptr<engine::Material>> m) { S::AnimMaterials() = std::move(m); })
        .Field("currAnimation", &S::currAnimation)
        .Field("animations", &S::animations)
        .Field("spRenderer", &S::spRenderer)
        .Field("luaAnimeEvent", &S::luaAnimeEvent)
        .Field("flip", &S::flip)
        .Field("autoPlay", &S::autoPlay)
        .Field("_mulSpriteAtlas", &S::_mulSpriteAtlas);
}

}  // namespace kez
