// Small helpers the workspace's routines share.
#pragma once

#include <string>

#include "platform/ui/Prompt.h"

namespace qor::workspace {

inline void Inform(const std::string& text) {
    ui::Prompt().MessageDlg(text, ui::MsgKind::Information, ui::MsgButton::OK);
}

inline void ShowError(const std::string& text) {
    ui::Prompt().MessageDlg(text, ui::MsgKind::Error, ui::MsgButton::OK);
}

}  // namespace qor::workspace
