// Small helpers the allocation library's routines share.
#pragma once

#include <string>

#include "platform/ui/Prompt.h"

namespace qor::resources {

// A message with only an OK button, a warning unless told otherwise.
inline void Tell(const std::string& text, ui::MsgKind kind = ui::MsgKind::Warning) {
    ui::Prompt().MessageDlg(text, kind, ui::MsgButton::OK);
}

// A value typed into the door grid refused as the grid takes it: told beside the grid, which keeps the
// keyboard, so that the keys the user goes on typing reach the next cell instead of a box.
inline void TellTyped(const std::string& text) { ui::Prompt().Notice(text, ui::MsgKind::Warning); }

}  // namespace qor::resources
