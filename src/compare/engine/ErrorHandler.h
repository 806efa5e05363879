// The comparison library's one error handler: every failure is reported here once, where it happens,
// with the routine's name ("TArchitectureColl.Add"), and then the routine answers False. A report goes
// to the program log under the source "Tav Mekview::" and, when asked, to the user through the prompt
// service; while a cancelled comparison unwinds nothing is shown or logged.
//
// Routines also bracket their work for tracing (StartProc / EndProc with a mask of the pass they belong
// to). No operation sets the trace mask, which starts at 0, so tracing costs a comparison of masks and
// the detail texts are never built (TraceScope builds them only when the mask asks for them).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qor::db {
class Table;
}

namespace qor::compare {

// The trace mask bits of the passes.
inline constexpr std::int32_t kTraceCabinets = 1;
inline constexpr std::int32_t kTraceLoad = 2;
inline constexpr std::int32_t kTraceSync = 4;
inline constexpr std::int32_t kTraceCompare = 8;
inline constexpr std::int32_t kTraceDestroy = 16;
inline constexpr std::int32_t kTraceCreate = 128;
inline constexpr std::int32_t kTraceFramework = 256;
inline constexpr std::int32_t kTraceInitialize = 512;
inline constexpr std::int32_t kTraceAll = 0x7FFFFFFF;

// The event types of LogEvent.
inline constexpr int kEventSuccess = 0;
inline constexpr int kEventError = 1;
inline constexpr int kEventInformation = 4;

inline constexpr std::string_view kEventSource = "Tav Mekview::";

struct TMekError {
    std::string RoutineName;
    std::string Message;
    std::int32_t Number = 0;
};

class TMekErrorHandler {
  public:
    TMekErrorHandler() = default;

    // True when every bit of `mask` is set in the trace mask.
    bool Traces(std::int32_t mask) const { return (mask & traceMask_) == mask; }
    void SetTraceMask(std::int32_t mask) { traceMask_ = mask; }
    std::int32_t TraceMask() const { return traceMask_; }

    // `routine` names the routine for as long as the program runs (a string literal, or a name of
    // RoutineName): every object of a comparison enters and leaves several, and the name is kept, not
    // copied.
    void StartProc(std::string_view routine, std::string_view detail, std::int32_t mask) {
        if (Traces(mask)) LogProc("Start ", routine, detail);
        currentRoutine_ = routine;
    }
    void EndProc(std::string_view routine, std::string_view detail, std::int32_t mask) {
        if (Traces(mask)) LogProc("End ", routine, detail);
        currentRoutine_ = routine;
    }
    std::string_view CurrentRoutine() const { return currentRoutine_; }

    // Writes one event; false when it could not be written.
    bool LogEvent(std::string_view text, int eventType) noexcept;
    TMekError& GetLastError();
    // Reports one failure: "Error #<number> has occurred in <routine>:" CR LF <message>. Shown through
    // the prompt service when `show`, and logged; neither while CompareCancelled is set. False only when
    // the event could not be logged.
    bool HandleError(std::int32_t number, std::string_view message, std::string_view routine,
                     bool show) noexcept;

    static std::string ErrorText(std::int32_t number, std::string_view message, std::string_view routine);

  private:
    // The trace event of entering or leaving a routine.
    void LogProc(std::string_view event, std::string_view routine, std::string_view detail);

    std::int32_t traceMask_ = 0;
    std::string_view currentRoutine_;
    std::unique_ptr<TMekError> lastError_;
};

// The library's one handler, which lives as long as the program. Every compared object enters and
// leaves several traced routines, so it is reached inline.
TMekErrorHandler& LibraryErrorHandler();
namespace detail {
// Set by the first LibraryErrorHandler.
inline std::atomic<TMekErrorHandler*> g_errorHandler{nullptr};
}  // namespace detail
[[gnu::always_inline]] inline TMekErrorHandler& ErrorHandler() {
    TMekErrorHandler* handler = detail::g_errorHandler.load(std::memory_order_acquire);
    return handler ? *handler : LibraryErrorHandler();
}

// A routine name made at run time, kept for as long as the program runs (one copy of each name).
std::string_view RoutineName(const std::string& name);

// Reports with the number every caller passes (-1).
inline bool ReportError(std::string_view routine, std::string_view message, bool show) {
    return ErrorHandler().HandleError(-1, message, routine, show);
}

// Reports a failure caught as `e`: its text with `suffix`, or, when the engine found the bytes of a table
// damaged, the table and the project whose copy it is in the user's words, once: the comparison is then
// stopped, since every object after would meet the same table, and the engine's words go to the log.
bool ReportError(std::string_view routine, const std::exception& e, bool show, std::string_view suffix = {});

// Reports and answers false, so that a failing routine can `return ReportFailure(...)`.
inline bool ReportFailure(const std::string& routine, const std::string& text, bool show) {
    ReportError(routine, text, show);
    return false;
}
inline bool ReportFailure(const std::string& routine, const std::exception& e, bool show) {
    ReportError(routine, e, show);
    return false;
}

// StartProc now and EndProc when the scope ends, under one routine name (a string literal). Every compared
// object passes through several scopes at each step, so the untraced way is kept inline in its callers.
class TraceScope {
  public:
    [[gnu::always_inline]] TraceScope(std::string_view routine, std::int32_t mask)
        : handler_(ErrorHandler()), routine_(routine), mask_(mask) {
        handler_.StartProc(routine_, {}, mask_);
    }
    // `detail` (a callable giving the start detail) runs only when the mask is traced.
    template <typename Detail>
    [[gnu::always_inline]] TraceScope(std::string_view routine, std::int32_t mask, Detail&& detail)
        : handler_(ErrorHandler()), routine_(routine), mask_(mask) {
        if (handler_.Traces(mask_))
            handler_.StartProc(routine_, detail(), mask_);
        else
            handler_.StartProc(routine_, {}, mask_);
    }
    [[gnu::always_inline]] ~TraceScope() { handler_.EndProc(routine_, endDetail_, mask_); }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

    bool Traced() const { return handler_.Traces(mask_); }
    // The detail of the closing event, built only when traced.
    template <typename Detail>
    void EndDetail(Detail&& detail) {
        if (Traced()) endDetail_ = detail();
    }

  private:
    TMekErrorHandler& handler_;
    std::string_view routine_;
    std::int32_t mask_;
    std::string endDetail_;
};

// Closes (when open) and frees a table; an empty pointer is ignored. A failure is reported (logged).
void CloseDataset(std::unique_ptr<db::Table>& dataSet);
// Closes a table when it is open, without freeing it, then lets pending window messages run (also for
// nullptr). A failure is reported (shown).
void CloseDataset2(db::Table* table);

}  // namespace qor::compare
