// A saved version always imports and compares: a text past the size of its field is refused in the window
// as the user pastes or types it, and never stored; one at the field's size is saved, exported, imported
// into a fresh installation and compared with a later version, which the program's own import and
// comparison hold each field to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <optional>
#include <string>

#include "CompanionPrompt.h"
#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "core/CompanionLibraries.h"
#include "workspace/forms/ProjectParametersForm.h"

namespace qor::apps {
namespace {

using namespace road;

constexpr const char* kDescriptionPassword = "Desc1";
constexpr std::size_t kDescriptionBytes = 1048576;

// Lines of "é" (two bytes each) ending in a line break, then `tail`: a description of `bytes` bytes.
QString DescriptionOf(std::size_t bytes, const QString& tail = {}) {
    const QString line = QString(127, QChar(0xE9)) + '\n';  // 255 bytes
    const std::size_t tailBytes = static_cast<std::size_t>(tail.toUtf8().size());
    QString text = line.repeated(static_cast<qsizetype>((bytes - tailBytes) / 255));
    const std::size_t left = bytes - tailBytes - static_cast<std::size_t>(text.toUtf8().size());
    text += QString(static_cast<qsizetype>(left / 2), QChar(0xE9)) + (left % 2 ? "a" : "") + tail;
    return text;
}

std::string Refused(const std::string& bytes) {
    return "The Project Description would be " + bytes +
           " bytes long, past the 1,048,576 bytes it holds: the change was not taken. Shorten the text "
           "first, or keep a longer text in a file of your own.";
}

// The description the open project's parameters hold, in bytes.
std::int64_t StoredDescriptionBytes() {
    return Count("SELECT length(CAST(\"Description\" AS BLOB)) FROM \":TAV_WORK:PV_PROJ.DB\"");
}

QWidget* TopLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name) return w;
    return nullptr;
}

class FieldSizeRoadTest : public ProgramTest {};

TEST_F(FieldSizeRoadTest, ADescriptionPastItsFieldIsRefusedInItsWindowAndOneAtItsSizeImportsAndCompares) {
    test::TempDir outside;
    fsys::path archive;
    {
        ProgramInstallation installation;
        Program p(installation);
        NewProject(prompt, p, "DESC", kDescriptionPassword);
        auto* parameters = p.Child<workspace::TfmProjectParameters>();
        ASSERT_NE(parameters, nullptr);
        QPlainTextEdit& box = *parameters->memoDescription;
        box.setFocus();
        // 1,100,026 bytes pasted: refused, and the box keeps what it held.
        QApplication::clipboard()->setText(DescriptionOf(1100026));
        prompt.ExpectNotice(Refused("1,100,026")).Kind(ui::MsgKind::Warning);
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        prompt.VerifyDone();
        EXPECT_TRUE(box.toPlainText().isEmpty());
        // A text of the field's size, its bytes counted (not its characters), pasted: taken whole.
        const QString atSize = DescriptionOf(kDescriptionBytes, "end");
        QApplication::clipboard()->setText(atSize);
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        prompt.VerifyDone();
        EXPECT_EQ(box.toPlainText(), atSize);
        // One key more at its end: refused as well.
        box.moveCursor(QTextCursor::End);
        prompt.ExpectNotice(Refused("1,048,577")).Kind(ui::MsgKind::Warning);
        QTest::keyClick(&box, Qt::Key_X);
        prompt.VerifyDone();
        EXPECT_EQ(box.toPlainText(), atSize);

        parameters->btnOk->click();
        Settle();
        if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
        Settle();
        EXPECT_EQ(StoredDescriptionBytes(), static_cast<std::int64_t>(kDescriptionBytes));
        SaveDescribed(prompt, p, "described at its size");
        archive = ExportVersion(prompt, p, outside.Path(), kDescriptionPassword);
        ASSERT_FALSE(archive.empty());
    }

    // A fresh installation imports the archive and opens it, the description whole.
    ProgramInstallation second;
    const fsys::path root = second.inst.Root();
    Program p(second);
    ExpectImportOf(prompt, archive);
    AnswerPasswordDialog(prompt, kDescriptionPassword);
    prompt.ExpectMessage("Project DESC 01.00.00 has been imported successfully.")
        .Kind(ui::MsgKind::Information);
    p.Pick("miImport");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    EXPECT_EQ(StoredDescriptionBytes(), static_cast<std::int64_t>(kDescriptionBytes));

    // Its next version compared with it: the comparison's copy of 01.00.00 is taken, and the comparison
    // runs to its end.
    // A project without cabinets: the pre-compile has nothing to warn of.
    CompileWithoutRules(prompt, p, false);
    SaveAsNextVersion(prompt, p, "the next version");
    CompanionPrompt library(root / core::kCompanionDirectory / core::kMekFile, "CompareUsePrompt", looking);
    prompt.ExpectModal("TFormCompare", [&](ui::IModalForm&) {
        QWidget* dialog = TopLevel("TFormCompare");
        EXPECT_NE(dialog, nullptr);
        if (auto* start = dialog ? dialog->findChild<QPushButton*>("btbnCompleteCompare") : nullptr)
            start->click();
        return ModalResult::OK;
    });
    prompt.ExpectModal("TfrmStatus", [&](ui::IModalForm&) {
        QWidget* status = TopLevel("TfrmStatus");
        EXPECT_NE(status, nullptr);
        if (!status) return ModalResult::Cancel;
        QMetaObject::invokeMethod(status, "MainTimer", Qt::DirectConnection);
        auto* show = status->findChild<QPushButton*>("btnShowReport");
        EXPECT_TRUE(show && show->isEnabled()) << "the comparison did not come to its report";
        if (auto* cancel = status->findChild<QPushButton*>("btnCancel")) cancel->click();
        return ModalResult::Cancel;
    });
    prompt.ExpectMessageContaining("The compare report has not yet been created.", ModalResult::Yes);
    p.Pick("miProject_Compare");
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::apps
