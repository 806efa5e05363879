// The reports' menu entries.
#include "reports/forms/FormsRegistration.h"

#include <QApplication>
#include <stdexcept>
#include <string>

#include "core/DamagedTableText.h"
#include "core/ModuleTypes.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "core/market/Languages.h"
#include "core/market/Marketplace.h"
#include "platform/helper/CodePage.h"
#include "platform/ui/MdiHost.h"
#include "reports/CompilerReports.h"
#include "reports/LogicReport.h"
#include "reports/ObjectReports.h"
#include "reports/ProjectReports.h"
#include "reports/forms/CorrelationForms.h"
#include "reports/forms/CriteriaForms.h"
#include "reports/forms/LoopDeviceForms.h"
#include "reports/forms/ReportPreview.h"
#include "workspace/forms/MainForm.h"

namespace qor::reports {

namespace {

// Ties menu command names to the code that opens the reports, their criteria dialogs and the
// exports. RegisterReportsForms sends the report entries through AddReportEntry, which requires a
// rule for the name at registration and, on each click, runs the checks before opening and shows
// exceptions as a message. An entry with a dialog typically brings an open form forward or else
// builds one from the current project under the wait cursor, restores the cursor and runs it
// modally. Entries without criteria build and preview directly through Report. The gateway export,
// serial number entry and inspection export are registered without those checks and catch their
// own exceptions.
workspace::TMainForm* MainWindow() {
    ui::IMdiHost* host = ui::MdiHost();
    return host ? dynamic_cast<workspace::TMainForm*>(host->Window()) : nullptr;
}

// Needs no particular window class, unlike MainWindow(). Without a host the result is null and the
// dialogs open without a parent.
QWidget* Parent() {
    ui::IMdiHost* host = ui::MdiHost();
    return host ? host->Window() : nullptr;
}

// The hourglass while a form or report is made; back to the arrow before anything shows.
class WaitCursor {
  public:
    // Qt keeps override cursors on a stack, so this push needs exactly one matching pop.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    void Restore() {
        // The flag keeps the pop single. After an explicit Restore() the destructor finds on_
        // false and does nothing; if a form's constructor throws before that, the destructor does
        // the pop.
        if (on_) QApplication::restoreOverrideCursor();
        on_ = false;
    }

  private:
    bool on_ = true;
};

template <typename Form>
void RunCriteria(Form& form) {
    // The modal result is not used: most forms preview from their own OK, and the logic group
    // entry reads the form's selection instead.
    ui::Prompt().RunModal(form);
}

// A criteria form of this class already open comes to the front instead of a second one.
template <typename Form>
bool ShowExisting() {
    // The match is by class, not by caption or mode. Without a host the answer is false and the
    // caller goes on to build a new form.
    ui::IMdiHost* host = ui::MdiHost();
    return host && host->ShowExistingChild(Form::staticMetaObject);
}

// The document is declared outside the inner block so that the wait cursor is gone before the
// preview opens. If the build throws, unwinding restores the cursor before the entry's handler
// shows its message.
void Report(const std::function<ReportDocument(const ReportContext&)>& build) {
    ReportDocument document;
    {
        WaitCursor wait;
        document = build(OpenProjectContext());
    }
    PreviewReport(std::move(document));
}

// Gives 0 when no project is open, so callers need no check of their own.
int EditionNumber() { return core::ProjectDataExists() ? core::ProjectData().EditionNumber : 0; }

// A criteria form that finds nothing to offer says so instead of showing.
template <typename Form>
void RunAvailable(Form& form, const char* nothing) {
    // Asked of the finished form, so the form has to be built even when it turns out to have
    // nothing to offer.
    if (form.Available())
        RunCriteria(form);
    else
        ui::Prompt().MessageDlg(nothing, ui::MsgKind::Information, ui::MsgButton::OK);
}

// Two menu entries share this form and differ only in the caption. A form that is already open
// comes forward with the caption it was made with.
void CorvelCriteria(const char* caption) {
    if (ShowExisting<TfmCrit_Bar>()) return;
    WaitCursor wait;
    TfmCrit_Bar form(OpenProjectContext(), caption, core::moduletype::CorvelModels(EditionNumber()),
                     Parent());
    wait.Restore();
    RunAvailable(form, kNoCorvelDevices);
}

void AnalogCriteria(std::uint8_t kind) {
    // Only kind 0 looks for an open form; another kind, such as the 2 passed by the VUN entry,
    // goes straight on to a new one.
    if (kind == 0 && ShowExisting<TfmCritTolk>()) return;
    const bool softShort = core::ProjectDataExists() && core::ProjectData().AllowSoftShort;
    WaitCursor wait;
    TfmCritTolk form(OpenProjectContext(), kind, softShort, EditionNumber(), Parent());
    wait.Restore();
    RunAvailable(form, kNoAnalogDevices);
}

// The export's texts of the open project, in the primary language's code page.
InspectionExportSettings InspectionSettings() {
    InspectionExportSettings s;
    const ReportContext c = OpenProjectContext();
    s.projectName = c.projectName;
    s.projectVersion = c.projectVersion;
    s.controllers = core::moduletype::CorvelModels(EditionNumber());
    // The default stays unless a project is open, it has a primary language and that language's
    // code page is not 0. The number is turned into an iconv name only at the end, so both cases
    // take the same path.
    std::int32_t codePage = core::kDefaultCodePageID;
    if (core::ProjectDataExists()) {
        const auto& project = core::ProjectData();
        s.revision = project.Revision;
        s.isMarket12or13 = project.IsMarket12or13();
        if (const core::TLanguage* primary = project.Marketplace().PrimaryLanguage())
            if (primary->CodePageID != 0) codePage = primary->CodePageID;
    }
    s.codePage = helper::IconvCodePageName(static_cast<unsigned>(codePage));
    return s;
}

}  // namespace

