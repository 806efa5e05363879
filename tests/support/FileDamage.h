// Damage done to a file as a disk or another program would do it: bytes rewritten in place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace qor::test {

// Rewrites `count` bytes of `file` from `at`, each through `with` (flipped, zeroed, overwritten).
inline void RewriteBytes(const std::filesystem::path& file, std::streamoff at, std::size_t count,
                         const std::function<char(char)>& with) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes(count, '\0');
    f.seekg(at);
    f.read(bytes.data(), static_cast<std::streamsize>(count));
    for (char& c : bytes) c = with(c);
    f.seekp(at);
    f.write(bytes.data(), static_cast<std::streamsize>(count));
}

}  // namespace qor::test
