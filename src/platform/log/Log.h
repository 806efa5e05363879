// The program's diagnostic log: one line of text per call, to the system log (syslog) and, for a program
// run by a person, to a log file in the user's state folder, rotated and bounded (Open's options), where
// it is found on a machine without a syslog daemon; optionally to standard error as well.
//
// Only text goes in: there is deliberately no way to log a record or a structure wholesale, so a
// password, a device key or a project secret can reach the log only by someone writing it out by hand.
// Control characters (line breaks included) become blanks, so one call is one log line and a logged
// name cannot forge another entry.
//
// A companion library links this layer privately and has a copy of it of its own: a copy that was never
// opened hands its lines to the log of the program that loaded it when that program exports QorLogWrite
// (the main program and the test programs do), so what a library logs lands in the program's file too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qor::log {

enum class Level { kError, kWarning, kInfo, kDebug };

// Where the lines go besides the system log.
struct Destinations {
    // Each line to standard error as well (command-line runs, tests).
    bool copyToStderr = false;
    // A file each line is added to, with its time, the program and its level; none when empty. Its folder
    // must exist. Before a line would take it past `maxFileBytes` the file is renamed NAME.1 (an older
    // NAME.1 becoming NAME.2, and so on up to `keptFiles`, the oldest dropped) and a new one started, so
    // the log never holds more than (keptFiles + 1) * maxFileBytes.
    std::filesystem::path file{};
    std::uint64_t maxFileBytes = 1024 * 1024;
    int keptFiles = 3;
};

// Names the program in the system log (the syslog ident) and adds the process id to each line. With
// `copyToStderr` each line is written to standard error as well (command-line runs, tests).
void Open(std::string_view ident, bool copyToStderr = false);
// The same with a log file as well. A file that cannot be opened is said once on standard error; the other
// destinations still take every line.
void Open(std::string_view ident, const Destinations& destinations);
void Close();
// The log file in use; empty when there is none.
std::filesystem::path LogFile();

// Messages above this level are dropped before they reach any sink; kInfo unless changed.
void SetMaxLevel(Level level);
Level MaxLevel();

void Write(Level level, std::string_view text);
inline void Error(std::string_view text) { Write(Level::kError, text); }
inline void Warning(std::string_view text) { Write(Level::kWarning, text); }
inline void Info(std::string_view text) { Write(Level::kInfo, text); }
inline void Debug(std::string_view text) { Write(Level::kDebug, text); }

// While a sink is set, messages go to it instead of the system log; an empty function restores the
// system log. Returns the sink it replaced.
using Sink = std::function<void(Level, std::string_view)>;
Sink SetSink(Sink sink);

// Collects what is logged while it lives (for tests), then puts the previous sink back.
class CaptureSink {
  public:
    struct Entry {
        Level level;
        std::string text;
    };

    CaptureSink();
    ~CaptureSink();
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;

    std::vector<Entry> Entries() const;
    // True when some entry of `level` contains `fragment`.
    bool Contains(Level level, std::string_view fragment) const;

  private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    Sink previous_;
};

}  // namespace qor::log

// Writes `text` at `level` (a qor::log::Level) to this copy's log. The programs export it (linker option
// --export-dynamic-symbol=QorLogWrite), so the copy of a library they load logs through it.
extern "C" [[gnu::visibility("default")]] void QorLogWrite(int level, const char* text);
