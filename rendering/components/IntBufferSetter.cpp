/*
 * Keeps a list of integers and a constant buffer of the same length in step. SetLength must come
 * first, as it sizes both; callers then fill data and call setData to upload and bind it. A failed
 * creation, upload or bind clears _support, after which setData returns at once.
 */
#include "rendering/components/IntBufferSetter.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<IntBufferSetter>(&IntBufferSetter::ReadFields);
    return true;
}();
}  // namespace

void IntBufferSetter::SetLength(int n) {
    (void)kRegistered;
    if (n < 0) {
        engine::Debug::LogError("IntBufferSetter: Length " + std::to_string(n) + " refused on " + gameObject()->name() +
                                ": a length is not negative");
        return;
    }
    length = n;
    // Truncated, so a length of 10 gives 3.
    matrixSize = int(std::sqrt(double(n)));
    data.assign(std::size_t(n), 0);
    // The old buffer is released before its handle is replaced.
    if (gb) gb->Release();
    gb = engine::GraphicsBuffer::Create(engine::GraphicsBuffer::Target::Constant, n, 4);
    if (!gb) _support = false;
}

void IntBufferSetter::setData() {
    if (!_support) return;
    if (int(data.size()) != length) {
        engine::Debug::LogError("IntBufferSetter: " + std::to_string(data.size()) + " integers for a buffer of " +
                                std::to_string(length) + " on " + gameObject()->name() + ": not uploaded");
        return;
    }
    if (!gb) {
        engine::Debug::LogError("IntBufferSetter: no buffer on " + gameObject()->name() + ": set Length first");
        return;
    }
    // The bind runs only after a successful upload; its size is in bytes, four per integer.
    if (!gb->SetData(data) || !engine::Shader::SetGlobalConstantBuffer(bufferName, gb, 0, length * 4)) _support = false;
}

void IntBufferSetter::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<IntBufferSetter&>(component);
    if (!f.is_object()) return;
    if (auto it = f.find("bufferName"); it != f.end() && it->is_string()) c.bufferName = it->get<std::string>();
    // Sets the number only; data and the buffer stay as they are until SetLength.
    if (auto it = f.find("length"); it != f.end() && it->is_number_integer()) c.length = it->get<int>();
}

}  // namespace kez
