// The reports' menu entries.
#include "reports/forms/FormsRegistration.h"

#include <QApplication>

#include "core/ProjectData.h"
#include "platform/ui/MdiHost.h"
#include "reports/CompilerReports.h"
#include "reports/LogicReport.h"
#include "reports/ObjectReports.h"
#include "reports/ProjectReports.h"
#include "reports/forms/CriteriaForms.h"
#include "reports/forms/ReportPreview.h"
#include "workspace/forms/MainForm.h"

namespace qor::reports {

namespace {

workspace::TMainForm* MainWindow() {
    ui::IMdiHost* host = ui::MdiHost();
    return host ? dynamic_cast<workspace::TMainForm*>(host->Window()) : nullptr;
}

QWidget* Parent() {
    ui::IMdiHost* host = ui::MdiHost();
    return host ? host->Window() : nullptr;
}

// The hourglass while a form or report is made; back to the arrow before anything shows.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    void Restore() {
        if (on_) QApplication::restoreOverrideCursor();
        on_ = false;
    }

  private:
    bool on_ = true;
};

template <typename Form>
void RunCriteria(Form& form) {
    ui::Prompt().RunModal(form);
}

// A criteria form of this class already open comes to the front instead of a second one.
template <typename Form>
bool ShowExisting() {
    ui::IMdiHost* host = ui::MdiHost();
    return host && host->ShowExistingChild(Form::staticMetaObject);
}

void Report(const std::function<ReportDocument(const ReportContext&)>& build) {
    ReportDocument document;
    {
        WaitCursor wait;
        document = build(OpenProjectContext());
    }
    PreviewReport(std::move(document));
}

}  // namespace

EntryChecks MainWindowChecks() {
    EntryChecks checks;
    checks.printerInstalled = [] {
        auto* window = MainWindow();
        return !window || window->Logic().PrinterInstalled();
    };
    checks.confirmUncompiled = [] {
        auto* window = MainWindow();
        return !window || window->Logic().ConfirmUncompiledReport();
    };
    return checks;
}

void RegisterReportsForms(core::SubsystemRegistry& registry, EntryChecks checks) {
    auto entry = [&registry, checks](const char* name, std::function<void()> open) {
        registry.AddMenuCommand(name, [name, checks, open = std::move(open)] {
            try {
                if (RunEntryChecks(name, checks)) open();
            } catch (const std::exception& e) {
                ui::Prompt().MessageDlg(std::string("The report could not be opened: ") + e.what(),
                                        ui::MsgKind::Error, ui::MsgButton::OK);
            }
        });
    };
    entry("CabinetsReport", [] {
        const int edition = core::ProjectDataExists() ? core::ProjectData().EditionNumber : 0;
        Report(
            [edition](const ReportContext& c) { return CabinetReport(c, LoopControllerNamesFor(edition)); });
    });
    entry("ProjectConfiguration1", [] { Report(ProjectConfigurationReport); });
    entry("ObjectsUnlabeled1", [] { Report(ObjectsWithoutLabelsReport); });
    entry("miObjectsNotInRules",
          [] { Report([](const ReportContext& c) { return UnusedObjectLabelsReport(c); }); });
    entry("SecurityDevicesnotinaPartition1", [] { Report(SecurityDevicesNotInPartitionReport); });
    entry("CompileReport", [] {
        if (ShowExisting<TfmCompilerMessagesCriteria>()) return;
        WaitCursor wait;
        TfmCompilerMessagesCriteria form(OpenProjectContext(), false, Parent());
        wait.Restore();
        RunCriteria(form);
    });
    entry("EventHistory1", [] {
        if (ShowExisting<TfmCompilerMessagesCriteria>()) return;
        WaitCursor wait;
        TfmCompilerMessagesCriteria form(OpenProjectContext(), true, Parent());
        wait.Restore();
        RunCriteria(form);
    });
    entry("DOVReport", [] {
        if (ShowExisting<TfmDOVCriteria>()) return;
        WaitCursor wait;
        TfmDOVCriteria form(OpenProjectContext(), Parent());
        wait.Restore();
        RunCriteria(form);
    });
    entry("Objects", [] {
        if (ShowExisting<TfmObjectReportCriteria>()) return;
        WaitCursor wait;
        TfmObjectReportCriteria form(OpenProjectContext(), Parent());
        wait.Restore();
        RunCriteria(form);
    });
    entry("miRulesandLabelsReport", [] {
        if (ShowExisting<TfmCritRuleReport>()) return;
        WaitCursor wait;
        TfmCritRuleReport form(OpenProjectContext(), Parent());
        wait.Restore();
        RunCriteria(form);
    });
    entry("miLabelsInRules", [] {
        if (ShowExisting<TfmCritLabel>()) return;
        WaitCursor wait;
        TfmCritLabel form(OpenProjectContext(), Parent());
        wait.Restore();
        RunCriteria(form);
    });
    entry("LogicsReport", [] {
        const ReportContext context = OpenProjectContext();
        GroupKindSelection selection{};
        {
            WaitCursor wait;
            TfmCritLogic form(AvailableGroupKinds(context), Parent());
            wait.Restore();
            RunCriteria(form);
            selection = form.Selection();
        }
        if (std::none_of(selection.begin(), selection.end(), [](bool b) { return b; })) return;
        const auto queues = ProjectQueueNames();
        Report([&](const ReportContext& c) { return LogicGroupMembershipReport(c, selection, queues); });
    });
    // The rule compiler's way to its messages after a compile with syntax errors.
    registry.AddWindow(core::kCompilerMessagesReportCommand, [] {
        Report([](const ReportContext& c) { return CompilerMessagesReport(c, kRuleCompileType, ""); });
    });
}

}  // namespace qor::reports
