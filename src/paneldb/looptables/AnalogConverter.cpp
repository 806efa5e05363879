// The analog addressable controller's tables.
#include "paneldb/looptables/AnalogConverter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/DamagedTableText.h"
#include "core/DeviceSerialNumbers.h"
#include "core/LoopDeviceFields.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/PanelConversions.h"
#include "core/SharedTableFields.h"
#include "loopdevices/LoopDeviceFields.h"
#include "paneldb/looptables/CorvelCommon.h"
#include "paneldb/looptables/LoopTablesInternal.h"
#include "paneldb/run/WorkItems.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/VersionText.h"

namespace qor::paneldb {

namespace mfield = loopdevices::modulefield;
namespace sfield = loopdevices::sensorfield;
namespace okind = core::objectkind;
namespace logicdevfield = core::logicdevfield;
namespace dovfield = core::dovfield;

namespace mt = core::moduletype;

namespace {

// Bits count from the high end of each byte, so n = 10 sets 0x20 in the row's second byte. A
// negative n, or one past the row's last bit, is dropped without an error, which keeps an odd
// address from spilling into the next row of the same table. The caller must supply a buffer of at
// least offset + rowBytes bytes.
void SetBit(std::vector<std::uint8_t>& b, std::size_t offset, std::size_t rowBytes, std::int32_t n) {
    if (n < 0 || static_cast<std::size_t>(n) / 8 >= rowBytes) return;
    b[offset + static_cast<std::size_t>(n) / 8] |= static_cast<std::uint8_t>(0x80u >> (n % 8));
}

// These lists are matched against the whole model text, so even the space before a parenthesis
// counts: "M201E (Unsupervised)" has one, "TC810E(Unsupervised)" has none. A module whose model is
// here gets bit 0x40 in its first behaviour byte from level 104.
const std::vector<std::string> kListA = {"M210E-CZ",   "M512ME",     "TC841A1000",
                                         "TC841E1002", "TC841E1019", "RZB12-6"};
// From level 104 a module with one of these models goes without bit 0x80 of the first behaviour
// byte, even when its Tav Index lies in the ranges that set it.
const std::vector<std::string> kListB = {"M221E",      "M201E (Unsupervised)", "M201E-240",
                                         "TC809E1068", "TC810E(Unsupervised)", "TC810E1040"};
// A module with one of these models gets bit 0x08 in its second behaviour byte, which exists from
// level 104.
const std::vector<std::string> kListC = {"M201E (Standard)",
                                         "M201E (High Current)",
                                         "M201E (Unsupervised)",
                                         "M201E-240",
                                         "M210E",
                                         "M210E-CZ",
                                         "M220E",
                                         "M221E",
                                         "M512ME",
                                         "M500FP",
                                         "TC810E(Standard)",
                                         "TC810E(High Current)",
                                         "TC810E(Unsupervised)",
                                         "TC810E1040",
                                         "TC809",
                                         "TC809E1068",
                                         "TC809E1050",
                                         "TC841A1000",
                                         "TC841E1002",
                                         "TC841E1019"};
// Consulted for sensors, not modules: a match sets 0x10 in the second behaviour byte.
const std::vector<std::string> kListD = {"6500", "TC847A"};
bool InList(const std::string& model, const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), model) != list.end();
}

}  // namespace

// The kind is reduced to the generation, which decides the key of the market version folder in
// CopyMarketFiles. The tables that Convert builds itself do not depend on it.
TSysSensConv::TSysSensConv(int level, int kind, loopdevices::TConversionContext context)
    : TConversion(level),
      secondGeneration_(kind == kind::kAnalogAddressable1),
      context_(std::move(context)) {}

// The result has to keep the "xx.yy.zz" shape, because the card information cuts two digits at
// positions 0, 3 and 6. A level without a case, such as 101, gives zeros rather than an error.
std::string TSysSensConv::LevelText(int level) {
    switch (level) {
        case 100:
            return "01.00.00";
        case 103:
            return "03.00.00";
        case 104:
            return "04.00.00";
        case 105:
            return "05.00.00";
        default:
            return "00.00.00";
    }
}

