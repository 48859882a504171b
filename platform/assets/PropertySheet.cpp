#include "platform/assets/PropertySheet.h"

#include <deque>
#include <mutex>
#include <unordered_map>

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

}  // namespace

int PropertyToID(std::string_view name) {
    auto& n = names();
    std::lock_guard<std::mutex> g(n.lock);
    if (auto found = n.ids.find(name); found != n.ids.end()) return found->second;
    auto [it, added] = n.ids.try_emplace(std::string(name), int(n.names.size()));
    if (added) n.names.emplace_back(name);
    return it->second;
}

std::string_view PropertyIDNameView(int id) {
    auto& n = names();
    std::lock_guard<std::mutex> g(n.lock);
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

void PropertySheet::Clear() { *this = PropertySheet(); }

}  // namespace engine
