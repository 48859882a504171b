#include "ui/screen/UIRootFitInitializer.h"

#include "platform/loop/ResetList.h"

namespace kez {

void UIRootFitInitializer::ResetValues() {
    FULL_WIDTH = FULL_HEIGHT = FULL_CENTER_Y = 0;
    FIXED_WIDTH = FIXED_HEIGHT = FIXED_CENTER_Y = 0;
    NOTCH_FIXED_TOP = NOTCH_FIXED_BOTTOM = NOTCH_FIXED_WIDTH = NOTCH_FIXED_HEIGHT = NOTCH_FIXED_CENTER_Y = 0;
}

namespace {
const bool kResets = engine::ResetList::Add("UIRootFitInitializer", &UIRootFitInitializer::ResetValues);
}  // namespace

}  // namespace kez
