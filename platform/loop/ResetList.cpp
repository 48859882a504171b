/*
 * Keeps named reset functions and runs them in the order their names were first added. RunAll logs
 * a std::exception thrown by one entry and goes on to the next.
 */
#include "platform/loop/ResetList.h"

#include <exception>
#include <utility>

#include "platform/log/Debug.h"

namespace engine {
namespace {

struct Entry {
    std::string name;
    std::function<void()> reset;
};

// Built on first use: Add is called from static initialisers, which may run before this file's own
// statics exist.
std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    return list;
}

}  // namespace

bool ResetList::Add(std::string_view name, std::function<void()> reset) {
    auto& list = entries();
    for (Entry& e : list) {
        if (e.name == name) {
            // Replaced in place, so the entry keeps its old position in the run order.
            e.reset = std::move(reset);
            return true;
        }
    }
    list.push_back({std::string(name), std::move(reset)});
    return true;
}

void ResetList::RunAll() {
    // A copy: a reset may register state of its own.
    const std::vector<Entry> list = entries();
    for (const Entry& e : list) {
        if (!e.reset) continue;
        try {
            e.reset();
        } catch (const std::exception& ex) {
            Debug::LogException("Reset of " + e.name + " threw: " + ex.what());
        }
    }
}

std::vector<std::string> ResetList::Names() {
    std::vector<std::string> names;
    for (const Entry& e : entries()) names.push_back(e.name);
    return names;
}

}  // namespace engine
