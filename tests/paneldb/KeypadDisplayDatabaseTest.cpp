// The keypad-display files: layout, tones, messages, the shared keypad image and text table.
#include <gtest/gtest.h>

#include <functional>

#include "AccessDatabasesFixture.h"
#include "core/ProgramException.h"
#include "paneldb/access/KeypadDisplayDatabase.h"
#include "platform/db/Query.h"
#include "platform/helper/ByteOrder.h"
#include "platform/helper/MessageList.h"

namespace qor::paneldb::test {
namespace {

class KeypadDisplayTest : public AccessDatabasesFixture {
  protected:
    // An odd base, so an aligned address and an aligned offset in the file are not the same thing.
    static constexpr std::uint32_t kBase = 0x200001;
    // Static because it is called for the base class's constructor argument, before any member of
    // this class exists.
    static std::set<std::string> KeypadTables() {
        std::set<std::string> t = AccessTables();
        for (const char* n : {"ROUTING.DB", "PART_ROUTING.DB", "MSGANNUNCIATIONROUTING.DB",
                              "KEL_PLX_TONES.DB", "PLAVEX_TONE_INFO.DB"})
            t.insert(n);
        return t;
    }
    KeypadDisplayTest() : AccessDatabasesFixture(KeypadTables()) {
        // Version has to equal the cabinet's Plavex Code Version set below, and Base Address is
        // what the addresses in the files are counted from.
        AddGlobal("MVERSION.DB", {{"Association", "PLAVEX"},
                                  {"Version", "05.00.00"},
                                  {"Data Type", 0},
                                  {"Recommended", 0x0102},
                                  {"Market Key", 255},
                                  {"Base Address", static_cast<std::int64_t>(kBase)},
                                  {"Matrix Offset", 0}});
        AddAccessModule();
        // There is no WHERE, so it has to run before cabinet 2 is added; that cabinet then keeps
        // no code version.
        db::Query("TAV_WORK",
                  "UPDATE \"CABINET.DB\" SET \"Plavex Code Version\" = '05.00.00', \"Net Drill Index\" = 3")
            .ExecSQL();
        AddWork("CABINET.DB", {{"Cabinet Number", 2}, {"Cabinet Label", "Second"}});
        AddDevice(2, 6, "", 4);
        AddDevice(5, 6, "", 0);
        AddKeypad(2, "North", false);
        AddKeypad(5, "South", true);
        // Routing 3 is the only one with a row. The keypads also ask for routing 9, which
        // therefore comes out as eight zeros.
        AddWork("ROUTING.DB", {{"Routing ID", 3}, {"Routing Matrix", db::Bytes{1, 2, 3, 4, 5, 6, 7, 8}}});
        db::Bytes partitions;
        for (int i = 1; i <= 32; ++i) partitions.push_back(static_cast<std::uint8_t>(i));
        AddWork("PART_ROUTING.DB", {{"PRouting ID", 2}, {"PRouting Matrix", partitions}});
        // Tone 8 is the only tone with steps, and it has two. The tone types below decide how a
        // tone's list ends.
        AddWork("KEL_PLX_TONES.DB", {{"tone", 8}, {"step", 1}, {"timer", 100}, {"duration", 200}});
        AddWork("KEL_PLX_TONES.DB", {{"tone", 8}, {"step", 2}, {"timer", 300}, {"duration", 400}});
        AddGlobal("Plavex_TONE_INFO.DB", {{"Tone ID", 8}, {"Tone Type", 0}});
        AddGlobal("Plavex_TONE_INFO.DB", {{"Tone ID", 1}, {"Tone Type", 1}});
        AddMessagePoint(0, 0, 2, "G", "Lobby\r\nNorth door", 23);
        // The texts of keypad 2 (points 215, 216) serve keypad 5 too.
        AddMessagePoint(1, 3, 215, "L", "Door one", 0);
        AddMessagePoint(1, 3, 216, "L", "Door two", 0);
        // Written like a text of keypad 5, but it must not reach the table, which takes those of
        // the first keypad only.
        AddMessagePoint(1, 3, 515, "L", "Other text", 0);
        std::filesystem::create_directories(Work());
    }
    // Both keypads share all values except label and options. The reminder time of 70000 does not
    // fit in 16 bits, so the field must have four bytes.
    static void AddKeypad(int index, const std::string& label, bool options) {
        AddWork("KEL_PLX_DTL.DB", {{"DOV_SEQ_NO", kSeq},
                                   {"DEV_INDEX_NO", index},
                                   {"PLX_DEBOUNCE_TIME", 5},
                                   {"PLX_LOGIN_RETRIES", 3},
                                   {"PLX_USER_TIMEOUT_PERIOD", 300},
                                   {"PLX_USER_LOGIN_PERIOD", 600},
                                   {"PLX_USER_LOCKOUT_PERIOD", 900},
                                   {"PLX_KEYPAD_LBL1", label},
                                   {"PLX_KEYPAD_LBL2", "Gate"},
                                   {"PLX_ANNUN_REMINDER_TIME", 70000},
                                   {"PLX_ROUTE_PRIORITY_MASK", 0x1F},
                                   {"PLX_PROUTING", 2},
                                   {"PLX_PANEL_ROUTING", 3},
                                   {"PLX_RESET_ROUTING", 3},
                                   {"PLX_PANEL_SILENCE_ROUTING", 9},
                                   {"PLX_ALARM_SILENCE_ROUTING", 3},
                                   {"PLX_BELL_INSTRUCTION_NUM", 12},
                                   {"AnnunciationGroupID", 0},
                                   {"AutoDisarmOnEntry", options},
                                   {"AlwaysDisplayStatus", options}});
    }
    // Stores one language, 1033, with the text as the second of its four strings.
    static void AddMessagePoint(int cabinet, int slot, int address, const std::string& flag,
                                const std::string& text, int dovAddress) {
        helper::MessageBlob blob{{{1033, {"", text, "", ""}}}};
        AddWork("OBJECT.DB", {{"Cabinet Number", cabinet},
                              {"Slot Position", slot},
                              {"Device Address", address},
                              {"Function Flag", flag},
                              {"DOV Address", dovAddress},
                              {"Message", db::Bytes(helper::EncodeMessageBlob(blob))}});
    }
    // The image callback holds a pointer to the fixture, so the builder must not outlive the test.
    TKeypadDisplayDatabases Builder() {
        TKeypadDisplayDatabases::Options o;
        o.clock = Clock;
        o.programVersion = "04.05.06";
        o.buildKui = [this](std::uint32_t start) {
            kuiStarts_.push_back(start);
            // The stream is a temporary and closes at the end of the statement, so all ten bytes
            // are on disk when the callback returns.
            std::ofstream(Work() / "KUI.bin", std::ios::binary) << "KUI-IMAGE!";
            return true;
        };
        // Marks the first byte, byte 127 and byte 128, so a block that is shifted or cut short
        // shows in the comparison.
        o.marketBlock = [] {
            TKeypadMarketBlock m;
            m.bytes[0] = 0xAA;
            m.bytes[127] = 0xBB;
            m.bytes[128] = 2;
            return m;
        };
        return TKeypadDisplayDatabases(db::Session::Default(), std::move(o));
    }
    std::vector<std::uint32_t> kuiStarts_;
};

TEST_F(KeypadDisplayTest, WholeFileOfTheFirstKeypadAndTheSharedTextTable) {
    auto builder = Builder();
    builder.PreparePlxBuild();
    int written = 0;
    const auto files = builder.BuildPlxDatabases(kSeq, true, [&] { ++written; });
    // Stops the test here if the count is wrong, because files[0] and files[1] are used below.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(files[0].filename(), "k0200.BIN");
    EXPECT_EQ(files[1].filename(), "k0500.BIN");
    // 458 + 64 bytes of tones + 2 message entries = 610; base + 610 needs one fill byte.
    const std::uint32_t a = 611, k = 10;
    // One request for two keypads: they share the image, which is given its absolute address and
    // not its offset in the file.
    EXPECT_EQ(kuiStarts_, (std::vector<std::uint32_t>{kBase + a}));

    const auto file = ReadBytes(files[0]);
    ExpectedBytes h;
    // The checksum is worked out from the file itself, so this line proves only that the stored
    // value agrees with the contents. The size covers the whole file.
    h.U16(Checksum(file, false))
        .U32(static_cast<std::uint32_t>(file.size()))
        .U32(0x040506)
        .U32(0x010203)
        .U32(0);
    // The market block starts at 84 after the header, the settings at 238 after 154 bytes of
    // market block, and the messages at 522, which is 458 plus 64 bytes of tones.
    h.U32(0x00031526).U32(kBase + 84).U32(kBase + 238).U32(kBase + 458 + 64);
    h.U8(1).U8(7).U16(200).U8(2).U8(0).U8(4).U8(8);
    h.Raw({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10});
    // The text table follows the image directly, hence the second address ten bytes after the
    // first.
    h.U16(0x0102).U32(kBase + a).U32(kBase + a + k).U16(0).Zeros(14);
    ExpectedBytes market;
    market.U8(0xAA).Zeros(126).U8(0xBB).U8(2).Zeros(25);
    ExpectedBytes s;
    s.U8(5)
        .U8(3)
        .U16(300)
        .U16(600)
        .U16(900)
        .Text("North                ", 21)
        .Text("Gate                 ", 21);
    s.U32(70000).U16(12);
    std::uint32_t tone = kBase + 458;
    for (int t : kKeypadToneOrder) {
        s.U32(tone);
        // Every tone ends with an entry of 4 bytes. Tone 8 has two steps of 4 bytes before it, so
        // it takes 12.
        tone += t == 8 ? 12 : 4;
    }
    // Routing matrices are written last byte first: 1 to 8 comes out as 8 to 1. The eight zeros
    // are the missing routing 9.
    s.U8(0x1F)
        .U8(0)
        .Raw({8, 7, 6, 5, 4, 3, 2, 1})
        .Zeros(8)
        .Raw({8, 7, 6, 5, 4, 3, 2, 1})
        .Raw({8, 7, 6, 5, 4, 3, 2, 1});
    s.Raw({0x11, 0x0E, 0x0C, 0x0A, 0x08, 0x06, 0x04, 0x02, 0x00}).U8(0);
    // The partition matrix is turned round in the same way, from 32 down to 1.
    for (int i = 32; i >= 1; --i) s.U8(static_cast<std::uint32_t>(i));
    s.Zeros(32);
    ExpectedBytes tones;
    for (int t : kKeypadToneOrder) {
        if (t == 8) tones.U16(100).U16(200).U16(300).U16(400);
        // Tone type 1 ends with 0xFFFF, the others with 0.
        tones.U16(0).U16(t == 1 ? 0xFFFF : 0);
    }
    ExpectedBytes messages;
    // Entries go by partition number from 1. Partition 1 has no text and leaves 44 zero bytes;
    // partition 2 has its text split at the line break into two lines of 21, filled up with
    // blanks.
    messages.Zeros(44).U8(0x10).U8(0x2A).Text("Lobby                ", 21).Text("North door           ", 21);
    ExpectedBytes front;
    front.Raw(h.bytes)
        .Raw(market.bytes)
        .Raw(s.bytes)
        .Raw(tones.bytes)
        .Raw(messages.bytes)
        .U8(0)
        .Text("KUI-IMAGE!", 10);
    // Guards the range taken from the file in the next check.
    ASSERT_GT(file.size(), front.bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(),
                                        file.begin() + static_cast<std::ptrdiff_t>(front.bytes.size())),
              front.bytes);
    EXPECT_EQ(helper::GetU16BE(file, a + k), 2);                 // the two texts of keypad 2
    // The table starts at 621. The count takes 2 bytes and the two address slots 4 each, which
    // ends at 631, so the first text is at 632.
    EXPECT_EQ(helper::GetU32BE(file, a + k + 2) - kBase, 632u);  // after the count and two slots, on 4 bytes

