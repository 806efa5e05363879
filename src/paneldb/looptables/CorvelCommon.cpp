// The Corvel converters' shared rows, images, card information and purge files.
#include "paneldb/looptables/CorvelCommon.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/CommonRoutines.h"
#include "core/DamagedTableText.h"
#include "core/DeviceSerialNumbers.h"
#include "core/PanelConversions.h"
#include "core/SharedTableFields.h"
#include "loopdevices/LoopDeviceFields.h"
#include "paneldb/BabTable.h"
#include "paneldb/looptables/LoopTablesInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/VersionText.h"

namespace qor::paneldb {

namespace loopfield = loopdevices::loopfield;
namespace mfield = loopdevices::modulefield;
namespace sfield = loopdevices::sensorfield;
namespace logicdevfield = core::logicdevfield;
namespace dovfield = core::dovfield;

namespace {

// Null and empty text both give 0. Going through unsigned char keeps characters above 127
// positive.
std::int32_t FirstCharCode(const db::Field& f) {
    if (f.IsNull()) return 0;
    const std::string s = f.AsString();
    return s.empty() ? 0 : static_cast<unsigned char>(s[0]);
}

// Leaves the query open before its first row is read, so callers can either loop over it or just
// test IsEmpty. The values in params are bound in order, the first one as ?1.
void Run(db::Query& q, const char* alias, const std::string& sql, const std::vector<db::Value>& params) {
    q.SetDatabaseName(alias);
    q.SetSQL(sql);
    db::BindValues(q, params);
    q.Open();
}

// Characters 1-2, 4-5 and 7-8 of "xx.yy.zz" as three BCD bytes.
std::array<std::uint8_t, 3> VersionBcdBytes(const std::string& text) {
    std::array<std::uint8_t, 3> out{};
    // "03.12.07" gives 3, 12 and 7 as BCD. A text that ends early gives zeros for the missing
    // parts: "03.1" gives 3, 1 and 0.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = i * 3;
        out[i] = at < text.size() ? BcdByte(core::StrToIntDef(text.substr(at, 2), 0)) : 0;
    }
    return out;
}

// The remainder keeps years and other numbers of 100 or more to two digits, so 114 gives "14". The
// time stamp in BuildCardInfo depends on this fixed width.
std::string Two(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n % 100);
    return b;
}

}  // namespace

// ------------------------------------------------------------------------------------------- images

void TTableImage::Check(std::size_t offset, std::size_t width, const std::string& what) const {
    // The end of the write is tested, not just its start: two bytes at offset 63 of a 64-byte
    // table are refused. `what` names the item in the message, so the user can see which entry did
    // not fit.
    if (offset + width > bytes_.size())
        throw ELoopTableError(what + " has no place in the table " + name_ + " (byte " +
                              std::to_string(offset) + " of " + std::to_string(bytes_.size()) + ")");
}

void TTableImage::Put(std::size_t offset, std::uint8_t value, const std::string& what) {
    Check(offset, 1, what);
    bytes_[offset] = value;
}

