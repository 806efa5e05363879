// SQL text composed from field names while compiling: every way a name joins the text quotes it, and a
// bare name stays bare where a name (not SQL) is wanted.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/SqlText.h"

namespace qor::db {
namespace {

constexpr FieldName kLabel{"Label Text"};
constexpr FieldName kCabinet{"Cabinet Number"};

// Checked by the compiler, so a wrong join stops the build instead of failing a test; View() of a
// lone name has no quotes.
static_assert(kLabel.View() == "Label Text");
static_assert(("SELECT " + kLabel + " FROM \"OBJECT.DB\" WHERE o." + kCabinet + " = ?1").View() ==
              "SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE o.\"Cabinet Number\" = ?1");
static_assert((kLabel + " = ?1").View() == "\"Label Text\" = ?1");
// Joining adds no separator: two names in a row give two quoted names back to back, so the caller
// supplies any comma or blank.
static_assert((kLabel + kCabinet).View() == "\"Label Text\"\"Cabinet Number\"");
// The parentheses make the right operand text that is already joined; its quotes must not be
// doubled or quoted again.
static_assert(("a" + kLabel + ("b" + kCabinet)).View() == "a\"Label Text\"b\"Cabinet Number\"");
static_assert((kLabel + ("x" + kCabinet)).View() == "\"Label Text\"x\"Cabinet Number\"");
static_assert(SqlNumber<0>.View() == "0");
static_assert(SqlNumber<113>.View() == "113");
static_assert(SqlNumber<-12>.View() == "-12");
static_assert(("\"Tav Index\" IN (" + SqlNumber<70> + ", " + SqlNumber<205> + ")").View() ==
              "\"Tav Index\" IN (70, 205)");

TEST(SqlTextTest, TextMadeWhileRunningJoinsOnEitherSideAndKeepsTheQuotes) {
    const std::string table = "\"CHECKDEV.DB\"";
    // Joins run left to right, so fixed text is composed first and then meets the std::string
    // `table`.
    EXPECT_EQ("SELECT " + kLabel + " FROM " + table + " WHERE " + kCabinet + " = 1",
              "SELECT \"Label Text\" FROM \"CHECKDEV.DB\" WHERE \"Cabinet Number\" = 1");
    EXPECT_EQ(table + kLabel, "\"CHECKDEV.DB\"\"Label Text\"");
    EXPECT_EQ(kLabel + table, "\"Label Text\"\"CHECKDEV.DB\"");
    // Converting a name by itself gives it bare, unlike joining it.
    EXPECT_EQ(std::string(kLabel), "Label Text");
    const std::string statement = "DELETE FROM x WHERE " + kCabinet + " = " + SqlNumber<97>;
    EXPECT_EQ(statement, "DELETE FROM x WHERE \"Cabinet Number\" = 97");
    // The pointer is used within the same expression, while the joined temporary still exists.
    EXPECT_STREQ(("x" + kLabel).c_str(), "x\"Label Text\"");
}

}  // namespace
}  // namespace qor::db
