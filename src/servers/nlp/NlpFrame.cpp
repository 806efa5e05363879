// The transmit and receive stacks of the panel network protocol.
#include "servers/nlp/NlpFrame.h"

#include <algorithm>

#include "platform/helper/Crc16.h"
#include "platform/helper/TextRoutines.h"
#include "platform/ini/IniFile.h"
#include "platform/paths/Paths.h"

namespace qor::nlp {

NlpSettings NlpSettings::Load() {
    NlpSettings settings;
    try {
        const ini::IniFile ini(paths::ConfigFile("DAXSERVER.INI"));
        const std::string text = ini.ReadString("NLP", "LogonCheckSeed", "");
        // The range is tested before the cast, since a text such as "12345" would otherwise be cut
        // to 2345 and pass for a valid seed.
        if (auto value = helper::TryHexToCardinal(text); value && *value <= 0xFFFF)
            settings.logonCheckSeed = static_cast<std::uint16_t>(*value);
    } catch (const std::exception&) {
        // An unreadable settings file leaves the shared default in force.
    }
    return settings;
}

std::uint16_t AppChecksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    // Carries above 16 bits are dropped, so the sum is taken modulo 65536: the bytes 05 04 00 00
    // 12 34 give 004F.
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::array<std::uint8_t, 8> KeyFromHex(const std::string& text, std::size_t& length) {
    std::array<std::uint8_t, 8> key{};
    // An odd last digit is ignored ("01020" gives 2 bytes). The array stays zero-filled past
    // `length`, so code that repeats a short key must wrap at `length`, not at 8.
    length = std::min<std::size_t>(text.size() / 2, 8);
    for (std::size_t i = 0; i < length; ++i) {
        const auto value = helper::TryHexToCardinal(std::string_view(text).substr(i * 2, 2));
        key[i] = value ? static_cast<std::uint8_t>(*value) : 0;
    }
    return key;
}

std::array<std::uint8_t, 8> UpidFromText(const std::string& text) {
    std::size_t length = 0;
    return KeyFromHex(text, length);
}

std::optional<std::vector<TNLPTLV>> ParseTransferData(std::span<const std::uint8_t> data) {
    std::vector<TNLPTLV> tlvs;
    std::size_t index = 0;
    while (index < data.size()) {
        TNLPTLV tlv;
        // The loop depends on this call moving `index` past the TLV it read. One bad TLV rejects
        // the whole input, including the good ones before it.
        if (tlv.ReadFromVariant(data, index) != rcSuccess) return std::nullopt;
        if (tlv.Form() != '0') tlvs.push_back(std::move(tlv));
    }
    if (tlvs.empty()) return std::nullopt;
    return tlvs;
}

// ---- application packing -------------------------------------------------------------------------

void TtrnNLPApplication::Reset(bool clearQueue) {
    // Without `clearQueue` the TLVs stay and `next_` goes back to 0, so the same queue is packed
    // again from its start.
    if (clearQueue) queue_.clear();
    next_ = 0;
    cur_ = Current{};
    unfinished_ = exhausted_ = byteMode_ = oversized_ = firstTaken_ = false;
    reportKind = 0;
    reportRequest = false;
    recordsSent = bytesSent = tlvsTaken = 0;
}

// Only the read position moves back. `firstTaken_` and `reportKind` stay, so the next Build takes
// the TLV again as a continuation and writes the new context into it; `tlvsTaken` counts it a
// second time.
void TtrnNLPApplication::StepBack() {
    if (next_ > 0) --next_;
    cur_ = Current{};
    unfinished_ = false;
    exhausted_ = false;
}

void TtrnNLPApplication::NextQueuedTLV(const std::array<std::uint8_t, 16>& reportContext) {
    // A TLV with data left stays current, so a call made too early loses nothing. One that is
    // fully sent, or was empty from the start, is replaced.
    if (cur_.valid && cur_.Remaining() > 0) return;
    cur_ = Current{};
    if (next_ >= queue_.size()) {
        exhausted_ = true;
        return;
    }
    TNLPTLV& tlv = queue_[next_++];
    ++tlvsTaken;
    if (!firstTaken_) {
        firstTaken_ = true;
        // Only the first TLV after a Reset can start a report transfer: form B with type 17 gives
        // kind 1, with type 16 kind 2. Every TLV taken after it is then treated as a continuation.
        if (tlv.Form() == 'B' && (tlv.Type() == 17 || tlv.Type() == 16)) {
            reportKind = tlv.Type() == 17 ? 1 : 2;
            reportRequest = true;
            cur_.reportRequestTlv = true;
        }
    } else if (reportKind != 0) {
        reportRequest = false;
        // The module's context overwrites value bytes 1 to 16, behind the kind byte, and a shorter
        // value takes only what fits. The change is made in the queue itself, before the value is
        // split up below.
        auto& value = tlv.MutableValue();
        for (std::size_t i = 0; i < reportContext.size() && i + 1 < value.size(); ++i)
            value[i + 1] = reportContext[i];
    }
    // Byte mode starts with this TLV and holds for all later ones until Reset.
    if (tlv.Form() == 'A' && tlv.Type() == 4) byteMode_ = true;

    cur_.valid = true;
    cur_.form = tlv.Form();
    cur_.type = tlv.Type();
    const auto& value = tlv.Value();
    if (value.empty()) return;  // nothing to send: a zero-length record of kind 0
    cur_.kind = value[0];
    std::span<const std::uint8_t> rest(value.data() + 1, value.size() - 1);
    // Splits [record size: 2][context length: 1][context][data]. For example 00 04 02 AA BB
    // followed by 8 bytes gives records of 4 bytes, the context AA BB and two records of data.
    auto readSplit = [this](std::span<const std::uint8_t> bytes) {
        if (bytes.size() < 3) {  // a split header cut short: whatever there is goes as bytes
            cur_.data.assign(bytes.begin(), bytes.end());
            cur_.recordSize = cur_.data.size();
            return;
        }
        cur_.recordSize = static_cast<std::size_t>(bytes[0] << 8 | bytes[1]);
        // A context length larger than the bytes present is cut to them, which keeps both ranges
        // below inside the span; the data is then empty.
        const std::size_t contextLength = std::min<std::size_t>(bytes[2], bytes.size() - 3);
        cur_.context.assign(bytes.begin() + 3,
                            bytes.begin() + 3 + static_cast<std::ptrdiff_t>(contextLength));
        cur_.data.assign(bytes.begin() + 3 + static_cast<std::ptrdiff_t>(contextLength), bytes.end());
    };
    if (cur_.kind == 1) {
        readSplit(rest);
    } else if (cur_.kind == 2) {
        // Kind 2 wraps a whole TLV, and the split header sits inside that inner value. The inner
        // form and type are kept so that AppendPart can rebuild the wrapping around each part.
        TNLPTLV inner;
        ByteStream stream{rest, 0};
        inner.ReadFromStream(stream);
        cur_.innerForm = inner.Form();
        cur_.innerType = inner.Type();
        readSplit(inner.Value());
    } else {
        // Any other kind byte is handled as kind 0: the byte itself is dropped and the rest is one
        // record without context.
        cur_.kind = 0;
        cur_.data.assign(rest.begin(), rest.end());
        cur_.recordSize = cur_.data.size();
    }
    // After this a record size of 0 means that there is no data at all, which Build relies on to
    // send one empty part.
    if (cur_.recordSize == 0) cur_.recordSize = cur_.data.size();  // no record size given: one record
}

// Gives the number of data bytes the next part may carry when `used` bytes are already in the
// application value. The arithmetic is signed because the subtractions can go below zero; the
// result is then 0, meaning that nothing more fits.
long TtrnNLPApplication::Budget(std::size_t used) const {
    const long innerHeader = cur_.kind == 2 ? static_cast<long>(HeaderLengthOfForm(cur_.innerForm)) : 0;
    const long contextLength = static_cast<long>(cur_.context.size());
    long budget = static_cast<long>(maxMessageLength) - 64 - static_cast<long>(used) -
                  static_cast<long>(HeaderLengthOfForm(cur_.form)) - innerHeader - contextLength;
    if (cur_.form == 'A' || (cur_.kind == 2 && cur_.innerForm == 'A')) budget = std::min(budget, 253L);
    // A one-byte length field holds the context and (outside) the inner header as well.
    if (cur_.form == 'A' || cur_.form == 'C') budget = std::min(budget, 255 - contextLength - innerHeader);
    // The inner length byte covers the context and the data, so a 10-byte context leaves at most
    // 245 data bytes.
    if (cur_.kind == 2 && (cur_.innerForm == 'A' || cur_.innerForm == 'C'))
        budget = std::min(budget, 255 - contextLength);
    const long lengthCap = 0xFFFF - contextLength - innerHeader;
    return std::max(0L, std::min(budget, lengthCap));
}

// Each part is a complete TLV with its own header, and the context is repeated in every one. For
// kind 2 the context goes inside the inner TLV, so Budget must subtract both headers and the
// context for each part.
void TtrnNLPApplication::AppendPart(std::vector<std::uint8_t>& value, std::span<const std::uint8_t> bytes) {
    TNLPTLV part(cur_.form, cur_.type);
    if (cur_.kind == 2) {
        TNLPTLV inner(cur_.innerForm, cur_.innerType);
        inner.AddBytes(cur_.context);
        inner.AddBytes(bytes);
        std::vector<std::uint8_t> innerBytes;
        inner.WriteToStream(innerBytes);
        part.AddBytes(innerBytes);
    } else {
        part.AddBytes(cur_.context);
        part.AddBytes(bytes);
    }
    part.WriteToStream(value);
}

void TtrnNLPApplication::Build(TNLPTLV& app, std::uint8_t frameType, std::uint8_t state,
                               const std::array<std::uint8_t, 16>& reportContext) {
    // The re-logon frame carries only the password and leaves the queue and the current TLV
    // untouched. The number goes high byte first, and a password that is not hexadecimal is sent
    // as 0. Password "1234" gives 05 04 00 00 12 34 and the sum 00 4F.
    if (frameType == kFrameLogon && state == kStatePasswordRelogon) {
        app.Reset('B', 1);
        const auto number = helper::TryHexToCardinal(password).value_or(0);
        std::vector<std::uint8_t> value = {5,
                                           4,
                                           static_cast<std::uint8_t>(number >> 24),
                                           static_cast<std::uint8_t>(number >> 16),
                                           static_cast<std::uint8_t>(number >> 8),
                                           static_cast<std::uint8_t>(number)};
        const std::uint16_t sum = AppChecksum(value);
        value.push_back(static_cast<std::uint8_t>(sum >> 8));
        value.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        app.AddBytes(value);
        return;
    }
    // Other frame types carry no application layer. The packing position is kept, so a later data
    // frame goes on where the last one stopped.
    if (frameType != kFrameLogon && frameType != kFrameData) {
        app.Reset('0', 0);
        reportKind = 0;
        return;
    }
    app.Reset('B', 1);
    std::vector<std::uint8_t> value;
    // `unfinished_` means that the current TLV still owes something to this frame. That may be a
    // zero-length part or an empty TLV with no data remaining, which NextQueuedTLV would skip, so
    // it must not be called then.
    if (!unfinished_) NextQueuedTLV(reportContext);
    unfinished_ = false;

    while (!exhausted_ && cur_.valid && !oversized_) {
        // The budget is worked out again on each pass because every part written, and every new
        // TLV with another form or context, changes the room left.
        const long budget = Budget(value.size());
        if (budget == 0 && !value.empty()) {
            unfinished_ = true;  // the frame is full
            break;
        }
        if (byteMode_ && cur_.sentWhole) {
            // The TLV went whole in the last frame; its zero-length part opens this one.
            cur_.sentWhole = false;
            AppendPart(value, {});
            cur_.position = cur_.data.size();
            NextQueuedTLV(reportContext);
            continue;
        }
        if (byteMode_ && (cur_.recordSize > static_cast<std::size_t>(budget) || cur_.recordSize == 0) &&
            cur_.Remaining() > 0) {
            // A record size of 0 marks the TLV as cut into pieces, so its remaining pieces also
            // take this branch even when they would fit as a record. With room for 200 bytes per
            // frame, 500 bytes go as 200, 200 and 100, and each piece counts as one record in
            // `recordsSent`.
            cur_.recordSize = 0;
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(budget), cur_.Remaining());
            AppendPart(value, std::span(cur_.data).subspan(cur_.position, n));
            cur_.position += n;
            bytesSent += static_cast<std::uint32_t>(n);
            ++recordsSent;
            if (cur_.Remaining() > 0) {
                unfinished_ = true;
                break;
            }
            NextQueuedTLV(reportContext);
            continue;
        }
        // Whole records. A TLV without data is one empty record (a request without arguments).
        const std::size_t recordSize = cur_.recordSize;
        std::size_t records = 0;
        if (recordSize == 0) {
            // Here the TLV has no data. `emptySent` makes sure that its bare header is written
            // only once.
            records = cur_.emptySent ? 0 : 1;
            cur_.emptySent = true;
        } else {
            // The test is against an empty frame, not the room left in this one: a record that is
            // merely too big for the rest of this frame waits for the next. `oversized_` then
            // stops all packing until Reset.
            if (recordSize > static_cast<std::size_t>(Budget(0))) {
                // It would never fit: sending empty frames for ever helps nobody.
                oversized_ = true;
                break;
            }
            // Only whole records are sent: with 10 records of 30 bytes and a budget of 100, 3 go
            // now as 90 bytes. Where a one-byte length limits the part rather than the frame, the
            // loop comes round and adds another part of the same TLV.
            records = std::min(cur_.Remaining() / recordSize, static_cast<std::size_t>(budget) / recordSize);
            if (records == 0 && cur_.Remaining() > 0 && cur_.Remaining() < recordSize &&
                cur_.Remaining() <= static_cast<std::size_t>(budget))
                records = 1;  // a trailing piece shorter than a record goes as a record of its own
        }
        if (records == 0 && cur_.Remaining() > 0) {
            unfinished_ = true;  // no record fitted: the next frame continues this TLV
            break;
        }
        // The minimum matters for a short trailing piece, which counts as one record but has fewer
        // bytes than `recordSize`.
        const std::size_t bytes = std::min(records * recordSize, cur_.Remaining());
        if (records > 0) {
            AppendPart(value, std::span(cur_.data).subspan(cur_.position, bytes));
            cur_.position += bytes;
            recordsSent += static_cast<std::uint32_t>(records);
            bytesSent += static_cast<std::uint32_t>(bytes);
        }
        if (cur_.reportRequestTlv) {
            // The report request travels alone; the next TLV waits for the module's context.
            unfinished_ = cur_.Remaining() > 0;
            break;
        }
        // A kind 0 TLV that fitted whole ends the frame here. Setting `unfinished_` keeps it
        // current, so that the next Build still finds `sentWhole` and writes the zero-length part.
        if (byteMode_ && cur_.kind == 0 && records > 0) {
            cur_.sentWhole = true;
            unfinished_ = true;
            break;
        }
        // Once a TLV is used up the next one may share this frame. Otherwise the loop tries the
        // same TLV again with the smaller budget.
        if (cur_.Remaining() == 0) NextQueuedTLV(reportContext);
    }
    // The sum covers the parts only and follows them high byte first. With nothing to pack the
    // value is just 00 00.
    const std::uint16_t sum = AppChecksum(value);
    value.push_back(static_cast<std::uint8_t>(sum >> 8));
    value.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    app.AddBytes(value);
}

