// What the cabinet windows' sources share at file level: text conversion between the logic and the
// widgets, the message boxes and the label length. Private to src/cabinet/forms.
#pragma once

#include <QString>
#include <cstddef>
#include <string>

#include "core/forms/QtText.h"
#include "platform/ui/Prompt.h"

namespace qor::cabinet::detail {

using core::Q;
inline std::string S(const QString& s) { return s.toStdString(); }

inline void Info(const std::string& text) {
    ui::Prompt().MessageDlg(text, ui::MsgKind::Information, ui::MsgButton::OK);
}
inline void ShowError(const std::string& text) {
    ui::Prompt().MessageDlg(text, ui::MsgKind::Error, ui::MsgButton::OK);
}

// The longest label a rail module's grid accepts.
inline constexpr std::size_t kLabelLength = 40;

}  // namespace qor::cabinet::detail
