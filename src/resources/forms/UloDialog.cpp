// The allocation library's dialog base.
#include "resources/forms/UloDialog.h"

#include <QShowEvent>
#include <utility>

#include "core/forms/FormPlacement.h"
#include "platform/log/Log.h"

namespace qor::resources {

TUloDialog::TUloDialog(QWidget* parent) : QDialog(parent) {}

std::string TUloDialog::FormName() const { return core::FormSectionName(*this); }

void TUloDialog::done(int result) {
    // Closed while it shows, the window would be hidden before its loop starts and yet put on the screen
    // by the show under way: a window that nothing closes any more over a loop that nothing ends.
    if (loadingWhenShown_ || working_) {
        closeAsked_ = result;
        return;
    }
    core::SaveFormPlacement(*this);
    QDialog::done(result);
}

void TUloDialog::RestorePlacement() { core::RestoreFormPlacement(*this); }

void TUloDialog::LoadWhenShown(const QShowEvent& event, const char* what, const std::function<void()>& load) {
    if (event.spontaneous()) return;
    loadingWhenShown_ = true;
    try {
        load();
    } catch (const ui::UnexpectedPrompt&) {
        // Nothing may leave an event handler; the scripted user keeps the failure.
    } catch (const std::exception& e) {
        log::Warning(std::string("allocation: ") + what + ": " + e.what());
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
    loadingWhenShown_ = false;
    // The loop that shows the window runs this once the show is over.
    if (const std::optional<int> result = std::exchange(closeAsked_, std::nullopt))
        QMetaObject::invokeMethod(
            this, [this, r = *result] { done(r); }, Qt::QueuedConnection);
}

void TUloDialog::WhileWorking(const std::function<std::optional<ui::ModalResult>()>& work) {
    working_ = true;
    std::optional<ui::ModalResult> result;
    try {
        result = work();
    } catch (...) {
        working_ = false;
        closeAsked_.reset();
        throw;
    }
    working_ = false;
    const std::optional<int> asked = std::exchange(closeAsked_, std::nullopt);
    if (result)
        Finish(*result);
    else if (asked)
        done(*asked);
}

}  // namespace qor::resources
