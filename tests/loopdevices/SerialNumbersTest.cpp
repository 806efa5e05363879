/*
 * Tests the entry of device serial numbers, from the check digit through TSNChecker's refusals to
 * the question asked when another device already holds the number. Rows are put into SENSOR.DB and
 * MODULE.DB directly, a checker is built for cabinet 1 and slot 4, and the stored numbers are read
 * back after each entry. The scripted prompt must be told of a question before the call that
 * raises it. The last tests cover the verification times of the project's market, the tone thread
 * and the table copying helpers.
 */
#include <gtest/gtest.h>

#include "LoopFixture.h"
#include "loopdevices/SerialNumbers.h"

namespace qor::loopdevices::test {
namespace {

// Notes each call as text in the order it arrives, so a test can compare the whole sequence, or
// check that nothing sounded.
struct FakeSink : IToneSink {
    std::vector<std::string> heard;
    void Tone(int f, int d) override {
        heard.push_back("tone " + std::to_string(f) + " " + std::to_string(d));
    }
    void Stop() override { heard.push_back("stop"); }
    void Beep(BeepKind k) override {
        heard.push_back(k == BeepKind::Exclamation ? "exclamation" : "default");
    }
};

class SerialNumbersTest : public LoopFixture {
  protected:
    // The sink is shared by the whole program, so the one in place before is kept and put back.
    // The destructor's body runs before the member sink is destroyed, so the program is not left
    // pointing at a dead object.
    SerialNumbersTest() { previous_ = SetToneSink(&sink); }
    ~SerialNumbersTest() override { SetToneSink(previous_); }

    // Without a serial the field is left unset, and SerialOf then reads an empty text.
    static void AddSensorRow(int addr, const char* serial = nullptr) {
        Row r = {{"Cabinet Number", 1},
                 {"Slot Position", 4},
                 {"Device Address", addr},
                 {"Loop Number", 1},
                 {"Function Flag", "L"}};
        if (serial) r.push_back({"Serial Number", serial});
        AddWork("SENSOR.DB", r);
    }
    // Rows with the same non-zero dual value form a pair, that is, one device over two addresses;
    // 0 marks a module on its own.
    static void AddModuleRow(int addr, int dual, const char* serial = nullptr) {
        Row r = {{"Cabinet Number", 1}, {"Slot Position", 4},   {"Device Address", addr},
                 {"Loop Number", 1},    {"Function Flag", "L"}, {"Dual Address", dual}};
        if (serial) r.push_back({"Serial Number", serial});
        AddWork("MODULE.DB", r);
    }
    static std::string SerialOf(const char* table, int addr) {
        auto r =
            Rows(std::string("SELECT \"Serial Number\" FROM \"") + table + "\" WHERE \"Device Address\" = ?1",
                 {addr});
        // A missing row gives a text of its own, so it cannot be mistaken for a row whose number
        // is empty.
        return r.empty() ? "<none>" : r[0];
    }

