/*
 * Drives the battle camera through tween sequences on its own transform: a move with a turn, a
 * push-in on a hero that returns, and a shake. Each builder fills a new sequence, hangs the
 * wrapped callback on its completion and returns without waiting. GetViewCenter supplies the
 * ground point from which DoScale works out its shift, so the push-in depends on the camera
 * component, while the other sequences need only the transform.
 */
#include "worldmap/BattleCamera.h"

#include <cmath>

#include "characters/skinning/VosselPlayerMono.h"
#include "core/KEZLog.h"
#include "platform/anim/Tween.h"
#include "platform/math/Plane.h"
#include "platform/math/Quaternion.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Transform.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<BattleCamera>();
    return true;
}();

// An empty callback is skipped here, because calling an empty std::function throws.
std::function<void()> completion(BattleCamera::LuaCallback callback) {
    return [callback = std::move(callback)] {
        if (callback) callback();
    };
}

}  // namespace

void BattleCamera::Awake() {
    (void)kRegistered;
    mCamera = GetComponent<engine::Camera>();
}

void BattleCamera::Start() { VosselPlayerMono::PlayerManager().UpdateCullingCamera(nullptr); }

void BattleCamera::OnDestroy() { VosselPlayerMono::PlayerManager().UpdateCullingCamera(nullptr); }

engine::Camera* BattleCamera::GetCamera() {
    if (!mCamera) mCamera = GetComponent<engine::Camera>();
    return mCamera.get();
}

void BattleCamera::InitCamera(engine::Vector3 startPos, float startAngleX, float startAngleY) {
    transform()->SetLocalRotation(engine::Quaternion::Euler(startAngleX, startAngleY, 0));
    transform()->SetLocalPosition(startPos);
}

engine::Vector3 BattleCamera::GetViewCenter() {
    engine::Camera* camera = GetCamera();
    if (!camera) return engine::Vector3::zero();
    const engine::Ray ray = camera->ViewportPointToRay(engine::Vector3(0.5f, 0.5f, 0));
    float t = 0;
    // Without a hit the depth is 0: the result is the viewport's centre point at that depth,
    // flattened to the ground.
    if (!engine::Plane(engine::Vector3::up(), engine::Vector3::zero()).Raycast(ray, t)) t = 0;
    engine::Vector3 p = camera->ViewportToWorldPoint(engine::Vector3(0.5f, 0.5f, t));
    p.y = 0;
    return p;
}

void BattleCamera::DoMove(engine::Vector3 aimPos, float aimAngleX, float aimAngleY, float time, LuaCallback callback) {
    auto s = engine::Tweens::NewSequence();
    s->SetId("move");
    s->Append(engine::Tweens::LocalMove(transform(), aimPos, time));
    // Inserted at 0 so that the turn runs alongside the move; appended, it would start only after
    // the move.
    s->Insert(0, engine::Tweens::LocalRotate(transform(), engine::Vector3(aimAngleX, aimAngleY, 0), time));
    s->OnComplete(completion(std::move(callback)));
}

void BattleCamera::DoScale(float scale, float processTime, float processTime2, float delayTime, engine::Vector3 heroPos,
                           LuaCallback callback) {
    if (!GetCamera()) {
        KEZLog::Error("BattleCamera", "DoScale: no camera on {0}", {FormatArg(gameObject()->name())});
        return;
    }
    // A scale of 300 gives k = 2 and h = 0.5, half the way to the hero; a scale of 0 gives h = 0
    // and only centres the hero.
    const float k = std::sqrt((scale + 100) / 100);
    const float h = 1 - 1 / k;
    const engine::Vector3 p = transform()->localPosition();
    const engine::Vector3 centred = p - (GetViewCenter() - heroPos);
    const engine::Vector3 target = centred + (heroPos - centred) * h;
    auto s = engine::Tweens::NewSequence();
    s->SetId("scale");
    s->Append(engine::Tweens::LocalMove(transform(), target, processTime));
    s->AppendInterval(delayTime);
    // The return goes to p, read before any tween starts. With processTime 0.5, delayTime 1 and
    // processTime2 0.3 it runs from 1.5 to 1.8.
    s->Insert(processTime + delayTime, engine::Tweens::LocalMove(transform(), p, processTime2));
    s->OnComplete(completion(std::move(callback)));
}

void BattleCamera::DoShake(float keepTime, float strength, int count, LuaCallback callback) {
    const engine::Vector3 punch(-0.33f * strength, strength, 0);
    engine::Transform* t = transform();
    auto s = engine::Tweens::NewSequence();
    s->SetId("shake");
    s->Append(engine::Tweens::PunchPosition(t, punch, keepTime, count, 0.2f));
    // The reference is tested when the callback runs, since the transform may be gone by then.
    engine::Ref<engine::Transform> target(t);
    s->InsertCallback(0, [target, punch] {
        if (target) target->SetLocalPosition(target->localPosition() + punch);
    });
    s->OnComplete(completion(std::move(callback)));
}

}  // namespace kez