// High byte first: 0x1234 is stored as 0x12, 0x34. Both bytes are checked before either is
// written, so a failure leaves the table unchanged.
void TTableImage::PutBE16(std::size_t offset, std::uint16_t value, const std::string& what) {
    Check(offset, 2, what);
    bytes_[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes_[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Bits count from the high end of the byte, so bit 10 is 0x20 in the row's second byte. The row is
// tested before the table, because a bit past its row could still lie inside the table and would
// then mark an entry of the next row. A misfit throws here instead of being dropped.
void TTableImage::SetBit(std::size_t rowOffset, std::size_t rowBytes, std::size_t bit,
                         const std::string& what) {
    if (bit / 8 >= rowBytes)
        throw ELoopTableError(what + " has no place in the table " + name_ + " (bit " + std::to_string(bit) +
                              " of a row of " + std::to_string(rowBytes * 8) + ")");
    Check(rowOffset + bit / 8, 1, what);
    bytes_[rowOffset + bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
}

// -------------------------------------------------------------------------------------- model types

std::shared_ptr<const TModelTypes> TModelTypes::Read(db::Session& session) {
    // Both catalogue tables have the same four columns, so one loop fills both maps. try_emplace
    // keeps the first row when a model occurs twice.
    auto t = std::make_shared<TModelTypes>();
    for (auto [table, map] : {std::pair{"MODTYPE.DB", &t->modules}, std::pair{"SENSTYPE.DB", &t->sensors}}) {
        db::Query q(session);
        Run(q, "TAV_GLOBAL",
            std::string("SELECT \"Model\", \"Family Type\", \"FamilyTypeOutput\", \"Hardware Type\" "
                        "FROM \"") +
                table + "\" ORDER BY \"Model\"",
            {});
        for (q.First(); !q.Eof(); q.Next())
            map->try_emplace(q.Fields(0).AsString(),
                             Type{IntField(q.Fields(1)), IntField(q.Fields(2)), IntField(q.Fields(3))});
    }
    return t;
}

// A model that is not in the catalogue yields a default Type rather than an error, so callers
// cannot tell it from a row holding the same values.
TModelTypes::Type TModelTypes::Module(const std::string& model) const {
    auto it = modules.find(model);
    return it == modules.end() ? Type{} : it->second;
}

// The same rule as for modules, looked up in the sensor map: a model known only as a module is not
// found here.
TModelTypes::Type TModelTypes::Sensor(const std::string& model) const {
    auto it = sensors.find(model);
    return it == sensors.end() ? Type{} : it->second;
}

// -------------------------------------------------------------------------------------------- rows

TCorvelRows TCorvelRows::Read(int cabinet, int slot, bool allLoops, db::Session& session) {
    // Collects everything the Corvel tables need for one slot in a single read scope, so all the
    // parts come from one pass. A table without matching rows leaves its part of the result at the
    // defaults.
    TCorvelRows r;
    db::ReadScope scope(session);
    // Used for the tables addressed by plain column names. It has no loop or address limit, so the
    // ACTMOD.DB and ACTSENS.DB rows include every loop of the slot even when allLoops is false.
    const std::string where = " WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2";
    // The expected modules and detectors of the slot's loops, by address and function flag.
    const std::string devices = " WHERE " + loopfield::kCabinetNumber + " = ?1 AND " +
                                loopfield::kSlotPosition + " = ?2 AND " + loopfield::kDeviceAddress +
                                " < 1000" +
                                (allLoops ? std::string() : " AND " + loopfield::kLoopNumber + " = 1");
    // Joined to both device queries, so modules and sensors come in the same order: by address,
    // then by function flag.
    constexpr auto order = " ORDER BY " + loopfield::kDeviceAddress + ", " + loopfield::kFunctionFlag;
    {
        db::Query q(session);
        // The indexes below follow this column list, so new columns belong at its end.
        Run(q, "TAV_WORK",
            "SELECT " + mfield::kDeviceAddress + ", " + mfield::kLoopNumber + ", " + mfield::kSerialNumber +
                ", " + mfield::kModel + ", " + mfield::kPersonalityCode + ", " + mfield::kTavIndex + ", " +
                mfield::kCcuIndex + ", " + mfield::kTimer + ", " + mfield::kMaxDeltaCount + ", " +
                mfield::kDualAddress + ", " + mfield::kAlarmVerification + ", " +
                mfield::kAltAlarmVerification + ", " + mfield::kStandaloneAlarm + ", " +
                mfield::kDualPrimary + " FROM \"MODULE.DB\"" + devices + order,
            {cabinet, slot});
        for (q.First(); !q.Eof(); q.Next()) {
            TCfgModule m;
            m.address = IntField(q.Fields(0));
            m.loop = IntField(q.Fields(1));
            m.serial = q.Fields(2).AsString();
            m.model = q.Fields(3).AsString();
            m.personality = IntField(q.Fields(4));
            m.tav = IntField(q.Fields(5));
            m.ccu = IntField(q.Fields(6));
            m.timer = IntField(q.Fields(7));
            m.maxDelta = IntField(q.Fields(8));
            m.dualAddress = IntField(q.Fields(9));
            m.alarmVfy = q.Fields(10).AsBoolean();
            m.altAlarmVfy = q.Fields(11).AsBoolean();
            m.standalone = q.Fields(12).AsBoolean();
            m.dualPrimary = q.Fields(13).AsBoolean();
            r.modules.push_back(std::move(m));
        }
    }
    {
        db::Query q(session);
        // Twenty-two columns are read by position below. Inserting one in the middle would shift
        // the later fields, and several of those are neighbouring yes/no values whose mix-up would
        // raise no error.
        Run(q, "TAV_WORK",
            "SELECT " + sfield::kDeviceAddress + ", " + sfield::kLoopNumber + ", " + sfield::kSerialNumber +
                ", " + sfield::kModel + ", " + sfield::kBase + ", " + sfield::kSensitivity + ", " +
                sfield::kAltSensitivity + ", " + sfield::kAlarmVerification + ", " +
                sfield::kAltAlarmVerification + ", " + sfield::kPreAlarm + ", " + sfield::kAltPreAlarm +
                ", " + sfield::kGroupNumber + ", " + sfield::kPersonalityCode + ", " + sfield::kTavIndex +
                ", " + sfield::kCcuIndex + ", " + sfield::kDeviceAlarmOverrides + ", " +
                sfield::kFollowLocalAlarm + ", " + sfield::kFollowLocalPrealarm + ", " +
                sfield::kFollowAlarmVerification + ", " + sfield::kSaLocalAlarm + ", " +
                sfield::kSaLocalPrealarm + ", " + sfield::kSaAlarmVerification + " FROM \"SENSOR.DB\"" +
                devices + order,
            {cabinet, slot});
        for (q.First(); !q.Eof(); q.Next()) {
            TCfgSensor s;
            s.address = IntField(q.Fields(0));
            s.loop = IntField(q.Fields(1));
            s.serial = q.Fields(2).AsString();
            s.model = q.Fields(3).AsString();
            s.base = IntField(q.Fields(4));
            s.sens = IntField(q.Fields(5));
            s.altSens = IntField(q.Fields(6));
            s.vfy = IntField(q.Fields(7));
            s.altVfy = IntField(q.Fields(8));
            s.pre = IntField(q.Fields(9));
            s.altPre = IntField(q.Fields(10));
            s.group = IntField(q.Fields(11));
            s.personality = IntField(q.Fields(12));
            s.tav = IntField(q.Fields(13));
            s.ccu = IntField(q.Fields(14));
            s.overrides = q.Fields(15).AsBoolean();
            s.followAlarm = q.Fields(16).AsBoolean();
            s.followPre = q.Fields(17).AsBoolean();
            s.followVfy = q.Fields(18).AsBoolean();
            s.saAlarm = q.Fields(19).AsBoolean();
            s.saPre = q.Fields(20).AsBoolean();
            s.saVfy = q.Fields(21).AsBoolean();
            r.sensors.push_back(std::move(s));
        }
    }
    // The two tables are read with the same statement into lists of the same type. The braces
    // below fill the members in column order, so the SELECT and the row type must change together.
    for (auto [table, list] :
         {std::pair{"ACTMOD.DB", &r.actModules}, std::pair{"ACTSENS.DB", &r.actSensors}}) {
        db::Query q(session);
        Run(q, "TAV_WORK",
            std::string("SELECT \"Loop Number\", \"Device Address\", \"Short Address\", "
                        "\"Serial Number\", \"Balance EOL\", \"Map\", \"Chain Level\", "
                        "\"Chain Next Short Address\" FROM \"") +
                table + "\"" + where + " ORDER BY \"Loop Number\", \"Device Address\", \"Short Address\"",
            {cabinet, slot});
        for (q.First(); !q.Eof(); q.Next())
            list->push_back({IntField(q.Fields(0)), IntField(q.Fields(1)), IntField(q.Fields(2)),
                             q.Fields(3).AsString(), q.Fields(4).AsBoolean(), IntField(q.Fields(5)),
                             IntField(q.Fields(6)), IntField(q.Fields(7))});
    }
    {
        db::Query q(session);
        // Read for the whole project, not just this slot, so that a unique index belonging to
        // another controller can still be looked up. The last member of TCorvelGroup records
        // whether the row is this slot's own.
        Run(q, "TAV_WORK",
            "SELECT \"Cabinet Number\", \"Slot Position\", \"Loop\", \"Group_Index_no\", "
            "\"Output_Type\", \"UniqueIndex\", \"Stand_alone\" FROM \"CorvelGroups.DB\" "
            "ORDER BY \"Cabinet Number\", \"Slot Position\", \"Loop\", \"Group_Index_no\"",
            {});
        for (q.First(); !q.Eof(); q.Next()) {
            TCorvelGroup g{
                IntField(q.Fields(2)),   IntField(q.Fields(3)),
                IntField(q.Fields(4)),   IntField(q.Fields(5)),
                q.Fields(6).AsBoolean(), IntField(q.Fields(0)) == cabinet && IntField(q.Fields(1)) == slot};
            // Keyed by the unique index. On a duplicate the first row in cabinet, slot, loop and
            // group order is kept.
            r.groupsByUnique.try_emplace(g.unique, g);
        }
    }
    {
        db::Query q(session);
        // The address is not limited here, so code that turns it into a table offset has to check
        // it.
        Run(q, "TAV_WORK",
            "SELECT " + logicdevfield::kDeviceAddress + ", " + logicdevfield::kGroupAddress + ", " +
                logicdevfield::kQueueType + " FROM \"LOGICDEV.DB\" WHERE " + logicdevfield::kCabinetNumber +
                " = ?1 AND " + logicdevfield::kSlotPosition + " = ?2 AND " + logicdevfield::kGroupDov +
                " = 23",
            {cabinet, slot});
        // The queue type is reduced to the code of its first character, with 0 for null or empty.
        for (q.First(); !q.Eof(); q.Next())
            r.partitions.push_back(
                {IntField(q.Fields(0)), IntField(q.Fields(1)), FirstCharCode(q.Fields(2))});
    }
    {
        db::Query q(session);
        Run(q, "TAV_WORK",
            "SELECT \"Device Address\", \"Assigned Interlock Addr\" FROM \"InterLockGps.DB\"" + where +
                " ORDER BY \"Device Address\"",
            {cabinet, slot});
        for (q.First(); !q.Eof(); q.Next())
            r.interlocks.emplace_back(IntField(q.Fields(0)), IntField(q.Fields(1)));
    }
    {
        db::Query q(session);
        Run(q, "TAV_WORK",
            "SELECT \"Loop1 Class\", \"Loop2 Class\", \"Version\", \"XMLProperty\", \"Loop1Balanced\", "
            "\"Loop2Balanced\", \"Loop1 Mapping\", \"Loop2 Mapping\", \"Dual Loop Flag\" FROM \"LPC.DB\"" +
                where,
            {cabinet, slot});
        // Without a row `found` keeps its default, and StampControllerVersion relies on it to
        // decide whether there is anything to update.
        if (!q.IsEmpty()) {
            r.lpc.found = true;
            r.lpc.loop1Class = q.Fields(0).AsString();
            r.lpc.loop2Class = q.Fields(1).AsString();
            r.lpc.version = q.Fields(2).AsString();
            r.lpc.xml = q.Fields(3).AsString();
            r.lpc.loop1Balanced = q.Fields(4).AsBoolean();
            r.lpc.loop2Balanced = q.Fields(5).AsBoolean();
            r.lpc.loop1Mapping = q.Fields(6).AsBoolean();
            r.lpc.loop2Mapping = q.Fields(7).AsBoolean();
            r.lpc.dualLoop = q.Fields(8).AsBoolean();
        }
    }
    {
        db::Query q(session);
        Run(q, "TAV_WORK",
            "SELECT " + dovfield::kDovAddress + " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
                " = ?1 AND " + dovfield::kSlotPosition + " = ?2 AND " + dovfield::kFunctionFlag + " = 'L'",
            {cabinet, slot});
        // Presence is kept apart from the value, so a row with address 0 differs from no row at
        // all.
        if (!q.IsEmpty()) {
            r.hasDov = true;
            r.dovAddress = IntField(q.Fields(0));
        }
    }
    {
        db::Query q(session);
        // These two responses belong to the project as a whole, so the query has no cabinet or
        // slot condition.
        Run(q, "TAV_WORK", "SELECT \"Alarm Silence Response\", \"Drill Response\" FROM \"PV_PROJ.DB\"", {});
        if (!q.IsEmpty()) {
            r.silence = IntField(q.Fields(0));
            r.drill = IntField(q.Fields(1));
        }
    }
    return r;
}

// ------------------------------------------------------------------------------------------ converter

TCorvelConverter::TCorvelConverter(int level, loopdevices::TConversionContext context)
    : TCrvaConv(level, std::move(context)) {}

// The rows are read on first use and then kept for the life of the converter, so Cabinet and Slot
// must be set before the first call. Later changes in the database are not seen; code that updates
// a row must update this copy too, as StampControllerVersion does.
TCorvelRows& TCorvelConverter::Rows() {
    if (!rows_) rows_ = std::make_unique<TCorvelRows>(TCorvelRows::Read(Cabinet, Slot, TwoLoop(), Session()));
    return *rows_;
}

// Loaded on first use and reused afterwards, so the catalogue is read once per converter however
// many devices ask for it.
const TModelTypes& TCorvelConverter::Types() {
    if (!types_) types_ = TModelTypes::Read(Session());
    return *types_;
}

// Does nothing for a slot without an LPC.DB row. Otherwise the version goes both to the database
// and to the cached rows.
void TCorvelConverter::StampControllerVersion() {
    TCorvelRows& r = Rows();
    if (!r.lpc.found) return;
    db::Query q(Session());
    q.SetDatabaseName("TAV_WORK");
    q.SetSQL(
        "UPDATE \"LPC.DB\" SET \"Version\" = ?1 WHERE \"Cabinet Number\" = ?2 AND \"Slot Position\" = ?3");
    db::BindValues(q, {context_.versionNumber, Cabinet, Slot});
    q.ExecSQL();
    // Without this the cached row would still hold the old version, and BuildCardInfo would write
    // that one into the table.
    r.lpc.version = context_.versionNumber;
}

void TCorvelConverter::BuildCardInfo() {
    // Must come before the bytes are filled, since bytes 12 to 14 are taken from the row that this
    // call updates.
    StampControllerVersion();
    const TCorvelRows& r = Rows();
    // Looked up only when it is not known yet and a market is named. If none is found, the market
    // byte stays 0.
    if (!market_.found && !context_.marketName.empty())
        market_ = loopdevices::ReadMarketRow(context_.marketName, Session());
    // A two-loop controller has one byte more, byte 59 for the dual loop flag. The bytes below are
    // set directly and bypass the checks of Put, so the offsets have to stay within this size.
    TTableImage t("EECRDINF", TwoLoop() ? 60 : 59);
    auto& b = t.Bytes();
    // A slot without a DOV row gets 0 here, the same byte as address 0.
    b[0] = static_cast<std::uint8_t>(r.hasDov ? r.dovAddress & 0xFF : 0);
    b[1] = static_cast<std::uint8_t>(Cabinet & 0xFF);
    b[2] = r.lpc.loop1Class == "A";
    b[3] = r.lpc.loop2Class == "A";
    b[5] = static_cast<std::uint8_t>(market_.found ? market_.id & 0xFF : 0);
    b[7] = r.lpc.loop1Balanced;
    b[8] = r.lpc.loop2Balanced;
    b[9] = r.lpc.loop1Mapping;
    b[10] = r.lpc.loop2Mapping;
    // A mapped loop 1 whose devices do not all match carries no database version: the controller
    // then keeps mapping instead of running a database that names devices it does not have.
    const auto version = VersionBcdBytes(Mismatch && Loop1Mapping ? "00.00.00" : r.lpc.version);
    // Fills bytes 12 to 14. The version characters from byte 43 on come from the context and do
    // not change with a mismatch.
    std::copy(version.begin(), version.end(), b.begin() + 12);
    const db::TimeStamp now = context_.Now();
    b[18] = BcdByte(now.date.month);
    b[19] = BcdByte(now.date.day);
    b[20] = BcdByte(now.date.year % 100);
    const std::string program = helper::VersionFormat(context_.programVersion, 1, 3);
    for (std::size_t i = 0; i < 6 && i < program.size(); ++i)
        b[23 + i] = static_cast<std::uint8_t>(program[i]);
    // Two-loop controllers store their level plus one, so level 2 would be written as 3;
    // single-loop controllers store 0.
    b[30] = TwoLoop() ? static_cast<std::uint8_t>(Level + 1) : 0;
    for (std::size_t i = 0; i < 8 && i < context_.projectName.size(); ++i)
        b[35 + i] = static_cast<std::uint8_t>(context_.projectName[i]);
    const std::string& v = context_.versionNumber;
    // Copies the digits without the separators: i * 3 + j visits positions 0, 1, 3, 4, 6 and 7,
    // while k runs from 0 to 5. Characters missing from a short version leave zeros.
    for (std::size_t i = 0, k = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 2; ++j, ++k)
            if (i * 3 + j < v.size()) b[43 + k] = static_cast<std::uint8_t>(v[i * 3 + j]);
    // Ten digits for bytes 49 to 58: years since 1996, month, day, hour and minute. Two() supplies
    // the leading zeros that keep each part in its place.
    const std::string stamp = Two(now.date.year - 1996) + Two(now.date.month) + Two(now.date.day) +
                              Two(now.time.hour) + Two(now.time.minute);
    for (std::size_t i = 0; i < 10; ++i) b[49 + i] = static_cast<std::uint8_t>(stamp[i]);
    // Byte 59 exists only in the 60-byte image, so the condition must match the one that chose the
    // size.
    if (TwoLoop()) b[59] = r.lpc.dualLoop;
    Write(t);
}

// Changes the date in the existing file and keeps the bytes from 23 on as they were built. Only
// when the file is too short does it go through BuildCardInfo, which also stamps the version in
// the database.
void TCorvelConverter::RefreshCardInfoDate() {
    const auto path = GetTableFileName("EECRDINF");
    auto read = [&] {
        // A file that cannot be opened reads as empty, so a missing table and a cut-off one take
        // the same path below.
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>());
    };
    std::vector<std::uint8_t> b = read();
    // A missing or cut-off table is built whole first, so the refresh never writes a shorter one.
    if (b.size() < kCardInfoRefreshLength) {
        BuildCardInfo();
        b = read();
    }
    const db::TimeStamp now = context_.Now();
    // This range includes the version in bytes 12 to 14, so a refreshed table holds zeros there.
    for (std::size_t i = 11; i <= 17; ++i) b[i] = 0;
    b[18] = BcdByte(now.date.month);
    b[19] = BcdByte(now.date.day);
    b[20] = BcdByte(now.date.year % 100);
    b[21] = b[22] = 0;
    WriteTable("EECRDINF", b);
}

void TCorvelConverter::BuildStatusTable() {
    if (!market_.found) market_ = loopdevices::ReadMarketRow(context_.marketName, Session());
    TTableImage t("ISTTOCS", 64);
    auto& b = t.Bytes();
    // Each of the 64 entries gets a fixed value by its position, with 8 for those no branch names,
    // which are 39 to 63. Entry 8 is the exception that depends on the market: 7 when the market
    // treats security as alarm, otherwise 5, as also when no market row was found.
    for (std::size_t i = 0; i < 64; ++i) {
        std::uint8_t v = 8;
        if (i <= 5)
            v = 7;
        else if (i == 6 || i == 38)
            v = 1;
        else if (i == 7 || i == 9 || i == 10 || i == 21 || (i >= 30 && i <= 37))
            v = 5;
        else if (i == 8)
            v = market_.found && market_.securityAsAlarm ? 7 : 5;
        else if (i >= 11 && i <= 17)
            v = 6;
        else if ((i >= 18 && i <= 20) || (i >= 22 && i <= 29))
            v = 4;
        b[i] = v;
    }
    Write(t);
}

// Copies the files one after another and stops at the first that fails. Those copied before it
// stay in the transmit folder.
void CopyMarketFiles(int cabinet, int slot, const std::filesystem::path& source,
                     const std::vector<std::pair<std::string, std::string>>& files, db::Session& session) {
    for (const auto& [from, to] : files) {
        const auto target = core::GetLoopCardTransmitFile(cabinet, slot, to, session);
        std::error_code ec;
        try {
            fs::EnsureDirectory(target.parent_path());
        } catch (const std::exception& e) {
            core::PassOnTableOrFileFailure(e, "Can not create the folder of " + to);
            throw ELoopTableError("Can not create the folder " + target.parent_path().string() + ": " +
                                  e.what());
        }
        const auto path = source / (from + ".TRN");
        // The name is tested first, because an empty one would otherwise look for a file called
        // just ".TRN". Passing ec makes a failing file test count as not found instead of throwing
        // an error of its own.
        if (from.empty() || !std::filesystem::is_regular_file(path, ec) || !core::CopyFileTo(path, target))
            throw ELoopTableError("Can not locate file " + from + ".TRN (" + path.string() + ")");
    }
}

std::vector<std::uint8_t> PurgeContent(const std::string& tableName, std::size_t size) {
    std::vector<std::uint8_t> b(size, 0);
    // Both ends are included, and the fill stops at the table's size, so a table shorter than the
    // range is filled only as far as it goes.
    auto fill = [&](std::size_t from, std::size_t to, std::uint8_t v) {
        for (std::size_t i = from; i <= to && i < size; ++i) b[i] = v;
    };
    // With 256 bytes, 0 to 125 hold 7, 126 to 250 hold 0x82 and 251 to 255 stay 0. Names are
    // compared exactly; a table not named here is purged with zeros.
    if (tableName == "IN2STATD" || tableName == "IN2STATD2") {
        fill(0, 125, 7);
        fill(126, 250, 0x82);
    } else if (tableName == "TRBLTDA" || tableName == "TRBLTDA2") {
        fill(0, 501, 0x1D);
    } else if (tableName == "EELATCHDA" || tableName == "EELATCHDA2") {
        fill(0, 250, 3);
    }
    return b;
}

// Writes a purge file for each catalogue row that matches the filter. With neither loop flag set,
// every table is purged whole. The flags matter only to two-loop controllers, and if both are set
// loop1Only takes effect. An error stops the run but leaves the files already written.
void TCorvelConverter::WritePurgeFiles(const std::string& filter, bool loop1Only, bool loop2Only) {
    for (const TBabRow& row : ReadBabRows(filter, Session())) {
        // A negative size gives no usable length and would become a huge number in the cast below,
        // so the row is skipped.
        if (row.tableSize < 0) continue;
        const auto size = static_cast<std::size_t>(row.tableSize);
        // The single-loop controller's purge files are plain zeros.
        if (!TwoLoop()) {
            WriteTable(row.tableName, std::vector<std::uint8_t>(size, 0));
            continue;
        }
        std::vector<std::uint8_t> bytes = PurgeContent(row.tableName, size);
        // Mask 3 marks a table shared by both loops. Tables with another mask are written with
        // their purge content whole, whichever loop was asked for, so it is up to the filter to
        // pick the right ones.
        if (row.loopMask == 3 && (loop1Only || loop2Only)) {
            // One file holds both loops, loop 1 in its first half. The download sends it whole, at its
            // catalogue size: the loop that stays keeps its half of the table as built.
            const auto path = GetTableFileName(row.tableName);
            std::ifstream in(path, std::ios::binary);
            std::vector<std::uint8_t> built(std::istreambuf_iterator<char>(in), {});
            // A missing file reads as empty and fails here as well. The exact size is needed
            // because the half to keep is found by position.
            if (built.size() != size)
                throw ELoopTableError(
                    "The table " + row.tableName + " holds both loops, and loop " + (loop1Only ? "2" : "1") +
                    " keeps its half of the built table, which is missing or not " + std::to_string(size) +
                    " bytes long (" + path.string() + "): build the loop controller's tables first.");
            // For 512 bytes, purging loop 1 keeps bytes 256 to 511 and purging loop 2 keeps 0 to
            // 255. With an odd size the extra byte belongs to the second half.
            const std::size_t half = size / 2;
            if (loop1Only)
                std::copy(built.begin() + static_cast<std::ptrdiff_t>(half), built.end(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(half));
            else
                std::copy(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(half), bytes.begin());
        }
        WriteTable(row.tableName, bytes);
    }
}

// The first two characters are the family and the next seven the number, stored high byte first.
// "331234567" with base 1 gives 0x61, 0x12, 0xD6, 0x87; with a negative base the first byte is the
// plain family, 0x21.
std::array<std::uint8_t, 4> TCorvelConverter::SerialEntry(const std::string& serial, std::int32_t base) {
    const std::int32_t family =
        core::StrToIntDef(serial.substr(0, std::min<std::size_t>(2, serial.size())), 0);
    // Seven digits reach 9999999 at most, which fits the three bytes. A serial of two characters
    // or fewer has number 0, and text that is not a number counts as 0.
    const std::int32_t number = serial.size() > 2 ? core::StrToIntDef(serial.substr(2, 7), 0) : 0;
    std::uint8_t b0 = static_cast<std::uint8_t>(family & 0xFF);
    // The base takes the top two bits, so the family has to stay below 64 to keep clear of them,
    // and a base above 3 loses its higher bits.
    if (base >= 0) b0 = static_cast<std::uint8_t>(((base << 6) | family) & 0xFF);
    return {b0, static_cast<std::uint8_t>((number >> 16) & 0xFF),
            static_cast<std::uint8_t>((number >> 8) & 0xFF), static_cast<std::uint8_t>(number & 0xFF)};
}

}  // namespace qor::paneldb
