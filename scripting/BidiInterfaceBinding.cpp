/*
 * Lets scripts ask for the base level of a text and convert text for display, with one generic
 * wrapper supplying the nil handling of both conversions.
 */
#include "scripting/BidiInterfaceBinding.h"

#include <optional>
#include <string>

#include "platform/lua/Lua.h"
#include "ui/bidi/BidiInterface.h"

namespace kez {

void RegisterBidiInterface(engine::LuaState& state) {
    using Bidi::BidiInterface;
    using Text = std::optional<std::string>;
    // Returns a lambda that keeps its own copy of the converter, so the result stays usable after
    // this function ends.
    auto display = [](auto convert) {
        return [convert](Text text, int level) -> Text {
            // Must precede *text, which is undefined for an empty optional. An empty string is not
            // nil and does reach the converter.
            if (!text) return std::nullopt;
            return convert(*text, level);
        };
    };
    auto plain = display([](const std::string& t, int level) { return BidiInterface::GetDisplay(t, level); });
    auto markup = display([](const std::string& t, int level) { return BidiInterface::GetBBCodeDisplay(t, level); });
    // The one-argument forms forward to the two-argument ones, so GetDisplay(t) gives the same as
    // GetDisplay(t, 2).
    engine::LuaClass<BidiInterface>(state, "Bidi.BidiInterface")
        .Static("GetBaseLevel", [](std::string_view text) { return BidiInterface::GetBaseLevel(text); })
        .Static("GetBBCodeBaseLevel", [](std::string_view text) { return BidiInterface::GetBBCodeBaseLevel(text); })
        .Static("GetHtmlBaseLevel", [](std::string_view text) { return BidiInterface::GetHtmlBaseLevel(text); })
        .Static(
            "GetDisplay", [plain](Text text) { return plain(std::move(text), 2); }, plain)
        .Static(
            "GetBBCodeDisplay", [markup](Text text) { return markup(std::move(text), 2); }, markup);
}

}  // namespace kez
