#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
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
// is unchanged: a table that handed one out counts up whenever it gives the
// pinned values back (erasing one of them, being replaced, cleared or going
// away). One count for all tables, so that a writer checks it without
// touching the table.
class PinnedLayout {
public:
    static std::uint64_t epoch() { return epoch_.load(std::memory_order_relaxed); }
    static void changed() { epoch_.fetch_add(1, std::memory_order_relaxed); }

private:
    static inline std::atomic<std::uint64_t> epoch_{0};
};

// 64-byte lines, each aligned to a cache line, for the values a table pins.
// Lines come from shared slabs, so the values that one loop writes every
// frame lie close together rather than inside each table's own storage.
class PinnedLines {
public:
    static constexpr std::size_t kSize = 64;
    static void* Take();
    static void Give(void* line);
};

// Values by property number in one vector sorted by number: a sheet holds
// a handful per kind, so a search over a few adjacent entries beats a tree,
// and overwriting a held value allocates nothing. Iterates in number order
// as (id, value) pairs.
//
// Up to three values may be pinned: they move to one line of PinnedLines,
// one after another, where a writer keeps their addresses. Their entries stay
// in the vector (keeping its order and size) but every read goes to the line.
template <class T>
class PropertyTable {
    using Entries = std::vector<std::pair<int, T>>;

public:
    using value_type = std::pair<int, T>;
    static constexpr std::size_t kMaxPinned = 3;

    // Yields (id, value) pairs, a pinned value read from its line.
    class const_iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = std::pair<int, T>;
        const_iterator() = default;
        std::pair<int, const T&> operator*() const { return {it_->first, table_->valueAt(it_)}; }
        const_iterator& operator++() {
            ++it_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++it_;
            return old;
        }
        bool operator==(const const_iterator& other) const { return it_ == other.it_; }

