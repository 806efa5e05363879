/*
 * Converts between seven key settings held as ints and a blob of one byte per key. Reading takes
 * the table's current row and falls back on defaults chosen by the field's name when it is blank.
 * Writing needs a row already being edited or inserted.
 */
#include "core/KeySettings.h"

#include "platform/db/Value.h"

namespace qor::core {

KeySettings DefaultKeySettings(std::string_view fieldName) {
    if (fieldName == kKeyPressuresField) return {1, 2, 3, 4, 0, 0, 0};
    return {0, 0, 0, 0, 0, 0, 0};
}

void ReadKeySettingsBlob(KeySettings& values, db::Table& table, std::string_view fieldName) {
    values.fill(0);
    db::Field& field = table.FieldByName(fieldName);
    // A blob of no bytes is a blank field, as the old engine had it.
    if (field.IsNull() || field.AsBytes().empty()) {
        values = DefaultKeySettings(fieldName);
        return;
    }
    const db::Bytes bytes = field.AsBytes();
    // A blob of three bytes leaves keys 4 to 7 at 0, not at their defaults; bytes past the seventh
    // are ignored.
    for (std::size_t i = 0; i < bytes.size() && i < values.size(); ++i) values[i] = bytes[i];
}

KeySettings ReadKeySettingsBlob(db::Table& table, std::string_view fieldName) {
    KeySettings values{};
    ReadKeySettingsBlob(values, table, fieldName);
    return values;
}

void WriteKeySettingsBlob(const KeySettings& values, db::Table& table, std::string_view fieldName) {
    if (table.State() != db::DataSetState::Edit && table.State() != db::DataSetState::Insert) return;
    db::Bytes bytes;
    bytes.reserve(values.size());
    // Values outside 0 to 255 do not read back: 300 is stored as 44.
    for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    table.FieldByName(fieldName).SetAsBytes(bytes);
}

}  // namespace qor::core
