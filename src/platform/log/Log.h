// The program's diagnostic log: the system log (syslog), one line of text per call.
//
// Only text goes in: there is deliberately no way to log a record or a structure wholesale, so a
// password, a device key or a project secret can reach the log only by someone writing it out by hand.
// Control characters (line breaks included) become blanks, so one call is one log line and a logged
// name cannot forge another entry.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qor::log {

enum class Level { kError, kWarning, kInfo, kDebug };

// Names the program in the system log (the syslog ident) and adds the process id to each line. With
// `copyToStderr` each line is written to standard error as well (command-line runs, tests).
void Open(std::string_view ident, bool copyToStderr = false);
void Close();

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
