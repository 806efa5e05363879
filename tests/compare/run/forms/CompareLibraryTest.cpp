// The comparison library as the program uses it: libmek.so loaded by path, its Compare entry called with
// an installation, the user played through the prompt service the test hands the library. An open
// project and one earlier saved version of it; the dialog, the copy into CONVERT, the run with its
// levels and report, Cancel while loading, the too-old question, and a CONVERT that cannot be emptied.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <fstream>
#include <regex>
#include <utility>

#include "apps/ProductSubsystems.h"
#include "core/CompanionLibraries.h"
#include "platform/db/Query.h"
#include "platform/db/TableOwners.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/OpenFiles.h"
#include "support/QtApp.h"
#include "support/TestInstallation.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;
using ui::IModalForm;
using ui::ModalResult;

constexpr const char* kTooOldQuestion =
    "The selected Compare Project is too old to accurately compare Rule Responses.\n\r\n\rDo you want to "
    "continue the comparison without Rule Responses?";
constexpr const char* kCancelQuestion =
    "The compare report has not yet been created.\r\nIf this operation is cancelled, all compare\r\ndata "
    "will be lost.\r\n\r\nAre you sure you wish to cancel?";

// The library, loaded once for the test program as the program loads it.
struct Mek {
    core::CompareProc compare = nullptr;
    void (*usePrompt)(ui::IPrompt*) = nullptr;
    void (*holdOwners)(const char*) = nullptr;  // the shared tables' rules of the library's engine
};
const Mek& Library() {
    static const Mek mek = [] {
        Mek m;
        void* handle = dlopen(QOR_MEK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(dlerror());
        m.compare = reinterpret_cast<core::CompareProc>(dlsym(handle, core::kCompareEntry));
        m.usePrompt = reinterpret_cast<void (*)(ui::IPrompt*)>(dlsym(handle, "CompareUsePrompt"));
        m.holdOwners = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "TableOwnersHold"));
        return m;
    }();
    return mek;
}

const test::TestInstallation& Installation() {
    static const std::unique_ptr<test::TestInstallation> installation = [] {
        db::TableRegistry registry;
        apps::RegisterProductTables(registry);
        return std::make_unique<test::TestInstallation>(registry);
    }();
    return *installation;
}

void Exec(const fs::path& dir, const std::string& sql, const std::vector<db::Value>& params = {}) {
    db::Query q(dir.string(), sql);
    for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
    q.ExecSQL();
}

void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

std::string Text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

QWidget* Window(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name) return w;
    return nullptr;
}

template <typename T>
T* Child(QWidget* w, const char* name) {
    T* child = w ? w->findChild<T*>(name) : nullptr;
    if (!child) throw std::runtime_error(std::string("no widget ") + name);
    return child;
}

class CompareLibraryTest : public ::testing::Test {
  protected:
    CompareLibraryTest() {
        test::QtApp();
        Library().usePrompt(&prompt);
        root = Installation().Root();
        for (const char* dir : {"WORK", "PROJECT", "CONVERT", "TEMP"}) {
            fs::remove_all(root / dir);
            fs::create_directories(root / dir);
        }
        saved = root / "PROJECT" / "TEST" / "01_00_00";
        Project(root / "WORK", "01.01.00");
        Project(saved, "01.00.00");
        Exec(Global(), "DELETE FROM PROJECT");
        for (const char* version : {"01.00.00", "01.01.00"}) ListVersion(version);
        // The earlier version had cabinets 1 and 2; the open one renamed 1, dropped 2 and added 3.
        Cabinet(saved, 1, "Lobby");
        Cabinet(saved, 2, "Garage");
        Cabinet(root / "WORK", 1, "Lobby East");
        Cabinet(root / "WORK", 3, "Annex");
        // Panel database files of the saved version are not copied; everything else is.
        Touch(saved / "CAB1.BIN");
        Touch(saved / "Sub" / "x.Trn");
        Touch(saved / "Sub" / "Notes.txt");
    }
    ~CompareLibraryTest() override { Library().usePrompt(nullptr); }

    fs::path Global() const { return root / "GLOBAL"; }

