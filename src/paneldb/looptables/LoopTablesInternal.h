// Small readers and encoders the loop-table converters share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "core/PanelConversions.h"
#include "paneldb/looptables/CorvelCommon.h"
#include "platform/db/Table.h"

namespace qor::paneldb {

inline std::int32_t IntField(const db::Field& f) { return static_cast<std::int32_t>(f.AsInteger()); }

inline std::uint8_t BcdByte(std::int32_t n) {
    return static_cast<std::uint8_t>(core::IntToBCDByte(n) & 0xFF);
}

inline bool IsOneOf(std::int32_t v, std::initializer_list<std::int32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// The last two decimal digits, a negative number taken from below (-1 gives "99").
inline std::string TwoDigits(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", ((n % 100) + 100) % 100);
    return b;
}

inline std::string DetectorName(const TCfgSensor& s) {
    return "The detector at address " + std::to_string(s.address);
}
inline std::string ModuleName(const TCfgModule& m) {
    return "The module at address " + std::to_string(m.address);
}

}  // namespace qor::paneldb