// Loads the project rows into memory under one read scope, so that the table steps of Convert work
// from one set of data. It refills devices_, so pointers obtained from Sensors() or Modules()
// before the call must not be used after it.
void TSysSensConv::Read() {
    db::Session& s = context_.Session();
    db::ReadScope scope(s);
    devices_.clear();
    // Binds the cabinet as ?1 and the slot as ?2, so SQL passed in must number its parameters that
    // way. The queries below without a slot condition open themselves instead.
    auto open = [&](db::Query& q, const char* alias, const std::string& sql) {
        q.SetDatabaseName(alias);
        q.SetSQL(sql);
        db::BindValues(q, {Cabinet, Slot});
        q.Open();
    };
    // The rows of this loop controller's slot, each table's named through its own fields.
    const auto atSlot = [](const auto& cabinet, const auto& slot) {
        return " WHERE " + cabinet + " = ?1 AND " + slot + " = ?2";
    };
    const std::string where = " WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2";
    {
        // Fields are fetched by position, so a column added in the middle of the SELECT shifts the
        // indexes below it. Rows come by address and then function flag; where several share an
        // address, a table that assigns its byte keeps the value of the last one.
        db::Query q(s);
        open(q, "TAV_WORK",
             "SELECT " + mfield::kDeviceAddress + ", " + mfield::kLoopNumber + ", " + mfield::kTavIndex +
                 ", " + mfield::kCcuIndex + ", " + mfield::kPersonalityCode + ", " + mfield::kModel + ", " +
                 mfield::kFunctionFlag + ", " + mfield::kAlarmVerification + ", " +
                 mfield::kAltAlarmVerification + ", " + mfield::kMaxDeltaCount + ", " + mfield::kClassA +
                 ", " + mfield::kFastPolling + ", " + mfield::kSoftShort + ", " + mfield::kStandaloneAlarm +
                 " FROM \"MODULE.DB\"" + atSlot(mfield::kCabinetNumber, mfield::kSlotPosition) +
                 " ORDER BY " + mfield::kDeviceAddress + ", " + mfield::kFunctionFlag);
        for (q.First(); !q.Eof(); q.Next()) {
            Device d;
            d.module = true;
            d.address = IntField(q.Fields(0));
            d.loop = IntField(q.Fields(1));
            d.tav = IntField(q.Fields(2));
            d.ccu = IntField(q.Fields(3));
            d.personality = IntField(q.Fields(4));
            d.model = q.Fields(5).AsString();
            d.functionFlag = q.Fields(6).AsString();
            // A module's verification is a yes/no value with fields of its own, while a sensor's
            // is a number in vfy and altVfy. ALMVRFY handles the two separately for that reason.
            d.boolVfy = q.Fields(7).AsBoolean();
            d.boolAltVfy = q.Fields(8).AsBoolean();
            d.maxDelta = IntField(q.Fields(9));
            d.classA = q.Fields(10).AsBoolean();
            d.fastPolling = q.Fields(11).AsBoolean();
            d.softShort = q.Fields(12).AsBoolean();
            d.standalone = q.Fields(13).AsBoolean();
            devices_.push_back(std::move(d));
        }
    }
    {
        // Sensors join the same vector behind the modules, told apart by `module` staying false.
        // Their function flag is used for sorting but not stored, so functionFlag stays empty for
        // them.
        db::Query q(s);
        open(q, "TAV_WORK",
             "SELECT " + sfield::kDeviceAddress + ", " + sfield::kLoopNumber + ", " + sfield::kTavIndex +
                 ", " + sfield::kCcuIndex + ", " + sfield::kPersonalityCode + ", " + sfield::kModel + ", " +
                 sfield::kSensitivity + ", " + sfield::kAltSensitivity + ", " + sfield::kPreAlarm + ", " +
                 sfield::kAltPreAlarm + ", " + sfield::kAlarmVerification + ", " +
                 sfield::kAltAlarmVerification + ", " + sfield::kWtmDelay + ", " + sfield::kSoftShort + ", " +
                 sfield::kFastPolling + " FROM \"SENSOR.DB\"" +
                 atSlot(sfield::kCabinetNumber, sfield::kSlotPosition) + " ORDER BY " +
                 sfield::kDeviceAddress + ", " + sfield::kFunctionFlag);
        for (q.First(); !q.Eof(); q.Next()) {
            Device d;
            d.address = IntField(q.Fields(0));
            d.loop = IntField(q.Fields(1));
            d.tav = IntField(q.Fields(2));
            d.ccu = IntField(q.Fields(3));
            d.personality = IntField(q.Fields(4));
            d.model = q.Fields(5).AsString();
            d.sens = IntField(q.Fields(6));
            d.altSens = IntField(q.Fields(7));
            d.pre = IntField(q.Fields(8));
            d.altPre = IntField(q.Fields(9));
            d.vfy = IntField(q.Fields(10));
            d.altVfy = IntField(q.Fields(11));
            // Just the presence of a delay is kept: any nonzero number counts as true.
            d.wtm = q.Fields(12).AsInteger() != 0;
            d.softShort = q.Fields(13).AsBoolean();
            d.fastPolling = q.Fields(14).AsBoolean();
            devices_.push_back(std::move(d));
        }
    }
    {
        db::Query q(s);
        // The address range 101 to 199 also protects EEPARTPDO, which uses address - 101 as an
        // index: 0 to 98 in 128 bytes. Widening the range here means checking that table too.
        open(q, "TAV_WORK",
             "SELECT " + logicdevfield::kDeviceAddress + ", " + logicdevfield::kGroupAddress +
                 " FROM \"LOGICDEV.DB\"" +
                 atSlot(logicdevfield::kCabinetNumber, logicdevfield::kSlotPosition) + " AND " +
                 logicdevfield::kFunctionFlag + " = 'L' AND " + logicdevfield::kDeviceAddress +
                 " >= 101 AND " + logicdevfield::kDeviceAddress +
                 " <= 199 "
                 "AND " +
                 logicdevfield::kGroupDov + " = 23");
        partitions_.clear();
        for (q.First(); !q.Eof(); q.Next())
            partitions_.emplace_back(IntField(q.Fields(0)), IntField(q.Fields(1)));
    }
    {
        db::Query q(s);
        open(q, "TAV_WORK",
             "SELECT \"Loop1 Class\", \"Loop2 Class\", \"Loop2Balanced\", \"Loop2 Mapping\" FROM \"LPC.DB\"" +
                 where);
        // Cleared first, so a slot without a row ends up with empty classes and false flags
        // instead of values from an earlier read.
        lpc_ = {};
        if (!q.IsEmpty())
            lpc_ = {q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsBoolean(),
                    q.Fields(3).AsBoolean()};
    }
    {
        db::Query q(s);
        open(q, "TAV_WORK",
             "SELECT " + dovfield::kDovAddress + " FROM \"DOV.DB\"" +
                 atSlot(dovfield::kCabinetNumber, dovfield::kSlotPosition) + " AND " +
                 dovfield::kFunctionFlag + " = 'L'");
        // -1 marks a slot without such a row and stays distinct from a real address 0; the card
        // information turns it into 0xFF.
        dovAddress_ = q.IsEmpty() ? -1 : IntField(q.Fields(0));
    }
    types_ = TModelTypes::Read(s);
    {
        db::Query q(s);
        q.SetDatabaseName("TAV_GLOBAL");
        q.SetSQL("SELECT \"Tav Index\", \"Output Usage\" FROM \"DEV_TYPE.DB\"");
        q.Open();
        // The map covers the whole catalogue, not just this slot's devices. If a Tav Index is
        // repeated, the row read last wins.
        outputUsage_.clear();
        for (q.First(); !q.Eof(); q.Next()) outputUsage_[IntField(q.Fields(0))] = IntField(q.Fields(1));
    }
    {
        db::Query q(s);
        q.SetDatabaseName("TAV_WORK");
        q.SetSQL("SELECT \"Alarm Silence Response\", \"Drill Response\" FROM \"PV_PROJ.DB\"");
        q.Open();
        // With no project row both responses keep what they held, which is 0 on a new converter,
        // and the comparisons with 3 in CORRMTRX then fail.
        if (!q.IsEmpty()) {
            silence_ = IntField(q.Fields(0));
            drill_ = IntField(q.Fields(1));
        }
    }
}

