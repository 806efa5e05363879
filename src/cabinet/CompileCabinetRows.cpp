// The cabinet rows the rule compiler's preparation writes.
#include "cabinet/CompileCabinetRows.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "core/ModuleTypes.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"

namespace qor::cabinet {

namespace {

namespace mt = core::moduletype;
namespace cfield = core::cabinetfield;
namespace dfield = core::dovfield;

// A module row is edited and posted on its own: a few dozen of them between two ticks make a few
// milliseconds.
constexpr std::size_t kSlotsBetweenTicks = 64;

// Holds the cabinet columns that the address hand-out needs. They are read once before the walk
// over DOV.DB, so that no module row needs its own lookup in CABINET.DB.
struct CabinetRails {
    std::string type;
    std::array<std::string, 3> rails;
    // True when either port type is not 0. It decides bit 0 of the CPU's CCU DOV value.
    bool portsInUse = false;
};

// Keys the rows by cabinet number. If a number occurs twice, the later row replaces the earlier
// one. The size of the map also tells HandOutDovAddresses whether there is more than one cabinet.
std::map<std::int64_t, CabinetRails> ReadCabinetRails(std::string_view database, db::Session& session) {
    std::map<std::int64_t, CabinetRails> cabinets;
    db::Table t(database, "CABINET.DB", session);
    t.SetReadOnly(true);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        CabinetRails c;
        c.type = t.FieldByName(cfield::kCabinetType).AsString();
        c.rails = {t.FieldByName(cfield::kRail1Type).AsString(), t.FieldByName(cfield::kRail2Type).AsString(),
                   t.FieldByName(cfield::kRail3Type).AsString()};
        c.portsInUse = t.FieldByName(cfield::kPort1Type).AsInteger() != 0 ||
                       t.FieldByName(cfield::kPort2Type).AsInteger() != 0;
        cabinets[t.FieldByName(cfield::kCabinetNumber).AsInteger()] = c;
    }
    return cabinets;
}

// Slots 1 to 7 sit on the first rail, 8 to 14 on the second, the rest on the third.
bool IsOnAudioSourceRail(const CabinetRails* cabinet, std::int64_t slot) {
    // A module whose cabinet number has no row in CABINET.DB comes here with a null pointer and
    // counts as being off the audio-source rail.
    if (!cabinet) return false;
    const std::string& rail = slot >= 1 && slot <= 7    ? cabinet->rails[0]
                              : slot >= 8 && slot <= 14 ? cabinet->rails[1]
                                                        : cabinet->rails[2];
    return helper::EqualsNoCase(rail, mt::kAudioSourceFt);
}

// UPPER(REPLACE(field, '_', '#')): a label as the compiler reads it.
std::string FittedLabel(std::string_view field) {
    const std::string f = db::QuoteIdent(field);
    return f + " = UPPER(REPLACE(" + f + ", '_', '#'))";
}

}  // namespace

// Works on its arguments alone. A CPU type with library value 0, ports in use, several cabinets
// and Param 1 = 2 gives 0 | 1 | 2 | 8 = 11. A type that is neither a CPU nor the power supply
// keeps its library value.
long long CcuDovValue(std::string_view dovType, long long libraryValue, bool portsInUse, bool severalCabinets,
                      int param1, int slot) {
    long long value = libraryValue;
    if (mt::IsCpu(dovType)) {
        // Bit 0 is set or cleared outright, so the library's own bit 0 never survives. The bits
        // below it are only added, so one already set in the library value stays set.
        value = portsInUse ? (value | 1) : (value & ~1LL);
        if (severalCabinets) value |= 2;
        if (param1 == 1) value |= 4;
        if (param1 == 2) value |= 8;
        if (param1 == 5) value |= 16;
    }
    // The library value is dropped for the power supply: slot 3 gives 257 and every other slot
    // 258.
    if (dovType == mt::kPowerSupply) value = slot == 3 ? 257 : 258;
    return value;
}

