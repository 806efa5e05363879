// The program's own message box without widgets.
#include "core/MessageBoxLayout.h"

#include <algorithm>

namespace qor::core {

// Works out a message box as plain data, with no widget touched. A button set becomes an ordered
// list with results and key roles, a kind becomes its caption, and measured sizes become
// positions. The three functions share no state; the caller passes the number of buttons into the
// layout through its input.
std::vector<MessageBoxButton> MessageBoxButtons(ui::MsgButton buttons) {
    struct Kind {
        ui::MsgButton member;
        const char* caption;
        int result;
    };
    // The order of this table is the order on screen, whatever the bit order of the set.
    static const Kind kinds[] = {
        {ui::MsgButton::Yes, "&Yes", 6},       {ui::MsgButton::No, "&No", 7},
        {ui::MsgButton::OK, "OK", 1},          {ui::MsgButton::Cancel, "Cancel", 2},
        {ui::MsgButton::Abort, "Abort", 3},    {ui::MsgButton::Retry, "&Retry", 4},
        {ui::MsgButton::Ignore, "&Ignore", 5}, {ui::MsgButton::All, "&All", 8},
        {ui::MsgButton::Help, "&Help", 0},
    };
    std::vector<MessageBoxButton> out;
    for (const Kind& k : kinds)
        if (ui::Has(buttons, k.member))
            out.push_back(
                MessageBoxButton{k.member, k.caption, k.result,
                                 k.member == ui::MsgButton::Yes || k.member == ui::MsgButton::OK,
                                 k.member == ui::MsgButton::No || k.member == ui::MsgButton::Cancel});
    return out;
}

std::string_view MessageBoxKindCaption(ui::MsgKind kind) {
    switch (kind) {
        case ui::MsgKind::Warning:
            return "Warning";
        case ui::MsgKind::Error:
            return "Error";
        case ui::MsgKind::Information:
            return "Information";
        case ui::MsgKind::Confirmation:
            return "Confirm";
        default:
            return "";
    }
}

MessageBoxLayout LayOutMessageBox(const MessageBoxInput& in) {
    MessageBoxLayout l;
    const bool icon = in.iconWidth > 0;
    // The taller of icon and text starts at 10 and the other is centred on it. A 32-high icon
    // beside 16-high text puts the text at 10 + 16 - 8 = 18 and the buttons at 52.
    if (icon && in.iconHeight > in.textHeight) {
        l.iconTop = 10;
        l.labelTop = l.iconTop + in.iconHeight / 2 - in.textHeight / 2;
        l.buttonTop = l.iconTop + in.iconHeight + 10;
    } else {
        l.labelTop = 10;
        l.iconTop = l.labelTop + in.textHeight / 2 - in.iconHeight / 2;
        l.buttonTop = l.labelTop + in.textHeight + 10;
    }
    l.clientWidth = std::max(l.clientWidth, icon ? in.iconWidth + in.textWidth + 30 : in.textWidth + 30);
    if (in.buttonCount > 0) l.clientHeight = std::max(l.clientHeight, l.buttonTop + 35);
    l.labelLeft = icon ? l.iconLeft + in.iconWidth + 10 : l.iconLeft;
    for (int i = 0; i < in.buttonCount; ++i) {
        l.buttonLefts.push_back(85 * i);
        l.clientWidth = std::max(l.clientWidth, 85 * i + 127);
    }
    if (in.buttonCount > 0) {
        // The lefts so far are relative, one button every 85. Two buttons in a client 212 wide
        // give (212 - 154) / 3 = 19, so 0 and 85 become 19 and 104.
        const int spread =
            (l.clientWidth - MessageBoxLayout::kButtonWidth * in.buttonCount) / (in.buttonCount + 1);
        for (int& left : l.buttonLefts) left += spread;
    }
    // A note without buttons and caption is only as high as its text block.
    if (in.buttonCount == 0 && in.captionEmpty) {
        // Here the client height follows from the form height, the reverse of the other branch, so
        // the default minimum of 55 does not apply.
        l.formHeight = l.buttonTop + 8;
        l.clientHeight = l.formHeight - in.frameHeight;
    } else {
        l.formHeight = l.clientHeight + in.frameHeight;
    }
    const int formWidth = l.clientWidth + in.frameWidth;
    if (in.centred) {
        l.formLeft = in.screenWidth / 2 - formWidth / 2;
        l.formTop = in.screenHeight / 2 - l.formHeight / 2;
    } else {
        l.formLeft = in.x;
        l.formTop = in.y;
        // Needs the final form size. At x 900, a form 200 wide on a 1024 screen moves to 819.
        if (l.formLeft + formWidth > in.screenWidth) l.formLeft = in.screenWidth - formWidth - 5;
        if (l.formTop + l.formHeight > in.screenHeight) l.formTop = in.screenHeight - l.formHeight - 5;
    }
    l.secondsTop = l.clientHeight - in.secondsLabelHeight - 10;
    l.secondsLeft = l.clientWidth - in.secondsLabelWidth - 10;
    return l;
}

}  // namespace qor::core
