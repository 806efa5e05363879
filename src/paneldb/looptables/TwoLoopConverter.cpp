// The two-loop Corvel converter.
#include "paneldb/looptables/TwoLoopConverter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "core/CommonRoutines.h"
#include "core/DeviceSerialNumbers.h"
#include "core/ObjectKinds.h"
#include "core/PanelConversions.h"
#include "core/ProjectQueries.h"
#include "core/PropertyText.h"
#include "loopdevices/SerialNumbers.h"
#include "paneldb/looptables/LoopTablesInternal.h"
#include "paneldb/looptables/UploadedTables.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"

namespace qor::paneldb {

namespace okind = core::objectkind;

namespace {

// The file (0 loop 1, 1 loop 2) and the loop index of a device address 1-500.
std::pair<int, std::size_t> Place(std::int32_t address) {
    // Loop 1 uses the address itself as index, so its index 0 belongs to no device. Loop 2 counts
    // from 0: 251 gives 0, 376 gives 125 and 500 gives 249.
    return address <= 250 ? std::pair{0, static_cast<std::size_t>(address)}
                          : std::pair{1, static_cast<std::size_t>(address - 251)};
}

// The module index of a module address (126-250 or 376-500).
std::pair<int, std::size_t> ModulePlace(const TCfgModule& m) {
    // Module tables count the modules of each loop from 0, so 126 and 376 both give index 0 and
    // 250 and 500 both give 124. Detector addresses are refused because they have no place in such
    // a table.
    if (m.address >= 126 && m.address <= 250) return {0, static_cast<std::size_t>(m.address - 126)};
    if (m.address >= 376 && m.address <= 500) return {1, static_cast<std::size_t>(m.address - 376)};
    throw ELoopTableError(ModuleName(m) + " is outside the module addresses 126-250 and 376-500");
}

// The images of one table for loop 1 and loop 2, equal in size and fill. The first value Place or
// ModulePlace returns selects the image.
struct Pair {
    TTableImage t[2];
    Pair(const std::string& a, const std::string& b, std::size_t size, std::uint8_t fill = 0)
        : t{TTableImage(a, size, fill), TTableImage(b, size, fill)} {}
};

// The controller's XML holds only the index of the chosen capacitance. The value itself comes from
// the global property table under that index, and is 0 when the table has no such row.
std::int32_t CapacitanceOf(const std::string& xml, db::Session& session) {
    core::TDeviceXMLAgent agent;
    agent.AddProperty("CC2ACapacitance", 'I');
    agent.RootName = "CONTROLLER";
    agent.SetXML(xml);
    core::TIntObj parsed;
    parsed.SetAsText(agent.GetValue("CC2ACapacitance"));
    const std::int32_t value = parsed.Value;
    db::Query q(session);
    q.SetDatabaseName("TAV_GLOBAL");
    q.SetSQL(
        "SELECT \"PropValue\" FROM \"TOLKPROPERTIES.DB\" WHERE \"PROPID\" = ?1 AND \"PROPTYPE\" = ?2 AND "
        "\"PROPINDEX\" = ?3");
    // The values are bound in the order of ?1 to ?3, so the index from the XML must stay last.
    db::BindValues(q, {14, 5, value});
    q.Open();
    return q.IsEmpty() ? 0 : static_cast<std::int32_t>(q.Fields(0).AsInteger());
}

}  // namespace

// Converts controllers whose devices 1-250 lie on loop 1 and 251-500 on loop 2, with most tables
// written as a file per loop. MatchActualDevices gathers what is known of each installed device in
// work_, indexed by device address, and the Build methods combine that with the configured rows.
// They must therefore run after the match. The rows are not changed by the builders, and neither
// is work_.
TDLCConv2::TDLCConv2(int level, loopdevices::TConversionContext context)
    : TCorvelConverter(level, std::move(context)) {}

// Works in two parts: it first copies the data of each installed device to the entry of its
// configured address, then turns the chain links from short addresses into device addresses. The
// result is true when a device of a mapped loop is not installed, and false for cabinet 0, where
// work_ stays as it was.
bool TDLCConv2::MatchActualDevices() {
    Mismatch = false;
    if (Cabinet == 0) return false;
    // Entries of addresses that are no longer configured must not keep their data from an earlier
    // match.
    work_.fill({});
    ReloadRows();
    const TCorvelRows& r = Rows();
    // The first installed device of a loop by serial, and by short address, in key order.
    std::map<std::pair<int, std::string>, const TActDevice*> modBySerial, sensBySerial;
    // Short addresses repeat on the two loops, so the loop is part of each key here, as it is for
    // the serials.
    std::map<std::pair<int, int>, const TActDevice*> modByShort, sensByShort;
    for (const auto& a : r.actModules) {
        modBySerial.try_emplace({a.loop, a.serial}, &a);
        modByShort.try_emplace({a.loop, a.shortAddress}, &a);
    }
    for (const auto& a : r.actSensors) {
        sensBySerial.try_emplace({a.loop, a.serial}, &a);
        sensByShort.try_emplace({a.loop, a.shortAddress}, &a);
    }
    std::map<std::pair<int, std::string>, std::int32_t> cfgModBySerial, cfgSensBySerial;
    auto match = [&](std::int32_t d, std::int32_t loop, const std::string& serial, const std::string& name,
                     const std::map<std::pair<int, std::string>, const TActDevice*>& installed) {
        // The range is checked before work_ is indexed, and the error names the device.
        if (d < 1 || d > kDevices)
            throw ELoopTableError(name + " is outside the addresses 1-500 of the controller");
        TWorkEntry& e = work_[static_cast<std::size_t>(d)];
        auto it = installed.find({loop, serial});
        // On a loop without mapping, a missing device is expected: it gets a blank entry that
        // counts as present, so its tables are still filled. On a mapped loop it stays absent and
        // marks the mismatch.
        if (it == installed.end()) {
            if (!Mapped(loop)) {
                e = TWorkEntry{};
                e.present = true;
            } else {
                Mismatch = true;
            }
            return;
        }
        const TActDevice& a = *it->second;
        // Later tables with 256 places per loop use this number as an index, so a value they
        // cannot hold is refused here with the device's name.
        if (a.shortAddress < 0 || a.shortAddress > 255)
            throw ELoopTableError(name + " is installed at short address " + std::to_string(a.shortAddress) +
                                  ", outside 0-255");
        e.present = true;
        e.shortAddress = a.shortAddress;
        e.serial = a.serial.substr(0, core::kDeviceSerialLength);
        e.balance = a.balance;
        e.map = a.map;
        e.chainLevel = a.chainLevel;
        e.chainNext = a.chainNext;
    };
    for (const auto& m : r.modules) {
        match(m.address, m.loop, m.serial, ModuleName(m), modBySerial);
        // The reverse of the match, from a serial to its configured address, needed below to
        // resolve the chain. The first device with a serial keeps it.
        cfgModBySerial.try_emplace({m.loop, m.serial}, m.address);
    }
    for (const auto& s : r.sensors) {
        match(s.address, s.loop, s.serial, DetectorName(s), sensBySerial);
        cfgSensBySerial.try_emplace({s.loop, s.serial}, s.address);
    }
    // The installed chain names short addresses; the tables want the configured devices they are.
    for (int i = 1; i <= kDevices; ++i) {
        TWorkEntry& e = work_[static_cast<std::size_t>(i)];
        // The division gives 1 for addresses up to 250 and 2 for 251-500: 250 / 251 is 0 and 500 /
        // 251 is 1.
        const int loop = i / 251 + 1;
        const int c = e.chainNext;
        // Short addresses from 128 up belong to modules and lower ones to detectors, which decides
        // the pair of maps to search.
        const auto& byShort = c >= 128 ? modByShort : sensByShort;
        auto it = byShort.find({loop, c});
        // When no installed device has this short address, the entry keeps the number it had.
        if (it == byShort.end()) continue;
        const auto& cfg = c >= 128 ? cfgModBySerial : cfgSensBySerial;
        auto found = cfg.find({loop, it->second->serial});
        // On loop 1 a link to 130 finds the module installed at short address 130, then the
        // address configured for its serial, such as 140, and 140 is stored. If that serial is not
        // configured, the link becomes 0.
        e.chainNext = found == cfg.end() ? 0 : found->second;
    }
    return Mismatch;
}

void TDLCConv2::LoadMarketSettings() {
    TCrvaConv::LoadMarketSettings();
    // Levels up to 1 take the first table, levels 2 and 3 the second, and higher levels the third.
    const char* personality = Level <= 1 ? "DEVPER20" : Level <= 3 ? "DEVPER30" : "DEVPER40";
    if (DevPerTable == "DEVPER") {
        CopyMarketFile(personality, personality);
    } else {
        // A market with its own personality table gives it under the level's name.
        CopyMarketFile(DevPerTable, personality);
    }
    CopyMarketFile("preasens", "preasens");
}

// The match and the market files come first, then up to 28 steps, each ending with TableDone.
// Steps without a case of their own go to BuildByDevice, so a number added to the loop needs a
// case here or there, or it writes nothing and still counts as done.
void TDLCConv2::Convert() {
    MatchForConversion();
    LoadMarketSettings();
    for (int step = 1; step <= 28; ++step) {
        // Below level 2 the run ends after step 15, without the partition and group tables. It
        // leaves by break and not by return, so the closing query below still runs.
        if (step == 16 && Level < 2) break;
        // The interlock table is the last step and is built for markets 12 and 13 only.
        if (step == 28 && !context_.IsMarket12or13()) break;
        // Cancelling is not asked before step 28, so once step 27 is done the interlock table
        // follows. A cancelled run returns here and skips the closing query.
        if (step != 28 && CancelRequested()) return;
        switch (step) {
            case 3:
                BuildCorrelation();
                break;
            case 4:
                BuildConfigMap();
                break;
            case 7:
                BuildEndOfLine();
                break;
            case 8:
                BuildShortAddresses();
                break;
            case 9:
                BuildSerials();
                break;
            case 11:
                BuildCardInfo();
                break;
            case 12:
                BuildHardwareTypes();
                break;
            case 13:
                BuildStatusTable();
                break;
            case 14:
                // Both tables are written with no device data.
                for (const char* n : {"EEStick1", "EEStick2"}) Write(TTableImage(n, 6));
                break;
            case 15:
                BuildModuleTimers();
                break;
            case 16:
                BuildPartitions();
                break;
            // The three group tables share one method, which tells them apart by the step number.
            case 17:
            case 18:
            case 27:
                BuildGroupTables(step);
                break;
            case 19:
                BuildDetectorCorrelation();
                break;
            case 20:
                BuildGroupCorrelation();
                break;
            case 21:
                BuildModuleSerials();
                break;
            case 25:
                BuildPartitionBits();
                break;
            case 26:
                BuildNewStatus();
                break;
            case 28:
                BuildInterlocks();
                break;
            default:
                BuildByDevice(step);
                break;
        }
        TableDone();
    }
    // The last call only lets the query run once more; its answer changes nothing.
    if (CancelQuery) CancelQuery();
}

// Holds the tables that need little more than one value per device, at the index Place gives.
// Devices that are not present are skipped, so their bytes keep the fill value. Both files are
// written in each case, even when a loop has no devices.
void TDLCConv2::BuildByDevice(int step) {
    const TCorvelRows& r = Rows();
    const TModelTypes& types = Types();
    switch (step) {
        case 1: {  // ALMVRFY
            // Two bytes for each index 0-250. Address 250 uses bytes 500-501 of the first file and
            // address 500 bytes 498-499 of the second.
            Pair p("ALMVRFY", "ALMVRFY2", 502);
            const loopdevices::TVfyInfo vfy;
            // Both times share a byte, retard in the high half and reset in the low half: 1 and 10
            // give 0x1A.
            const auto packed =
                static_cast<std::uint8_t>(((vfy.RetardTime & 0xFF) * 16 | (vfy.ResetTime & 0xFF)) & 0xFF);
            for (const auto& s : r.sensors) {
                if (!Present(s.address)) continue;
                auto [f, i] = Place(s.address);
                p.t[f].Put(2 * i, static_cast<std::uint8_t>(s.vfy), DetectorName(s));
                p.t[f].Put(2 * i + 1, static_cast<std::uint8_t>(s.altVfy), DetectorName(s));
            }
            for (const auto& m : r.modules) {
                if (!Present(m.address)) continue;
                auto [f, i] = Place(m.address);
                p.t[f].Put(2 * i, m.alarmVfy ? packed : 0, ModuleName(m));
                p.t[f].Put(2 * i + 1, m.altAlarmVfy ? packed : 0, ModuleName(m));
            }
            Write(p.t[0]);
            Write(p.t[1]);
            break;
        }
        case 2: {  // DEVTYPDA
            Pair p("DEVTYPDA", "DEVTYPD2", 251);
            for (const auto& s : r.sensors) {
                if (!Present(s.address)) continue;
                // The base has two bits above the family, so base 3 is stored as 1 and an unknown
                // base as 0. Base 2 with family 10 gives 0x8A.
                const int base = s.base >= 0 && s.base <= 2 ? s.base : s.base == 3 ? 1 : 0;
                auto [f, i] = Place(s.address);
                p.t[f].Put(i, static_cast<std::uint8_t>(((base << 6) | types.Sensor(s.model).family) & 0xFF),
                           DetectorName(s));
            }
            for (const auto& m : r.modules) {
                if (!Present(m.address)) continue;
                auto [f, i] = Place(m.address);
                p.t[f].Put(i, static_cast<std::uint8_t>(types.Module(m.model).family & 0xFF), ModuleName(m));
            }
            Write(p.t[0]);
            Write(p.t[1]);
            break;
        }
        case 5: {  // DEVPERDA
            Pair p("DEVPERDA", "DEVPERD2", 251);
            // Detectors have a personality in this table only from level 3 on; at lower levels
            // their bytes stay 0.
            if (Level > 2)
                for (const auto& s : r.sensors) {
                    if (!Present(s.address)) continue;
                    auto [f, i] = Place(s.address);
                    p.t[f].Put(i, static_cast<std::uint8_t>(s.personality), DetectorName(s));
                }
            for (const auto& m : r.modules) {
                if (!Present(m.address)) continue;
                auto [f, i] = Place(m.address);
                p.t[f].Put(i, static_cast<std::uint8_t>(m.personality), ModuleName(m));
            }
            Write(p.t[0]);
            Write(p.t[1]);
            break;
        }
        case 6: {  // ASENSINX
            // This table holds detectors only. Their highest index is 125, on loop 1, which uses
            // the last two bytes, 250 and 251.
            Pair p("ASENSINX", "ASENSIN2", 252);
            for (const auto& s : r.sensors) {
                if (!Present(s.address)) continue;
                auto [f, i] = Place(s.address);
                // The pre-alarm value sits above the three sensitivity bits, so sensitivity 2 with
                // pre-alarm 1 gives 10.
                p.t[f].Put(2 * i, static_cast<std::uint8_t>(s.sens + 8 * s.pre), DetectorName(s));
                p.t[f].Put(2 * i + 1, static_cast<std::uint8_t>(s.altSens + 8 * s.altPre), DetectorName(s));
            }
            Write(p.t[0]);
            Write(p.t[1]);
            break;
        }
        case 10: {  // INSTATDA
            Pair p("INSTATDA", "INSTATD2", 251);
            for (const auto& s : r.sensors) {
                if (!Present(s.address)) continue;
                auto [f, i] = Place(s.address);
                p.t[f].Put(i, static_cast<std::uint8_t>(s.ccu), DetectorName(s));
            }
            for (const auto& m : r.modules) {
                if (!Present(m.address)) continue;
                const int t = m.tav;
                // These output types get a fixed status in place of their own code. The ranges
                // depend on the order of the object kinds, so inserting a kind can change what is
                // listed.
                const bool listed =
                    t == okind::kPlainOutput || (t >= okind::kDamperControl && t <= okind::kDoorMotor) ||
                    t == okind::kLed || t == okind::kIsolator || t == okind::kControlVariant ||
                    t == okind::kIsolatorVariant ||
                    (t >= okind::kStandaloneAlarmOutput && t <= okind::kCommonSprinklerSupervisoryOutput) ||
                    t == okind::kControl || t == okind::kDrillOutput || t == okind::kMessage ||
                    (t >= okind::kGroupAudibleOutput && t <= okind::kInterlock) ||
                    (t >= okind::kNonSilenceableCommonAlarmOutput &&
                     t <= okind::kNonSilenceableCommonSprinklerSupervisoryOutput);
                // A listed module is written as 32 when its personality is 31 or 32 and as 19
                // otherwise; an unlisted one keeps its own code.
                const int v = listed ? (m.personality == 31 || m.personality == 32 ? 32 : 19) : m.ccu;
                auto [f, i] = Place(m.address);
                p.t[f].Put(i, static_cast<std::uint8_t>(v), ModuleName(m));
            }
            Write(p.t[0]);
            Write(p.t[1]);
            break;
        }
        case 22: {  // EELATCHDA
            Pair p("EELATCHDA", "EELATCHDA2", 251);
            for (const auto& m : r.modules) {
                if (!Present(m.address)) continue;
                auto [f, i] = Place(m.address);
                p.t[f].Put(i, static_cast<std::uint8_t>(m.maxDelta), ModuleName(m));
            }
            Write(p.t[0]);
            Write(p.t[1]);
            break;
        }
        case 23: {  // IN2STATD
            Pair p("IN2STATD", "IN2STATD2", 251);
            // The default pattern is laid down before the devices, so that places without a
            // present device still hold a value and the device values replace it. In the other
            // order the defaults would erase the devices.
            for (auto& t : p.t)
                for (std::size_t i = 0; i < 251; ++i) t.Bytes()[i] = i <= 125 ? 7 : 0x82;
            for (const auto& s : r.sensors) {
                if (!Present(s.address)) continue;
                auto [f, i] = Place(s.address);
                p.t[f].Put(i, 7, DetectorName(s));
            }
            for (const auto& m : r.modules) {
                if (!Present(m.address)) continue;
                auto [f, i] = Place(m.address);
                const int pc = m.personality;
                // Personalities 41-47 get 0x82, 48 gets 0x83 and the others 11, which differs from
                // both default values.
                p.t[f].Put(i, pc >= 41 && pc <= 47 ? 0x82 : pc == 48 ? 0x83 : 11, ModuleName(m));
            }
            Write(p.t[0]);
            Write(p.t[1]);
            break;
        }
        case 24: {  // TRBLTDA
            // Every place starts at 29, so only access inputs end up with a different value, 129.
            Pair p("TRBLTDA", "TRBLTDA2", 251, 29);
            for (const auto& m : r.modules) {
                if (!Present(m.address)) continue;
                auto [f, i] = Place(m.address);
                p.t[f].Put(i, okind::IsAccessInput(m.tav) ? 129 : 29, ModuleName(m));
            }
            Write(p.t[0]);
            Write(p.t[1]);
            break;
        }
        default:
            break;
    }
}

// Writes a 16-bit value, high byte first, for each configured module, present or not. For most
// models this is twice the timer, so 30 gives 60; the two models named below get a value made from
// the capacitance and the personality.
void TDLCConv2::BuildModuleTimers() {
    const TCorvelRows& r = Rows();
    Pair p("EEMTYMDA", "EEMTYMD2", 252);
    bool haveCap = false;
    std::int32_t cap = 0;
    for (const auto& m : r.modules) {
        std::uint16_t value = 0;
        if (m.model != "CRVA-CC2A" && m.model != "CRVA-MCC2A") {
            value = static_cast<std::uint16_t>(2 * m.timer);
        } else {
            // The capacitance belongs to the whole controller, so it is read at the first module
            // that needs it and kept. Without such a module the database is not asked.
            if (!haveCap) {
                cap = CapacitanceOf(r.lpc.xml, Session());
                haveCap = true;
            }
            // The capacitance goes to the high byte, which leaves the low byte free for the
            // addition below: 3 gives 0x0300.
            value = static_cast<std::uint16_t>(cap * 256);
            int personality = 0;
            // The primary half of a dual module has its own personality. The other half takes that
            // of a primary with the same dual address, and stays at 0 when none has a personality.
            if (m.dualPrimary) {
                personality = m.personality;
            } else {
                for (const auto& o : r.modules)
                    if (o.dualPrimary && o.dualAddress == m.dualAddress && o.personality != 0) {
                        personality = o.personality;
                        break;
                    }
            }
            // These personalities replace the capacitance with the fixed value 0x0100, whatever
            // was read.
            if (IsOneOf(personality, {6, 26, 28, 29})) value = 256;
            // Personalities 19 and 25 keep the capacitance and add 10 in the low byte: 0x0300
            // becomes 0x030A.
            if (personality == 19 || personality == 25) value |= 10;
        }
        auto [f, i] = ModulePlace(m);
        p.t[f].PutBE16(2 * i, value, ModuleName(m));
    }
    Write(p.t[0]);
    Write(p.t[1]);
}

// Builds, for each loop, the table from short address to device address, two bytes per place.
// Installed devices keep their real numbers and the rest get free ones. The numbers given here
// stay in this table: they are not stored in work_, so the other builders do not see them.
void TDLCConv2::BuildShortAddresses() {
    const TCorvelRows& r = Rows();
    Pair p("EESATODA", "EESATOD2", 512);
    // Per loop, the free numbers of a pool of 128 (number 0 always taken).
    std::array<std::array<bool, 128>, 2> taken{};
    // Modules and detectors draw on separate ranges, so both pools are emptied before each kind.
    auto reset = [&] {
        for (auto& pool : taken) {
            pool.fill(false);
            pool[0] = true;
        }
    };
    auto assign = [&](std::int32_t address, const std::string& name, int offset, bool isModule) {
        auto [f, i] = Place(address);
        (void)i;
        const TWorkEntry& e = work_[static_cast<std::size_t>(address)];
        // Short address 0 counts as not assigned; such a device is left to fillFree.
        if (e.present && e.shortAddress != 0) {
            // The offset brings module numbers down to the pool's range. Module 400 at short
            // address 130 marks number 2 of the second loop as taken and puts 400 in bytes 260-261
            // of the second file.
            const int n = e.shortAddress - offset;
            if (n >= 0 && n < 128) taken[static_cast<std::size_t>(f)][static_cast<std::size_t>(n)] = true;
            p.t[f].PutBE16(2 * static_cast<std::size_t>(e.shortAddress), static_cast<std::uint16_t>(address),
                           name);
        }
        (void)isModule;
    };
    auto fillFree = [&](std::int32_t address, const std::string& name, int offset) {
        const TWorkEntry& e = work_[static_cast<std::size_t>(address)];
        // This is the exact opposite of the condition in assign, so each device is handled by one
        // of the two and by no more than one.
        if (e.present && e.shortAddress != 0) return;
        auto [f, i] = Place(address);
        (void)i;
        auto& pool = taken[static_cast<std::size_t>(f)];
        // The lowest free number from 1 up is used, with the offset added back: with 1 taken, a
        // module gets 130 and a detector 2. When no number is free, no entry is written.
        for (std::size_t n = 1; n < 128; ++n)
            if (!pool[n]) {
                pool[n] = true;
                p.t[f].PutBE16(2 * (n + static_cast<std::size_t>(offset)),
                               static_cast<std::uint16_t>(address), name);
                return;
            }
    };
    reset();
    // The whole list must pass through assign before fillFree starts, or a free number could turn
    // out to belong to an installed module later in the list.
    for (const auto& m : r.modules) assign(m.address, ModuleName(m), 128, true);
    for (const auto& m : r.modules) fillFree(m.address, ModuleName(m), 128);
    reset();
    for (const auto& s : r.sensors) assign(s.address, DetectorName(s), 0, false);
    for (const auto& s : r.sensors) fillFree(s.address, DetectorName(s), 0);
    Write(p.t[0]);
    Write(p.t[1]);
}

// Place supplies only the file here; the position in it is the short address from work_, not the
// loop index. Devices are written without asking whether they are present.
void TDLCConv2::BuildHardwareTypes() {
    const TCorvelRows& r = Rows();
    const TModelTypes& types = Types();
    Pair p("EEHTYSA1", "EEHTYSA2", 256);
    for (const auto& m : r.modules) {
        const auto& e = work_[static_cast<std::size_t>(m.address)];
        p.t[Place(m.address).first].Put(static_cast<std::size_t>(e.shortAddress),
                                        static_cast<std::uint8_t>(types.Module(m.model).hardware),
                                        ModuleName(m));
    }
    for (const auto& s : r.sensors) {
        const auto& e = work_[static_cast<std::size_t>(s.address)];
        p.t[Place(s.address).first].Put(static_cast<std::size_t>(e.shortAddress),
                                        static_cast<std::uint8_t>(types.Sensor(s.model).hardware),
                                        DetectorName(s));
    }
    Write(p.t[0]);
    Write(p.t[1]);
}

// Places each serial by short address, so BuildShortAddresses and this table describe the same
// places for installed devices. Devices that are absent or have no serial leave no entry.
void TDLCConv2::BuildSerials() {
    const TCorvelRows& r = Rows();
    Pair p("EESERSA", "EESERSA2", 1024);
    auto put = [&](std::int32_t address, const std::string& serial, std::int32_t base,
                   const std::string& name) {
        if (!Present(address) || serial.empty()) return;
        const auto entry = SerialEntry(serial, base);
        // Four bytes per short address, so 130 starts at byte 520 and 255 ends at byte 1023, the
        // last of the table.
        const auto at = 4 * static_cast<std::size_t>(work_[static_cast<std::size_t>(address)].shortAddress);
        for (std::size_t k = 0; k < 4; ++k) p.t[Place(address).first].Put(at + k, entry[k], name);
    };
    for (const auto& m : r.modules) put(m.address, m.serial, -1, ModuleName(m));
    for (const auto& s : r.sensors) put(s.address, s.serial, s.base, DetectorName(s));
    Write(p.t[0]);
    Write(p.t[1]);
}

// Lists the balanced devices of each loop without gaps, modules before detectors. The position
// says nothing about the device, so each entry carries the address itself.
void TDLCConv2::BuildEndOfLine() {
    const TCorvelRows& r = Rows();
    Pair p("EOLDA", "EOLDA2", 750);
    std::array<std::size_t, 2> next{};
    auto put = [&](std::int32_t address, const std::string& serial, std::int32_t base,
                   const std::string& name) {
        if (!Present(address) || !work_[static_cast<std::size_t>(address)].balance) return;
        const int f = Place(address).first;
        auto& n = next[static_cast<std::size_t>(f)];
        // Each loop has its own count, and 125 entries of six bytes fill the 750 exactly. A
        // further device is refused before anything is written for it.
        if (n >= 125)
            throw ELoopTableError(
                name + " is one balanced device more than the 125 a loop's end-of-line table holds");
        const std::size_t at = 6 * n++;
        // A balanced device without a serial still uses up an entry: its first four bytes stay 0
        // and only the address is written.
        if (!serial.empty()) {
            const auto entry = SerialEntry(serial, base);
            for (std::size_t k = 0; k < 4; ++k) p.t[f].Put(at + k, entry[k], name);
        }
        p.t[f].PutBE16(at + 4, static_cast<std::uint16_t>(address), name);
    };
    for (const auto& m : r.modules) put(m.address, m.serial, -1, ModuleName(m));
    for (const auto& s : r.sensors) put(s.address, s.serial, s.base, DetectorName(s));
    Write(p.t[0]);
    Write(p.t[1]);
}

// The same serial entries as in BuildSerials, but for modules only and placed by module index.
// Module 378 has index 2 and uses bytes 8-11 of the second file.
void TDLCConv2::BuildModuleSerials() {
    Pair p("EESERDA", "EESERDA2", 504);
    for (const auto& m : Rows().modules) {
        if (!Present(m.address) || m.serial.empty()) continue;
        auto [f, i] = ModulePlace(m);
        const auto entry = SerialEntry(m.serial);
        for (std::size_t k = 0; k < 4; ++k) p.t[f].Put(4 * i + k, entry[k], ModuleName(m));
    }
    Write(p.t[0]);
    Write(p.t[1]);
}

// Writes four bytes per device with its map, chain level and next device. The next device is
// already a device address, because MatchActualDevices has translated it.
void TDLCConv2::BuildConfigMap() {
    const TCorvelRows& r = Rows();
    Pair p("CNFGMAP", "CNFGMAP2", 1004);
    auto put = [&](std::int32_t address, std::int32_t loop, const std::string& name) {
        (void)loop;
        if (address == 0 || !Present(address)) return;
        auto [f, i] = Place(address);
        // The loop is taken from the address and not from the row, so the mapping test always
        // agrees with the file that is written.
        if (!Mapped(f + 1)) return;
        const TWorkEntry& e = work_[static_cast<std::size_t>(address)];
        // The low byte of the map comes first, and the last two bytes start at zero for the link
        // and level to be packed into.
        const std::array<std::uint8_t, 4> previous = {static_cast<std::uint8_t>(e.map & 0xFF),
                                                      static_cast<std::uint8_t>((e.map >> 8) & 0xFF), 0, 0};
        // The link has eleven bits, so 2047 is the highest number. Device addresses up to 500 fit;
        // another number is refused, as cutting it would name a different device.
        if (e.chainNext < 0 || e.chainNext > 0x7FF)
            throw ELoopTableError(name + " names a chain device " + std::to_string(e.chainNext) +
                                  " that the map entry cannot hold");
        const auto entry = PackConfigMapEntry(previous, static_cast<std::uint16_t>(e.chainNext),
                                              static_cast<std::uint8_t>(e.chainLevel & 0xFF));
        for (std::size_t k = 0; k < 4; ++k) p.t[f].Put(4 * i + k, entry[k], name);
    };
    for (const auto& s : r.sensors) put(s.address, s.loop, DetectorName(s));
    for (const auto& m : r.modules) put(m.address, m.loop, ModuleName(m));
    Write(p.t[0]);
    Write(p.t[1]);
}

// Step 17 stores a group number for each detector address, step 27 does so for each short address,
// and step 18 keeps the reverse, a set of detectors for each group.
void TDLCConv2::BuildGroupTables(int step) {
    const TCorvelRows& r = Rows();
    // Gives no value for an unknown group and, when own is asked for, for a group not marked own.
    // Callers decide what that means: 0 in the two number tables, no entry in the group lists.
    auto groupIndex = [&](const TCfgSensor& s, bool own) -> std::optional<std::int32_t> {
        auto it = r.groupsByUnique.find(s.group);
        if (it == r.groupsByUnique.end() || (own && !it->second.own)) return std::nullopt;
        return it->second.index;
    };
    if (step == 27) {  // GroupSA
        TTableImage t("GroupSA", 256);
        for (const auto& s : r.sensors) {
            if (!Present(s.address)) continue;
            const std::int32_t g = groupIndex(s, true).value_or(0);
            // Zero is written like any other group number, so only a negative index leaves the
            // place untouched.
            if (g < 0) continue;
            const auto sa = work_[static_cast<std::size_t>(s.address)].shortAddress;
            // Both loops share this table, 128 places each. A loop 1 detector at 128 would land on
            // the first place of loop 2.
            if (sa >= 128)
                throw ELoopTableError(DetectorName(s) + " has the short address " + std::to_string(sa) +
                                      ", above the 127 of the group table");
            // The detector at short address 5 is stored at byte 5 for loop 1 and at byte 133 for
            // loop 2.
            t.Put(static_cast<std::size_t>(Place(s.address).first * 128 + sa), static_cast<std::uint8_t>(g),
                  DetectorName(s));
        }
        Write(t);
    } else if (step == 17) {  // EEGroupDA
        // One byte for each detector index 0-125. Presence is not asked here, so a detector that
        // is not installed keeps its group number in this table.
        Pair p("EEGroupDA", "EEGroupDA2", 126);
        for (const auto& s : r.sensors) {
            const std::int32_t g = groupIndex(s, true).value_or(0);
            if (g < 0) continue;
            auto [f, i] = Place(s.address);
            p.t[f].Put(i, static_cast<std::uint8_t>(g), DetectorName(s));
        }
        Write(p.t[0]);
        Write(p.t[1]);
    } else {  // EEGrLstGA
        Pair p("EEGrLstGA", "EEGrLstGA2", 512);
        for (const auto& s : r.sensors) {
            if (!Present(s.address)) continue;
            // Groups not marked own count here too, unlike in the other two tables.
            const auto g = groupIndex(s, false);
            if (!g) continue;
            // The 512 bytes are 32 rows of 16, so a group above 31 would have no row.
            if (*g < 0 || *g > 31)
                throw ELoopTableError(DetectorName(s) + " is in a group of index " + std::to_string(*g) +
                                      ", outside the groups 0-31");
            auto [f, i] = Place(s.address);
            // The group selects the row and the detector index the bit: group 3 with index 20 sets
            // bit 20 of the row that starts at byte 48.
            p.t[f].SetBit(16 * static_cast<std::size_t>(*g), 16, i, DetectorName(s));
        }
        Write(p.t[0]);
        Write(p.t[1]);
    }
}

// Fills seven rows of 32 bytes per loop with one bit per device index. Modules can enter any row,
// by output type and flags; detectors enter row 6 only, judged by their base and their group's
// output type.
void TDLCConv2::BuildCorrelation() {
    const TCorvelRows& r = Rows();
    Pair p("CORRMTRX", "CORRMTR2", 224);
    const bool s3 = r.silence == 3, d3 = r.drill == 3;
    for (const auto& m : r.modules) {
        if (!Present(m.address)) continue;
        auto [f, i] = Place(m.address);
        const int t = m.tav;
        const std::string name = ModuleName(m);
        auto set = [&](int row) { p.t[f].SetBit(32 * static_cast<std::size_t>(row), 32, i, name); };
        if (t == okind::kCommonAlarmOutput || t == okind::kNonSilenceableCommonAlarmOutput) set(0);
        if (t == okind::kCommonTroubleOutput || t == okind::kNonSilenceableCommonTroubleOutput) set(1);
        if (t == okind::kCommonSprinklerSupervisoryOutput ||
            t == okind::kNonSilenceableCommonSprinklerSupervisoryOutput)
            set(2);
        if (t == okind::kCommonMonitorOutput || t == okind::kNonSilenceableCommonMonitorOutput) set(3);
        // Row 6 takes what is not an alarm or group audible output. With a silence setting of 3,
        // group visible and drill outputs stay out of it as well.
        if (!(IsOneOf(t, {okind::kStandaloneAlarmOutput, okind::kCommonAlarmOutput,
                          okind::kGroupAudibleOutput, okind::kNonSilenceableCommonAlarmOutput}) ||
              (s3 && (t == okind::kGroupVisibleOutput || t == okind::kDrillOutput))))
            set(6);
        // Row 4 takes the outputs row 6 always leaves out. Group visible outputs join with silence
        // 3, which moves them here from row 6, while drill outputs join with drill 3, whatever the
        // silence setting is.
        if (IsOneOf(t, {okind::kStandaloneAlarmOutput, okind::kCommonAlarmOutput, okind::kGroupAudibleOutput,
                        okind::kNonSilenceableCommonAlarmOutput}) ||
            (s3 && t == okind::kGroupVisibleOutput) || (d3 && t == okind::kDrillOutput))
            set(4);
        if (m.standalone) set(5);
    }
    for (const auto& s : r.sensors) {
        if (!Present(s.address)) continue;
        auto [f, i] = Place(s.address);
        auto set6 = [&] { p.t[f].SetBit(192, 32, i, DetectorName(s)); };
        // Only bases 1 and 3 can follow a group. With another base, or with an override, the
        // detector gets the bit without its group being looked at.
        if ((s.base != 1 && s.base != 3) || s.overrides) {
            set6();
            continue;
        }
        auto it = r.groupsByUnique.find(s.group);
        // A detector that would follow a group but has none of its own gets no bit.
        if (it == r.groupsByUnique.end() || !it->second.own) continue;
        const int out = it->second.outputType;
        const bool g1 = it->second.index == 1;
        // From here the rule is that of row 6 for modules, applied to the group's output type,
        // with one more exception: base 3 in the group of index 1 stays out.
        if (!(IsOneOf(out, {okind::kStandaloneAlarmOutput, okind::kCommonAlarmOutput,
                            okind::kGroupAudibleOutput, okind::kNonSilenceableCommonAlarmOutput}) ||
              (s3 && (out == okind::kGroupVisibleOutput || out == okind::kDrillOutput)) ||
              (s.base == 3 && g1)))
            set6();
    }
    Write(p.t[0]);
    Write(p.t[1]);
}

// Six rows of 32 bytes, one for each detector flag.
void TDLCConv2::BuildDetectorCorrelation() {
    Pair p("LCorrMtr", "LCorrMtr2", 192);
    for (const auto& s : Rows().sensors) {
        if (!Present(s.address)) continue;
        auto [f, i] = Place(s.address);
        // The order of this list is the order of the rows in the table, so it must not be
        // rearranged: saAlarm is fourth and goes to the row at byte 96.
        const bool rows[6] = {s.followAlarm, s.followPre, s.followVfy, s.saAlarm, s.saPre, s.saVfy};
        for (std::size_t row = 0; row < 6; ++row)
            if (rows[row]) p.t[f].SetBit(32 * row, 32, i, DetectorName(s));
    }
    Write(p.t[0]);
    Write(p.t[1]);
}

// The group counterpart of BuildCorrelation: the same seven rows, but four bytes each and one bit
// per group. Only groups marked own and lying on loop 1 or 2 are entered.
void TDLCConv2::BuildGroupCorrelation() {
    const TCorvelRows& r = Rows();
    Pair p("GCorrMtr", "GCorrMtr2", 28);
    const bool s3 = r.silence == 3, d3 = r.drill == 3;
    for (const auto& [unique, g] : r.groupsByUnique) {
        if (!g.own || (g.loop != 1 && g.loop != 2)) continue;
        const std::string name =
            "The group " + std::to_string(g.index) + " of loop " + std::to_string(g.loop);
        // The index is checked before it becomes a bit, and the error names both group and loop,
        // since an index alone can occur on either loop.
        if (g.index < 0 || g.index > 31) throw ELoopTableError(name + " is outside the groups 0-31");
        const auto bit = static_cast<std::size_t>(g.index % 31);
        TTableImage& t = p.t[g.loop - 1];
        auto set = [&](int row) { t.SetBit(4 * static_cast<std::size_t>(row), 4, bit, name); };
        const int out = g.outputType;
        if (out == okind::kNonSilenceableCommonAlarmOutput) set(0);
        if (out == okind::kNonSilenceableCommonTroubleOutput) set(1);
        if (out == okind::kNonSilenceableCommonSprinklerSupervisoryOutput) set(2);
        if (out == okind::kNonSilenceableCommonMonitorOutput) set(3);
        // Row 6 is the remainder again. Group visible outputs leave it when the silence setting is
        // 3.
        if (!(out == okind::kGroupAudibleOutput || out == okind::kNonSilenceableCommonAlarmOutput ||
              (s3 && out == okind::kGroupVisibleOutput)))
            set(6);
        if (out == okind::kGroupAudibleOutput || out == okind::kNonSilenceableCommonAlarmOutput ||
            (d3 && out == okind::kGroupVisibleOutput))
            set(4);
        if (g.standAlone) set(5);
    }
    Write(p.t[0]);
    Write(p.t[1]);
}

// Stores the partition of each module by module index.
void TDLCConv2::BuildPartitions() {
    Pair p("EEPartDA", "EEPartDA2", 126);
    for (const auto& row : Rows().partitions) {
        const int a = row.address;
        const bool loop1 = a >= 126 && a <= 250, loop2 = a >= 376 && a <= 500;
        // Rows with other addresses or another first queue byte are passed over without an error,
        // unlike in ModulePlace, which throws.
        if ((!loop1 && !loop2) || row.queueFirstByte != 2) continue;
        // Only the low byte of the partition number is kept. Address 378 goes to index 2 of the
        // second file.
        p.t[loop1 ? 0 : 1].Put(static_cast<std::size_t>(a - (loop1 ? 126 : 376)),
                               static_cast<std::uint8_t>(row.group & 0xFF),
                               "The partition member at address " + std::to_string(a));
    }
    Write(p.t[0]);
    Write(p.t[1]);
}

// Marks the partitions used on each loop, one bit per partition in 32 bytes. Several members of
// one partition set the same bit.
void TDLCConv2::BuildPartitionBits() {
    Pair p("EEPARTLTPA", "EEPARTLTPA2", 32);
    for (const auto& row : Rows().partitions) {
        if (row.address > 500) continue;
        const int f = row.address <= 250 ? 0 : 1;
        // Adding 255 before the second remainder keeps the bit from being negative: partition 256
        // gives 1, 255 gives 0 and -1 gives 254.
        const int bit = ((row.group % 255) + 255) % 255;
        p.t[f].SetBit(0, 32, static_cast<std::size_t>(bit), "The partition " + std::to_string(row.group));
    }
    Write(p.t[0]);
    Write(p.t[1]);
}

// Marks the access inputs by module index in blocks of 16 bytes. A first access input sets one
// bit, in the first block of the first table; a second access input sets its bit in the first two
// blocks of both tables. The third block keeps its fill of 0.
void TDLCConv2::BuildNewStatus() {
    Pair dis("EEDisNewStatPA", "EEDisNewStatPA2", 48);
    Pair res("EEResPDO", "EEResPDO2", 48);
    for (const auto& m : Rows().modules) {
        // Modules of personality 44 and 48 get no bits, even when they are access inputs.
        if (!Present(m.address) || m.personality == 44 || m.personality == 48) continue;
        if (m.tav != okind::kFirstAccessInput && m.tav != okind::kSecondAccessInput) continue;
        auto [f, i] = ModulePlace(m);
        const std::string name = ModuleName(m);
        dis.t[f].SetBit(0, 16, i, name);
        if (m.tav == okind::kSecondAccessInput) {
            dis.t[f].SetBit(16, 16, i, name);
            res.t[f].SetBit(0, 16, i, name);
            res.t[f].SetBit(16, 16, i, name);
        }
    }
    Write(dis.t[0]);
    Write(dis.t[1]);
    Write(res.t[0]);
    Write(res.t[1]);
}

// One table serves both loops, with two bytes per module. Each interlock writes two places: the
// module's own gets the partner's address and the partner's gets the feedback response.
void TDLCConv2::BuildInterlocks() {
    TTableImage t("INTLCKFB", 504);
    auto index = [](std::int32_t a, const std::string& name) -> std::size_t {
        if (a >= 126 && a <= 250) return static_cast<std::size_t>(a - 126);
        // Loop 2 modules follow those of loop 1 with one place between them: 250 gives 124, 376
        // gives 126 and 500 gives 250, which ends at byte 501 of 504.
        if (a >= 376 && a <= 500) return static_cast<std::size_t>(a - 250);
        throw ELoopTableError(name + " is not a module address of the controller (126-250 or 376-500)");
    };
    const auto feedback = static_cast<std::uint16_t>(context_.feedbackResponse);
    for (const auto& [a, partner] : Rows().interlocks) {
        const std::string name = "The interlock of the module at address " + std::to_string(a);
        const std::size_t ia = index(a, name);
        // The partner is checked like the module, and the name is worded so that the error text
        // reads on as a sentence.
        const std::size_t ip =
            index(partner, name + " names the partner " + std::to_string(partner) + ", which");
        t.PutBE16(2 * ia, static_cast<std::uint16_t>(partner), name);
        // The panel reads the feedback response low byte first.
        t.Put(2 * ip, static_cast<std::uint8_t>(feedback & 0xFF), name);
        t.Put(2 * ip + 1, static_cast<std::uint8_t>(feedback >> 8), name);
    }
    Write(t);
}

// Matches the devices and writes the card information and purge files for a changed setting,
// without building the other tables. Cabinet and Slot come first because the rows and the match
// depend on them.
void TDLCConv2::ConvertSettings(int cabinet, int slot, bool reinitLoop1, bool reinitLoop2, bool dualLoop) {
    Cabinet = cabinet;
    Slot = slot;
    ReloadRows();
    MatchActualDevices();
    LoadMarketSettings();
    // A first loop reinitialised on a controller not marked as dual loop counts as both loops, so
    // the filter below carries no loop condition.
    if (reinitLoop1 && !dualLoop) reinitLoop2 = true;
    BuildCardInfo();
    // The date is renewed only after the card information has been built, and for either loop.
    if (reinitLoop1 || reinitLoop2) RefreshCardInfoDate();
    std::string filter;
    core::GetLoopCardDatabaseTypeSQL(Level, filter);
    // With both loops there is no need to look at the loop mask. For a single loop the filter
    // accepts its own mask, 1 or 2, and also 3, which matches either loop. Without a
    // reinitialisation the level's filter is replaced by a condition that cannot be met, so no
    // purge row is selected.
    if (reinitLoop1 && reinitLoop2)
        filter += " AND [Purge Zero] = 'True'";
    else if (reinitLoop1)
        filter += " AND [Purge Zero] = 'True' AND ([Loop Mask] = 1 OR [Loop Mask] = 3)";
    else if (reinitLoop2)
        filter += " AND [Purge Zero] = 'True' AND ([Loop Mask] = 2 OR [Loop Mask] = 3)";
    else
        filter = "[Purge Zero] = 'True' AND [Purge Zero] = 'False'";
    // The two flags mark a purge limited to loop 1 or to loop 2; both are false when both loops or
    // neither are reinitialised.
    WritePurgeFiles(filter, reinitLoop1 && !reinitLoop2, reinitLoop2 && !reinitLoop1);
}

void TDLCConv2::ConvertUploadedTables() { ReadUploadedTables(*this, true); }

}  // namespace qor::paneldb
