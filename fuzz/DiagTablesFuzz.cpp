// Uploaded loop-controller tables come from a module and a file on disk: whatever their length and
// contents, every reader must stay inside the bytes it was given and produce lists of bounded size.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "comms/diagnostics/DiagnosticTables.h"

using namespace qor::comms::diag;

namespace {

// Aborting is what makes the fuzzer keep the input that led here. As the function never returns,
// code after a failed check can rely on the condition it tested.
[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two control bytes are needed. An input of exactly two leaves `all` empty, and it still goes
    // through every reader below.
    if (size < 2) return 0;
    const bool dual = data[0] & 1, bySerial = data[0] & 2;
    // The six bits above the two flags choose the kind by their remainder modulo 3. For example,
    // 0x06 gives dual false, bySerial true and 6 >> 2 = 1, so kind 9.
    const int kind = (data[0] >> 2) % 3 == 0 ? 7 : (data[0] >> 2) % 3 == 1 ? 9 : 12;
    const ByteSpan all(data + 2, size - 2);
    // The second byte splits the input into the tables of one upload.
    const std::size_t cut = all.empty() ? 0 : data[1] % (all.size() + 1);
    // The cut runs from 0 to the full length inclusive, so either part may be empty. With 10 bytes
    // in `all` and a second byte of 25, 25 % 11 = 3 puts 3 bytes in `a` and 7 in `b`.
    const ByteSpan a = all.first(cut), b = all.subspan(cut);
    const StatusMessages messages(
        {{8, 3, 0, 0, "", 0, "x"}, {17, 1, 0, 0, "e", 0, "tip"}, {21, 0, 0, 0, "", 0, "c"}});

    // The identity is checked first because the trouble, mapping, chain and bitmap readers below
    // all take it as input.
    const auto identity = ReadIdentity(a, b, all, dual);
    if (identity.size() != (dual ? 2u : 1u)) Finding("the wrong number of loops");
    TroubleInputs in;
    in.kind = kind;
    in.level = data[1] & 1;
    in.dualLoop = dual;
    in.identity = identity;
    in.faults = {{"DTYPEFLT", {a.begin(), a.end()}}, {"OPENFLT", {b.begin(), b.end()}}};
    in.devdate.assign(b.begin(), b.end());
    in.dirty.assign(a.begin(), a.end());
    in.caltime.assign(b.begin(), b.end());
    if (BuildTroubleRows(in).size() > 512) Finding("more rows than devices");
    if (DeviceTroubles(all, dual, bySerial, identity, messages).size() > 501)
        Finding("more troubled devices than numbers");
    for (const auto& loop : MapErrors(all, dual, bySerial, identity, messages))
        if (loop.size() != 8) Finding("a loop without its eight mapping errors");
    for (const auto& list : CurrentChain(all, dual, bySerial, identity))
        if (list.items.size() > 256) Finding("a chain longer than a loop");
    for (const auto& list : BitmapLists(all, dual ? 2 : 1, bySerial, identity))
        if (list.total > 256) Finding("more devices than a loop holds");
    if (VunReadyComm(all).total > 256) Finding("more positions than a bitmap holds");
    if (LoopInfo(a, a.size(), b, b.size(), dual).size() > 2 + 2 * 10)
        Finding("too many loop information rows");
    if (MessageCounters(all, kind, messages).size() > 76) Finding("more counters than records");
    // Decode gives nothing to compare here, so only a crash or a sanitizer report can expose a
    // fault in it.
    StatusDisplay status;
    status.Load(messages, kind);
    status.Decode(all);
    if (MappingProgress(all, dual).size() != (dual ? 2u : 1u)) Finding("the wrong number of mapping charts");
    return 0;
}
