#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/Asset.h"
#include "platform/assets/PropertySheet.h"

namespace engine {

struct ShaderPass {
    std::string name;
    std::map<std::string, std::string> tags;  // "LightMode" -> "ShadowCaster"...
};

// One vertex attribute of a warm-up layout.
struct VertexAttributeDescriptor {
    std::string attribute;  // "Position", "Normal", "Tangent"...
    std::string format;     // "Float32", "Float16", "UNorm8"...
    int dimension = 3;
    int stream = 0;
    bool operator==(const VertexAttributeDescriptor&) const = default;
};

struct ShaderWarmupSetup {
    std::vector<VertexAttributeDescriptor> vdecl;
};

// A shader as data: its reported name (`ShaderName`, e.g. "Kez/UI/Default",
// which differs from the asset's lookup name), properties, keywords, queue,
// sub-shader tags ("RenderType") and passes with their tags. The static
// members are the engine's shader globals: properties of every kind and
// global keywords, read by the pipeline at draw time.
class Shader : public Asset {
    KEZ_OBJECT_TYPE_DECL(Shader)
public:
    Shader() = default;
    explicit Shader(std::string name) : shaderName(std::move(name)) { SetName(shaderName); }
    // A shader that Find can answer from while it lives.
    static std::shared_ptr<Shader> Create(std::string name, std::vector<ShaderPass> passes = {},
                                          std::map<std::string, std::string> tags = {});

    std::string shaderName;
    std::vector<std::string> properties;
    std::vector<std::string> keywords;
    int renderQueue = 2000;
    std::map<std::string, std::string> tags;
    std::vector<ShaderPass> passes;
    bool isSupported = true;

    const std::string& ShaderName() const { return shaderName; }
    int passCount() const { return int(passes.size()); }
    // The pass of that name (any letter case), or -1.
    int FindPass(std::string_view passName) const;
    // A tag of the sub-shader or of a pass; "" when absent.
    std::string FindSubshaderTagValue(std::string_view tag) const;
    std::string FindPassTagValue(int pass, std::string_view tag) const;
    bool DeclaresProperty(PropertyId p) const;

    // Makes a shader findable by its name (bundle loads and Create do this).
    static void Register(const std::shared_ptr<Shader>& shader);
    // The live shader of that reported name, the most recently registered
    // first; null when none.
    static std::shared_ptr<Shader> Find(std::string_view name);
    static int PropertyToID(std::string_view name) { return engine::PropertyToID(name); }

    static void SetGlobalFloat(PropertyId p, float v) { Globals().SetFloat(p, v); }
    static void SetGlobalInt(PropertyId p, int v) { Globals().SetFloat(p, float(v)); }
    static void SetGlobalVector(PropertyId p, Vector4 v) { Globals().SetVector(p, v); }
    static void SetGlobalColor(PropertyId p, Color c) { Globals().SetColor(p, c); }
    static void SetGlobalMatrix(PropertyId p, const Matrix4x4& m) { Globals().SetMatrix(p, m); }
    static void SetGlobalTexture(PropertyId p, std::shared_ptr<Texture> t) { Globals().SetTexture(p, std::move(t)); }
    static void SetGlobalFloatArray(PropertyId p, std::vector<float> v) { Globals().SetFloatArray(p, std::move(v)); }
    static void SetGlobalVectorArray(PropertyId p, std::vector<Vector4> v) {
        Globals().SetVectorArray(p, std::move(v));
    }
    static void SetGlobalMatrixArray(PropertyId p, std::vector<Matrix4x4> v) {
        Globals().SetMatrixArray(p, std::move(v));
    }
    // Binds `size` bytes of a constant buffer from `offset`; false (with an
    // error in the log) when the device has no constant buffers or the range
    // lies outside the buffer.
    static bool SetGlobalConstantBuffer(PropertyId p, const std::shared_ptr<GraphicsBuffer>& buffer, int offset,
                                        int size);
    static float GetGlobalFloat(PropertyId p) { return Globals().GetFloat(p); }
    static int GetGlobalInt(PropertyId p) { return Globals().GetInt(p); }
    static Vector4 GetGlobalVector(PropertyId p) { return Globals().GetVector(p); }
    static Color GetGlobalColor(PropertyId p) { return Globals().GetColor(p); }
    static Matrix4x4 GetGlobalMatrix(PropertyId p) { return Globals().GetMatrix(p); }
    static std::shared_ptr<Texture> GetGlobalTexture(PropertyId p) { return Globals().GetTexture(p); }
    static PropertySheet& Globals();

    static void EnableKeyword(std::string_view keyword) {
        auto& k = GlobalKeywords();
        if (k.find(keyword) == k.end()) k.emplace(keyword);
    }
    static void DisableKeyword(std::string_view keyword) {
        auto& k = GlobalKeywords();
        if (auto it = k.find(keyword); it != k.end()) k.erase(it);
    }
    static bool IsKeywordEnabled(std::string_view keyword) { return GlobalKeywords().contains(keyword); }
    static std::set<std::string, std::less<>>& GlobalKeywords();

    // Warm-up: the device would compile the variants now; the engine keeps
    // the count and the layouts asked for.
    static void WarmupAllShaders();
    static int warmupAllCount();

    // Globals, keywords and warm-up records back to empty (the registry of
    // live shaders stays: it follows the shaders' own lifetimes).
    static void ResetGlobals();

protected:
    void OnUnload() override;
};

// The engine's per-shader warm-up.
class ShaderWarmup {
public:
    struct Record {
        std::string shader;
        ShaderWarmupSetup setup;
    };
    // False for a missing or unsupported shader.
    static bool WarmupShader(const std::shared_ptr<Shader>& shader, const ShaderWarmupSetup& setup);
    static const std::vector<Record>& records();
};

}  // namespace engine
