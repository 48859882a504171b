#include "platform/assets/PropertySheet.h"

#include <mutex>
#include <unordered_map>

namespace engine {
namespace {

struct PropertyNames {
    std::mutex lock;
    std::unordered_map<std::string, int> ids;
    std::vector<std::string> names{""};  // numbers start at 1
};

PropertyNames& names() {
    static PropertyNames n;
    return n;
}

}  // namespace

int PropertyToID(std::string_view name) {
    auto& n = names();
    std::lock_guard<std::mutex> g(n.lock);
    auto [it, added] = n.ids.try_emplace(std::string(name), int(n.names.size()));
    if (added) n.names.emplace_back(name);
    return it->second;
}

std::string PropertyIDName(int id) {
    auto& n = names();
    std::lock_guard<std::mutex> g(n.lock);
    return id > 0 && std::size_t(id) < n.names.size() ? n.names[std::size_t(id)] : std::string();
}

bool PropertySheet::Has(PropertyId p) const {
    const int id = p.id;
    return floats_.count(id) || vectors_.count(id) || matrices_.count(id) || textures_.count(id) ||
           floatArrays_.count(id) || vectorArrays_.count(id) || matrixArrays_.count(id) || buffers_.count(id);
}

bool PropertySheet::isEmpty() const {
    return floats_.empty() && vectors_.empty() && matrices_.empty() && textures_.empty() && floatArrays_.empty() &&
           vectorArrays_.empty() && matrixArrays_.empty() && buffers_.empty();
}

void PropertySheet::Clear() { *this = PropertySheet(); }

}  // namespace engine
