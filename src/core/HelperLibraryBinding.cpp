/*
 * Keeps a loaded flag for start-up and close, and carries message lists between table fields and
 * the helper library, which works on plain bytes. The load and save functions do not consult the
 * flag. Loading by field name finds the field in the current row and leaves the decoding to the
 * form that takes a field.
 */
#include "core/HelperLibraryBinding.h"

namespace qor::core {

namespace {
bool loaded = false;
}

bool LoadComWelFn() {
    loaded = true;
    return true;
}

void UnloadComWelFn() { loaded = false; }

bool ComWelFnLoaded() { return loaded; }

bool LoadQTavMsgStringList(helper::MsgStringList& list, db::RecordSource& table, std::string_view fieldName) {
    return LoadQTavMsgStringList(list, table.FieldByName(fieldName));
}

bool LoadQTavMsgStringList(helper::MsgStringList& list, const db::Field& field) {
    // Every object of a comparison or a report reads its message: bytes are decoded where they are held.
    const db::Value& value = field.AsValue();
    if (const auto* held = std::get_if<db::Bytes>(&value.Raw()))
        return helper::LoadQTavMsgStringList(list, *held);
    const db::Bytes bytes = value.AsBytes();
    return helper::LoadQTavMsgStringList(list, bytes);
}

bool LoadMsgStringList(helper::MsgStringList& list, db::Table& table, std::string_view fieldName) {
    db::Bytes bytes = table.FieldByName(fieldName).AsBytes();
    return helper::LoadMsgStringList(list, bytes);
}

void SaveQTavMsgStringList(const helper::MsgStringList& list, db::Table& table, std::string_view fieldName) {
    db::Field& field = table.FieldByName(fieldName);
    // The field's present bytes are handed to the save, which works them over in place; starting
    // from an empty blob would lose the other languages.
    db::Bytes bytes = field.AsBytes();
    helper::SaveQTavMsgStringList(list, bytes);
    field.SetAsBytes(bytes);
}

}  // namespace qor::core
