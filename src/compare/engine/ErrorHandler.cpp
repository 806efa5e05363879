// The comparison library's error handler and trace.
#include "compare/engine/ErrorHandler.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include "compare/engine/MekValues.h"
#include "core/DamagedTableText.h"
#include "platform/db/Errors.h"
#include "platform/db/Table.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::compare {

// Each call stores the handler's address again. The release order means that a thread loading the
// pointer with acquire also sees everything written to the handler before the store.
TMekErrorHandler& LibraryErrorHandler() {
    TMekErrorHandler& handler = Library().ErrorHandler();
    detail::g_errorHandler.store(&handler, std::memory_order_release);
    return handler;
}

void TMekErrorHandler::LogProc(std::string_view event, std::string_view routine, std::string_view detail) {
    std::string text = std::string(event) + std::string(routine) + "()";
    if (!detail.empty()) text += " >> " + std::string(detail);
    LogEvent(text, kEventInformation);
}

// Interns the name: equal texts share one stored string, so the returned view outlives the
// caller's argument. Nothing is ever erased, so the set grows by one entry per distinct name. The
// lock covers lookup and insertion, since threads share the set.
std::string_view RoutineName(const std::string& name) {
    static std::mutex guard;
    static std::unordered_set<std::string> names;  // a node-based set: a name never moves
    const std::lock_guard<std::mutex> lock(guard);
    return *names.insert(name).first;
}

// Nothing thrown here gets out, so HandleError can call it from inside its own catch blocks. Any
// event type other than kEventError is written at info level.
bool TMekErrorHandler::LogEvent(std::string_view text, int eventType) noexcept {
    try {
        std::string line(kEventSource);
        line += text;
        log::Write(eventType == kEventError ? log::Level::kError : log::Level::kInfo, line);
        return true;
    } catch (...) {
        // The log was the place to say it; standard error is the last.
        std::fputs("Tav Mekview:: an event could not be logged.\n", stderr);
        return false;
    }
}

// Made on first use and then reused: a reference kept by a caller shows the next error once
// HandleError overwrites the fields.
TMekError& TMekErrorHandler::GetLastError() {
    if (!lastError_) lastError_ = std::make_unique<TMekError>();
    return *lastError_;
}

// Number 5 in routine "Load" gives "Error #5 has occurred in Load:", a CR LF, then the message
// unchanged.
std::string TMekErrorHandler::ErrorText(std::int32_t number, std::string_view message,
                                        std::string_view routine) {
    std::string text =
        "Error #" + std::to_string(number) + " has occurred in " + std::string(routine) + ":\r\n";
    text += message;
    return text;
}

bool TMekErrorHandler::HandleError(std::int32_t number, std::string_view message, std::string_view routine,
                                   bool show) noexcept {
    try {
        TMekError& last = GetLastError();
        last.Number = number;
        last.RoutineName.assign(routine);
        last.Message.assign(message);
        const std::string text = ErrorText(number, message, routine);
        // Once the comparison is cancelled, an error is still kept as the last error but neither
        // shown nor logged, and it counts as handled.
        if (Values().CompareCancelled) return true;
        if (show) {
            try {
                ui::Prompt().MessageBox(text, "", ui::MsgKind::Error, ui::MsgButton::OK);
            } catch (const std::exception& e) {
                // The report must still reach the log when no one can be shown it.
                LogEvent(std::string("the error could not be shown: ") + e.what(), kEventError);
            } catch (...) {
                LogEvent("the error could not be shown: an exception of no known type", kEventError);
            }
        }
        return LogEvent(text, kEventError);
    } catch (...) {
        // Not even the report could be put together (no memory for its text): said where nothing is needed.
        std::fputs("Tav Mekview:: an error could not be reported.\n", stderr);
        return false;
    }
}

// A damaged table ends the whole comparison; any other exception goes on as plain text with the
// suffix added. In the damaged case `show` and `suffix` are not used: the box appears regardless.
bool ReportError(std::string_view routine, const std::exception& e, bool show, std::string_view suffix) {
    if (!core::IsDamagedTable(e))
        return ReportError(routine, std::string(e.what()) + std::string(suffix), show);
    auto& v = Values();
    if (v.CompareCancelled) return true;
    ErrorHandler().LogEvent(std::string(routine) + ": " + e.what(), kEventError);
    // The open project's table when its file lies in the work folder, else the compared version's, of
    // which the comparison reads a copy.
    const auto& engine = dynamic_cast<const db::EDatabaseError&>(e);
    const std::string& table = engine.Table();
    std::error_code ec;
    // With an error code, equivalent() does not throw: a folder that can't be examined gives
    // false, and the table is then put down to the compared version. An empty file name counts as
    // the open project.
    const bool openProject =
        engine.File().empty() || std::filesystem::equivalent(engine.File().parent_path(), v.WorkDir, ec);
    // Set before the box opens, so a further error reported meanwhile returns at the check above
    // instead of raising a second box.
    v.CompareCancelled = true;
    try {
        ui::Prompt().MessageDlg("The comparison has been stopped.\r\n" +
                                    core::DamagedProjectTableText(table, openProject ? "" : v.CompareVersion),
                                ui::MsgKind::Error, ui::MsgButton::OK);
    } catch (const std::exception& shown) {
        ErrorHandler().LogEvent(std::string("the error could not be shown: ") + shown.what(), kEventError);
    } catch (...) {
        ErrorHandler().LogEvent("the error could not be shown: an exception of no known type", kEventError);
    }
    return true;
}

// Closes and frees the table, leaving the caller's pointer empty even when Close throws a
// std::exception. A null pointer is accepted.
void CloseDataset(std::unique_ptr<db::Table>& dataSet) {
    if (!dataSet) return;
    try {
        if (dataSet->Active()) dataSet->Close();
    } catch (const std::exception& e) {
        // Passing text instead of the exception bypasses the damaged-table branch, so a failed
        // close here does not cancel the comparison through it.
        ReportError("CloseDataset", std::string(e.what()) + " >> ", false);
    }
    dataSet.reset();
}

// Only closes: the caller keeps ownership. Unlike CloseDataset it hands over the exception itself,
// so a damaged table found here stops the comparison. Messages are processed even for a null
// table.
void CloseDataset2(db::Table* table) {
    try {
        if (table && table->Active()) table->Close();
    } catch (const std::exception& e) {
        ReportError("CloseDataset2", e, true);
    }
    ProcessMessages();
}

}  // namespace qor::compare
