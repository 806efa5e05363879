// What the loop-device folder's sources share at file level: number readers, digit checks and the
// plain statements on the project and library tables. Private to src/loopdevices.
#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "loopdevices/DeviceObjects.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::loopdevices::detail {

// The protocol number of the Vun loop cards in the library's tables.
inline constexpr int kVunProtocol = 2;

// A whole number as typed; anything else, or a number out of range, reads as 0.
inline int ToInt(const std::string& text) {
    try {
        std::size_t used = 0;
        const int v = std::stoi(text, &used);
        return used == text.size() ? v : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// `n` with leading zeros to `width` digits.
inline std::string Digits(int n, int width) {
    char b[24];
    std::snprintf(b, sizeof b, "%0*d", width, n);
    return b;
}

inline bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

inline int FieldInt(const db::Field& f) { return static_cast<int>(f.AsInteger()); }

inline db::Query WorkQuery(const std::string& sql) { return db::Query(kWorkDatabase, sql); }
inline db::Query GlobalQuery(const std::string& sql) { return db::Query(kGlobalDatabase, sql); }

}  // namespace qor::loopdevices::detail
