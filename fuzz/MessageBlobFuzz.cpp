// The "Message" field holds bytes that may come from an older program, another tool or a damaged file,
// so the decoder must take any bytes: it either gives an error code or a list that encodes back to
// exactly the same bytes. Anything else (a crash, a read past the end, a second decode that differs) is
// a finding.
//
// Input: the bytes of the field. Each input is tried twice, as it is and with its last two bytes
// replaced by a correct checksum, so that the structure behind the checksum is reached as well.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/helper/ByteOrder.h"
#include "platform/helper/Crc16.h"
#include "platform/helper/MessageList.h"

using namespace qor::helper;

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

void Check(const std::vector<std::uint8_t>& bytes) {
    const MessageBlobDecodeResult decoded = DecodeMessageBlob(bytes);
    if (!decoded.Ok()) {
        if (!decoded.blob.languages.empty()) Finding("a failed decode gave a partial list");
        if (decoded.offset > bytes.size()) Finding("the error offset lies past the end");
        return;
    }
    const std::vector<std::uint8_t> encoded = EncodeMessageBlob(decoded.blob);
    if (!bytes.empty() && encoded != bytes) Finding("a decoded blob does not encode back to its bytes");
    const MessageBlobDecodeResult again = DecodeMessageBlob(encoded);
    if (!again.Ok() || !(again.blob == decoded.blob)) Finding("the re-encoded blob decodes differently");

    MsgStringList list;
    if (!LoadQTavMsgStringList(list, bytes) || list.size() < kObjectMessageEntries)
        Finding("the list routine disagrees with the decoder");
    (void)GetOldQTavInLineText(list, 0);
    (void)GetOldQTavInLineText(list, 1);
    (void)GetQTavFontBuildText(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    Check(bytes);
    if (bytes.size() >= 2) {
        PutU16BE(bytes, bytes.size() - 2, CalcCRC16ForArray(std::span(bytes).first(bytes.size() - 2)));
        Check(bytes);
    }
    MsgStringList library;
    (void)LoadMsgStringList(library, std::vector<std::uint8_t>(data, data + size));
    return 0;
}
