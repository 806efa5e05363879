// The keypad user-interface image KUI.bin: its version text, its addresses at start addresses the caller
// gives, one and two languages, the single-language layout, and a build that is cancelled or cannot
// find or write what it needs.
#include <gtest/gtest.h>

#include <fstream>

#include "UserInterfaceFixture.h"
#include "core/CommonRoutines.h"
#include "paneldb/access/KeypadUserInterface.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/fs/FileOps.h"
#include "support/TempDir.h"

namespace qor::paneldb::test {
namespace {

// T_KUIStrm takes the settings and a progress callback in its constructor and the start address in
// WriteImage; the tests then read KUI.bin back from disk. The installation is static, so rows,
// aliases and files changed by one test can be met by the next. That is why tests add their images
// under layout numbers of their own or undo what they changed.
class KeypadUserInterfaceTest : public UserInterfaceFixture {
  protected:
    // A market without a second language gives LGID 0 and a null secondary. The bilingual flag is
    // independent of that, so a test can ask for one language in a market that has two.
    static KUISettings Settings(const core::TMarketplace& market, std::int64_t loid, bool bilingual) {
        return {.projectName = "PLANT",
                .marketName = "US Market Local",
                .marketID = 1,
                .bilingual = bilingual,
                .primaryLGID = market.PrimaryLanguage()->LGID,
                .secondaryLGID = market.SecondaryLanguage() ? market.SecondaryLanguage()->LGID : 0,
                .loid = loid,
                .primary = market.PrimaryLanguage(),
                .secondary = market.SecondaryLanguage()};
    }
    static Bytes ReadKui() { return fs::ReadFileBytes(KuiImagePath()); }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and a
    // build started right after sees the whole content.
    static void PutKui(const std::string& content) {
        std::ofstream(KuiImagePath(), std::ios::binary) << content;
    }
    // Tables are left out but KUI.bin is counted, so take the first count after PutKui; a later
    // count then differs if a build leaves an extra file in WORK.
    static std::size_t FilesInWork() {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(installation_->Work()))
            n += e.path().extension() != ".DB";
        return n;
    }
};

TEST_F(KeypadUserInterfaceTest, TheVersionTextIsKAndTheCompatibleKeypadDataVersion) {
    // No keypad code chosen: the newest, whose data version is 01.00.00.
    EXPECT_EQ(GetKuiVersionText(), "K01.00.00");
    // A keypad code version no data version goes with: 00.00.00 counts as 01.00.00.
    qor::test::AppendRow("TAV_WORK", "CABINET.DB",
                         {{"Cabinet Number", 1}, {"Plavex Code Version", "09.09.09"}});
    qor::test::AppendRow(
        "TAV_GLOBAL", "MVERSION.DB",
        {{"Association", "PLAVEX"}, {"Version", "09.09.09"}, {"Data Type", 0}, {"Market Key", 255}});
    EXPECT_EQ(GetKuiVersionText(), "K01.00.00");
    qor::test::AppendRow(
        "TAV_GLOBAL", "MVERSION.DB",
        {{"Association", "PLAVEX"}, {"Version", "01.70.00"}, {"Data Type", 18}, {"Market Key", 255}});
    // This row ties code 09.09.09 to data 01.70.00. COMPAT.DB writes versions without dots and
    // MVERSION.DB with them, so the same version is spelled differently in the two tables.
    qor::test::AppendRow("TAV_GLOBAL", "COMPAT.DB",
                         {{"MC Association", "PLAVEX"},
                          {"MC Data Type", 0},
                          {"MC Version", "090909"},
                          {"Association", "PLAVEX"},
                          {"Data Type", 18},
                          {"Version", "017000"},
                          {"Limiter", "="}});
    EXPECT_EQ(GetKuiVersionText(), "K01.70.00");
    // The other tests use the installation's own versions.
    db::Query("TAV_WORK", "DELETE FROM \"CABINET.DB\"").ExecSQL();
    // EXPECT_EQ does not leave the test, so these deletes run after a mismatch too.
    db::Query versions("TAV_GLOBAL", "DELETE FROM \"MVERSION.DB\" WHERE \"Version\" IN (?1, ?2)");
    versions.SetParam(1, "09.09.09");
    versions.SetParam(2, "01.70.00");
    versions.ExecSQL();
    db::Query limits("TAV_GLOBAL", "DELETE FROM \"COMPAT.DB\" WHERE \"MC Version\" = ?1");
    limits.SetParam(1, "090909");
    limits.ExecSQL();
}

TEST_F(KeypadUserInterfaceTest, TheImageAtTheStartAddressInOneAndTwoLanguages) {
    AddImages(9, "K01.00.00", SampleImages());
    AddText(5, 9, 1033, 1, "Arm");
    AddText(5, 9, 1033, 2, "Disarm");
    // String 2 has no French text, so the second table must hold "Armer" alone, without a gap or
    // the English text in its place.
    AddText(5, 9, 3084, 1, "Armer");
    AddText(4, 9, 1033, 3, "A panel text, not the keypad's");
    const auto market = Market(1033, 3084);
    struct Case {
        bool bilingual;
        std::uint32_t start;
    };
    // The second start has non-zero low bytes, so addresses that kept only the upper half would
    // show: 0x00123456 + 34 must give 0x00123478.
    for (const Case& c : {Case{false, 0x00010000}, Case{false, 0x00123456}, Case{true, 0x00200000}}) {
        SCOPED_TRACE(c.start);
        T_KUIStrm kui(Settings(*market, 9, c.bilingual), {});
        EXPECT_EQ(kui.VersionText(), "K01.00.00");
        // A failed write must end the test here, because the file could still be the previous
        // case's image and the checks below would read that.
        ASSERT_TRUE(kui.WriteImage(c.start));
        const Bytes image = ReadKui();
        EXPECT_EQ(U32At(image, Field("Version")), 0x010000u);  // the version without its "K"
        EXPECT_EQ(U32At(image, Field("MainMenu")), c.start + 34);
        // The address stored at offset 35 lies inside the structure that starts at offset 34, so
        // addresses within structures must be moved by the start address like those in the head.
        EXPECT_EQ(U32At(image, 35), c.start + 40);
        EXPECT_EQ(NameAt(image, Follow(image, c.start, Field("Language1"))), "English (United States)");
        EXPECT_EQ(TextsAt(image, c.start, Follow(image, c.start, Field("TextStringTable1"))),
                  (std::vector<std::string>{"Arm", "Disarm"}));
        // The keypad reads the single-byte character map as 256 bytes.
        const std::size_t translation = Follow(image, c.start, Field("DBTranslation"));
        EXPECT_EQ(U16At(image, translation), 256);
        // The map closes the image: two bytes of length, 256 bytes of map, and nothing after them.
        EXPECT_EQ(image.size(), translation + 2 + 256);
        const auto font = core::T_FontTable::Create(*market->PrimaryLanguage(), kKeypadDisplayModel);
        const Bytes fontBytes = FontBytes(*font);
        const std::size_t fontAt = Follow(image, c.start, Field("FontTable"));
        EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(fontAt),
                        image.begin() + static_cast<std::ptrdiff_t>(fontAt + fontBytes.size())),
                  fontBytes);
        if (c.bilingual) {
            EXPECT_EQ(image.at(Field("Bilingual")), 1);
            EXPECT_EQ(NameAt(image, Follow(image, c.start, Field("Language2"))), "French (Canada)");
            EXPECT_EQ(TextsAt(image, c.start, Follow(image, c.start, Field("TextStringTable2"))),
                      (std::vector<std::string>{"Armer"}));
        } else {
            // Unused fields hold 0xEE bytes, the flag included, so a reader testing for non-zero
            // would take this image for a bilingual one.
            EXPECT_EQ(image.at(Field("Bilingual")), 0xEE);
            EXPECT_EQ(U32At(image, Field("Language2")), 0xEEEEEEEEu);
            EXPECT_EQ(U32At(image, Field("TextStringTable2")), 0xEEEEEEEEu);
        }
    }
}

