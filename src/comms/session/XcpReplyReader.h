// The reader of one reply on the direct serial link: it takes the bytes that arrive during one wait, up to
// the first CR, and judges the reply against the request it answers. A good frame whose code and length
// fit the request is a reply; a negative ("r", one code byte) or wait ("s", two bytes) reply is one in any
// state; anything else (noise before the frame, a bad length, sum or code) is a data error.
//
// Modules differ in what they escape: some send a start byte inside a frame (a length of 2, a parcel
// number 2) as it is. The reader therefore keeps every byte that is not an escape, the start byte
// included, and takes an escaped byte and its plain form alike; only the first CR ends the reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial/LineFrame.h"

namespace qor::comms {

// Why a reply was not a good one (the session's error handling reads the kind).
enum NackKind : int { kNackData = 1, kNackTimeout = 2, kNackNegative = 4, kNackWait = 6 };

inline constexpr std::size_t kReceiveLimit = 4095;  // stored bytes of a reply, start to CR

// The reply a request expects: its code and length (payload bytes, code included; 0 any length).
struct ExpectedReply {
    std::uint8_t code = '0';
    int length = 0;
};
ExpectedReply ExpectedReplyOf(int requestIndex);

struct ReplyOutcome {
    bool good = false;                  // handed to the session as a reply
    int nackKind = 0;                   // otherwise the kind
    std::string text;                   // the data error's text, if any
    std::vector<std::uint8_t> payload;  // the frame's payload (code first), when it had a whole frame
    std::uint16_t sum = 0;
};

class XcpReplyReader {
  public:
    void Start();
    // True when `b` ended the reply (a CR).
    bool Feed(std::uint8_t b);
    // The judgement of the ended reply for the request `requestIndex`.
    ReplyOutcome Judge(int requestIndex) const;

  private:
    // Start, length, payload, sum and CR as received, escapes taken out; never more than the module's
    // side keeps (kReceiveLimit).
    std::vector<std::uint8_t> stored_;
    bool escapePending_ = false;
};

}  // namespace qor::comms
