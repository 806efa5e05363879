/*
 * Reads and writes named settings as rows of a database table, with one text path beneath all
 * value types. The Boolean and integer methods only convert, and leave the table access to
 * GetPreference and SetPreference. Both of these pass the name through KeyOf first, so a write and
 * a later read meet at the same row. No value is cached in the object.
 */
#include "core/Preferences.h"

#include <charconv>
#include <exception>

#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"

namespace qor::core {

// The cut comes first and counts bytes, so two names that agree in their first 30 bytes share one
// row.
std::string TPreference::KeyOf(std::string_view name) {
    return helper::UpperAscii(name.substr(0, std::min(name.size(), kMaxNameLength)));
}

std::string TPreference::GetPreference(std::string_view name) const {
    const std::string key = KeyOf(name);
    db::Table table(kDatabaseName, kTableName, session_);
    table.Open();
    if (!table.FindKey({key})) return {};
    std::string value;
    try {
        const db::Bytes bytes = table.FieldByName("Value").AsBytes();
        value.assign(bytes.begin(), bytes.end());
        // Bytes after a zero would otherwise stay in the text: "12" followed by two zero bytes
        // must become "12", or GetIntPreference would refuse it and return -1.
        if (const auto zero = value.find('\0'); zero != std::string::npos) value.resize(zero);
    } catch (const std::exception& e) {
        // A damaged preference is dropped rather than failing every reader.
        log::Warning("NEWPREFS.DB: the value of " + key + " cannot be read and is dropped: " + e.what());
        value.clear();
        // The delete acts on the row FindKey stopped at. If it fails too, that is only logged, and
        // the caller still gets "".
        try {
            table.Delete();
        } catch (const std::exception& again) {
            log::Warning(std::string("NEWPREFS.DB: ") + again.what());
        }
    }
    table.Close();
    return value;
}

bool TPreference::GetBoolPreference(std::string_view name) const {
    return helper::EqualsNoCase(GetPreference(name), "TRUE");
}

std::int32_t TPreference::GetIntPreference(std::string_view name) const {
    const std::string text = GetPreference(name);
    if (text.empty()) return -1;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars accepts a minus but no plus, so a leading plus is skipped: "+5" reads as 5. In
    // "+-5" the plus stays, and the text is refused.
    if (*begin == '+' && text.size() > 1 && text[1] != '-') ++begin;
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole text has to be a number in range: "12a" stops before the end and "3000000000"
    // overflows, so both give -1. A stored -1 therefore looks the same as a missing preference.
    if (ec != std::errc() || ptr != end || begin == end) return -1;
    return value;
}

void TPreference::SetPreference(std::string_view name, std::string_view value) const {
    const std::string key = KeyOf(name);
    db::Table table(kDatabaseName, kTableName, session_);
    table.Open();
    try {
        if (table.FindKey({key})) {
            table.Edit();
        } else {
            table.Append();
            table.FieldByName("Preference").SetAsString(key);
        }
        table.FieldByName("Value").SetAsBytes(db::Bytes(value.begin(), value.end()));
        table.Post();
    } catch (...) {
        // A failure can leave the row half edited. It is posted as far as it got, or cancelled if
        // that fails as well, so the table is not closed with a pending row. The first exception
        // is the one rethrown.
        if (table.State() == db::DataSetState::Edit || table.State() == db::DataSetState::Insert) {
            try {
                table.Post();
            } catch (const std::exception& e) {
                table.Cancel();
                log::Warning(std::string("NEWPREFS.DB: ") + e.what());
            }
        }
        table.Close();
        throw;
    }
    table.Close();
}

void TPreference::SetBoolPreference(std::string_view name, bool value) const {
    SetPreference(name, value ? "TRUE" : "FALSE");
}

void TPreference::SetIntPreference(std::string_view name, std::int32_t value) const {
    SetPreference(name, std::to_string(value));
}

}  // namespace qor::core
