// The loop-device windows offscreen: a worksheet printed from its menu entry, its barcodes scanned into
// the serial-number entry tool, and the serials in the building-inspection file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "core/CommonRoutines.h"
#include "core/Subsystems.h"
#include "core/TypedText.h"
#include "platform/db/Query.h"
#include "reports/Barcode.h"
#include "reports/ReportsFixture.h"
#include "reports/forms/CorrelationForms.h"
#include "reports/forms/FormsRegistration.h"
#include "reports/forms/LoopDeviceForms.h"
#include "reports/forms/ReportPreview.h"
#include "support/OpeningFaults.h"
#include "support/QtApp.h"
#include "support/TempDir.h"

namespace qor::reports::test {
namespace {

class LoopDeviceFormsTest : public ReportsFixture {
  protected:
    LoopDeviceFormsTest() {
        qor::test::QtApp();
        RegisterReportsForms(registry_, EntryChecks{[] { return true; }, [] { return true; }});
        AddCabinet(1, "Lobby");
        AddModule(1, 4, "Q-QUIL", "Loop A", {{"DOV Address", 2}});
        Add("TAV_WORK", "LPC.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 4}, {"Hardwired Outputs", false}});
        for (int address : {1, 2}) {
            Add("TAV_WORK", "SENSOR.DB",
                {{"Cabinet Number", 1},
                 {"Slot Position", 4},
                 {"Device Address", address},
                 {"Loop Number", 1},
                 {"Function Flag", "L"},
                 {"Model", "CRVA-PS"}});
            AddObject(1, 4, address, "L", 2, 10, "Smoke " + std::to_string(address),
                      {{"Message", MessageBlob({"", "Room " + std::to_string(address), "", ""})}});
        }
    }
    static void Scan(TfrmSeriaNoEntry& form, const std::string& text) {
        form.Entry()->setText(QString::fromStdString(text));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(form.Entry(), &press);
    }
    void Run(const char* entry) { (*registry_.MenuCommand(entry))(); }

    core::SubsystemRegistry registry_;
};

// The loop-device, correlation and central-station criteria windows as they open: each fits the smallest
// screen, the keyboard is in its first field and no caption shows a literal "&".
TEST_F(LoopDeviceFormsTest, TheCriteriaWindowsOpenFittingFocusedAndWithoutLiteralAmpersands) {
    std::vector<std::string> faults;
    const auto look = [&](QWidget&& window, const std::string& name) {
        for (std::string& fault : qor::test::OpenedWindowFaults(window, name)) faults.push_back(fault);
    };
    look(TfmCrit_Bar(context_, "Serial Number Criteria Worksheet", core::moduletype::CorvelModels(0)),
         "TfmCrit_Bar");
    look(TfmCrit_KELBar(context_), "TfmCrit_KELBar");
    look(TfmCritTolk(context_, 0, true, 0), "TfmCritTolk");
    look(TfmCritCorrelate(context_), "TfmCritCorrelate");
    look(TfmCrit_CMS(), "TfmCrit_CMS");
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST_F(LoopDeviceFormsTest, AWorksheetScansBackAndItsSerialsReachTheInspectionFile) {
    // The worksheet from its menu entry.
    std::vector<ReportDocument> seen;
    prompt_.ExpectModal("TfmCrit_Bar", [](ui::IModalForm& form) {
        auto& criteria = dynamic_cast<TfmCrit_Bar&>(form);
        EXPECT_EQ(criteria.windowTitle().toStdString(), "Serial Number Criteria Worksheet");
        criteria.Loops()->setCurrentIndex(1);
        EXPECT_EQ(criteria.DeviceTypes()->currentText().toStdString(), "Detectors");
        criteria.OkButton()->click();
        return ui::ModalResult::Cancel;
    });
    prompt_.ExpectModal("TQRPreview", [&seen](ui::IModalForm& form) {
        seen.push_back(dynamic_cast<TReportPreview&>(form).Document());
        return ui::ModalResult::Cancel;
    });
    Run("BarcodeWork");
    ASSERT_EQ(seen.size(), 1u);
    const auto barcodes = Column(seen[0], 3);
    ASSERT_EQ(barcodes.size(), 2u);

    // Each barcode and a serial label scanned into the tool; the second device's serial is pasted wrong
    // first (the key filter lets a paste through) and then scanned right.
    prompt_.ExpectModal("TfrmSeriaNoEntry", [&](ui::IModalForm& form) {
        auto& tool = dynamic_cast<TfrmSeriaNoEntry&>(form);
        EXPECT_EQ(core::CurrentHelpContext, kSerialEntryHelpContext);
        Scan(tool, barcodes[0]);
        EXPECT_EQ(tool.List()->rowCount(), 2);
        EXPECT_EQ(tool.List()->currentRow(), 0);
        Scan(tool, "1234567895");
        EXPECT_EQ(tool.List()->item(0, 1)->text().toStdString(), "1234567895");
        EXPECT_EQ(tool.List()->item(0, 1)->background().color(), QColor(Qt::green));
        EXPECT_TRUE(tool.List()->isColumnHidden(4));
        Scan(tool, barcodes[1]);
        EXPECT_EQ(tool.List()->currentRow(), 1);
        prompt_.ExpectNotice(kBadCheckDigit);
        Scan(tool, "0100000017");
        EXPECT_TRUE(tool.Entry()->text().isEmpty());
        Scan(tool, "0100000016");
        tool.OkButton()->click();
        return ui::ModalResult::OK;
    });
    Run("muBarcodeEntry");

    qor::test::TempDir dir;
    const auto file = dir.Path() / "export.BRC";
    prompt_.ExpectModal("TfmBrevantExport", [&](ui::IModalForm& form) {
        auto& exporter = dynamic_cast<TfmBrevantExport&>(form);
        EXPECT_TRUE(exporter.ExportButton()->isEnabled());
        prompt_.AnswerSaveFile(file);
        exporter.ExportButton()->click();
        EXPECT_NE(exporter.Memo()->toPlainText().toStdString().find("Export complete"), std::string::npos);
        return ui::ModalResult::OK;
    });
    Run("ExportBrevantFile1");
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("1234567895*01*02*0001*10*CRVA-PS*"), std::string::npos);
    EXPECT_NE(text.str().find("0100000016*01*02*0002*10*CRVA-PS*"), std::string::npos);
}

// A worksheet of four detectors scanned top to bottom through the keyboard, as a scanner types: each
// serial lands on the device whose barcode was scanned before it. The number printed under a barcode,
// typed instead of the barcode, names no device: it is refused and the serial after it goes nowhere.
TEST_F(LoopDeviceFormsTest, AWorksheetScannedInOrderPutsEachSerialOnItsDevice) {
    for (int address : {3, 4})
        Add("TAV_WORK", "SENSOR.DB",
            {{"Cabinet Number", 1},
             {"Slot Position", 4},
             {"Device Address", address},
             {"Loop Number", 1},
             {"Function Flag", "L"},
             {"Model", "CRVA-PS"}});
    auto serial = [](int n) {
        const std::string nine = "12000000" + std::to_string(n);
        return nine + std::to_string(core::SerialCheckDigit(nine));
    };
    prompt_.ExpectModal("TfrmSeriaNoEntry", [&](ui::IModalForm& form) {
        auto& tool = dynamic_cast<TfrmSeriaNoEntry&>(form);
        tool.resize(tool.sizeHint());
        tool.show();
        auto type = [&](const std::string& text) {
            QTest::keyClicks(tool.Entry(), QString::fromStdString(text));
            QTest::keyClick(tool.Entry(), Qt::Key_Return);
            EXPECT_TRUE(tool.Entry()->text().isEmpty());
        };
        // Every title whole in its column.
        QHeaderView* header = tool.List()->horizontalHeader();
        for (int c = 0; c < 4; ++c)
            EXPECT_GE(tool.List()->columnWidth(c), header->sectionSizeHint(c))
                << tool.List()->horizontalHeaderItem(c)->text().toStdString();
        for (int device = 1; device <= 4; ++device) {
            SCOPED_TRACE(device);
            type(AddressBarcodeDigits(1, 2, device));
            EXPECT_EQ(tool.List()->currentRow(), device - 1);
            EXPECT_EQ(tool.Logic().DeviceAddressText(), std::to_string(device));
            if (device == 3) {
                // The printed logical number of device 3 (0102 0003), typed by hand.
                prompt_.ExpectNotice(DeviceNotListed("0"));
                type("01020003");
                EXPECT_EQ(tool.List()->currentRow(), -1);
                // The refused address is not shown as the device at hand.
                EXPECT_EQ(tool.Logic().DeviceAddressText(), "");
                prompt_.ExpectNotice(kNoDeviceChosen);
                type(serial(9));
                prompt_.VerifyDone();
                type(AddressBarcodeDigits(1, 2, device));
            }
            type(serial(device));
            EXPECT_EQ(tool.List()->item(device - 1, 1)->text().toStdString(), serial(device));
        }
        tool.OkButton()->click();
        return ui::ModalResult::OK;
    });
    Run("muBarcodeEntry");
    prompt_.VerifyDone();
    db::Query q(
        "TAV_WORK",
        "SELECT \"Device Address\", \"Serial Number\" FROM \"SENSOR.DB\" ORDER BY \"Device Address\"");
    std::vector<std::string> stored;
    q.OpenForEach([&] { stored.push_back(q.Fields(0).AsString() + " " + q.Fields(1).AsString()); });
    EXPECT_EQ(stored, (std::vector<std::string>{"1 " + serial(1), "2 " + serial(2), "3 " + serial(3),
                                                "4 " + serial(4)}));
}

TEST_F(LoopDeviceFormsTest, TheInspectionFileIsStampedWhenItIsWrittenNotWhenTheWindowOpened) {
    InspectionExportSettings settings;
    settings.projectName = "P1";
    settings.projectVersion = "1.0";
    settings.exportedAt = "01/01/2001 09:00:00 AM";  // when the window opened
    TfmBrevantExport form(settings, false);
    qor::test::TempDir dir;
    prompt_.AnswerSaveFile(dir.Path() / "P1.BRC");
    const std::time_t before = std::time(nullptr);
    form.Export();
    const std::time_t after = std::time(nullptr);
    std::ifstream in(dir.Path() / "P1.BRC", std::ios::binary);
    std::string line;
    for (int n = 0; n < 5; ++n) std::getline(in, line);
    ASSERT_FALSE(line.empty());
    line.pop_back();  // the carriage return
    std::vector<std::string> moments;
    for (std::time_t t = before; t <= after; ++t) moments.push_back(ReportTimeText(t));
    EXPECT_NE(std::find(moments.begin(), moments.end(), line), moments.end()) << line;
}

TEST_F(LoopDeviceFormsTest, CancelWithPendingSerialsAsksAndEntriesWithoutDevicesSaySo) {
    prompt_.ExpectModal("TfrmSeriaNoEntry", [&](ui::IModalForm& form) {
        auto& tool = dynamic_cast<TfrmSeriaNoEntry&>(form);
        // What is typed or pasted stands as it comes, and the entry is judged whole on Enter: a refused one
        // changes nothing, where a key dropped on the way would leave another address or serial, valid.
        struct Case {
            const char* entered;
            bool pasted;
            const char* told;  // nothing when empty
        };
        for (const Case& c : {Case{"ab", false, kAddressLength}, Case{"01-020018", true, kAddressLength},
                              Case{"01020018", false, ""}, Case{"123456789512", true, kSerialLength},
                              Case{"12345678X5", false, kSerialDigitsOnly}, Case{"1234567895", false, ""}}) {
            SCOPED_TRACE(c.entered);
            tool.Entry()->clear();
            if (c.pasted) {
                QApplication::clipboard()->setText(c.entered);
                tool.Entry()->paste();
            } else {
                QTest::keyClicks(tool.Entry(), c.entered);
            }
            EXPECT_EQ(tool.Entry()->text().toStdString(), c.entered);
            if (*c.told) prompt_.ExpectNotice(c.told);
            QTest::keyClick(tool.Entry(), Qt::Key_Return);
            prompt_.VerifyDone();
        }
        prompt_.ExpectMessage(kCancelChanges, ui::ModalResult::No);
        tool.CancelButton()->click();
        EXPECT_TRUE(tool.Logic().Pending());  // No keeps the tool open with its serials
        return ui::ModalResult::Cancel;
    });
    Run("muBarcodeEntry");

    prompt_.ExpectMessage(kNoQKels);
    Run("NQKELBarcodeReport1");
    prompt_.ExpectMessage(kNoAnalogDevices);
    Run("TOLKSensorsModules1");
    prompt_.ExpectMessage(kNoAnalogDevices);
    Run("VUNSensorsModules1");
}

}  // namespace
}  // namespace qor::reports::test
