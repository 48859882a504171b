/*
 * Lays out the two side bars from the process-wide widths that UIRootFitInitializer computes, so
 * the root has to be fitted before Init runs. While those widths are still 0 the surplus is 0 and
 * the window closes.
 */
#include "ui/screen/UIPillarbox.h"

#include "platform/scene/GameObject.h"
#include "ui/screen/UIRootFitInitializer.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UISprite.h"

namespace kez {

namespace {

int Even(int width) { return width % 2 != 0 ? width + 1 : width; }

// Left, top and bottom (or right, top and bottom) to the window's sides.
void HangBar(UISprite& bar, engine::Transform* window, bool left) {
    UIRect::AnchorPoint& side = left ? bar.leftAnchor : bar.rightAnchor;
    // The opposite side loses its target below, which leaves the width for Init to set after the
    // anchors are updated.
    side.Set(window, left ? 0.0f : 1.0f, 0);
    bar.topAnchor.Set(window, 1, 0);
    bar.bottomAnchor.Set(window, 0, 0);
    (left ? bar.rightAnchor : bar.leftAnchor).target = nullptr;
    bar.ResetAndUpdateAnchors();
}

}  // namespace

void UIPillarbox::Init() {
    const int surplus = UIRootFitInitializer::FULL_WIDTH - UIRootFitInitializer::FIXED_WIDTH;
    if (surplus <= 1) {
        Close();
        return;
    }
    const int half = surplus / 2;
    UIPanel* panel = gameObject()->GetComponent<UIPanel>();
    const int leftOffset = panel ? panel->leftAnchor.absolute : 0;
    const int rightOffset = panel ? panel->rightAnchor.absolute : 0;
    if (spriteLeft) {
        HangBar(*spriteLeft, transform(), true);
        // With a surplus of 60 and a left offset of -5, the bar is 30 + 5 = 35 wide, raised to 36.
        // The right offset has the opposite sign, hence the addition there.
        spriteLeft->SetWidth(Even(half - leftOffset));
    }
    if (spriteRight) {
        HangBar(*spriteRight, transform(), false);
        spriteRight->SetWidth(Even(half + rightOffset));
    }
}

}  // namespace kez
