// Steps of the whole-program tests that several of them take: detectors added and labelled in a loop
// controller's editor, a dialer's central-station receiver, Rules > Compile run to its end with its two
// questions answered No (or, without rules, its one), and "Trace On" ticked or cleared in Options >
// Customize.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRoad.h"
#include "cabinet/forms/DialerForms.h"
#include "core/controls/ColorStringGrid.h"
#include "core/controls/MessageDlg.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "rules/forms/RuleCompileForm.h"
#include "workspace/forms/PreferencesForm.h"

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

// Rules > Compile of a project that has no rules: the pre-compile numbers its modules and devices (its
// warnings, when the project has some, passed over) and the user declines the correlation check that the
// compile window offers in place of rules.
inline void CompileWithoutRules(ui::ScriptedPrompt& prompt, Program& p, bool warned = true) {
    if (warned) prompt.ExpectMessageContaining("Continue with rules compile?", ModalResult::Yes);
    ExpectCompileRun(prompt);
    PressOnMessageBox(prompt, "There are no rules to compile!", "&No");
    p.Pick("Compile1");
    prompt.VerifyDone();
}

// Options > Customize: "Trace On" of the communications ticked (or cleared), kept with OK.
inline void SetTraceOn(ui::ScriptedPrompt& prompt, Program& p, bool on) {
    prompt.ExpectModal("TfmPreferences", [on](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmPreferences&>(f);
        auto* box = d.findChild<QCheckBox*>("cbComTraceOn");
        EXPECT_NE(box, nullptr);
        if (box) {
            EXPECT_EQ(box->text().toStdString(), "Trace On");
            if (box->isChecked() != on) box->click();
        }
        d.BitBtn1->click();
        return ModalResult::OK;
    });
    p.Pick("Environment1");
    prompt.VerifyDone();
}

// The link traces found in a project's work folder, by name, with their text.
inline std::map<std::string, std::string> LinkTraces(const std::filesystem::path& work) {
    std::map<std::string, std::string> found;
    for (const char* name : {"XCP.TRC", "XCP.LOG", "XCP1.TRC", "XCP1.LOG"}) {
        std::ifstream in(work / name, std::ios::binary);
        if (in) found[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return found;
}

// In the dialer's window: Insert on its receivers page makes the receiver CENTRAL, dialling 5551234, with
// the library's messages, taken with OK.
inline void AddCentralReceiver(ui::ScriptedPrompt& prompt, cabinet::TdlgMainParlon& dialer) {
    prompt.ExpectModal("TdlgRecvrProperties", [](ui::IModalForm& rf) {
        auto& r = dynamic_cast<cabinet::TdlgRecvrProperties&>(rf);
        r.Label()->setText("CENTRAL");
        r.Phone1()->setText("5551234");
        r.DefaultsButton()->click();
        return r.TryOk() ? ModalResult::OK : ModalResult::Cancel;
    });
    dialer.ReceiverPage()->Insert();
}

}  // namespace qor::apps::road
