/*
 * Keeps each particle as a birth and a death time. OnEnable puts a system on the live list that
 * UpdateAll walks in the player loop, and both UpdateAll and Simulate move time through Advance,
 * which works out the births, passes them to Emit in time order and then drops the dead. births_
 * and deaths_ are parallel arrays on clock_, so a change to one must be made to the other, while
 * cycleTime_ and rateCarry_ belong to the emission cycle. A copy takes only the settings and
 * starts stopped and empty.
 */
#include "platform/particles/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/anim/AnimationSystems.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

const bool registered = [] {
    ComponentRegistry::Register<ParticleSystem>(&ParticleSystem::ReadFields);
    return true;
}();

// Advance divides by the duration and time() takes a remainder by it, so a duration of zero or
// less is raised to this.
constexpr double kMinDuration = 0.05;

// A stored id is not enough: when the loop no longer has that system it is added again, or nothing
// would call UpdateAll.
void ensureSystem() {
    static PlayerLoopSystemId id = 0;
    if (id != 0 && PlayerLoop::HasSystem(id)) return;
    id = PlayerLoop::AddSystem(PlayerLoopPhase::PreLateUpdate, &ParticleSystem::UpdateAll);
}

int streamIndex(ParticleSystemCustomData s) { return s == ParticleSystemCustomData::Custom2 ? 1 : 0; }

}  // namespace

// ---- custom data ----

void ParticleSystem::CustomDataModule::SetMode(ParticleSystemCustomData stream, ParticleSystemCustomDataMode mode) {
    modes_[streamIndex(stream)] = mode;
}

ParticleSystemCustomDataMode ParticleSystem::CustomDataModule::GetMode(ParticleSystemCustomData stream) const {
    return modes_[streamIndex(stream)];
}

void ParticleSystem::CustomDataModule::SetColor(ParticleSystemCustomData stream, Color color) {
    colors_[streamIndex(stream)] = color;
}

Color ParticleSystem::CustomDataModule::GetColor(ParticleSystemCustomData stream) const {
    return colors_[streamIndex(stream)];
}

// ---- the system ----

ParticleSystem::ParticleSystem(const ParticleSystem& other)
    : Behaviour(other),
      main(other.main),
      emission(other.emission),
      trails(other.trails),
      customData(other.customData) {}

ParticleSystem::~ParticleSystem() { detail::Live<ParticleSystem>().Remove(this); }

// cycleTime_ is not wrapped, so a looping system takes the remainder: 12 seconds into cycles of 5
// reads 2. A one-shot system holds at its duration while the last particles die.
float ParticleSystem::time() const {
    const double d = std::max<double>(main.duration, kMinDuration);
    if (state_ == State::Stopped) return 0;
    return float(main.loop ? std::fmod(cycleTime_, d) : std::min(cycleTime_, d));
}

std::vector<float> ParticleSystem::GetParticleAges() const {
    std::vector<float> ages;
    ages.reserve(births_.size());
    for (double b : births_) ages.push_back(float(clock_ - b));
    return ages;
}

// The const_cast lets the const IsAlive share this list with the methods that change state. This
// system goes in first and is filtered from the search result, so it is not handled twice.
std::vector<ParticleSystem*> ParticleSystem::WithChildren(bool withChildren) const {
    std::vector<ParticleSystem*> out{const_cast<ParticleSystem*>(this)};
    if (!withChildren || !gameObject()) return out;
    for (ParticleSystem* p : gameObject()->GetComponentsInChildren<ParticleSystem>(true))
        if (p != this) out.push_back(p);
    return out;
}

// Leaves clock_ and the particle arrays alone, so live particles keep their ages when a new cycle
// starts beside them.
void ParticleSystem::Restart() {
    state_ = State::Playing;
    emitting_ = true;
    cycleTime_ = 0;
    rateCarry_ = 0;
}

void ParticleSystem::Play(bool withChildren) {
    for (ParticleSystem* p : WithChildren(withChildren)) {
        // Resuming keeps emitting_ as it was, so a system paused after its emission ended only
        // lets its particles run out. One that is playing and emitting matches neither branch and
        // is not restarted.
        if (p->state_ == State::Paused) p->state_ = State::Playing;
        else if (p->state_ == State::Stopped || !p->emitting_) p->Restart();
    }
}

void ParticleSystem::Pause(bool withChildren) {
    for (ParticleSystem* p : WithChildren(withChildren))
        if (p->state_ == State::Playing) p->state_ = State::Paused;
}

void ParticleSystem::Stop(bool withChildren, ParticleSystemStopBehavior behavior) {
    for (ParticleSystem* p : WithChildren(withChildren)) {
        p->emitting_ = false;
        if (behavior == ParticleSystemStopBehavior::StopEmittingAndClear) {
            p->deaths_.clear();
            p->births_.clear();
        }
        if (p->deaths_.empty()) p->state_ = State::Stopped;
    }
}

