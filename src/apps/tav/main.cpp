// The main program: one instance per user, an installation named by TAV.INI (created on first start),
// the subsystems' registrations and the objects they keep for the run, then the main window and the
// event loop.
#include <QPrinterInfo>
#include <QStatusBar>
#include <cstdio>
#include <exception>

#include "apps/ProductSubsystems.h"
#include "apps/tav/ProductForms.h"
#include "apps/tav/Startup.h"
#include "core/BuildInfo.h"
#include "core/CommonRoutines.h"
#include "core/MsgAnnunciationRoutes.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "loopdevices/SerialNumbers.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/ui/QtPrompt.h"
#include "workspace/InstallationSettings.h"
#include "workspace/NewProjectSetup.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/ProjectIdentifiers.h"
#include "workspace/ProjectStore.h"
#include "workspace/SingleInstance.h"
#include "workspace/forms/ConversionForms.h"
#include "workspace/forms/InstanceListener.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/ProjectParametersForm.h"
#include "workspace/forms/ProjectStoreForms.h"
#include "workspace/forms/TavApplication.h"

QOR_EMBED_FILE_VERSION();

int main(int argc, char** argv) {
    namespace fsys = std::filesystem;
    namespace ws = qor::workspace;
    if (!qor::apps::HaveDisplay()) {
        std::fprintf(
            stderr,
            "%s needs a graphical display, and none was found (DISPLAY and WAYLAND_DISPLAY are unset).\n"
            "Start it from a desktop session, or under a virtual display:\n"
            "    xvfb-run -a %s\n",
            QOR_PRODUCT_TITLE, argv[0]);
        return 2;
    }
    qor::log::Open("tav");

    std::unique_ptr<ws::SingleInstance> instance;
    try {
        instance = std::make_unique<ws::SingleInstance>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: cannot check for a running instance: %s\n", QOR_PRODUCT_TITLE, e.what());
        return 1;
    }
    if (!instance->IsFirst()) {
        // The running program comes to the front; this one shows nothing.
        instance->HandOver();
        return 0;
    }

    fsys::path exe = fsys::absolute(argv[0]);
    fsys::path tavIni = qor::paths::ConfigFile(ws::kTavIniName);
    std::string versionKey = qor::core::GetFileVersionText("/proc/self/exe");
    std::string created;
    try {
        fsys::path root =
            qor::apps::PrepareInstallation(tavIni, versionKey, qor::apps::DataDirectory(exe), created);
        // The companion libraries are loaded from the installation's BIN only: bring this build's there.
        fsys::path companions = exe.parent_path() / ".." / "lib" / "qor3";
        if (!fsys::is_directory(companions)) companions = QOR_COMPANION_DIR;
        qor::apps::RefreshCompanionLibraries(root, companions);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Cannot prepare the installation: %s\n", e.what());
        return 1;
    }

    ws::TavApplication app(argc, argv);
    ws::TavApplication::setApplicationName(QOR_PRODUCT_TITLE);
    ws::TavApplication::setApplicationVersion(QOR_FILE_VERSION);

    auto& registry = qor::core::SubsystemRegistry::Program();
    qor::apps::RegisterProductSubsystems(registry);
    qor::apps::RegisterProductForms(registry);

    qor::core::CreateProjectData();
    registry.StartProgram();
    // The subsystems' objects end after the main window (declared below), before the tables' session.
    struct StopProgram {
        qor::core::SubsystemRegistry& registry;
        ~StopProgram() { registry.StopProgram(); }
    } stopProgram{registry};
    ws::TMainForm window({.tavIniPath = tavIni, .programFile = "/proc/self/exe"});
    qor::ui::QtPrompt prompt(QOR_PRODUCT_TITLE, &window);
    qor::ui::ScopedPrompt scopedPrompt(prompt);
    ws::CoreHooks hooks;
    // Qt's PDF writer is a printer driver every installation has: reports preview and save without a
    // printer, and printing asks for a PDF file where none is set up.
    hooks.printerCount = [] { return static_cast<int>(QPrinterInfo::availablePrinterNames().size()) + 1; };
    hooks.assignProjectIdentifiers = [] {
        ws::ProjectIdentifiers identifiers;
        identifiers.AssignProjectIdentifiers();
        qor::core::ProjectData().DownloadProgramNumber = identifiers.InstallationNumber();
    };
    hooks.isMsgAnnunciationVersion = [&window](std::string_view moduleType) {
        return window.Logic().ProjectOpen() && qor::core::IsMsgAnnunciationVersion(moduleType);
    };
    hooks.hasUnassignedModuleAddresses = [&window] {
        return window.Logic().ProjectOpen() && qor::core::HasUnassignedModuleAddresses();
    };
    window.Logic().SetCoreHooks(std::move(hooks));
    ws::ProjectSession projectSession;
    window.Logic().SetProjectSettings(&projectSession);
    ws::SetOpenEnvironmentProvider([&projectSession] {
        ws::OpenEnvironment env = ws::ProgramOpenEnvironment();
        env.markModified = [&projectSession] { projectSession.modified = true; };
        return env;
    });
    ws::ProjectStore projectStore(window.Logic(), window, projectSession);
    ws::QtProjectStoreForms storeForms(&window);
    projectStore.SetForms(&storeForms);
    ws::ProjectStoreHooks storeHooks;
    ws::SetNewProjectHooks(storeHooks, window.Logic());
    storeHooks.showProjectParameters = [] { ws::ShowProjectParameters(); };
    ws::SetReminderToneOutput([](int frequency, int ms) { qor::loopdevices::ToneSink().Tone(frequency, ms); },
                              [] { qor::loopdevices::ToneSink().Stop(); });
    storeHooks.verifyProject =
        ws::MakeVerifyProjectHook([&window] { return window.Logic().Directories().workDirectory; },
                                  [&window] { return window.Logic().Directories().globalDirectory; });
    projectStore.SetHooks(std::move(storeHooks));
    window.Logic().SetProjectStore(&projectStore);
    app.SetExceptionHandler(&window.Logic().ExceptionHandler());

    int rc = 1;
    try {
        if (!window.Initialize()) return 1;  // TAV.INI names no installation: the message was shown
        ws::InstanceListener listener(*instance);
        QObject::connect(&listener, &ws::InstanceListener::handOverRequested, &window,
                         &ws::TMainForm::BringToFront);
        window.showMaximized();
        if (!created.empty()) window.statusBar()->showMessage(QString::fromStdString(created), 10000);
        rc = app.exec();
    } catch (...) {
        window.Logic().ExceptionHandler().Handle(std::current_exception());
    }
    app.SetExceptionHandler(nullptr);
    qor::core::FreeProjectData();
    return rc;
}
