// The program's binding of the helper library. The library is linked in, so binding cannot fail; the
// table forms of the message-list operations live here because the library itself knows no tables.
#pragma once

#include <string_view>

#include "platform/db/Table.h"
#include "platform/helper/MessageList.h"

namespace qor::core {

// Always true: the operations are part of the program. Kept so the start-up and close keep their order.
bool LoadComWelFn();
void UnloadComWelFn();
bool ComWelFnLoaded();

// The multi-language message of the current row's field `fieldName` (an object row's "Message").
// A field that cannot be decoded gives four empty entries; false then.
bool LoadQTavMsgStringList(helper::MsgStringList& list, db::RecordSource& table, std::string_view fieldName);
// The same of a field its caller found once for all the rows it reads.
bool LoadQTavMsgStringList(helper::MsgStringList& list, const db::Field& field);
// A library table's text list (a message blob or plain lines).
bool LoadMsgStringList(helper::MsgStringList& list, db::Table& table, std::string_view fieldName);
// Writes the list into the field of the row being edited (the caller posts); other languages stay.
void SaveQTavMsgStringList(const helper::MsgStringList& list, db::Table& table, std::string_view fieldName);

}  // namespace qor::core
