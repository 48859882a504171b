#pragma once

namespace kez {

// KEZCore's reset and run steps (the core manager's part of KEZApp's orders).
// They call managers of every subsystem, so they sit with the orchestrators;
// the state they set (KEZCore::GameLang, KEZCore::IsArabic) stays in core.
class KEZCoreSteps {
public:
    // The engine's process-wide settings back to the client's defaults.
    static void Reset();
    // Brings the client's configuration and language up to date.
    static void Run();
    // Reloads the bundle manifest (a step of Run).
    static void ReloadManifest();
};

}  // namespace kez
