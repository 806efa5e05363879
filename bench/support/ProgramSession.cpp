/*
 * Plays a user at the main program inside the bench process, so that a command can be timed from
 * its menu entry to its end. A session sets up a temporary folder and its environment, then the
 * application, the installation and the main window, in that order, and takes them down in
 * reverse. A command that opens modal forms follows one pattern: the answers are queued on the
 * scripted prompt first, then Pick triggers the entry and the queued lambdas run while it is under
 * way. RunBenchmarksInProgram keeps one session reachable through RunningProgram while the
 * benchmarks run.
 */
#include "ProgramSession.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>

#include "Bounds.h"
#include "apps/tav/ProductForms.h"
#include "apps/tav/Startup.h"
#include "cabinet/forms/CabinetForm.h"
#include "core/CommonRoutines.h"
#include "core/CompanionLibraries.h"
#include "core/controls/MessageDlg.h"
#include "core/forms/ProjectPasswordDialog.h"
#include "paneldb/forms/ConversionProgressForm.h"
#include "paneldb/run/ConversionRun.h"
#include "rules/forms/RuleCompileForm.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/ProjectParametersForm.h"
#include "workspace/forms/ProjectStoreForms.h"
#include "workspace/forms/TavProgram.h"

namespace qor::bench {

namespace fsys = std::filesystem;

// Handling an event can post further ones, hence several rounds. Deferred deletions are sent
// explicitly because processEvents, called outside a running event loop, leaves them waiting.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Only queues the answer, so both strings are captured by copy: the lambda runs later, when the
// caller's may be gone. The caption is compared with the whole button text, its ampersand
// included, as in "&No".
void ExpectBoxPress(ui::ScriptedPrompt& prompt, const std::string& part, const std::string& caption) {
    prompt.ExpectModal("TfMsgDlg", [part, caption](ui::IModalForm& f) {
        auto& dlg = dynamic_cast<core::TfMsgDlg&>(f);
        if (dlg.Text().find(part) == std::string::npos)
            std::fprintf(stderr, "unexpected box: %s\n", dlg.Text().c_str());
        dlg.LayOut();
        for (QPushButton* b : dlg.Buttons())
            if (b->text().toStdString() == caption) b->click();
        return static_cast<ui::ModalResult>(dlg.result());
    });
}

ProgramSession::ProgramSession(int& argc, char** argv, const char* name, const fsys::path& program) {
    // Qt reads this variable when the QApplication is constructed, so it is set before that; a
    // platform already chosen in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string pattern = (fsys::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    // mkdtemp writes the real name over the six X's in place, so the pattern is a writable string
    // and base_ is taken from it afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    base_ = pattern;
    for (const char* dir : {"config", "data", "runtime"}) fsys::create_directories(base_ / dir);
    // The XDG rules want the runtime folder open to its owner alone, whatever the umask gave it.
    fsys::permissions(base_ / "runtime", fsys::perms::owner_all, fsys::perm_options::replace);
    setenv("TAV_CONFIG_DIR", (base_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (base_ / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base_ / "runtime").c_str(), 1);
    app_ = std::make_unique<QApplication>(argc, argv);
    const fsys::path tavIni = base_ / "config" / "TAV.INI";
    root_ = apps::PrepareProgramInstallation(tavIni, core::GetFileVersionText(program), program).root;
    scoped_ = std::make_unique<ui::ScopedPrompt>(shown_);
    apps::RegisterProgram(registry_);
    // The program is given a pointer to the registry, which is filled before this and cleared only
    // after the program is gone.
    program_ = std::make_unique<workspace::TavProgram>(
        workspace::TavProgram::Options{.tavIniPath = tavIni, .programFile = program, .registry = &registry_});
    if (!Window().Initialize()) throw std::runtime_error("the main window does not start");
    Window().resize(1024, 768);
    Window().show();
    Settle();
}

// The order matters: the program goes before the registry it points to, and its widgets before the
// QApplication they need. The folder is removed last, with an error code so that a failure does
// not throw out of the destructor.
ProgramSession::~ProgramSession() {
    program_.reset();
    registry_.Clear();
    scoped_.reset();
    app_.reset();
    std::error_code ec;
    fsys::remove_all(base_, ec);
}

workspace::TMainForm& ProgramSession::Window() { return program_->Window(); }

// Triggering runs the command's slots before it returns, so the answers to its modal forms must be
// queued beforehand. Qt ignores a trigger on a disabled action; the exception keeps a bench from
// timing nothing.
void ProgramSession::Pick(const char* entry) {
    QAction* action = Window().Action(entry);
    if (!action || !action->isEnabled()) throw std::runtime_error(std::string(entry) + " is disabled");
    action->trigger();
    Settle();
}

LargeProjectMade ProgramSession::NewLargeProject(const std::string& name, const std::string& password,
                                                 const LargeProjectShape& shape) {
    prompt_.ExpectModal("TfmNewProject", [name, password](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmNewProject&>(f);
        d.ebProjectName->setText(QString::fromStdString(name));
        d.ebPassword->setText(QString::fromStdString(password));
        d.btnOK->click();
        return static_cast<ui::ModalResult>(d.result());
    });
    prompt_.ExpectModal("TProjectPWDlg", [password](ui::IModalForm& f) {
        auto& d = dynamic_cast<core::TProjectPWDlg&>(f);
        d.eMultiMeaningEdit->setText(QString::fromStdString(password));
        d.btbnOK->click();
        return ui::ModalResult::OK;
    });
    // The parameters and cabinet windows are MDI children, not modal forms, so they are not queued
    // above but looked up by type once the pick has returned.
    Pick("New1");
    for (QMdiSubWindow* sub : Window().MdiArea()->subWindowList())
        if (auto* parameters = qobject_cast<workspace::TfmProjectParameters*>(sub->widget()))
            parameters->btnOk->click();
    // Lets the confirmed window's events through before the list of windows is read afresh for the
    // cabinet window.
    Settle();
    for (QMdiSubWindow* sub : Window().MdiArea()->subWindowList())
        if (auto* cabinets = qobject_cast<cabinet::TfmMainCabCfg*>(sub->widget()))
            cabinets->btnCabCfgClose->click();
    Settle();
    return MakeLargeProject(shape, Work());
}

double ProgramSession::CompileFromMenu() {
    // Shown as the prompt service shows a form: its run starts on its timer once it is up.
    prompt_.ExpectModal("TfmRuleCompile", [](ui::IModalForm& f) {
        auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
        return static_cast<ui::ModalResult>(form.exec());
    });
    ExpectBoxPress(prompt_, "Rule Compilation has completed successfully!", "&No");
    // The clock starts after both answers are queued, so the figure holds the command and the
    // settling that ends Pick.
    const auto start = std::chrono::steady_clock::now();
    Pick("Compile1");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace {

// A top-level window of that object name (a window of a companion library, whose class the bench does not
// know), or its child of that name; throws when there is none.
template <class T>
T* TopLevelChild(const char* window, const char* child) {
    // Goes on past a window of the right name that lacks the child or has another type, since
    // several top-level windows may share a name.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != window) continue;
        // A null child asks for the window itself, cast to T.
        T* found = child ? w->findChild<T*>(child) : qobject_cast<T*>(w);
        if (found) return found;
    }
    throw std::runtime_error(std::string("no ") + (child ? child : window) + " shown");
}

// The top-level window of that object name, shown and drawn as a user sees it.
QWidget& ShownWindow(const char* window) {
    QWidget* w = TopLevelChild<QWidget>(window, nullptr);
    w->show();
    Settle();
    return *w;
}

}  // namespace

void ProgramSession::CompareFromMenu(const std::function<void(QWidget& status)>& run) {
    void* mek = dlopen((root_ / core::kCompanionDirectory / core::kMekFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    // The lookup is skipped when loading failed, because dlsym takes a null handle as a search of
    // the whole process.
    auto use = mek ? reinterpret_cast<void (*)(ui::IPrompt*)>(dlsym(mek, "CompareUsePrompt")) : nullptr;
    if (!use) throw std::runtime_error("the comparison library cannot be loaded");
    // The library asks through the same scripted user.
    use(&prompt_);
    prompt_.ExpectModal("TFormCompare", [](ui::IModalForm&) {
        ShownWindow("TFormCompare");
        TopLevelChild<QPushButton>("TFormCompare", "btbnCompleteCompare")->click();
        return ui::ModalResult::OK;
    });
    // Capturing by reference is sound here because the form is answered during the Pick below,
    // while `run` is still alive.
    prompt_.ExpectModal("TfrmStatus", [&](ui::IModalForm&) {
        // Shown, and drawn at the run's first pass of the events, where its own timer would start the run:
        // `run` starts it first.
        QWidget* status = TopLevelChild<QWidget>("TfrmStatus", nullptr);
        status->show();
        run(*status);
        // The button's caption tells the state: unless it reads "&Close", the question is queued
        // before the click that raises it.
        auto* cancel = TopLevelChild<QPushButton>("TfrmStatus", "btnCancel");
        // Left before a report was viewed, the window asks whether its data may go.
        if (cancel->text() != "&Close")
            prompt_.ExpectMessageContaining("The compare report has not yet been created.",
                                            ui::ModalResult::Yes);
        cancel->click();
        return ui::ModalResult::Cancel;
    });
    Pick("miProject_Compare");
    // Takes the session's prompt back from the library before this handle on it is released.
    use(nullptr);
    dlclose(mek);
}

void ProgramSession::ExpectSaveAs(int minor, const std::string& description) {
    prompt_.ExpectModal("TfmSaveAs", [minor, description](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmSaveAs&>(f);
        d.SpinEdit2->SetValue(minor);
        d.moDescription->setPlainText(QString::fromStdString(description));
        d.btnOk->click();
        return static_cast<ui::ModalResult>(d.result());
    });
}

// The result stays false unless the conversion window opens and its status text equals the
// completion text.
bool ProgramSession::BuildEveryDatabase() {
    bool built = false;
    prompt_.ExpectModal("TfmConversionProgress", [&](ui::IModalForm& f) {
        auto& w = dynamic_cast<paneldb::TfmConversionProgress&>(f);
        w.show();
        // Calls the timer's handler directly instead of waiting for the timer; the status is read
        // when it returns, before Done is pressed.
        w.KickOffTimerTimer();
        built = w.Status()->text().toStdString() == paneldb::kConversionComplete;
        w.DoneButton()->click();
        return static_cast<ui::ModalResult>(w.result());
    });
    Pick("muCreateAllDatabases");
    return built;
}

// Returns before anything is queued when the report is not offered, so no unmet answers are left
// for a later command.
bool ProgramSession::ViewCompareReport(QWidget& status, const std::function<void()>& shown) {
    auto* report = status.findChild<QPushButton*>("btnShowReport");
    if (!report || !report->isEnabled()) return false;
    prompt_.ExpectModal("TPrnStatusForm", [](ui::IModalForm& f) {
        QCoreApplication::processEvents();
        return static_cast<ui::ModalResult>(dynamic_cast<QDialog&>(f).result());
    });
    prompt_.ExpectModal("TPreviewForm", [&](ui::IModalForm& f) {
        auto& preview = dynamic_cast<QDialog&>(f);
        preview.show();
        // Grabbing renders the window into a pixmap, so the preview has been painted by the time
        // `shown` is called.
        preview.grab();
        if (shown) shown();
        return ui::ModalResult::OK;
    });
    report->click();
    return true;
}

void ProgramSession::CloseWithoutSaving(const std::string& name, const std::string& version) {
    // The child windows are closed and settled first, so that the save question is queued just
    // before the pick that closes the project.
    for (QMdiSubWindow* sub : Window().MdiArea()->subWindowList()) sub->close();
    Settle();
    prompt_.ExpectMessage("Do you wish to save the project " + name + " version " + version + "?",
                          ui::ModalResult::No);
    Pick("CloseMenuItem");
}

namespace {
ProgramSession* running = nullptr;
}  // namespace

int RunBenchmarksInProgram(int argc, char** argv, const char* name, const fsys::path& program) {
    // The session comes first because QApplication takes argc by reference and strips the options
    // it knows, leaving the rest to the benchmark run.
    ProgramSession session(argc, argv, name, program);
    running = &session;
    const int status = RunBenchmarksWithBounds(argc, argv);
    // The session is a local of this function, so the pointer is cleared before it is destroyed.
    running = nullptr;
    return status;
}

ProgramSession& RunningProgram() {
    if (!running) throw std::logic_error("no program is running");
    return *running;
}

// The rules count in hundreds, by integer division, to keep the name short: 40 cabinets and 1000
// rules give "C40R10", six characters.
CompiledLargeProject::CompiledLargeProject(ProgramSession& session, const LargeProjectShape& shape)
    : session_(session),
      // A project name has eight characters at most.
      name_("C" + std::to_string(shape.cabinets) + "R" + std::to_string(shape.rules / 100)) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    made_ = session_.NewLargeProject(name_, "Bench1", shape);
    making_ = std::chrono::duration<double>(Clock::now() - start).count();
    compiling_ = session_.CompileFromMenu();
    // A failure noted by the scripted prompt while making or compiling becomes an exception here,
    // before a bench times anything on the project.
    if (!session_.Prompt().Failure().empty()) throw std::runtime_error(session_.Prompt().Failure());
}

// Relies on the default version 01.00.00 in the save question, so the project should still carry
// that version when this runs.
CompiledLargeProject::~CompiledLargeProject() { session_.CloseWithoutSaving(name_); }

}  // namespace qor::bench
