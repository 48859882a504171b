/*
 * Holds the run-time state around shader data: a process-wide list of findable shaders, one sheet
 * of global properties, one keyword set and the warm-up records. Create() fills a shader and
 * registers it, and Find() later walks that list for a live match by reported name. The shared
 * state sits in function-local statics, so it is built on first use and does not depend on
 * initialization order between source files.
 */
#include "platform/assets/Shader.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/assets/GraphicsBuffer.h"
#include "platform/log/Debug.h"

namespace engine {

KEZ_OBJECT_TYPE_DEF(Shader, &Asset::StaticType())

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads b for the whole length of a. The casts
    // matter because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Weak pointers let a shader die with its last owner; being listed here does not keep it loaded.
std::vector<std::weak_ptr<Shader>>& registry() {
    static std::vector<std::weak_ptr<Shader>> r;
    return r;
}

struct WarmupState {
    int all = 0;
    std::vector<ShaderWarmup::Record> records;
};
WarmupState& warmups() {
    static WarmupState w;
    return w;
}

}  // namespace

std::shared_ptr<Shader> Shader::Create(std::string name, std::vector<ShaderPass> passes,
                                       std::map<std::string, std::string> tags) {
    auto s = std::make_shared<Shader>(std::move(name));
    s->passes = std::move(passes);
    s->tags = std::move(tags);
    Register(s);
    return s;
}

int Shader::FindPass(std::string_view passName) const {
    for (std::size_t i = 0; i < passes.size(); ++i)
        if (sameLetters(passes[i].name, passName)) return int(i);
    return -1;
}

std::string Shader::FindSubshaderTagValue(std::string_view tag) const {
    auto it = tags.find(std::string(tag));
    return it == tags.end() ? std::string() : it->second;
}

std::string Shader::FindPassTagValue(int pass, std::string_view tag) const {
    if (pass < 0 || pass >= passCount()) return {};
    const auto& t = passes[std::size_t(pass)].tags;
    auto it = t.find(std::string(tag));
    return it == t.end() ? std::string() : it->second;
}

// Compares ids rather than text, so the caller's PropertyId needs no name lookup.
bool Shader::DeclaresProperty(PropertyId p) const {
    for (const auto& name : properties)
        if (engine::PropertyToID(name) == p.id) return true;
    return false;
}

void Shader::Register(const std::shared_ptr<Shader>& shader) {
    if (!shader) return;
    auto& r = registry();
    // Dead entries are dropped on each registration, which keeps the list from growing as shaders
    // come and go.
    std::erase_if(r, [](const std::weak_ptr<Shader>& w) { return w.expired(); });
    r.push_back(shader);
}

std::shared_ptr<Shader> Shader::Find(std::string_view name) {
    auto& r = registry();
    // Walks backwards so that a newer shader hides an older one with the same name.
    for (auto it = r.rbegin(); it != r.rend(); ++it) {
        auto s = it->lock();
        if (s && !s->IsUnloaded() && s->shaderName == name) return s;
    }
    return nullptr;
}

bool Shader::SetGlobalConstantBuffer(PropertyId p, const std::shared_ptr<GraphicsBuffer>& buffer, int offset,
                                     int size) {
    if (!buffer || !buffer->IsValid()) {
        Debug::LogError("SetGlobalConstantBuffer: the buffer is null or released");
        return false;
    }
    if (buffer->target() != GraphicsBuffer::Target::Constant) {
        Debug::LogError("SetGlobalConstantBuffer: the buffer was not made as a constant buffer");
        return false;
    }
    const long long total = static_cast<long long>(buffer->count()) * buffer->stride();
    // The sum is widened to 64 bits, so offset 2147483647 with size 16 is rejected instead of
    // overflowing int. A range ending exactly at the total is accepted.
    if (offset < 0 || size <= 0 || offset + static_cast<long long>(size) > total) {
        Debug::LogError("SetGlobalConstantBuffer: the range " + std::to_string(offset) + " + " + std::to_string(size) +
                        " lies outside the buffer of " + std::to_string(total) + " bytes");
        return false;
    }
    Globals().SetConstantBuffer(p, {buffer, offset, size});
    return true;
}

PropertySheet& Shader::Globals() {
    static PropertySheet g;
    return g;
}

std::set<std::string, std::less<>>& Shader::GlobalKeywords() {
    static std::set<std::string, std::less<>> k;
    return k;
}

void Shader::WarmupAllShaders() { ++warmups().all; }
int Shader::warmupAllCount() { return warmups().all; }

void Shader::ResetGlobals() {
    Globals().Clear();
    GlobalKeywords().clear();
    warmups() = WarmupState();
}

// Afterwards FindPass() returns -1, and Find() skips the shader even while someone still holds it.
void Shader::OnUnload() {
    passes.clear();
    properties.clear();
}

bool ShaderWarmup::WarmupShader(const std::shared_ptr<Shader>& shader, const ShaderWarmupSetup& setup) {
    if (!shader || shader->IsUnloaded() || !shader->isSupported) return false;
    // Stores the name, not the pointer, so a record outlives its shader.
    warmups().records.push_back({shader->shaderName, setup});
    return true;
}

const std::vector<ShaderWarmup::Record>& ShaderWarmup::records() { return warmups().records; }

}  // namespace engine
