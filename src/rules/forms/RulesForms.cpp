// The rule compiler's windows in the program.
#include "rules/forms/RulesForms.h"

#include <QApplication>

#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"
#include "rules/CompileMessages.h"
#include "rules/PreCompileChecks.h"
#include "rules/RuleCompileRun.h"
#include "rules/RuleCompiler.h"
#include "rules/forms/CompileMessagesForm.h"
#include "rules/forms/RuleCompileForm.h"
#include "rules/forms/RulesEditorForm.h"

namespace qor::rules {

namespace {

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

int RunCompileCommand() {
    RuleCompiler compiler;
    ui::IMdiHost* host = ui::MdiHost();
    auto runCompiler = [&] {
        TfmRuleCompile form(compiler.Stages(), {}, host ? host->Window() : nullptr);
        return static_cast<int>(ui::Prompt().RunModal(form));
    };
    const bool modified = core::ProjectDataExists() && core::ProjectData().Modified;
    const bool scratchReady = db::Table("TAV_TEMP", "OBJECT.DB").Exists();
    if (!modified && scratchReady) return runCompiler();

    PreCompileSettings settings;
    if (core::ProjectDataExists())
        settings.preparation.prependAddress = core::ProjectData().PrimaryLanguage.PrependAddress;
    // Without scratch copies the full run is needed whatever the modified mark says.
    if (!scratchReady) settings.projectModified = [] { return true; };
    auto progress = ui::Prompt().CreateProgress(
        "Precompile Status", "", static_cast<int>(CountRows("OBJECT.DB") + CountRows("DOV.DB") + 6), true);
    PreCompileHooks hooks;
    hooks.step = [&progress] {
        progress->Step();
        if (progress->Cancelled()) throw PreCompileCancelled{};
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
        return RunPreCompile(settings, hooks, errors, warnings);
    } catch (const std::exception& e) {
        progress->Close();
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return kPreCompileStopped;
    }
}

void RegisterRulesForms(core::SubsystemRegistry& registry) {
    // A compile that ends with Yes builds the CPU images, with All every database, through the main
    // window's database commands.
    registry.AddMenuCommand("Compile1", [&registry] {
        const int result = RunCompileCommand();
        const char* next = result == kResultBuildCpu   ? "muCreateQCPUDatabases"
                           : result == kResultBuildAll ? "muCreateAllDatabases"
                                                       : nullptr;
        if (!next) return;
        if (const auto* command = registry.MenuCommand(next)) (*command)();
    });
    // The main window's Edit Rules entry chooses between an outside editor and this one, which it finds
    // under the editor's form name.
    registry.AddMenuCommand("TfmRulesEditor", [] { OpenRulesEditor(); });
    registry.AddHelpContext("TfmCompile", kCompileMessagesHelpContext);
}

}  // namespace qor::rules
