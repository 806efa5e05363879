// The helper process that holds a file, started through posix_spawn (safe in a process with threads).
#include "support/FileHolder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace qor::test {

FileHolder::FileHolder(const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec leaves the helper only the dup2 copies. If it inherited in[1], the write end
    // of its own input, it would never see that input end, and End() would wait forever.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the file holder");
    std::FILE* errors = std::tmpfile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (errors) posix_spawn_file_actions_adddup2(&actions, ::fileno(errors), STDERR_FILENO);
    std::vector<std::string> argv = {QOR_FILE_HOLDER};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // These pointers reach into argv's strings, so argv must not change until posix_spawn has
    // returned.
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const int rc = posix_spawn(&pid_, QOR_FILE_HOLDER, &actions, nullptr, pointers.data(), environ);
    // The helper's pipe ends are closed here too: with out[1] still open in this process, read()
    // would not report the end of output once the helper is gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toHelper_ = in[1];
    fromHelper_ = out[0];
    if (errors) {
        errors_ = ::dup(::fileno(errors));
        std::fclose(errors);
    }
    if (rc != 0) {
        pid_ = -1;
        return;
    }
    ready_ = WaitFor("ready");
}

FileHolder::~FileHolder() {
    End();
    if (fromHelper_ >= 0) ::close(fromHelper_);
    if (errors_ >= 0) ::close(errors_);
}

void FileHolder::Ask() {
    if (toHelper_ >= 0 && ::write(toHelper_, "\n", 1) != 1) End();
}

bool FileHolder::WaitFor(std::string_view line, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
            // "ready\n" gives end = 5, so both the text and the length must match. The line is
            // consumed even when it differs.
            const bool same = pending_.compare(0, end, line) == 0 && end == line.size();
            pending_.erase(0, end + 1);
            return same;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (fromHelper_ < 0 || left.count() <= 0) return false;
        pollfd p{fromHelper_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the deadline decides.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(fromHelper_, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string FileHolder::Errors() const {
    std::string text;
    if (errors_ < 0) return text;
    char buffer[512];
    // The dup shares its file offset with the helper's error output, so pread keeps its own
    // position and leaves the helper's writes in place.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(errors_, buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

// Closing the input comes first because it is what makes the helper exit; waitpid before it would
// block. Resetting both members to -1 makes a second call harmless, and errors_ stays open so
// Errors() still works afterwards.
void FileHolder::End() {
    if (toHelper_ >= 0) {
        ::close(toHelper_);
        toHelper_ = -1;
    }
    if (pid_ > 0) {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    ready_ = false;
}

}  // namespace qor::test
