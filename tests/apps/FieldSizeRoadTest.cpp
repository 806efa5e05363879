// A saved version always imports and compares: a text past the size of its field is refused in the window
// as the user pastes or types it, and never stored; one at the field's size is saved, exported, imported
// into a fresh installation and compared with a later version, which the program's own import and
// comparison hold each field to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <optional>
#include <string>

#include "CompanionPrompt.h"
#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "cabinet/forms/NetworkRoutingForm.h"
#include "core/CompanionLibraries.h"
#include "platform/db/FieldValues.h"
#include "platform/db/Query.h"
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

class FieldSizeRoadTest : public ProgramTest {
  protected:
    // A fresh installation imports `archive` (version 01.00.00 of `project`, its password proven) and opens
    // it; `check` looks at what it holds. Its next version is then compared with it: the comparison's copy
    // of 01.00.00 is taken, and the comparison runs to its end (`warned`: the pre-compile before it warns).
    void ImportedAndCompared(const fsys::path& archive, const std::string& project, bool warned,
                             const std::function<void()>& check) {
        ProgramInstallation second;
        const fsys::path root = second.inst.Root();
        Program p(second);
        ExpectImportOf(prompt, archive);
        AnswerPasswordDialog(prompt, kDescriptionPassword);
        prompt.ExpectMessage("Project " + project + " 01.00.00 has been imported successfully.")
            .Kind(ui::MsgKind::Information);
        p.Pick("miImport");
        prompt.VerifyDone();
        ASSERT_TRUE(p.Logic().ProjectOpen());
        check();
        CompileWithoutRules(prompt, p, warned);
        SaveAsNextVersion(prompt, p, "the next version");
        CompanionPrompt library(root / core::kCompanionDirectory / core::kMekFile, "CompareUsePrompt",
                                looking);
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
};

// The label of the Corvel loop editor's detector on cabinet 1, slot 4, loop 1, address 1.
std::string DetectorLabel() {
    db::Query q("TAV_WORK",
                "SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 4 AND "
                "\"Device Address\" = 1 AND \"Function Flag\" = 'L'");
    q.Open();
    return q.Eof() ? "<no object>" : q.Fields(0).AsString();
}

std::int64_t RoutingsLabelled(const std::string& label) {
    db::Query q("TAV_WORK", "SELECT COUNT(*) FROM \"ROUTING.DB\" WHERE \"Routing Label\" = ?1");
    q.SetParam(1, db::Value(label));
    q.Open();
    return q.Fields(0).AsInteger();
}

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

    // The description whole; a project without cabinets: the pre-compile has nothing to warn of.
    ImportedAndCompared(archive, "DESC", false, [] {
        EXPECT_EQ(StoredDescriptionBytes(), static_cast<std::int64_t>(kDescriptionBytes));
    });
}

