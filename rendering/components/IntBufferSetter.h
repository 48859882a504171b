#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/GraphicsBuffer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Holds integers that the scripts fill and uploads them, on request, as a
// named global constant buffer.
class IntBufferSetter : public engine::Behaviour {
public:
    ENGINE_COMPONENT(IntBufferSetter)

    int length = 0;
    std::string bufferName;
    std::vector<int> data;
    std::shared_ptr<engine::GraphicsBuffer> gb;
    // Integer square root of length, truncated.
    int matrixSize = 1;
    // False once the device refused the buffer: nothing is uploaded again.
    bool _support = true;

    int Length() const { return length; }
    // n zeros in a new buffer of n integers; a negative n is refused.
    void SetLength(int n);
    // Uploads data and binds the buffer as bufferName. A data list of
    // another length than length is refused and changes nothing.
    void setData();

    // Fields: length, bufferName (the buffer comes with SetLength).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

}  // namespace kez
