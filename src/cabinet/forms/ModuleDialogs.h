// How the cabinet window's dispatch opens a rail module's settings window: made for the slot's module
// with the main window as parent and shown modally; a module that cannot be read is reported instead.
#pragma once

#include <exception>
#include <memory>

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

}  // namespace qor::cabinet
