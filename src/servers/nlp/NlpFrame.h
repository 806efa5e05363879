// The frame of the panel network protocol and its four layers (transport, session, presentation,
// application): the transmit stack that builds every frame Daxserver sends, with the packing of the
// caller's TLVs into frames, and the receive stack that decodes and checks every reply.
//
// Frame (big-endian): [type][dst panel][dst card][dst sub][src panel][src card][src sub][TLV length: 2]
// then the transport, session, presentation and application TLVs. Logon frames carry a CRC-16 in frame
// bytes 27 and 28 (the end of the session value), seeded with the session password or, without one, with
// the shared seed of the settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "servers/nlp/NlpTlv.h"

namespace qor::nlp {

// Frame types.
inline constexpr std::uint8_t kFrameLogon = 2;
inline constexpr std::uint8_t kFrameTerminate = 4;
inline constexpr std::uint8_t kFrameData = 5;
inline constexpr std::uint8_t kFrameFinish = 7;
inline constexpr std::uint8_t kFramePositive = 1;
inline constexpr std::uint8_t kFrameCallback = 3;
inline constexpr std::uint8_t kFrameNegative = 6;

inline constexpr std::size_t kFrameHeaderSize = 9;

// Session states the layers look at (the whole list belongs to the transfer session).
inline constexpr std::uint8_t kStateFinishing = 11;
inline constexpr std::uint8_t kStatePasswordRelogon = 13;

// The frame reader's result codes.
enum TxCorruptData : std::uint8_t {
    cdNone = 0,
    cdTransFormat = 1,
    cdTransData = 2,
    cdSessFormat = 3,
    cdSessData = 4,
    cdPresFormat = 5,
    cdPresData = 6,
    cdAppFormat = 7,
    cdAppData = 8,
    cdSrcAddr = 9
};

// Protocol values both ends share, as settings: "DAXSERVER.INI", section [NLP].
struct NlpSettings {
    // The logon frame check's seed when the session has no password (and for the re-logon frame).
    static constexpr std::uint16_t kDefaultLogonCheckSeed = 0x5AA5;
    std::uint16_t logonCheckSeed = kDefaultLogonCheckSeed;

    // Reads key "LogonCheckSeed" (hexadecimal) from `DAXSERVER.INI` of the configuration directory;
    // the default when it is missing or not a 16-bit hexadecimal number.
    static NlpSettings Load();
};

// The 16-bit sum of `bytes` that ends every application value.
std::uint16_t AppChecksum(std::span<const std::uint8_t> bytes);

// Up to 8 bytes from a hexadecimal text, one byte per digit pair ("0102" -> 01 02); pairs that are not
// hexadecimal give 0. `length` is half the text length, at most 8.
std::array<std::uint8_t, 8> KeyFromHex(const std::string& text, std::size_t& length);

// Splits the caller's transfer data into TLVs; nothing when the bytes are not whole TLVs one after the
// other (a TLV cut short, a header cut off) or hold no TLV at all. Empty layers between TLVs are skipped.
std::optional<std::vector<TNLPTLV>> ParseTransferData(std::span<const std::uint8_t> data);

// The packing of caller TLVs into application values (record mode, byte mode, report transfers).
class TtrnNLPApplication {
  public:
    void Reset(bool clearQueue);
    void ClearQueue() {
        queue_.clear();
        next_ = 0;
    }
    void Enqueue(TNLPTLV tlv) { queue_.push_back(std::move(tlv)); }
    std::size_t QueueSize() const { return queue_.size(); }

    // Fills `app` for a frame of `frameType` in `state`.
    void Build(TNLPTLV& app, std::uint8_t frameType, std::uint8_t state,
               const std::array<std::uint8_t, 16>& reportContext);

    bool Exhausted() const { return exhausted_; }
    void MarkExhausted() { exhausted_ = true; }
    // Sends the last TLV taken once more (a report continuation with a new context).
    void StepBack();

    // A record that cannot fit even an empty frame was met; nothing more can be packed.
    bool Oversized() const { return oversized_; }

    std::size_t maxMessageLength = 300;
    std::string password;

    std::uint8_t reportKind = 0;
    bool reportRequest = false;

    std::uint32_t recordsSent = 0;
    std::uint32_t bytesSent = 0;
    std::uint32_t tlvsTaken = 0;

