/*
 * Exposes read-only bytes, also as text, through a view whose memory is held by a type-erased
 * owner, either its own vector or storage shared with others.
 */
#pragma once

#include <span>
#include <string_view>

#include "platform/assets/Asset.h"

namespace engine {

class TextAsset : public Asset {
    KEZ_OBJECT_TYPE_DECL(TextAsset)
public:
    TextAsset() = default;
    explicit TextAsset(std::vector<std::uint8_t> bytes) {
        auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        // The view is taken before the owner is moved; moving the shared pointer leaves the
        // vector's bytes where they are.
        view_ = {owned->data(), owned->size()};
        storage_ = std::move(owned);
    }
    // Bytes viewed in place inside memory that `storage` keeps alive.
    TextAsset(std::shared_ptr<const void> storage, std::span<const std::uint8_t> bytes)
        : storage_(std::move(storage)), view_(bytes) {}
    std::span<const std::uint8_t> bytes() const { return view_; }
    std::string_view text() const { return {reinterpret_cast<const char*>(view_.data()), view_.size()}; }

protected:
    void OnUnload() override {
        // Views handed out earlier do not keep the bytes alive.
        view_ = {};
        storage_.reset();
    }

private:
    std::shared_ptr<const void> storage_;
    std::span<const std::uint8_t> view_;
};

}  // namespace engine
