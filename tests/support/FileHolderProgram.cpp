// Another program using a file, for the tests of what a save makes of files in use: it takes a lock on
// the file, keeps it open for writing, rewrites it without end, or writes it when asked. It says
// "ready" on its standard output once it holds the file, answers each request line with a line of its
// own, and ends when its standard input ends.
//
//   qor_file_holder lock posix|ofd|flock read|write FILE [START LENGTH]
//   qor_file_holder open-for-writing FILE
//   qor_file_holder rewrite FILE          the whole file written over and over, each time with one byte
//                                         ('A', 'B', ...) as long as it was; "ready" after the first time
//   qor_file_holder write-when-asked FILE for each line read: the file opened for writing, written over
//                                         with "changed" and closed, then "written"
//   qor_file_holder halves FILE           the file kept open for writing and written over without end in
//                                         two halves 0.5 ms apart, each round with one byte as rewrite
//                                         writes; "ready" after the first round
//   qor_file_holder map FILE              the same through a shared writable map of the file, whose
//                                         descriptor is closed once it is mapped
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Say(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(5);
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "qor_file_holder: %s: %s\n", what, std::strerror(errno));
    std::exit(4);
}

// Blocks until standard input ends.
void WaitForTheEnd() {
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
}

bool InputEnded() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::read(STDIN_FILENO, &c, 1) <= 0;
}

int Lock(const std::vector<std::string_view>& args) {
    if (args.size() != 3 && args.size() != 5) return 2;
    const std::string file(args[2]);
    const bool write = args[1] == "write";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) Fail("open");
    if (args[0] == "flock") {
        if (::flock(fd, write ? LOCK_EX : LOCK_SH) != 0) Fail("flock");
    } else {
        struct flock lock {};
        lock.l_type = static_cast<short>(write ? F_WRLCK : F_RDLCK);
        lock.l_whence = SEEK_SET;
        lock.l_start = args.size() == 5 ? std::atoll(std::string(args[3]).c_str()) : 0;
        lock.l_len = args.size() == 5 ? std::atoll(std::string(args[4]).c_str()) : 0;
        if (::fcntl(fd, args[0] == "ofd" ? F_OFD_SETLK : F_SETLK, &lock) != 0) Fail("fcntl");
    }
    Say("ready");
    WaitForTheEnd();
    return 0;
}

int Rewrite(const std::string& file) {
    const int fd = ::open(file.c_str(), O_WRONLY);
    if (fd < 0) Fail("open");
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail("fstat");
    std::vector<char> content(static_cast<std::size_t>(st.st_size));
    for (char byte = 'A'; !InputEnded(); byte = byte == 'Z' ? 'A' : static_cast<char>(byte + 1)) {
        // In pieces, as a program writing a file does.
        std::fill(content.begin(), content.end(), byte);
        for (std::size_t at = 0; at < content.size();) {
            const std::size_t piece = std::min<std::size_t>(4096, content.size() - at);
            if (::pwrite(fd, content.data() + at, piece, static_cast<off_t>(at)) !=
                static_cast<ssize_t>(piece))
                Fail("pwrite");
            at += piece;
        }
        if (byte == 'A') Say("ready");
    }
    return 0;
}

// Writes `size` bytes at `at` as `write` asks, in two halves 0.5 ms apart, round after round until the
// input ends.
template <typename Write>
int InHalves(std::size_t size, Write write) {
    for (char byte = 'A'; !InputEnded(); byte = byte == 'Z' ? 'A' : static_cast<char>(byte + 1)) {
        write(0, size / 2, byte);
        const timespec pause{0, 500000};
        ::nanosleep(&pause, nullptr);
        write(size / 2, size - size / 2, byte);
        if (byte == 'A') Say("ready");
    }
    return 0;
}

int Halves(const std::string& file, bool mapped) {
    const int fd = ::open(file.c_str(), mapped ? O_RDWR : O_WRONLY);
    if (fd < 0) Fail("open");
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail("fstat");
    const auto size = static_cast<std::size_t>(st.st_size);
    if (mapped) {
        void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) Fail("mmap");
        ::close(fd);
        char* bytes = static_cast<char*>(map);
        return InHalves(
            size, [bytes](std::size_t at, std::size_t n, char byte) { std::memset(bytes + at, byte, n); });
    }
    std::vector<char> content(size);
    return InHalves(size, [fd, &content](std::size_t at, std::size_t n, char byte) {
        std::fill(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(n), byte);
        if (::pwrite(fd, content.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
            Fail("pwrite");
    });
}

int WriteWhenAsked(const std::string& file) {
    Say("ready");
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
        if (c != '\n') continue;
        const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0) Fail("open");
        if (::write(fd, "changed", 7) != 7) Fail("write");
        ::close(fd);
        Say("written");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() >= 4 && args[0] == "lock") return Lock({args.begin() + 1, args.end()});
    if (args.size() == 2 && args[0] == "open-for-writing") {
        const int fd = ::open(std::string(args[1]).c_str(), O_WRONLY);
        if (fd < 0) Fail("open");
        Say("ready");
        WaitForTheEnd();
        return 0;
    }
    if (args.size() == 2 && args[0] == "rewrite") return Rewrite(std::string(args[1]));
    if (args.size() == 2 && args[0] == "write-when-asked") return WriteWhenAsked(std::string(args[1]));
    if (args.size() == 2 && (args[0] == "halves" || args[0] == "map"))
        return Halves(std::string(args[1]), args[0] == "map");
    std::fprintf(stderr,
                 "usage: qor_file_holder lock|open-for-writing|rewrite|write-when-asked|halves|map ...\n");
    return 2;
}
