// Panel display data: data type sizes and offsets, user-interface images, message-id ranges.
#include <gtest/gtest.h>

#include <sstream>

#include "core/PanelDisplayData.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

// Creates a table and fills it by column position, so the values of a row must follow the column
// order of the definition. No rows gives an empty table. It is closed again at the end, leaving
// the code under test to open it.
void Rows(const std::filesystem::path& dir, const db::TableDef& def,
          std::vector<std::vector<db::Value>> rows) {
    db::CreateTable(dir, def, true);
    db::Table t(dir.string(), def.name);
    t.Open();
    for (const auto& row : rows) {
        t.Append();
        for (std::size_t i = 0; i < row.size(); ++i) t.Fields(static_cast<int>(i)).SetValue(row[i]);
        t.Post();
    }
    t.Close();
}

// The order of the members matters: scoped refers to prompt, so prompt must be constructed first
// and destroyed last.
struct DisplayTablesTest : ::testing::Test {
    qor::test::TempDir dir;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
};

TEST_F(DisplayTablesTest, TypeSizesAndFieldOffsetsByName) {
    // The structure types have size 0 here, because their size has to be added up from their
    // fields in STRUCTS. All three share ID 100, so only the name can tell them apart.
    Rows(dir.Path(),
         db::MakeTable("DTYPES.DB", {db::Short("Datatype ID"), db::Short("Size"), db::Logical("Signed"),
                                     db::Alpha("Datatype Name", 40)}),
         {{1, 1, false, "BYTE"},
          {2, 2, false, "WORD"},
          {3, 4, true, "LONG"},
          {100, 0, false, "POINT"},
          {100, 0, false, "PANEL"},
          {100, 0, false, "LOOP"}});
    Rows(dir.Path(),
         db::MakeTable("STRUCTS.DB", {db::Alpha("Name", 40), db::Alpha("Field", 40), db::Short("Quantity"),
                                      db::Alpha("Datatype", 40)}),
         {{"POINT", "Kind", 1, "BYTE"},
          {"POINT", "Flags", 3, "WORD"},
          {"POINT", "Value", 1, "LONG"},
          {"PANEL", "Header", 2, "LONG"},
          {"PANEL", "Points", 4, "POINT"},
          {"PANEL", "Tail", 1, "BYTE"},
          {"LOOP", "Self", 1, "LOOP"}});
    T_UIDATATYPES types(dir.Path().string());
    EXPECT_EQ(types.Count(), 6);
    EXPECT_EQ(types.GetDatatypeID("WORD"), 2);
    // 255 is the answer for an unknown type name.
    EXPECT_EQ(types.GetDatatypeID("word"), 255);  // exact names only
    EXPECT_EQ(types.GetTypeSize("WORD", 5), 10);
    // One BYTE, three WORDs and one LONG: 1 + 3 * 2 + 4 = 11, with no padding between fields.
    EXPECT_EQ(types.GetTypeSize("POINT", 1), 11);
    // Nested sizes multiply out: two LONGs are 8, four POINTs of 11 are 44 and the BYTE is 1, so
    // one PANEL is 53 and two are 106.
    EXPECT_EQ(types.GetTypeSize("PANEL", 2), 2 * (8 + 44 + 1));
    EXPECT_EQ(types.GetTypeSize("NOSUCH", 3), 0);
    EXPECT_EQ(types.GetFieldOffset("PANEL", "Points"), 8);
    // Fields follow one another in row order, so Tail starts after the header and all four points:
    // 8 + 44 = 52.
    EXPECT_EQ(types.GetFieldOffset("PANEL", "Tail"), 52);
    EXPECT_EQ(types.GetFieldOffset("PANEL", "Missing"), -1);
    // A plain type has no fields, so asking for one gives the same -1 as a field missing from a
    // structure.
    EXPECT_EQ(types.GetFieldOffset("WORD", "Kind"), -1);
    // LOOP contains itself, so adding up its size would never end; it has to be reported as an
    // error.
    EXPECT_THROW(types.GetTypeSize("LOOP", 1), EDisplayDataError);
}

