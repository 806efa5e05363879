// The pre-compile run's writing steps.
#include "rules/PreCompilePreparation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <thread>

#include "core/CorvelLoopGroups.h"
#include "core/HelperLibraryBinding.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProgramException.h"
#include "core/RowMaintenance.h"
#include "core/market/MarketDefinition.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Errors.h"
#include "platform/db/Filter.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"
#include "rules/RuleLanguage.h"
#include "rules/RuleTables.h"

namespace qor::rules {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;

namespace mt = core::moduletype;

namespace {

constexpr int kEmptyTries = 5;
// Rows walked between two calls of the window's tick: a few milliseconds of work.
constexpr std::size_t kRowsBetweenTicks = 512;
// A module row is edited and posted on its own, and each module's address is written into four member
// tables: fewer of them make those few milliseconds.
constexpr std::size_t kModulesBetweenTicks = 64;
// Objects copied into the scratch table at a time: each chunk read whole by its row numbers, then
// appended, so no statement stays open on the project's table while the scratch table is written.
constexpr std::int64_t kObjectsCopiedAtATime = 2048;
// Scratch objects given their flags by one statement: a range of row numbers at a time.
constexpr std::int64_t kObjectsFlaggedAtATime = 8192;

// "CCDDAAAA": cabinet, DOV address and device address of an object.
std::string AddressText(std::int64_t cabinet, std::int64_t dov, std::int64_t device) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%2.2lld%2.2lld%4.4lld", static_cast<long long>(cabinet),
                  static_cast<long long>(dov), static_cast<long long>(device));
    return buf;
}

struct CabinetInfo {
    std::string type;
    std::array<std::string, 3> rails;
    bool portsInUse = false;
};

std::map<std::int64_t, CabinetInfo> ReadCabinets(std::string_view database, db::Session& session) {
    std::map<std::int64_t, CabinetInfo> cabinets;
    db::Table t(database, "CABINET.DB", session);
    t.SetReadOnly(true);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        CabinetInfo c;
        c.type = t.FieldByName("Cabinet Type").AsString();
        c.rails = {t.FieldByName("Rail1 Type").AsString(), t.FieldByName("Rail2 Type").AsString(),
                   t.FieldByName("Rail3 Type").AsString()};
        c.portsInUse =
            t.FieldByName("Port 1 Type").AsInteger() != 0 || t.FieldByName("Port 2 Type").AsInteger() != 0;
        cabinets[t.FieldByName("Cabinet Number").AsInteger()] = c;
    }
    return cabinets;
}

bool IsOnHebftRail(const CabinetInfo* cabinet, std::int64_t slot) {
    if (!cabinet) return false;
    const std::string& rail = slot >= 1 && slot <= 7    ? cabinet->rails[0]
                              : slot >= 8 && slot <= 14 ? cabinet->rails[1]
                                                        : cabinet->rails[2];
    return helper::EqualsNoCase(rail, mt::kAudioSourceFt);
}

