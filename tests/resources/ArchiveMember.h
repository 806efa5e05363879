// The one member of a company archive, read back with a password ("" when it cannot be read).
#pragma once

#include <zip.h>

#include <filesystem>
#include <string>

namespace qor::resources::test {

inline std::string ArchiveMember(const std::filesystem::path& archive, const char* password) {
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!z) return "";
    std::string bytes;
    if (zip_file_t* f = zip_fopen_encrypted(z, "ulodb.mdb", 0, password)) {
        char buf[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
        if (n < 0) bytes.clear();
        zip_fclose(f);
    }
    zip_discard(z);
    return bytes;
}

}  // namespace qor::resources::test