// Makes one pass over DOV.DB with a running counter, so the rows must come grouped by cabinet and,
// within it, by slot. In an ordinary cabinet, slots 1, 2 and 3 get the counters 0, 1 and 2. Two
// rows of slot 2 share counter 1: the "L" row gets address 1 and the "A" row 33.
void HandOutDovAddresses(const DovAddressSettings& settings, db::Session& session) {
    const auto cabinets = ReadCabinetRails(settings.workDatabase, session);
    // Only "L" rows of DOVTYPE.DB are taken, and the first row of a type wins because try_emplace
    // leaves an existing key alone.
    std::map<std::string, long long, std::less<>> library;
    {
        db::Table types(settings.globalDatabase, "DOVTYPE.DB", session);
        types.SetReadOnly(true);
        types.Open();
        for (types.First(); !types.Eof(); types.Next())
            if (types.FieldByName("Function Flag").AsString() == "L")
                library.try_emplace(types.FieldByName("DOV Type").AsString(),
                                    types.FieldByName("CCU DOV Value").AsInteger());
    }
    std::vector<std::string_view> ccuTypes = {
        mt::kCpu, mt::kCpu1, mt::kCpu3, mt::kAnnunciatorCpu, mt::kPowerSupply, mt::kVunSingle, mt::kVunDual};
    ccuTypes.insert(ccuTypes.end(), settings.loopControllerTypes.begin(), settings.loopControllerTypes.end());

    db::Table dov(settings.workDatabase, "DOV.DB", session);
    // The tick callback may throw out of the loop below. Nothing here catches it, so Commit is
    // then not reached.
    db::Transaction tx(session, {dov.FilePath()});
    dov.Open();
    std::optional<std::int64_t> previousCabinet, previousSlot;
    bool previousEmptyOnAudioSourceRail = false;
    int counter = 0;
    std::size_t walked = 0;
    for (dov.First(); !dov.Eof(); dov.Next()) {
        if (++walked % kSlotsBetweenTicks == 0 && settings.tick) settings.tick();
        const std::int64_t cab = dov.FieldByName(dfield::kCabinetNumber).AsInteger();
        const std::int64_t slot = dov.FieldByName(dfield::kSlotPosition).AsInteger();
        const std::string flag = dov.FieldByName(dfield::kFunctionFlag).AsString();
        const std::string type = dov.FieldByName(dfield::kDovType).AsString();
        const auto c = cabinets.find(cab);
        const CabinetRails* cabinet = c == cabinets.end() ? nullptr : &c->second;
        // A new cabinet starts again at 0. A further row of the same slot keeps the number, and so
        // does the slot after an empty one on the audio-source rail. previousSlot is set together
        // with previousCabinet, so it holds a value whenever the first test fails.
        if (!previousCabinet || *previousCabinet != cab)
            counter = 0;
        else if (*previousSlot != slot && !previousEmptyOnAudioSourceRail)
            ++counter;
        previousCabinet = cab;
        previousSlot = slot;
        // Address 1 is never used in an annunciator cabinet.
        if (counter == 1 && cabinet && helper::EqualsNoCase(cabinet->type, mt::kAnnunciatorSeries))
            counter = 2;
        // Must be worked out before the "None" rows are skipped, because the next row's count
        // depends on it.
        previousEmptyOnAudioSourceRail = type == "None" && IsOnAudioSourceRail(cabinet, slot);
        if (type == "None") continue;
        if (flag == "L") {
            int address = counter;
            // On this rail the two types trade places: an audio source at counter 4 gets address
            // 5, and a fire phone unit at counter 5 gets 4. Other types keep the counter.
            if (IsOnAudioSourceRail(cabinet, slot)) {
                if (type == mt::kAudioSource) address = counter + 1;
                if (type == mt::kFirePhoneUnit) address = counter - 1;
            }
            dov.Edit();
            dov.FieldByName(dfield::kDovAddress).SetAsInteger(address);
            bool isCcuType = false;
            for (const auto& t : ccuTypes) isCcuType = isCcuType || t == type;
            if (isCcuType) {
                // A type that the library does not list starts from the value 0.
                const auto lib = library.find(type);
                dov.FieldByName(dfield::kCcuDovValue)
                    .SetAsInteger(CcuDovValue(type, lib == library.end() ? 0 : lib->second,
                                              cabinet && cabinet->portsInUse, cabinets.size() > 1,
                                              static_cast<int>(dov.FieldByName(dfield::kParam1).AsInteger()),
                                              static_cast<int>(slot)));
            }
            dov.Post();
        } else if (flag == "A") {
            dov.Edit();
            dov.FieldByName(dfield::kDovAddress).SetAsInteger(counter + 32);
            dov.Post();
        }
    }
    dov.Close();
    tx.Commit();
}

// One UPDATE without a WHERE clause, so it changes every row: "Lobby_1" becomes "LOBBY#1".
void FitScratchCabinetLabels(std::string_view tempDatabase, db::Session& session) {
    db::ExecBound(tempDatabase, "UPDATE \"CABINET.DB\" SET " + FittedLabel(cfield::kCabinetLabel), {},
                  session);
}

void FitScratchChannelLabels(std::string_view tempDatabase, db::Session& session) {
    namespace a = core::asmfield;
    // Collects the eight assignments into one SET list, so each row is updated once rather than
    // eight times.
    std::string set;
    for (const std::string_view label :
         {a::kChannel1Label, a::kChannel2Label, a::kChannel3Label, a::kChannel4Label, a::kChannel5Label,
          a::kChannel6Label, a::kChannel7Label, a::kChannel8Label})
        set += (set.empty() ? "" : ", ") + FittedLabel(label);
    db::ExecBound(tempDatabase, "UPDATE \"ASM.DB\" SET " + set, {}, session);
}

}  // namespace qor::cabinet