  private:
    struct Current {
        bool valid = false;
        char form = '0';
        unsigned type = 0;
        std::uint8_t kind = 0;
        char innerForm = '0';
        unsigned innerType = 0;
        std::size_t recordSize = 0;
        std::vector<std::uint8_t> context;
        std::vector<std::uint8_t> data;
        std::size_t position = 0;
        bool sentWhole = false;  // byte mode: copied as one record, a zero-length part follows
        bool reportRequestTlv = false;
        bool emptySent = false;
        std::size_t Remaining() const { return data.size() - position; }
    };

    void NextQueuedTLV(const std::array<std::uint8_t, 16>& reportContext);
    long Budget(std::size_t used) const;
    void AppendPart(std::vector<std::uint8_t>& value, std::span<const std::uint8_t> bytes);

    std::vector<TNLPTLV> queue_;
    std::size_t next_ = 0;
    Current cur_;
    bool unfinished_ = false;
    bool exhausted_ = false;
    bool byteMode_ = false;
    bool oversized_ = false;
    bool firstTaken_ = false;
};

struct SessionValues {
    std::uint8_t companyIdx = 0;
    std::uint8_t payloadType = 0;
    std::array<std::uint8_t, 8> upid{};
    std::uint16_t accessLevel = 0;
};

// The UPID text: each pair of hexadecimal digits one byte, in order; missing bytes 0.
std::array<std::uint8_t, 8> UpidFromText(const std::string& text);

class TNLP {
  public:
    std::array<std::uint8_t, 6> address{};
    std::array<std::uint8_t, 8> key{};
    std::size_t keyLength = 0;
};

class TtrnNLP : public TNLP {
  public:
    explicit TtrnNLP(NlpSettings settings = {}) : settings_(settings) {}

    void SetAddress(std::uint8_t dstPanel, std::uint8_t dstCard, std::uint8_t dstSub, std::uint8_t srcPanel,
                    std::uint8_t srcCard, std::uint8_t srcSub);

    // Builds the four layers; returns the TLV length (sum of their total sizes).
    std::size_t BuildLayers(std::uint8_t frameType, const std::array<std::uint8_t, 16>& reportContext,
                            std::uint8_t state, bool reset);
    // Writes the frame at `frameStart` of `buffer` (sized by the caller) and the logon frame check.
    void WriteFrame(std::vector<std::uint8_t>& buffer, std::uint8_t frameType, std::uint8_t state,
                    std::size_t frameStart, std::size_t tlvLength);

    std::uint8_t LastSequence() const { return sequence_; }

    SessionValues session;
    bool presentationOn = false;
    std::uint8_t doubleBuffer = 0;
    TtrnNLPApplication application;

    std::uint8_t reportKind = 0;
    bool reportRequest = false;

  private:
    NlpSettings settings_;
    std::uint8_t counter_ = 0;
    std::uint8_t sequence_ = 0;
    TNLPTLV transport_, session_, presentation_, application_;
};

struct ReadResult {
    std::uint8_t frameType = 0;
    TxCorruptData corrupt = cdNone;
    std::uint8_t sequence = 0;
    bool sequenceRead = false;
};

class TrcvNLP : public TNLP {
  public:
    ReadResult ReadFrame(std::span<const std::uint8_t> bytes, std::size_t frameStart, bool reportRequest,
                         std::uint8_t reportKind, std::uint8_t expectedSequence);

    const TNLPTLV& Session() const { return session_; }
    const TNLPTLV& Application() const { return application_; }
    bool DelaysReceived() const { return delaysReceived_; }
    std::uint16_t CallbackDelay() const { return callbackDelay_; }
    std::uint16_t ContinueDelay() const { return continueDelay_; }
    const std::array<std::uint8_t, 16>& ReportContext() const { return reportContext_; }
    std::uint32_t ModuleRecordCount() const { return moduleRecordCount_; }

  private:
    TNLPTLV transport_, session_, presentation_, application_;
    bool delaysReceived_ = false;
    std::uint16_t callbackDelay_ = 0;
    std::uint16_t continueDelay_ = 0;
    std::array<std::uint8_t, 16> reportContext_{};
    std::uint32_t moduleRecordCount_ = 0;
};

}  // namespace qor::nlp
