// The reply frame reader sees whatever comes back over a line: it must answer a frame type and a code
// for any bytes, at any frame start and with any report state, and never read out of bounds.

#include <cstdint>
#include <span>

#include "servers/nlp/NlpFrame.h"

using namespace qor::nlp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte chooses the frame start, the report state and whether a key is set.
    const std::uint8_t control = data[0];
    std::span<const std::uint8_t> bytes(data + 1, size - 1);
    TrcvNLP rcv;
    if (control & 0x80) {
        std::size_t length = 0;
        rcv.key = KeyFromHex("0123456789ABCDEF", length);
        rcv.keyLength = (control & 0x07) + 1;
    }
    const std::size_t frameStart = (control >> 3) & 0x03;
    const std::uint8_t reportKind = (control >> 5) & 0x03;
    const ReadResult r =
        rcv.ReadFrame(bytes, frameStart, (control & 0x40) != 0, reportKind, bytes.empty() ? 0 : bytes[0]);
    (void)r;
    return 0;
}