    // The second keypad: no options without a partition, the first keypad's texts.
    const auto second = ReadBytes(files[1]);
    // Byte 39 stays 0 although both of this keypad's options are on, and byte 40, which is 4 in
    // the first file, is 0 because the device has no partition.
    EXPECT_EQ(second[39], 0);
    EXPECT_EQ(second[40], 0);
    EXPECT_EQ(helper::GetU16BE(second, 36), 500);
    // The tables hold addresses, so they can be equal only if everything before them has the same
    // length in both files.
    EXPECT_EQ(std::vector<std::uint8_t>(second.begin() + a + k, second.end()),
              std::vector<std::uint8_t>(file.begin() + a + k, file.end()));
    EXPECT_EQ(helper::GetU16BE(second, 0), Checksum(second, false));
    EXPECT_EQ(Mode(files[1]), 0600u);
}

TEST_F(KeypadDisplayTest, TheImageIsBuiltOncePerRunAndAMissingOneStopsTheBuild) {
    auto builder = Builder();
    builder.BuildPlxDatabases(kSeq, true);
    // With false the image already in the work folder is used again.
    builder.BuildPlxDatabases(kSeq, false);
    EXPECT_EQ(kuiStarts_.size(), 1u);
    std::filesystem::remove(Work() / "KUI.bin");
    // Still false, but the file is gone, so the image is built a second time.
    builder.BuildPlxDatabases(kSeq, false);
    EXPECT_EQ(kuiStarts_.size(), 2u);

    // An image builder that leaves an empty file.
    TKeypadDisplayDatabases::Options o;
    o.marketBlock = [] { return TKeypadMarketBlock{}; };
    o.buildKui = [this](std::uint32_t) {
        // Reports success but leaves no bytes; the return value alone must not be enough for the
        // build to go on.
        std::ofstream(Work() / "kui.BIN", std::ios::binary);
        return true;
    };
    // Takes away the good image of the earlier runs, which could otherwise be found in place of
    // the empty one.
    std::filesystem::remove(Work() / "KUI.bin");
    TKeypadDisplayDatabases empty(db::Session::Default(), std::move(o));
    try {
        empty.BuildPlxDatabases(kSeq, true);
        FAIL();
    } catch (const core::EGeneralTavError& e) {
        EXPECT_EQ(std::string(e.what()), kKuiMissing);
        EXPECT_EQ(e.GetSource(), "Plavex dB Conversion");
    }
}

TEST_F(KeypadDisplayTest, APartitionBeyondTheMessageAreaIsRefused) {
    // A message point numbered one past 255; the refusal has to quote that number.
    AddMessagePoint(0, 0, 256, "G", "Too far", 23);
    auto builder = Builder();
    try {
        builder.BuildPlxDatabases(kSeq, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("256"), std::string::npos) << e.what();
    }
    // The first keypad's file must not exist, so the refusal may not leave one half done.
    EXPECT_FALSE(std::filesystem::exists(ModuleFolder() / "k0200.BIN"));
}

// A keypad's label or a partition's location text the code page cannot show stops the build naming what
// holds it, and writes no keypad's file.
TEST_F(KeypadDisplayTest, ATextTheCodePageCannotShowIsNamedAndNothingIsWritten) {
    const std::string han = "\xE4\xB8\xAD";
    const std::string cannot =
        "\"" + han + "\" cannot be shown in the project's code page (CP1252). Change the ";
    // change brings in the text that cannot be shown, named is how the refusal must begin, and
    // field is what it tells the user to change.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string named, field;
    };
    const std::vector<Case> cases = {
        {"a keypad's label",
         [&] {
             db::Query q("TAV_WORK",
                         "UPDATE \"KEL_PLX_DTL.DB\" SET \"PLX_KEYPAD_LBL1\" = ?1 WHERE "
                         "\"DEV_INDEX_NO\" = 2");
             q.SetParam(1, "North " + han);
             q.ExecSQL();
         },
         "The Label 1 \"North " + han + "\" of the keypad display at Cabinet ", "Label 1"},
        {"a partition's location text", [&] { AddMessagePoint(0, 0, 3, "G", "Lobby " + han, 23); },
         "The Location Text \"Lobby " + han +
             "\" of the message of the object at Cabinet 0, Slot 0, Device 3: ",
         "Location Text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // A new builder for each case, so that nothing one of them has read is carried into the
        // next.
        auto builder = Builder();
        try {
            // Inside the try, because the refusal may come from the preparation as well as from
            // the build.
            builder.PreparePlxBuild();
            builder.BuildPlxDatabases(kSeq, true);
            ADD_FAILURE() << "built";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(c.named, 0), 0u) << what;
            EXPECT_NE(what.find(cannot + c.field + ", or choose"), std::string::npos) << what;
        }
        EXPECT_FALSE(std::filesystem::exists(ModuleFolder() / "k0200.BIN"));
        // Puts the label back, or the second case would be refused for the label and not for the
        // location text. The added message point is not removed, so a case placed after it would
        // still meet it.
        db::Query("TAV_WORK", "UPDATE \"KEL_PLX_DTL.DB\" SET \"PLX_KEYPAD_LBL1\" = 'North'").ExecSQL();
    }
}

}  // namespace
}  // namespace qor::paneldb::test
