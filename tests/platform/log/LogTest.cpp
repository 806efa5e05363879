#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/log/Log.h"
#include "support/TempDir.h"

namespace qor::log {
namespace {

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = MaxLevel(); }
    void TearDown() override { SetMaxLevel(saved_); }

  private:
    Level saved_ = Level::kInfo;
};

TEST_F(LogTest, CaptureSinkSeesEachLevelUpToTheMaximum) {
    CaptureSink capture;
    SetMaxLevel(Level::kWarning);
    Error("cannot open PROJECT.DB");
    Warning("market table missing");
    Info("project opened");
    Debug("cursor moved");
    SetMaxLevel(Level::kDebug);
    Debug("now visible");

    std::vector<CaptureSink::Entry> entries = capture.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].level, Level::kError);
    EXPECT_EQ(entries[0].text, "cannot open PROJECT.DB");
    EXPECT_EQ(entries[1].level, Level::kWarning);
    EXPECT_EQ(entries[2].level, Level::kDebug);
    EXPECT_TRUE(capture.Contains(Level::kWarning, "market"));
    EXPECT_FALSE(capture.Contains(Level::kError, "market"));
    EXPECT_FALSE(capture.Contains(Level::kInfo, "project opened"));
}

TEST_F(LogTest, OneCallIsOneLine) {
    CaptureSink capture;
    Error(
        "name \"A\"\r\n<13>forged entry\tx\x7F"
        "\xC3\xA9");
    ASSERT_EQ(capture.Entries().size(), 1u);
    // Control characters become blanks; UTF-8 text passes unchanged.
    EXPECT_EQ(capture.Entries()[0].text, "name \"A\"  <13>forged entry x \xC3\xA9");
}

TEST_F(LogTest, NestedCapturesRestoreTheOuterOne) {
    CaptureSink outer;
    {
        CaptureSink inner;
        Info("inner");
        EXPECT_EQ(inner.Entries().size(), 1u);
    }
    Info("outer");
    ASSERT_EQ(outer.Entries().size(), 1u);
    EXPECT_EQ(outer.Entries()[0].text, "outer");
}

TEST_F(LogTest, TheSystemLogTakesTextNeverAFormat) {
    // With no sink the text reaches syslog; printf directives in it must stay plain text. The copy on
    // standard error is the line syslog formatted: had the text been the format, the directives would
    // have been expanded (or, with %n, the program stopped).
    Open("qor-log-test", true);
    SetMaxLevel(Level::kDebug);
    testing::internal::CaptureStderr();
    Debug("%s%s%s%n%n%n 100%");
    std::string written = testing::internal::GetCapturedStderr();
    Close();
    EXPECT_NE(written.find("qor-log-test"), std::string::npos) << written;
    EXPECT_NE(written.find("%s%s%s%n%n%n 100%"), std::string::npos) << written;
}

std::vector<std::string> LinesOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A person finds the log in a file where no syslog daemon takes it: every line with its time, the program
// and its level, below the level the log keeps.
TEST_F(LogTest, TheLogFileTakesEachLineWithItsTimeProgramAndLevel) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "tav.log";
    Open("qor-log-test", Destinations{.file = file});
    EXPECT_EQ(LogFile(), file);
    Warning("table owners: let through: a write of OBJECT.DB");
    Info("project opened");
    Debug("cursor moved");
    Error("two\nlines");
    Close();
    EXPECT_TRUE(LogFile().empty());
    const std::vector<std::string> lines = LinesOf(file);
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    const std::string program = "qor-log-test[" + std::to_string(::getpid()) + "] ";
    const char* expected[] = {"warning: table owners: let through: a write of OBJECT.DB",
                              "info: project opened", "error: two lines"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // "2024-05-31 17:02:11 qor-log-test[4242] warning: ..."
        EXPECT_TRUE(lines[i].size() > 20 && lines[i][4] == '-' && lines[i][10] == ' ' && lines[i][13] == ':')
            << lines[i];
        EXPECT_EQ(lines[i].substr(20), program + expected[i]);
    }
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A later start appends to what the earlier left.
    Open("qor-log-test", Destinations{.file = file});
    Info("started again");
    Close();
    EXPECT_EQ(LinesOf(file).size(), 4u);
}

// The file never grows past its bound: before a line would take it there it moves to NAME.1, the older ones
// one further, and the oldest beyond the files kept is dropped, so the newest lines are always there in
// order.
TEST_F(LogTest, TheLogFileIsRotatedAndBounded) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "tav.log";
    constexpr std::uint64_t kMost = 300;
    Open("qor-log-test", Destinations{.file = file, .maxFileBytes = kMost, .keptFiles = 2});
    constexpr int kLines = 60;
    for (int i = 0; i < kLines; ++i) Info("line " + std::to_string(1000 + i));
    // A line longer than a file may be is cut to it.
    Info(std::string(2 * kMost, 'x'));
    Info("after the long one");
    Close();
    EXPECT_FALSE(std::filesystem::exists(dir / "tav.log.3"));
    std::vector<std::string> kept;
    for (const char* name : {"tav.log.2", "tav.log.1", "tav.log"}) {
        const std::filesystem::path part = dir / name;
        ASSERT_TRUE(std::filesystem::exists(part)) << name;
        EXPECT_LE(std::filesystem::file_size(part), kMost) << name;
        for (const std::string& line : LinesOf(part)) kept.push_back(line);
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_NE(kept.back().find("after the long one"), std::string::npos) << kept.back();
    // The numbered lines kept are the newest, each once and in order.
    std::vector<int> numbers;
    for (const std::string& line : kept)
        if (const auto at = line.find("info: line "); at != std::string::npos)
            numbers.push_back(std::stoi(line.substr(at + 11)));
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), 1000 + kLines - 1);
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
    EXPECT_GT(numbers.front(), 1000);  // the oldest went
}

TEST_F(LogTest, ALogFileThatCannotBeOpenedIsSaidAndTheLogGoesOn) {
    test::TempDir dir;
    testing::internal::CaptureStderr();
    Open("qor-log-test", Destinations{.copyToStderr = true, .file = dir / "missing" / "tav.log"});
    Warning("still logged");
    const std::string written = testing::internal::GetCapturedStderr();
    Close();
    EXPECT_TRUE(LogFile().empty());
    EXPECT_NE(written.find("the log file " + (dir / "missing" / "tav.log").string() + " cannot be opened"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("still logged"), std::string::npos) << written;
}

}  // namespace
}  // namespace qor::log
