// The one Qt application object of a test program, made on first use and never destroyed: tearing Qt down
// in the exit handlers, after its platform plugin, crashes, and two of them in one program are refused.
#pragma once

#include <QApplication>

namespace qor::test {

inline QApplication& QtApp() {
    static int argc = 1;
    static char name[] = "qor_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        // Drawn at the whole scale the program's main chooses (core::UseWholeScaleFactors, which the
        // tests of the platform's layers cannot reach).
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
        new QApplication(argc, argv);
    }
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace qor::test
