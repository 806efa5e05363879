#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <fstream>

#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "support/TempDir.h"
#include "workspace/ContextHelp.h"
#include "workspace/forms/HelpHook.h"

namespace qor::workspace {
namespace {

TEST(HelpHook, F1OpensThePageOfTheWindowInUseAndAMissingPageIsSaid) {
    qor::test::QtApp();
    qor::test::TempDir inst;
    std::filesystem::create_directories(inst / "Help");
    std::ofstream(inst / "Help" / "65.html") << "<html></html>";
    HelpHook hook([&] { return inst.Path(); });
    std::vector<QUrl> opened;
    hook.SetOpener([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    QLineEdit edit;
    edit.installEventFilter(&hook);
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);

    CurrentHelpContext = 65;
    QKeyEvent f1(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&edit, &f1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), (inst / "Help" / "65.html").string());

    // Shift+F1 asks for topic 1065, which this installation lacks: the user is told the page by its name
    // (where the installation keeps it is no concern of theirs), nothing opens.
    prompt.ExpectMessage("The help page 1065.html cannot be found: no help pages ship with this program.");
    QKeyEvent shiftF1(QEvent::KeyRelease, Qt::Key_F1, Qt::ShiftModifier);
    QApplication::sendEvent(&edit, &shiftF1);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(CurrentHelpContext, 1065);
    CurrentHelpContext = kNoHelpContext;
}

}  // namespace
}  // namespace qor::workspace