void ParticleSystem::Clear(bool withChildren) {
    for (ParticleSystem* p : WithChildren(withChildren)) {
        p->deaths_.clear();
        p->births_.clear();
        if (p->state_ == State::Playing && !p->emitting_) p->state_ = State::Stopped;
    }
}

void ParticleSystem::Simulate(float t, bool withChildren, bool restart, bool fixedTimeStep) {
    const double total = t > 0 && std::isfinite(t) ? t : 0;
    for (ParticleSystem* p : WithChildren(withChildren)) {
        if (restart) {
            p->deaths_.clear();
            p->births_.clear();
            p->clock_ = 0;
            p->Restart();
        } else if (p->state_ == State::Stopped) {
            p->Restart();
        }
        p->state_ = State::Playing;
        const double speed = p->main.simulationSpeed;
        // Without fixed steps the whole time is one step; the tiny lower bound keeps a time of
        // zero from dividing 0 by 0.
        const double step = fixedTimeStep ? Time::fixedDeltaTime() : std::max(total, 1e-9);
        // Whole steps, then the rest unless it is only rounding.
        const double whole = std::floor(total / step + 1e-6);
        // With a fixed step of 0.02, 0.05 seconds gives two whole steps and a rest of 0.01. The
        // small amount added before the floor keeps 0.06, which may divide to just under 3, from
        // losing its third step.
        for (double n = 0; n < whole && p->state_ == State::Playing; ++n) p->Advance(step * speed);
        const double rest = total - whole * step;
        if (rest > step * 1e-4) p->Advance(rest * speed);
        if (p->state_ == State::Playing) p->state_ = State::Paused;
    }
}

bool ParticleSystem::IsAlive(bool withChildren) const {
    for (const ParticleSystem* p : WithChildren(withChildren))
        if (!p->deaths_.empty() || (p->state_ != State::Stopped && p->emitting_)) return true;
    return false;
}

// Compacts both arrays in place, keeping birth order. Every entry is tested because startLifetime
// can change between births, so deaths_ need not be sorted. A death exactly at the given time
// counts as dead, which agrees with the strict comparisons in Advance.
void ParticleSystem::RemoveDead(double at) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < deaths_.size(); ++i) {
        if (deaths_[i] <= at) continue;
        deaths_[kept] = deaths_[i];
        births_[kept] = births_[i];
        ++kept;
    }
    deaths_.resize(kept);
    births_.resize(kept);
}

void ParticleSystem::Emit(double at) {
    if (int(deaths_.size()) >= main.maxParticles) {
        RemoveDead(at);  // room may have come free earlier in this step
        if (int(deaths_.size()) >= main.maxParticles) return;
    }
    births_.push_back(at);
    deaths_.push_back(at + std::max(0.0f, main.startLifetime));
}

void ParticleSystem::Advance(double dt) {
    // The negated comparison turns away NaN as well as zero and negative steps.
    if (state_ != State::Playing || !(dt > 0)) return;
    const double duration = std::max<double>(main.duration, kMinDuration);
    const double t0 = cycleTime_, t1 = cycleTime_ + dt;
    // Only births that still live at the step's end are made (a long
    // step, as Simulate without fixed steps takes, skips the rest), and at
    // most the limit of each kind: the earliest, as the limit would keep.
    const double life = std::max(0.0f, main.startLifetime);
    const double limit = std::max(0, main.maxParticles);
    std::vector<double> born;  // on clock_, put in order below
    if (emitting_ && emission.enabled) {
        const double end = main.loop ? t1 : std::min(t1, duration);
        // Rate: a particle each time the owed amount passes a whole number.
        const double rate = std::max(0.0f, emission.rateOverTime);
        if (end > t0 && rate > 0) {
            // At rate 10 with no carry, a step of 0.25 owes 2.5: births fall at 0.1 and 0.2, and
            // 0.5 is carried. The next such step owes 3, with births 0.05, 0.15 and 0.25 into it,
            // so the spacing stays 0.1 across the boundary.
            const double owed = rateCarry_ + rate * (end - t0);
            // k numbers the owed particles from 1, and those born by dt - life are dead at the
            // step's end. At rate 10 with no carry, a step of 3 and a lifetime of 1, counting
            // starts at 21.
            const double first = std::max(1.0, std::floor(rateCarry_ + rate * (dt - life)) + 1);
            const double last = std::min(std::floor(owed), first + limit - 1);
            for (double k = first; k <= last; ++k) born.push_back(clock_ + (k - rateCarry_) / rate);
            // Taken from the full owed amount, so births skipped for age or for the limit are not
            // made up later.
            rateCarry_ = owed - std::floor(owed);
        }
        // Bursts: once per cycle when the cycle reaches their time; a step
        // covers (t0, end], and the first step of a cycle its start too.
        for (const ParticleSystemBurst& b : emission.bursts) {
            if (b.time < 0 || b.time >= duration || b.count <= 0) continue;
            const int count = int(std::min<double>(b.count, limit));
            double made = 0;
            // Starts at the earliest cycle that can still leave live particles. With duration 5,
            // lifetime 5 and a burst at 1, a step from 4 to 7 tries cycle 0 (at 1, already past)
            // and cycle 1 (at 6, born 2 seconds into the step).
            double cycle = std::floor(std::max(t0, t1 - life) / duration);
            if (!main.loop) cycle = 0;
            for (; cycle * duration <= end && made < limit; ++cycle) {
                const double at = cycle * duration + b.time;
                if ((at > t0 || (at == 0 && t0 == 0)) && at <= end && at > t1 - life) {
                    born.insert(born.end(), std::size_t(count), clock_ + (at - t0));
                    made += count;
                }
                if (!main.loop) break;
            }
        }
    }
    // Rate births and bursts were collected separately; sorting keeps births_ in birth order and
    // makes Emit turn away the latest ones once the limit is reached.
    std::stable_sort(born.begin(), born.end());
    for (double at : born) Emit(at);
    clock_ += dt;
    cycleTime_ = t1;
    RemoveDead(clock_);
    if (!main.loop && cycleTime_ >= duration) emitting_ = false;
    // Tested after the removal, so the system stops in the same step in which its last particle
    // dies.
    if (!emitting_ && deaths_.empty()) state_ = State::Stopped;
}

