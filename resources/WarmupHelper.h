#pragma once

#include <string>
#include <vector>

#include "platform/assets/Shader.h"
#include "platform/loop/Coroutine.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// Warms named shaders up, one per second of game time, with a fixed vertex
// layout: position 3 x float32, normal 2 x float16, tangent 4 x unorm8, all on
// stream 0. Acts only where a scene holds it and a caller gives it names.
class WarmupHelper : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(WarmupHelper)
    WarmupHelper() : wait(1.0f) {}

    // The last created helper.
    static WarmupHelper* GetInstance() { return m_instance.get(); }

    // Starts a warm-up over the names; nothing for none. Each call warms its
    // own names: a second call does not change a warm-up already running.
    void WarmupShader(std::vector<std::string> shaderNames);

    const std::vector<std::string>& shaderNames() const { return m_shaderNames; }
    const engine::ShaderWarmupSetup& warmupSetup() const { return m_shader_warmup_setup; }

protected:
    void Awake() override;

private:
    engine::Routine WarmupRoutine(std::vector<std::string> names);

    static inline engine::Ref<WarmupHelper> m_instance;
    std::vector<std::string> m_shaderNames;
    engine::ShaderWarmupSetup m_shader_warmup_setup;
    engine::WaitForSeconds wait;
};

}  // namespace kez
