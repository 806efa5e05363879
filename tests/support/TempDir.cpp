/*
 * Ties a directory tree on disk to an object's lifetime, except where the caller supplied the
 * path.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace qor::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qor-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so tmpl afterwards holds the created name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary directory");
    path_ = tmpl;
}

TempDir::TempDir(std::filesystem::path kept) : path_(std::move(kept)), kept_(true) {
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    if (kept_) return;
    std::error_code ec;
    // With ec, a failed removal is ignored instead of throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace qor::test
