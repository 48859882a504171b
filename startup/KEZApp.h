#pragma once

#include <functional>
#include <string_view>

#include "core/FPSCounter.h"
#include "platform/math/Vector2.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// Keeps its object, and so the whole application root, across scene loads.
class DontDestroyOnLoad : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(DontDestroyOnLoad)

protected:
    void Awake() override;
};

// The root of the client: begins the start-up once, resets and runs every
// manager in a fixed order, shows the start-up windows, starts the Lua host,
// restarts when the scripts ask for it, and drives the per-frame checks.
class KEZApp : public DontDestroyOnLoad {
public:
    ENGINE_COMPONENT_NOCOPY(KEZApp)
    KEZApp() : _touchOrigin(-1.0f, -1.0f) {}

    // The frame-rate label component; set in the scene.
    engine::Ref<kez::FPSCounter> FPSCounter;

    // Set by the scripts to ask for a restart; consumed at the next frame.
    static inline bool NeedRestart = false;
    // Whether the frame-rate display is on; set false at start-up.
    static inline bool ShowFps = false;
    // Test hook: called with a short text at every step of the start-up,
    // reset, run and restart orders, so that tests can read the order. The
    // steps are no log lines. Nothing by default; cleared by the loop's reset.
    static inline std::function<void(std::string_view step)> OnStep;
    // The engine's target frame rate.
    static int FrameRate();
    static void SetFrameRate(int rate);

    void StartApp();
    void Reset();
    void Run();
    void RestartApp();
    void StartLua();
    void ToggleFPS();

    engine::Vector2 touchOrigin() const { return _touchOrigin; }

protected:
    void Start() override;
    void Update() override;
    void OnApplicationQuit() override {}

private:
    void ContinuationA();
    void ContinuationB();
    void CheckGesture();

    engine::Vector2 _touchOrigin;
};

}  // namespace kez
