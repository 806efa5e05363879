// The lines of the compile messages window and the compiler log's deletions.
#include <gtest/gtest.h>

#include "rules/CompileMessages.h"
#include "rules/CompilerLog.h"
#include "rules/RulesFixture.h"

namespace qor::rules {
namespace {

using CompileMessagesTest = test::RulesFixture;

// Fills the compiler log and the message list, then checks the lines built from them for the
// compile messages window and the rows that the deletions leave. LogCompilerMessage writes a row
// with a severity, a description, a type and a number; LoadCompilerMessages picks rows by a filter
// on the type and looks up the number's text in MESSAGE.DB, so those texts are added first. The
// message list has no severity column, and there the start of the text decides.
TEST_F(CompileMessagesTest, LogRowsBecomeTypedLinesWithTheirMessageTexts) {
    Add("TAV_GLOBAL", "MESSAGE.DB", {{"Message Number", 320}, {"Text", "Invalid event"}});
    Add("TAV_GLOBAL", "MESSAGE.DB", {{"Message Number", 402}, {"Text", "Duplicate message"}});
    LogCompilerMessage("TAV_WORK", 1, "Rule [R1]", "Rule Compile", 320);
    LogCompilerMessage("TAV_WORK", 2, "line 1\r\nline 2\r\nline 3", "Duplicate Acct Msg", 402);
    LogCompilerMessage("TAV_WORK", 3, "", "Rule Compile", 999);  // no MESSAGE.DB row, no description
    LogCompilerMessage("TAV_WORK", 2, "other stage", "PRECOMPILE", 100);
    const auto lines = LoadCompilerMessages("Type = 'Rule Compile' or Type = 'Duplicate Acct Msg'");
    // 320 and 402 each give a message line and a description line, 999 has an empty description
    // and gives one line, and the filter drops the PRECOMPILE row: 2 + 2 + 1 = 5.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].type, "ERROR");
    EXPECT_EQ(lines[0].text, "Invalid event");
    EXPECT_EQ(lines[1].type, "");
    EXPECT_EQ(lines[1].text, "Rule [R1]");
    // A description line has no type of its own, so it is drawn with that of the message line
    // above it.
    EXPECT_EQ(DrawnType(lines, 1), "ERROR");
    EXPECT_EQ(lines[2].type, "WARNING");
    EXPECT_EQ(lines[3].height, 46);
    EXPECT_EQ(DrawnType(lines, 3), "WARNING");
    EXPECT_EQ(lines[4].type, "INFORMATION");
    EXPECT_EQ(lines[4].text, "");
    EXPECT_EQ(ColoursOf("ERROR").background, LineColour::Red);
    EXPECT_EQ(ColoursOf("WARNING").background, LineColour::Yellow);
    EXPECT_EQ(ColoursOf("INFORMATION").text, LineColour::Blue);

    const auto none = LoadCompilerMessages("Type = 'Nothing'");
    // No match still gives one line with empty text, not an empty list.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].text, "");
    // A filter value with a quote is a value, never text of the filter.
    EXPECT_NO_THROW(LoadCompilerMessages("Type = 'it''s'"));
}

TEST_F(CompileMessagesTest, MessageListLinesTakeTheirTypeFromTheExactStart) {
    db::CreateTable(installation_->Temp(), db::MakeTable("MSG_LIST.DB", {db::Memo("Message", 240)}));
    for (const char* text : {"ERROR:Missing ASM.DB file!", "WARNING: Password was not changed for Project P1",
                             "error:lower case", "Plain line"})
        Add("TAV_TEMP", "MSG_LIST.DB", {{"Message", text}});
    const auto lines = LoadMessageList();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].type, "ERROR");
    EXPECT_EQ(lines[0].text, "Missing ASM.DB file!");
    EXPECT_EQ(lines[1].type, "WARNING");
    // Just the prefix up to the colon is cut, so the space after it stays.
    EXPECT_EQ(lines[1].text, " Password was not changed for Project P1");
    EXPECT_EQ(lines[2].type, "INFORMATION");
    EXPECT_EQ(lines[2].text, "error:lower case");
}

TEST_F(CompileMessagesTest, DeletionsGoByNumberOrByType) {
    for (int n : {389, 390, 395, 397, 398, 402})
        LogCompilerMessage("TAV_WORK", 2, "", n == 402 ? "Duplicate Acct Msg" : "Acct Correlation", n);
    LogCompilerMessage("TAV_WORK", 1, "", "Rule Compile", 393);  // another type, same range: goes too
    // Both bounds are included: 390, 395, 397 and the 393 of the other type go, while 389 and 398
    // stay.
    EXPECT_EQ(DeleteCoEventMessages(390, 397), 4);
    EXPECT_EQ(LoggedNumbers(), (std::vector<int>{389, 398, 402}));
    // An upper bound of 0 means the first number alone.
    EXPECT_EQ(DeleteCoEventMessages(402, 0), 1);
    EXPECT_EQ(CountCompilerMessages("Acct Correlation", 2), 2);
    EXPECT_EQ(DeleteCompilerMessages("Acct Correlation"), 2);
    EXPECT_TRUE(Log().empty());
}

}  // namespace
}  // namespace qor::rules
