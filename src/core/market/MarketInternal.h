// Helpers shared by the marketplace readers of this folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/db/Table.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

// A column that an older marketplace file lacks reads as 0, like an empty one.
inline std::int32_t IntField(db::RecordSource& row, const char* field) {
    db::Field* f = row.FindField(field);
    return f != nullptr ? static_cast<std::int32_t>(f->AsInteger()) : 0;
}

// An error box after which a collection goes on (freeing, loading) whether or not it could be shown: when the
// prompt service cannot show it, the message and the cause go to the log, and when even the log fails, to
// standard error.
inline void ReportMarketError(const std::string& message) noexcept {
    try {
        try {
            ui::Prompt().MessageDlg(message, ui::MsgKind::Error, ui::MsgButton::OK);
        } catch (const std::exception& e) {
            log::Error("The error could not be shown (" + std::string(e.what()) + "): " + message);
        } catch (...) {
            log::Error("The error could not be shown (an exception of no known type): " + message);
        }
    } catch (...) {
        std::fputs("An error of the market's tables could be neither shown nor logged.\n", stderr);
    }
}

}  // namespace qor::core
