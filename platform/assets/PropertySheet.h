#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Matrix4x4.h"
#include "platform/math/Vector2.h"

namespace engine {

class GraphicsBuffer;
class Texture;

// The process-wide number of a shader property name (the engine's
// Shader.PropertyToID): the same name always gives the same number.
int PropertyToID(std::string_view name);
// The name behind a number ("" for one never handed out).
std::string PropertyIDName(int id);
// The same without a copy; the text lives as long as the process.
std::string_view PropertyIDNameView(int id);

// A property named by text or by its number; every property call takes one.
struct PropertyId {
    int id;
    PropertyId(int i) : id(i) {}
    PropertyId(std::string_view name) : id(PropertyToID(name)) {}
    PropertyId(const std::string& name) : id(PropertyToID(name)) {}
    PropertyId(const char* name) : id(PropertyToID(name ? name : "")) {}
};

struct TextureProperty {
    std::shared_ptr<Texture> texture;
    Vector2 scale{1, 1};
    Vector2 offset{0, 0};
};

struct ConstantBufferBinding {
    std::shared_ptr<GraphicsBuffer> buffer;
    int offset = 0;
    int size = 0;
};

// Typed property values by property number, as materials, property blocks
// and the shader globals keep them. Each kind is its own table, as in the
// engine: a float and a texture of one name do not meet. Integers are kept
// as floats (the engine's SetInt), colours and vectors share one table.
class PropertySheet {
public:
    void SetFloat(PropertyId p, float v) { floats_[p.id] = v; }
    void SetVector(PropertyId p, Vector4 v) { vectors_[p.id] = v; }
    void SetColor(PropertyId p, Color c) { vectors_[p.id] = Vector4(c); }
    void SetMatrix(PropertyId p, const Matrix4x4& m) { matrices_[p.id] = m; }
    void SetTexture(PropertyId p, std::shared_ptr<Texture> t) { textures_[p.id].texture = std::move(t); }
    void SetTextureScale(PropertyId p, Vector2 s) { textures_[p.id].scale = s; }
    void SetTextureOffset(PropertyId p, Vector2 o) { textures_[p.id].offset = o; }
    void SetFloatArray(PropertyId p, std::vector<float> v) { floatArrays_[p.id] = std::move(v); }
    void SetVectorArray(PropertyId p, std::vector<Vector4> v) { vectorArrays_[p.id] = std::move(v); }
    void SetMatrixArray(PropertyId p, std::vector<Matrix4x4> v) { matrixArrays_[p.id] = std::move(v); }
    void SetConstantBuffer(PropertyId p, ConstantBufferBinding b) { buffers_[p.id] = std::move(b); }

    std::optional<float> FindFloat(PropertyId p) const { return find(floats_, p.id); }
    std::optional<Vector4> FindVector(PropertyId p) const { return find(vectors_, p.id); }
    std::optional<Matrix4x4> FindMatrix(PropertyId p) const { return find(matrices_, p.id); }
    const TextureProperty* FindTexture(PropertyId p) const { return ptr(textures_, p.id); }
    const std::vector<float>* FindFloatArray(PropertyId p) const { return ptr(floatArrays_, p.id); }
    const std::vector<Vector4>* FindVectorArray(PropertyId p) const { return ptr(vectorArrays_, p.id); }
    const std::vector<Matrix4x4>* FindMatrixArray(PropertyId p) const { return ptr(matrixArrays_, p.id); }
    const ConstantBufferBinding* FindConstantBuffer(PropertyId p) const { return ptr(buffers_, p.id); }

    // Missing values read as the engine's defaults: 0, zero vector, identity, null.
    float GetFloat(PropertyId p) const { return FindFloat(p).value_or(0.f); }
    int GetInt(PropertyId p) const { return static_cast<int>(GetFloat(p)); }
    Vector4 GetVector(PropertyId p) const { return FindVector(p).value_or(Vector4()); }
    Color GetColor(PropertyId p) const {
        const Vector4 v = GetVector(p);
        return {v.x, v.y, v.z, v.w};
    }
    Matrix4x4 GetMatrix(PropertyId p) const { return FindMatrix(p).value_or(Matrix4x4::identity()); }
    std::shared_ptr<Texture> GetTexture(PropertyId p) const {
        const auto* t = FindTexture(p);
        return t ? t->texture : nullptr;
    }

    // True when any table holds the property.
    bool Has(PropertyId p) const;
    bool isEmpty() const;
    void Clear();

    const std::map<int, float>& floats() const { return floats_; }
    const std::map<int, Vector4>& vectors() const { return vectors_; }
    const std::map<int, Matrix4x4>& matrices() const { return matrices_; }
    const std::map<int, TextureProperty>& textures() const { return textures_; }
    const std::map<int, std::vector<float>>& floatArrays() const { return floatArrays_; }
    const std::map<int, std::vector<Vector4>>& vectorArrays() const { return vectorArrays_; }
    const std::map<int, std::vector<Matrix4x4>>& matrixArrays() const { return matrixArrays_; }
    const std::map<int, ConstantBufferBinding>& constantBuffers() const { return buffers_; }

private:
    template <class M>
    static std::optional<typename M::mapped_type> find(const M& m, int id) {
        auto it = m.find(id);
        if (it == m.end()) return std::nullopt;
        return it->second;
    }
    template <class M>
    static const typename M::mapped_type* ptr(const M& m, int id) {
        auto it = m.find(id);
        return it == m.end() ? nullptr : &it->second;
    }
    std::map<int, float> floats_;
    std::map<int, Vector4> vectors_;
    std::map<int, Matrix4x4> matrices_;
    std::map<int, TextureProperty> textures_;
    std::map<int, std::vector<float>> floatArrays_;
    std::map<int, std::vector<Vector4>> vectorArrays_;
    std::map<int, std::vector<Matrix4x4>> matrixArrays_;
    std::map<int, ConstantBufferBinding> buffers_;
};

}  // namespace engine
