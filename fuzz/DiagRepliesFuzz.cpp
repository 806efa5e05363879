// The diagnostics link takes whatever a module or a noisy line puts on the wire, after any request: any
// bytes must end in events whose data fit their reply, an upload block must never reach past its frame,
// and a reply must answer the request that is outstanding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "comms/diagnostics/DiagXcp.h"

using namespace qor;
using namespace qor::comms::diag;

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    rpc::EventLoop loop;
    TXCP xcp(loop, serial::PortMap{});
    // No port is open: requests set the outstanding kind and arm the timer but write nothing.
    switch (data[0] % 6) {
        case 0:
            xcp.SendWhoAreYou();
            break;
        case 1:
            xcp.SendVersionRequest();
            break;
        case 2:
            xcp.SendUploadBlock(27, 0);
            break;
        case 3:
            xcp.SendDisconnect();
            break;
        case 4:
            xcp.SendDownloadParcelHeader(1, 10);
            break;
        default:
            xcp.SendTimeDelayConfirmation(5);
            break;
    }
    const int kind = xcp.Kind();
    std::size_t events = 0;
    xcp.OnUploadBlockReply = [&](std::span<const std::uint8_t, 6> d, std::span<const std::uint8_t> table) {
        if (table.size() != static_cast<std::size_t>(d[0] << 8 | d[1]))
            Finding("a block of the wrong length");
        std::uint32_t sum = 0;
        for (std::uint8_t b : table) sum += b;
        volatile std::uint32_t seen = sum;  // every byte read: ASan sees a read past the frame
        (void)seen;
        ++events;
    };
    xcp.OnDisconnectReply = [&] {
        if (kind != kReqDisconnect) Finding("a disconnect reply to another request");
        ++events;
    };
    xcp.OnNack = [&](std::uint8_t, int k) {
        if (k != kind) Finding("a NACK with the wrong kind");
        ++events;
    };
    xcp.OnBusy = [&](auto, int k) {
        if (k != kind) Finding("a busy reply with the wrong kind");
        ++events;
    };
    xcp.OnVersionReply = [&](auto) { ++events; };
    xcp.OnWhoAreYouReply = [&](auto) { ++events; };
    xcp.OnParcelHeaderReply = [&](auto) { ++events; };
    xcp.Protocol().Receive({data + 1, size - 1});
    if (xcp.Attempts() != 0) Finding("attempts counted without a time-out");
    if (events > size) Finding("more events than bytes");
    return 0;
}