// Each check looks up the window when it runs and holds no pointer to it, so the checks can be
// made before the window exists. With no main window both checks pass and do not block the entry.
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

// A name without a rule throws here, at registration, so a forgotten row shows up without anyone
// having to click the entry.
void AddReportEntry(core::SubsystemRegistry& registry, const EntryChecks& checks, const char* name,
                    std::function<void()> open) {
    if (!HasEntryRule(name))
        throw std::logic_error(std::string("The report entry ") + name +
                               " has no row in the entries' rules (reports/ReportFrame.cpp, EntryRules): say "
                               "what the project must hold for it to open.");
    // The command runs long after this call, so checks is copied and open is moved into it. The
    // name is kept as a bare pointer and must outlive the command, which the string literals used
    // below do.
    registry.AddMenuCommand(name, [name, checks, open = std::move(open)] {
        try {
            // The checks run inside the try too, so an exception from them is reported like one
            // from the opening itself.
            if (RunEntryChecks(name, checks)) open();
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(core::FailureText("The report could not be opened", e),
                                    ui::MsgKind::Error, ui::MsgButton::OK);
        }
    });
}

void RegisterReportsForms(core::SubsystemRegistry& registry, EntryChecks checks) {
    // Capturing by reference is enough because the helper is used only during this call;
    // AddReportEntry makes the copies that last.
    auto entry = [&registry, &checks](const char* name, std::function<void()> open) {
        AddReportEntry(registry, checks, name, std::move(open));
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
        // The flag selects message mode; the history entry below passes true to the same class. An
        // open form in either mode therefore satisfies the check above and is brought forward.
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
        // The form lives on the stack, so it is destroyed when the entry ends, before its parent
        // could try to delete it. It is declared after the wait cursor because its constructor
        // does the filling that takes time.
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
    // Works in two stages: the dialog only collects kinds, and the report is built after it has
    // closed. The inner block destroys the form, so the selection is copied out first.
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
        // All false means Cancel, or OK with nothing ticked; either way there is no report.
        if (std::none_of(selection.begin(), selection.end(), [](bool b) { return b; })) return;
        const auto queues = ProjectQueueNames();
        // Capturing selection and queues by reference works because Report calls the builder
        // before it returns. The builder gets a freshly opened context, not the one used to find
        // the available kinds.
        Report([&](const ReportContext& c) { return LogicGroupMembershipReport(c, selection, queues); });
    });
    entry("BarcodeWork", [] { CorvelCriteria("Serial Number Criteria Worksheet"); });
    entry("DetectorsModules1", [] { CorvelCriteria("Detectors/Modules"); });
    entry("TOLKSensorsModules1", [] { AnalogCriteria(0); });
    entry("VUNSensorsModules1", [] { AnalogCriteria(2); });
    // Builds a new form on each call, with no look for an open one, and shows it only if it has
    // something to offer.
    entry("NQKELBarcodeReport1", [] {
        WaitCursor wait;
        TfmCrit_KELBar form(OpenProjectContext(), Parent());
        wait.Restore();
        RunAvailable(form, kNoQKels);
    });
    // This entry and the next three leave the window handling to functions declared with the
    // correlation forms; the entry checks have already passed when they are called.
    entry("miIOCorrelation", [] { ShowCorrelationCriteria(Parent()); });
    entry("CentralStationMessageReport1", [] { ShowCmsMessagingReport(Parent()); });
    entry("miParlonAcctReport", [] { ShowParlonAccountsReport(Parent()); });
    entry("miParlonCMSAcctReport", [] { ShowParlonReceiverReport(Parent()); });
    // Registered directly, so neither the rule lookup nor the entry checks apply. That is also why
    // it has its own try: the one in AddReportEntry does not cover it.
    registry.AddMenuCommand("CreateEmbrixFiles1", [] {
        try {
            ShowGatewayExport(Parent());
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(core::FailureText("The export could not be opened", e),
                                    ui::MsgKind::Error, ui::MsgButton::OK);
        }
    });
    // The serial-number entry tool and the inspection export print nothing: no printer check.
    registry.AddMenuCommand("muBarcodeEntry", [] {
        try {
            TfrmSeriaNoEntry form(EditionNumber(), Parent());
            ui::Prompt().RunModal(form);
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(core::FailureText("The serial number entry could not be opened", e),
                                    ui::MsgKind::Error, ui::MsgButton::OK);
        }
    });
    registry.AddMenuCommand("ExportBrevantFile1", [] {
        try {
            // The settings and the test for unassigned module addresses are read at each click, so
            // they reflect the project open at that moment.
            TfmBrevantExport form(InspectionSettings(), core::HasUnassignedModuleAddresses(), Parent());
            ui::Prompt().RunModal(form);
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(core::FailureText("The export could not be opened", e),
                                    ui::MsgKind::Error, ui::MsgButton::OK);
        }
    });
    // The rule compiler's way to its messages after a compile with syntax errors.
    registry.AddWindow(core::kCompilerMessagesReportCommand, [] {
        // Goes straight to the preview without a criteria dialog or entry checks, with the message
        // type fixed to that of the rule compile.
        Report([](const ReportContext& c) { return CompilerMessagesReport(c, kRuleCompileType, ""); });
    });
}

}  // namespace qor::reports
