/*
 * Holds the process-wide state behind property sheets: the numbering of property names and the
 * pool of 64-byte lines for pinned values, each under its own mutex. Names map to numbers through
 * a hash map and back through a deque indexed by number. The sheet methods at the end add no
 * locking of their own.
 */
#include "platform/assets/PropertySheet.h"

#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace engine {
namespace {

// Looked up by view, so that a known name costs no copy.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct PropertyNames {
    std::mutex lock;
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> ids;
    std::deque<std::string> names{""};  // numbers start at 1; entries never move
};

PropertyNames& names() {
    static PropertyNames n;
    return n;
}

// Slabs of lines handed out in address order, then reused through a free
// list. The pool lives as long as the process: tables of static objects may
// give their lines back during exit.
struct LinePool {
    static constexpr std::size_t kLinesPerSlab = 256;
    struct FreeLine {
        FreeLine* next;
    };
    std::mutex lock;
    FreeLine* free = nullptr;
    std::vector<unsigned char*> slabs;
    unsigned char* slab = nullptr;
    std::size_t used = kLinesPerSlab;
};

LinePool& linePool() {
    static LinePool* pool = new LinePool();
    return *pool;
}

}  // namespace

void* PinnedLines::Take() {
    LinePool& pool = linePool();
    std::lock_guard<std::mutex> g(pool.lock);
    // Returned lines are reused first, the latest one leading. The link lives in the line's own
    // memory, so it is read before the line is handed out.
    if (LinePool::FreeLine* line = pool.free) {
        pool.free = line->next;
        return line;
    }
    if (pool.used == LinePool::kLinesPerSlab) {
        pool.slab =
            static_cast<unsigned char*>(::operator new (LinePool::kLinesPerSlab* kSize, std::align_val_t{kSize}));
        pool.slabs.push_back(pool.slab);
        pool.used = 0;
    }
    return pool.slab + kSize * pool.used++;
}

// The caller must already have destroyed what the line held, as PropertyTable::release does,
// because the link overwrites its first bytes.
void PinnedLines::Give(void* line) {
    LinePool& pool = linePool();
    std::lock_guard<std::mutex> g(pool.lock);
    pool.free = ::new (line) LinePool::FreeLine{pool.free};
}

int PropertyToID(std::string_view name) {
    auto& n = names();
    std::lock_guard<std::mutex> g(n.lock);
    if (auto found = n.ids.find(name); found != n.ids.end()) return found->second;
    // The new number is the deque's size before the push, so number and index stay equal: with the
    // initial entry at 0, the first name gets 1 and the second 2.
    auto [it, added] = n.ids.try_emplace(std::string(name), int(n.names.size()));
    if (added) n.names.emplace_back(name);
    return it->second;
}

std::string_view PropertyIDNameView(int id) {
    auto& n = names();
    std::lock_guard<std::mutex> g(n.lock);
    // The view may outlive the lock, since appending to a deque does not move its entries and none
    // is removed.
    return id > 0 && std::size_t(id) < n.names.size() ? std::string_view(n.names[std::size_t(id)]) : std::string_view();
}

std::string PropertyIDName(int id) {
    auto& n = names();
    std::lock_guard<std::mutex> g(n.lock);
    return id > 0 && std::size_t(id) < n.names.size() ? n.names[std::size_t(id)] : std::string();
}

bool PropertySheet::Has(PropertyId p) const {
    const int id = p.id;
    return floats_.contains(id) || vectors_.contains(id) || matrices_.contains(id) || textures_.contains(id) ||
           floatArrays_.contains(id) || vectorArrays_.contains(id) || matrixArrays_.contains(id) ||
           buffers_.contains(id);
}

bool PropertySheet::isEmpty() const {
    return floats_.empty() && vectors_.empty() && matrices_.empty() && textures_.empty() && floatArrays_.empty() &&
           vectorArrays_.empty() && matrixArrays_.empty() && buffers_.empty();
}

// The move assignment gives back the pinned line of a table that has one and raises
// PinnedLayout::epoch(), so writers holding its addresses look again.
void PropertySheet::Clear() { *this = PropertySheet(); }

}  // namespace engine