std::string JsonIntArray(const std::vector<std::int64_t>& values) {
    std::string s = "[";
    for (std::size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + std::to_string(values[i]);
    return s + "]";
}

std::vector<std::int64_t> TavIndexesOfEvents(std::string_view globalDatabase, db::Session& session,
                                             std::string_view first, std::string_view second) {
    db::Query q(session);
    q.SetDatabaseName(globalDatabase);
    q.SetSQL("SELECT DISTINCT \"Tav Index\" FROM INPSTATE WHERE \"Event Type\" = ? OR \"Event Type\" = ?");
    db::BindValues(q, {std::string(first), std::string(second)});
    q.Open();
    std::vector<std::int64_t> r;
    for (q.First(); !q.Eof(); q.Next())
        if (!q.Fields(0).IsNull()) r.push_back(q.Fields(0).AsInteger());
    return r;
}

std::int64_t Exec(db::Session& session, std::string_view database, const std::string& sql,
                  const std::vector<db::Value>& params = {}) {
    return db::ExecBound(database, sql, params, session);
}

// The scratch table's layout is the compiler's own: a table of another layout (an older program's,
// a damaged one) is made anew.
void EnsureTempTable(std::string_view database, const db::TableDef& def, db::Session& session) {
    const auto file = session.ResolveTablePath(database, def.name);
    if (std::filesystem::exists(file)) {
        try {
            db::Table t(database, def.name, session);
            t.Open();
            const bool same = t.Def().fields == def.fields;
            t.Close();
            if (same) return;
        } catch (const db::EDatabaseError&) {
        }
    }
    db::CreateTable(file, def, true, session);
}

// Runs `update`, a statement over keyed values, the window's tick called every few hundred rows it asks
// for. The window repaints while the statement runs; a Cancel met there may not cross the database's
// frames, so it is kept and raised once the statement ends, and the caller's transaction gives the rows
// back.
void ExecKeyedTicking(db::Query& update, std::span<const std::int64_t> keys, std::size_t width,
                      const std::function<void(std::size_t, std::vector<db::Value>&)>& row,
                      const std::function<void()>& tick) {
    std::size_t written = 0;
    std::exception_ptr stopped;
    const db::Query::KeyedValues values{keys, width, [&](std::size_t index, std::vector<db::Value>& v) {
                                            row(index, v);
                                            if (++written % kRowsBetweenTicks != 0 || stopped) return;
                                            try {
                                                tick();
                                            } catch (...) {
                                                stopped = std::current_exception();
                                            }
                                        }};
    update.SetKeyedValues(&values);
    update.ExecSQL();
    update.SetKeyedValues(nullptr);
    if (stopped) std::rethrow_exception(stopped);
}

void PackQuietly(const std::filesystem::path& file, db::Session& session) {
    try {
        db::PackTable(file, session);
    } catch (const std::exception&) {
        // Packing only gives space back; a table in use is copied unpacked.
    }
}

}  // namespace

PreCompilePreparation::PreCompilePreparation(PreparationSettings settings, db::Session& session)
    : settings_(std::move(settings)), session_(session) {}

void PreCompilePreparation::DeleteBlankKeyRows() {
    core::DeleteBlankKeyRows(settings_.workDatabase, session_);
}

long long PreCompilePreparation::CcuDovValue(std::string_view dovType, long long libraryValue,
                                             bool portsInUse, bool severalCabinets, int param1, int slot) {
    long long value = libraryValue;
    if (mt::IsCpu(dovType)) {
        value = portsInUse ? (value | 1) : (value & ~1LL);
        if (severalCabinets) value |= 2;
        if (param1 == 1) value |= 4;
        if (param1 == 2) value |= 8;
        if (param1 == 5) value |= 16;
    }
    if (dovType == mt::kPowerSupply) value = slot == 3 ? 257 : 258;
    return value;
}