    void Project(const fs::path& dir, const std::string& version) {
        fs::create_directories(dir);
        for (const auto& e : fs::directory_iterator(Installation().Skeleton()))
            if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename());
        Exec(dir, "DELETE FROM PV_PROJ");
        Exec(dir,
             "INSERT INTO PV_PROJ (\"Project Name\", \"Version Number\", \"Market Place Name\", \"DB Version "
             "Number\", \"Description\", \"Communications Class\") VALUES ('TEST', ?, 'USA', '03.83.00', ?, "
             "'A')",
             {version, "Version " + version});
    }
    void ListVersion(const std::string& version) {
        Exec(Global(),
             "INSERT INTO PROJECT (\"Project Name\", \"Version Number\", \"Revision\") VALUES ('TEST', ?, 3)",
             {version});
    }
    static void Cabinet(const fs::path& dir, int n, const std::string& label) {
        Exec(
            dir,
            "INSERT INTO CABINET (\"Cabinet Number\", \"Cabinet Label\", \"Cabinet Type\", \"Rail Baud\", "
            "\"Rail1 Type\", \"Port 1 Type\", \"Port 2 Type\", \"CCU Code Version\") VALUES (?, ?, 'Q-CAB7', "
            "1, 'Q-CHAS7', 0, 0, 'V1')",
            {n, label});
    }

    // An analog loop controller in slot 5 of cabinet 1 with one detector of a model the library names.
    static void AnalogLoop(const fs::path& dir, int sensitivity) {
        Exec(dir,
             "INSERT INTO DOV (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail Segment\", "
             "\"DOV Type\", \"DOV Label\") VALUES (1, 5, 'L', 1, 'Q-AALC', 'Analog loop')");
        for (const auto& [address, tav] : {std::pair{0, 79}, std::pair{7, 3}})
            Exec(dir,
                 "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
                 "Flag\", \"DOV Address\", \"Tav Index\", \"Label Text\", \"Label Edit\") VALUES (1, 5, ?, "
                 "'L', 0, "
                 "?, 'Loop device', 1)",
                 {address, tav});
        Exec(dir, "INSERT INTO LPC (\"Cabinet Number\", \"Slot Position\") VALUES (1, 5)");
        Exec(
            dir,
            "INSERT INTO SENSOR (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
            "\"Function Flag\", \"Model\", \"Sensitivity\") VALUES (1, 5, 7, 1, 'L', 'VS-PHOTO', ?)",
            {sensitivity});
    }

    bool RunLibrary() {
        const auto argument = core::MakeCompareRoot(root.string());
        return argument && Library().compare(&*argument);
    }

    // The run window as the user sees it: the first tick starts the run.
    static QWidget* StartRun() {
        QWidget* status = Window("TfrmStatus");
        EXPECT_NE(status, nullptr);
        QMetaObject::invokeMethod(status, "MainTimer", Qt::DirectConnection);
        return status;
    }

    ui::ScriptedPrompt prompt;
    fs::path root;
    fs::path saved;
};

TEST_F(CompareLibraryTest, WithoutAnEarlierVersionNothingCanBeStarted) {
    Exec(Global(), "DELETE FROM PROJECT WHERE \"Version Number\" = '01.00.00'");
    prompt.ExpectModal("TFormCompare", [&](IModalForm&) {
        QWidget* dialog = Window("TFormCompare");
        EXPECT_EQ(Child<QComboBox>(dialog, "ComboBoxVersion")->currentText().toStdString(), "None Available");
        EXPECT_FALSE(Child<QPushButton>(dialog, "btbnCompleteCompare")->isEnabled());
        EXPECT_EQ(Child<QLabel>(dialog, "lblProjectName1")->text().toStdString(), "TEST");
        EXPECT_EQ(Child<QLabel>(dialog, "LabelRev1")->text().toStdString(), "3");
        // The saved reports can be managed all the same.
        Child<QPushButton>(dialog, "BitBtnManageReport")->click();
        return ModalResult::Cancel;
    });
    prompt.ExpectModal("TformManageReports", ModalResult::Cancel);
    EXPECT_TRUE(RunLibrary());
    prompt.VerifyDone();
}

