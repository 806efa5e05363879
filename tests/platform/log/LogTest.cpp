#include <gtest/gtest.h>

#include "platform/log/Log.h"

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

}  // namespace
}  // namespace qor::log