// Returns pointers into devices_, valid until the next Read, in the order the rows were read. Once
// narrowed, addresses of 1000 and above are left out.
std::vector<const TSysSensConv::Device*> TSysSensConv::Sensors() const {
    std::vector<const Device*> out;
    for (const auto& d : devices_)
        if (!d.module && (!narrowed_ || (d.address < 1000 && (Level != 0 || d.loop == 1)))) out.push_back(&d);
    return out;
}

std::vector<const TSysSensConv::Device*> TSysSensConv::Modules() const {
    // Same lifetime as in Sensors(). When modulesFlagL_ is set, flag L alone decides and the
    // address limit no longer applies, so an L module at 1000 or above is listed again. Tables
    // indexed by address therefore need their own range test.
    std::vector<const Device*> out;
    for (const auto& d : devices_) {
        if (!d.module) continue;
        // The new-status tables replace the module rows' narrowing by the function flag, and it stays.
        if (modulesFlagL_) {
            if (d.functionFlag == "L") out.push_back(&d);
        } else if (!narrowed_ || (d.address < 1000 && (Level != 0 || d.loop == 1))) {
            out.push_back(&d);
        }
    }
    return out;
}

void TSysSensConv::Write(const std::string& name, const std::vector<std::uint8_t>& bytes,
                         bool endsStep) const {
    const auto path = core::GetLoopCardTransmitFile(Cabinet, Slot, name, context_.Session());
    // A failure is first offered to PassOnTableOrFileFailure. If that returns, the failure becomes
    // an ELoopTableError that carries the table name, the path and the cause.
    try {
        fs::EnsureDirectory(path.parent_path());
        fs::WriteFileAtomic(path, bytes);
    } catch (const std::exception& e) {
        core::PassOnTableOrFileFailure(e, "Error writing the table " + name);
        throw loopdevices::ELoopTableError("Error writing the table " + name + " (" + path.string() +
                                           "): " + e.what());
    }
    // Reached only once the file is written, so a table that failed is not reported as done.
    if (endsStep) TableDone();
}

