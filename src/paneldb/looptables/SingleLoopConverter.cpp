// The single-loop Corvel converter.
#include "paneldb/looptables/SingleLoopConverter.h"

#include <algorithm>
#include <map>

#include "core/ObjectKinds.h"
#include "loopdevices/SerialNumbers.h"
#include "paneldb/looptables/LoopTablesInternal.h"
#include "paneldb/looptables/UploadedTables.h"

namespace qor::paneldb {

namespace okind = core::objectkind;

// Turns the rows of a one-loop controller into its table images, one numbered step at a time.
// Convert matches the configured devices with the installed ones, copies the market files and then
// runs BuildStep for steps 1 to 13. The match leaves its result in present_, which Selected
// consults for the tables indexed by device address; the tables indexed by short address look the
// installed device up by serial themselves. ConvertSettings takes a shorter path that matches,
// refreshes the card information and writes the purge files without building the tables.
TDLCConv::TDLCConv(int level, loopdevices::TConversionContext context)
    : TCorvelConverter(level, std::move(context)) {}

// The result is true when something does not match: at least one configured serial is not
// installed. A module is looked up among the installed modules only and a detector among the
// installed detectors only, so a serial found under the other kind still counts as missing.
bool TDLCConv::MatchActualDevices() {
    Mismatch = false;
    // Without a cabinet there is nothing to compare, and present_ keeps the flags of the previous
    // match.
    if (Cabinet == 0) return false;
    // The converter can match more than once, so flags of an earlier match must not survive into
    // this one.
    present_.fill(false);
    ReloadRows();
    const TCorvelRows& r = Rows();
    std::map<std::string, bool> modSerials, sensSerials;
    for (const auto& a : r.actModules) modSerials[a.serial] = true;
    for (const auto& a : r.actSensors) sensSerials[a.serial] = true;
    auto match = [&](std::int32_t d, const std::string& serial, const std::string& name,
                     const std::map<std::string, bool>& installed) {
        // The check comes before present_ is indexed: the array has 251 entries, so 250 is the
        // last usable address and entry 0 stays false.
        if (d < 1 || d > 250)
            throw ELoopTableError(name + " is outside the addresses 1-250 of the controller");
        // One missing serial marks the whole match but does not end it, so the flags of the
        // remaining devices are still set.
        if (installed.contains(serial))
            present_[static_cast<std::size_t>(d)] = true;
        else
            Mismatch = true;
    };
    for (const auto& m : r.modules) match(m.address, m.serial, ModuleName(m), modSerials);
    for (const auto& s : r.sensors) match(s.address, s.serial, DetectorName(s), sensSerials);
    return Mismatch;
}

void TDLCConv::LoadMarketSettings() {
    TCrvaConv::LoadMarketSettings();
    // The market's personality table reaches the controller as DEVPER whatever its own name.
    CopyMarketFile(DevPerTable, "DEVPER");
}

// The match has to come first because the steps read present_ through Selected. Cancelling is
// asked before each step and never inside one, so a table is either built completely or not begun;
// steps already done are not undone.
void TDLCConv::Convert() {
    MatchForConversion();
    LoadMarketSettings();
    for (int step = 1; step <= 13; ++step) {
        if (CancelRequested()) return;
        BuildStep(step);
        TableDone();
    }
    // The query gets one last call after the final table, and its answer is dropped because
    // nothing is left to cancel.
    if (CancelQuery) CancelQuery();
}

// Each step builds its own image and hands it to Write before it ends, or calls an inherited
// builder. Convert runs the steps in rising order, and step 9 relies on the range check step 8 has
// made.
void TDLCConv::BuildStep(int step) {
    const TCorvelRows& r = Rows();
    const TModelTypes& types = Types();
    // The first installed device of each serial.
    auto installedBySerial = [&](const std::vector<TActDevice>& list) {
        // try_emplace keeps the first device of a repeated serial. The map holds pointers into the
        // row lists, so it must not outlive a reload of the rows.
        std::map<std::string, const TActDevice*> map;
        for (const auto& a : list) map.try_emplace(a.serial, &a);
        return map;
    };
    switch (step) {
        case 1: {
            // Two bytes per device address, the normal value and then the alternate one: address
            // 250 uses bytes 500 and 501.
            TTableImage t("ALMVRFY", 512);
            const loopdevices::TVfyInfo vfy;
            // The retard time goes to the high four bits and the reset time to the low four: 3 and
            // 5 give 0x35. Reset times must stay below 16, or they would mix into the retard bits.
            // Modules have only a yes or no flag, so each flagged module gets this one default
            // value.
            const auto packed =
                static_cast<std::uint8_t>(((vfy.RetardTime & 0xFF) * 16 | (vfy.ResetTime & 0xFF)) & 0xFF);
            for (const auto& s : r.sensors)
                if (Selected(s.address)) {
                    t.Put(2 * static_cast<std::size_t>(s.address), static_cast<std::uint8_t>(s.vfy),
                          DetectorName(s));
                    t.Put(2 * static_cast<std::size_t>(s.address) + 1, static_cast<std::uint8_t>(s.altVfy),
                          DetectorName(s));
                }
            for (const auto& m : r.modules)
                if (Selected(m.address)) {
                    t.Put(2 * static_cast<std::size_t>(m.address), m.alarmVfy ? packed : 0, ModuleName(m));
                    t.Put(2 * static_cast<std::size_t>(m.address) + 1, m.altAlarmVfy ? packed : 0,
                          ModuleName(m));
                }
            Write(t);
            break;
        }
        case 2: {
            TTableImage t("DEVTYPDA", 256);
            for (const auto& s : r.sensors)
                if (Selected(s.address)) {
                    // Bases 0 to 2 are written as they are, base 3 is written as 1 and anything
                    // else as 0, because the base has only the top two bits of the byte. Base 3
                    // with family 5 gives 0x45.
                    const int base = s.base >= 0 && s.base <= 2 ? s.base : s.base == 3 ? 1 : 0;
                    t.Put(static_cast<std::size_t>(s.address),
                          static_cast<std::uint8_t>(((base << 6) | types.Sensor(s.model).family) & 0xFF),
                          DetectorName(s));
                }
            for (const auto& m : r.modules)
                if (Selected(m.address))
                    t.Put(static_cast<std::size_t>(m.address),
                          static_cast<std::uint8_t>(types.Module(m.model).family), ModuleName(m));
            Write(t);
            break;
        }
        case 3: {
            // Seven rows of 32 bytes, one bit per device address in each row; row 6 therefore
            // starts at byte 192.
            TTableImage t("CORRMTRX", 224);
            // The value 3 of either setting changes how drill outputs are entered in rows 4 and 6
            // below.
            const bool s3 = r.silence == 3, d3 = r.drill == 3;
            for (const auto& m : r.modules) {
                if (!Selected(m.address)) continue;
                const int tv = m.tav;
                const auto bit = static_cast<std::size_t>(m.address);
                auto set = [&](int row) {
                    t.SetBit(32 * static_cast<std::size_t>(row), 32, bit, ModuleName(m));
                };
                if (tv == okind::kCommonAlarmOutput || tv == okind::kNonSilenceableCommonAlarmOutput) set(0);
                if (tv == okind::kCommonTroubleOutput || tv == okind::kNonSilenceableCommonTroubleOutput)
                    set(1);
                if (tv == okind::kCommonSprinklerSupervisoryOutput ||
                    tv == okind::kNonSilenceableCommonSprinklerSupervisoryOutput)
                    set(2);
                if (tv == okind::kCommonMonitorOutput || tv == okind::kNonSilenceableCommonMonitorOutput)
                    set(3);
                // Row 6 takes the modules that are not alarm outputs. A silence setting of 3 keeps
                // drill outputs out of it as well.
                if (!(IsOneOf(tv, {okind::kStandaloneAlarmOutput, okind::kCommonAlarmOutput,
                                   okind::kNonSilenceableCommonAlarmOutput}) ||
                      (s3 && tv == okind::kDrillOutput)))
                    set(6);
                // Row 4 takes the alarm outputs, and drill outputs when the drill setting is 3.
                // The two settings act separately: with silence 3 and another drill setting a
                // drill output is in neither row, and with drill 3 and another silence setting it
                // is in both.
                if (IsOneOf(tv, {okind::kStandaloneAlarmOutput, okind::kCommonAlarmOutput,
                                 okind::kNonSilenceableCommonAlarmOutput}) ||
                    (d3 && tv == okind::kDrillOutput))
                    set(4);
                if (m.standalone) set(5);
            }
            Write(t);
            break;
        }
        case 4: {
            TTableImage t("CNFGMAP", 1024);
            // Without loop mapping the table is still written, only with no device entries.
            if (r.lpc.loop1Mapping) {
                // Modules are entered first and detectors second, so on an equal key the
                // detector's address replaces the module's.
                std::map<std::string, std::int32_t> configured;  // serial -> the last device with it
                for (const auto& m : r.modules) configured[m.serial.substr(0, 10)] = m.address;
                for (const auto& s : r.sensors) configured[s.serial.substr(0, 10)] = s.address;
                // Translates an installed short address to the configured device address. Zero
                // means that no configured device is installed there.
                std::array<std::int32_t, 256> shortToDevice{};
                for (const auto* list : {&r.actModules, &r.actSensors})
                    for (const auto& a : *list) {
                        auto it = configured.find(a.serial);
                        if (it != configured.end() && a.shortAddress >= 0 && a.shortAddress < 256)
                            shortToDevice[static_cast<std::size_t>(a.shortAddress)] = it->second & 0xFF;
                    }
                const auto mods = installedBySerial(r.actModules), sens = installedBySerial(r.actSensors);
                auto put = [&](std::int32_t d, const std::string& serial,
                               const std::map<std::string, const TActDevice*>& inst,
                               const std::string& name) {
                    if (d == 0) return;
                    auto it = inst.find(serial);
                    if (it == inst.end()) return;
                    const TActDevice& a = *it->second;
                    // The chain names its next device by short address, but the table wants the
                    // device address. A number outside 0-255 or without a configured device
                    // becomes 0.
                    const std::int32_t next = a.chainNext >= 0 && a.chainNext < 256
                                                  ? shortToDevice[static_cast<std::size_t>(a.chainNext)]
                                                  : 0;
                    // The two low bytes of the map go in low byte first, so 0x1234 gives 0x34 and
                    // 0x12. The other two start at zero, and the next device and chain level are
                    // packed in with them.
                    const auto entry = PackConfigMapEntry(
                        {static_cast<std::uint8_t>(a.map & 0xFF),
                         static_cast<std::uint8_t>((a.map >> 8) & 0xFF), 0, 0},
                        static_cast<std::uint16_t>(next), static_cast<std::uint8_t>(a.chainLevel & 0xFF));
                    for (std::size_t k = 0; k < 4; ++k)
                        t.Put(4 * static_cast<std::size_t>(d) + k, entry[k], name);
                };
                for (const auto& s : r.sensors) put(s.address, s.serial, sens, DetectorName(s));
                for (const auto& m : r.modules) put(m.address, m.serial, mods, ModuleName(m));
            }
            Write(t);
            break;
        }
        case 5: {
            TTableImage t("DEVPERDA", 256);
            for (const auto& m : r.modules)
                if (Selected(m.address))
                    t.Put(static_cast<std::size_t>(m.address), static_cast<std::uint8_t>(m.personality),
                          ModuleName(m));
            Write(t);
            break;
        }
        case 6: {
            TTableImage t("ASENSINX", 256);
            for (const auto& s : r.sensors)
                if (Selected(s.address)) {
                    // The sensitivity takes the low three bits and the pre-alarm value the bits
                    // above: 3 and 2 give 19. Sensitivities must stay within 0-7 for the two to be
                    // told apart.
                    t.Put(2 * static_cast<std::size_t>(s.address),
                          static_cast<std::uint8_t>(s.sens + 8 * s.pre), DetectorName(s));
                    t.Put(2 * static_cast<std::size_t>(s.address) + 1,
                          static_cast<std::uint8_t>(s.altSens + 8 * s.altPre), DetectorName(s));
                }
            Write(t);
            break;
        }
        case 7: {
            // The 750 bytes are 125 entries of six bytes, filled one after the other and not
            // placed by address. Modules and detectors share the counter, modules first.
            TTableImage t("EOLDA", 750);
            if (r.lpc.loop1Mapping) {
                const auto mods = installedBySerial(r.actModules), sens = installedBySerial(r.actSensors);
                std::size_t n = 0;
                auto put = [&](std::int32_t d, const std::string& serial, std::int32_t base,
                               const std::map<std::string, const TActDevice*>& inst,
                               const std::string& name) {
                    if (!PresenceFlag(d)) return;
                    auto it = inst.find(serial);
                    if (it == inst.end() || !it->second->balance) return;
                    // The 126th entry would start at byte 750, just past the table, so it is
                    // refused with the name of the device.
                    if (n >= 125)
                        throw ELoopTableError(
                            name +
                            " is one balanced device more than the 125 the loop's end-of-line table holds");
                    // The counter moves on only after its old value is used: the third device
                    // starts at byte 12, with its serial entry in 12-15 and its address in 16-17.
                    const std::size_t at = 6 * n++;
                    const auto entry = SerialEntry(serial, base);
                    for (std::size_t k = 0; k < 4; ++k) t.Put(at + k, entry[k], name);
                    t.PutBE16(at + 4, static_cast<std::uint16_t>(d), name);
                };
                for (const auto& m : r.modules) put(m.address, m.serial, -1, mods, ModuleName(m));
                for (const auto& s : r.sensors) put(s.address, s.serial, s.base, sens, DetectorName(s));
            }
            Write(t);
            break;
        }
        case 8: {
            TTableImage t("EESATODA", 512);
            std::array<bool, 128> taken{};
            // Works in two passes. Installed devices first claim the short addresses they really
            // have, then the others get the lowest free ones. In a single pass an uninstalled
            // device could take the number of an installed one further down the list.
            auto run = [&](const auto& rows, const std::vector<TActDevice>& act, int offset, auto nameOf) {
                taken.fill(false);
                // Number 0 is never handed out, so free detectors start at short address 1 and
                // free modules at 129.
                taken[0] = true;
                const auto inst = installedBySerial(act);
                for (const auto& row : rows) {
                    auto it = inst.find(row.serial);
                    if (it == inst.end()) continue;
                    const int sa = it->second->shortAddress;
                    if (sa < 0 || sa > 255)
                        throw ELoopTableError(nameOf(row) + " is installed at short address " +
                                              std::to_string(sa) + ", outside 0-255");
                    // Only numbers inside this kind's pool of 128 are marked as taken; the
                    // device's entry is written either way.
                    if (sa - offset >= 0 && sa - offset < 128)
                        taken[static_cast<std::size_t>(sa - offset)] = true;
                    t.PutBE16(2 * static_cast<std::size_t>(sa), static_cast<std::uint16_t>(row.address),
                              nameOf(row));
                }
                for (const auto& row : rows) {
                    if (inst.contains(row.serial)) continue;
                    // With 1 and 2 taken, the next module gets n = 3, which is short address 131
                    // and bytes 262-263. If no number is free, the device gets no entry.
                    for (std::size_t n = 1; n < 128; ++n)
                        if (!taken[n]) {
                            taken[n] = true;
                            t.PutBE16(2 * (n + static_cast<std::size_t>(offset)),
                                      static_cast<std::uint16_t>(row.address), nameOf(row));
                            break;
                        }
                }
            };
            run(r.modules, r.actModules, 128, ModuleName);
            run(r.sensors, r.actSensors, 0, DetectorName);
            Write(t);
            break;
        }
        case 9: {
            TTableImage t("EESERSA", 1024);
            const auto mods = installedBySerial(r.actModules), sens = installedBySerial(r.actSensors);
            for (const auto& m : r.modules) {
                auto it = mods.find(m.serial);
                if (m.serial.empty() || it == mods.end()) continue;
                auto entry = SerialEntry(m.serial);
                entry[0] = 0;  // the single-loop controller keeps no family for its modules
                // The entry is placed by short address, four bytes each. Step 8 has already
                // refused installed short addresses outside 0-255 for these same devices, so the
                // index stays within the 1024 bytes.
                for (std::size_t k = 0; k < 4; ++k)
                    t.Put(4 * static_cast<std::size_t>(it->second->shortAddress) + k, entry[k],
                          ModuleName(m));
            }
            for (const auto& s : r.sensors) {
                auto it = sens.find(s.serial);
                if (s.serial.empty() || it == sens.end()) continue;
                const auto entry = SerialEntry(s.serial, s.base);
                for (std::size_t k = 0; k < 4; ++k)
                    t.Put(4 * static_cast<std::size_t>(it->second->shortAddress) + k, entry[k],
                          DetectorName(s));
            }
            Write(t);
            break;
        }
        case 10:
            BuildStatusTable();
            break;
        case 11: {
            TTableImage t("INSTATDA", 256);
            for (const auto& m : r.modules) {
                if (!Selected(m.address)) continue;
                const int tv = m.tav;
                // Output types get the fixed status 19 and other modules their own code. The range
                // tests depend on the numeric order of the object kinds, so a kind added inside a
                // range is listed too.
                const bool listed =
                    (tv >= okind::kDamperControl && tv <= okind::kFanControl) || tv == okind::kLed ||
                    tv == okind::kIsolator ||
                    (tv >= okind::kStandaloneAlarmOutput && tv <= okind::kCommonSprinklerSupervisoryOutput) ||
                    tv == okind::kControl || tv == okind::kDrillOutput || tv == okind::kMessage ||
                    tv == okind::kGroupAudibleOutput || tv == okind::kGroupVisibleOutput ||
                    (tv >= okind::kNonSilenceableCommonAlarmOutput &&
                     tv <= okind::kNonSilenceableCommonSprinklerSupervisoryOutput);
                t.Put(static_cast<std::size_t>(m.address), static_cast<std::uint8_t>(listed ? 19 : m.ccu),
                      ModuleName(m));
            }
            for (const auto& s : r.sensors)
                if (Selected(s.address))
                    t.Put(static_cast<std::size_t>(s.address), static_cast<std::uint8_t>(s.ccu),
                          DetectorName(s));
            Write(t);
            break;
        }
        case 12:
            BuildCardInfo();
            break;
        case 13:
            Write(TTableImage("MASKPREA", 32));
            break;
        default:
            break;
    }
}

// The two unnamed flags concern a second loop, which this controller does not have. Cabinet and
// Slot are set before anything is read, and the match must follow because it returns at once for
// cabinet 0.
void TDLCConv::ConvertSettings(int cabinet, int slot, bool reinitLoop1, bool, bool) {
    Cabinet = cabinet;
    Slot = slot;
    // The match reloads the rows itself except for cabinet 0, where this call is the only one.
    ReloadRows();
    MatchActualDevices();
    LoadMarketSettings();
    // A reinitialised loop gets only a new date on its card information; otherwise the information
    // is built again.
    if (reinitLoop1)
        RefreshCardInfoDate();
    else
        BuildCardInfo();
    // Without a reinitialisation the filter asks for Purge Zero to be true and false at once, so
    // it selects no rows.
    WritePurgeFiles(reinitLoop1 ? "[Database Type] = 'LPC10' AND [Purge Zero] = 'True'"
                                : "[Purge Zero] = 'True' AND [Purge Zero] = 'False'",
                    false, false);
}

void TDLCConv::ConvertUploadedTables() { ReadUploadedTables(*this, false); }

}  // namespace qor::paneldb
