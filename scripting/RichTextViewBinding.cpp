/*
 * Gives the scripts access to the rich-text view, its character-table setup and the demo component
 * that owns a link callback. Most members are bound straight to the C++ ones, while values that
 * need adapting pass through small lambdas: nil text becomes empty and the scroll mode travels as
 * an integer. The link callback is wrapped on the way in and unwrapped on the way out, so the
 * setter and the getter must agree on the wrapper type.
 */
#include "scripting/RichTextViewBinding.h"

#include <optional>
#include <string>

#include "core/KEZLog.h"
#include "platform/lua/Lua.h"
#include "platform/scene/Behaviour.h"
#include "scripting/EnumTable.h"
#include "ui/richtextview/RichTextDemo.h"
#include "ui/richtextview/RichTextView.h"
#include "ui/richtextview/RichTextViewUtils.h"

namespace kez {
namespace {

// The scripts' link handler, kept so that reading it back gives it again.
struct ScriptLinkHandler {
    engine::LuaFunction fn;
    void operator()(const std::string& linkText) const {
        // A failed call ends here as a warning, so the code that raised the click carries on.
        if (!fn.Invoke(linkText)) KEZLog::Warning("RichTextDemo", "onLinkClick raised an error");
    }
};

}  // namespace

void RegisterRichTextView(engine::LuaState& state) {
    using V = RichTextView;
    using Text = std::optional<std::string>;
    engine::LuaClass<V>(state, "RichTextView")
        .Inherits<engine::Behaviour>()
        .Field("_html", &V::_html)
        .Property(
            "html", [](const V& v) { return v.html(); }, [](V& v, Text html) { v.SetHtml(html.value_or("")); })
        .Field("maxLineWidth", &V::maxLineWidth)
        .Field("maxLineNums", &V::maxLineNums)
        .Property(
            "autoScroll", [](const V& v) { return static_cast<int>(v.autoScroll); },
            [](V& v, int type) { v.autoScroll = static_cast<V::AutoScrollType>(type); })
        .Field("isMergeSameTextChunks", &V::isMergeSameTextChunks)
        .Field("newLineGap", &V::newLineGap)
        .Field("isArabicFlip", &V::isArabicFlip)
        .StaticField("LINE_GAP", &V::LINE_GAP)
        .Method("Execute", &V::Execute)
        .Method("getCompilerHeight", &V::getCompilerHeight)
        .Method("getDrewHeight", &V::getDrewHeight)
        .Method("getMaxWidth", &V::getMaxWidth)
        .Method("getLineNum", &V::getLineNum);
    // autoScroll crosses as a plain number, so these values must match V::AutoScrollType: a script
    // assigning 2 gets AUTO_BOTTOM.
    SetEnumTable(state, "RichTextView.AutoScrollType", {{"MANUAL", 0}, {"AUTO_TOP", 1}, {"AUTO_BOTTOM", 2}});

    engine::LuaClass<RichTextViewUtils>(state, "RichTextViewUtils").Static("initUnicodeDictionary", [](Text str) {
        RichTextViewUtils::initUnicodeDictionary(str.value_or(""));
    });

    using D = RichTextDemo;
    engine::LuaClass<D>(state, "RichTextDemo")
        .Inherits<engine::Behaviour>()
        .Method("Start", &D::Start)
        .Method("FixedUpdate", &D::FixedUpdate)
        .Method("getRichTextView", &D::getRichTextView)
        .ReadOnlyField("updateTime", &D::updateTime)
        .Property(
            "onLinkClick",
            [](const D& d) -> D::OnLinkClick {
                // target finds the wrapper only if the setter below stored it; a handler set from
                // C++ is returned as it stands.
                if (const auto* s = d.onLinkClick.target<ScriptLinkHandler>())
                    return engine::lua_detail::LuaDelegate<void, const std::string&>{s->fn.Cell()};
                return d.onLinkClick;
            },
            [](D& d, engine::LuaFunction fn) {
                // A function that is not alive clears the slot, leaving no wrapper around nothing.
                d.onLinkClick = fn.IsAlive() ? D::OnLinkClick(ScriptLinkHandler{std::move(fn)}) : nullptr;
            });
}

}  // namespace kez