// Accented labels at their fields' sizes, typed where they were once cut in the middle of a character: the
// Corvel loop editor's Label Text of 40 characters (79 bytes) and a Network Routing of 18 (22 bytes). Each is
// stored whole, the compiler's log holds no half of one, and the version saves, exports, imports into a fresh
// installation, opens and compares.
TEST_F(FieldSizeRoadTest, AccentedLabelsAtTheirFieldsSizesAreStoredWholeAndTheirVersionImportsAndCompares) {
    const QString detector = QString("A") + QString(39, QChar(0xE9));
    const std::string detectorLabel = detector.toStdString();
    const std::string routingLabel =
        "ZONE_S\xC3\x89"
        "CURIT\xC3\x89_C\xC3\x94T\xC3\x89";
    test::TempDir outside;
    fsys::path archive;
    {
        ProgramInstallation installation;
        Program p(installation);
        cabinet::TfmMainCabCfg* cabinets = NewProjectWithLoops(prompt, p, "ACCENT", kDescriptionPassword);
        ASSERT_NE(cabinets, nullptr);
        WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& loops) {
            AddDetectors(prompt, loops, 1, "CRVA-PS");
            core::TQorColorStringGrid* grid = loops.Grid(1);
            const int label = loops.Column(1, "Label Text");
            grid->setCurrentCell(1, label);
            // The user brings the window forward and types into the cell: the keys go where the keyboard
            // is, the cell's editor once a key opened it.
            loops.activateWindow();
            Settle();
            grid->setFocus();
            grid->edit(grid->currentIndex());
            Settle();
            const auto keyboard = [&]() -> QWidget* {
                QWidget* focused = QApplication::focusWidget();
                if (focused && focused->window() == loops.window()) return focused;
                if (QWidget* inWindow = loops.focusWidget()) return inWindow;
                return grid;
            };
            const auto press = [&](int key, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
                QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
                QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
                QApplication::sendEvent(keyboard(), &down);
                QApplication::sendEvent(keyboard(), &up);
                Settle();
            };
            press(Qt::Key_A, "a", Qt::ControlModifier);
            for (const QChar c : detector)
                press(c.unicode() < 0x80 ? static_cast<int>(c.toUpper().unicode())
                                         : static_cast<int>(Qt::Key_unknown),
                      QString(c));
            press(Qt::Key_Return, "\r");
            EXPECT_EQ(grid->Cell(label, 1), detectorLabel);
        });
        EXPECT_EQ(DetectorLabel(), detectorLabel);
        cabinets->btnCabCfgClose->click();
        Settle();

        // Configure > Network Routing..., New, its name typed: blanks become underscores.
        prompt.ExpectModal("TfmNetworkRouting", [&](ui::IModalForm& f) {
            auto& d = dynamic_cast<cabinet::TfmNetworkRouting&>(f);
            d.btnNew->click();
            Settle();
            d.btnClose->click();
            return ModalResult::OK;
        });
        prompt.AnswerInput(
            "ZONE S\xC3\x89"
            "CURIT\xC3\x89 C\xC3\x94T\xC3\x89");
        p.Pick("NetworkRouting");
        prompt.VerifyDone();
        EXPECT_EQ(RoutingsLabelled(routingLabel), 1);

        // Whatever the pre-compile logs of the detector quotes its label whole.
        CompileWithoutRules(prompt, p, false);
        EXPECT_EQ(
            Count(
                "SELECT COUNT(*) FROM \":TAV_WORK:COEVENT.DB\" WHERE instr(\"Description\", 'A\xC3\xA9') > 0 "
                "AND instr(\"Description\", '" +
                detectorLabel + "') = 0"),
            0);
        EXPECT_EQ(
            db::FileValuePastItsField(db::Session::Default().ResolveTablePath("TAV_WORK", "COEVENT.DB")),
            std::nullopt);
        // Project > Save: a one-line description of the field's size is told in the bytes typed, against
        // the room the line end it is stored with leaves.
        prompt.ExpectModal("TfmSaveProject", [&](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
            d.moDescription->setFocus();
            QApplication::clipboard()->setText(QString(static_cast<qsizetype>(kDescriptionBytes), 'x'));
            prompt
                .ExpectNotice(
                    "The description of changes would be 1,048,576 bytes long, past the 1,048,574 "
                    "bytes it holds: the change was not taken. Shorten the text first, or keep a "
                    "longer text in a file of your own.")
                .Kind(ui::MsgKind::Warning);
            QTest::keyClick(d.moDescription, Qt::Key_V, Qt::ControlModifier);
            EXPECT_TRUE(d.moDescription->toPlainText().isEmpty());
            d.moDescription->setPlainText("accented labels at their sizes");
            d.btnOK->click();
            return static_cast<ModalResult>(d.result());
        });
        p.Pick("Save1");
        prompt.VerifyDone();
        archive = ExportVersion(prompt, p, outside.Path(), kDescriptionPassword);
        ASSERT_FALSE(archive.empty());
    }

    ImportedAndCompared(archive, "ACCENT", false, [&] {
        EXPECT_EQ(DetectorLabel(), detectorLabel);
        EXPECT_EQ(RoutingsLabelled(routingLabel), 1);
    });
}

}  // namespace
}  // namespace qor::apps
