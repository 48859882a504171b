/*
 * Builds a keyboard from its text and options and marks it active; a registered callback turns the
 * shared hideInput flag off on reset.
 */
#include "platform/app/TouchScreenKeyboard.h"

#include "platform/loop/ResetList.h"

namespace engine {
namespace {

// The constant exists for its initializer, which registers the callback during static
// initialization.
const bool kResetRegistered =
    ResetList::Add("engine.TouchScreenKeyboard", [] { TouchScreenKeyboard::hideInput = false; });

}  // namespace

std::shared_ptr<TouchScreenKeyboard> TouchScreenKeyboard::Open(std::string text, Options options) {
    auto keyboard = std::make_shared<TouchScreenKeyboard>();
    keyboard->text = std::move(text);
    keyboard->active = true;
    keyboard->options_ = std::move(options);
    keyboard->editLineHidden_ = hideInput;
    return keyboard;
}

}  // namespace engine
