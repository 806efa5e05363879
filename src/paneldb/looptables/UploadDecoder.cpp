// Decoding the uploaded loop tables: the length checks and the readers, without the files or the tables.
#include <algorithm>

#include "core/DeviceSerialNumbers.h"
#include "loopdevices/CrvaConv.h"
#include "paneldb/looptables/UploadedTables.h"

namespace qor::paneldb {

using loopdevices::ELoopTableError;

namespace {

// Turns the raw byte tables uploaded from a loop controller into device records and a few flags
// per loop. ParseUploadedTables checks presence and length first, then runs the decoding steps on
// one Decoder, which gathers their output in its result. Serials must come first, because it
// creates the records; the later steps look them up, by short address or by device address, and
// fill in fields. A table that is absent makes its step do nothing, while one that is too short
// stops the decoding before it starts. The lengths in kReaders are what lets the steps index most
// tables without a bounds test.
struct Reader {
    const char* name;
    std::size_t twoLoop;  // the length the readers need; 0: not read for that controller
    std::size_t singleLoop;
};

// The readers' files with the bytes they read.
constexpr Reader kReaders[] = {
    {"SERIALSA", 2048, 1024}, {"HTYSA", 512, 0},     {"SATODA", 1024, 512},  {"DEVPERSA", 512, 256},
    {"CURMAP", 2048, 1024},   {"READYCOM", 64, 32},  {"UPASENS", 502, 0},    {"ASENSINX", 0, 256},
    {"EECRDINF", 11, 10},     {"ALMVRFY", 502, 512}, {"CORRMTRX", 192, 192}, {"CORRMTR2", 192, 0},
    {"MTYMSA", 512, 0},       {"EELATCHDA", 251, 0}, {"EELATCHDA2", 251, 0}, {"GROUPSA", 256, 0},
};

std::size_t Need(const Reader& r, bool twoLoop) { return twoLoop ? r.twoLoop : r.singleLoop; }

// Keeps references to the files and to the callback, so both must outlive it. Its steps share the
// records in result and the four index maps.
class Decoder {
  public:
    Decoder(bool twoLoop, const TUploadFiles& files,
            const std::function<void(const std::string&, bool)>& missing)
        : two_(twoLoop), files_(files), missing_(missing) {}

    // The file when it is there; a missing one is told (reported when `warn`).
    const std::vector<std::uint8_t>* File(const std::string& name, bool warn = true) {
        // An entry whose optional is empty counts as missing, just like a name that is not in the
        // map. The pointer returned points into the caller's files.
        auto it = files_.find(name);
        if (it != files_.end() && it->second) return &*it->second;
        if (missing_) missing_(name, warn);
        return nullptr;
    }
    int Loops() const { return two_ ? 2 : 1; }

    // Gives null when Serials made no record for that loop and short address. The pointer stays
    // good because no step after Serials adds to result.devices.
    TUploadedDevice* ByShort(int loop, int sa, bool module) {
        auto& map = module ? modByShort_ : sensByShort_;
        auto it = map.find({loop, sa});
        return it == map.end() ? nullptr : &result.devices[it->second];
    }
    // Uses the same split as Serials: short addresses from 128 up are modules.
    TUploadedDevice* ByShort(int loop, int sa) { return ByShort(loop, sa, sa >= 128); }
    // The first device of the table with that loop and device address, in key order.
    TUploadedDevice* ByAddress(int loop, int address, bool module) {
        // The address index is built on the first call and not refreshed. Addresses must therefore
        // have run before the first step that looks up by device address, or the index would hold
        // unset addresses for good.
        if (!addressed_) {
            for (std::size_t i = 0; i < result.devices.size(); ++i) {
                const auto& d = result.devices[i];
                auto& map = d.module ? modByAddress_ : sensByAddress_;
                auto [it, added] = map.try_emplace({d.loop, d.address}, i);
                // When two devices of the same kind and loop share an address, the lower short
                // address keeps the entry. The other one gets no values from the steps that look
                // up by address.
                if (!added && result.devices[it->second].shortAddress > d.shortAddress) it->second = i;
            }
            addressed_ = true;
        }
        auto& map = module ? modByAddress_ : sensByAddress_;
        auto it = map.find({loop, address});
        return it == map.end() ? nullptr : &result.devices[it->second];
    }

