// The compiler's warning box.
#include "rules/forms/WarningForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "rules/RuleCompileRun.h"

namespace qor::rules {

// Shows one warning in a modal box and hands the user's choice back as the dialog result. Each
// button closes the box through done() with its own kWarn code, and Escape reaches the code of
// Stop Compile through reject(), so the caller reads the answer from the result alone.
TfmWarning::TfmWarning(QWidget* parent) : QDialog(parent) {
    setWindowTitle("WARNING");
    // These hints leave the title bar without a close button, so the box is left by a button or
    // the keyboard.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    lblMessageText = new QLabel(this);
    lblMessageText->setWordWrap(true);
    layout->addWidget(lblMessageText);
    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton("OK", this);
    btnOKForRule = new QPushButton("OK for Rule", this);
    btnOKForCompile = new QPushButton("OK for Compile", this);
    btnStopCompile = new QPushButton("Stop Compile", this);
    btnOK->setDefault(true);
    for (auto [button, result] : {std::pair{btnOK, kWarnShow},
                                  {btnOKForRule, kWarnQuietForRule},
                                  {btnOKForCompile, kWarnQuietForCompile},
                                  {btnStopCompile, kWarnStop}}) {
        buttons->addWidget(button);
        // A plain copy, because a lambda cannot capture a structured binding before C++20.
        const int r = result;
        connect(button, &QPushButton::clicked, this, [this, r] { done(r); });
    }
    layout->addLayout(buttons);
}

void TfmWarning::SetMessage(const std::string& text) {
    lblMessageText->setText(QString::fromStdString(ui::DisplayText(text)));
}

// Escape stops the compile.
void TfmWarning::reject() { done(kWarnStop); }

}  // namespace qor::rules
