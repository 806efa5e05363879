// The line deframer reads a serial line that may carry noise: any bytes must give only frames whose
// checksum holds and whose data encodes back to a frame the deframer accepts again.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/serial/LineFrame.h"

using namespace qor::serial;

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LineDeframer deframer;
    std::vector<std::vector<std::uint8_t>> frames;
    deframer.SetFrameHandler([&frames](std::vector<std::uint8_t> f) { frames.push_back(std::move(f)); });
    deframer.Feed(std::span(data, size));
    for (const auto& f : frames) {
        if (f.size() < 3 || f.size() - 2 > kMaxReceivedLength)
            Finding("a frame of impossible size was accepted");
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i + 2 < f.size(); ++i) sum += f[i];
        if ((sum & 0xFFFF) != static_cast<std::uint32_t>(f[f.size() - 2] << 8 | f[f.size() - 1]))
            Finding("a frame with a wrong checksum was accepted");
        const std::vector<std::uint8_t> payload(f.begin(), f.end() - 2);
        if (payload.size() <= kMaxLineData) {
            LineDeframer again;
            std::vector<std::uint8_t> back;
            again.SetFrameHandler([&back](std::vector<std::uint8_t> g) { back = std::move(g); });
            again.Feed(EncodeLineFrame(payload));
            if (back != f) Finding("an accepted frame does not survive encoding");
        }
    }
    return 0;
}
