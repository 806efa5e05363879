// A shared table's fields named through their constants (core/ObjectRows.h, core/SharedTableFields.h) in the
// texts the table cursors take, which do not quote a field as SQL does: a filter names a field in brackets
// ("[Tav Index] = 3") and a list of key or master fields joins the names with semicolons ("Cabinet
// Number;Slot Position"). Both are put together while the program compiles, so a renamed field renames the
// cursor's text too.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/db/SqlText.h"

namespace qor::core {

// The field as a filter names it: [Tav Index].
template <std::size_t N>
constexpr db::SqlText<N + 1> FilterField(const db::FieldName<N>& field) {
    db::SqlText<N + 1> out;
    out.text[0] = '[';
    for (std::size_t i = 0; i + 1 < N; ++i) out.text[i + 1] = field.text[i];
    out.text[N] = ']';
    return out;
}

// The fields' names joined by semicolons: Cabinet Number;Slot Position.
template <std::size_t N, std::size_t... M>
constexpr db::SqlText<N - 1 + (M + ... + 0)> FieldList(const db::FieldName<N>& first,
                                                       const db::FieldName<M>&... rest) {
    db::SqlText<N - 1 + (M + ... + 0)> out;
    std::size_t at = 0;
    const auto put = [&](std::string_view name) {
        for (const char c : name) out.text[at++] = c;
    };
    put(first.View());
    ((out.text[at++] = ';', put(rest.View())), ...);
    return out;
}

}  // namespace qor::core
