#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Color.h"
#include "platform/scene/Component.h"

namespace kez {

// The interface label: a text with BBCode-style markup, a tint colour and a
// bold flag. Setting the text re-processes it only when something changed.
class UILabel : public engine::Component {
public:
    ENGINE_COMPONENT(UILabel)

    // One printed run of the processed text with its colour.
    struct Run {
        std::string text;
        engine::Color color;
        bool bold = false;
    };

    // The shown text (with the bold wrapping when it applies).
    const std::string& text() const { return mText; }
    // No text becomes empty text; the two characters "\" "n" become a line
    // break; with bold and markup on, the shown text is "[b]{0}[/b]" while the
    // given text is kept as the plain text.
    void SetText(std::optional<std::string_view> value);
    const std::string& plainText() const { return mPlainText; }

    bool bold() const { return mBold; }
    void SetBold(bool bold) { mBold = bold; }
    // Whether the text's markup is interpreted (on by default).
    bool supportEncoding() const { return mEncoding; }
    void SetSupportEncoding(bool on);

    // The tint of text without a colour tag.
    engine::Color color() const { return mColor; }
    void SetColor(engine::Color color);

    // The printed text without markup, and its runs by colour.
    const std::string& processedText() const { return mProcessedText; }
    const std::vector<Run>& runs() const { return mRuns; }
    // How often the text was processed (it is processed only on change).
    int processCount() const { return mProcessCount; }

    void ProcessText();

private:
    std::string mText;
    std::string mPlainText;
    bool mBold = false;
    bool mEncoding = true;
    engine::Color mColor = engine::Color::white();
    std::string mProcessedText;
    std::vector<Run> mRuns;
    int mProcessCount = 0;
};

}  // namespace kez
