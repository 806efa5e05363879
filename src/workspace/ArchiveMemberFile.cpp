// The file an imported archive's member is unpacked into.
#include "workspace/ArchiveMemberFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"

namespace qor::workspace {

// Writes one unpacked member straight through a file descriptor: construct, call Write as often as
// needed, then Close, since only Close reports an error found at closing.
ArchiveMemberFile::ArchiveMemberFile(std::filesystem::path file)
    : file_(std::move(file)),
      fd_(fs::OpenFd(file_, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, fs::kFileMode)) {
    if (!fd_) fs::ThrowErrno("cannot write", file_);
}

void ArchiveMemberFile::Write(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_.Get(), bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fs::ThrowErrno("cannot write", file_);
        }
        // A write may take only part: if 60 of 100 bytes went out, the loop continues with the
        // other 40.
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void ArchiveMemberFile::Close() {
    // Released first, so fd_ does not close the descriptor again.
    const int fd = fd_.Release();
    if (fd >= 0 && ::close(fd) != 0) fs::ThrowErrno("cannot write", file_);
}

}  // namespace qor::workspace
