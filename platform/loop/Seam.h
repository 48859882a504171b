#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace engine {

// The one pattern for a lower library's need of a service of a higher one.
// The lower library declares a Seam of a narrow signature with a headless
// default, in its own header; the owner installs its implementation when it
// is created and removes it when it is destroyed:
//
//     // ui/toolkit: what a click sound needs of the audio manager
//     static engine::Seam<int(AudioClip*, float)> PlayUISound{[](AudioClip*, float) { return -1; }};
//     // services/AudioManager: Awake installs, OnDestroy removes
//     PlayUISound.Install(this, [this](AudioClip* c, float v) { return PlayUISFX(c, v); });
//     PlayUISound.Remove(this);
//
// Every seam is listed in the architecture notes (README.md). Main thread only.
template <class Signature>
class Seam;

template <class R, class... Args>
class Seam<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    explicit Seam(Function fallback) : fallback_(std::move(fallback)) {}
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;

    // Installs (or replaces) the implementation, held by `owner`.
    void Install(const void* owner, Function implementation) {
        owner_ = implementation ? owner : nullptr;
        implementation_ = std::move(implementation);
    }
    // Removes the implementation when `owner` still holds it.
    void Remove(const void* owner) {
        if (owner_ != owner) return;
        owner_ = nullptr;
        implementation_ = nullptr;
    }
    bool installed() const { return static_cast<bool>(implementation_); }

    // The implementation when one is installed, else the default.
    R operator()(Args... args) const {
        // A copy: the call may install or remove an implementation.
        const Function call = implementation_ ? implementation_ : fallback_;
        if (!call) {
            if constexpr (std::is_void_v<R>) return;
            else return R{};
        }
        return call(std::forward<Args>(args)...);
    }

private:
    Function fallback_;
    Function implementation_;
    const void* owner_ = nullptr;
};

}  // namespace engine