TEST_F(CompareLibraryTest, TheEarlierVersionIsCopiedComparedAndReportedAtEachLevel) {
    // A link left in CONVERT goes as a link; what it points at stays.
    const fs::path outside = root / "TEMP" / "Elsewhere";
    Touch(outside / "Keep.DB");
    fs::create_directory_symlink(outside, root / "CONVERT" / "Loop");
    // The run loads the analog family's models, which name the detector's changed sensitivity.
    AnalogLoop(saved, 3);
    AnalogLoop(root / "WORK", 1);
    std::string elapsed;
    prompt.ExpectModal("TFormCompare", [&](IModalForm&) {
        QWidget* dialog = Window("TFormCompare");
        EXPECT_EQ(Child<QComboBox>(dialog, "ComboBoxVersion")->currentText().toStdString(), "01.00.00");
        EXPECT_EQ(Child<QLabel>(dialog, "lblProjectName2")->text().toStdString(), "TEST");
        Child<QPushButton>(dialog, "btbnCompleteCompare")->click();
        return ModalResult::OK;
    });
    prompt.ExpectModal("TfrmStatus", [&](IModalForm&) {
        QWidget* status = StartRun();
        EXPECT_TRUE(Child<QPushButton>(status, "btnShowReport")->isEnabled());
        EXPECT_TRUE(Child<QRadioButton>(status, "optDeviceLevel")->isChecked());
        // The bar shows where the run ended, however soon after the step before it came.
        const auto* overall = Child<QProgressBar>(status, "pbProjectStatus");
        EXPECT_EQ(overall->value(), overall->maximum());
        elapsed = Child<QLabel>(status, "lblElapsedTime")->text().toStdString();
        for (const char* level : {"optCabinetLevel", "optDOVLevel", "optDeviceLevel"}) {
            Child<QRadioButton>(status, level)->click();
            Child<QPushButton>(status, "btnShowReport")->click();
        }
        EXPECT_EQ(Child<QPushButton>(status, "btnCancel")->text().toStdString(), "&Close");
        // After a report was viewed, Cancel closes without a question.
        Child<QPushButton>(status, "btnCancel")->click();
        return ModalResult::Cancel;
    });
    for (int level = 0; level < 3; ++level) {
        prompt.ExpectModal("TPrnStatusForm", [](IModalForm&) {
            QCoreApplication::processEvents();
            return ModalResult::OK;
        });
        prompt.ExpectModal("TPreviewForm", ModalResult::Cancel);
    }
    EXPECT_TRUE(RunLibrary());
    prompt.VerifyDone();
    EXPECT_EQ(prompt.Messages(), std::vector<std::string>{});
    EXPECT_TRUE(std::regex_match(elapsed, std::regex(R"(\d+:\d\d\.\d{3})"))) << elapsed;

    const fs::path convert = root / "CONVERT";
    EXPECT_TRUE(fs::exists(convert / "CABINET.DB"));
    EXPECT_TRUE(fs::exists(convert / "Sub" / "Notes.txt"));
    EXPECT_FALSE(fs::exists(convert / "CAB1.BIN"));
    EXPECT_FALSE(fs::exists(convert / "Sub" / "x.Trn"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(convert / "Loop")));
    EXPECT_TRUE(fs::exists(outside / "Keep.DB"));

    // One report per level, each naming the added and the deleted cabinet.
    std::vector<std::string> reports;
    for (const auto& e : fs::directory_iterator(root / "WORK" / "REPORTS"))
        reports.push_back(e.path().string());
    ASSERT_EQ(reports.size(), 3u);
    for (const std::string& report : reports) {
        const std::string html = Text(report);
        EXPECT_NE(html.find("Annex"), std::string::npos) << report;
        EXPECT_NE(html.find("Garage"), std::string::npos) << report;
        if (report.ends_with("_D.HTML")) {
            EXPECT_NE(html.find("Low Sensitivity"), std::string::npos);
            EXPECT_NE(html.find("High Sensitivity"), std::string::npos);
        }
    }
}

