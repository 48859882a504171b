#pragma once

#include <limits>
#include <string>

#include "platform/loop/Coroutine.h"
#include "platform/scene/Behaviour.h"
#include "ui/richtext/Pool.h"

namespace kez {

namespace quillset {
class QsCompiler;
}

// Shows markup text: compiles it at its width and draws it as child labels
// and sprites, again whenever the markup changes.
class RichTextView : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(RichTextView)

    enum class AutoScrollType { MANUAL = 0, AUTO_TOP = 1, AUTO_BOTTOM = 2 };
    static inline int LINE_GAP = 5;

    RichTextView();
    ~RichTextView() override;

    // The markup; writing it directly marks no change.
    std::string _html;
    int maxLineWidth = 0;
    int maxLineNums = std::numeric_limits<int>::max();
    AutoScrollType autoScroll = AutoScrollType::MANUAL;
    bool isMergeSameTextChunks = false;
    int newLineGap = 5;
    bool isArabicFlip = false;

    const std::string& html() const { return _html; }
    // A new value compiles and redraws at once; the empty text clears the
    // children even when it is already the markup.
    void SetHtml(const std::string& value);
    // Recompiles and redraws at the next frame update.
    void Execute() { changed_ = true; }

    int getCompilerHeight() const;
    int getDrewHeight() const;
    int getMaxWidth() const;
    int getLineNum() const;
    const quillset::QsCompiler* compiler() const { return compiler_.get(); }

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    void Redraw();
    void DestroyChildren();
    int LayoutWidth() const;
    engine::Routine ResetScrollAtEndOfFrame();

    bool changed_ = false;
    quillset::PoolPtr<quillset::QsCompiler> compiler_;
};

}  // namespace kez
