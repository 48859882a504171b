#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/Ease.h"
#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Ref.h"

namespace engine {

class Material;
class Transform;

// A running tween: a value moving to its end over a duration (Tweener) or a
// timeline of tweens and callbacks (Sequence). Made by the Tweens functions,
// it plays at once and is killed when it completes.
//
// Rules this engine sets:
// - A tween begins moving in the tween update of the frame after the one it
//   was made in; it reads its start value then (a tween in a sequence: when
//   the sequence first reaches it).
// - Tweens run on scaled game time unless SetUpdate(true).
// - The default ease of a tweener is OutQuad (Tweens::SetDefaultEase); a
//   sequence runs linearly unless given an ease.
// - Items of a sequence that share a time run in the order they were added.
// - A tween whose target object is destroyed is killed without callbacks.
class Tween : public std::enable_shared_from_this<Tween> {
public:
    virtual ~Tween() = default;
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    Tween& SetId(std::string id);
    const std::string& id() const { return id_; }
    Tween& SetEase(Ease ease, float overshootOrAmplitude = 1.70158f, float period = 0);
    Ease ease() const { return ease_; }
    // true: real (unscaled) time.
    Tween& SetUpdate(bool ignoreTimeScale);
    Tween& OnComplete(std::function<void()> callback);

    // Ends the tween; with `complete` it first jumps to its end and calls
    // its completion.
    void Kill(bool complete = false);
    // Jumps to the end, calls the completion and kills the tween.
    void Complete();
    void Pause();
    void Play();

    bool IsActive() const { return active_; }
    bool IsPlaying() const { return active_ && playing_; }
    bool IsComplete() const { return complete_; }
    float Duration() const { return duration_; }
    float Elapsed() const { return elapsed_; }

protected:
    explicit Tween(float duration);
    // Reads the start value (once, before the first move).
    virtual void Startup() {}
    // Puts the target where the tween is at `position` seconds.
    virtual void Apply(float position) = 0;
    // Whether the target still exists.
    virtual bool TargetAlive() const { return true; }
    float Progress(float position) const;

    float duration_ = 0;
    bool sequenced_ = false;

private:
    friend class Tweens;
    friend class Sequence;
    // Moves to `position`; false when the tween went away meanwhile.
    bool MoveTo(float position);
    void Finish();

    std::string id_;
    Ease ease_ = Ease::Unset;
    float overshoot_ = 1.70158f;
    float period_ = 0;
    bool ignoreTimeScale_ = false;
    std::function<void()> onComplete_;
    float elapsed_ = 0;
    int madeInFrame_ = 0;
    bool started_ = false;
    bool active_ = true;
    bool playing_ = true;
    bool complete_ = false;
};

// A tween of one value from its start to an end.
class Tweener : public Tween {
public:
    Tweener(float duration, std::function<void()> startup, std::function<void(float progress)> apply,
            std::function<bool()> alive);

protected:
    void Startup() override {
        if (startup_) startup_();
    }
    void Apply(float position) override { apply_(Progress(position)); }
    bool TargetAlive() const override { return !alive_ || alive_(); }

private:
    std::function<void()> startup_;
    std::function<void(float)> apply_;
    std::function<bool()> alive_;
};

// Tweens and callbacks placed on one timeline.
class Sequence : public Tween {
public:
    Sequence();
    // Places the tween at the sequence's end; the tween then belongs to the
    // sequence (it no longer runs, nor is found by id, on its own).
    Sequence& Append(std::shared_ptr<Tween> tween);
    Sequence& Insert(float atPosition, std::shared_ptr<Tween> tween);
    // The same for a tween reached through a setter chain.
    Sequence& Append(Tween& tween) { return Append(tween.shared_from_this()); }
    Sequence& Insert(float atPosition, Tween& tween) { return Insert(atPosition, tween.shared_from_this()); }
    Sequence& AppendInterval(float seconds);
    Sequence& AppendCallback(std::function<void()> callback);
    Sequence& InsertCallback(float atPosition, std::function<void()> callback);

protected:
    void Apply(float position) override;

private:
    struct Item {
        float start = 0;
        std::shared_ptr<Tween> tween;
        std::function<void()> callback;
        bool reached = false;
    };
    std::vector<Item> items_;
    float end_ = 0;   // where Append places the next item
    float last_ = 0;  // the position of the previous Apply
};

// The tween library: tweens by kind, control by id, and the per-frame update.
class Tweens {
public:
    static std::shared_ptr<Tweener> To(std::function<float()> getter, std::function<void(float)> setter, float end,
                                       float duration);
    static std::shared_ptr<Tweener> To(std::function<Vector3()> getter, std::function<void(Vector3)> setter,
                                       Vector3 end, float duration);
    // A value of its own from `from` to `to`, handed to `setter` every step.
    static std::shared_ptr<Tweener> To(std::function<void(float)> setter, float from, float to, float duration);
    static std::shared_ptr<Sequence> NewSequence();

    static std::shared_ptr<Tweener> LocalMove(Transform* target, Vector3 end, float duration);
    // To the rotation of the Euler angles `end`, along the shorter way.
    static std::shared_ptr<Tweener> LocalRotate(Transform* target, Vector3 endEulerAngles, float duration);
    // Shakes the local position about its start and returns there: the
    // offset runs through vibrato waypoints, the i-th (from 0) at
    // (1 - i / vibrato) of `punch`, forward on even i and back by
    // `elasticity` on odd i, then home; equal time per leg, straight legs.
    static std::shared_ptr<Tweener> PunchPosition(Transform* target, Vector3 punch, float duration, int vibrato = 10,
                                                  float elasticity = 1);
    // The alpha of the material's main colour ("_Color"); its colour channels stay.
    static std::shared_ptr<Tweener> Fade(const std::shared_ptr<Material>& target, float endAlpha, float duration);

    // By id, over the tweens that run on their own (not those in a sequence).
    static int Kill(std::string_view id, bool complete = false);
    static int Complete(std::string_view id);
    static int Pause(std::string_view id);
    static int Play(std::string_view id);
    static bool IsTweening(std::string_view id);
    static int TotalPlayingTweens();
    static void KillAll(bool complete = false);

    static Ease DefaultEase();
    static void SetDefaultEase(Ease ease);

    // Advances every playing tween (the loop calls this after Update).
    static void Update(float deltaTime, float unscaledDeltaTime);
    // Drops every tween without callbacks and restores the defaults.
    static void Reset();

private:
    friend class Tween;
    friend class Sequence;
    static void Add(const std::shared_ptr<Tween>& tween);
    static void Adopt(Tween* tween);
};

}  // namespace engine