// The order of the tests matters. A model missing from the catalogue returns 0 before personality
// 26 is considered. For a known model at level 104 or above, 26 gives 15 whatever the catalogue
// says; otherwise a nonzero Output Usage for the device's Tav Index picks familyOutput over
// family.
std::int32_t TSysSensConv::FamilyType(const Device& d) const {
    const auto& map = d.module ? types_->modules : types_->sensors;
    auto it = map.find(d.model);
    if (it == map.end()) return 0;
    if (Level >= 104 && d.personality == 26) return 15;
    auto usage = outputUsage_.find(d.tav);
    return usage != outputUsage_.end() && usage->second != 0 ? it->second.familyOutput : it->second.family;
}

void TSysSensConv::CopyMarketFiles() const {
    const loopdevices::TMarketRow market = loopdevices::ReadMarketRow(context_);
    std::string folder = loopdevices::MarketVersionFolder(context_, Cabinet, Slot, mt::kTolkFamily,
                                                          secondGeneration_ ? "TOL1" : "ZAS");
    // Comparing as text orders the folders by version because each part has two digits. Below
    // level 104, "04_00_00" is brought down to "03_00_00", while "02_00_00" stays as it is.
    if (Level < 104 && folder > "03_00_00") folder = "03_00_00";
    const auto source = std::filesystem::path(core::GetAliasPath("TAV_GLOBAL", context_.Session())) /
                        "MARKET" / market.directory / folder;
    // In each pair the left name is the library file without its extension and the right one is
    // the table it becomes. Brand code 2 selects ANLGLVL1, any other code ANLGLVL0.
    paneldb::CopyMarketFiles(
        Cabinet, Slot, source,
        {{context_.brandCode == 2 ? "ANLGLVL1" : "ANLGLVL0", "ANALGLVL"}, {market.cardStatTable, "ISTTOCS"}},
        context_.Session());
}