// The run's rows and the earlier version's files (each memory-mapped, with its caches) are let go once the
// window shows the run complete, not when the user closes it after reading the report for a while; the
// report is still there to be viewed after that.
TEST_F(CompareLibraryTest, TheEarlierVersionIsLetGoOnceTheRunIsCompleteAndItsReportStillShows) {
    prompt.ExpectModal("TFormCompare", [&](IModalForm&) {
        Child<QPushButton>(Window("TFormCompare"), "btbnCompleteCompare")->click();
        return ModalResult::OK;
    });
    std::vector<std::string> openDuringRun, openAfterRun;
    prompt.ExpectModal("TfrmStatus", [&](IModalForm&) {
        QWidget* status = Window("TfrmStatus");
        // Asked while the run is under way, from its first pass of the events.
        QTimer::singleShot(0, [&] { openDuringRun = test::OpenFilesUnder(root / "CONVERT"); });
        StartRun();
        EXPECT_TRUE(Child<QPushButton>(status, "btnShowReport")->isEnabled());
        QCoreApplication::processEvents();
        openAfterRun = test::OpenFilesUnder(root / "CONVERT");
        Child<QPushButton>(status, "btnShowReport")->click();
        Child<QPushButton>(status, "btnCancel")->click();
        return ModalResult::Cancel;
    });
    prompt.ExpectModal("TPrnStatusForm", ModalResult::OK);
    prompt.ExpectModal("TPreviewForm", ModalResult::Cancel);
    EXPECT_TRUE(RunLibrary());
    prompt.VerifyDone();
    EXPECT_NE(openDuringRun, std::vector<std::string>{});
    EXPECT_EQ(openAfterRun, std::vector<std::string>{});
    std::vector<std::string> reports;
    for (const auto& e : fs::directory_iterator(root / "WORK" / "REPORTS"))
        reports.push_back(e.path().string());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(Text(reports[0]).find("Garage"), std::string::npos);
}

TEST_F(CompareLibraryTest, ACancelWhileLoadingStaysSilentAndTheNextRunIsClean) {
    bool completed = false;
    prompt.ExpectModal("TFormCompare", [&](IModalForm&) {
        QWidget* dialog = Window("TFormCompare");
        Child<QPushButton>(dialog, "btbnCompleteCompare")->click();
        Child<QPushButton>(dialog, "btbnCompleteCompare")->click();
        return ModalResult::OK;
    });
    prompt.ExpectModal("TfrmStatus", [&](IModalForm&) {
        QWidget* status = Window("TfrmStatus");
        // The click arrives while the run lets events through between objects.
        QTimer::singleShot(0, [status] { Child<QPushButton>(status, "btnCancel")->click(); });
        StartRun();
        EXPECT_FALSE(Child<QPushButton>(status, "btnShowReport")->isEnabled());
        return ModalResult::Cancel;
    });
    prompt.ExpectMessage(kCancelQuestion, ModalResult::Yes).Caption("Open Error");
    prompt.ExpectModal("TfrmStatus", [&](IModalForm&) {
        QWidget* status = StartRun();
        completed = Child<QPushButton>(status, "btnShowReport")->isEnabled();
        return ModalResult::Cancel;
    });
    EXPECT_TRUE(RunLibrary());
    prompt.VerifyDone();
    EXPECT_EQ(prompt.Messages(), std::vector<std::string>{kCancelQuestion});
    EXPECT_TRUE(completed);
}

TEST_F(CompareLibraryTest, AVersionTooOldForResponsesAsksFirstAndNoStopsTheComparison) {
    // A saved database version at or below 02.00.00, converted in one step without work.
    Exec(saved, "UPDATE PV_PROJ SET \"DB Version Number\" = '01.99.00'");
    Exec(Global(),
         "INSERT INTO Convert (\"Current Version\", \"Conversion Function\", \"New Version\") VALUES "
         "('01.99.00', 'JUSTBUMP', '03.83.00')");
    prompt.ExpectModal("TFormCompare", [&](IModalForm&) {
        QWidget* dialog = Window("TFormCompare");
        Child<QPushButton>(dialog, "btbnCompleteCompare")->click();
        // The dialog stays open and can start again.
        EXPECT_TRUE(Child<QPushButton>(dialog, "btbnCompleteCompare")->isEnabled());
        return ModalResult::OK;
    });
    prompt.ExpectModal("TfmProjectConversion", ModalResult::OK);
    prompt.ExpectMessage(kTooOldQuestion, ModalResult::No);
    EXPECT_TRUE(RunLibrary());
    Exec(Global(), "DELETE FROM Convert WHERE \"Current Version\" = '01.99.00'");
    prompt.VerifyDone();
    db::Query q((root / "CONVERT").string(), "SELECT \"DB Version Number\" FROM PV_PROJ");
    q.Open();
    EXPECT_EQ(q.FieldByName("DB Version Number").AsString(), "03.83.00");
}

