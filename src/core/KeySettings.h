// The two seven-byte keypad settings of the project parameters: "KeyPressures" (the function of keys 1 to
// 7) and "KeyAccessLvls" (the access level each key needs). Each is stored as a blob of one byte per key.
#pragma once

#include <array>
#include <string_view>

#include "platform/db/Table.h"

namespace qor::core {

inline constexpr int kKeySettingCount = 7;
using KeySettings = std::array<int, kKeySettingCount>;

inline constexpr std::string_view kKeyPressuresField = "KeyPressures";
inline constexpr std::string_view kKeyAccessLevelsField = "KeyAccessLvls";

// What a blank field stands for: keys 1-4 Reset, Alarm Silence, Panel/Trouble Silence, Drill for the key
// functions; level 0 for every key otherwise.
KeySettings DefaultKeySettings(std::string_view fieldName);

// The settings of the current row's blob field: its defaults when the field is null, else one value per
// byte present (at most seven; keys without a byte read 0).
KeySettings ReadKeySettingsBlob(db::Table& table, std::string_view fieldName);
void ReadKeySettingsBlob(KeySettings& values, db::Table& table, std::string_view fieldName);

// Replaces the field's content with seven bytes, the low byte of each value. Does nothing unless the table
// is editing or inserting a row; the caller posts.
void WriteKeySettingsBlob(const KeySettings& values, db::Table& table, std::string_view fieldName);

}  // namespace qor::core
