#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ui/toolkit/InputKeyboard.h"

namespace kez {

class KeyboardWrapper;

// The text inputs' keyboard slot on the system's soft keyboard: the host
// keyboard is the one KeyboardWrapper instance (the SDK bridge shows it and
// forwards its input-method events); the engine keyboard, opened with its
// edit line, gets a new wrapper per opening. Warnings go through the
// logging front end and its level filter. Host calls that fail are logged
// and leave the slot as a closed keyboard would.
class UIInputKeyboard final : public InputKeyboard {
public:
    // Puts the slot into the toolkit's seams (once per process is enough).
    static void Install();
    static void Uninstall();
    static UIInputKeyboard& Get();
    // The keyboard in the slot, or null.
    KeyboardWrapper* Current() const;

    bool OpenHost(const Options& options) override;
    bool OpenEngine(std::string_view text, const Options& options) override;
    bool isOpen() const override { return Current() != nullptr; }
    void Release() override;
    bool active() const override;
    void SetActive(bool value) override;
    bool done() const override;
    bool wasCanceled() const override;
    void ReadText(std::string& out) const override;
    void SetText(std::string_view text) override;
    int composingLen() const override;
    int leftMoveLen() const override;
    bool isComposingBeforeInput() const override;
    void Reset() override;
    void ForceFinishComposing() override;
    bool WarningsShown() const override;
    void Warning(std::string_view text) override;

    // The process-wide reset: the slot is emptied.
    void Clear();

private:
    bool host_ = false;
    std::shared_ptr<KeyboardWrapper> wrapped_;
};

}  // namespace kez
