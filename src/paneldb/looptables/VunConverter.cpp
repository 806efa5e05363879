// The Vun loop controller's tables.
#include "paneldb/looptables/VunConverter.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <system_error>
#include <tuple>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/DamagedTableText.h"
#include "core/DeviceSerialNumbers.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/PanelConversions.h"
#include "core/SharedTableFields.h"
#include "loopdevices/ChoiceLists.h"
#include "loopdevices/DeviceObjects.h"
#include "loopdevices/LoopController.h"
#include "paneldb/looptables/CorvelCommon.h"
#include "paneldb/looptables/LoopTablesInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"

namespace qor::paneldb {

namespace mt = core::moduletype;
namespace dovfield = core::dovfield;
namespace okind = core::objectkind;

namespace {

// Entries are packed eight to a byte, the lowest entry in the highest bit. Entry 10 goes to byte
// offset + 1 with mask 0x20. The bit is only ever set, so two devices sharing an entry add up.
void SetEntryBit(std::vector<std::uint8_t>& b, std::size_t offset, int entry) {
    b[offset + static_cast<std::size_t>(entry) / 8] |= static_cast<std::uint8_t>(0x80u >> (entry % 8));
}
// Unlike SetEntryBit this also clears, so the last device written to an entry decides the bit.
void AssignBit(std::uint8_t& b, std::uint8_t mask, bool on) { b = on ? (b | mask) : (b & ~mask); }
// Takes two characters at positions 0, 3 and 6 and skips the separators: "12.34.56" gives the
// bytes for 12, 34 and 56. The size test keeps substr from throwing on a short text, whose
// remaining bytes stay untouched; a part that is no number counts as 0.
void Bcd3(std::vector<std::uint8_t>& b, std::size_t at, const std::string& text) {
    for (std::size_t i = 0; i < 3; ++i)
        if (i * 3 < text.size()) b[at + i] = BcdByte(core::StrToIntDef(text.substr(i * 3, 2), 0));
}

struct Behaviour {
    std::int32_t personality = 0, slot1 = 0, slot2 = 0, slot3 = 0;
    bool supervision = false, fastPoll = false, alarmType = false, fourState = false;
    std::string wiring;
    std::int32_t latching = 0;
};

}  // namespace

// Maps a stored address to its place in the 256-entry tables. Loop 1 starts at entry 1 and loop 2
// at 129: 1005 gives 5, and 2001 gives 2001 - 1872 = 129. An address below 1000 gives -1, which
// the table builders skip; one that does not fit gives 0.
int TLoopConvObj::EntryOf(int address, bool twoBanks) {
    if (address < 1000) return -1;
    if (twoBanks) {
        const int key = loopdevices::KeyOfStored(address);
        const int loop = key / 1000, n = key % 1000;
        // An address in the second bank is folded onto the first, so a device and its companion
        // get the same entry. The builders in Convert rely on this when they choose between
        // assigning and ORing.
        const int place = n > loopdevices::kAddressesPerBank ? n - loopdevices::kAddressesPerBank : n;
        if (loop == 1 && place <= loopdevices::kAddressesPerBank) return place;
        if (loop == 2 && place <= loopdevices::kAddressesPerBank) return 128 + place;
        return 0;
    }
    const int e = address < 2000 ? address - 1000 : address - 1872;
    // 2127 is the last loop 2 address that fits, at entry 255; 2128 would be 256, past the end of
    // the tables, and becomes 0.
    return e > 255 ? 0 : e;
}

TVunConv::TVunConv(loopdevices::TConversionContext context) : TConversion(0), context_(std::move(context)) {}

// Each table builder in Convert ends here. FileName is set before the write is tried, and
// TableDone is reached only when the write succeeded, so a failed table is not counted.
void TVunConv::Write(TLoopConvObj& image) const {
    const auto path = core::GetLoopCardTransmitFile(Cabinet, Slot, image.Name(), context_.Session());
    image.FileName = path.string();
    try {
        // The folder must exist before the atomic write can place its file there.
        fs::EnsureDirectory(path.parent_path());
        fs::WriteFileAtomic(path, image.Bytes());
    } catch (const std::exception& e) {
        // Gets the first chance to handle the failure; what it does not pass on is wrapped below
        // with the table name, the path and the cause.
        core::PassOnTableOrFileFailure(e, "Error writing the table " + image.Name());
        throw loopdevices::ELoopTableError("Error writing the table " + image.Name() + " (" + path.string() +
                                           "): " + e.what());
    }
    TableDone();
}

// Besides copying, this sets codeLevel_, which Convert reads for the personality check, the matrix
// width and the EECRDINF level byte. It therefore has to run before the tables are built.
void TVunConv::CopyMarketTables() {
    db::Session& s = context_.Session();
    const loopdevices::TMarketRow market = loopdevices::ReadMarketRow(context_);
    // The level is the version rank plus 200, so rank 3 gives 203, the first level with wide
    // matrices and the personality check.
    codeLevel_ = static_cast<int>(core::GetCabinetVersionRank(Cabinet, "VUNX", mt::kVunFamily)) + 200;
    const auto source = std::filesystem::path(core::GetAliasPath("TAV_GLOBAL", s)) / "MARKET" /
                        market.directory /
                        loopdevices::MarketVersionFolder(context_, Cabinet, Slot, mt::kVunFamily, "VUNX");
    const std::string brand = context_.brandCode == 2 ? "BRND0001" : "BRND0000";
    // The first name of a pair can depend on the market or the brand, while the second is fixed.
    const std::vector<std::pair<std::string, std::string>> files = {{market.sensitivityTable, "ALTSENS"},
                                                                    {market.cardStatTable, "ISTTOCS"},
                                                                    {brand, "BRNDCOMP"},
                                                                    {"cnt2slot", "cnt2slot"},
                                                                    {"devtopro", "devtopro"},
                                                                    {"eeprofil", "eeprofil"},
                                                                    {"heatris1", "heatris1"},
                                                                    {"heatris2", "heatris2"},
                                                                    {"anlgcort", "anlgcort"}};
    CopyMarketFiles(Cabinet, Slot, source, files, s);
}

// Works in three stages: load the controller and copy the market tables, read the database rows
// the builders need, then run one step per table. The steps capture this function's locals by
// reference, so they must run before it returns.
void TVunConv::Convert() {
    db::Session& s = context_.Session();
    loopdevices::TVunLoopController controller(
        Cabinet, Slot, "", "", loopdevices::MarketSettings{context_.marketKeyMask, context_.IsMarket10()});
    controller.LoadAll();
    // A cancel here comes before the first file is copied.
    if (CancelRequested()) return;
    CopyMarketTables();
    TableDone();

    // The controller's stored rows with their behaviour, and the library's model types.
    struct Row {
        std::int32_t address, model, tav, personality;
    };
    std::vector<Row> rows;
    // Keyed by model and TavIndex; if the library repeats a pair, the row read last wins.
    std::map<std::pair<std::int32_t, std::int32_t>, Behaviour> behaviours;
    std::map<std::int32_t, std::int32_t> modelTypes;
    bool haveLpc = false;
    bool loop2Balanced = false, loop2Mapping = false, dualLoop = false;
    std::string loop1Class, loop2Class;
    std::int32_t lpcCabinet = 0;
    {
        db::ReadScope scope(s);
        db::Query q(s);
        q.SetDatabaseName("TAV_WORK");
        q.SetSQL(
            "SELECT DeviceAddress, ModelID, TavIndex, PersonalityCode FROM \"LOOPDEVICE.DB\" WHERE "
            "CabinetNumber = ?1 "
            "AND SlotPosition = ?2 ORDER BY DeviceAddress");
        db::BindValues(q, {Cabinet, Slot});
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            rows.push_back(
                {IntField(q.Fields(0)), IntField(q.Fields(1)), IntField(q.Fields(2)), IntField(q.Fields(3))});
        db::Query g(s);
        g.SetDatabaseName("TAV_GLOBAL");
        g.SetSQL(
            "SELECT ModelID, TavIndex, PersonalityCode, Slot1, Slot2, Slot3, OutputSupervision, FastPoll, "
            "AlarmType, "
            "FourState, WiringClass, Latching FROM \"VunBehavior.DB\"");
        g.Open();
        for (g.First(); !g.Eof(); g.Next())
            behaviours[{IntField(g.Fields(0)), IntField(g.Fields(1))}] = {
                IntField(g.Fields(2)),        IntField(g.Fields(3)),        IntField(g.Fields(4)),
                IntField(g.Fields(5)),        g.Fields(6).AsInteger() != 0, g.Fields(7).AsInteger() != 0,
                g.Fields(8).AsInteger() != 0, g.Fields(9).AsInteger() != 0, g.Fields(10).AsString(),
                IntField(g.Fields(11))};
        g.SetSQL("SELECT ModelID, ModelType FROM \"Model.DB\"");
        g.Open();
        for (g.First(); !g.Eof(); g.Next()) modelTypes[IntField(g.Fields(0))] = IntField(g.Fields(1));
        q.SetSQL(
            "SELECT \"Cabinet Number\", \"Loop2Balanced\", \"Loop2 Mapping\", \"Dual Loop Flag\", \"Loop1 "
            "Class\", "
            "\"Loop2 Class\" FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2");
        q.Open();
        if (!q.IsEmpty()) {
            haveLpc = true;
            lpcCabinet = IntField(q.Fields(0));
            loop2Balanced = q.Fields(1).AsBoolean();
            loop2Mapping = q.Fields(2).AsBoolean();
            dualLoop = q.Fields(3).AsBoolean();
            loop1Class = q.Fields(4).AsString();
            loop2Class = q.Fields(5).AsString();
        }
    }
    // From level 203 on a behaviour counts only if its personality equals the stored one; at 202
    // and below the personality is ignored. The null result makes the builders pass over the
    // device. The pointer stays good because the map is not changed after it is loaded.
    auto behaviourOf = [&](const Row& r) -> const Behaviour* {
        auto it = behaviours.find({r.model, r.tav});
        if (it == behaviours.end()) return nullptr;
        if (codeLevel_ > 202 && it->second.personality != r.personality) return nullptr;
        return &it->second;
    };
    // The devices of the model, loop 1 then loop 2, in list order.
    std::vector<std::pair<int, int>> devices;
    // The order fixed here matters where two devices write the same entry: the later one wins an
    // assignment.
    for (int loop = 1; loop <= 2; ++loop)
        for (int i = 0; i < controller.GetDeviceCount(loop); ++i)
            devices.emplace_back(loop, controller.GetDeviceAddress(loop, i));
    // A second-bank companion shares its device's entry: it goes first, so that what a table assigns to
    // the entry is the device's own value, and what it ORs in comes from both.
    const bool twoBanks = context_.IsMarket10();
    // The partitions are stable, so within each bank the devices keep the order they were read in.
    // With a single bank no entry is shared this way and the order is left alone.
    if (twoBanks) {
        const auto secondBank = [](int address) {
            return loopdevices::KeyOfStored(address) % 1000 > loopdevices::kAddressesPerBank;
        };
        std::stable_partition(rows.begin(), rows.end(), [&](const Row& r) { return secondBank(r.address); });
        std::stable_partition(devices.begin(), devices.end(),
                              [&](const std::pair<int, int>& d) { return secondBank(d.second); });
    }
    const std::int32_t maskId = context_.IsMarket10() ? 3290 : 1210;
    auto& models = controller.ModelMgr();
    auto propInt = [&](int loop, int a, const std::string& name) {
        return core::StrToIntDef(controller.GetDeviceProperty(loop, a, name), 0);
    };

    std::vector<std::function<void()>> steps;
    // Two bytes per entry, four bits per slot: slots 2, 3 and 1 give 0x23 and 0x10. The values are
    // ORed in, so a companion's slots join its device's. Entry 0 is skipped too, so an address
    // that does not fit writes nothing.
    steps.emplace_back([&] {
        TLoopConvObj t("XDVTYPDA", 512);
        for (const Row& r : rows) {
            const int e = TLoopConvObj::EntryOf(r.address, twoBanks);
            const Behaviour* b = behaviourOf(r);
            if (e <= 0 || !b) continue;
            t.Bytes()[2 * static_cast<std::size_t>(e)] |=
                static_cast<std::uint8_t>(((b->slot1 & 0x0F) << 4) | (b->slot2 & 0x0F));
            t.Bytes()[2 * static_cast<std::size_t>(e) + 1] |=
                static_cast<std::uint8_t>((b->slot3 & 0x0F) << 4);
        }
        Write(t);
    });
    // Four bytes per entry, two words with the high byte first. A device whose model is not in the
    // library is skipped and its entry left as it was; a sounder base, a model type of 512 or more
    // and the two listed models get zeros.
    steps.emplace_back([&] {
        TLoopConvObj t("LEDDA", 1024);
        loopdevices::TSounderBaseInquiry sounder;
        for (const Row& r : rows) {
            const int e = TLoopConvObj::EntryOf(r.address, twoBanks);
            auto type = modelTypes.find(r.model);
            if (e < 0 || type == modelTypes.end()) continue;
            std::uint16_t w1 = 0, w2 = 0;
            if (!(type->second >= 512 || r.model == 3225024 || r.model == 3225025 ||
                  sounder.IsSounderBase(Cabinet, Slot, r.address))) {
                w1 = loop2Balanced ? 0xC0C0 : 0;
                w2 = 0xFFFF;
            }
            auto& b = t.Bytes();
            const auto at = 4 * static_cast<std::size_t>(e);
            b[at] = static_cast<std::uint8_t>(w1 >> 8);
            b[at + 1] = static_cast<std::uint8_t>(w1 & 0xFF);
            b[at + 2] = static_cast<std::uint8_t>(w2 >> 8);
            b[at + 3] = static_cast<std::uint8_t>(w2 & 0xFF);
        }
        Write(t);
    });
    steps.emplace_back([&] {
        TLoopConvObj t("DEVBHVDA", 512);
        // Entries 1 to 127 and 129 to 255 start with the four-state bit on, and 0 and 128 do not.
        // An entry whose device has no matching behaviour keeps this start value.
        for (int e = 1; e <= 255; ++e)
            if (e <= 127 || e >= 129) t.Bytes()[2 * static_cast<std::size_t>(e)] = 0x04;
        loopdevices::TSounderBaseInquiry sounder;
        for (const Row& r : rows) {
            const int e = TLoopConvObj::EntryOf(r.address, twoBanks);
            const Behaviour* b = behaviourOf(r);
            if (e < 0 || !b) continue;
            std::uint8_t& v = t.Bytes()[2 * static_cast<std::size_t>(e)];
            // Bits are assigned, not ORed, so a device that follows its companion replaces what
            // the companion left in these bits.
            AssignBit(v, 0x80, b->supervision);
            AssignBit(v, 0x40, r.tav == okind::kSounder);
            AssignBit(v, 0x20, sounder.IsSounderBase(Cabinet, Slot, r.address));
            AssignBit(v, 0x10, b->fastPoll);
            AssignBit(v, 0x08, b->alarmType);
            bool four = b->fourState;
            // For these Market 10 models the library's four-state flag is overruled: model 3225026
            // always has it, the others only when their Sensitivity property is "1".
            if (context_.IsMarket10() && r.model >= 3225000) {
                const int key = loopdevices::KeyOfStored(r.address);
                four =
                    r.model == 3225026 || controller.GetDeviceProperty(key / 1000, key, "Sensitivity") == "1";
            }
            AssignBit(v, 0x04, four);
            AssignBit(v, 0x02, b->wiring == "A");
            // 0 sets the bit, 1 clears it and 255 makes it the opposite of the controller's Loop2
            // Mapping flag. With another value the bit stays as it is.
            if (b->latching == 0)
                AssignBit(v, 0x01, true);
            else if (b->latching == 1)
                AssignBit(v, 0x01, false);
            else if (b->latching == 255)
                AssignBit(v, 0x01, !loop2Mapping);
        }
        Write(t);
    });
    // The first byte of an entry holds the primary settings, the second the alternate ones.
    // Outside Market 10 only sensor models are written.
    steps.emplace_back([&] {
        TLoopConvObj t("ASENSINX", 512);
        for (const auto& [loop, a] : devices) {
            const int e = TLoopConvObj::EntryOf(a, twoBanks);
            const std::int32_t model = controller.GetModelID(loop, a), tav = controller.GetTavIndex(loop, a);
            if (e < 0 || (!context_.IsMarket10() && !models.IsSensorModel(model))) continue;
            const bool sens = context_.IsMarket10() || tav != okind::kPhoto;
            const bool heat = models.HasHeatSensor(model), pre = tav == okind::kPhotoCo;
            // Sensitivity sits in the low bits, pre-alarm from bit 3 and heat from bit 5:
            // sensitivity 3, pre-alarm 1 and heat 2 give 3 + 8 + 64 = 75. The parts are not
            // masked, so a value too large for its field would run into the next.
            const int primary = (sens ? propInt(loop, a, "Sensitivity") : 0) |
                                (heat ? propInt(loop, a, "Heat") << 5 : 0) |
                                (pre ? propInt(loop, a, "PreAlarm") << 3 : 0);
            const int alternate = (sens ? propInt(loop, a, "AltSensitivity") : 0) |
                                  (heat ? propInt(loop, a, "AltHeat") << 5 : 0) |
                                  (pre ? propInt(loop, a, "AltPreAlarm") << 3 : 0);
            // ORed in so that a device and its companion, which can each carry a part of the
            // settings, both end up in the shared entry.
            t.Bytes()[2 * static_cast<std::size_t>(e)] |= static_cast<std::uint8_t>(primary);
            t.Bytes()[2 * static_cast<std::size_t>(e) + 1] |= static_cast<std::uint8_t>(alternate);
        }
        Write(t);
    });
    steps.emplace_back([&] {
        TLoopConvObj t("ALMVRFY", 512);
        for (const auto& [loop, a] : devices) {
            const int e = TLoopConvObj::EntryOf(a, twoBanks);
            if (e < 0 || controller.GetTavIndex(loop, a) != okind::kSmokeVerify) continue;
            const int v = propInt(loop, a, "Verification"), alt = propInt(loop, a, "AltVerification");
            // The value goes into the high four bits and bit 0 marks it as present: 3 becomes
            // 0x31. Zero stays 0 without the mark. The byte has room for values up to 15.
            t.Bytes()[2 * static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(v ? (v << 4) | 1 : 0);
            t.Bytes()[2 * static_cast<std::size_t>(e) + 1] =
                static_cast<std::uint8_t>(alt ? (alt << 4) | 1 : 0);
        }
        Write(t);
    });
    steps.emplace_back([&] {
        {
            // The version is stored inside the step, so a cancel before this table leaves the
            // LPC.DB row unchanged.
            db::Query q(s);
            q.SetDatabaseName("TAV_WORK");
            q.SetSQL(
                "UPDATE \"LPC.DB\" SET \"Version\" = ?1 WHERE \"Cabinet Number\" = ?2 AND \"Slot Position\" "
                "= ?3");
            db::BindValues(q, {context_.versionNumber, Cabinet, Slot});
            q.ExecSQL();
        }
        std::int32_t dov = 0;
        {
            db::Query q(s);
            q.SetDatabaseName("TAV_WORK");
            q.SetSQL("SELECT " + dovfield::kDovAddress + " FROM \"DOV.DB\" WHERE " +
                     dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition +
                     " "
                     "= ?2 "
                     "AND " +
                     dovfield::kFunctionFlag + " = 'L'");
            db::BindValues(q, {Cabinet, Slot});
            q.Open();
            if (!q.IsEmpty()) dov = IntField(q.Fields(0));
        }
        // The fields have fixed places in the 60 bytes, and the eight stamp characters at 52 to 59
        // fill it to the end. Anything longer would write past the image.
        TLoopConvObj t("EECRDINF", 60);
        auto& b = t.Bytes();
        b[0] = static_cast<std::uint8_t>(dov & 0xFF);
        // Without an LPC.DB row these bytes are not filled in; the version is still written at 45,
        // which does not depend on the row.
        if (haveLpc) {
            b[1] = static_cast<std::uint8_t>(lpcCabinet & 0xFF);
            b[4] = dualLoop;
            // Only a class that begins with "B" gives 0; an empty one gives 1 as well.
            b[5] = loop1Class.starts_with("B") ? 0 : 1;
            b[6] = loop2Class.starts_with("B") ? 0 : 1;
            Bcd3(b, 13, context_.versionNumber);
        }
        b[7] = 2;
        // High byte first, the reverse of the year at 50.
        b[10] = static_cast<std::uint8_t>((context_.vunTestTime >> 8) & 0xFF);
        b[11] = static_cast<std::uint8_t>(context_.vunTestTime & 0xFF);
        const db::TimeStamp now = context_.Now();
        b[19] = BcdByte(now.date.month);
        b[20] = BcdByte(now.date.day);
        b[21] = BcdByte(now.date.year % 100);
        Bcd3(b, 25, context_.programVersion);
        // Removes the 200 that CopyMarketTables added and counts from one, so level 203 is written
        // as 4.
        b[31] = BcdByte(codeLevel_ - 200 + 1);
        // At most eight characters go in, at 36 to 43; a longer project name is cut and a shorter
        // one leaves the rest untouched.
        for (std::size_t i = 0; i < 8 && i < context_.projectName.size(); ++i)
            b[36 + i] = static_cast<std::uint8_t>(context_.projectName[i]);
        Bcd3(b, 45, context_.versionNumber);
        // The year is the one field of the table kept low byte first.
        const int years = now.date.year - 1996;
        // 2024 gives 28, so byte 50 is 28 and byte 51 is 0.
        b[50] = static_cast<std::uint8_t>(years & 0xFF);
        b[51] = static_cast<std::uint8_t>((years >> 8) & 0xFF);
        const std::string stamp = TwoDigits(now.date.month) + TwoDigits(now.date.day) +
                                  TwoDigits(now.time.hour) + TwoDigits(now.time.minute);
        for (std::size_t i = 0; i < 8; ++i) b[52 + i] = static_cast<std::uint8_t>(stamp[i]);
        Write(t);
    });
    // Read while the steps are being set up, not when they run. Both stay 0 if the project table
    // is empty.
    std::int32_t silence = 0, drill = 0;
    {
        db::Query q(s);
        q.SetDatabaseName("TAV_WORK");
        q.SetSQL("SELECT \"Alarm Silence Response\", \"Drill Response\" FROM \"PV_PROJ.DB\"");
        q.Open();
        if (!q.IsEmpty()) {
            silence = IntField(q.Fields(0));
            drill = IntField(q.Fields(1));
        }
    }
    // A matrix row has one bit per entry: 64 bytes from level 203 on, 32 below. Entries end at
    // 255, so they need just the first 32 bytes of a row; the wider row moves where the next one
    // starts.
    const bool wide = codeLevel_ >= 203;
    const std::size_t row = wide ? 64 : 32;
    // Seven bit rows, one after another. In wide form entry 130 of row 3 is byte 3 * 64 + 16 =
    // 208, mask 0x20. Bits are only set, so a shared entry has a bit when either device calls for
    // it.
    steps.emplace_back([&] {
        TLoopConvObj t("CORRMTRX", 7 * row);
        for (const auto& [loop, a] : devices) {
            const int e = TLoopConvObj::EntryOf(a, twoBanks);
            if (e < 0) continue;
            const std::int32_t tav = controller.GetTavIndex(loop, a), model = controller.GetModelID(loop, a);
            auto& b = t.Bytes();
            if (tav == okind::kCommonAlarmOutput || tav == okind::kNonSilenceableCommonAlarmOutput)
                SetEntryBit(b, 0, e);
            if (tav == okind::kCommonTroubleOutput || tav == okind::kNonSilenceableCommonTroubleOutput)
                SetEntryBit(b, row, e);
            if (tav == okind::kCommonSprinklerSupervisoryOutput ||
                tav == okind::kNonSilenceableCommonSprinklerSupervisoryOutput)
                SetEntryBit(b, 2 * row, e);
            if (tav == okind::kCommonMonitorOutput || tav == okind::kNonSilenceableCommonMonitorOutput)
                SetEntryBit(b, 3 * row, e);
            const bool flag = models.IsSensorModel(model) && controller.IsSensorFlagPropertyOn(loop, a);
            // Used twice with different responses: a drill output counts only when the response
            // passed in is 3, the other kinds whatever it is.
            auto special = [&](std::int32_t response) {
                return flag || tav == okind::kStandaloneAlarmOutput || tav == okind::kCommonAlarmOutput ||
                       tav == okind::kSounder || tav == okind::kNonSilenceableCommonAlarmOutput ||
                       (tav == okind::kDrillOutput && response == 3);
            };
            if (special(drill)) SetEntryBit(b, 4 * row, e);
            if (models.IsModuleModel(model) && propInt(loop, a, "StandAlone") == 1)
                SetEntryBit(b, 5 * row, e);
            // This row is the inverse: it marks the devices that are not special under the silence
            // response. An entry without a device stays unmarked, so it can not be read as a
            // special one.
            if (!special(silence)) SetEntryBit(b, 6 * row, e);
        }
        Write(t);
    });
    // Only sensors with their flag property on are written, in the first three of the six rows;
    // the loop below does not touch the other three.
    steps.emplace_back([&] {
        TLoopConvObj t("LCORRMTR", 6 * row);
        for (const auto& [loop, a] : devices) {
            const int e = TLoopConvObj::EntryOf(a, twoBanks);
            if (e < 0 || !models.IsSensorModel(controller.GetModelID(loop, a)) ||
                !controller.IsSensorFlagPropertyOn(loop, a))
                continue;
            const std::int32_t mask = core::StrToIntDef(
                controller.GetDeviceProperty(loop, a, controller.GetPropertyFieldName(loop, a, maskId)), 0);
            loopdevices::TChoiceList choices;
            int itemIndex = -1;
            models.PropertyMgr().GetValueChoices(loop, a, itemIndex, choices, maskId);
            for (int k = 0; k < 3; ++k) {
                // A missing choice, or one that is not a TUpdateObj, for which the pointer cast
                // gives null, leaves 0 and so clears the bit instead of failing.
                std::int32_t value = 0;
                if (k < choices.Count())
                    if (const auto* u = dynamic_cast<const loopdevices::TUpdateObj*>(choices.Object(k)))
                        value = u->NewValue;
                std::uint8_t& byte =
                    t.Bytes()[static_cast<std::size_t>(k) * row + static_cast<std::size_t>(e) / 8];
                // Row k gets the bit when the property's mask contains choice k: with choices 1, 2
                // and 4, a mask of 5 sets rows 0 and 2. Clearing matters for a shared entry, where
                // the device must replace its companion's bits.
                AssignBit(byte, static_cast<std::uint8_t>(0x80u >> (e % 8)), (mask & value) != 0);
            }
        }
        Write(t);
    });
    steps.emplace_back([&] {
        TLoopConvObj t("INSTATDA", 256);
        for (const auto& [loop, a] : devices) {
            const int e = TLoopConvObj::EntryOf(a, twoBanks);
            if (e < 0) continue;
            const int tav = controller.GetTavIndex(loop, a);
            // The range tests depend on the numeric order of the object kinds. A kind added or
            // renumbered inside one of these ranges would change which devices get 19.
            const bool listed =
                (tav >= okind::kDamperControl && tav <= okind::kFanControl) || tav == okind::kLed ||
                tav == okind::kIsolator ||
                (tav >= okind::kStandaloneAlarmOutput && tav <= okind::kCommonSprinklerSupervisoryOutput) ||
                (tav >= okind::kControl && tav <= okind::kSounder) || tav == okind::kMessage ||
                tav == okind::kGroupAudibleOutput || tav == okind::kGroupVisibleOutput ||
                (tav >= okind::kNonSilenceableCommonAlarmOutput &&
                 tav <= okind::kNonSilenceableCommonSprinklerSupervisoryOutput);
            t.Bytes()[static_cast<std::size_t>(e)] =
                static_cast<std::uint8_t>(listed ? 19 : controller.GetCCUIndex(loop, a));
        }
        Write(t);
    });
    steps.emplace_back([&] {
        TLoopConvObj t("IN2STATD", 256);
        for (const auto& [loop, a] : devices) {
            const int e = TLoopConvObj::EntryOf(a, twoBanks);
            if (e < 0) continue;
            const int ccu = controller.GetCCUIndex(loop, a);
            // The CCU index 128 is tested first, so such a device gets 130 even when it is a
            // module.
            t.Bytes()[static_cast<std::size_t>(e)] = ccu == 128 ? 130
                                                     : models.IsModuleModel(controller.GetModelID(loop, a))
                                                         ? 11
                                                         : 7;
        }
        Write(t);
    });
    steps.emplace_back([&] {
        TLoopConvObj t("TRBLTDA", 256, 29);
        for (const auto& [loop, a] : devices) {
            const int e = TLoopConvObj::EntryOf(a, twoBanks);
            // Writing 29 outright matters with two banks: it replaces a 129 that the companion
            // left in the shared entry.
            if (e >= 0)
                t.Bytes()[static_cast<std::size_t>(e)] = controller.GetCCUIndex(loop, a) == 128 ? 129 : 29;
        }
        Write(t);
    });
    // The steps run in the order they were added, and a cancel is noticed between tables, not
    // inside one. Tables written by then stay on disk, and an exception from a step ends the run
    // the same way.
    for (auto& step : steps) {
        if (CancelRequested()) return;
        step();
    }
}

}  // namespace qor::paneldb
