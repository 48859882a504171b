#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/assets/Font.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIFont.h"

namespace kez::testing {

// A bitmap font made at size 20 whose printable ASCII characters advance 10
// ("i" 5, "W" 15) and fill a 10 x 20 cell from its top left, in a 320 x 320
// texture, so that every measure in a test is exact.
inline UIFont* MakeFixedFont(const std::string& name = "Fixed") {
    UIFont* font = engine::GameObject::Create(name)->AddComponent<UIFont>();
    font->charSize = 20;
    font->texWidth = 320;
    font->texHeight = 320;
    for (int c = 32; c < 127; ++c) {
        BMGlyph g;
        g.index = c;
        g.x = (c % 32) * 10;
        g.y = (c / 32) * 20;
        g.width = c == ' ' ? 0 : 10;
        g.height = c == ' ' ? 0 : 20;
        g.advance = c == 'i' ? 5 : (c == 'W' ? 15 : 10);
        font->AddGlyph(g);
    }
    return font;
}

// DejaVu Sans (Debian's fonts-dejavu-core) as an engine dynamic font.
inline std::shared_ptr<engine::Font> LoadDejaVu() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    auto font = std::make_shared<engine::Font>();
    font->SetName("DejaVuSans");
    font->fontData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    font->dynamic = !font->fontData.empty();
    return font;
}

}  // namespace kez::testing
