// Firmware files: the header and its CRC, the check before a file is sent, and the import into the MICRO
// folder and the version tables, refused for a damaged or header-less file or a family that is no name.
#include <gtest/gtest.h>

#include "comms/CommsFixture.h"
#include "comms/Firmware.h"
#include "comms/firmware/MicroCodeImport.h"
#include "support/PeakMemory.h"

namespace qor::comms::test {
namespace {

// Firmware files made in memory are first parsed on their own, then imported into a test
// installation with its MICRO folder and version tables. The header test spoils one good file in
// several ways to separate a missing header from a wrong CRC. The import tests queue the expected
// messages, run Examine or Import, and then count table rows and look for files, so a refusal is
// also shown to have changed nothing.
TEST(FirmwareHeader, ReadsItsFieldsAndKeepsTheDataAfterIt) {
    FirmwareSpec spec;
    spec.association = "Q-CPU ";
    spec.blocks = {{"Q-HEB", 13, "020000", '>'}};
    TQorMemoryStream s;
    s.LoadBytes(MakeFirmware(spec));
    ASSERT_TRUE(s.HeaderPresent());
    EXPECT_TRUE(s.CrcCorrect());
    const auto& h = s.Header();
    EXPECT_EQ(h.Association, "Q-CPU");  // the trailing blank goes
    EXPECT_EQ(h.Version, "032000");
    EXPECT_EQ(h.HeaderLength, kFixedHeaderSize + kCompatBlockSize);
    ASSERT_EQ(h.Blocks.size(), 1u);
    EXPECT_EQ(h.Blocks[0].Limiter, '>');
    EXPECT_EQ(s.Data(), spec.data);

    struct Case {
        const char* what;
        // Each spoiler works on a fresh copy of the good file, so the cases do not add up.
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        bool header, crc;
    } cases[] = {
        {"a flipped data bit", [](auto& f) { f.back() ^= 1; }, true, false},
        {"the mark in capitals",
         [](auto& f) {
             // Bytes 2 to 27 hold the mark. It is recognised in either case, but the changed bytes
             // no longer fit the CRC.
             for (int i = 2; i < 28; ++i) f[i] = static_cast<std::uint8_t>(std::toupper(f[i]));
         },
         true, false},
        {"no mark", [](auto& f) { f[5] = 'X'; }, false, false},
        {"blocks past the end", [](auto& f) { f[111] = 0xFF; }, false, false},
        {"a header length past the end",
         [](auto& f) {
             // The length at 28 and 29 becomes 65535, far more than the file holds.
             f[28] = 0xFF;
             f[29] = 0xFF;
         },
         false, false},
        {"cut inside the fixed fields", [](auto& f) { f.resize(60); }, false, false},
    };
    for (const auto& c : cases) {
        auto bytes = MakeFirmware(spec);
        c.spoil(bytes);
        // The stream is reused, so each load must also replace the results of the one before.
        s.LoadBytes(bytes);
        EXPECT_EQ(s.HeaderPresent(), c.header) << c.what;
        EXPECT_EQ(s.CrcCorrect(), c.crc) << c.what;
    }
}

class MicroCodeImportTest : public CommsFixture {
  protected:
    // The default name is the same each time, so a later call overwrites the earlier file; tests
    // that need several files side by side pass their own names.
    std::filesystem::path Source(const FirmwareSpec& spec, const std::string& name = "new.bin") {
        const auto path = Inst().Temp() / name;
        WriteFile(path, MakeFirmware(spec));
        return path;
    }
    std::int64_t Rows(const std::string& table, const std::string& where) {
        // The table name is quoted because it contains a dot, and `where` goes into the statement
        // as it stands.
        return Count("TAV_GLOBAL", "select count(*) from \"" + table + "\" where " + where);
    }
    TfmMicroCodeLogic logic{Inst().Root(), SingleLoopNamesOf(0)};
};

TEST_F(MicroCodeImportTest, AGoodFileIsFiledUnderItsFamilyAndRecorded) {
    FirmwareSpec spec;
    spec.association = "Q-CPU ";
    spec.version = "039900";
    spec.blocks = {{"Q-HEB", 13, "020000", '>'}};
    const auto file = Source(spec);
    const MicroCodeInfo info = logic.Examine(file);
    EXPECT_TRUE(info.hasHeader);
    EXPECT_EQ(info.device, "Q-CPU");
    EXPECT_EQ(info.type, "Application Code");
    EXPECT_EQ(info.version, "03.99.00");
    prompt.ExpectMessage("Import Successful!").Kind(ui::MsgKind::Information);
    ASSERT_TRUE(logic.Import(file));
    // The six digits 039900 turn into 03_99_00 for the file name and 03.99.00 for the version
    // table, while the compatibility table keeps them unpunctuated.
    EXPECT_TRUE(std::filesystem::exists(Inst().Root() / "MICRO" / "Q-CPU" / "03_99_00.APP"));
    // The spec's market key 0 is recorded as 255, and 2490368 is the base address 0x260000.
    EXPECT_EQ(Rows("MVERSION.DB",
                   "\"Association\" = 'Q-CPU' and \"Version\" = '03.99.00' and \"Data Type\" = 0 and "
                   "\"Market Key\" = 255 and \"Base Address\" = 2490368 and \"Recommended\" = 32768"),
              1);
    // Its block, and the hardware code row that application code without one gets.
    EXPECT_EQ(Rows("COMPAT.DB", "\"MC Association\" = 'Q-CPU' and \"MC Version\" = '039900'"), 2);
    EXPECT_EQ(
        Rows("COMPAT.DB", "\"MC Version\" = '039900' and \"Data Type\" = 19 and \"Version\" = 'FFF001'"), 1);

    // The same version again asks first; No leaves the table and the folder alone.
    spec.recommended = 99;
    const auto again = Source(spec, "again.bin");
    prompt.ExpectMessage("Do you want to overwrite current version of Microcode?", ui::ModalResult::No);
    EXPECT_FALSE(logic.Import(again));
    EXPECT_EQ(Rows("MVERSION.DB", "\"Version\" = '03.99.00' and \"Recommended\" = 32768"), 1);
    // A block of data type 19 stands for itself; Yes replaces the rows.
    spec.blocks.push_back({"Q-CPU", 19, "FFF002", '='});
    const auto third = Source(spec, "third.bin");
    prompt.ExpectMessage("Do you want to overwrite current version of Microcode?", ui::ModalResult::Yes);
    prompt.ExpectMessage("Import Successful!");
    ASSERT_TRUE(logic.Import(third));
    EXPECT_EQ(Rows("MVERSION.DB", "\"Version\" = '03.99.00' and \"Recommended\" = 99"), 1);
    // Still two rows: the old ones are gone, and the file's own block of type 19 takes the place
    // of the one otherwise added.
    EXPECT_EQ(Rows("COMPAT.DB", "\"MC Version\" = '039900'"), 2);
    EXPECT_EQ(Rows("COMPAT.DB", "\"MC Version\" = '039900' and \"Version\" = 'FFF001'"), 0);
    prompt.VerifyDone();
}

// A file of a gigabyte and a half is no firmware: it is refused by its size, before it is read, and the
// import's memory grows by no more than a firmware file's bound.
TEST_F(MicroCodeImportTest, AnOversizedFileIsRefusedBeforeItIsRead) {
    const auto file = Inst().Temp() / "huge.APP";
    WriteFile(file, MakeFirmware(FirmwareSpec{}));
    std::filesystem::resize_file(file, 1536ull << 20);  // sparse: costs the disk nothing
    const std::string refused = FirmwareTooLargeText(file, 1536ull << 20);
    EXPECT_EQ(refused,
              "The MicroCode file huge.APP is 1610612736 bytes long; a MicroCode file holds at most "
              "33554432 bytes.");
    const auto before = Count("TAV_GLOBAL", "select count(*) from \"MVERSION.DB\"");
    // Examine and Import each refuse the file with a message of their own; the two calls after the
    // measurement use up this pair.
    prompt.ExpectMessage(refused).Kind(ui::MsgKind::Error);
    prompt.ExpectMessage(refused + "\r\nNothing was imported.").Kind(ui::MsgKind::Error);
    const std::uint64_t growth = qor::test::PeakMemoryGrowth([&] {
        logic.Examine(file);
        logic.Import(file);
    });
    // 16 MiB is half of the largest size allowed, so even reading up to that bound would show.
    EXPECT_LT(growth, 16u << 20);
    // What the user sees, here in this process.
    EXPECT_FALSE(logic.Examine(file).hasHeader);
    EXPECT_FALSE(logic.Import(file));
    prompt.VerifyDone();
    EXPECT_EQ(Count("TAV_GLOBAL", "select count(*) from \"MVERSION.DB\""), before);
    EXPECT_FALSE(std::filesystem::exists(Inst().Root() / "MICRO" / "Q-CPU"));
}

TEST_F(MicroCodeImportTest, AFileAlreadyInPlaceStaysThere) {
    FirmwareSpec spec;
    spec.dataType = 2;
    spec.version = "019900";
    // The source is already the path that data type 2 and version 019900 lead to, so the import
    // would be copying the file onto itself.
    const auto target = Inst().Root() / "MICRO" / "Q-CPU" / "01_99_00.BOT";
    WriteFile(target, MakeFirmware(spec));
    prompt.ExpectMessage("Import Successful!");
    ASSERT_TRUE(logic.Import(target));
    // The full size shows that the file was not emptied by being both source and target.
    EXPECT_EQ(std::filesystem::file_size(target), MakeFirmware(spec).size());
    EXPECT_EQ(Rows("COMPAT.DB", "\"MC Version\" = '019900'"), 0);  // boot code gets no hardware row
}

TEST_F(MicroCodeImportTest, DamagedOrUnsafeFilesAreRefusedAndChangeNothing) {
    const auto before = Count("TAV_GLOBAL", "select count(*) from \"MVERSION.DB\"");
    struct Case {
        const char* what;
        FirmwareSpec spec;
        std::string message;
    } cases[] = {
        {"bad CRC", {.goodCrc = false}, "CRC Error.  File may be corrupt!"},
        {"no header",
         {.withHeader = false},
         "The selected MicroCode file is not compatible with this version of the Q-Tav."},
        {"a path for a family", {.association = "../x"}, "The MicroCode file names no known module family."},
        {"an unknown family", {.association = "Q-ZZZ"}, "The MicroCode file names no known module family."},
        {"no version", {.version = "3.2.0"}, "The MicroCode file's version is not six digits."},
    };
    for (const auto& c : cases) {
        const auto file = Source(c.spec);
        // Only a header with a wrong CRC makes Examine speak; the other cases are first refused by
        // Import, so they expect a single message.
        if (c.spec.withHeader && !c.spec.goodCrc) prompt.ExpectMessage(c.message);  // Examine says it too
        logic.Examine(file);
        prompt.ExpectMessage(c.message).Kind(ui::MsgKind::Error);
        EXPECT_FALSE(logic.Import(file)) << c.what;
    }
    prompt.VerifyDone();
    EXPECT_EQ(Count("TAV_GLOBAL", "select count(*) from \"MVERSION.DB\""), before);
    // From the MICRO folder, the family "../x" would lead to this path.
    EXPECT_FALSE(std::filesystem::exists(Inst().Root() / "x"));
    EXPECT_FALSE(std::filesystem::exists(Inst().Root() / "MICRO" / "Q-ZZZ"));
}

TEST_F(MicroCodeImportTest, TheOldLoopControllerCodeLimitsItsDataExactly) {
    FirmwareSpec spec;
    spec.association = "Q-BEMR";
    spec.version = "014000";
    spec.blocks = {{"Q-BEMR", 13, "010000", '>'}};
    // The question shows that the test installation already has this version of Q-BEMR.
    prompt.ExpectMessage("Do you want to overwrite current version of Microcode?", ui::ModalResult::Yes);
    prompt.ExpectMessage("Import Successful!");
    ASSERT_TRUE(logic.Import(Source(spec)));
    // The file's block says '>', but for this version the limiter is recorded as '='.
    EXPECT_EQ(Rows("COMPAT.DB", "\"MC Version\" = '014000' and \"Data Type\" = 13 and \"Limiter\" = '='"), 1);
    // This row has no block in the file; the import adds it for this version.
    EXPECT_EQ(Rows("COMPAT.DB",
                   "\"MC Version\" = '014000' and \"Data Type\" = 2 and \"Version\" = '030000' and "
                   "\"Limiter\" = '<'"),
              1);
    // Examine returns a display name here instead of the family text in the header.
    EXPECT_EQ(logic.Examine(Source(spec)).device, "Q-QUIL(1)/Q-FREL(1)");
}

}  // namespace
}  // namespace qor::comms::test
