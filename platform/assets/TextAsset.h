#pragma once

#include <string_view>

#include "platform/assets/Asset.h"

namespace engine {

class TextAsset : public Asset {
    KEZ_OBJECT_TYPE_DECL(TextAsset)
public:
    TextAsset() = default;
    explicit TextAsset(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::string_view text() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }

protected:
    void OnUnload() override { std::vector<std::uint8_t>().swap(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace engine
