// Small helpers the allocation library's routines share.
#pragma once

#include <string>

#include "platform/ui/Prompt.h"

namespace qor::resources {

// A message with only an OK button, a warning unless told otherwise.
inline void Tell(const std::string& text, ui::MsgKind kind = ui::MsgKind::Warning) {
    ui::Prompt().MessageDlg(text, kind, ui::MsgButton::OK);
}

}  // namespace qor::resources