TEST_F(DisplayTablesTest, MessageIdRangesOfAVersionAndLayout) {
    Rows(dir.Path(), db::MakeTable("VersionAlias.DB", {db::Long("UI Version"), db::Long("Translate Map")}),
         {{300, 7}, {310, 8}});
    Rows(dir.Path(),
         db::MakeTable("MsgIDMap.DB", {db::Long("Translate Map"), db::Long("LOID"),
                                       db::Long("Lower Msg ID Range"), db::Long("Upper Msg ID Range")}),
         {{7, 1, 100, 199}, {7, 1, 300, 349}, {7, 2, 500, 599}, {8, 1, 1, 2}});
    // The lookup takes two steps: version 300 leads to translate map 7, and the rows of that map
    // with LOID 1 supply the ranges. The row for LOID 2 and the row of map 8 must stay out.
    auto ranges = BuildMsgIDRanges("300", 1, dir.Path().string());
    ASSERT_TRUE(ranges);
    EXPECT_EQ(*ranges, (MsgIDRanges{{100, 199}, {300, 349}}));
    prompt.ExpectMessage("Missing VersionAlias");
    EXPECT_FALSE(BuildMsgIDRanges("999", 1, dir.Path().string()));
    // Version 310 does have an alias, map 8, but that map has no row for layout 2, so the second
    // step is the one that fails.
    prompt.ExpectMessage("Missing MsgIDMap");
    EXPECT_FALSE(BuildMsgIDRanges("310", 2, dir.Path().string()));
    prompt.VerifyDone();
}

