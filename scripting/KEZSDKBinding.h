#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the SDK bridge into a script state: KEZSDK with its operations
// (instance methods on KEZSDK.Instance; ReadSDCardFile, WriteSDCardFile,
// GetDeviceLang and GetAndroidOSVersion static), the properties Instance,
// onSdkCallback and chatTexture, the callback table, the enumeration
// ReturnType, and Texture2D as far as the chat texture needs it (name, width,
// height). The soft keyboard is not visible to the scripts.
void RegisterKEZSDK(engine::LuaState& state);

}  // namespace kez