// ---- transmit stack ------------------------------------------------------------------------------

void TtrnNLP::SetAddress(std::uint8_t dstPanel, std::uint8_t dstCard, std::uint8_t dstSub,
                         std::uint8_t srcPanel, std::uint8_t srcCard, std::uint8_t srcSub) {
    address = {dstPanel, dstCard, dstSub, srcPanel, srcCard, srcSub};
}

// Prepares the layers as members, which WriteFrame then writes out, so the two calls belong
// together with the same frame type and state. Each call advances the sequence number and the
// application packing, so it must not be repeated just to learn the length.
std::size_t TtrnNLP::BuildLayers(std::uint8_t frameType, const std::array<std::uint8_t, 16>& reportContext,
                                 std::uint8_t state, bool reset) {
    if (reset) counter_ = 0;
    // The sequence runs from 1 to 255 and back to 1; 0 is never sent. A reset makes this frame
    // number 1.
    counter_ = counter_ == 255 ? 1 : static_cast<std::uint8_t>(counter_ + 1);
    sequence_ = counter_;
    transport_.Reset('A', 1);
    transport_.AddByte(0xA0);
    transport_.AddByte(sequence_);

    switch (frameType) {
        case kFrameLogon:
            session_.Reset('A', 1);
            session_.AddByte(session.companyIdx);
            session_.AddByte(session.payloadType);
            session_.AddBytes(session.upid);
            session_.AddByte(static_cast<std::uint8_t>(session.accessLevel >> 8));
            session_.AddByte(static_cast<std::uint8_t>(session.accessLevel & 0xFF));
            // These two zeros hold the place of the frame check. The 9 header bytes, a 4-byte
            // transport TLV and 14 session bytes behind a 2-byte header end at offset 29, so they
            // lie at 27 and 28, where WriteFrame puts the CRC.
            session_.AddByte(0);
            session_.AddByte(0);
            break;
        case kFrameTerminate:
            session_.Reset('A', 3);
            session_.AddByte(session.companyIdx);
            session_.AddByte(session.payloadType);
            break;
        case kFrameData:
            session_.Reset('A', 4);
            session_.AddByte(session.companyIdx);
            session_.AddByte(session.payloadType);
            session_.AddByte(static_cast<std::uint8_t>(session.accessLevel >> 8));
            session_.AddByte(static_cast<std::uint8_t>(session.accessLevel & 0xFF));
            break;
        default:
            session_.Reset('0', 0);
            break;
    }

    // The re-logon and finishing states go out in clear even when `presentationOn` is set.
    const bool encrypting = presentationOn && state != kStatePasswordRelogon && state != kStateFinishing;
    if (encrypting) {
        presentation_.Reset('A', 1);
        // A non-zero high half of this byte marks the application layer as encrypted; ReadFrame
        // applies the same test to replies.
        presentation_.AddByte(0x10);
    } else {
        presentation_.Reset('0', 0);
    }

    // The application layer must be built before the key is set and the sizes are added up, as
    // both depend on its value.
    application.Build(application_, frameType, state, reportContext);
    if (encrypting && application_.ValueSize() > 0 && keyLength > 0) {
        std::array<std::uint8_t, 8> cycled{};
        // A short key is repeated to fill all 8 bytes: 01 02 03 becomes 01 02 03 01 02 03 01 02.
        for (std::size_t i = 0; i < cycled.size(); ++i) cycled[i] = key[i % keyLength];
        application_.SetKey(cycled);
    } else {
        application_.SetKeyOn(false);
    }
    reportKind = application.reportKind;
    reportRequest = application.reportRequest;
    return transport_.TotalSize() + session_.TotalSize() + presentation_.TotalSize() +
           application_.TotalSize();
}

