#include "platform/log/Log.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace qor::log {

namespace {

struct State {
    std::mutex mutex;
    std::string ident;  // syslog keeps the pointer, so the text must outlive openlog
    Sink sink;
    Level maxLevel = Level::kInfo;
    // Open was called: this copy keeps its own log rather than hand its lines to a program's.
    bool opened = false;
    Destinations destinations;
    int fd = -1;                  // the log file, appended to
    std::uint64_t fileBytes = 0;  // its length as this process knows it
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

const char* LevelName(Level level) {
    switch (level) {
        case Level::kError:
            return "error";
        case Level::kWarning:
            return "warning";
        case Level::kInfo:
            return "info";
        case Level::kDebug:
            return "debug";
    }
    return "info";
}

std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return line;
}

// Writes all of `bytes` to `fd`; false when the system refused.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Opens the log file for appending; said once on standard error when it cannot be.
void OpenFile(State& state) {
    const std::filesystem::path& file = state.destinations.file;
    state.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (state.fd < 0) {
        std::fprintf(stderr,
                     "%s: the log file %s cannot be opened (%s); the log goes to the system log only\n",
                     state.ident.c_str(), file.c_str(), std::strerror(errno));
        return;
    }
    struct stat st {};
    state.fileBytes = ::fstat(state.fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void CloseFile(State& state) {
    if (state.fd >= 0) ::close(state.fd);
    state.fd = -1;
    state.fileBytes = 0;
}

// NAME becomes NAME.1, NAME.1 becomes NAME.2, ... up to the files kept; the oldest is dropped.
void Rotate(State& state) {
    CloseFile(state);
    const std::string base = state.destinations.file.string();
    const int kept = state.destinations.keptFiles;
    if (kept <= 0) {
        ::unlink(base.c_str());
    } else {
        for (int i = kept; i >= 1; --i) {
            const std::string from = i == 1 ? base : base + "." + std::to_string(i - 1);
            ::rename(from.c_str(), (base + "." + std::to_string(i)).c_str());  // a missing one is no loss
        }
    }
    OpenFile(state);
}

// One line of the file: its local time, the program, its level and the text, cut to what the file may hold.
void AppendToFile(State& state, Level level, const std::string& line) {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string entry = std::string(stamp) + ' ' + state.ident + '[' + std::to_string(::getpid()) + "] " +
                        LevelName(level) + ": " + line;
    const std::uint64_t most = state.destinations.maxFileBytes;
    if (most > 0 && entry.size() + 1 > most) entry.resize(most > 1 ? most - 1 : 0);
    entry += '\n';
    if (most > 0 && state.fileBytes > 0 && state.fileBytes + entry.size() > most) Rotate(state);
    if (state.fd < 0) return;
    if (WriteAll(state.fd, entry)) state.fileBytes += entry.size();
}

using HostWrite = void (*)(int, const char*);

// The log of the program this copy was loaded into, when it is a library's copy and the program exports
// one; nullptr otherwise. The program's exports do not change while it runs, so it is looked up once.
HostWrite HostLog() {
    static const HostWrite host = [] {
        auto* found = reinterpret_cast<HostWrite>(::dlsym(RTLD_DEFAULT, "QorLogWrite"));
        return found == &QorLogWrite ? nullptr : found;
    }();
    return host;
}

}  // namespace

void Open(std::string_view ident, bool copyToStderr) {
    Open(ident, Destinations{.copyToStderr = copyToStderr});
}

void Open(std::string_view ident, const Destinations& destinations) {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    ::closelog();
    CloseFile(state);
    state.ident = OneLine(ident);
    state.destinations = destinations;
    state.opened = true;
    // The copy on standard error is syslog's own, written whether or not a daemon takes the line.
    ::openlog(state.ident.c_str(), LOG_PID | (destinations.copyToStderr ? LOG_PERROR : 0), LOG_USER);
    if (!state.destinations.file.empty()) OpenFile(state);
}

void Close() {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    ::closelog();
    CloseFile(state);
    state.destinations = {};
    state.opened = false;
}

std::filesystem::path LogFile() {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.fd >= 0 ? state.destinations.file : std::filesystem::path();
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
    bool opened = false;
    {
        std::lock_guard lock(state.mutex);
        if (static_cast<int>(level) > static_cast<int>(state.maxLevel)) return;
        sink = state.sink;
        opened = state.opened;
    }
    std::string line = OneLine(text);
    if (sink) {
        sink(level, line);
        return;
    }
    if (!opened) {
        if (const HostWrite host = HostLog()) {
            host(static_cast<int>(level), line.c_str());
            return;
        }
    }
    {
        // In the file before anywhere else: a reader who sees the line on standard error finds it there.
        std::lock_guard lock(state.mutex);
        if (state.fd >= 0) AppendToFile(state, level, line);
    }
    // The text is an argument, never the format.
    ::syslog(Priority(level), "%s", line.c_str());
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

extern "C" void QorLogWrite(int level, const char* text) {
    using qor::log::Level;
    const int known = level < static_cast<int>(Level::kError) || level > static_cast<int>(Level::kDebug)
                          ? static_cast<int>(Level::kInfo)
                          : level;
    qor::log::Write(static_cast<Level>(known), text ? text : "");
}