    private:
        friend class PropertyTable;
        const_iterator(const PropertyTable* table, typename Entries::const_iterator it) : table_(table), it_(it) {}
        const PropertyTable* table_ = nullptr;
        typename Entries::const_iterator it_;
    };

    PropertyTable() = default;
    // A copy holds every value in its own storage, none pinned: addresses
    // into the source stay valid.
    PropertyTable(const PropertyTable& other) : entries_(other.entries_) { other.copyPinnedInto(entries_); }
    PropertyTable(PropertyTable&& other) noexcept : entries_(std::move(other.entries_)), pins_(other.pins_) {
        // The pinned values now belong to this table: their writers look again.
        if (other.pins_) PinnedLayout::changed();
        other.pins_ = nullptr;
        other.entries_.clear();
    }
    ~PropertyTable() { release(); }
    PropertyTable& operator=(PropertyTable&& other) noexcept {
        if (this == &other) return *this;
        release();
        entries_ = std::move(other.entries_);
        pins_ = other.pins_;
        if (other.pins_) PinnedLayout::changed();
        other.pins_ = nullptr;
        other.entries_.clear();
        return *this;
    }
    // Blocks are copied in and out every frame, and most of a sheet's kinds
    // are empty: an empty one costs a test.
    PropertyTable& operator=(const PropertyTable& other) {
        if (this == &other) return *this;
        if (other.entries_.empty()) clear();
        else {
            release();
            entries_ = other.entries_;
            other.copyPinnedInto(entries_);
        }
        return *this;
    }

    const_iterator begin() const { return {this, entries_.begin()}; }
    const_iterator end() const { return {this, entries_.end()}; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    const T* find(int id) const {
        auto it = lower(id);
        return it != entries_.end() && it->first == id ? &valueAt(it) : nullptr;
    }
    T* find(int id) {
        auto it = lower(id);
        return it != entries_.end() && it->first == id ? &valueAt(it) : nullptr;
    }
    bool contains(int id) const { return find(id) != nullptr; }
    // The value held for the number, default-made in its place when new.
    T& operator[](int id) { return valueAt(at(lower(id), id)); }
    // The same, trying the remembered place first (and remembering it).
    T& operator()(int id, PropertySlot& slot) {
        if (slot.index < entries_.size() && entries_[slot.index].first == id)
            return valueAt(entries_.begin() + slot.index);
        auto it = at(lower(id), id);
        slot.index = std::uint32_t(it - entries_.begin());
        return valueAt(it);
    }
    // Makes every number held (default values for new ones) and pins them:
    // `out` gets their values' addresses, which follow one another in the
    // order of `ids` inside one 64-byte line. They stay valid while
    // PinnedLayout::epoch() is unchanged. Pinning another set of numbers
    // gives the current one back first.
    template <std::size_t N>
    void pin(const int (&ids)[N], T* (&out)[N]) {
        static_assert(N <= kMaxPinned && N * sizeof(T) <= sizeof(Pins::values));
        if (!pinnedAs(ids)) {
            unpin();
            for (int id : ids) at(lower(id), id);
            void* line = PinnedLines::Take();
            pins_ = ::new (line) Pins();
            pins_->count = std::uint32_t(N);
            for (std::size_t i = 0; i < N; ++i) {
                pins_->ids[i] = ids[i];
                ::new (pins_->slot(i)) T(lower(ids[i])->second);
            }
        }
        for (std::size_t i = 0; i < N; ++i) out[i] = pins_->slot(i);
    }
    bool erase(int id) {
        auto it = lower(id);
        if (it == entries_.end() || it->first != id) return false;
        if (pinnedSlot(id)) {
            unpin();
            it = lower(id);
        }
        entries_.erase(it);
        return true;
    }
    void clear() {
        release();
        entries_.clear();
    }

private:
    using iterator = typename Entries::iterator;
    // One line of PinnedLines: the values first, then their numbers.
    struct Pins {
        alignas(T) unsigned char values[PinnedLines::kSize - 16];
        int ids[kMaxPinned];
        std::uint32_t count = 0;
        T* slot(std::size_t i) { return std::launder(reinterpret_cast<T*>(values) + i); }
        const T* slot(std::size_t i) const { return std::launder(reinterpret_cast<const T*>(values) + i); }
    };
    static_assert(sizeof(Pins) == PinnedLines::kSize);

    // The entry of `id` at `it` (its lower bound), made when missing.
    iterator at(iterator it, int id) {
        if (it != entries_.end() && it->first == id) return it;
        return entries_.emplace(it, id, T());
    }
    const T* pinnedSlot(int id) const {
        if (!pins_) return nullptr;
        for (std::uint32_t i = 0; i < pins_->count; ++i)
            if (pins_->ids[i] == id) return pins_->slot(i);
        return nullptr;
    }
    template <class It>
    const T& valueAt(It it) const {
        const T* pinned = pinnedSlot(it->first);
        return pinned ? *pinned : it->second;
    }
    T& valueAt(iterator it) {
        const T* pinned = pinnedSlot(it->first);
        return pinned ? *const_cast<T*>(pinned) : it->second;
    }
    template <std::size_t N>
    bool pinnedAs(const int (&ids)[N]) const {
        if (!pins_ || pins_->count != N) return false;
        for (std::size_t i = 0; i < N; ++i)
            if (pins_->ids[i] != ids[i]) return false;
        return true;
    }
    // Writes the pinned values over their entries in `entries`.
    void copyPinnedInto(Entries& entries) const {
        if (!pins_) return;
        for (std::uint32_t i = 0; i < pins_->count; ++i) lowerIn(entries, pins_->ids[i])->second = *pins_->slot(i);
    }
    // The pinned values go back into their entries.
    void unpin() {
        copyPinnedInto(entries_);
        release();
    }
    // Gives the line back; its addresses are no longer good.
    void release() {
        if (!pins_) return;
        for (std::uint32_t i = 0; i < pins_->count; ++i) pins_->slot(i)->~T();
        pins_->~Pins();
        PinnedLines::Give(pins_);
        pins_ = nullptr;
        PinnedLayout::changed();
    }
    template <class Self>
    static auto lowerIn(Self& entries, int id) {
        return std::lower_bound(entries.begin(), entries.end(), id,
                                [](const value_type& e, int key) { return e.first < key; });
    }
    typename Entries::const_iterator lower(int id) const { return lowerIn(entries_, id); }
    iterator lower(int id) { return lowerIn(entries_, id); }

    Entries entries_;
    // The pinned values, or null.
    Pins* pins_ = nullptr;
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
    // Colours and vectors written every frame through their addresses, up to
    // three in one line (see PropertyTable::pin).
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