void TtrnNLP::WriteFrame(std::vector<std::uint8_t>& buffer, std::uint8_t frameType, std::uint8_t state,
                         std::size_t frameStart, std::size_t tlvLength) {
    // Both checks come before the first write, so a refused frame leaves the buffer as it was.
    // `tlvLength` must be the value the matching BuildLayers returned, since the layers are
    // written at their own sizes.
    if (buffer.size() < frameStart + kFrameHeaderSize + tlvLength)
        throw NlpError("send buffer too small for the frame");
    if (tlvLength > 0xFFFF) throw NlpError("frame longer than its length field");
    std::size_t index = frameStart;
    buffer[index++] = frameType;
    for (std::uint8_t b : address) buffer[index++] = b;
    buffer[index++] = static_cast<std::uint8_t>(tlvLength >> 8);
    buffer[index++] = static_cast<std::uint8_t>(tlvLength & 0xFF);
    transport_.AppendToVariant(buffer, index);
    session_.AppendToVariant(buffer, index);
    presentation_.AppendToVariant(buffer, index);
    const std::size_t appStart = index;
    application_.AppendToVariant(buffer, index);
    if (application_.KeyOn()) {
        // The codec XORed the header; the value continues with the key bytes after it.
        const std::size_t headerLength = HeaderLengthOfForm(application_.Form());
        // The key position counts from the start of the TLV, not of the value. If the header took
        // 3 bytes and the key had 8, value byte 0 would use key byte 3 and value byte 5 would wrap
        // to key byte 0. The key must not change between BuildLayers and here, or header and value
        // would differ.
        for (std::size_t i = 0; i < application_.ValueSize(); ++i)
            buffer[appStart + headerLength + i] ^= key[(headerLength + i) % keyLength];
    }
    if (frameType == kFrameLogon) {
        std::uint16_t seed = settings_.logonCheckSeed;
        // Only the low 16 bits of the password seed the check ("12345678" gives 5678). A password
        // that is not hexadecimal leaves the shared seed in place.
        if (!application.password.empty() && state != kStatePasswordRelogon) {
            if (auto value = helper::TryHexToCardinal(application.password))
                seed = static_cast<std::uint16_t>(*value & 0xFFFF);
        }
        // This must come after the layers are written, because it covers frame bytes 0 to 26: the
        // header, the transport layer and the session value up to the check. The application bytes
        // are not covered.
        const std::uint16_t crc = helper::CalcCRC16ForArray(std::span(buffer).subspan(frameStart, 27), seed);
        buffer[frameStart + 27] = static_cast<std::uint8_t>(crc >> 8);
        buffer[frameStart + 28] = static_cast<std::uint8_t>(crc & 0xFF);
    }
}

