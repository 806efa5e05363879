// The TLV decoder takes bytes from panels and from callers: any input must decode to a TLV that writes
// back to the very bytes it came from, or fail without reading past the end; the array and stream
// readers must agree.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "servers/nlp/NlpFrame.h"
#include "servers/nlp/NlpTlv.h"

using namespace qor::nlp;

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    std::size_t index = 0;
    ByteStream stream{bytes, 0};
    while (index < bytes.size()) {
        const std::size_t start = index;
        TNLPTLV fromArray;
        TNLPTLV fromStream;
        const NLP_TLV_ReturnCode a = fromArray.ReadFromVariant(bytes, index);
        const NLP_TLV_ReturnCode s = fromStream.ReadFromStream(stream);
        if (index > bytes.size()) Finding("the read index passed the end");
        if (a != s || index != stream.position) Finding("array and stream readers disagree");
        if (a != rcSuccess) break;
        if (fromArray.Form() != '0') {
            const std::vector<std::uint8_t> again = fromArray.ToBytes();
            if (!std::equal(again.begin(), again.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                            bytes.begin() + static_cast<std::ptrdiff_t>(index)))
                Finding("a decoded TLV does not write back to its bytes");
        }
    }
    (void)ParseTransferData(bytes);
    return 0;
}
