// The main program's entry: an installation to work in, then the main window.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QStatusBar>
#include <cstdio>
#include <exception>

#include "apps/tav/Startup.h"
#include "platform/db/Installation.h"
#include "platform/db/Session.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/ui/QtPrompt.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (!qor::apps::HaveDisplay()) {
        std::fprintf(stderr,
                     "%s needs a graphical display, and none was found (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                     "Start it from a desktop session, or under a virtual display:\n"
                     "    xvfb-run -a %s\n",
                     QOR_PRODUCT_TITLE, argv[0]);
        return 2;
    }
    qor::log::Open("tav");
    fs::path exe = fs::absolute(argv[0]);
    fs::path root = qor::paths::DefaultInstallationDirectory();
    std::string created;
    try {
        created = qor::apps::EnsureInstallation(root, qor::apps::DataDirectory(exe));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Cannot create the installation in %s: %s\n", root.c_str(), e.what());
        return 1;
    }
    qor::db::SetInstallationAliases(qor::db::Session::Default(), root);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QOR_PRODUCT_TITLE);
    QApplication::setApplicationVersion(QOR_FILE_VERSION);
    QMainWindow window;
    window.setWindowTitle(QOR_PRODUCT_TITLE);
    auto* mdi = new QMdiArea(&window);
    window.setCentralWidget(mdi);
    qor::ui::QtPrompt prompt(QOR_PRODUCT_TITLE, &window);
    qor::ui::SetPrompt(&prompt);
    window.statusBar()->addWidget(new QLabel(QString::fromStdString("Installation: " + root.string())));
    window.resize(1024, 720);
    window.show();
    if (!created.empty()) window.statusBar()->showMessage(QString::fromStdString(created), 10000);
    int rc = app.exec();
    qor::ui::SetPrompt(nullptr);
    return rc;
}
