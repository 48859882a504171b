#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Where a writer found a property last time in a sheet it writes every
// frame: the next write tries that place before searching.
struct PropertySlot {
    std::uint32_t index = UINT32_MAX;
};

// Writers of every frame may keep the address of a value (PropertyTable::pin)
// instead of searching for it. Such an address stays valid while this count
// is unchanged: a table that handed one out counts up whenever it inserts,
// erases, is replaced or goes away. One count for all tables, so that a
// writer checks it without touching the table.
class PinnedLayout {
public:
    static std::uint64_t epoch() { return epoch_.load(std::memory_order_relaxed); }
    static void changed() { epoch_.fetch_add(1, std::memory_order_relaxed); }

private:
    static inline std::atomic<std::uint64_t> epoch_{0};
};

// Values by property number in one vector sorted by number: a sheet holds
// a handful per kind, so a search over a few adjacent entries beats a tree,
// and overwriting a held value allocates nothing. Iterates in number order
// as (id, value) pairs.
template <class T>
class PropertyTable {
public:
    using value_type = std::pair<int, T>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    PropertyTable() = default;
    // A copy has its own storage: addresses into the source stay valid.
    PropertyTable(const PropertyTable& other) : entries_(other.entries_) {}
    PropertyTable(PropertyTable&& other) noexcept : entries_(std::move(other.entries_)) { other.layoutChanged(); }
    ~PropertyTable() { layoutChanged(); }
    PropertyTable& operator=(PropertyTable&& other) noexcept {
        if (this == &other) return *this;
        layoutChanged();
        other.layoutChanged();
        entries_ = std::move(other.entries_);
        return *this;
    }
    // Blocks are copied in and out every frame, and most of a sheet's kinds
    // are empty: an empty one costs a test.
    PropertyTable& operator=(const PropertyTable& other) {
        if (this == &other) return *this;
        if (other.entries_.empty()) clear();
        else {
            layoutChanged();
            entries_ = other.entries_;
        }
        return *this;
    }

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    const T* find(int id) const {
        auto it = lower(id);
        return it != entries_.end() && it->first == id ? &it->second : nullptr;
    }
    T* find(int id) {
        auto it = lower(id);
        return it != entries_.end() && it->first == id ? &it->second : nullptr;
    }
    bool contains(int id) const { return find(id) != nullptr; }
    // The value held for the number, default-made in its place when new.
    T& operator[](int id) { return at(lower(id), id)->second; }
    // The same, trying the remembered place first (and remembering it).
    T& operator()(int id, PropertySlot& slot) {
        if (slot.index < entries_.size() && entries_[slot.index].first == id) return entries_[slot.index].second;
        auto it = at(lower(id), id);
        slot.index = std::uint32_t(it - entries_.begin());
        return it->second;
    }
    // Makes every number held (default values for new ones), then gives
    // their values' addresses in `out`, in the same order. They stay valid
    // while PinnedLayout::epoch() is unchanged.
    template <std::size_t N>
    void pin(const int (&ids)[N], T* (&out)[N]) {
        for (int id : ids) at(lower(id), id);
        pinned_ = true;
        for (std::size_t i = 0; i < N; ++i) out[i] = &lower(ids[i])->second;
    }
    bool erase(int id) {
        auto it = lower(id);
        if (it == entries_.end() || it->first != id) return false;
        layoutChanged();
        entries_.erase(it);
        return true;
    }
    void clear() {
        if (!entries_.empty()) layoutChanged();
        entries_.clear();
    }

private:
    using iterator = typename std::vector<value_type>::iterator;
    // The entry of `id` at `it` (its lower bound), made when missing.
    iterator at(iterator it, int id) {
        if (it != entries_.end() && it->first == id) return it;
        layoutChanged();
        return entries_.emplace(it, id, T());
    }
    void layoutChanged() {
        if (pinned_) PinnedLayout::changed();
    }
    template <class Self>
    static auto lowerIn(Self& entries, int id) {
        return std::lower_bound(entries.begin(), entries.end(), id,
                                [](const value_type& e, int key) { return e.first < key; });
    }
    typename std::vector<value_type>::const_iterator lower(int id) const { return lowerIn(entries_, id); }
    typename std::vector<value_type>::iterator lower(int id) { return lowerIn(entries_, id); }

    std::vector<value_type> entries_;
    // Whether a writer may hold addresses of values (pin).
    bool pinned_ = false;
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
    // Writes of every frame remember where their property is.
    void SetFloat(PropertyId p, float v, PropertySlot& s) { floats_(p.id, s) = v; }
    void SetVector(PropertyId p, Vector4 v, PropertySlot& s) { vectors_(p.id, s) = v; }
    void SetColor(PropertyId p, Color c, PropertySlot& s) { vectors_(p.id, s) = Vector4(c); }
    void SetMatrix(PropertyId p, const Matrix4x4& m, PropertySlot& s) { matrices_(p.id, s) = m; }
    // Colours and vectors written every frame through their addresses (see
    // PropertyTable::pin).
    template <std::size_t N>
    void PinVectors(const int (&ids)[N], Vector4* (&out)[N]) {
        vectors_.pin(ids, out);
    }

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

    const PropertyTable<float>& floats() const { return floats_; }
    const PropertyTable<Vector4>& vectors() const { return vectors_; }
    const PropertyTable<Matrix4x4>& matrices() const { return matrices_; }
    const PropertyTable<TextureProperty>& textures() const { return textures_; }
    const PropertyTable<std::vector<float>>& floatArrays() const { return floatArrays_; }
    const PropertyTable<std::vector<Vector4>>& vectorArrays() const { return vectorArrays_; }
    const PropertyTable<std::vector<Matrix4x4>>& matrixArrays() const { return matrixArrays_; }
    const PropertyTable<ConstantBufferBinding>& constantBuffers() const { return buffers_; }

private:
    template <class T>
    static std::optional<T> find(const PropertyTable<T>& m, int id) {
        if (const T* v = m.find(id)) return *v;
        return std::nullopt;
    }
    template <class T>
    static const T* ptr(const PropertyTable<T>& m, int id) {
        return m.find(id);
    }
    // Vectors first: the kind written most often every frame.
    PropertyTable<Vector4> vectors_;
    PropertyTable<float> floats_;
    PropertyTable<Matrix4x4> matrices_;
    PropertyTable<TextureProperty> textures_;
    PropertyTable<std::vector<float>> floatArrays_;
    PropertyTable<std::vector<Vector4>> vectorArrays_;
    PropertyTable<std::vector<Matrix4x4>> matrixArrays_;
    PropertyTable<ConstantBufferBinding> buffers_;
};

}  // namespace engine
