// The allocation tables' layouts, the export database's tables, the record copier and the bit test.
#include <gtest/gtest.h>

#include "AllocationFixture.h"
#include "resources/RecordCopier.h"

namespace qor::resources::test {

namespace {

// The skeleton tables must come out of the registry in the same order as AllocationTableNames,
// since names are compared by position. A copy must match its source in whole fields and key,
// while an export table is compared by field count, names, order and key, so a differing column
// type passes.
TEST(AllocationTables, CopiesTakeTheirSourcesLayoutAndExportTablesTheirSourcesColumns) {
    const db::TableRegistry registry = AllocationRegistry();
    const auto skeletons = registry.InHome(db::TableHome::UloSkeleton);
    ASSERT_EQ(skeletons.size(), 38u);
    for (std::size_t i = 0; i < skeletons.size(); ++i)
        EXPECT_EQ(skeletons[i]->def.name, AllocationTableNames()[i]);
    ASSERT_EQ(ProjectCopies().size(), 22u);
    for (const ProjectCopy& c : ProjectCopies()) {
        // A rebuilt copy is not held to its source's layout.
        if (c.rebuilt) continue;
        const db::TableDef* source = registry.Find(c.source);
        ASSERT_NE(source, nullptr) << c.source;
        // Taken by value because the next step may drop its last field, which has to be CARD_NO.
        db::TableDef copy = AllocationTableDef(c.copy);
        // The dialer modules' copy adds the card number it is given.
        if (c.copy == "ULO_MC_DOV_SEQ.DB" && !source->FindField("CARD_NO")) copy.fields.pop_back();
        EXPECT_EQ(copy.fields, source->fields) << c.copy;
        EXPECT_EQ(copy.primaryKey, source->primaryKey) << c.copy;
    }
    for (const ExportTable& t : ExportTables()) {
        const db::TableDef def = ExportTableDef(t);
        const db::TableDef& source = AllocationTableDef(t.source);
        // Stops the test on a different count, as the loop below indexes both field lists
        // together.
        ASSERT_EQ(def.fields.size(), source.fields.size()) << t.name;
        for (std::size_t i = 0; i < def.fields.size(); ++i)
            EXPECT_EQ(def.fields[i].name, source.fields[i].name);
        EXPECT_EQ(def.primaryKey, source.primaryKey) << t.name;
    }
}

TEST(RecordCopier, CopiesByNameAndDefaultsTheRest) {
    using namespace db;
    const std::vector<FieldDef> source = {Alpha("LABEL", 10), Long("B"), Long("A"), Logical("FLAG")};
    const std::vector<FieldDef> dest = {Long("a"),        Alpha("NOTE", 10),  Short("COUNT"),
                                        Logical("OTHER"), Alpha("label", 10), Logical("flag")};
    const TQorCopyRecords copier(source, dest);
    // Map holds, for each destination field, the index of the source field with the same name in
    // either case, or -1: "a" finds "A" at 2 and "label" finds "LABEL" at 0.
    EXPECT_EQ(copier.Map(), (std::vector<int>{2, -1, -1, -1, 0, 3}));
    Row out = {Value(), Value("kept"), Value(), Value(), Value(), Value()};
    copier.CopyValues({Value("Door"), Value(std::int64_t{7}), Value(), Value(true)}, out);
    // A's null is copied as null; the extra integer and logical fields get 0 and false; text is left.
    EXPECT_EQ(
        out, (Row{Value(), Value("kept"), Value(std::int64_t{0}), Value(false), Value("Door"), Value(true)}));
}

TEST(RecordCopier, BitTestTakesTheBitModulo32) {
    struct Case {
        std::int64_t value;
        int bit;
        bool set;
    };
    // Bit 32 wraps to bit 0, which is set in 1, and bit 34 to bit 2, which is set in 4. The last
    // case needs the 64-bit value, as 0x80000000 does not fit a signed 32-bit integer.
    for (const Case& c : {Case{5, 0, true}, Case{5, 1, false}, Case{5, 2, true}, Case{1, 32, true},
                          Case{4, 34, true}, Case{0x80000000LL, 31, true}})
        EXPECT_EQ(IsBitSet(c.value, c.bit), c.set) << c.value << " bit " << c.bit;
}

}  // namespace
}  // namespace qor::resources::test
