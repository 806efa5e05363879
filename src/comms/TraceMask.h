// The connect code kept out of the link traces: in the frames they show and in the raw bytes of the line.
// A line that echoes brings a request back as received bytes, so both directions are masked.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qor::comms {

// Masks the connect code in a payload: the connect and alive requests carry it at 2..5, the download
// request at 27..30.
void MaskConnectCode(std::vector<std::uint8_t>& payload);

// Raw bytes as they are traced: every run that spells the connect code as it goes on the wire (escaped)
// is masked, and with it the rest of its frame up to the frame's end, the checksum included. A read may
// end inside such a run, so its last bytes are held back while they could still begin one, and shown
// with the next read.
class RawCodeMask {
  public:
    void SetCode(std::string_view code);
    // The bytes that may be shown now (the held ones first), masked.
    std::vector<std::uint8_t> Take(std::span<const std::uint8_t> bytes);
    // The bytes still held back, masked whole (they begin the code); nothing is held afterwards.
    std::vector<std::uint8_t> Flush();

  private:
    std::vector<std::uint8_t> pattern_;
    std::vector<std::uint8_t> held_;
    bool maskingFrame_ = false;  // within a frame that carried the code
};

}  // namespace qor::comms