void PreCompilePreparation::AssignDovAddresses() {
    const auto cabinets = ReadCabinets(settings_.workDatabase, session_);
    std::map<std::string, long long, std::less<>> library;
    {
        db::Table types(settings_.globalDatabase, "DOVTYPE.DB", session_);
        types.SetReadOnly(true);
        types.Open();
        for (types.First(); !types.Eof(); types.Next())
            if (types.FieldByName("Function Flag").AsString() == "L")
                library.try_emplace(types.FieldByName("DOV Type").AsString(),
                                    types.FieldByName("CCU DOV Value").AsInteger());
    }
    std::vector<std::string_view> ccuTypes = {
        mt::kCpu, mt::kCpu1, mt::kCpu3, mt::kAnnunciatorCpu, mt::kPowerSupply, mt::kVunSingle, mt::kVunDual};
    ccuTypes.insert(ccuTypes.end(), settings_.loopControllerTypes.begin(),
                    settings_.loopControllerTypes.end());

    db::Table dov(settings_.workDatabase, "DOV.DB", session_);
    db::Transaction tx(session_, {dov.FilePath()});
    dov.Open();
    std::optional<std::int64_t> previousCabinet, previousSlot;
    bool previousEmptyOnHebft = false;
    int counter = 0;
    std::size_t walked = 0;
    for (dov.First(); !dov.Eof(); dov.Next()) {
        if (++walked % kModulesBetweenTicks == 0) Tick();
        const std::int64_t cab = dov.FieldByName("Cabinet Number").AsInteger();
        const std::int64_t slot = dov.FieldByName("Slot Position").AsInteger();
        const std::string flag = dov.FieldByName("Function Flag").AsString();
        const std::string type = dov.FieldByName("DOV Type").AsString();
        const auto c = cabinets.find(cab);
        const CabinetInfo* cabinet = c == cabinets.end() ? nullptr : &c->second;
        if (!previousCabinet || *previousCabinet != cab)
            counter = 0;
        else if (*previousSlot != slot && !previousEmptyOnHebft)
            ++counter;
        previousCabinet = cab;
        previousSlot = slot;
        // Address 1 is never used in an annunciator cabinet.
        if (counter == 1 && cabinet && helper::EqualsNoCase(cabinet->type, mt::kAnnunciatorSeries))
            counter = 2;
        previousEmptyOnHebft = type == "None" && IsOnHebftRail(cabinet, slot);
        if (type == "None") continue;
        if (flag == "L") {
            int address = counter;
            if (IsOnHebftRail(cabinet, slot)) {
                if (type == mt::kAudioSource) address = counter + 1;
                if (type == mt::kFirePhoneUnit) address = counter - 1;
            }
            dov.Edit();
            dov.FieldByName("DOV Address").SetAsInteger(address);
            bool isCcuType = false;
            for (const auto& t : ccuTypes) isCcuType = isCcuType || t == type;
            if (isCcuType) {
                const auto lib = library.find(type);
                dov.FieldByName("CCU DOV Value")
                    .SetAsInteger(CcuDovValue(type, lib == library.end() ? 0 : lib->second,
                                              cabinet && cabinet->portsInUse, cabinets.size() > 1,
                                              static_cast<int>(dov.FieldByName("Param 1").AsInteger()),
                                              static_cast<int>(slot)));
            }
            dov.Post();
        } else if (flag == "A") {
            dov.Edit();
            dov.FieldByName("DOV Address").SetAsInteger(counter + 32);
            dov.Post();
        }
    }
    dov.Close();
    tx.Commit();
}

void PreCompilePreparation::PropagateDovAddresses() {
    struct Module {
        std::int64_t cab, slot;
        std::string flag;
        std::int64_t address;
    };
    std::vector<Module> modules;
    {
        db::Table dov(settings_.workDatabase, "DOV.DB", session_);
        dov.SetReadOnly(true);
        dov.Open();
        for (dov.First(); !dov.Eof(); dov.Next())
            modules.push_back(Module{dov.FieldByName("Cabinet Number").AsInteger(),
                                     dov.FieldByName("Slot Position").AsInteger(),
                                     dov.FieldByName("Function Flag").AsString(),
                                     dov.FieldByName("DOV Type").AsString() == "None"
                                         ? -1
                                         : dov.FieldByName("DOV Address").AsInteger()});
    }
    auto moduleAddress = [&](std::int64_t cab, std::int64_t slot, std::string_view flag) -> std::int64_t {
        for (const Module& m : modules)
            if (m.cab == cab && m.slot == slot && helper::EqualsNoCase(m.flag, flag))
                return m.address < 0 ? 0 : m.address;
        return 0;
    };

    // Objects in the order cabinet, slot, function flag, device address: each module's own row (address 0)
    // comes before its points, which take the module's address.
    db::Query objects(session_);
    objects.SetDatabaseName(settings_.workDatabase);
    objects.SetSQL("SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                   ofield::kDeviceAddress + ", " + ofield::kFunctionFlag + ", " + ofield::kDovAddress +
                   ", rowid FROM OBJECT WHERE " + ofield::kCabinetNumber + " >= 1 AND " +
                   ofield::kCabinetNumber + " <= 64 ORDER BY " + ofield::kCabinetNumber + ", " +
                   ofield::kSlotPosition + ", " + ofield::kFunctionFlag + " COLLATE NOCASE, " +
                   ofield::kDeviceAddress + ", " + ofield::kDovAddress);
    // The rows whose DOV address changes, by rowid, each with its new address.
    std::vector<std::pair<std::int64_t, std::int64_t>> changes;
    std::optional<std::int64_t> current;
    std::size_t walked = 0;
    objects.OpenForEachRow([&](const db::Query::RowReader& row) {
        if (++walked % kRowsBetweenTicks == 0) Tick();
        if (row.AsInteger(2) == 0) current = moduleAddress(row.AsInteger(0), row.AsInteger(1), row.AsText(3));
        if (!current) return;
        if (row.IsNull(4) || row.AsInteger(4) != *current) changes.emplace_back(row.AsInteger(5), *current);
    });
    std::sort(changes.begin(), changes.end());
    std::vector<std::int64_t> keys;
    keys.reserve(changes.size());
    for (const auto& c : changes) keys.push_back(c.first);
    Tick();

    const std::vector<std::string> members = {"GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB", "CHECKDEV.DB"};
    std::vector<std::filesystem::path> files = {
        session_.ResolveTablePath(settings_.workDatabase, "OBJECT.DB")};
    for (const auto& m : members) files.push_back(session_.ResolveTablePath(settings_.workDatabase, m));
    db::Transaction tx(session_, files);
    if (!keys.empty()) {
        db::Query update(session_);
        update.SetDatabaseName(settings_.workDatabase);
        update.SetSQL("UPDATE \"OBJECT.DB\" SET " + ofield::kDovAddress +
                      " = row_value(rowid, 0) WHERE row_given(rowid)");
        ExecKeyedTicking(
            update, keys, 1,
            [&](std::size_t index, std::vector<db::Value>& v) { v[0] = changes[index].second; },
            [this] { Tick(); });
    }
    std::size_t propagated = 0;
    for (const Module& m : modules) {
        if (++propagated % kModulesBetweenTicks == 0) Tick();
        if (m.address < 0) continue;
        for (const auto& table : members) {
            if (!std::filesystem::exists(session_.ResolveTablePath(settings_.workDatabase, table))) continue;
            Exec(session_, settings_.workDatabase,
                 "UPDATE " + db::QuoteIdent(table) +
                     " SET \"DOV Address\" = ? WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ? AND "
                     "\"Function Flag\" = ? AND (\"DOV Address\" IS NULL OR \"DOV Address\" <> ?)",
                 {m.address, m.cab, m.slot, m.flag, m.address});
        }
    }
    tx.Commit();
}

