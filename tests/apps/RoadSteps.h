// Steps of the whole-program tests that several of them take: detectors added and labelled in a loop
// controller's editor, and Rules > Compile run to its end with its two questions answered No.
#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRoad.h"
#include "core/controls/ColorStringGrid.h"
#include "core/controls/MessageDlg.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "rules/forms/RuleCompileForm.h"

namespace qor::apps::road {

// On the editor's detectors page: one detector of `model` for each (label, serial) on loop 1, each typed
// in (an empty serial left out).
inline void AddLabelledDetectors(ui::ScriptedPrompt& prompt, loopdevices::TfmLPCCfg& loops,
                                 const std::string& model,
                                 const std::vector<std::pair<std::string, std::string>>& detectors) {
    AddDetectors(prompt, loops, static_cast<int>(detectors.size()), model);
    core::TQorColorStringGrid* grid = loops.Grid(1);
    ASSERT_EQ(grid->rowCount(), static_cast<int>(detectors.size()) + 1);
    const int serialColumn = loops.Column(1, "Serial Number");
    const int labelColumn = loops.Column(1, "Label Text");
    for (int row = 1; row <= static_cast<int>(detectors.size()); ++row) {
        const auto& [label, serial] = detectors[static_cast<std::size_t>(row - 1)];
        if (!serial.empty()) grid->SetCell(serialColumn, row, serial);
        grid->SetCell(labelColumn, row, label);
    }
}

// A question box of the program: its text contains `part`; the user presses the button `caption`.
inline void PressOnMessageBox(ui::ScriptedPrompt& prompt, const std::string& part,
                              const std::string& caption) {
    prompt.ExpectModal("TfMsgDlg", [part, caption](ui::IModalForm& f) {
        auto& dlg = dynamic_cast<core::TfMsgDlg&>(f);
        EXPECT_NE(dlg.Text().find(part), std::string::npos) << dlg.Text();
        dlg.LayOut();
        for (QPushButton* b : dlg.Buttons())
            if (b->text().toStdString() == caption) b->click();
        return static_cast<ModalResult>(dlg.result());
    });
}

// Rules > Compile: the pre-compile run and the compile window run to their end, the correlation warnings
// not looked at, no database built.
inline void CompileRules(ui::ScriptedPrompt& prompt, Program& p) {
    prompt.ExpectModal("TfmRuleCompile", [](ui::IModalForm& f) {
        auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
        form.Timer1Timer();
        return static_cast<ModalResult>(form.result());
    });
    PressOnMessageBox(prompt, "Input/Output Correlation Warnings were found.", "&No");
    PressOnMessageBox(prompt, "Rule Compilation has completed successfully!", "&No");
    p.Pick("Compile1");
    prompt.VerifyDone();
}

}  // namespace qor::apps::road
