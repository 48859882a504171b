#pragma once

#include <array>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/math/Color.h"
#include "platform/scene/Behaviour.h"

namespace engine {

enum class ParticleSystemStopBehavior { StopEmittingAndClear = 0, StopEmitting = 1 };
enum class ParticleSystemCustomData { Custom1 = 0, Custom2 = 1 };
enum class ParticleSystemCustomDataMode { Disabled = 0, Vector = 1, Color = 2 };

struct ParticleSystemBurst {
    float time = 0;  // seconds into each cycle
    int count = 0;
};

// A headless particle system: particles are born by the emission (a rate
// per second and bursts per cycle) while the system plays a cycle of
// `main.duration` seconds (again and again when it loops), and each lives
// `main.startLifetime` seconds. Nothing is drawn; tests read the state.
//
// Time: after every frame's update, a playing system on an active object
// advances by the frame's scaled time (unscaled with `main.useUnscaledTime`)
// times `main.simulationSpeed`. Births fall at exact times within a step, so
// the particles' ages do not depend on how time was cut into frames.
//
// States: stopped, playing, paused. A system that stops emitting (a
// non-looping cycle ended, or Stop with StopEmitting) is still playing
// until its last particle has died; then it is stopped.
//
// "withChildren" means this system and those on every object below its
// object (inactive ones included), this one first, in hierarchy order.
// Deactivating the object stops and clears the system; activating it plays
// the system when `main.playOnAwake`.
class ParticleSystem : public Behaviour {
public:
    ENGINE_COMPONENT(ParticleSystem)
    ParticleSystem() = default;
    ParticleSystem(const ParticleSystem& other);
    ~ParticleSystem() override;

    struct MainModule {
        float duration = 5;  // seconds per cycle, at least 0.05
        bool loop = true;
        float startLifetime = 5;
        float simulationSpeed = 1;
        bool playOnAwake = true;
        int maxParticles = 1000;
        bool useUnscaledTime = false;
    } main;

    struct EmissionModule {
        bool enabled = true;
        float rateOverTime = 10;
        std::vector<ParticleSystemBurst> bursts;
    } emission;

    struct TrailModule {
        bool enabled = false;
    } trails;

    struct CustomDataModule {
        bool enabled = false;
        void SetMode(ParticleSystemCustomData stream, ParticleSystemCustomDataMode mode);
        ParticleSystemCustomDataMode GetMode(ParticleSystemCustomData stream) const;
        // A constant colour for the stream, stored as given.
        void SetColor(ParticleSystemCustomData stream, Color color);
        Color GetColor(ParticleSystemCustomData stream) const;

    private:
        std::array<ParticleSystemCustomDataMode, 2> modes_{ParticleSystemCustomDataMode::Disabled,
                                                           ParticleSystemCustomDataMode::Disabled};
        std::array<Color, 2> colors_{Color(1, 1, 1, 1), Color(1, 1, 1, 1)};
    } customData;

    bool isPlaying() const { return state_ == State::Playing; }
    bool isPaused() const { return state_ == State::Paused; }
    bool isStopped() const { return state_ == State::Stopped; }
    bool isEmitting() const { return state_ == State::Playing && emitting_; }
    // Seconds into the current cycle.
    float time() const;
    int particleCount() const { return int(deaths_.size()); }
    // The live particles' ages in seconds, in the order they were born.
    std::vector<float> GetParticleAges() const;

    // Starts the cycle (a paused system goes on where it was; a playing one
    // that stopped emitting starts a new cycle beside its live particles).
    void Play(bool withChildren = true);
    void Pause(bool withChildren = true);
    void Stop(bool withChildren = true, ParticleSystemStopBehavior behavior = ParticleSystemStopBehavior::StopEmitting);
    // Removes every particle (a system that only waited for them stops).
    void Clear(bool withChildren = true);
    // Runs `t` seconds at once (from the start with `restart`), in steps of
    // the fixed time step with `fixedTimeStep` as frames of that length
    // would, times the simulation speed; then the system is paused (or
    // stopped, when it finished meanwhile).
    void Simulate(float t, bool withChildren = true, bool restart = true, bool fixedTimeStep = true);
    // Has live particles or will still emit.
    bool IsAlive(bool withChildren = true) const;

    // Fields: "main", "emission" (with "bursts": [{time, count}]), "trails"
    // and "customData" ({"enabled", "Custom1"/"Custom2": {"mode", "color"}}),
    // each an object of the module's members.
    static void ReadFields(Component& component, const nlohmann::json& fields);

    // The loop's step for every playing system on an active object.
    static void UpdateAll();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    enum class State { Stopped, Playing, Paused };
    std::vector<ParticleSystem*> WithChildren(bool withChildren) const;
    void Restart();
    void Advance(double seconds);
    void Emit(double at);
    // Removes the particles dead at `at` on the particles' clock.
    void RemoveDead(double at);

    State state_ = State::Stopped;
    bool emitting_ = false;
    double cycleTime_ = 0;        // seconds since the cycle began (not wrapped)
    double clock_ = 0;            // the particles' clock
    double rateCarry_ = 0;        // the fraction of a particle the rate owes
    std::vector<double> deaths_;  // per live particle, on clock_, in birth order
    std::vector<double> births_;
};

}  // namespace engine
