/*
 * Forwards typed property writes and reads to a single PropertySheet, which holds all of the
 * block's state. Several types share storage there, so a property can answer to more than one kind
 * of query.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/assets/PropertySheet.h"

namespace engine {

// Property values that override a material's for one renderer (or one of its
// material slots) or one mesh draw, without copying the material.
class MaterialPropertyBlock {
public:
    void SetFloat(PropertyId p, float v) { sheet_.SetFloat(p, v); }
    // Kept as a float, so HasFloat looks in the same place for it, and whole numbers are exact
    // only up to 16777216; 16777217 is stored as 16777216.
    void SetInt(PropertyId p, int v) { sheet_.SetFloat(p, float(v)); }
    void SetVector(PropertyId p, Vector4 v) { sheet_.SetVector(p, v); }
    void SetColor(PropertyId p, Color c) { sheet_.SetColor(p, c); }
    void SetMatrix(PropertyId p, const Matrix4x4& m) { sheet_.SetMatrix(p, m); }
    void SetTexture(PropertyId p, std::shared_ptr<Texture> t) { sheet_.SetTexture(p, std::move(t)); }
    // The array setters take their vector by value and move it on, so a caller that passes a
    // temporary or uses std::move avoids copying the elements.
    void SetFloatArray(PropertyId p, std::vector<float> v) { sheet_.SetFloatArray(p, std::move(v)); }
    void SetVectorArray(PropertyId p, std::vector<Vector4> v) { sheet_.SetVectorArray(p, std::move(v)); }
    void SetMatrixArray(PropertyId p, std::vector<Matrix4x4> v) { sheet_.SetMatrixArray(p, std::move(v)); }
    // For values written every frame: the slot remembers where the value is.
    void SetFloat(PropertyId p, float v, PropertySlot& s) { sheet_.SetFloat(p, v, s); }
    // The slot belongs to the caller and must be kept from one write to the next, or there is
    // nothing remembered to use.
    void SetVector(PropertyId p, Vector4 v, PropertySlot& s) { sheet_.SetVector(p, v, s); }
    void SetColor(PropertyId p, Color c, PropertySlot& s) { sheet_.SetColor(p, c, s); }
    void SetMatrix(PropertyId p, const Matrix4x4& m, PropertySlot& s) { sheet_.SetMatrix(p, m, s); }

    float GetFloat(PropertyId p) const { return sheet_.GetFloat(p); }
    int GetInt(PropertyId p) const { return sheet_.GetInt(p); }
    Vector4 GetVector(PropertyId p) const { return sheet_.GetVector(p); }
    Color GetColor(PropertyId p) const { return sheet_.GetColor(p); }
    Matrix4x4 GetMatrix(PropertyId p) const { return sheet_.GetMatrix(p); }
    std::shared_ptr<Texture> GetTexture(PropertyId p) const { return sheet_.GetTexture(p); }

    bool HasProperty(PropertyId p) const { return sheet_.Has(p); }
    bool HasFloat(PropertyId p) const { return sheet_.FindFloat(p).has_value(); }
    bool HasVector(PropertyId p) const { return sheet_.FindVector(p).has_value(); }
    // Colours have no lookup of their own: a vector set under the same id counts as a colour too.
    bool HasColor(PropertyId p) const { return HasVector(p); }
    bool HasMatrix(PropertyId p) const { return sheet_.FindMatrix(p).has_value(); }
    bool HasTexture(PropertyId p) const { return sheet_.FindTexture(p) != nullptr; }

    bool isEmpty() const { return sheet_.isEmpty(); }
    void Clear() { sheet_.Clear(); }
    const PropertySheet& sheet() const { return sheet_; }
    PropertySheet& sheet() { return sheet_; }

private:
    PropertySheet sheet_;
};

}  // namespace engine