TEST_F(CompareLibraryTest, ACONVERTThatCannotBeEmptiedStopsTheComparison) {
    const fs::path outside = root / "TEMP" / "Elsewhere";
    Touch(outside / "Keep.DB");
    fs::remove(root / "CONVERT");
    fs::create_directory_symlink(outside, root / "CONVERT");
    prompt.ExpectModal("TFormCompare", [&](IModalForm&) {
        Child<QPushButton>(Window("TFormCompare"), "btbnCompleteCompare")->click();
        return ModalResult::OK;
    });
    prompt.ExpectMessageContaining("could not be emptied");
    EXPECT_TRUE(RunLibrary());
    prompt.VerifyDone();
    EXPECT_TRUE(fs::exists(outside / "Keep.DB"));
    fs::remove(root / "CONVERT");
}

TEST_F(CompareLibraryTest, ACancelConfirmedDuringTheCopySkipsTheComparison) {
    // The user presses Cancel once the progress window is up.
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        QWidget* progress = Window("TfmStandardProgress");
        if (!progress || !progress->isVisible()) return;
        Child<QPushButton>(progress, "btnCancel")->click();
        clicker.stop();
    });
    prompt.ExpectModal("TFormCompare", [&](IModalForm&) {
        clicker.start(0);
        Child<QPushButton>(Window("TFormCompare"), "btbnCompleteCompare")->click();
        return ModalResult::OK;
    });
    prompt.ExpectMessage("Do you want to cancel the operation?", ModalResult::Yes);
    EXPECT_TRUE(RunLibrary());
    prompt.VerifyDone();
    // The copy stopped after its first file: no conversion, no comparison window.
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(root / "CONVERT"))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

// An error that escapes the comparison (here one of no standard type, thrown while the dialog is up) is not
// swallowed at the library's entry: it is shown through the host's prompt service and logged, and the entry
// answers False.
TEST_F(CompareLibraryTest, AnErrorThatEscapesTheComparisonIsShownAndTheEntryAnswersFalse) {
    prompt.ExpectModal("TFormCompare", [](IModalForm&) -> ModalResult { throw 42; });
    prompt.ExpectMessageContaining("an unknown error ended the comparison");
    EXPECT_FALSE(RunLibrary());
    prompt.VerifyDone();
}

// The library has a copy of the table engine of its own: a write that copy refuses, caught inside the
// library, reaches this program's record all the same, so it fails the test that caused it. Planted: the
// library holds the cabinets for the cabinet's folder alone, with no allowance for the comparison's copy.
TEST_F(CompareLibraryTest, ARefusalInsideTheLibraryReachesTheTestThatCausedIt) {
    ASSERT_NE(Library().holdOwners, nullptr);
    Library().holdOwners("CABINET.DB cabinet\n");
    prompt.ExpectModal("TFormCompare", [&](IModalForm&) {
        Child<QPushButton>(Window("TFormCompare"), "btbnCompleteCompare")->click();
        return ModalResult::OK;
    });
    prompt.ExpectMessageContaining("CABINET.DB");
    EXPECT_TRUE(RunLibrary());
    Library().holdOwners(nullptr);
    prompt.VerifyDone();
    const std::vector<std::string> refusals = db::TakeRecordedRefusals();
    ASSERT_FALSE(refusals.empty());
    for (const std::string& why : refusals) EXPECT_NE(why.find("CABINET.DB"), std::string::npos) << why;
}

}  // namespace
}  // namespace qor::compare
