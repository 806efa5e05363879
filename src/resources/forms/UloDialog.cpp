// The allocation library's dialog base.
#include "resources/forms/UloDialog.h"

#include "core/forms/FormPlacement.h"

namespace qor::resources {

TUloDialog::TUloDialog(QWidget* parent) : QDialog(parent) {}

std::string TUloDialog::FormName() const { return core::FormSectionName(*this); }

void TUloDialog::done(int result) {
    core::SaveFormPlacement(*this);
    QDialog::done(result);
}

void TUloDialog::RestorePlacement() { core::RestoreFormPlacement(*this); }

}  // namespace qor::resources
