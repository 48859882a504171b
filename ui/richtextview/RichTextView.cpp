/*
 * Turns markup into child objects: Redraw compiles the text at the layout width, clears the old
 * children and draws the new ones under this transform. SetHtml runs it at once for a new value,
 * while Execute only raises a flag that the next Update acts on. The compiler is held from Awake
 * to OnDestroy; without one, nothing is drawn and the size getters give 0.
 */
#include "ui/richtextview/RichTextView.h"

#include <vector>

#include "platform/app/Screen.h"
#include "platform/loop/Time.h"
#include "platform/scene/GameObject.h"
#include "ui/richtext/QsCompiler.h"
#include "ui/richtext/QsEngine.h"
#include "ui/toolkit/UIScrollView.h"

namespace kez {

RichTextView::RichTextView() = default;
RichTextView::~RichTextView() = default;

void RichTextView::Awake() { compiler_ = quillset::QsEngine::GetCompiler(); }

void RichTextView::OnDestroy() { compiler_.reset(); }

void RichTextView::SetHtml(const std::string& value) {
    if (value == _html) {
        if (value.empty()) DestroyChildren();
        return;
    }
    _html = value;
    changed_ = true;
    // Before Awake there is no compiler; changed_ stays set, and Update draws the text once there
    // is one.
    if (!compiler_) return;
    compiler_->SetIsMergeSameTextChunks(isMergeSameTextChunks);
    Redraw();
}

void RichTextView::Update() {
    if (changed_ && compiler_) Redraw();
}

int RichTextView::LayoutWidth() const { return maxLineWidth > 0 ? maxLineWidth : engine::Screen::width(); }

void RichTextView::Redraw() {
    compiler_->Compile(_html, LayoutWidth(), newLineGap);
    // Must come before Draw, or the new children would be destroyed as well.
    DestroyChildren();
    compiler_->Draw(engine::Time::deltaTime(), std::any(transform()), maxLineNums);
    changed_ = false;
    if (autoScroll != AutoScrollType::MANUAL) StartCoroutine(ResetScrollAtEndOfFrame());
}

void RichTextView::DestroyChildren() {
    // Gathers the children first, so destroying one can't shift the indexes still to be read.
    std::vector<engine::GameObject*> children;
    for (int i = 0; i < transform()->childCount(); ++i) children.push_back(transform()->GetChild(i)->gameObject());
    for (engine::GameObject* child : children) engine::Object::Destroy(child);
}

engine::Routine RichTextView::ResetScrollAtEndOfFrame() {
    co_await engine::WaitForEndOfFrame();
    engine::Transform* parent = transform()->parent();
    UIScrollView* scroll = parent ? parent->gameObject()->GetComponentInParent<UIScrollView>() : nullptr;
    if (scroll) scroll->ResetPosition();
}

int RichTextView::getCompilerHeight() const { return compiler_ ? compiler_->CompiledHeight() : 0; }
int RichTextView::getDrewHeight() const { return compiler_ ? compiler_->DrewHeight() : 0; }
int RichTextView::getMaxWidth() const { return compiler_ ? compiler_->MaxWidth() : 0; }
int RichTextView::getLineNum() const { return compiler_ ? compiler_->getLineNum() : 0; }

}  // namespace kez
