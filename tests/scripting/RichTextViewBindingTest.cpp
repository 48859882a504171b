// The rich-text view driven from a real script: markup compiled through the
// host, the layout getters, and a script link handler reached by a tap.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/lua/Lua.h"
#include "scripting/EngineBinding.h"
#include "scripting/RichTextViewBinding.h"
#include "tests/support/LuaEval.h"
#include "tests/ui/richtextview/RichTextFixture.h"

namespace richtext_env {
namespace {

// Puts a Lua state next to a rich-text view made by the base fixture. The script reaches the view
// through the global demo, while the tests keep the C++ pointer to the same view and compare both
// sides.
class RichTextViewBindingTest : public RichTextTest {
protected:
    void SetUp() override {
        RichTextTest::SetUp();
        view = View();
        state = std::make_unique<engine::LuaState>();
        state->SetReporter([this](const std::string& m, const std::string&) { reports.push_back(m); });
        kez::RegisterEngineClasses(*state);
        kez::RegisterRichTextView(*state);
        // Pushes the demo object and pops it into a global, so that the script has a way in
        // without a lookup by name.
        engine::LuaStack<kez::RichTextDemo*>::Push(state->L(), demo);
        lua_setglobal(state->L(), "demo");
    }
    void TearDown() override {
        // The state is closed before the base fixture takes down the view, because handlers set by
        // scripts refer to this state.
        state.reset();
        RichTextTest::TearDown();
    }
    void Run(const std::string& code) { EXPECT_TRUE(state->DoString(code)) << (reports.empty() ? "" : reports.back()); }
    std::string Eval(const std::string& expr) { return kez::test::EvalText(*state, expr); }

    kez::RichTextView* view = nullptr;
    std::unique_ptr<engine::LuaState> state;
    std::vector<std::string> reports;
};

TEST_F(RichTextViewBindingTest, ScriptMarkupCompilesAndItsLinkHandlerIsCalled) {
    // The link handler is in place before the markup is assigned, and assigning html is what
    // compiles the view.
    Run(R"(
        view = demo:getRichTextView()
        clicked = {}
        demo.onLinkClick = function(href) clicked[#clicked + 1] = href end
        view.maxLineWidth = 0
        view.html = '<a href="go">Go</a>'
    )");
    EXPECT_EQ(view->html(), R"(<a href="go">Go</a>)");
    EXPECT_EQ(view->maxLineWidth, 0);
    // The test stops here if the count is wrong, since the tap below indexes the first label.
    ASSERT_EQ(Children(view, "label").size(), 1u);
    EXPECT_EQ(Eval("view:getLineNum()"), "1");
    EXPECT_EQ(Eval("view:getCompilerHeight()"), std::to_string(view->getCompilerHeight()));
    EXPECT_EQ(Eval("view:getMaxWidth()"), std::to_string(view->getMaxWidth()));

    // The position is kept in a variable because the second tap goes to the same spot.
    const engine::Vector3 at = Children(view, "label")[0]->transform()->localPosition();
    Tap(Screen(at.x, at.y));
    // One tap gives one call, and the handler receives the href value, go, not the visible text
    // Go.
    EXPECT_EQ(Eval("#clicked .. ':' .. tostring(clicked[1])"), "1:go");

    // A handler that raises is logged, and the view keeps working.
    Run("demo.onLinkClick = function() error('boom') end");
    Tap(Screen(at.x, at.y));
    // The new handler raises before it could add anything, so the count stays at 1 from the first
    // tap.
    EXPECT_EQ(Eval("#clicked"), "1");

    // A nil markup clears the view.
    Run("view.html = nil");
    // Lua nil arrives as an empty string, and the labels built from the old markup are gone as
    // well.
    EXPECT_EQ(view->html(), "");
    EXPECT_TRUE(Children(view).empty());
}

}  // namespace
}  // namespace richtext_env
