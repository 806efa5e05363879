// The one error type of the file layer: what was attempted, on which path, why, and the errno behind it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace qor::fs {

class FsError : public std::runtime_error {
  public:
    // `error` is the errno of the failed call, 0 when the refusal is our own (a path outside the roots).
    FsError(const std::string& what, std::filesystem::path path, int error = 0)
        : std::runtime_error(what + ": '" + path.string() + "'"), path_(std::move(path)), error_(error) {}
    const std::filesystem::path& Path() const { return path_; }
    // Callers decide by this, not by the text: ENOENT, EACCES, ENOSPC, EXDEV, ...
    int Errno() const { return error_; }

  private:
    std::filesystem::path path_;
    int error_;
};

// Builds an FsError from errno after a failed system call.
[[noreturn]] void ThrowErrno(const std::string& what, const std::filesystem::path& path);

// Why a file operation failed, in the system's words and without the paths it names ("No space left on
// device"): what a user is told, the log keeping the whole message.
std::string FailureReason(const std::exception& e);

}  // namespace qor::fs
