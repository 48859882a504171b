/*
 * Runs tweens: objects that move a value from its start to its end over time, alone or nested in a
 * Sequence. The Tweens factories build a Tweener from small callbacks and put it on the running
 * list, which Update steps once per frame. Each step goes through MoveTo, which checks the target,
 * captures the start value on first use and applies the position; Finish then runs the completion.
 * A tween placed in a Sequence leaves the running list and is driven by Sequence::Apply instead.
 * Callbacks may create or kill tweens at any point, so the loops over the running list that invoke
 * them work on copies.
 */
#include "platform/anim/Tween.h"

#include <algorithm>
#include <array>
#include <exception>

#include "platform/assets/Material.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"
#include "platform/math/Mathf.h"
#include "platform/scene/Transform.h"

namespace engine {
namespace {

constexpr Ease kDefaultEase = Ease::OutQuad;

struct Library {
    // Shared ownership keeps a tween alive even when the caller discards its handle.
    std::vector<std::shared_ptr<Tween>> running;  // the tweens that run on their own
    Ease defaultEase = kDefaultEase;
    PlayerLoopSystemId system = 0;
};

// A function-local static is built on first use, so code running during static initialisation can
// already reach it.
Library& L() {
    static Library lib;
    return lib;
}

void logException(const std::exception& e) { Debug::LogException(std::string("Exception: ") + e.what()); }

const bool kResetRegistered = ResetList::Add("Tweens", &Tweens::Reset);

}  // namespace

// A negative or NaN duration becomes 0. The frame is noted because Update skips a tween in the
// frame that made it, which leaves the caller time to chain settings.
Tween::Tween(float duration) : duration_(duration > 0 ? duration : 0), madeInFrame_(Time::frameCount()) {}

Tween& Tween::SetId(std::string id) {
    id_ = std::move(id);
    return *this;
}

Tween& Tween::SetEase(Ease ease, float overshootOrAmplitude, float period) {
    ease_ = ease;
    overshoot_ = overshootOrAmplitude;
    period_ = period;
    return *this;
}

Tween& Tween::SetUpdate(bool ignoreTimeScale) {
    ignoreTimeScale_ = ignoreTimeScale;
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback) {
    onComplete_ = std::move(callback);
    return *this;
}

float Tween::Progress(float position) const {
    // Looked up at each step, so a changed default also affects tweens already running with no
    // ease of their own.
    const Ease e = ease_ == Ease::Unset ? Tweens::DefaultEase() : ease_;
    return EaseValue(e, position, duration_, overshoot_, period_);
}

// Returns whether the tween is still active afterwards; callers go on to Finish only if so.
// Exceptions are logged here and end this tween, so one failing callback does not stop the others.
bool Tween::MoveTo(float position) {
    if (!active_) return false;
    if (!TargetAlive()) {
        active_ = false;
        return false;
    }
    try {
        if (!started_) {
            // The start value is read on the first move rather than at creation, so a tween later
            // in a sequence starts from where the earlier ones left the target. The flag is set
            // first so that Startup is not entered twice.
            started_ = true;
            Startup();
        }
        // Tested again because Startup can run a getter that kills this tween.
        if (active_) Apply(position);
    } catch (const std::exception& e) {
        logException(e);
        active_ = false;
    }
    return active_;
}

void Tween::Finish() {
    if (complete_) return;
    // Set before the callback runs, so a Complete or Kill(true) from inside it does not finish the
    // tween a second time.
    complete_ = true;
    auto keep = shared_from_this();  // the completion may drop the last outside handle
    if (auto done = std::move(onComplete_)) {
        // A moved-from std::function has an unspecified state, hence the explicit reset.
        onComplete_ = nullptr;
        try {
            done();
        } catch (const std::exception& e) {
            logException(e);
        }
    }
    // Cleared only now, so the tween still counts as active while its completion runs.
    active_ = false;
}

// With complete set, jumps to the end and runs the completion; otherwise the target stays where it
// is and no completion is called. A target that is already gone makes MoveTo return false, which
// skips the completion too.
void Tween::Kill(bool complete) {
    if (!active_) return;
    if (complete && !complete_) {
        elapsed_ = duration_;
        if (MoveTo(duration_)) Finish();
    }
    active_ = false;
}

void Tween::Complete() { Kill(true); }

void Tween::Pause() { playing_ = false; }

void Tween::Play() { playing_ = true; }

Tweener::Tweener(float duration, std::function<void()> startup, std::function<void(float)> apply,
                 std::function<bool()> alive)
    : Tween(duration), startup_(std::move(startup)), apply_(std::move(apply)), alive_(std::move(alive)) {}

// Starts empty and grows with its items. Linear is set explicitly, since the default ease would
// warp the timing of everything inside.
Sequence::Sequence() : Tween(0) { SetEase(Ease::Linear); }

// Extends duration_ but not end_, the point where Append continues. After Append of 1 second and
// Insert at 3 of 2 seconds, the sequence lasts 5 seconds and the next Append still starts at 1.
Sequence& Sequence::Insert(float at, std::shared_ptr<Tween> tween) {
    if (!tween || tween.get() == this) return *this;
    // Takes the tween off the running list, or both Update and this sequence would drive it.
    // items_ becomes its owner.
    Tweens::Adopt(tween.get());
    at = std::max(0.0f, at);
    // The length is read now; items added to a nested sequence later do not extend this one.
    duration_ = std::max(duration_, at + tween->duration_);
    items_.push_back({at, std::move(tween), nullptr, false});
    return *this;
}

Sequence& Sequence::Append(std::shared_ptr<Tween> tween) {
    if (!tween || tween.get() == this) return *this;
    const float at = end_;
    end_ += tween->duration_;
    return Insert(at, std::move(tween));
}

Sequence& Sequence::AppendInterval(float seconds) {
    end_ += std::max(0.0f, seconds);
    // Updated here as well, so that a trailing interval delays completion.
    duration_ = std::max(duration_, end_);
    return *this;
}

Sequence& Sequence::AppendCallback(std::function<void()> callback) { return InsertCallback(end_, std::move(callback)); }

Sequence& Sequence::InsertCallback(float at, std::function<void()> callback) {
    at = std::max(0.0f, at);
    duration_ = std::max(duration_, at);
    items_.push_back({at, nullptr, std::move(callback), false});
    return *this;
}

// Runs the items in the order they were added, not by start time. Each tween that has begun gets
// its local position; each callback fires once, when the playhead reaches its start.
void Sequence::Apply(float position) {
    // The sequence's own ease bends the playhead before the items see it.
    const float p = Progress(position) * duration_;
    // A callback may drop the last outside handle to this sequence.
    auto self = shared_from_this();
    // The active state is read on every turn, so a callback that kills the sequence also ends this
    // pass.
    for (size_t i = 0; i < items_.size() && IsActive(); ++i) {
        Item& item = items_[i];
        if (p < item.start) continue;
        if (item.callback) {
            if (item.reached) continue;
            // Marked before the call, so stepping the sequence from inside the callback does not
            // fire it again.
            item.reached = true;
            item.callback();
            continue;
        }
        Tween& t = *item.tween;
        // A finished tween is left alone, so it does not overwrite a later one on the same target.
        if (t.complete_ || !t.active_) continue;
        // Clamped so that a long step still lands on the exact end: start 1, duration 0.5 and p =
        // 1.8 give 0.5, not 0.8.
        const float local = std::min(p - item.start, t.duration_);
        t.elapsed_ = local;
        if (t.MoveTo(local) && local >= t.duration_) t.Finish();
    }
    last_ = p;
}

std::shared_ptr<Tweener> Tweens::To(std::function<float()> getter, std::function<void(float)> setter, float end,
                                    float duration) {
    // Shared by both callbacks: the startup stores the value and each step reads it. The lerp is
    // unclamped so that Back and Elastic can pass the end value.
    auto start = std::make_shared<float>(0);
    auto t = std::make_shared<Tweener>(
        duration, [start, getter] { *start = getter(); },
        [start, setter, end](float u) { setter(Mathf::LerpUnclamped(*start, end, u)); }, nullptr);
    Add(t);
    return t;
}

std::shared_ptr<Tweener> Tweens::To(std::function<Vector3()> getter, std::function<void(Vector3)> setter, Vector3 end,
                                    float duration) {
    auto start = std::make_shared<Vector3>();
    auto t = std::make_shared<Tweener>(
        duration, [start, getter] { *start = getter(); },
        [start, setter, end](float u) { setter(Vector3::LerpUnclamped(*start, end, u)); }, nullptr);
    Add(t);
    return t;
}

// Needs no startup callback, as the start value is given.
std::shared_ptr<Tweener> Tweens::To(std::function<void(float)> setter, float from, float to, float duration) {
    auto t = std::make_shared<Tweener>(
        duration, nullptr, [setter, from, to](float u) { setter(Mathf::LerpUnclamped(from, to, u)); }, nullptr);
    Add(t);
    return t;
}

std::shared_ptr<Sequence> Tweens::NewSequence() {
    auto s = std::make_shared<Sequence>();
    Add(s);
    return s;
}

// The Ref lets the tween notice that its target was destroyed; MoveTo then ends it before the
// callbacks touch the transform.
std::shared_ptr<Tweener> Tweens::LocalMove(Transform* target, Vector3 end, float duration) {
    Ref<Transform> ref(target);
    auto start = std::make_shared<Vector3>();
    auto t = std::make_shared<Tweener>(
        duration, [ref, start] { *start = ref->localPosition(); },
        [ref, start, end](float u) { ref->SetLocalPosition(Vector3::LerpUnclamped(*start, end, u)); },
        [ref] { return ref.alive(); });
    Add(t);
    return t;
}

std::shared_ptr<Tweener> Tweens::LocalRotate(Transform* target, Vector3 endEulerAngles, float duration) {
    Ref<Transform> ref(target);
    auto start = std::make_shared<Quaternion>();
    // Converted once, so the steps blend between two rotations rather than between angles.
    const Quaternion end = Quaternion::Euler(endEulerAngles);
    auto t = std::make_shared<Tweener>(
        duration, [ref, start] { *start = ref->localRotation(); },
        [ref, start, end](float u) { ref->SetLocalRotation(Quaternion::SlerpUnclamped(*start, end, u)); },
        [ref] { return ref.alive(); });
    Add(t);
    return t;
}

// Swings through waypoints on alternating sides with falling strength and returns home. Vibrato 3
// and elasticity 0.5 give the factors 1, -0.33 and 0.33 between the two zeros, so four legs of
// equal length in eased progress.
std::shared_ptr<Tweener> Tweens::PunchPosition(Transform* target, Vector3 punch, float duration, int vibrato,
                                               float elasticity) {
    if (vibrato < 1) vibrato = 1;
    // The offsets at the leg ends: home, the waypoints, home.
    auto points = std::make_shared<std::vector<Vector3>>();
    points->push_back(Vector3());
    for (int i = 0; i < vibrato; ++i) {
        const float strength = 1.0f - float(i) / float(vibrato);
        points->push_back(punch * (i % 2 == 0 ? strength : -strength * elasticity));
    }
    points->push_back(Vector3());
    Ref<Transform> ref(target);
    auto start = std::make_shared<Vector3>();
    auto t = std::make_shared<Tweener>(
        duration, [ref, start] { *start = ref->localPosition(); },
        [ref, start, points](float u) {
            const int legs = static_cast<int>(points->size()) - 1;
            // Eases that leave 0..1 would otherwise index outside the waypoints.
            u = Mathf::Clamp01(u);
            // At u = 1 the product equals legs, so the minimum keeps the last leg, with f = 1.
            // With 4 legs, u = 0.375 gives 1.5: leg 1, halfway.
            const int leg = std::min(legs - 1, static_cast<int>(u * float(legs)));
            const float f = u * float(legs) - float(leg);
            ref->SetLocalPosition(*start +
                                  Vector3::LerpUnclamped((*points)[size_t(leg)], (*points)[size_t(leg + 1)], f));
        },
        [ref] { return ref.alive(); });
    Add(t);
    return t;
}

std::shared_ptr<Tweener> Tweens::Fade(const std::shared_ptr<Material>& target, float endAlpha, float duration) {
    // Weak, so a running fade does not keep the material alive; once it is gone or unloaded the
    // tween ends.
    std::weak_ptr<Material> weak = target;
    // "_Color", white while the material holds none.
    auto colour = [](const Material& m) {
        return m.properties().FindVector("_Color") ? m.GetColor("_Color") : Color::white();
    };
    auto start = std::make_shared<float>(1);
    auto t = std::make_shared<Tweener>(
        duration, [weak, colour, start] { *start = colour(*weak.lock()).a; },
        [weak, colour, start, endAlpha](float u) {
            auto m = weak.lock();
            // Read afresh at each step, so only alpha is driven and changes made to the other
            // channels meanwhile survive.
            Color c = colour(*m);
            c.a = Mathf::LerpUnclamped(*start, endAlpha, u);
            m->SetColor("_Color", c);
        },
        [weak] {
            auto m = weak.lock();
            return m && !m->IsUnloaded();
        });
    Add(t);
    return t;
}

void Tweens::Add(const std::shared_ptr<Tween>& tween) {
    Library& lib = L();
    lib.running.push_back(tween);
    // Registers the update on first use, and again if the player loop no longer has the system.
    if (lib.system == 0 || !PlayerLoop::HasSystem(lib.system))
        lib.system = PlayerLoop::AddSystem(PlayerLoopPhase::Update,
                                           [] { Update(Time::deltaTime(), Time::unscaledDeltaTime()); });
}

void Tweens::Adopt(Tween* tween) {
    // Erasing alone is not enough: Update may be walking a copy that still holds this tween, and
    // the flag makes it skip.
    tween->sequenced_ = true;
    auto& r = L().running;
    r.erase(std::remove_if(r.begin(), r.end(), [&](const std::shared_ptr<Tween>& t) { return t.get() == tween; }),
            r.end());
}

namespace {

// Collects the matches before acting, since a completion may add or remove tweens. Tweens inside a
// sequence are not on the running list and so are not found; the result counts the matches.
template <class Fn>
int eachWithId(std::string_view id, Fn&& fn) {
    std::vector<std::shared_ptr<Tween>> hits;
    for (const auto& t : L().running)
        if (t->IsActive() && t->id() == id) hits.push_back(t);
    for (const auto& t : hits) fn(*t);
    return static_cast<int>(hits.size());
}

}  // namespace

int Tweens::Kill(std::string_view id, bool complete) {
    return eachWithId(id, [&](Tween& t) { t.Kill(complete); });
}

int Tweens::Complete(std::string_view id) {
    return eachWithId(id, [](Tween& t) { t.Complete(); });
}

int Tweens::Pause(std::string_view id) {
    return eachWithId(id, [](Tween& t) { t.Pause(); });
}

int Tweens::Play(std::string_view id) {
    return eachWithId(id, [](Tween& t) { t.Play(); });
}

bool Tweens::IsTweening(std::string_view id) {
    for (const auto& t : L().running)
        if (t->IsPlaying() && t->id() == id) return true;
    return false;
}

int Tweens::TotalPlayingTweens() {
    int n = 0;
    for (const auto& t : L().running) n += t->IsPlaying() ? 1 : 0;
    return n;
}

void Tweens::KillAll(bool complete) {
    // Copied because completions may change the running list; tweens they add are not killed by
    // this call.
    std::vector<std::shared_ptr<Tween>> all = L().running;
    for (const auto& t : all) t->Kill(complete);
}

Ease Tweens::DefaultEase() { return L().defaultEase; }

// Unset maps to the built-in default, so Progress never gets Unset back.
void Tweens::SetDefaultEase(Ease ease) { L().defaultEase = ease == Ease::Unset ? kDefaultEase : ease; }

void Tweens::Update(float dt, float unscaledDt) {
    Library& lib = L();
    const int frame = Time::frameCount();
    // Tweens made by callbacks join the running list, not this copy, so they wait for a later
    // update.
    std::vector<std::shared_ptr<Tween>> due = lib.running;
    for (const auto& t : due) {
        // Checked when its turn comes, since an earlier callback in this pass may have paused,
        // killed or adopted the tween.
        if (!t->IsPlaying() || t->sequenced_ || t->madeInFrame_ == frame) continue;
        // Clamped to land exactly on the end: 0.95 of 1 second plus 0.1 gives 1, which also
        // triggers Finish.
        t->elapsed_ = std::min(t->duration_, t->elapsed_ + (t->ignoreTimeScale_ ? unscaledDt : dt));
        if (t->MoveTo(t->elapsed_) && t->elapsed_ >= t->duration_) t->Finish();
    }
    auto& r = lib.running;
    // Dead tweens are removed only after the pass; until then they are skipped as not playing.
    r.erase(std::remove_if(r.begin(), r.end(), [](const std::shared_ptr<Tween>& t) { return !t->IsActive(); }),
            r.end());
}

// Drops everything without running completions. Handles held elsewhere become inactive, and the
// system id stays for Add to check.
void Tweens::Reset() {
    Library& lib = L();
    for (const auto& t : lib.running) t->active_ = false;
    lib.running.clear();
    lib.defaultEase = kDefaultEase;
}

}  // namespace engine
