/*
 * Opens the screen-fit numbers and the adaptive widget to Lua. The numbers are static fields, so a
 * script's write changes the value for the whole process. The widget's type is per object, while
 * its delegate is shared by all widgets.
 */
#include "scripting/ScreenFitBinding.h"

#include "platform/lua/Lua.h"
#include "ui/screen/ScreenFitWidgets.h"
#include "ui/screen/UIRootFitInitializer.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {

void RegisterScreenFit(engine::LuaState& state) {
    using F = UIRootFitInitializer;
    // Writing one value does not recompute the others: a script that changes FULL_HEIGHT must also
    // set FULL_CENTER_Y if the two are to agree.
    engine::LuaClass<F>(state, "UIRootFitInitializer")
        .Inherits<engine::Behaviour>()
        .StaticField("FULL_WIDTH", &F::FULL_WIDTH)
        .StaticField("FULL_HEIGHT", &F::FULL_HEIGHT)
        .StaticField("FULL_CENTER_Y", &F::FULL_CENTER_Y)
        .StaticField("FIXED_WIDTH", &F::FIXED_WIDTH)
        .StaticField("FIXED_HEIGHT", &F::FIXED_HEIGHT)
        .StaticField("FIXED_CENTER_Y", &F::FIXED_CENTER_Y)
        .StaticField("NOTCH_FIXED_TOP", &F::NOTCH_FIXED_TOP)
        .StaticField("NOTCH_FIXED_BOTTOM", &F::NOTCH_FIXED_BOTTOM)
        .StaticField("NOTCH_FIXED_WIDTH", &F::NOTCH_FIXED_WIDTH)
        .StaticField("NOTCH_FIXED_HEIGHT", &F::NOTCH_FIXED_HEIGHT)
        .StaticField("NOTCH_FIXED_CENTER_Y", &F::NOTCH_FIXED_CENTER_Y);
    using A = AdaptiveWidget;
    engine::LuaClass<A>(state, "AdaptiveWidget")
        .Inherits<engine::Behaviour>()
        .Property(
            "type", [](const A& a) { return static_cast<int>(a.type); },
            [](A& a, int t) {
                // Numbers outside 0 to 3 are ignored without an error: assigning 4 to a widget of
                // type 2 leaves it at 2.
                if (t >= 0 && t <= 3) a.type = static_cast<AdaptiveWidgetType>(t);
            })
        .StaticProperty(
            "adaptiveDelegate", [] { return A::adaptiveDelegate; },
            [](A::AdaptiveDelegate d) { A::adaptiveDelegate = std::move(d); })
        // AdaptiveWidget.AdaptiveDelegate(fn): the delegate made from a script function.
        .Static("AdaptiveDelegate", [](A::AdaptiveDelegate d) { return d; });
}

}  // namespace kez
