// The one error type of the file layer: what was attempted, on which path, and why.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace qor::fs {

class FsError : public std::runtime_error {
  public:
    FsError(const std::string& what, std::filesystem::path path)
        : std::runtime_error(what + ": '" + path.string() + "'"), path_(std::move(path)) {}
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Builds an FsError from errno after a failed system call.
[[noreturn]] void ThrowErrno(const std::string& what, const std::filesystem::path& path);

}  // namespace qor::fs
