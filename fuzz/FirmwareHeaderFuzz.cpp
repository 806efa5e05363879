// A firmware file comes from outside: any bytes must load without reading past them, a header that is
// accepted must describe blocks and data inside the file, and the data kept must be the file's own tail.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "comms/firmware/FirmwareHeader.h"

using namespace qor::comms;

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    TQorMemoryStream stream;
    stream.LoadBytes(bytes);
    if (!stream.HeaderPresent()) {
        if (stream.CrcCorrect()) Finding("a CRC judged without a header");
        if (stream.Data() != bytes) Finding("a file without a header lost bytes");
        return 0;
    }
    const TQorFileHeader& h = stream.Header();
    if (h.HeaderLength > size || h.HeaderLength < kFixedHeaderSize + h.Blocks.size() * kCompatBlockSize)
        Finding("a header that reaches past its file or its own blocks");
    if (stream.Data().size() != size - h.HeaderLength ||
        !std::equal(stream.Data().begin(), stream.Data().end(), bytes.begin() + h.HeaderLength))
        Finding("the data kept is not the file after its header");
    if (h.Association.size() > 6 || h.Version.size() > 6) Finding("a text field longer than its width");
    return 0;
}
