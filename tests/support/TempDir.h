// A fresh directory per test, removed afterwards; or a directory that outlives the test (one the programs of
// several tests share, in turn), used as it is.
#pragma once

#include <filesystem>

namespace qor::test {

class TempDir {
  public:
    TempDir();
    // `kept` is made when missing, and left in place afterwards.
    explicit TempDir(std::filesystem::path kept);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

  private:
    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace qor::test
