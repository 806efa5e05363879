// The texts a table cursor takes, put together from the field constants: a filter's bracketed field and a
// semicolon-separated list of key or master fields. Compared whole, length included, so a stray
// terminator or a missing separator shows.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/FieldText.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/Filter.h"

namespace qor::core {
namespace {

TEST(FieldTextTest, AFilterAndAKeyListNameTheFieldsAsTheCursorsRead) {
    static constexpr auto pseudo = "(" + FilterField(objectfield::kLabelEdit) + " = FALSE And " +
                                   FilterField(objectfield::kTavIndex) + " <> 80)";
    EXPECT_EQ(pseudo.View(), "([Label Edit] = FALSE And [Tav Index] <> 80)");
    // The lists are kept as strings: each one made is a temporary of its initializer.
    const struct {
        std::string made;
        std::string_view expected;
    } cases[] = {
        {FieldList(dovfield::kCabinetNumber), "Cabinet Number"},
        {FieldList(dovfield::kCabinetNumber, dovfield::kSlotPosition), "Cabinet Number;Slot Position"},
        {FieldList(objectfield::kCabinetNumber, objectfield::kSlotPosition, objectfield::kDeviceAddress,
                   objectfield::kFunctionFlag, objectfield::kDovAddress),
         "Cabinet Number;Slot Position;Device Address;Function Flag;DOV Address"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.made, c.expected);
}

TEST(FieldTextTest, TheBracketedFieldIsAFieldOfTheFilterNotAText) {
    // Joined to SQL text a field is quoted, which a filter reads as a text: the brackets keep it a field.
    const db::TableDef def =
        db::MakeTable("T.DB", {db::Short("Label Edit"), db::Alpha("Label Text", 10)}, {"Label Text"});
    const std::string filter = FilterField(objectfield::kLabelText) + " = 'x'";
    const db::CompiledFilter compiled = db::CompileFilter(filter, def);
    EXPECT_NE(compiled.sql.find("\"Label Text\""), std::string::npos) << compiled.sql;
    ASSERT_EQ(compiled.binds.size(), 1u);
    ASSERT_NE(compiled.binds[0].TextPtr(), nullptr);
    EXPECT_EQ(*compiled.binds[0].TextPtr(), "x");
}

}  // namespace
}  // namespace qor::core