TEST_F(KeypadUserInterfaceTest, AMarketOfLayout3TakesLayout1InOneLanguage) {
    const auto market = Market(1033, 3084);
    // Two languages are asked for and the market has both, yet layout 3 drops the second.
    const T_KUICommonData data(Settings(*market, 3, true), "K01.00.00", {});
    EXPECT_EQ(data.Layout(), 1);
    EXPECT_FALSE(data.Bilingual());
    EXPECT_EQ(data.SecondaryLanguage(), nullptr);
    // The installation's own keypad layout builds.
    T_KUIStrm kui(Settings(*market, 3, true), {});
    EXPECT_TRUE(kui.WriteImage(0x00300000));
    EXPECT_FALSE(ReadKui().empty());
}

TEST_F(KeypadUserInterfaceTest, ACancelKeepsTheOldImage) {
    // Twenty structures: the progress is asked after every second one, then once when the layout's data
    // are read and once before the image is written.
    std::vector<Bytes> images = SampleImages();
    while (images.size() < 20) images.push_back(Record(1, "filler", {0x01}));
    AddImages(11, "K01.00.00", images);
    const auto market = Market(1033, 3084);
    // Twenty structures give 20 / 2 = 10 questions, then come 11 and 12. The stops are the first
    // question, the last among the structures, the one after reading and the one before writing.
    for (int cancelAt : {1, 10, 11, 12}) {
        SCOPED_TRACE(cancelAt);
        PutKui("the image of an earlier run");
        const std::size_t files = FilesInWork();
        int asked = 0;
        {
            // The inner block destroys the stream before the checks, so they see what remains on
            // disk once the builder is gone.
            T_KUIStrm kui(Settings(*market, 11, false), [&] { return ++asked == cancelAt; });
            EXPECT_FALSE(kui.WriteImage(0x00010000));
        }
        EXPECT_EQ(asked, cancelAt);
        const Bytes old = ReadKui();
        EXPECT_EQ(std::string(old.begin(), old.end()), "the image of an earlier run");
        EXPECT_EQ(FilesInWork(), files);  // nothing left aside
    }
    int asked = 0;
    // The limit of 100 is not reached, so this run finishes, and its count of 12 shows that the
    // cancel points above include the last question.
    T_KUIStrm kui(Settings(*market, 11, false), [&] { return ++asked > 100; });
    EXPECT_TRUE(kui.WriteImage(0x00010000));
    EXPECT_EQ(asked, 12);
}

