// The logic group membership report.
#include <gtest/gtest.h>

#include "reports/LogicReport.h"
#include "reports/ReportsFixture.h"

namespace qor::reports::test {
namespace {

using Strings = std::vector<std::string>;

// Five columns of three characters, the last without padding, make 13 characters. 0x1F marks them
// all, 0x09 marks positions 0 and 9, and bits above the fifth leave blanks, so 0xE0 gives 13
// spaces. The value -1 gives an empty text instead of blanks. Class marks stand at position 3 for
// class 1, 0 for class 2 and 6 for class 3; 0x23 is read as 3 because its high bits are ignored.
TEST(LogicMarksTest, QueueColumnsAndPartitionClassesStandUnderTheirCaptions) {
    EXPECT_EQ(QueueMarks(0x1F), "X  X  X  X  X");
    EXPECT_EQ(QueueMarks(0x09), "X        X   ");
    EXPECT_EQ(QueueMarks(0xE0), "             ");
    EXPECT_EQ(QueueMarks(-1), "");
    EXPECT_EQ(PartitionClassMark(1), "   X");
    EXPECT_EQ(PartitionClassMark(2), "X");
    EXPECT_EQ(PartitionClassMark(3), "      X");
    EXPECT_EQ(PartitionClassMark(0x23), "      X");
    EXPECT_EQ(PartitionClassMark(4), "");
}

// The expected heights follow from a line count N, the length divided by 160 and rounded with
// halves going to the even number, plus the line breaks. N + 1 lines of 20 are reserved, and N = 0
// is treated as 1. So 240 characters give 1.5, then 2, then 60. The header is 40 higher than the
// memo, and the captions start 23 below its top.
TEST(LogicMarksTest, InstructionTextHeaderGrowsWithItsExtendedMessage) {
    struct Case {
        std::string text;
        int memo, header, caption;
    };
    const Case cases[] = {
        {"", 0, 40, 23},
        {"short", 40, 80, 63},                           // N = 0 counts two lines
        {std::string(240, 'a'), 60, 100, 83},            // 1.5 goes to 2: three lines
        {std::string(400, 'a'), 60, 100, 83},            // 2.5 goes to 2
        {std::string(160, 'a') + "\r\nb", 60, 100, 83},  // one line and one line break
    };
    for (const auto& c : cases) {
        const TextHeaderLayout layout = InstructionTextHeaderLayout(c.text);
        EXPECT_EQ(layout.memoHeight, c.memo) << c.text.size();
        EXPECT_EQ(layout.headerHeight, c.header) << c.text.size();
        EXPECT_EQ(layout.captionTop, c.caption) << c.text.size();
    }
}

class LogicReportTest : public ReportsFixture {};

TEST_F(LogicReportTest, GroupsOfTheChosenKindsPrintWithSettingsAndMembers) {
    // One cabinet is enough, since the members share it; the groups themselves are stored under
    // cabinet 0 and slot 0 with the group number as address. They are added as 5, 2 and 1 of
    // different kinds, while the report orders them by kind: 24, 27, 28.
    AddCabinet(1, "Lobby");
    AddObject(1, 4, 12, "L", 5, 1, "SMOKE 1");
    AddObject(1, 4, 13, "L", 5, 1, "SMOKE 2");
    // The line break in the location prints as a space. The instruction text group below has its
    // text in the first place of the list instead, so it prints as the extended message while its
    // message line says None.
    AddObject(0, 0, 5, "G", objects::kAndCode, objects::kAndTav, "BOTH SMOKES",
              {{"Message", MessageBlob({"", "Both\r\nsmokes", "", "9"})}});
    AddObject(0, 0, 2, "G", objects::kMatrixCode, objects::kMatrixTav, "GRID");
    AddObject(0, 0, 1, "G", objects::kTextCode, objects::kTextTav, "TEXT",
              {{"Message", MessageBlob({"Leave by the east stairs", "", "", ""})}});
    // The event is a zero-based position in the queue names, so 1 prints as Q2 - Supervisory. The
    // matrix group below has event 7, which is past the four names, and prints as the first one.
    Add("TAV_WORK", "AND.DB", {{"Group Address", 5}, {"Activation Number", 2}, {"Activation Event", 1}});
    Add("TAV_WORK", "MATRX.DB",
        {{"Group Address", 2}, {"Activation Number", 1}, {"Radius", 3}, {"Activation Event", 7}});
    // Builds a membership row for a device on the one controller and adds the columns that differ
    // between the two member tables.
    auto member = [](const char* table, int device, int group, Row extra) {
        Row row{{"Cabinet Number", 1},  {"Slot Position", 4}, {"Device Address", device},
                {"Function Flag", "L"}, {"DOV Address", 5},   {"Group Address", group}};
        row.insert(row.end(), extra.begin(), extra.end());
        Add("TAV_WORK", table, row);
    };
    member("LOGICDEV.DB", 12, 5, {{"Group DOV", objects::kAndCode}, {"Queue Type", db::Bytes{0x1F}}});
    member("LOGICDEV.DB", 13, 5, {{"Group DOV", objects::kAndCode}, {"Queue Type", db::Bytes{0x09}}});
    // The group number is the same as that of the matrix group, but the kind is a zone. Device 13
    // must therefore not be listed under the matrix, and the row alone does not make zones an
    // available kind.
    member("LOGICDEV.DB", 13, 2, {{"Group DOV", objects::kZoneCode}});
    // Matrix members come from their own table, with a position in the grid. The mark for 0x02
    // stands six characters in, the place of the third column, so bit number and column are not
    // the same thing.
    member("MATRXDEV.DB", 12, 2, {{"X", 1}, {"Y", 2}, {"Queue Type", db::Bytes{0x02}}});

    // The kinds on offer come from the groups in the project. The result is indexed by group code
    // less kFirstGroupKind, so a code must be shifted before it is used as an index.
    GroupKindSelection available = AvailableGroupKinds(context_);
    GroupKindSelection expected{};
    expected[objects::kAndCode - kFirstGroupKind] = true;
    expected[objects::kMatrixCode - kFirstGroupKind] = true;
    expected[objects::kTextCode - kFirstGroupKind] = true;
    EXPECT_EQ(available, expected);

    const std::array<std::string, 4> queues{"Q1 - Alarm", "Q2 - Supervisory", "Q3 - Trouble", "Q4 - Monitor"};
    ReportDocument d = LogicGroupMembershipReport(context_, available, queues);
    EXPECT_EQ(d.title, "Logics Membership Report");
    EXPECT_EQ(d.orientation, Orientation::Landscape);
    const Strings lines = d.Lines();
    const Strings expectedLines = {
        "Instruction Text Group",
        "Logical Address: 00240001",
        "Label: TEXT",
        "Message: None",
        "Extended Message Leave by the east stairs",
        "Label Cabinet Slot Device Address Q1 Q2 Q3 Q4",
        "AND Group",
        "Logical Address: 00270005",
        "Label: BOTH SMOKES",
        "Message: Both smokes",
        "Activation Number: 2",
        "Activation Event: Q2 - Supervisory",
        "Label Cabinet Slot Device Address Q1 Q2 Q3 Q4 NA",
        "SMOKE 1 1 4 12 X  X  X  X  X",
        "SMOKE 2 1 4 13 X        X   ",
        "Matrix Group",
        "Logical Address: 00280002",
        "Label: GRID",
        "Message: None",
        "Activation Number: 1",
        "Radius: 3",
        "Activation Event: Q1 - Alarm",
        "Label Cabinet Slot Device Address X Y Q1 Q2 Q3 Q4",
        "SMOKE 1 1 4 12 1 2       X      ",
    };
    EXPECT_EQ(lines, expectedLines);
    EXPECT_EQ(d.bands[0].height, 80);  // a short extended message: two memo lines

    GroupKindSelection onlyAnd{};
    onlyAnd[objects::kAndCode - kFirstGroupKind] = true;
    // Rows counts the member lines and not the headers, so the AND group alone gives its two smoke
    // detectors.
    EXPECT_EQ(LogicGroupMembershipReport(context_, onlyAnd, queues).Rows().size(), 2u);
}

}  // namespace
}  // namespace qor::reports::test
