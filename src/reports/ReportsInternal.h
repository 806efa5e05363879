// What several report and export sources of this folder share.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/fs/AtomicWrite.h"

namespace qor::reports {

inline constexpr const char* kWork = "TAV_WORK";

// Writes an export's bytes into its file aside in pieces of 64 KiB, each through `writer` when one is
// given (the tests' hook for a failing disk), else straight into the file.
inline void WriteInChunks(fs::AtomicFile& file, std::string_view bytes,
                          const std::function<void(fs::AtomicFile&, std::string_view)>& writer) {
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::string_view chunk = bytes.substr(at, kChunk);
        if (writer)
            writer(file, chunk);
        else
            file.Write(chunk);
    }
}

}  // namespace qor::reports
