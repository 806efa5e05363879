// The allocation library's dialog base.
#include "resources/forms/UloDialog.h"

#include <QShowEvent>

#include "core/forms/FormPlacement.h"
#include "platform/log/Log.h"

namespace qor::resources {

TUloDialog::TUloDialog(QWidget* parent) : QDialog(parent) {}

std::string TUloDialog::FormName() const { return core::FormSectionName(*this); }

void TUloDialog::done(int result) {
    core::SaveFormPlacement(*this);
    QDialog::done(result);
}

void TUloDialog::RestorePlacement() { core::RestoreFormPlacement(*this); }

void TUloDialog::LoadWhenShown(const QShowEvent& event, const char* what, const std::function<void()>& load) {
    if (event.spontaneous()) return;
    try {
        load();
    } catch (const ui::UnexpectedPrompt&) {
        // Nothing may leave an event handler; the scripted user keeps the failure.
    } catch (const std::exception& e) {
        log::Warning(std::string("allocation: ") + what + ": " + e.what());
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
}

}  // namespace qor::resources