    FakeSink sink;
    IToneSink* previous_ = nullptr;
    const SerialRow sensor1{"SENSOR.DB", 1, 4, 1, 1};
};

TEST_F(SerialNumbersTest, CheckDigits) {
    struct Case {
        const char* serial;
        int digit;
    };
    // The strings have ten characters, as a full number has, but the last one does not have to be
    // right: 1234567890 gives 5, and the valid number is 1234567895.
    for (const Case& c : {Case{"0000000000", 0}, Case{"1000000000", 7}, Case{"0100000000", 9},
                          Case{"1234567890", 5}, Case{"9999999999", 9}})
        EXPECT_EQ(SerialCheckDigit(c.serial), c.digit) << c.serial;
    // The text variant takes the nine digits before the check digit; an entry that is too short
    // gives 0.
    EXPECT_EQ(GetSerialCheckDigit("123456789"), "5");
    EXPECT_EQ(GetSerialCheckDigit("1234"), "0");
}

TEST_F(SerialNumbersTest, EntriesThatAreRefusedOrCompleted) {
    AddSensorRow(1, "1234567895");
    TSNChecker checker(1, 4, 0);
    struct Case {
        const char* entered;
        bool rejected;
        const char* message;
        const char* stored;
    };
    // The cases run in order on one row. The four refusals leave 1234567895 in place, the nine
    // digits of 100000000 are completed with their check digit 7 and stored as 1000000007, and the
    // empty entry is accepted and clears the number.
    const Case cases[] = {
        {"123", true,
         "Serial Number (123) has an Incorrect Length!\r\nSerial Number must be 10 characters in length.",
         "1234567895"},
        {"12345678901", true,
         "Serial Number (12345678901) has an Incorrect Length!\r\nSerial Number must be 10 characters in "
         "length.",
         "1234567895"},
        {"12345A7890", true, "Serial Number 12345A7890 Contains Non-Numeric Characters.", "1234567895"},
        {"1234567891", true, "Serial Number 1234567891 Contains an invalid check digit.", "1234567895"},
        {"100000000", false, "", "1000000007"},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        // A result of true means that the entry was refused, in spite of the method's name.
        EXPECT_EQ(checker.CheckSerialNoOkay(sensor1, c.entered), c.rejected) << c.entered;
        // Message is empty again after an accepted entry, so no text from an earlier refusal is
        // left over.
        EXPECT_EQ(checker.Message, c.message) << c.entered;
        EXPECT_EQ(SerialOf("SENSOR.DB", 1), c.stored) << c.entered;
    }
}

TEST_F(SerialNumbersTest, AWrongCheckDigitOnADuplicateIsRefusedWithoutTheQuestion) {
    AddSensorRow(1);
    AddSensorRow(2, "1234567891");  // someone else holds the same (invalid) text
    TSNChecker checker(1, 4, 0);
    // Only this notice is scripted: the check digit is judged before the search for another
    // holder, so no question about device 2 may appear.
    prompt_.ExpectNotice("Serial Number 1234567891 Contains an invalid check digit.")
        .Kind(ui::MsgKind::Error);
    // ValidateSerialNumber answers the other way round from CheckSerialNoOkay: here false means
    // refused.
    EXPECT_FALSE(checker.ValidateSerialNumber(sensor1, "1234567891"));
    EXPECT_EQ(SerialOf("SENSOR.DB", 2), "1234567891");
    EXPECT_EQ(SerialOf("SENSOR.DB", 1), "");
    // One beep: the notice's own; the tone sink sounds none besides.
    EXPECT_EQ(sink.heard, std::vector<std::string>{});
}

TEST_F(SerialNumbersTest, YesMovesTheNumberFromBothRowsOfAPair) {
    AddSensorRow(1);
    AddModuleRow(126, 3, "1234567895");
    AddModuleRow(127, 3, "1234567895");
    AddModuleRow(128, 0, "1000000007");
    TSNChecker checker(1, 4, 0);
    // The question names only the first row of the pair, 126, but a Yes has to clear 127 as well,
    // since both belong to one device.
    prompt_
        .ExpectMessage(
            "Serial Number (1234567895) is already in use by device: Cabinet:  1, Slot:  4, Device: 126, "
            "Loop:  1\n\r\r\tAssign this Serial Number to the current record?",
            ui::ModalResult::Yes)
        .Kind(ui::MsgKind::Warning)
        .Buttons(ui::MsgButton::YesNo);
    EXPECT_TRUE(checker.ValidateSerialNumber(sensor1, "1234567895"));
    EXPECT_EQ(SerialOf("SENSOR.DB", 1), "1234567895");
    EXPECT_EQ(SerialOf("MODULE.DB", 126), "");
    EXPECT_EQ(SerialOf("MODULE.DB", 127), "");
    EXPECT_EQ(SerialOf("MODULE.DB", 128), "1000000007");

    // No: the other device keeps it and this one is left without.
    prompt_.ExpectMessageContaining("Device: 128", ui::ModalResult::No);
    EXPECT_TRUE(checker.ValidateSerialNumber(sensor1, "1000000007"));
    EXPECT_EQ(SerialOf("SENSOR.DB", 1), "");
    EXPECT_EQ(SerialOf("MODULE.DB", 128), "1000000007");
}

TEST_F(SerialNumbersTest, TheOtherDeviceKeepsItsNumberWhenTheNewOneCannotBeStored) {
    AddSensorRow(2, "1234567895");
    TSNChecker checker(1, 4, 0);
    prompt_.ExpectMessageContaining("Device:   2", ui::ModalResult::Yes);
    // Address 99 has no row, so storing the number fails after the user has said Yes.
    const SerialRow missing{"SENSOR.DB", 1, 4, 99, 1};
    EXPECT_TRUE(checker.CheckSerialNoOkay(missing, "1234567895"));
    EXPECT_NE(checker.Message.find("Db Error: "), std::string::npos);
    // Taking the number from device 2 must not outlast the failure, or it would belong to no
    // device at all.
    EXPECT_EQ(SerialOf("SENSOR.DB", 2), "1234567895");
}

TEST_F(SerialNumbersTest, ScannedAddressLabelsAndAFailingConstructor) {
    AddSensorRow(12);
    TSNChecker checker(1, 4, 0);
    // The two labels differ in one digit, 012 against 013. Only address 12 has a row, so the
    // second gives -1.
    EXPECT_EQ(checker.LocateScannedAddress("L0140121", "SENSOR.DB"), 12);
    EXPECT_EQ(checker.LocateScannedAddress("L0140131", "SENSOR.DB"), -1);
    db::Session::Default().ReleaseIdleFiles();
    std::filesystem::remove(installation_->Work() / "SENSOR.DB");
    try {
        TSNChecker broken(1, 4, 0);
        FAIL() << "no error";
    } catch (const ESNCheckerError& e) {
        // rfind with position 0 tests for a beginning: the message must start with this text, and
        // what follows it is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Error Initializing Query!  Error: SENSOR.DB", 0), 0u)
            << e.what();
    }
}

TEST_F(SerialNumbersTest, VerificationTimesOfTheProjectMarket) {
    // The table is made here with the single column that the test fills, the name that leads to a
    // row of MARKET.DB.
    db::TableDef pv = db::MakeTable("PV_PROJ.DB", {db::Alpha("Market Place Name", 25)});
    db::CreateTable(installation_->Work(), pv, true);
    AddWork("PV_PROJ.DB", {{"Market Place Name", "European"}});
    {
        db::Query q("TAV_GLOBAL",
                    "UPDATE \"MARKET.DB\" SET \"Reset Time\" = 3, \"Retard Time\" = 5, "
                    "\"Max Vfy Time\" = 60, \"R1 Time\" = 7 WHERE \"Market Place Name\" = 'European'");
        q.ExecSQL();
    }
    TVfyInfo v;
    EXPECT_EQ(v.R1Time, 7);
    EXPECT_EQ(v.MaxVfyTime, 60);
    // The retard time fills the high four bits and the reset time the low four: 5 * 16 + 3 = 0x53.
    EXPECT_EQ(v.PackedRetardReset(), 0x53);
}

TEST_F(SerialNumbersTest, TonesGoToTheSink) {
    TWowThread tone;
    tone.Frequency = 880;
    tone.Duration = 120;
    tone.Start();
    // Waits until the thread is done, because the same object is given new values and started
    // again, and the sink's list is read at the end.
    tone.Wait();
    // A frequency of 0 reaches the sink as a stop, not as a tone.
    tone.Frequency = 0;
    tone.Start();
    tone.Wait();
    EXPECT_EQ(sink.heard, (std::vector<std::string>{"tone 880 120", "stop"}));
}

TEST_F(SerialNumbersTest, TableUtilities) {
    EXPECT_EQ(GetAliasOrDatabasePath("TAV_WORK"), installation_->Work().string());
    EXPECT_EQ(GetAliasOrDatabasePath("NO_SUCH_ALIAS"), "");
    const auto from = installation_->Work() / "SENSOR.DB";
    // Copying a table onto itself succeeds and leaves it usable, as the next copy from it shows.
    EXPECT_TRUE(CopyBdeTable(from, from));
    EXPECT_TRUE(CopyBdeTable(from, installation_->Temp() / "SENSOR.DB"));
    EXPECT_TRUE(std::filesystem::exists(installation_->Temp() / "SENSOR.DB"));
    EXPECT_ANY_THROW(CopyBdeTable(installation_->Work() / "NOPE.DB", installation_->Temp() / "NOPE.DB"));
}

}  // namespace
}  // namespace qor::loopdevices::test
