// The source code and font text sections: library files found without regard to case, laid out one
// after the other, and a missing one that stops the build.
#include <gtest/gtest.h>

#include "DataSectionsFixture.h"
#include "paneldb/cpuimage/LibraryImages.h"
#include "platform/fs/FsError.h"

namespace qor::paneldb::test {
namespace {

constexpr std::uint32_t kLibraryAddress = 0x262000;

class LibraryImagesTest : public DataSectionsFixture {
  protected:
    LibraryImagesTest() {
        AddCabinet(1, {{"CCU Code Version", "03.00.00"},
                       {"ASM Code Version", "02.00.00"},
                       {"LPC Code Version", "01.40.00"}});
        // File names are the cabinet's versions with underscores for dots: 02.00.00 becomes
        // 02_00_00. The mixed case of the folders, and french.ccu for the font text FRENCH,
        // exercise the lookup without regard to case.
        PutFile("MICRO/heb/02_00_00", {1, 2, 3});
        PutFile("MICRO/Lpc/01_40_00", {4, 5, 6, 7});
        AddGlobal("FONT.DB", {{"LGID", 1033}, {"Text", "ENGLISH"}});
        AddGlobal("FONT.DB", {{"LGID", 1036}, {"Text", "FRENCH"}});
        PutFile("GLOBAL/TEXT/Q-CPU/03_00_00/ENGLISH.CCU", {0xE1, 0xE2});
        PutFile("GLOBAL/TEXT/Q-CPU/03_00_00/french.ccu", {0xF1});
        SetProject({{"Not Add Code To CCUDB", false},
                    {"Bilingual", true},
                    {"Primary LGID", 1033},
                    {"Secondary LGID", 1036}});
    }
    struct Result {
        std::vector<std::uint8_t> bytes;
        std::uint32_t inner = 0;
        std::uint16_t fontFlag = 0;
    };
    // The section leaves its font flag in the build, so the flag is read after Run. The rvalue
    // parameter lets a test pass a temporary section.
    static Result Section(ICpuSection&& section, std::int32_t version) {
        TCpuBuild b = Build(version);
        Result r;
        r.bytes = Run(section, b, kLibraryAddress, &r.inner);
        r.fontFlag = b.fontFlag;
        return r;
    }
    // The name is searched for, with regard to case, in the error's path and not in its message.
    // An exception of another type passes through and fails the test.
    static void ExpectMissing(ICpuSection&& section, const std::string& file) {
        try {
            Section(std::move(section), 0x8000);
            ADD_FAILURE() << "built";
        } catch (const fs::FsError& e) {
            EXPECT_NE(e.Path().string().find(file), std::string::npos) << e.what();
        }
    }
};

TEST_F(LibraryImagesTest, TheCodeImagesFollowOneAnother) {
    const Result r = Section(TSourceCodeSection(), 0x8313);
    EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
    // The first image has three bytes and no padding follows it, so the second starts at 0x262003.
    EXPECT_EQ(r.inner, kLibraryAddress + 3);  // the second image's address
    SetProject({{"Not Add Code To CCUDB", true}});
    const Result none = Section(TSourceCodeSection(), 0x8313);
    EXPECT_TRUE(none.bytes.empty());
    EXPECT_EQ(none.inner, 0u);
}

TEST_F(LibraryImagesTest, ABilingualProjectCarriesBothTextFilesAndTheFontFlag) {
    const Result both = Section(TFontTextSection(), 0x8000);
    // The primary language's two bytes come first, then the secondary's one.
    EXPECT_EQ(both.bytes, (std::vector<std::uint8_t>{0xE1, 0xE2, 0xF1}));
    EXPECT_EQ(both.fontFlag, 16);
    SetProject({{"Bilingual", false}});
    // The French file is still in place; the project's flag alone leaves it out and clears the
    // font flag.
    const Result one = Section(TFontTextSection(), 0x8000);
    EXPECT_EQ(one.bytes, (std::vector<std::uint8_t>{0xE1, 0xE2}));
    EXPECT_EQ(one.fontFlag, 0);
}

TEST_F(LibraryImagesTest, AMissingFileStopsTheBuildNamingIt) {
    Exec("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"LPC Code Version\" = '01.50.00'");
    ExpectMissing(TSourceCodeSection(), "01_50_00");
    // Without a version there is no file name to report, so the error must at least name the LPC
    // folder.
    Exec("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"LPC Code Version\" = NULL");
    ExpectMissing(TSourceCodeSection(), "LPC");
    Exec("TAV_GLOBAL", "UPDATE \"FONT.DB\" SET \"Text\" = 'GERMAN' WHERE \"LGID\" = 1036");
    ExpectMissing(TFontTextSection(), "GERMAN.CCU");
    // This comes after the GERMAN case because that one needs the row deleted here. With no font
    // row, the path can still name the version folder.
    Exec("TAV_GLOBAL", "DELETE FROM \"FONT.DB\" WHERE \"LGID\" = 1036");
    ExpectMissing(TFontTextSection(), "03_00_00");
}

}  // namespace
}  // namespace qor::paneldb::test