// Builds one record as the image reader expects it: a kind byte, the name length, the name, the
// data length and the data. Both lengths take four bytes, low byte first.
std::vector<std::uint8_t> Record(int kind, const std::string& name, std::vector<std::uint8_t> data) {
    std::vector<std::uint8_t> r{static_cast<std::uint8_t>(kind)};
    auto le = [&](std::size_t n) {
        for (int i = 0; i < 4; ++i) r.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    };
    le(name.size());
    r.insert(r.end(), name.begin(), name.end());
    le(data.size());
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

TEST(UIImageTest, RecordsEntriesAndAlignedWrites) {
    std::vector<std::uint8_t> contents;
    // The data of all records is joined in order, but only those of kind 9 can become entries.
    // "code" therefore fills three bytes without an entry, and MenuTable starts at offset 3.
    for (auto r : {Record(1, "code", {1, 2, 3}), Record(9, "MenuTable", {0, 0, 1, 2, 9}),
                   Record(9, "Empty", {}), Record(9, "Short", {7, 7})})
        contents.insert(contents.end(), r.begin(), r.end());
    T_RELOCOBJ image(contents);
    EXPECT_EQ(image.Image(), (std::vector<std::uint8_t>{1, 2, 3, 0, 0, 1, 2, 9, 7, 7}));
    ASSERT_EQ(image.GetEntryCount(), 2);  // an entry without data is none
    EXPECT_EQ(image.GetEntryName(0), "MenuTable");
    EXPECT_EQ(image.GetEntryOffset(0), 3);
    // The value is read high byte first from the four bytes at the entry's offset, 0 0 1 2, unlike
    // the record lengths, which are low byte first.
    EXPECT_EQ(image.GetEntryValue(0), 0x00000102u);
    EXPECT_EQ(image.GetEntryOffset(1), 8);
    // Only the two bytes 7 7 follow offset 8, so the value is 0 instead of a partial number.
    EXPECT_EQ(image.GetEntryValue(1), 0u);  // fewer than four bytes there
    EXPECT_EQ(image.GetEntryOffset(2), -1);
    EXPECT_EQ(image.GetEntryValue(2), 0u);

    std::stringstream out;
    out.write("abc", 3);
    // The stream holds three bytes, so one zero is added and the image starts at 4. With its ten
    // bytes the stream then ends at 14.
    EXPECT_EQ(image.AppendDWordAligned(out), 4);
    EXPECT_EQ(out.str().size(), 14u);
    EXPECT_EQ(out.str()[3], '\0');
    // 14 is already even, so this append needs no padding and starts right there.
    EXPECT_EQ(image.AppendWordAligned(out), 14);

    auto truncated = Record(9, "Cut", {1, 2, 3, 4});
    // The record still announces four data bytes but only three are left, which must be refused.
    truncated.resize(truncated.size() - 1);
    EXPECT_THROW(T_RELOCOBJ{truncated}, EDisplayDataError);
    // The name length claims 4294967295 bytes where a single one follows.
    std::vector<std::uint8_t> hugeName{9, 0xFF, 0xFF, 0xFF, 0xFF, 'x'};
    EXPECT_THROW(T_RELOCOBJ{hugeName}, EDisplayDataError);
}

TEST(UIImageTest, ProgressRowsAndModels) {
    std::vector<int> calls;
    // With 25 rows the step is 25 / 10 = 2 in whole numbers, so the even rows report, up to row
    // 24.
    for (int row = 1; row <= 25; ++row)
        if (IsImageProgressRow(row, 25)) calls.push_back(row);
    EXPECT_EQ(calls, (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24}));
    // Fewer than ten rows: a step of 0 would divide by zero; every row reports instead.
    EXPECT_TRUE(IsImageProgressRow(1, 5));
    EXPECT_TRUE(IsImageProgressRow(3, 5));
    // Models 179 and 186 look for their images under a version with an X in front; model 65 uses
    // the version as it is.
    EXPECT_EQ(UIConfigVersion(179, "310"), "X310");
    EXPECT_EQ(UIConfigVersion(186, "310"), "X310");
    EXPECT_EQ(UIConfigVersion(65, "310"), "310");
    // Model 0 stands for model 65, which is why it lands in that group when cabinets are grouped.
    EXPECT_EQ(DisplayModelOf(0), 65);
    EXPECT_EQ(DisplayModelOf(179), 179);
}

TEST_F(DisplayTablesTest, CabinetsAreGroupedByTheirDisplayModel) {
    Rows(dir.Path(),
         db::MakeTable("DOV.DB",
                       {db::Short("Cabinet Number"), db::Short("Slot Position"),
                        db::Alpha("Function Flag", 1), db::Short("DOV Address"), db::Short("Param 1")}),
         {{1, 3, "B", 32, 179},
          {2, 3, "B", 32, 179},
          {3, 3, "B", 32, 65},
          {4, 1, "A", 5, 0},
          {5, 1, "B", 5, 0},
          {6, 2, "A", 5, 0},
          {7, 3, "B", 32, 0}});
    int asked = 0;
    // The callback asks whether to stop. It would agree only on the sixth call, so this run goes
    // to its end.
    auto groups = GroupCabinetsByDisplay(dir.Path().string(), [&] { return ++asked > 5; });
    ASSERT_EQ(groups.size(), 2u);  // model 0 is model 65
    EXPECT_EQ(groups[0].displayModel, 179);
    // Cabinets 1, 2 and 4. Cabinets 5 and 6 each miss one condition: 5 has the wrong flag and 6
    // the wrong slot.
    EXPECT_EQ(groups[0].cabinets.Count(), 3);
    EXPECT_TRUE(groups[0].cabinets.Contains(4));  // no display, but the slot-1 'A' row
    EXPECT_FALSE(groups[0].cabinets.Contains(5));
    EXPECT_EQ(groups[1].displayModel, 65);
    // Cabinet 3 has model 65 itself, and cabinet 7 joins it through model 0.
    EXPECT_EQ(groups[1].cabinets.Count(), 2);
    EXPECT_EQ(asked, 2);
    // Stopped after the displays: no further cabinets join.
    auto stopped = GroupCabinetsByDisplay(dir.Path().string(), [] { return true; });
    EXPECT_FALSE(stopped[0].cabinets.Contains(4));
}