// The order of the tables is part of the logic. narrowed_ and modulesFlagL_ are switched on along
// the way and stay on to the end, so moving a table across one of these switches changes which
// devices it sees. Both are reset after Read so that each run starts from the full selection.
void TSysSensConv::Convert() {
    Read();
    narrowed_ = false;
    modulesFlagL_ = false;
    // Tests an address before it is used as an index. Devices outside the table, for instance at
    // 300 in a 256-entry table, are left out silently.
    auto at = [](std::int32_t address, std::size_t size) {
        return address >= 0 && static_cast<std::size_t>(address) < size;
    };
    if (Level >= 103) {
        // From here on the module and sensor rows keep the narrowing of the level-103 tables.
        narrowed_ = Cabinet != 0;
        {
            // Modules are written after sensors, so at an address held by both the module's value
            // stands. Addresses without a device stay 0.
            std::vector<std::uint8_t> b(256, 0);
            for (const auto* d : Sensors())
                if (at(d->address, 256)) b[static_cast<std::size_t>(d->address)] = 7;
            for (const auto* d : Modules())
                if (at(d->address, 256)) {
                    const int p = d->personality;
                    // Personality 44 gives 0x82 and 48 gives 0x83; 47 lies between the two cases
                    // and gets 11 like the rest.
                    b[static_cast<std::size_t>(d->address)] = p >= 41 && p <= 46 ? 0x82 : p == 48 ? 0x83 : 11;
                }
            Write("IN2STATD", b);
        }
        {
            // One set of rows feeds two files: a bit for each group number below 256, and a byte
            // for each address counted from 101. Group 10 on an L module at address 103 sets 0x20
            // in bits[1] and puts 10 in groups[2].
            std::vector<std::uint8_t> bits(32, 0), groups(128, 0);
            std::map<std::int32_t, std::int32_t> byAddress;
            for (const auto& [address, group] : partitions_) {
                // The first row of an address supplies its byte in groups, but the bits collect
                // the groups of all rows. Group 0 sets no bit.
                byAddress.try_emplace(address, group);
                if (group != 0) SetBit(bits, 0, 32, group);
            }
            for (const auto* d : Modules()) {
                auto it = byAddress.find(d->address);
                // An address found in byAddress is known to be 101 to 199, so the subtraction
                // below stays inside the 128 bytes without a range test.
                if (it != byAddress.end() && d->functionFlag == "L")
                    groups[static_cast<std::size_t>(d->address - 101)] =
                        static_cast<std::uint8_t>(it->second & 0xFF);
            }
            Write("EEPARTLTPA", bits, /*endsStep=*/false);
            Write("EEPARTPDO", groups);
        }
        {
            std::vector<std::uint8_t> b(256, 0);
            for (const auto* d : Modules())
                if (at(d->address, 256))
                    b[static_cast<std::size_t>(d->address)] = static_cast<std::uint8_t>(d->maxDelta);
            Write("EELATCHDA", b);
        }
        {
            // Must be set before the loop below calls Modules(). Below level 103 it is not set at
            // all, so the tables after this block then see modules of every function flag.
            modulesFlagL_ = true;
            std::vector<std::uint8_t> dis(48, 0), res(48, 0);
            for (const auto* d : Modules()) {
                if (d->personality == 44 || d->personality == 48) continue;
                // Turns the address into a bit number: 101 gives 0 and 150 gives 49. Adding 101
                // before the second remainder keeps a negative address from giving a negative
                // number, so the result is 0 to 100 and fits a 16-byte row.
                const std::int32_t i = ((d->address % 101) + 101) % 101;
                if (d->tav == okind::kFirstAccessInput || d->tav == okind::kSecondAccessInput)
                    SetBit(dis, 0, 16, i);
                // The second access input marks both rows of both images; the first one marks only
                // the first row of dis, through the test above.
                if (d->tav == okind::kSecondAccessInput) {
                    SetBit(dis, 16, 16, i);
                    SetBit(res, 0, 16, i);
                    SetBit(res, 16, 16, i);
                }
            }
            Write("EEDisNewStatPDO", dis, /*endsStep=*/false);
            Write("EEResPDO", res);
        }
        {
            // Filled with 29 rather than 0, so an address without a listed module reads the same
            // as one with an ordinary module.
            std::vector<std::uint8_t> b(256, 29);
            for (const auto* d : Modules())
                if (at(d->address, 256))
                    b[static_cast<std::size_t>(d->address)] = okind::IsAccessInput(d->tav) ? 0x81 : 29;
            Write("TRBLTDAD", b);
        }
        {
            std::vector<std::uint8_t> b(256, 0);
            // The values do not follow the order of the personalities (45 gives 6, 48 gives 5), so
            // they cannot be computed from them. A personality that is not listed, such as 47,
            // gives 0.
            const std::map<int, int> classes = {{6, 9},  {26, 10}, {41, 1}, {42, 2}, {43, 3},
                                                {44, 4}, {45, 6},  {46, 7}, {48, 5}};
            for (const auto* d : Modules())
                if (at(d->address, 256)) {
                    auto it = classes.find(d->personality);
                    b[static_cast<std::size_t>(d->address)] =
                        static_cast<std::uint8_t>(it == classes.end() ? 0 : it->second);
                }
            Write("DEVPERDA", b);
        }
    }
    // Cancelling is checked between tables, so a cancelled run leaves the files written so far,
    // each of them whole. The first check comes after the card information.
    auto cancel = [&] { return CancelRequested(); };
    {  // EECRDINF
        db::Query q(context_.Session());
        q.SetDatabaseName("TAV_WORK");
        // The slot's row receives the same version number that goes into the card information
        // below. No later step here reverts it if the run is cancelled.
        q.SetSQL(
            "UPDATE \"LPC.DB\" SET \"Version\" = ?1 WHERE \"Cabinet Number\" = ?2 AND \"Slot Position\" = "
            "?3");
        db::BindValues(q, {context_.versionNumber, Cabinet, Slot});
        q.ExecSQL();
        const loopdevices::TMarketRow market = loopdevices::ReadMarketRow(context_);
        // Bytes that are not assigned below stay 0. The time stamp fills the end of the image,
        // bytes 49 to 58, so the size and that offset belong together.
        std::vector<std::uint8_t> b(59, 0);
        b[0] = static_cast<std::uint8_t>(dovAddress_ < 0 ? 0xFF : dovAddress_ & 0xFF);
        b[1] = static_cast<std::uint8_t>(Cabinet & 0xFF);
        b[2] = lpc_.loop1Class == "A";
        b[5] = static_cast<std::uint8_t>(market.found ? market.id & 0xFF : 0);
        b[6] = context_.brandCode == 2 ? 1 : 2;
        // Stored inverted: a balanced loop 2 gives 0 and an unbalanced one 1.
        b[8] = lpc_.loop2Balanced ? 0 : 1;
        b[9] = lpc_.loop2Class == "A";
        // Takes the digit pairs at positions 0, 3 and 6, so "04.00.00" gives 4, 0 and 0 in three
        // bytes. Testing the start position keeps substr from throwing on a short text, and a pair
        // that is not a number counts as 0.
        auto bcd3 = [&](std::size_t at3, const std::string& text) {
            for (std::size_t i = 0; i < 3; ++i)
                if (i * 3 < text.size()) b[at3 + i] = BcdByte(core::StrToIntDef(text.substr(i * 3, 2), 0));
        };
        bcd3(12, context_.versionNumber);
        const db::TimeStamp now = context_.Now();
        b[18] = BcdByte(now.date.month);
        b[19] = BcdByte(now.date.day);
        b[20] = BcdByte(now.date.year % 100);
        const std::string program = helper::VersionFormat(context_.programVersion, 1, 3);
        for (std::size_t i = 0; i < 6 && i < program.size(); ++i)
            b[23 + i] = static_cast<std::uint8_t>(program[i]);
        bcd3(30, LevelText(Level));
        // Cut to eight characters with no terminator: a longer name fills bytes 35 to 42 and the
        // version characters follow directly at 43.
        for (std::size_t i = 0; i < 8 && i < context_.projectName.size(); ++i)
            b[35 + i] = static_cast<std::uint8_t>(context_.projectName[i]);
        const std::string& v = context_.versionNumber;
        // k counts the bytes written while i * 3 + j steps over the separators, so "01.02.03" is
        // stored as the six characters 010203.
        for (std::size_t i = 0, k = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 2; ++j, ++k)
                if (i * 3 + j < v.size()) b[43 + k] = static_cast<std::uint8_t>(v[i * 3 + j]);
        // Ten digits: years since 1996, month, day, hour and minute, so 2010 starts with 14. The
        // loop below reads exactly ten characters, so each part has to be two wide.
        const std::string stamp = TwoDigits(now.date.year - 1996) + TwoDigits(now.date.month) +
                                  TwoDigits(now.date.day) + TwoDigits(now.time.hour) +
                                  TwoDigits(now.time.minute);
        for (std::size_t i = 0; i < 10; ++i) b[49 + i] = static_cast<std::uint8_t>(stamp[i]);
        Write("EECRDINF", b);
    }
    if (cancel()) return;
    {
        // The high bits mark the sort of device: family 5 becomes 0xC5 for a sensor and 0xE5 for a
        // module. A model missing from the catalogue leaves just the mark, since FamilyType gives
        // 0.
        std::vector<std::uint8_t> b(256, 0);
        for (const auto* d : Sensors())
            if (at(d->address, 256))
                b[static_cast<std::size_t>(d->address)] = static_cast<std::uint8_t>(FamilyType(*d) | 0xC0);
        for (const auto* d : Modules())
            if (at(d->address, 256))
                b[static_cast<std::size_t>(d->address)] = static_cast<std::uint8_t>(FamilyType(*d) | 0xE0);
        Write("DEVTYPDA", b);
    }
    if (cancel()) return;
    {
        // Two bytes per address in 256 bytes leave room for addresses 0 to 127 only, hence the
        // smaller limit below.
        std::vector<std::uint8_t> b(256, 0);
        const bool pre = Level >= 103;
        for (const auto* d : Sensors())
            if (at(d->address, 128)) {
                const auto i = 2 * static_cast<std::size_t>(d->address);
                // From level 103 the pre-alarm setting shares the byte as its upper half:
                // sensitivity 5 with pre-alarm 3 gives 0x35, and below that level 0x05. The
                // sensitivity must stay under 16 or it runs into the upper half.
                b[i] = static_cast<std::uint8_t>(d->sens + (pre ? 16 * d->pre : 0));
                b[i + 1] = static_cast<std::uint8_t>(d->altSens + (pre ? 16 * d->altPre : 0));
            }
        Write("ASENSINX", b);
    }
    if (cancel()) return;
    {
        std::vector<std::uint8_t> b(512, 0);
        for (const auto* d : Sensors()) {
            if (!at(d->address, 256)) continue;
            const auto i = 2 * static_cast<std::size_t>(d->address);
            // This one model gets fixed marks instead of its verification number: 4 in both bytes
            // when it has a delay, whatever its verification, otherwise 0xE1 for each positive
            // value.
            if (d->model != "RZB12-6") {
                b[i] = static_cast<std::uint8_t>(d->vfy);
                b[i + 1] = static_cast<std::uint8_t>(d->altVfy);
            } else if (d->wtm) {
                b[i] = b[i + 1] = 4;
            } else {
                b[i] = d->vfy > 0 ? 0xE1 : 0;
                b[i + 1] = d->altVfy > 0 ? 0xE1 : 0;
            }
        }
        for (const auto* d : Modules()) {
            if (!at(d->address, 256)) continue;
            const auto i = 2 * static_cast<std::size_t>(d->address);
            // Written only when the flag is set, so a module without verification leaves the byte
            // of a sensor at the same address untouched.
            if (d->boolVfy) b[i] = 0xA4;
            if (d->boolAltVfy) b[i + 1] = 0xA4;
        }
        Write("ALMVRFY", b);
    }
    if (cancel()) return;
    {
        // Seven rows of 32 bytes, each with one bit per address from 0 to 255. Address 130 is bit
        // 0x20 of byte 16 in its row; SetBit drops addresses that do not fit.
        std::vector<std::uint8_t> b(224, 0);
        for (const auto* d : Modules()) {
            const std::int32_t t = d->tav, a = d->address;
            if (t == okind::kCommonAlarmOutput || t == okind::kNonSilenceableCommonAlarmOutput)
                SetBit(b, 0, 32, a);
            if (t == okind::kCommonTroubleOutput || t == okind::kNonSilenceableCommonTroubleOutput)
                SetBit(b, 32, 32, a);
            if (t == okind::kCommonSprinklerSupervisoryOutput ||
                t == okind::kNonSilenceableCommonSprinklerSupervisoryOutput)
                SetBit(b, 64, 32, a);
            if (t == okind::kCommonMonitorOutput || t == okind::kNonSilenceableCommonMonitorOutput)
                SetBit(b, 96, 32, a);
            if (IsOneOf(t, {okind::kStandaloneAlarmOutput, okind::kCommonAlarmOutput,
                            okind::kNonSilenceableCommonAlarmOutput}) ||
                (t == okind::kDrillOutput && drill_ == 3))
                SetBit(b, 128, 32, a);
            if (d->standalone) SetBit(b, 160, 32, a);
            // This row is a negative list: a module gets its bit unless it is one of the three
            // alarm outputs, or a drill output while silence_ is 3. The row at 128 looks at drill_
            // instead.
            if (!(IsOneOf(t, {okind::kStandaloneAlarmOutput, okind::kCommonAlarmOutput,
                              okind::kNonSilenceableCommonAlarmOutput}) ||
                  (t == okind::kDrillOutput && silence_ == 3)))
                SetBit(b, 192, 32, a);
        }
        Write("CORRMTRX", b);
    }
    if (cancel()) return;
    {
        // Modules go first here and sensors second, the reverse of DEVTYPDA, so at a shared
        // address the sensor's value stands.
        std::vector<std::uint8_t> b(256, 0);
        for (const auto* d : Modules())
            if (at(d->address, 256))
                b[static_cast<std::size_t>(d->address)] = static_cast<std::uint8_t>(
                    IsOneOf(d->tav, {9,  33, 34, 35, 36,  43,  44,  46,  47,  50,  51,  52,
                                     53, 54, 56, 57, 113, 135, 136, 137, 151, 152, 153, 154})
                        ? 19
                        : d->ccu);
        for (const auto* d : Sensors())
            if (at(d->address, 256))
                b[static_cast<std::size_t>(d->address)] = static_cast<std::uint8_t>(d->ccu);
        Write("INSTATDA", b);
    }
    if (cancel()) return;
    {
        // From level 104 each address takes two bytes, so address 10 starts at byte 20 instead of
        // byte 10 and the file doubles to 512 bytes.
        const bool wide = Level >= 104;
        const std::size_t stride = wide ? 2 : 1;
        std::vector<std::uint8_t> b(256 * stride, 0);
        // With loop 2 mapped, types up to kHeat, above kInput and plain outputs qualify; otherwise
        // those below kPhoto or above kInput. These tests, like the ranges below, rely on the
        // numeric order of the object kinds.
        auto rule01 = [&](std::int32_t t) {
            return lpc_.loop2Mapping ? (t <= okind::kHeat || t > okind::kInput || t == okind::kPlainOutput)
                                     : (t < okind::kPhoto || t > okind::kInput);
        };
        for (const auto* d : Modules()) {
            if (!at(d->address, 256)) continue;
            const std::int32_t t = d->tav;
            std::uint8_t v = 0;
            if (rule01(t)) v |= 0x01;
            if (d->classA) v |= 0x02;
            if (d->softShort) v |= 0x04;
            if (t < okind::kPhoto || t > okind::kInput) v |= 0x08;
            if (d->fastPolling) v |= 0x10;
            if (t >= okind::kFirstAccessInput && t <= okind::kLastAccessInput) v |= 0x20;
            const bool alarmType = (t >= okind::kDamperControl && t <= okind::kDoorMotor) ||
                                   (t >= okind::kStandaloneAlarmOutput && t <= okind::kDrillOutput);
            const auto i = stride * static_cast<std::size_t>(d->address);
            // The one-byte form ends here: the model lists have no effect on it, and the alarm
            // types get 0x80 without exception.
            if (!wide) {
                if (alarmType) v |= 0x80;
                b[i] = v;
                continue;
            }
            if (alarmType && !InList(d->model, kListB)) v |= 0x80;
            if (InList(d->model, kListA)) v |= 0x40;
            std::uint8_t w = 0;
            auto usage = outputUsage_.find(t);
            if (usage != outputUsage_.end() && usage->second > 0) w |= 0x80;
            if (d->model.find('(') != std::string::npos) w |= 0x20;
            if (InList(d->model, kListC)) w |= 0x08;
            b[i] = v;
            b[i + 1] = w;
        }
        for (const auto* d : Sensors()) {
            if (!at(d->address, 256)) continue;
            const auto i = stride * static_cast<std::size_t>(d->address);
            // In the one-byte form a sensor carries only the soft-short bit, and the assignment
            // replaces whatever a module at the same address had set.
            if (!wide) {
                b[i] = d->softShort ? 0x04 : 0;
                continue;
            }
            const std::int32_t t = d->tav;
            std::uint8_t v = 0, w = 0;
            if ((t >= okind::kDamperControl && t <= okind::kDoorMotor) ||
                (t >= okind::kStandaloneAlarmOutput && t <= okind::kDrillOutput))
                v |= 0x80;
            if (t < okind::kPhoto || t > okind::kInput) v |= 0x08;
            if (d->softShort) v |= 0x04;
            if (rule01(t)) v |= 0x01;
            if (d->fastPolling) v |= 0x10;
            if (d->model == "RZB12-6") v |= 0x40;
            if (t == okind::kSmokeVerify && d->model == "RZB12-6") w |= 0x40;
            if (InList(d->model, kListD)) w |= 0x10;
            b[i] = v;
            b[i + 1] = w;
        }
        Write("DEVBHVDA", b);
    }
    if (cancel()) return;
    // Comes after the last cancel check, so a cancelled run copies no market files. If a file is
    // missing this throws, and the tables already written stay in place.
    CopyMarketFiles();
}

}  // namespace qor::paneldb