TEST_F(KeypadUserInterfaceTest, WithoutItsLayoutOrItsFileTheBuildStops) {
    const auto market = Market(1033, 3084);
    PutKui("old");
    try {
        // No images were added for layout 13, and the constructor itself throws, so the error
        // comes before any call of WriteImage.
        T_KUIStrm kui(Settings(*market, 13, false), {});
        ADD_FAILURE() << "built without images";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error: Unable to locate UICFG data for \rLayout    = 13\rKUIVersion = K01.00.00");
    }
    const Bytes old = ReadKui();
    EXPECT_EQ(std::string(old.begin(), old.end()), "old");

    // A WORK that is a file: the image cannot be created.
    qor::test::TempDir elsewhere;
    std::ofstream(elsewhere / "WORK") << "a file where the folder should be";
    // With TAV moved here, WORK/KUI.bin is a path below a plain file, which cannot be opened for
    // writing.
    db::Session::Default().SetAlias("TAV", elsewhere.Path());
    try {
        T_KUIStrm kui(Settings(*market, 9, false), {});
        ADD_FAILURE() << "created";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to proceed. The Tav is unable to create file: \r" +
                                             (elsewhere / "WORK" / "KUI.bin").string());
    }
    // The alias belongs to the default session and outlives this test, so it must point back at
    // the installation before another test runs.
    db::Session::Default().SetAlias("TAV", installation_->Root());
}

}  // namespace
}  // namespace qor::paneldb::test
