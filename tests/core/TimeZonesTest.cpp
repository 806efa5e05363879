/*
 * Checks look-up, naming and listing of time zones against a small zone database in a temporary
 * folder, and once against the one installed on the system. The fixture writes the zone files and
 * their table before each test, which then passes that folder as the root. One test changes TZ for
 * the whole process and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/TimeZones.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

// A small zone database: TZif version 2 files whose only content that matters is the footer.
class TimeZonesTest : public ::testing::Test {
  protected:
    TimeZonesTest() {
        // The offset in these strings is what is added to local time to reach UTC, so west is
        // positive and east negative: EST5 becomes a bias of 300, and -12:45 one of -765.
        Zone("America/New_York", "EST5EDT,M3.2.0,M11.1.0");
        Zone("Asia/Kolkata", "IST-5:30");
        Zone("Etc/UTC", "UTC0");
        Zone("Pacific/Chatham", "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45");
        Zone("America/St_Johns", "NST3:30NDT,M3.2.0,M11.1.0");
        // Has no footer, so no offset can be read from it and the look-up must refuse it.
        Zone("Old/Version1", "", '\0');
        std::ofstream tab(dir_.Path() / "zone1970.tab");
        tab << "# comment\n"
               "US\t+404251-0740023\tAmerica/New_York\tEastern (most areas)\n"
               "IN\t+2232+08822\tAsia/Kolkata\n"
               "NZ\t-4357-17633\tPacific/Chatham\tChatham Islands\n"
               "XX\t+00+000\tMissing/Zone\tno file\n"
               "XX\t+00+000\t../etc\tescape\n";
    }
    void Zone(const std::string& id, const std::string& footer, char version = '2') {
        std::filesystem::create_directories((dir_.Path() / id).parent_path());
        std::ofstream f(dir_.Path() / id, std::ios::binary);
        // 4 + 1 + 39 bytes make one 44-byte header with all counts zero, so the footer follows at
        // once.
        f << "TZif" << version << std::string(39, '\0');
        if (version) f << "\n" << footer << "\n";
    }
    qor::test::TempDir dir_;
};

TEST_F(TimeZonesTest, DisplayNamesAndBiases) {
    struct Case {
        const char* id;
        const char* display;
        int bias;
    } cases[] = {
        {"America/New_York", "(UTC-05:00) America/New York - Eastern (most areas)", 300},
        {"Asia/Kolkata", "(UTC+05:30) Asia/Kolkata", -330},
        {"Etc/UTC", "(UTC+00:00) Etc/UTC", 0},
        {"Pacific/Chatham", "(UTC+12:45) Pacific/Chatham - Chatham Islands", -765},
        {"America/St_Johns", "(UTC-03:30) America/St Johns", 210},
    };
    for (const auto& c : cases) {
        auto z = FindTimeZone(c.id, dir_.Path());
        ASSERT_TRUE(z) << c.id;
        EXPECT_EQ(z->displayName, c.display);
        EXPECT_EQ(z->biasMinutes, c.bias) << c.id;
    }
    // The file system reads a doubled slash as one, so America//New_York would open a real file:
    // that id has to be refused by its form.
    for (const char* bad : {"Missing/Zone", "../etc", "/etc/passwd", "Old/Version1", "", "America//New_York"})
        EXPECT_FALSE(FindTimeZone(bad, dir_.Path())) << bad;
}

TEST_F(TimeZonesTest, StoredNameDropsTheOffsetText) {
    std::string name = "kept";
    // A name that is no zone id fails and leaves the output as it was.
    EXPECT_FALSE(GetTimeZoneDisplayName("Eastern Standard Time", false, name, dir_.Path()));
    EXPECT_EQ(name, "kept");
    ASSERT_TRUE(GetTimeZoneDisplayName("America/New_York", false, name, dir_.Path()));
    EXPECT_EQ(name, "America/New York - Eastern (most areas)");
    ASSERT_TRUE(GetTimeZoneDisplayName("America/New_York", true, name, dir_.Path()));
    EXPECT_EQ(name, "New York - Eastern (most areas)");
}

TEST_F(TimeZonesTest, ListAndLocalZone) {
    // America/St_Johns has a file but no row in the table, so it is left out.
    const auto zones = ListTimeZones(dir_.Path());
    ASSERT_EQ(zones.size(), 4u);  // the three of the table with files, then Etc/UTC
    EXPECT_EQ(zones[0].id, "America/New_York");
    EXPECT_EQ(zones[3].id, "Etc/UTC");

    const char* old = std::getenv("TZ");
    // Copied, since setenv may overwrite what getenv points to; old then only tells whether TZ was
    // set at all.
    const std::string saved = old ? old : "";
    setenv("TZ", ":Asia/Kolkata", 1);
    const auto d = LocalTimeZoneDefaults(dir_.Path());
    EXPECT_EQ(d.timeZoneName, "Asia/Kolkata");
    EXPECT_EQ(d.timeZoneBias, -330);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
}

TEST(TimeZonesSystemTest, InstalledDatabaseNamesFitTheColumn) {
    // The set-up script installs the tz database; without it this is a broken machine, not a pass.
    ASSERT_TRUE(std::filesystem::exists(std::string(kDefaultZoneInfoRoot) + "/zone1970.tab"));
    const auto zones = ListTimeZones();
    EXPECT_GT(zones.size(), 100u);
    // 12 is the length of a prefix such as "(UTC+05:30) " with its space, which the stored name
    // leaves out.
    for (const auto& z : zones) EXPECT_LE(z.displayName.size() - 12, 128u) << z.id;
    std::string name;
    EXPECT_TRUE(GetTimeZoneDisplayName(LocalTimeZoneId(), false, name));
}

}  // namespace
}  // namespace qor::core
