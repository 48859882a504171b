#include "platform/app/TouchScreenKeyboard.h"

namespace engine {

std::shared_ptr<TouchScreenKeyboard> TouchScreenKeyboard::Open(std::string text, Options options) {
    auto keyboard = std::make_shared<TouchScreenKeyboard>();
    keyboard->text = std::move(text);
    keyboard->active = true;
    keyboard->options_ = std::move(options);
    return keyboard;
}

}  // namespace engine