    void Serials() {
        const auto* f = File("SERIALSA");
        if (!f) return;
        for (int loop = 1; loop <= Loops(); ++loop)
            for (int j = 0; j < 256; ++j) {
                // Four bytes per short address and 1024 per loop: loop 2, short address 130 starts
                // at 1024 + 520 = 1544.
                const std::size_t at = static_cast<std::size_t>((loop - 1) * 1024 + 4 * j);
                const std::uint8_t* e = f->data() + at;
                // Four zero bytes mean no device here. No record is made, so what later tables
                // hold for this short address is dropped.
                if (!e[0] && !e[1] && !e[2] && !e[3]) continue;
                TUploadedDevice d;
                d.module = j >= 128;
                d.loop = loop;
                d.shortAddress = j;
                int family = e[0];
                d.serial = core::MakeDeviceSerialNumber(family, e[1], e[2], e[3]);
                // A number past seven digits is no serial the ten-digit scheme has: its first ten
                // characters are kept, as the installed devices' table holds them and as the expected
                // devices are matched by them.
                if (d.serial.size() > core::kDeviceSerialLength) d.serial.resize(core::kDeviceSerialLength);
                if (!d.module) d.base = e[0] >> 6;
                (d.module ? modByShort_ : sensByShort_).try_emplace({loop, j}, result.devices.size());
                // The index above was taken from the size before this push, which is the position
                // the record gets. Pushing first would leave the entries pointing one past their
                // devices.
                result.devices.push_back(std::move(d));
            }
    }
    void HardwareTypes() {
        const auto* f = File("HTYSA");
        if (!f) return;
        // Both loops are read without asking Loops(), since this step runs for the two-loop
        // controller alone and HTYSA is length-checked only there.
        for (int loop = 1; loop <= 2; ++loop)
            for (int sa = 1; sa < 256; ++sa) {
                const std::uint8_t v = (*f)[static_cast<std::size_t>((loop - 1) * 256 + sa)];
                // At most one of the two lookups finds a record, as Serials files a short address
                // under one kind.
                for (bool module : {true, false})
                    if (auto* d = ByShort(loop, sa, module)) d->hardware = v;
            }
    }
    void Addresses() {
        const auto* f = File("SATODA");
        if (!f) return;
        for (int loop = 1; loop <= Loops(); ++loop)
            for (int sa = 1; sa < 256; ++sa) {
                const std::size_t at = static_cast<std::size_t>((loop - 1) * 512 + 2 * sa);
                // High byte first: 0x01, 0x2C gives 300. A zero leaves the record's address as it
                // was.
                int v = ((*f)[at] << 8) | (*f)[at + 1];
                if (v == 0) continue;
                // With two loops the addresses are brought into one numbering. On loop 1 a value
                // of 300 becomes 49, on loop 2 a value of 1 becomes 251 and 300 stays. A
                // single-loop controller keeps the value as sent.
                if (two_) {
                    if (loop == 1)
                        v %= 251;
                    else if (v < 250)
                        v += 250;
                }
                if (auto* d = ByShort(loop, sa)) d->address = v;
            }
    }
    // Sensors get a personality from this table on the two-loop controller only. Timers reads the
    // field, so this step has to run before it.
    void Personalities() {
        const auto* f = File("DEVPERSA");
        if (!f) return;
        for (int loop = 1; loop <= Loops(); ++loop)
            for (int sa = 0; sa < 256; ++sa) {
                const std::uint8_t v = (*f)[static_cast<std::size_t>((loop - 1) * 256 + sa)];
                for (bool module : {true, false})
                    if (module || two_)
                        if (auto* d = ByShort(loop, sa, module)) d->personality = v;
            }
    }
    void CurrentMap() {
        const auto* f = File("CURMAP");
        if (!f) return;
        result.balancedRead = true;
        for (int loop = 1; loop <= Loops(); ++loop) {
            bool balanced = false;
            for (int sa = 0; sa < 256; ++sa) {
                const std::uint8_t* e = f->data() + (loop - 1) * 1024 + 4 * sa;
                // An entry with neither of the bits 0x30 is skipped and does not count towards the
                // loop's balanced flag.
                if (!(e[0] & 0x30)) continue;
                const bool eol = (e[0] & 0x08) != 0;
                // Counted before the lookup, so an entry without a device record can still mark
                // the loop as balanced.
                balanced = balanced || eol;
                if (auto* d = ByShort(loop, sa)) {
                    d->balance = eol;
                    d->chainLevel = e[2];
                    // The first byte is shared between fields. For the bytes 0x39, 0x2C, 2, 5 the
                    // balance bit is set, map is 57 * 256 + 5 = 14597, chainLevel is 2 and
                    // chainNext is 1 * 256 + 44 = 300.
                    d->map = e[0] * 256 + e[3];
                    d->chainNext = (e[0] & 7) * 256 + e[1];
                }
            }
            (loop == 1 ? result.loop1Balanced : result.loop2Balanced) = balanced;
        }
    }
    // One bit per short address, highest bit first: bit 7 of byte 16 is short address 128, the
    // first module. A clear bit leaves the field untouched.
    void Ready() {
        const auto* f = File("READYCOM");
        if (!f) return;
        for (int loop = 1; loop <= Loops(); ++loop)
            for (int byte = 0; byte < 32; ++byte)
                for (int bit = 0; bit < 8; ++bit)
                    if ((*f)[static_cast<std::size_t>((loop - 1) * 32 + byte)] & (1 << bit))
                        if (auto* d = ByShort(loop, 8 * byte + (7 - bit))) d->ready = true;
    }
    // Splits one byte into two fields: 0x2B gives a sensitivity of 3 from the low three bits and a
    // pre value of 5 from the upper five. Null is accepted, so callers can pass a lookup straight
    // in.
    static void Sensitivity(TUploadedDevice* d, std::uint8_t b, bool alternate) {
        if (!d) return;
        (alternate ? d->altSens : d->sens) = b & 7;
        (alternate ? d->altPre : d->pre) = b >> 3;
    }
    void Sensitivities() {
        if (two_) {
            const auto* f = File("UPASENS");
            if (!f) return;
            for (int a = 1; a <= 125; ++a) {
                auto* d = ByAddress(1, a, false);
                Sensitivity(d, (*f)[static_cast<std::size_t>(2 * a)], false);
                Sensitivity(d, (*f)[static_cast<std::size_t>(2 * a + 1)], true);
            }
            for (int a = 251; a <= 375; ++a) {
                auto* d = ByAddress(2, a, false);
                // The second loop's block starts right behind address 125, which ends at byte 251.
                // Address 375 lands on bytes 500 and 501, the last of the 502 checked.
                const auto at = static_cast<std::size_t>(252 + 2 * (a - 251));
                Sensitivity(d, (*f)[at], false);
                Sensitivity(d, (*f)[at + 1], true);
            }
        } else {
            const auto* f = File("ASENSINX");
            if (!f) return;
            // Two bytes per address, the odd one being the alternate: byte 7 belongs to address 3
            // as its alternate value.
            for (int i = 0; i < 256; ++i)
                Sensitivity(ByAddress(1, i / 2, false), (*f)[static_cast<std::size_t>(i)], i % 2 == 1);
        }
    }
    void CardInfo() {
        const auto* f = File("EECRDINF");
        if (!f) return;
        // The test of two_ must stay in front: for a single loop just 10 bytes are guaranteed, so
        // byte 10 may not exist.
        result.mapping = std::pair{(*f)[9] != 0, two_ && (*f)[10] != 0};
    }
    void Verification() {
        const auto* f = File("ALMVRFY");
        if (!f) return;
        auto set = [&](int loop, int i, std::size_t at) {
            // The length check asks for 502 bytes with two loops, which covers the first loop
            // alone. Address 500 needs bytes 1000 and 1001, so what lies past the end is skipped
            // here.
            if (at + 1 >= f->size()) return;
            const std::uint8_t a = (*f)[at], b = (*f)[at + 1];
            // A sensor takes precedence over a module at the same address. It keeps the raw bytes,
            // while a module gets just zero or nonzero as 0 or 1.
            if (auto* s = ByAddress(loop, i, false)) {
                s->vfy = a;
                s->altVfy = b;
            } else if (auto* m = ByAddress(loop, i, true)) {
                m->vfy = a != 0;
                m->altVfy = b != 0;
            }
        };
        if (two_) {
            // The second loop's block follows the first when the controller sent both.
            for (int i = 1; i <= 500; ++i)
                set(i <= 250 ? 1 : 2, i,
                    i <= 250 ? static_cast<std::size_t>(2 * i)
                             : static_cast<std::size_t>(502 + 2 * (i - 251)));
        } else {
            for (int i = 0; i < 256; ++i) set(1, i, static_cast<std::size_t>(2 * i));
        }
    }
    void StandAlone() {
        const auto* first = File("CORRMTRX");
        if (!first) return;
        // Its absence is told without a warning, and modules of loop 2 then keep their standalone
        // value.
        const auto* second = two_ ? File("CORRMTR2", false) : nullptr;
        for (auto& d : result.devices) {
            if (!d.module) continue;
            const auto* f = d.loop == 1 ? first : d.loop == 2 ? second : nullptr;
            if (!f) continue;
            // The double remainder keeps x within 0 to 250 even for a negative address. Address
            // 300 gives 49, hence byte 166 and mask 0x40; 250 gives byte 191, the last of the 192
            // checked.
            const int x = ((d.address % 251) + 251) % 251;
            const bool set = ((*f)[static_cast<std::size_t>(160 + x / 8)] & (0x80 >> (x % 8))) != 0;
            // With a single loop a clear bit does not overwrite the field; with two loops the bit
            // is written either way.
            if (two_ || set) d.standalone = set;
        }
    }
    void Timers() {
        const auto* f = File("MTYMSA");
        if (!f) return;
        for (int loop = 1; loop <= 2; ++loop)
            for (int sa = 128; sa < 256; ++sa) {
                auto* d = ByShort(loop, sa, true);
                if (!d) continue;
                const auto at = static_cast<std::size_t>((loop - 1) * 256 + 2 * (sa - 128));
                // The two bytes, high one first, hold twice the timer value: 0x00, 0x3C is 60 and
                // gives 30.
                const int v = (((*f)[at] << 8) | (*f)[at + 1]) / 2;
                const int p = d->personality;
                // Personality decides the range. A value of 90 becomes 5 for 19 and 25, 75 for 23
                // and 24, and stays 90 for 31 and 32. Other personalities take the value
                // unclamped.
                d->timer = p == 19 || p == 25   ? 5
                           : p == 23 || p == 24 ? std::clamp(v, 5, 75)
                           : p == 31 || p == 32 ? std::clamp(v, 5, 120)
                                                : v;
            }
    }
    void Latching() {
        const auto* f = File("EELATCHDA", false);
        if (!f) return;
        for (int i = 0; i <= 250; ++i)
            if (auto* d = ByAddress(1, i, true)) d->maxDelta = (*f)[static_cast<std::size_t>(i)];
        // Asked for only when the first table came; from then on its absence is reported as a
        // warning.
        const auto* g = File("EELATCHDA2");
        if (!g) return;
        for (int i = 251; i <= 501; ++i)
            if (auto* d = ByAddress(2, i, true)) d->maxDelta = (*g)[static_cast<std::size_t>(i - 251)];
    }
    // Covers sensors alone, with 128 bytes per loop; the entry for short address 0 is not read.
    void Groups() {
        const auto* f = File("GROUPSA", false);
        if (!f) return;
        for (int loop = 1; loop <= 2; ++loop)
            for (int sa = 1; sa <= 127; ++sa)
                if (auto* d = ByShort(loop, sa, false))
                    d->group = (*f)[static_cast<std::size_t>((loop - 1) * 128 + sa)];
    }