// ---- receive stack -------------------------------------------------------------------------------

ReadResult TrcvNLP::ReadFrame(std::span<const std::uint8_t> bytes, std::size_t frameStart, bool reportRequest,
                              std::uint8_t reportKind, std::uint8_t expectedSequence) {
    ReadResult result;
    delaysReceived_ = false;
    // Such a short input returns the default result: type 0, cdNone and `sequenceRead` false.
    // cdNone alone therefore does not show that a frame was decoded.
    if (bytes.size() <= frameStart + 11) return result;
    // Works on a copy because decryption changes the bytes in place.
    std::vector<std::uint8_t> frame(bytes.begin() + static_cast<std::ptrdiff_t>(frameStart), bytes.end());
    result.frameType = frame[0];
    std::copy_n(frame.begin() + 1, 6, address.begin());
    std::size_t index = kFrameHeaderSize;
    // Keeps the first fault found; later checks cannot replace its code.
    auto set = [&result](TxCorruptData code) {
        if (result.corrupt == cdNone) result.corrupt = code;
    };
    // Emptying the layers first keeps values of the previous frame out of the size tests below
    // when a layer is not read.
    transport_.Reset('0', 0);
    session_.Reset('0', 0);
    presentation_.Reset('0', 0);
    application_.Reset('0', 0);
    // In a frame of type 0 the application layer follows the header directly, so there is no
    // transport layer and the sequence stays 0.
    if (result.frameType != 0) {
        if (transport_.ReadFromVariant(frame, index) != rcSuccess || transport_.Form() != 'A' ||
            transport_.Type() != 1 || transport_.ValueSize() != 2)
            set(cdTransFormat);
        // A layer is read only if the one before it was good, as `index` marks its start only
        // then.
        if (result.corrupt == cdNone && session_.ReadFromVariant(frame, index) != rcSuccess)
            set(cdSessFormat);
        if (result.corrupt == cdNone && presentation_.ReadFromVariant(frame, index) != rcSuccess)
            set(cdPresFormat);
        // An empty presentation layer is valid and means an unencrypted frame; otherwise it must
        // be form A, type 1, with one byte.
        if (result.corrupt == cdNone && presentation_.Form() != '0' &&
            !(presentation_.Form() == 'A' && presentation_.Type() == 1 && presentation_.ValueSize() == 1))
            set(cdPresData);
    }
    const bool encrypted = presentation_.ValueSize() == 1 && (presentation_.Value()[0] >> 4) != 0;
    if (result.corrupt == cdNone && encrypted && index < frame.size() && keyLength > 0) {
        // Header and value are one key run: byte i of the TLV takes key byte i, wrapping.
        for (std::size_t i = 0; index + i < frame.size(); ++i) frame[index + i] ^= key[i % keyLength];
    }
    // This is tried even after an earlier fault, whose code is kept. It must follow the
    // decryption, because the TLV header is encrypted too.
    if (application_.ReadFromVariant(frame, index) != rcSuccess) set(cdAppFormat);

    // The sequence is reported for a corrupt frame as well, and `sequenceRead` tells a received 0
    // from none at all.
    if (transport_.ValueSize() == 2) {
        result.sequence = transport_.Value()[1];
        result.sequenceRead = true;
    }
    if (result.corrupt == cdNone) {
        if (result.sequence != expectedSequence) set(cdTransData);
    }
    if (result.corrupt == cdNone) {
        // Two delays, high byte first: 00 0A 00 05 gives a callback delay of 10 and a continue
        // delay of 5.
        if (session_.Type() == 2 && session_.ValueSize() >= 4) {
            const auto& v = session_.Value();
            callbackDelay_ = static_cast<std::uint16_t>(v[0] << 8 | v[1]);
            continueDelay_ = static_cast<std::uint16_t>(v[2] << 8 | v[3]);
            delaysReceived_ = true;
        }
        const auto& app = application_.Value();
        // The last two bytes are the sum of those before them, so the comparison needs at least
        // one byte of content; shorter values are not compared.
        if (app.size() >= 3) {
            const std::uint16_t sum = AppChecksum(std::span(app).first(app.size() - 2));
            if (sum != static_cast<std::uint16_t>(app[app.size() - 2] << 8 | app[app.size() - 1]))
                set(cdAppData);
        }
        if (result.corrupt == cdNone && reportKind != 0 && app.size() >= 16) {
            TNLPTLV first;
            std::size_t at = 0;
            // The checksum is left out so that it cannot be read as part of the first TLV.
            std::span<const std::uint8_t> body(app.data(), app.size() - 2);
            if (first.ReadFromVariant(body, at) != rcSuccess || first.ValueSize() < 16) {
                set(cdAppData);  // report data response missing context info
            } else {
                // The context is stored only from a frame that passed every check so far, and
                // stays until another report reply replaces it.
                std::copy_n(first.Value().begin(), 16, reportContext_.begin());
                // Only the reply to the report request itself sets the record count, from bytes 16
                // to 19 behind the context; continuation replies leave it unchanged.
                if (reportKind == 1 && reportRequest && first.ValueSize() >= 20) {
                    const auto& v = first.Value();
                    moduleRecordCount_ = static_cast<std::uint32_t>(v[16]) << 24 |
                                         static_cast<std::uint32_t>(v[17]) << 16 |
                                         static_cast<std::uint32_t>(v[18]) << 8 | v[19];
                }
            }
        }
    }
    // The delays were stored before the checksum was tested, so a fault found afterwards withdraws
    // them. The two numbers count only while DelaysReceived() is true.
    if (result.corrupt != cdNone) delaysReceived_ = false;
    return result;
}

}  // namespace qor::nlp