void ParticleSystem::UpdateAll() {
    for (const Ref<ParticleSystem>& r : detail::Live<ParticleSystem>().Snapshot()) {
        ParticleSystem* p = r.get();
        if (!p || p->state_ != State::Playing) continue;
        const float dt = p->main.useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime();
        p->Advance(double(dt) * p->main.simulationSpeed);
    }
}

void ParticleSystem::OnEnable() {
    detail::Live<ParticleSystem>().Add(this);
    ensureSystem();
    if (main.playOnAwake) Play(false);
}

void ParticleSystem::OnDisable() {
    detail::Live<ParticleSystem>().Remove(this);
    Stop(false, ParticleSystemStopBehavior::StopEmittingAndClear);
}

// ---- fields ----

namespace {

void readColor(const nlohmann::json& f, const char* key, Color& out) {
    auto it = f.find(key);
    if (it != f.end() && it->is_array() && it->size() == 4)
        out = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(), (*it)[3].get<float>()};
}

// Stands in an empty object for a missing or non-object section, because value() throws on other
// kinds of JSON. It is static so that the returned reference stays valid.
const nlohmann::json& member(const nlohmann::json& f, const char* key) {
    static const nlohmann::json none = nlohmann::json::object();
    auto it = f.find(key);
    return it != f.end() && it->is_object() ? *it : none;
}

}  // namespace

// Each fallback is the present value, so absent keys change nothing. A key that is there with a
// value of an unconvertible type makes value() throw instead of falling back.
void ParticleSystem::ReadFields(Component& component, const nlohmann::json& f) {
    auto& p = dynamic_cast<ParticleSystem&>(component);
    if (!f.is_object()) return;
    const auto& m = member(f, "main");
    p.main.duration = m.value("duration", p.main.duration);
    p.main.loop = m.value("loop", p.main.loop);
    p.main.startLifetime = m.value("startLifetime", p.main.startLifetime);
    p.main.simulationSpeed = m.value("simulationSpeed", p.main.simulationSpeed);
    p.main.playOnAwake = m.value("playOnAwake", p.main.playOnAwake);
    p.main.maxParticles = m.value("maxParticles", p.main.maxParticles);
    p.main.useUnscaledTime = m.value("useUnscaledTime", p.main.useUnscaledTime);
    const auto& e = member(f, "emission");
    p.emission.enabled = e.value("enabled", p.emission.enabled);
    p.emission.rateOverTime = e.value("rateOverTime", p.emission.rateOverTime);
    if (auto it = e.find("bursts"); it != e.end() && it->is_array()) {
        p.emission.bursts.clear();
        for (const auto& b : *it)
            if (b.is_object()) p.emission.bursts.push_back({b.value("time", 0.0f), b.value("count", 0)});
    }
    p.trails.enabled = member(f, "trails").value("enabled", p.trails.enabled);
    const auto& c = member(f, "customData");
    p.customData.enabled = c.value("enabled", p.customData.enabled);
    for (auto stream : {ParticleSystemCustomData::Custom1, ParticleSystemCustomData::Custom2}) {
        const auto& s = member(c, stream == ParticleSystemCustomData::Custom1 ? "Custom1" : "Custom2");
        if (auto it = s.find("mode"); it != s.end() && it->is_number_integer())
            p.customData.SetMode(stream, static_cast<ParticleSystemCustomDataMode>(std::clamp(it->get<int>(), 0, 2)));
        Color color = p.customData.GetColor(stream);
        readColor(s, "color", color);
        p.customData.SetColor(stream, color);
    }
}

}  // namespace engine
