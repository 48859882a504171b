#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/ext/BufferedList.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/math/Vector4.h"

namespace PELORAND::DataStructures {

// A buffered list whose backing array can be shown shorter than it is, so
// that one shared, growing array hands its used prefix to a mesh as an array
// of exactly the length needed, without a copy. The shown length never
// exceeds the element count when set here, so a shortened array never shows
// storage past its block.
template <class T>
class VaryingList : public BufferedList<T> {
public:
    using ArrayAction = std::function<void(std::span<T> array)>;

    // Shows `action` the array shortened to min(size, length), then restores
    // the length it had (also when the action throws). Nothing for a length
    // below 1 or no action.
    void AsArrayOfLength(int length, const ArrayAction& action) {
        if (length < 1 || !action) return;
        const int remembered = this->reportedLength();
        this->SetReportedLength(std::min(this->size(), length));
        struct Restore {
            VaryingList* list;
            int length;
            ~Restore() { list->SetReportedLength(length); }
        } restore{this, remembered};
        action(this->ToArray());
    }

    // Leaves the array shown at min(size, length); nothing for 0.
    void AsArrayOfLength(std::uint64_t length) {
        if (length == 0) return;
        this->SetReportedLength(int(std::min<std::uint64_t>(std::uint64_t(this->size()), length)));
    }

    std::uint64_t OriginalLength() const { return std::uint64_t(this->reportedLength()); }
    void TrimBuffer(const ArrayAction& action) { AsArrayOfLength(this->size(), action); }

    // The first element's address; null without an array or when it shows
    // length 0.
    T* GetBufferPointer() { return this->hasBuffer() && this->reportedLength() > 0 ? this->data() : nullptr; }
};

using VaryingIntList = VaryingList<std::int32_t>;
using VaryingVector2List = VaryingList<engine::Vector2>;
using VaryingVector3List = VaryingList<engine::Vector3>;
using VaryingVector4List = VaryingList<engine::Vector4>;
using VaryingColor32List = VaryingList<engine::Color32>;
using VaryingColorList = VaryingList<engine::Color>;

}  // namespace PELORAND::DataStructures
