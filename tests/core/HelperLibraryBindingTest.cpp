/*
 * Checks that a list of four messages saved to a Blob field loads back unchanged, and that a
 * damaged blob makes the load return false. The table lives in a temporary directory that the
 * TAV_WORK alias points to, so the alias is set before the table is opened.
 */
#include <gtest/gtest.h>

#include "core/HelperLibraryBinding.h"
#include "platform/db/TableFile.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

TEST(ComWelFn, MessageListsRoundTripThroughATableField) {
    qor::test::TempDir dir;
    db::Session session;
    session.SetAlias("TAV_WORK", dir.Path());
    db::TableDef def;
    def.name = "OBJECT.DB";
    def.fields = {db::MakeField("Id", db::FieldType::Long), db::MakeField("Message", db::FieldType::Blob, 0)};
    db::CreateTableFile(dir / "OBJECT.DB", def);
    db::Table t("TAV_WORK", "OBJECT.DB", session);
    t.Open();
    t.Append();
    t.FieldByName("Id").SetAsInteger(1);
    SaveQTavMsgStringList({"Evacuate by stair B", "Floor 3\r\nEast wing", "F3E", "0042"}, t, "Message");
    t.Post();

    helper::MsgStringList list;
    ASSERT_TRUE(LoadQTavMsgStringList(list, t, "Message"));
    EXPECT_EQ(list, (helper::MsgStringList{"Evacuate by stair B", "Floor 3\r\nEast wing", "F3E", "0042"}));

    // A damaged field gives four empty entries, never an exception.
    t.Edit();
    // The list still holds the four texts of the first load, so the comparison below also shows
    // that a failed load overwrites old entries.
    t.FieldByName("Message").SetAsBytes({'Q', 'M', 'S', 'G', 1});
    t.Post();
    EXPECT_FALSE(LoadQTavMsgStringList(list, t, "Message"));
    EXPECT_EQ(list, (helper::MsgStringList{"", "", "", ""}));
    EXPECT_TRUE(LoadComWelFn());
}

}  // namespace
}  // namespace qor::core
