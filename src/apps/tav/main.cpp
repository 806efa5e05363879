// The main program: one instance per user session and per installation, an installation named by TAV.INI
// (created on first start), the subsystems' registrations and the objects they keep for the run, then the
// main window and the event loop.
#include <unistd.h>

#include <QApplication>
#include <QStatusBar>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "apps/tav/ProductForms.h"
#include "apps/tav/Startup.h"
#include "core/BuildInfo.h"
#include "core/CommonRoutines.h"
#include "core/forms/AudioToneSink.h"
#include "core/forms/WindowHabits.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/ui/QtPrompt.h"
#include "workspace/InstallationSettings.h"
#include "workspace/SingleInstance.h"
#include "workspace/forms/InstanceListener.h"
#include "workspace/forms/TavApplication.h"
#include "workspace/forms/TavProgram.h"

QOR_EMBED_FILE_VERSION();

namespace {

// A start that does not go on says why in the log, on standard error and in a box: a user who started the
// program from the desktop sees neither of the first two. The box carries the product name the main window
// would have shown.
int Refuse(int& argc, char** argv, const std::string& message, int code) {
    qor::log::Error(message);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::unique_ptr<QApplication> app;
    if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    std::string title = QOR_PRODUCT_TITLE;
    try {
        title = qor::workspace::EditionTitle(qor::workspace::EditionNumber(
            qor::ini::IniFile(qor::paths::ConfigFile(qor::workspace::kTavIniName))));
    } catch (const std::exception&) {
        // No TAV.INI to read: the build's title.
    }
    qor::ui::QtPrompt(title).MessageDlg(message, qor::ui::MsgKind::Error, qor::ui::MsgButton::OK);
    return code;
}

}  // namespace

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
    // The diagnostic log goes to the system log and to a file in the user's state folder, where a person
    // finds it on a machine without a syslog daemon; QOR_LOG_TO_STDERR=1 copies it to standard error as
    // well (runs from a terminal, scripts/run.sh, tests).
    const char* logToStderr = std::getenv("QOR_LOG_TO_STDERR");
    qor::log::Destinations logTo{.copyToStderr = logToStderr && *logToStderr == '1'};
    try {
        logTo.file = qor::paths::ProgramLogFile("tav");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: no log file (%s); the log goes to the system log only\n", QOR_PRODUCT_TITLE,
                     e.what());
    }
    qor::log::Open("tav", logTo);

    std::unique_ptr<ws::SingleInstance> instance;
    try {
        instance = std::make_unique<ws::SingleInstance>();
    } catch (const std::exception& e) {
        return Refuse(argc, argv,
                      std::string(QOR_PRODUCT_TITLE) + " cannot check for a running instance: " + e.what(),
                      1);
    }
    if (!instance->IsFirst()) {
        // The running program comes to the front once it has said it will; this one shows nothing.
        if (instance->HandOver()) {
            qor::log::Info("The running program took the request to come to the front.");
            return 0;
        }
        return Refuse(argc, argv,
                      std::string(QOR_PRODUCT_TITLE) +
                          " is already running, but it did not answer the request to come to the front.",
                      3);
    }

    // The program's own file, however it was started (a name found on PATH is no path beside it).
    std::error_code selfEc;
    fsys::path exe = fsys::read_symlink("/proc/self/exe", selfEc);
    if (selfEc) exe = fsys::absolute(argv[0]);
    fsys::path tavIni = qor::paths::ConfigFile(ws::kTavIniName);
    std::string versionKey = qor::core::GetFileVersionText("/proc/self/exe");
    std::string created;
    try {
        // The companions are used from the installation's BIN only: this build's are brought there, once
        // no other program works in the installation.
        const auto prepared = qor::apps::PrepareProgramInstallation(
            tavIni, versionKey, exe,
            [&instance](const fsys::path& root) { return instance->ClaimInstallation(root); });
        if (!prepared.claimed) {
            // A program of another session works in it: that one comes to the front, or this one says why
            // it cannot start.
            if (instance->HandOverToHolder()) {
                qor::log::Info(
                    "The program working in the installation took the request to come to the front.");
                return 0;
            }
            const auto& holder = instance->InstallationHolder();
            const bool otherUser = holder.Known() && holder.uid != static_cast<long>(::getuid());
            std::string message = std::string(QOR_PRODUCT_TITLE) +
                                  " is already running on the installation " + prepared.root.string();
            if (holder.Known())
                message +=
                    " (process " + std::to_string(holder.pid) + (otherUser ? " of another user)" : ")");
            if (!otherUser) message += ", and it did not answer the request to come to the front";
            message += ": one installation is worked by one program at a time.";
            return Refuse(argc, argv, message, 3);
        }
        created = prepared.created;
    } catch (const std::exception& e) {
        return Refuse(argc, argv, std::string("Cannot prepare the installation: ") + e.what(), 1);
    }

    qor::core::UseWholeScaleFactors();
    ws::TavApplication app(argc, argv);
    ws::TavApplication::setApplicationName(QOR_PRODUCT_TITLE);
    ws::TavApplication::setApplicationVersion(QOR_FILE_VERSION);
    // A message shown before the main window has read its edition (a program that cannot start, TAV.INI
    // naming no installation) carries the product name the main window will show, not the build's title.
    const std::string productName = ws::EditionTitle(ws::EditionNumber(qor::ini::IniFile(tavIni)));
    ws::TavApplication::setApplicationDisplayName(QString::fromStdString(productName));

    auto& registry = qor::core::SubsystemRegistry::Program();
    std::unique_ptr<ws::TavProgram> program;
    try {
        qor::apps::RegisterProgram(registry);
        program = std::make_unique<ws::TavProgram>(ws::TavProgram::Options{
            .tavIniPath = tavIni, .programFile = "/proc/self/exe", .registry = &registry});
    } catch (const std::exception& e) {
        return Refuse(argc, argv, std::string(QOR_PRODUCT_TITLE) + " cannot start: " + e.what(), 1);
    }
    ws::TMainForm& window = program->Window();
    qor::ui::QtPrompt prompt(productName, &window);
    qor::ui::ScopedPrompt scopedPrompt(prompt);
    // Tones sound where the machine has an audio output; elsewhere they pass silently in their time.
    qor::core::AudioToneSink audio;
    qor::core::ScopedToneSink scopedTone(audio);
    app.SetExceptionHandler(&window.Logic().ExceptionHandler());

    int rc = 1;
    try {
        if (!window.Initialize()) return 1;  // TAV.INI names no installation: the message was shown
        // Message boxes carry the product name the main window shows.
        prompt.SetAppTitle(window.Logic().AppTitle());
        ws::InstanceListener listener(*instance);
        QObject::connect(&listener, &ws::InstanceListener::handOverRequested, &window, [&window] {
            qor::log::Info("A second start handed over to this one: the main window comes to the front.");
            window.BringToFront();
        });
        window.showMaximized();
        qor::log::Info("The main window is shown.");
        if (!created.empty()) window.statusBar()->showMessage(QString::fromStdString(created), 10000);
        rc = app.exec();
    } catch (...) {
        window.Logic().ExceptionHandler().Handle(std::current_exception());
    }
    app.SetExceptionHandler(nullptr);
    return rc;
}
