// The readers of the tables a loop controller uploads: the input is split into the uploaded files, each
// file a length byte pair and its bytes, then checked and decoded as a one- or two-loop upload. A bad
// upload must be refused by the checks, never read past a file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loopdevices/CrvaConv.h"
#include "paneldb/looptables/UploadedTables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qor::paneldb;
    if (size < 1) return 0;
    const bool twoLoop = data[0] & 1;
    std::size_t at = 1;
    TUploadFiles files;
    for (const std::string& name : UploadedTableNames(twoLoop)) {
        if (at + 2 > size) break;
        // A length of 0xFFFF leaves the file out; any other length takes up to that many bytes, the
        // rest of the table repeating the input's last byte so short inputs still reach the readers.
        const std::size_t length = (static_cast<std::size_t>(data[at]) << 8 | data[at + 1]) % 4096;
        const bool absent = data[at] == 0xFF && data[at + 1] == 0xFF;
        at += 2;
        if (absent) continue;
        std::vector<std::uint8_t> bytes(length, size > 0 ? data[size - 1] : 0);
        for (std::size_t i = 0; i < length && at < size; ++i) bytes[i] = data[at++];
        files[name] = bytes;
    }
    try {
        const TUploadResult r = ParseUploadedTables(twoLoop, files);
        for (const auto& d : r.devices)
            if (d.shortAddress < 0 || d.shortAddress > 255 || d.loop < 1 || d.loop > 2 ||
                d.serial.size() < 10)
                __builtin_trap();
    } catch (const qor::loopdevices::ELoopTableError&) {
    }
    return 0;
}