void PreCompilePreparation::CopyObjectsToTemp() {
    const db::TableDef def = TempObjectTableDef();
    EnsureTempTable(settings_.tempDatabase, def, session_);
    const auto tempFile = session_.ResolveTablePath(settings_.tempDatabase, "OBJECT.DB");
    bool emptied = false;
    for (int attempt = 0; attempt < kEmptyTries && !emptied; ++attempt) {
        try {
            if (settings_.canEmptyTempObjects && !settings_.canEmptyTempObjects())
                throw db::ETableInUse("OBJECT.DB", "Table is in use.");
            Exec(session_, settings_.tempDatabase, "DELETE FROM \"OBJECT.DB\"");
            emptied = true;
        } catch (const db::EDatabaseError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Copying into a table that still holds the last compile's objects would mix two projects' worth of
    // objects under one key: the run stops instead.
    if (!emptied)
        throw core::EGeneralTavError(
            "The scratch object table (TEMP OBJECT.DB) cannot be emptied; it may be in use.", "PRECOMPILE", 0,
            core::EGeneralTavError::kLogAndShow);
    PackQuietly(session_.ResolveTablePath(settings_.workDatabase, "OBJECT.DB"), session_);
    PackQuietly(tempFile, session_);

    // The project's objects in the order of their table, a chunk at a time by row number. Both tables are
    // named by their file: an unqualified name could find the other OBJECT.DB attached beside it.
    db::Query source(session_);
    source.SetDatabaseName(settings_.workDatabase);
    source.SetSQL("SELECT rowid, " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                  ofield::kDeviceAddress + ", " + ofield::kFunctionFlag + ", " + ofield::kDovAddress + ", " +
                  ofield::kCcuIndex + ", " + ofield::kTavIndex + ", " + ofield::kLabelText + ", " +
                  ofield::kLabelEdit + " FROM \"OBJECT.DB\" WHERE rowid > ?1 ORDER BY rowid LIMIT ?2");
    db::Table target(settings_.tempDatabase, "OBJECT.DB", session_);
    db::Transaction tx(session_, {tempFile});
    target.Open();
    std::array<db::Field*, 9> fields{};
    for (int i = 0; i < 9; ++i)
        fields[static_cast<std::size_t>(i)] =
            &target.FieldByName(def.fields[static_cast<std::size_t>(i)].name);
    std::vector<std::array<db::Value, 9>> chunk;
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    do {
        chunk.clear();
        source.SetParam(1, last);
        source.SetParam(2, kObjectsCopiedAtATime);
        source.OpenForEachRow([&](const db::Query::RowReader& row) {
            last = row.AsInteger(0);
            auto& values = chunk.emplace_back();
            for (int i = 0; i < 9; ++i)
                values[static_cast<std::size_t>(i)] =
                    i == 7 ? db::Value(ConvertLabel(row.AsText(8))) : row.Get(i + 1);
        });
        for (auto& values : chunk) {
            target.Append();
            for (std::size_t i = 0; i < 9; ++i) fields[i]->SetValue(std::move(values[i]));
            target.Post();
        }
        Tick();
    } while (chunk.size() == static_cast<std::size_t>(kObjectsCopiedAtATime));
    target.Close();
    tx.Commit();
}

void PreCompilePreparation::SetObjectFlags() {
    std::array<int, 4> ccu{};
    if (settings_.queueCcuIndexes) {
        ccu = settings_.queueCcuIndexes();
    } else {
        auto market = core::TMarketPlaceDefinition::CreateDefault();
        market->LoadForProject();
        for (int q = 1; q <= 4; ++q) ccu[static_cast<std::size_t>(q - 1)] = market->Queue(q).CCUIndex;
    }
    int alarmQueue = 0, supQueue = 0, troubleQueue = 0;
    for (int q = 1; q <= 4; ++q) {
        if (ccu[static_cast<std::size_t>(q - 1)] == 0) alarmQueue = q;
        if (ccu[static_cast<std::size_t>(q - 1)] == 11) supQueue = q;
        if (ccu[static_cast<std::size_t>(q - 1)] == 20) troubleQueue = q;
    }
    const std::string alarm =
        JsonIntArray(TavIndexesOfEvents(settings_.globalDatabase, session_, "ALARM", "LOCALALARM"));
    const std::string sup = JsonIntArray(
        TavIndexesOfEvents(settings_.globalDatabase, session_, "SUPERVISORY", "LOCALSUPERVISORY"));
    const std::string trouble =
        JsonIntArray(TavIndexesOfEvents(settings_.globalDatabase, session_, "TROUBLE", "LOCALTROUBLE"));

    db::Query cao(session_);
    cao.SetDatabaseName(settings_.tempDatabase);
    // The scratch objects are named by their file: an unqualified name inside the transaction below could
    // find the project's OBJECT.DB attached beside them, which no statement may let go of then.
    cao.SetSQL("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " = " +
               db::SqlNumber<okind::kCommonAlarmOutput>);
    cao.Open();
    const bool caoPresent = cao.Fields(0).AsInteger() > 0;
    cao.Close();
    db::Query range(session_);
    range.SetDatabaseName(settings_.tempDatabase);
    range.SetSQL("SELECT MIN(rowid), MAX(rowid) FROM \"OBJECT.DB\"");
    range.Open();
    const std::int64_t firstRow = range.Fields(0).AsInteger(), lastRow = range.Fields(1).AsInteger();
    range.Close();

    // The activation queue of each AND and matrix group.
    std::map<std::pair<int, std::int64_t>, std::int64_t> activation;
    for (const auto& [tav, table] :
         {std::pair<int, const char*>{okind::kAnd, "AND.DB"}, {okind::kMatrix, "MATRX.DB"}}) {
        db::Table t(settings_.workDatabase, table, session_);
        if (!t.OpenReadOnlyIfExists()) continue;
        for (t.First(); !t.Eof(); t.Next())
            activation[{tav, t.FieldByName("Group Address").AsInteger()}] =
                t.FieldByName("Activation Event").AsInteger() + 1;
    }

    const auto tempFile = session_.ResolveTablePath(settings_.tempDatabase, "OBJECT.DB");
    db::Transaction tx(session_, {tempFile});
    // A range of rows at a time, the window answering between them.
    for (std::int64_t from = firstRow; from <= lastRow; from += kObjectsFlaggedAtATime) {
        Exec(session_, settings_.tempDatabase,
             "UPDATE \"OBJECT.DB\" SET \"Is Alarm\" = " + ofield::kTavIndex +
                 " IN (SELECT value FROM json_each(?1)), \"Is Sup\" = " + ofield::kTavIndex +
                 " IN (SELECT value FROM json_each(?2)), \"Is Trouble\" = " + ofield::kTavIndex +
                 " IN (SELECT value FROM json_each(?3)), \"Is Output\" = " + ofield::kTavIndex + " IN (" +
                 db::SqlNumber<okind::kStandaloneAlarmOutput> + ", " + db::SqlNumber<okind::kDrillOutput> +
                 "), \"CAO Coverage\" = ?4 WHERE " + ofield::kTavIndex + " >= 0 AND rowid BETWEEN ?5 AND ?6",
             {alarm, sup, trouble, caoPresent, from, from + kObjectsFlaggedAtATime - 1});
        Tick();
    }

    // AND and matrix groups take their flags from the queue that activates them; a group without its
    // kind row is activated by no queue.
    db::Query groups(session_);
    groups.SetDatabaseName(settings_.tempDatabase);
    groups.SetSQL("SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                  ofield::kDeviceAddress + ", " + ofield::kFunctionFlag + ", " + ofield::kDovAddress + ", " +
                  ofield::kTavIndex + " FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " = " +
                  db::SqlNumber<okind::kAnd> + " OR \"Tav Index\" = " + db::SqlNumber<okind::kMatrix>);
    groups.Open();
    const std::string byKey =
        " WHERE \"Cabinet Number\" IS ? AND \"Slot Position\" IS ? AND \"Device Address\" IS ? "
        "AND \"Function Flag\" IS ? AND \"DOV Address\" IS ?";
    for (groups.First(); !groups.Eof(); groups.Next()) {
        const auto a =
            activation.find({static_cast<int>(groups.Fields(5).AsInteger()), groups.Fields(2).AsInteger()});
        const std::int64_t queue = a == activation.end() ? -1 : a->second;
        Exec(session_, settings_.tempDatabase,
             "UPDATE \"OBJECT.DB\" SET \"Is Alarm\" = ?, \"Is Sup\" = ?, \"Is Trouble\" = ?" + byKey,
             {queue == alarmQueue, queue == supQueue, queue == troubleQueue, groups.Fields(0).AsValue(),
              groups.Fields(1).AsValue(), groups.Fields(2).AsValue(), groups.Fields(3).AsValue(),
              groups.Fields(4).AsValue()});
    }
    groups.Close();

    // The codes come from the project's loop tables unless the caller gives them; a project without
    // those tables has no Corvel points.
    std::function<int(int, int, int, std::string_view)> groupCode = settings_.corvelGroupCode;
    std::optional<core::TCorvelGroupCodes> projectCodes;
    if (!caoPresent && !groupCode) {
        try {
            projectCodes.emplace(settings_.workDatabase, session_);
            groupCode = [&projectCodes](int cabinet, int slot, int address, std::string_view flag) {
                return static_cast<int>(projectCodes->Code(cabinet, slot, address, flag));
            };
        } catch (const db::EDatabaseError&) {
        }
    }
    if (!caoPresent && groupCode) {
        db::Query points(session_);
        points.SetDatabaseName(settings_.tempDatabase);
        points.SetSQL("SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                      ofield::kDeviceAddress + ", " + ofield::kFunctionFlag +
                      ", rowid FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " >= 0 AND " +
                      ofield::kCabinetNumber + " <> 0 AND " + ofield::kCabinetNumber + " <> 255 AND " +
                      ofield::kDeviceAddress + " >= 1 AND " + ofield::kDeviceAddress +
                      " <= 255 ORDER BY rowid");
        // The points whose group code sets a flag, by rowid: 1 Activates Signal, 2 Is Output.
        std::vector<std::int64_t> keys;
        std::vector<int> flags;
        std::size_t walked = 0;
        points.OpenForEachRow([&](const db::Query::RowReader& row) {
            if (++walked % kRowsBetweenTicks == 0) Tick();
            const int code = groupCode(static_cast<int>(row.AsInteger(0)), static_cast<int>(row.AsInteger(1)),
                                       static_cast<int>(row.AsInteger(2)), row.AsText(3));
            const int flag = (code & 512) ? 1 : (code & (4 | 16)) ? 2 : 0;
            if (flag == 0) return;
            keys.push_back(row.AsInteger(4));
            flags.push_back(flag);
        });
        Tick();
        if (!keys.empty()) {
            db::Query update(session_);
            update.SetDatabaseName(settings_.tempDatabase);
            update.SetSQL(
                "UPDATE \"OBJECT.DB\" SET \"Activates Signal\" = CASE row_value(rowid, 0) WHEN 1 THEN 1 ELSE "
                "\"Activates Signal\" END, \"Is Output\" = CASE row_value(rowid, 0) WHEN 2 THEN 1 ELSE "
                "\"Is Output\" END WHERE row_given(rowid)");
            ExecKeyedTicking(
                update, keys, 1, [&](std::size_t index, std::vector<db::Value>& v) { v[0] = flags[index]; },
                [this] { Tick(); });
        }
    }
    tx.Commit();
}

void PreCompilePreparation::UpdateAddressTexts() {
    // One read of the rows in file order and one statement that writes the changed messages: a table
    // edited row by row through its filter costs more per row the larger the project.
    const db::CompiledFilter filter = db::CompileFilter(
        "[Label Edit] = FALSE and [Device Address] <> 0 and [Cabinet Number] <> 255 and [Tav Index] <> " +
            db::SqlNumber<okind::kMessage> + " and [Tav Index] <> " + db::SqlNumber<okind::kDialerAccount> +
            " and [Tav Index] <> " + db::SqlNumber<okind::kCompany> + " and [Tav Index] <> " +
            db::SqlNumber<okind::kCommandList> + " and [Tav Index] <> " + db::SqlNumber<okind::kCardReader> +
            " and [Tav Index] <> " + db::SqlNumber<okind::kKeypadDisplay>,
        core::ObjectTableDef());
    std::vector<std::int64_t> keys;
    std::vector<db::Bytes> messages;
    std::size_t walked = 0;
    db::Query rows(session_);
    rows.SetDatabaseName(settings_.workDatabase);
    rows.SetSQL("SELECT rowid, " + ofield::kCabinetNumber + ", " + ofield::kDovAddress + ", " +
                ofield::kDeviceAddress + ", " + ofield::kTextEdited + ", " + ofield::kMessage +
                " FROM \"OBJECT.DB\" WHERE (" + filter.sql + ") ORDER BY rowid");
    db::BindValues(rows, filter.binds);
    rows.OpenForEachRow([&](const db::Query::RowReader& row) {
        if (++walked % kRowsBetweenTicks == 0) Tick();
        const std::string address = AddressText(row.AsInteger(1), row.AsInteger(2), row.AsInteger(3));
        helper::MsgStringList list;
        const auto blob = row.AsBytes(5);
        if (!helper::LoadQTavMsgStringList(list, blob)) return;
        bool changed = false;
        if (settings_.prependAddress) {
            std::string& location = list[helper::kLocationTextEntry];
            if (location.compare(0, address.size(), address) != 0) {
                if ((row.AsInteger(4) & 2) == 0) {
                    // A location text shorter than the address becomes the address.
                    location.replace(0, std::min(location.size(), address.size()), address);
                }
                list[helper::kAbbreviationEntry] = address;
                changed = true;
            }
        } else if (!helper::EqualsNoCase(list[helper::kAbbreviationEntry], address)) {
            list[helper::kAbbreviationEntry] = address;
            changed = true;
        }
        if (!changed) return;
        db::Bytes bytes(blob.begin(), blob.end());
        helper::SaveQTavMsgStringList(list, bytes);
        keys.push_back(row.AsInteger(0));
        messages.push_back(std::move(bytes));
    });
    Tick();
    if (keys.empty()) return;

    const auto file = session_.ResolveTablePath(settings_.workDatabase, "OBJECT.DB");
    db::Transaction tx(session_, {file});
    db::Query update(session_);
    update.SetDatabaseName(settings_.workDatabase);
    update.SetSQL("UPDATE \"OBJECT.DB\" SET " + ofield::kMessage +
                  " = row_value(rowid, 0) WHERE row_given(rowid)");
    ExecKeyedTicking(
        update, keys, 1,
        [&](std::size_t index, std::vector<db::Value>& v) { v[0] = db::Value(std::move(messages[index])); },
        [this] { Tick(); });
    Tick();
    tx.Commit();
}

void PreCompilePreparation::CopyDovChannelsAndAsm() {
    const auto tempDir = session_.ResolveDirectory(settings_.tempDatabase);
    db::CopyTable(session_.ResolveTablePath(settings_.workDatabase, "DOV.DB"), tempDir / "DOV.DB", session_);

    EnsureTempTable(settings_.tempDatabase, TempChannelTableDef(), session_);
    db::Table channels(settings_.tempDatabase, "CHANNEL.DB", session_);
    db::Transaction tx(session_, {channels.FilePath()});
    channels.SetExclusive(true);
    channels.Open();
    channels.EmptyTable();
    db::Table asm_(settings_.workDatabase, "ASM.DB", session_);
    const bool haveAsm = asm_.Exists();
    if (haveAsm) {
        asm_.SetReadOnly(true);
        asm_.Open();
        for (asm_.First(); !asm_.Eof(); asm_.Next()) {
            for (int n = 1; n <= 8; ++n) {
                const std::string prefix = "Channel" + std::to_string(n);
                const std::int64_t type = asm_.FieldByName(prefix + " Type").AsInteger();
                if (type == 0) continue;
                channels.Append();
                channels.FieldByName("Cabinet Number").SetValue(asm_.FieldByName("Cabinet Number").AsValue());
                channels.FieldByName("Channel Number").SetAsInteger(n);
                channels.FieldByName("Channel Type").SetAsInteger(type);
                channels.FieldByName("Channel Label")
                    .SetAsString(ConvertLabel(asm_.FieldByName(prefix + " Label").AsString()));
                channels.Post();
            }
        }
        asm_.Close();
    }
    channels.Close();
    tx.Commit();
    if (!haveAsm) return;
    const auto tempAsm = tempDir / "ASM.DB";
    PackQuietly(session_.ResolveTablePath(settings_.workDatabase, "ASM.DB"), session_);
    db::CopyTable(session_.ResolveTablePath(settings_.workDatabase, "ASM.DB"), tempAsm, session_);
    std::string set;
    for (int n = 1; n <= 8; ++n) {
        const std::string f = db::QuoteIdent("Channel" + std::to_string(n) + " Label");
        set += (n > 1 ? ", " : "") + f + " = UPPER(REPLACE(" + f + ", '_', '#'))";
    }
    Exec(session_, settings_.tempDatabase, "UPDATE \"ASM.DB\" SET " + set);
}

void PreCompilePreparation::CopyCabinetsToTemp() {
    const auto tempDir = session_.ResolveDirectory(settings_.tempDatabase);
    const auto work = session_.ResolveTablePath(settings_.workDatabase, "CABINET.DB");
    PackQuietly(work, session_);
    db::CopyTable(work, tempDir / "CABINET.DB", session_);
    Exec(session_, settings_.tempDatabase,
         "UPDATE \"CABINET.DB\" SET \"Cabinet Label\" = UPPER(REPLACE(\"Cabinet Label\", '_', '#'))");
}

void PreCompilePreparation::CopyRoutingsToTemp() {
    const auto work = session_.ResolveTablePath(settings_.workDatabase, "ROUTING.DB");
    if (!std::filesystem::exists(work)) return;
    PackQuietly(work, session_);
    db::CopyTable(work, session_.ResolveDirectory(settings_.tempDatabase) / "ROUTING.DB", session_);
    Exec(session_, settings_.tempDatabase,
         "UPDATE \"ROUTING.DB\" SET \"Routing Label\" = UPPER(REPLACE(\"Routing Label\", '_', '#'))");
}

void PreCompilePreparation::Tick() {
    if (settings_.tick) settings_.tick();
}

}  // namespace qor::rules