    TUploadResult result;

  private:
    bool two_;
    const TUploadFiles& files_;
    const std::function<void(const std::string&, bool)>& missing_;
    // The values are positions in result.devices rather than pointers, because the vector may move
    // its records while Serials is still adding to it.
    std::map<std::pair<int, int>, std::size_t> modByShort_, sensByShort_, modByAddress_, sensByAddress_;
    bool addressed_ = false;
};

}  // namespace

// Lists the tables whose needed length is not zero for this controller, so a new kReaders row
// reaches both this list and the length check.
std::vector<std::string> UploadedTableNames(bool twoLoop) {
    std::vector<std::string> names;
    for (const auto& r : kReaders)
        if (Need(r, twoLoop)) names.emplace_back(r.name);
    return names;
}

void CheckUploadedTables(bool twoLoop, const TUploadFiles& files) {
    // Told in the user's words: he knows whether he uploaded the loop, not the controller's table names.
    if (std::none_of(files.begin(), files.end(), [](const auto& file) { return file.second.has_value(); }))
        throw ELoopTableError(kNothingUploadedText);
    auto serials = files.find("SERIALSA");
    if (serials == files.end() || !serials->second)
        throw ELoopTableError(
            "The upload of this loop controller is incomplete: the serial numbers of its devices (SERIALSA) "
            "did not come. Upload the loop again. The installed devices are left as they were.");
    // A missing table passes here and its step skips it later. Longer tables are accepted; the
    // steps read no further than they need.
    for (const auto& r : kReaders) {
        const std::size_t need = Need(r, twoLoop);
        auto it = files.find(r.name);
        if (!need || it == files.end() || !it->second) continue;
        if (it->second->size() < need)
            throw ELoopTableError("The uploaded table " + std::string(r.name) + " holds " +
                                  std::to_string(it->second->size()) + " bytes instead of " +
                                  std::to_string(need) + ": the installed devices are left as they were.");
    }
}

TUploadResult ParseUploadedTables(bool twoLoop, const TUploadFiles& files,
                                  const std::function<bool()>& cancel,
                                  const std::function<void(const std::string&, bool)>& missing) {
    CheckUploadedTables(twoLoop, files);
    Decoder d(twoLoop, files, missing);
    using Step = void (Decoder::*)();
    // The order carries dependencies: Serials before everything, Addresses before the first lookup
    // by device address in Sensitivities, and Personalities before Timers.
    const std::vector<Step> steps =
        twoLoop ? std::vector<Step>{&Decoder::Serials,       &Decoder::HardwareTypes, &Decoder::Addresses,
                                    &Decoder::Personalities, &Decoder::CurrentMap,    &Decoder::Ready,
                                    &Decoder::Sensitivities, &Decoder::CardInfo,      &Decoder::Verification,
                                    &Decoder::StandAlone,    &Decoder::Timers,        &Decoder::Latching,
                                    &Decoder::Groups}
                : std::vector<Step>{&Decoder::Serials,    &Decoder::Addresses,    &Decoder::Personalities,
                                    &Decoder::CurrentMap, &Decoder::Ready,        &Decoder::Sensitivities,
                                    &Decoder::CardInfo,   &Decoder::Verification, &Decoder::StandAlone};
    // The clearing of the installed devices is the first step the cancel query counts.
    if (cancel && cancel()) {
        d.result.cancelled = true;
        return d.result;
    }
    for (Step step : steps) {
        // Asked before each step, so a cancelled result may hold devices with part of their fields
        // filled. Callers have to look at the flag before using them.
        if (cancel && cancel()) {
            d.result.cancelled = true;
            return d.result;
        }
        (d.*step)();
    }
    // Asked once more after the last step, so even a fully decoded result can come back as
    // cancelled.
    if (cancel && cancel()) d.result.cancelled = true;
    // CurrentMap sets just the first loop's flag for a single-loop controller, so the second one
    // gets its value here.
    if (!twoLoop) d.result.loop2Balanced = false;
    return d.result;
}

}  // namespace qor::paneldb
