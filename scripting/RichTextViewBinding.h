#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the rich-text view for the scripts: RichTextView (_html, html, the
// layout settings, LINE_GAP, Execute and the four size getters, the
// enumeration RichTextView.AutoScrollType), RichTextViewUtils
// (initUnicodeDictionary) and RichTextDemo (Start, FixedUpdate,
// getRichTextView, onLinkClick). A nil markup counts as the empty text. A
// link handler that raises is logged with the tag "RichTextDemo". The engine
// classes must be bound first.
void RegisterRichTextView(engine::LuaState& state);

}  // namespace kez
