// The direct link's reply reader takes whatever a module, a noisy line or a loopback puts on the wire:
// any bytes must end in a judgement, a good reply must be a frame whose sum holds and whose code and
// length fit the request, and nothing longer than the module's buffer is ever taken.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "comms/session/XcpReplyReader.h"

using namespace qor::comms;

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int requestIndex = data[0] % 20;
    XcpReplyReader reader;
    reader.Start();
    for (std::size_t i = 1; i < size; ++i) {
        if (!reader.Feed(data[i])) continue;
        const ReplyOutcome out = reader.Judge(requestIndex);
        if (out.good && out.nackKind != 0) Finding("a good reply with a fault kind");
        if (out.good || out.nackKind == kNackNegative || out.nackKind == kNackWait) {
            if (out.payload.empty() || out.payload.size() + 6 >= kReceiveLimit)
                Finding("a reply of impossible size");
            std::uint32_t sum = 0;
            for (std::uint8_t b : out.payload) sum += b;
            if (static_cast<std::uint16_t>(sum) != out.sum) Finding("a reply whose sum does not hold");
        }
        if (out.good) {
            const ExpectedReply e = ExpectedReplyOf(requestIndex);
            const std::uint8_t code = out.payload[0];
            const bool fits =
                code == 'r' || code == 's' ||
                (code == e.code && (e.length == 0 || static_cast<int>(out.payload.size()) == e.length));
            if (!fits) Finding("a reply that does not answer the request");
        }
        reader.Start();
    }
    return 0;
}
