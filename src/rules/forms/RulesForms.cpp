// The rule compiler's windows in the program.
#include "rules/forms/RulesForms.h"

#include <QApplication>

#include "core/DamagedTableText.h"
#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/ui/EventPace.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"
#include "rules/CompileMessages.h"
#include "rules/PreCompileChecks.h"
#include "rules/RuleCompiler.h"
#include "rules/ScratchTables.h"
#include "rules/forms/CompileMessagesForm.h"
#include "rules/forms/RuleCompileForm.h"
#include "rules/forms/RulesEditorForm.h"

namespace qor::rules {

namespace {

constexpr std::chrono::milliseconds kPreCompileEvents(40);

std::int64_t CountRows(const char* table) {
    try {
        db::Query q("TAV_WORK", std::string("SELECT COUNT(*) FROM \"") + table + "\"");
        q.Open();
        return q.Fields(0).AsInteger();
    } catch (const std::exception&) {
        return 0;  // a missing table has no rows to step through
    }
}

}  // namespace

int RunCompileCommand(bool offerBuild) {
    RuleCompiler compiler;
    ui::IMdiHost* host = ui::MdiHost();
    auto runCompiler = [&] {
        RuleCompileSettings compileSettings;
        compileSettings.offerBuild = offerBuild;
        TfmRuleCompile form(compiler, compileSettings, host ? host->Window() : nullptr);
        return static_cast<int>(ui::Prompt().RunModal(form));
    };
    const bool modified = core::ProjectDataExists() && core::ProjectData().Modified;
    // The scratch copies serve only when they are known to come from this project's tables as they are
    // now: the TEMP directory is shared by every project of the installation.
    const bool scratchCurrent = ScratchTablesCurrent();
    const bool precompileRequired = !core::ProjectDataExists() || core::ProjectData().PrecompileRequired;
    if (!precompileRequired && scratchCurrent) return runCompiler();

    PreCompileSettings settings;
    if (core::ProjectDataExists())
        settings.preparation.prependAddress = core::ProjectData().PrimaryLanguage.PrependAddress;
    // Copies of another project or of an earlier state are made again whatever the modified mark says.
    settings.projectModified = [modified, scratchCurrent] { return modified || !scratchCurrent; };
    auto progress = ui::Prompt().CreateProgress(
        "Precompile Status", "", static_cast<int>(CountRows("OBJECT.DB") + CountRows("DOV.DB") + 6), true);
    // The run steps and ticks for every object, hundreds of thousands of times on a large project: the
    // gauge, the repaints and Cancel are answered a few times a second instead, however long a step runs.
    // A gauge moved, and its Cancel asked, at every step would run the event loop each time.
    int position = 0;
    ui::EventPace pace(kPreCompileEvents);
    auto answer = [&progress, &pace, &position] {
        if (!pace.Due()) return;
        progress->SetPosition(position);
        QCoreApplication::processEvents();
        pace.Restart();
        if (progress->Cancelled()) throw PreCompileCancelled{};
    };
    PreCompileHooks hooks;
    hooks.step = [&position, &answer] {
        ++position;
        answer();
    };
    hooks.tick = answer;
    // A step begins with the gauge where the steps before it left it.
    hooks.stepText = [&progress, &position](const std::string& text) {
        progress->SetPosition(position);
        progress->SetText(text);
    };
    hooks.showMessages = [](const std::string& errors, const std::string& warnings,
                            const std::string& filter) {
        ShowRulesCompileMessages(errors, warnings, filter);
    };
    struct WaitCursor {
        bool on = true;
        WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        void Restore() {
            if (on) QApplication::restoreOverrideCursor();
            on = false;
        }
        ~WaitCursor() { Restore(); }
    } cursor;
    hooks.runCompiler = [&] {
        progress->Close();
        cursor.Restore();
        return runCompiler();
    };
    int errors = 0, warnings = 0;
    try {
        const int result = RunPreCompile(settings, hooks, errors, warnings);
        // Checks that found nothing need not run before the next compile; warnings or a broken-off run do.
        if (core::ProjectDataExists() && result != kPreCompileStopped && errors == 0 && warnings == 0)
            core::ProjectData().PrecompileRequired = false;
        return result;
    } catch (const db::EDatabaseError& e) {
        progress->Close();
        ui::Prompt().MessageDlg(CompileTableMessage(e), ui::MsgKind::Error, ui::MsgButton::OK);
        return kPreCompileStopped;
    } catch (const std::exception& e) {
        progress->Close();
        ui::Prompt().MessageDlg(core::ErrorText(e, "Pre-compile checks"), ui::MsgKind::Error,
                                ui::MsgButton::OK);
        return kPreCompileStopped;
    }
}

}  // namespace qor::rules
