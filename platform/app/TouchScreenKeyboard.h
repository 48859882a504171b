#pragma once

#include <memory>
#include <string>

namespace engine {

// The engine's touch-screen keyboard. There is no screen here: a keyboard
// keeps what it was opened with and the state that the device (a test, the
// client's options) gives it.
class TouchScreenKeyboard {
public:
    struct Options {
        int keyboardType = 0;  // 0: the default keyboard
        bool autocorrection = true;
        bool multiline = false;
        bool secure = false;
        bool alert = false;
        std::string textPlaceholder;
    };

    // A keyboard shown with the text; it is active until it is closed.
    static std::shared_ptr<TouchScreenKeyboard> Open(std::string text, Options options);

    const Options& options() const { return options_; }

    // Whether the keyboard hides its own edit line above the keys (the text
    // then shows only in the application's field). Applies to every keyboard.
    static inline bool hideInput = false;
    // hideInput as it was when this keyboard was opened.
    bool editLineHidden() const { return editLineHidden_; }

    std::string text;
    bool active = false;
    // The user finished (done) or dismissed (wasCanceled) the keyboard.
    bool done = false;
    bool wasCanceled = false;

private:
    Options options_;
    bool editLineHidden_ = false;
};

}  // namespace engine
