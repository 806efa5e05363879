// An object row written directly for the tests, with its message list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/HelperLibraryBinding.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::objects::test {

// The defaults describe a complete, ordinary object, so a test sets only the values it is about.
struct ObjectRowValues {
    int cabinet = 1, slot = 1, address = 1;
    int tav = 2, ccu = 2;
    std::string label;
    bool labelEdit = true;
    helper::MsgStringList message;
    int textEdited = 0;
    std::string flag = "L";
    std::optional<int> dov = 1;  // none: no DOV address yet (NULL)
};

// The new row's rowid.
inline std::int64_t AddObjectRow(const ObjectRowValues& v) {
    db::Table t("TAV_WORK", "OBJECT.DB");
    t.Open();
    t.Append();
    t.FieldByName("Cabinet Number").SetAsInteger(v.cabinet);
    t.FieldByName("Slot Position").SetAsInteger(v.slot);
    t.FieldByName("Device Address").SetAsInteger(v.address);
    t.FieldByName("Function Flag").SetAsString(v.flag);
    // The field is set to NULL explicitly, which is different from storing address 0.
    if (v.dov)
        t.FieldByName("DOV Address").SetAsInteger(*v.dov);
    else
        t.FieldByName("DOV Address").Clear();
    t.FieldByName("Tav Index").SetAsInteger(v.tav);
    t.FieldByName("CCU Index").SetAsInteger(v.ccu);
    t.FieldByName("Label Text").SetAsString(v.label);
    t.FieldByName("Label Edit").SetAsBoolean(v.labelEdit);
    t.FieldByName("Text Edited").SetAsInteger(v.textEdited);
    // The list is written into the row while it is still being appended, so it has to come before
    // Post. An empty list leaves the field untouched.
    if (!v.message.empty()) core::SaveQTavMsgStringList(v.message, t, "Message");
    t.Post();
    t.Close();
    // Takes the highest rowid as that of the row just posted. This holds as long as nothing else
    // inserts into OBJECT between Post and this query.
    db::Query q("TAV_WORK", "SELECT max(rowid) FROM OBJECT");
    q.Open();
    return q.Fields(0).AsInteger();
}

}  // namespace qor::objects::test
