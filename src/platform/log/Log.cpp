#include "platform/log/Log.h"

#include <syslog.h>

#include <utility>

namespace qor::log {

namespace {

struct State {
    std::mutex mutex;
    std::string ident;  // syslog keeps the pointer, so the text must outlive openlog
    Sink sink;
    Level maxLevel = Level::kInfo;
};

State& GetState() {
    static State state;
    return state;
}

int Priority(Level level) {
    switch (level) {
        case Level::kError:
            return LOG_ERR;
        case Level::kWarning:
            return LOG_WARNING;
        case Level::kInfo:
            return LOG_INFO;
        case Level::kDebug:
            return LOG_DEBUG;
    }
    return LOG_INFO;
}

std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return line;
}

}  // namespace

void Open(std::string_view ident, bool copyToStderr) {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    ::closelog();
    state.ident = OneLine(ident);
    ::openlog(state.ident.c_str(), LOG_PID | (copyToStderr ? LOG_PERROR : 0), LOG_USER);
}

void Close() {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    ::closelog();
}

void SetMaxLevel(Level level) {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    state.maxLevel = level;
}

Level MaxLevel() {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.maxLevel;
}

void Write(Level level, std::string_view text) {
    State& state = GetState();
    Sink sink;
    {
        std::lock_guard lock(state.mutex);
        if (static_cast<int>(level) > static_cast<int>(state.maxLevel)) return;
        sink = state.sink;
    }
    std::string line = OneLine(text);
    if (sink) {
        sink(level, line);
    } else {
        // The text is an argument, never the format.
        ::syslog(Priority(level), "%s", line.c_str());
    }
}

Sink SetSink(Sink sink) {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return std::exchange(state.sink, std::move(sink));
}

CaptureSink::CaptureSink() {
    previous_ = SetSink([this](Level level, std::string_view text) {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{level, std::string(text)});
    });
}

CaptureSink::~CaptureSink() { SetSink(std::move(previous_)); }

std::vector<CaptureSink::Entry> CaptureSink::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool CaptureSink::Contains(Level level, std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.level == level && entry.text.find(fragment) != std::string::npos) return true;
    }
    return false;
}

}  // namespace qor::log
