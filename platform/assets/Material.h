#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/assets/PropertySheet.h"
#include "platform/assets/Shader.h"
#include "platform/assets/Texture.h"

namespace engine {

// A shader with values for its properties and a keyword set. Property calls
// take a name or a property number (Shader::PropertyToID).
class Material : public Asset {
    KEZ_OBJECT_TYPE_DECL(Material)
public:
    Material() = default;
    explicit Material(std::shared_ptr<Shader> shader) : shader(std::move(shader)) {}
    // A copy of another material: same name, shader, values, keywords,
    // queue and instancing switch, independent from then on.
    Material(const Material& source);
    // The engine's Instantiate: a copy whose name gains "(Clone)".
    static std::shared_ptr<Material> Instantiate(const Material& source);

    // (`shader` and `enableInstancing` are declared at the end.)

    // The explicit queue, else the shader's (2000 without a shader).
    int renderQueue() const;
    // -1 (take the shader's) to 5000; other values are refused with an error.
    bool SetRenderQueue(int queue);
    int rawRenderQueue() const { return renderQueue_; }

    // True when the shader declares the property; for a shader that lists
    // no properties, when the material holds a value for it.
    bool HasProperty(PropertyId p) const;
    float GetFloat(PropertyId p) const { return props_.GetFloat(p); }
    void SetFloat(PropertyId p, float v) { props_.SetFloat(p, v); }
    int GetInt(PropertyId p) const { return props_.GetInt(p); }
    void SetInt(PropertyId p, int v) { props_.SetFloat(p, float(v)); }
    Color GetColor(PropertyId p) const { return props_.GetColor(p); }
    void SetColor(PropertyId p, Color c) { props_.SetColor(p, c); }
    Vector4 GetVector(PropertyId p) const { return props_.GetVector(p); }
    void SetVector(PropertyId p, Vector4 v) { props_.SetVector(p, v); }
    Matrix4x4 GetMatrix(PropertyId p) const { return props_.GetMatrix(p); }
    void SetMatrix(PropertyId p, const Matrix4x4& m) { props_.SetMatrix(p, m); }
    std::shared_ptr<Texture> GetTexture(PropertyId p) const { return props_.GetTexture(p); }
    void SetTexture(PropertyId p, std::shared_ptr<Texture> t) { props_.SetTexture(p, std::move(t)); }
    Vector2 GetTextureScale(PropertyId p) const;
    void SetTextureScale(PropertyId p, Vector2 s) { props_.SetTextureScale(p, s); }
    Vector2 GetTextureOffset(PropertyId p) const;
    void SetTextureOffset(PropertyId p, Vector2 o) { props_.SetTextureOffset(p, o); }
    void SetFloatArray(PropertyId p, std::vector<float> v) { props_.SetFloatArray(p, std::move(v)); }
    void SetVectorArray(PropertyId p, std::vector<Vector4> v) { props_.SetVectorArray(p, std::move(v)); }
    void SetMatrixArray(PropertyId p, std::vector<Matrix4x4> v) { props_.SetMatrixArray(p, std::move(v)); }
    // For values written every frame: the slot remembers where the value is.
    void SetFloat(PropertyId p, float v, PropertySlot& s) { props_.SetFloat(p, v, s); }
    void SetVector(PropertyId p, Vector4 v, PropertySlot& s) { props_.SetVector(p, v, s); }
    void SetColor(PropertyId p, Color c, PropertySlot& s) { props_.SetColor(p, c, s); }
    // The addresses of colour or vector values (made when missing), for a
    // writer that keeps them while PinnedLayout::epoch() is unchanged.
    template <std::size_t N>
    void PinVectors(const int (&ids)[N], Vector4* (&out)[N]) {
        props_.PinVectors(ids, out);
    }
    // "_Color" and "_MainTex".
    Color color() const { return GetColor("_Color"); }
    void SetColor(Color c) { SetColor("_Color", c); }
    std::shared_ptr<Texture> mainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(std::shared_ptr<Texture> t) { SetTexture("_MainTex", std::move(t)); }
    const PropertySheet& properties() const { return props_; }

    bool IsKeywordEnabled(const std::string& k) const { return keywords_.count(k) != 0; }
    void EnableKeyword(const std::string& k) { keywords_.insert(k); }
    void DisableKeyword(const std::string& k) { keywords_.erase(k); }
    const std::set<std::string>& shaderKeywords() const { return keywords_; }
    void SetShaderKeywords(const std::vector<std::string>& keywords);

    // Passes of the shader.
    int passCount() const { return shader ? shader->passCount() : 0; }
    std::string GetPassName(int pass) const;
    int FindPass(std::string_view passName) const { return shader ? shader->FindPass(passName) : -1; }
    // A sub-shader tag ("RenderType"); `defaultValue` when the shader has none.
    std::string GetTag(std::string_view tag, bool searchFallbacks = false, const std::string& defaultValue = "") const;

    // Takes the other material's values and keywords; the shader, queue and
    // name stay.
    void CopyPropertiesFromMaterial(const Material& other);

protected:
    void OnUnload() override;

private:
    // The queue and the values first, beside the asset's unloaded flag:
    // what the per-frame users of a material read.
    int renderQueue_ = -1;
    PropertySheet props_;
    std::set<std::string> keywords_;

public:
    bool enableInstancing = false;
    std::shared_ptr<Shader> shader;
};

}  // namespace engine
