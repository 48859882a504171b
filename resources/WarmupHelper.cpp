#include "resources/WarmupHelper.h"

#include "resources/ShaderCache.h"

namespace kez {

void WarmupHelper::Awake() {
    m_instance = engine::Ref<WarmupHelper>(this);
    m_shader_warmup_setup.vdecl = {
        {"Position", "Float32", 3, 0},
        {"Normal", "Float16", 2, 0},
        {"Tangent", "UNorm8", 4, 0},
    };
}

void WarmupHelper::WarmupShader(std::vector<std::string> shaderNames) {
    if (shaderNames.empty()) return;
    m_shaderNames = shaderNames;
    // The routine keeps its own copy of the names, so that a later call
    // replaces the field without changing what a running warm-up walks.
    StartCoroutine(WarmupRoutine(std::move(shaderNames)));
}

engine::Routine WarmupHelper::WarmupRoutine(std::vector<std::string> names) {
    for (const std::string& name : names) {
        if (auto shader = ShaderCache::LoadShader(name))
            engine::ShaderWarmup::WarmupShader(shader, m_shader_warmup_setup);
        co_await wait;
    }
}

}  // namespace kez