TEST_F(DisplayTablesTest, TextsOfALayoutLanguageAndRanges) {
    // Each row that must be left out fails exactly one condition, so a dropped filter shows up as
    // a wrong count.
    Rows(dir.Path(),
         db::MakeTable("Translat.DB", {db::Short("Msg Type"), db::Long("LOID"), db::Long("LGID"),
                                       db::Long("Msg ID"), db::Memo("Message", 240)}),
         {{4, 1, 1033, 100, "In range"},
          {4, 1, 1033, 250, "Out of range"},
          {3, 1, 1033, 101, "Other type"},
          {4, 2, 1033, 102, "Other layout"},
          {4, 1, 1031, 103, "Other language"},
          {4, 1, 1033, 300, "Second range"}});
    // An open table is read where it stands and stays open; a closed one is opened for the read only.
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open table" : "closed table");
        db::Table t(dir.Path().string(), "Translat.DB");
        if (open) t.Open();
        T_TextStringTable ranged, all;
        LoadDisplayTexts(ranged, t, 1, 1033, MsgIDRanges{{100, 199}, {300, 349}});
        // Without ranges only the id filter falls away, which adds message 250 to the two in
        // range. This second load must find its rows although the first has already read the same
        // table.
        LoadDisplayTexts(all, t, 1, 1033, std::nullopt);
        // Checked before the Close below, which would hide whether the loads left the table as
        // they found it.
        EXPECT_EQ(t.Active(), open);
        t.Close();
        ASSERT_EQ(ranged.Count(), 2);
        std::string first, second;
        ranged.GetString(0)->AsText(first);
        ranged.GetString(1)->AsText(second);
        EXPECT_EQ(first, "In range");
        EXPECT_EQ(second, "Second range");
        EXPECT_EQ(all.Count(), 3);
    }
}

TEST_F(DisplayTablesTest, ImagesOfALayoutVersionAndModel) {
    auto image = Record(9, "E", {0, 0, 0, 5});
    Rows(dir.Path(),
         db::MakeTable("UICFG.DB", {db::Long("LOID"), db::Alpha("UI Version", 10),
                                    db::MakeField("Contents", db::FieldType::Blob)}),
         {});
    {
        db::Table t(dir.Path().string(), "UICFG.DB");
        t.Open();
        // One row carries the plain version and 24 carry the X version, so the number of images
        // shows which version was looked up.
        for (int i = 0; i < 25; ++i) {
            t.Append();
            t.FieldByName("LOID").SetAsInteger(1);
            t.FieldByName("UI Version").SetAsString(i == 0 ? "310" : "X310");
            t.FieldByName("Contents").SetAsBytes(image);
            t.Post();
        }
        t.Close();
    }
    EXPECT_EQ(LoadUIImages(1, "310", 65, {}, dir.Path().string()).size(), 1u);
    std::vector<std::size_t> calls;
    auto images = LoadUIImages(
        1, "310", 179,
        [&] {
            calls.push_back(calls.size());
            // Returning true on the third call asks for a stop; what was loaded up to then is
            // still returned.
            return calls.size() == 3;
        },
        dir.Path().string());
    EXPECT_EQ(images.size(), 6u);  // 24 rows, reports after 2, 4, 6; the third asks to stop
    EXPECT_EQ(images[0]->GetEntryValue(0), 5u);
    // The message lists the version as requested, and the lookup then returns an empty list
    // instead of throwing.
    prompt.ExpectMessage("Error: Unable to locate UICFG data for \rLayout    = 2\rUIVersion = 310");
    EXPECT_TRUE(LoadUIImages(2, "310", 65, {}, dir.Path().string()).empty());
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::core
