#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kez {

// An animation's sprite name per frame. Every change of any list moves one
// stamp shared by all of them, so that an animator that resolved the names
// once knows when to look at them again without reading them each frame.
// Reads go through the const interface; writes through the members below
// (an element is written through the reference `operator[]` gives).
class FrameNames {
public:
    // Writes one name and moves the stamp.
    class Name {
    public:
        Name& operator=(std::string name) {
            list_.Edited();
            list_.names_[index_] = std::move(name);
            return *this;
        }
        Name& operator=(const Name& other) { return *this = std::string(other); }
        operator const std::string&() const { return list_.names_[index_]; }
        bool operator==(const std::string& other) const { return list_.names_[index_] == other; }

    private:
        friend class FrameNames;
        Name(FrameNames& list, std::size_t index) : list_(list), index_(index) {}
        FrameNames& list_;
        std::size_t index_;
    };

    FrameNames() = default;
    FrameNames(std::initializer_list<std::string> names) : names_(names) {}
    FrameNames(std::vector<std::string> names) : names_(std::move(names)) {}
    FrameNames(const FrameNames&) = default;
    FrameNames& operator=(const FrameNames& other) {
        Edited();
        names_ = other.names_;
        return *this;
    }
    FrameNames& operator=(std::vector<std::string> names) {
        Edited();
        names_ = std::move(names);
        return *this;
    }
    FrameNames& operator=(std::initializer_list<std::string> names) {
        Edited();
        names_ = names;
        return *this;
    }

    const std::vector<std::string>& list() const { return names_; }
    std::size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }
    const std::string& operator[](std::size_t i) const { return names_[i]; }
    Name operator[](std::size_t i) { return Name(*this, i); }
    const std::string* data() const { return names_.data(); }
    auto begin() const { return names_.begin(); }
    auto end() const { return names_.end(); }

    void push_back(std::string name) {
        Edited();
        names_.push_back(std::move(name));
    }
    void clear() {
        Edited();
        names_.clear();
    }

    // Moves on with every change of any list (main thread only).
    static std::uint64_t edits() { return edits_; }

private:
    void Edited() { ++edits_; }
    std::vector<std::string> names_;
    static inline std::uint64_t edits_ = 0;
};

}  // namespace kez
