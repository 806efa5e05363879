// The program's own message box, without widgets: its buttons with their captions and results, its
// layout from the measured sizes of icon and text, and its count-down.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Prompt.h"

namespace qor::core {

// The result of a box whose count-down ran out.
inline constexpr int kTimedOutResult = 9;

struct MessageBoxButton {
    ui::MsgButton member;
    std::string caption;
    int result;  // 0: the button closes nothing (Help)
    bool isDefault;
    bool isEscape;
};

// The buttons of a set, left to right. The no-to-all and yes-to-all members have no button kind here
// and give none.
std::vector<MessageBoxButton> MessageBoxButtons(ui::MsgButton buttons);

// The caption of a kind when the caller gives none ("" for the custom kind).
std::string_view MessageBoxKindCaption(ui::MsgKind kind);

struct MessageBoxInput {
    int screenWidth = 1024, screenHeight = 768;
    int iconWidth = 32, iconHeight = 32;  // 0 for the custom kind (no icon)
    int textWidth = 0, textHeight = 0;    // the text measured word-wrapped within half the screen
    int buttonCount = 0;
    bool captionEmpty = false;
    bool centred = true;
    int x = 0, y = 0;                     // where the box goes when not centred
    int frameWidth = 0, frameHeight = 0;  // the window frame around the client area
    int secondsLabelWidth = 0, secondsLabelHeight = 0;
};

struct MessageBoxLayout {
    int iconLeft = 10, iconTop = 0;
    int labelLeft = 10, labelTop = 10;
    int buttonTop = 0;
    std::vector<int> buttonLefts;
    int clientWidth = 140, clientHeight = 55;
    int formLeft = 0, formTop = 0;
    int formHeight = 0;  // the whole form; clientHeight + frame, or the text block + 8 for a bare note
    int secondsLeft = 0, secondsTop = 0;
    static constexpr int kButtonWidth = 77;
    static constexpr int kButtonHeight = 27;
};

MessageBoxLayout LayOutMessageBox(const MessageBoxInput& in);

// The count-down: one tick a second; true when it has run out and the box closes with 9.
class CountDown {
  public:
    explicit CountDown(int seconds) : left_(seconds) {}
    bool Active() const { return left_ > 0; }
    int Left() const { return left_; }
    bool Tick() {
        if (left_ > 0) --left_;
        return left_ == 0;
    }

  private:
    int left_;
};

}  // namespace qor::core
