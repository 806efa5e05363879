// How the cabinet window's dispatch opens a rail module's settings window: made for the slot's module
// with the main window as parent and shown modally; a module that cannot be read is reported instead.
#pragma once

#include <QString>
#include <QWidget>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"

namespace qor::cabinet {

template <class Form>
void RunModuleDialog(int cabinet, int slot) {
    std::unique_ptr<Form> form;
    try {
        form = std::make_unique<Form>(cabinet, slot, ui::MdiHost() ? ui::MdiHost()->Window() : nullptr);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    ui::Prompt().RunModal(*form);
}

// A label typed into a rail module's grid: the text to store, put through the project's code page and the
// grids' label filter, the user told once in `window`, after the edit, when the filter changed it; nothing
// after the user was told why it was refused (a character the code page lacks, or longer than `maxLength`).
std::optional<std::string> AcceptRailLabel(const QString& text, std::size_t maxLength, QWidget& window);

}  // namespace qor::cabinet
