// The loop-table builder base and the factory of the converters.
#include "loopdevices/CrvaConv.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>
#include <vector>

#include "core/BuildInfo.h"
#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/DeviceSerialNumbers.h"
#include "core/ModuleTypes.h"
#include "core/PanelConversions.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"
#include "core/market/Marketplace.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/helper/VersionText.h"

namespace qor::loopdevices {

namespace mt = core::moduletype;
namespace dovfield = core::dovfield;

namespace {

// A function-local static is built on first use, so a factory can be registered even from another
// file's static initialiser, whatever order those run in. It starts empty, which the Make
// functions turn into a null result.
CorvelConverterFactory& CorvelFactory() {
    static CorvelConverterFactory f;
    return f;
}
LoopConverterFactory& AnyFactory() {
    static LoopConverterFactory f;
    return f;
}

std::string Trn(const std::string& name) { return name + ".TRN"; }

}  // namespace

// With no project open, only the program version is filled in and the other members keep their
// defaults, such as key mask 1 and market ID 0.
TConversionContext TConversionContext::FromProject() {
    TConversionContext c;
    c.programVersion = core::NormalizeVersionText(core::kFileVersion);
    if (!core::ProjectDataExists()) return c;
    const core::TProjectData& p = core::ProjectData();
    c.projectName = p.ProjectName;
    c.versionNumber = p.VersionNumber;
    c.marketID = p.Marketplace().MarketplaceID;
    c.marketName = p.Marketplace().MarketplaceName;
    c.marketKeyMask = p.MarketKeyMask();
    // The installation's edition picks the brand as it picks the loop-controller names.
    c.brandCode = p.EditionNumber;
    c.feedbackResponse = p.FeedbackResponse;
    c.vunTestTime = p.VunTestTime;
    // The name stored in PV_PROJ.DB takes precedence over the one in the project data. The latter
    // set above stays when the table has no row.
    db::Query q("TAV_WORK", "SELECT \"Market Place Name\" FROM \"PV_PROJ.DB\"");
    q.Open();
    if (!q.IsEmpty()) c.marketName = q.Fields(0).AsString();
    return c;
}

db::TimeStamp TConversionContext::Now() const { return now ? now() : db::TimeStamp::Now(); }

// No match returns the default row, with `found` false, empty names and zero times, instead of
// raising an error. The fields are read by position, so the order of the SELECT list and the
// indexes 0 to 7 below must change together.
TMarketRow ReadMarketRow(const std::string& marketName, db::Session& session) {
    TMarketRow m;
    db::Query q(session);
    q.SetDatabaseName("TAV_GLOBAL");
    q.SetSQL(
        "SELECT \"Market Place ID\", \"Directory\", \"Sensitivity Table\", \"DevPer Table\", "
        "\"Card Stat Table\", \"Security As Alarm\", \"Reset Time\", \"Retard Time\" FROM \"MARKET.DB\" "
        "WHERE \"Market Place Name\" = ?1");
    q.SetParam(1, marketName);
    q.Open();
    if (q.IsEmpty()) return m;
    m.found = true;
    m.id = static_cast<std::int32_t>(q.Fields(0).AsInteger());
    m.directory = q.Fields(1).AsString();
    m.sensitivityTable = q.Fields(2).AsString();
    m.devPerTable = q.Fields(3).AsString();
    m.cardStatTable = q.Fields(4).AsString();
    m.securityAsAlarm = q.Fields(5).AsBoolean();
    m.resetTime = static_cast<std::int32_t>(q.Fields(6).AsInteger());
    m.retardTime = static_cast<std::int32_t>(q.Fields(7).AsInteger());
    return m;
}

TCrvaConv::TCrvaConv(int level, TConversionContext context)
    : TConversion(level), context_(std::move(context)) {}

// Asking for the name also creates the module folder, so a caller can write to the returned path
// straight away. A folder that cannot be made surfaces as ELoopTableError, the one type that stops
// the controller's build.
std::filesystem::path TCrvaConv::GetTableFileName(std::string_view table) const {
    const auto path = core::GetLoopCardTransmitFile(Cabinet, Slot, table, Session());
    try {
        fs::EnsureDirectory(path.parent_path());
    } catch (const fs::FsError& e) {
        throw ELoopTableError("Can not create the folder " + path.parent_path().string() + ": " + e.what());
    }
    return path;
}

std::filesystem::path TCrvaConv::GetUploadFileName(std::string_view table, bool warn) const {
    return core::CheckLoopCardReceiveFile(Cabinet, Slot, table, warn, Session());
}

void TCrvaConv::WriteTable(std::string_view table, std::span<const std::uint8_t> bytes) const {
    // Resolved outside the try block: a folder failure already arrives as ELoopTableError with its
    // own text and would otherwise be wrapped in a second message.
    const auto path = GetTableFileName(table);
    try {
        fs::WriteFileAtomic(path, bytes);
    } catch (const std::exception& e) {
        throw ELoopTableError("Error writing the table " + std::string(table) + " (" + path.string() +
                              "): " + e.what());
    }
}

// Resolves links through the build's shared cache when there is one, else asks the file system on
// each call. Only successful results are remembered, so a path that failed once is tried again the
// next time.
std::filesystem::path TCrvaConv::Canonical(const std::filesystem::path& path, std::error_code& ec) const {
    if (context_.marketReads) {
        auto& known = context_.marketReads->canonical;
        if (const auto it = known.find(path); it != known.end()) return it->second;
        std::error_code own;
        auto real = std::filesystem::weakly_canonical(path, own);
        if (own) {
            ec = own;
            return real;
        }
        return known.emplace(path, std::move(real)).first->second;
    }
    return std::filesystem::weakly_canonical(path, ec);
}

// Meaningful only after LoadMarketSettings has filled GlobalPath, MarketDirectory and CodeVersion,
// since the path is put together from these at each call.
std::filesystem::path TCrvaConv::MarketFolder() const {
    return std::filesystem::path(GlobalPath) / "MARKET" / MarketDirectory / CodeVersion;
}

void TCrvaConv::CopyMarketFile(const std::string& source, const std::string& target) const {
    // The names come from library rows and version texts: none of them may lead the copy out of the
    // market folders.
    for (const auto& [what, name] :
         {std::pair<const char*, const std::string&>{"market directory", MarketDirectory},
          {"code version", CodeVersion},
          {"market file", source}})
        if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
            throw ELoopTableError("Can not locate file " + Trn(target) + ": the " + what + " \"" + name +
                                  "\" is not a name inside the market folders");
    // An empty `source` passes the name checks and gives the path ".TRN" here; it is refused
    // further down, where the message names the target instead because there is no source name to
    // show.
    const auto from = MarketFolder() / Trn(source);
    {
        std::error_code ec;
        const auto root = Canonical(std::filesystem::path(GlobalPath) / "MARKET", ec);
        // The name check above cannot see links. Resolving both paths first means a link below
        // MARKET that points elsewhere is judged by where it really leads.
        const auto real = Canonical(from, ec);
        // With the root /g/MARKET, the file /g/MARKET/A/03_50_00/X.TRN gives A/03_50_00/X.TRN and
        // passes, while /g/B/X.TRN gives ../B/X.TRN, whose first part ".." shows it lies outside.
        // An empty result means that no relative path exists, for example between two drives.
        const auto rel = real.lexically_relative(root);
        if (ec || rel.empty() || *rel.begin() == "..")
            throw ELoopTableError("Can not locate file " + Trn(target) + ": " + from.string() +
                                  " is not inside the market folders");
    }
    // Done after the location checks, because this call may create the module folder; a refused
    // name leaves the disk untouched.
    const auto to = GetTableFileName(target);
    // Passing an error code keeps is_regular_file from throwing, so a source that cannot be
    // examined is reported like a missing one.
    std::error_code ec;
    // The copy goes aside under the target's name and replaces the older file only when whole.
    if (source.empty() || !std::filesystem::is_regular_file(from, ec) || !core::CopyFileTo(from, to))
        throw ELoopTableError("Can not locate file " + Trn(source.empty() ? target : source) + " (" +
                              from.string() + ")");
}

namespace {
// The module type of a slot's module row; "" when the slot holds none.
std::string SlotModuleType(db::Session& session, int cabinet, int slot) {
    // The ORDER BY makes the answer repeatable when several rows share the slot: the lowest rail
    // segment wins, then the lowest type text.
    db::Query q(session);
    q.SetDatabaseName("TAV_WORK");
    q.SetSQL("SELECT " + dovfield::kDovType + " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
             " = ?1 AND " + dovfield::kSlotPosition +
             " = ?2 "
             "AND " +
             dovfield::kFunctionFlag + " = 'L' ORDER BY " + dovfield::kRailSegment + ", " +
             dovfield::kDovType + " LIMIT 1");
    db::BindValues(q, {cabinet, slot});
    q.Open();
    return q.IsEmpty() ? std::string() : q.Fields(0).AsString();
}
}  // namespace

namespace {
// The cabinet's code version of that name as the version look-up reads it (the first eight characters),
// from one read of CABINET.DB for the build; a cabinet without a row has none.
std::string CabinetCodeVersion(TMarketReads& reads, db::Session& session, int cabinet, const char* codeName) {
    // The first request for a code name reads that column for all cabinets, and later cabinets are
    // answered from the map. The code name becomes part of a column name, which cannot be a bound
    // parameter, so it goes through QuoteIdent.
    auto known = reads.cabinetVersions.find(codeName);
    if (known == reads.cabinetVersions.end()) {
        std::map<int, std::string> versions;
        db::Query q(session);
        q.SetDatabaseName("TAV_WORK");
        q.SetSQL("SELECT " + core::cabinetfield::kCabinetNumber + ", " +
                 db::QuoteIdent(std::string(codeName) + " Code Version") + " FROM \"CABINET.DB\" ORDER BY " +
                 core::cabinetfield::kCabinetNumber);
        q.OpenForEachRow([&](const db::Query::RowReader& r) {
            // try_emplace keeps the first row of a cabinet if there are several. A null version is
            // stored as an empty text, which reads the same as a cabinet without a row.
            versions.try_emplace(static_cast<int>(r.AsInteger(0)),
                                 r.IsNull(1) ? std::string() : std::string(r.AsText(1)));
        });
        known = reads.cabinetVersions.emplace(codeName, std::move(versions)).first;
    }
    const auto version = known->second.find(cabinet);
    return version == known->second.end() ? std::string() : version->second.substr(0, 8);
}
}  // namespace

// Works in two steps: the cabinet's code version is looked up for the market's key mask, then the
// CPU data version that goes with that code is found and turned into a folder name. Either step
// can refuse with ELoopTableError.
std::string MarketVersionFolder(const TConversionContext& context, int cabinet, int slot,
                                std::string_view association, const char* codeName) {
    // Cabinets with the same code version share one entry, so the two look-ups below run once for
    // them. The market is not part of the key, so contexts that share market reads must belong to
    // the same market.
    std::tuple<std::string, std::string, std::string> key;
    if (context.marketReads) {
        key = {std::string(association), codeName,
               CabinetCodeVersion(*context.marketReads, context.Session(), cabinet, codeName)};
        if (const auto it = context.marketReads->folders.find(key); it != context.marketReads->folders.end())
            return it->second;
    }
    // A lambda, so that the module row is queried only when an error text is needed. An empty slot
    // gives, for example, "loop controller in Cabinet 2 Slot 5".
    auto controller = [&] {
        std::string module = SlotModuleType(context.Session(), cabinet, slot);
        if (module.empty()) module = "loop controller";
        char where[64];
        std::snprintf(where, sizeof where, " in Cabinet %d Slot %d", cabinet, slot);
        return module + where;
    };
    // Without a version of its own the cabinet takes the family's newest, as the look-up does.
    const std::string code =
        core::GetMVersionText(cabinet, context.marketKeyMask, "TAV_WORK", "Version", association, codeName);
    if (code == core::kNoCompatCode) {
        const std::string installed = core::GetCabinetCodeVersion(nullptr, cabinet, "TAV_WORK", codeName);
        throw ELoopTableError("The " + controller() + " has the application code version " +
                              (installed.empty() ? std::string("(none)") : installed) +
                              ", which is not released for the market \"" + context.marketName +
                              "\": choose another version in the cabinet's configuration.");
    }
    const std::string data =
        core::TVersionControl().GetCompatibleVersion(association, 0, 13, mt::kCpuFamily, code);
    if (data == core::kNoVersion)
        throw ELoopTableError("The " + controller() + " has the application code version " + code +
                              ", which no Q-CPU data version goes with: its market files cannot be found.");
    std::string folder = helper::VersionFormat(data, 1, 2);
    // Reached only when both look-ups succeeded, so refusals are not cached and the next
    // controller gets an error with its own cabinet and slot. The key is moved away here and must
    // not be used afterwards.
    if (context.marketReads) context.marketReads->folders.emplace(std::move(key), folder);
    return folder;
}

// A market without a row is cached as well, with `found` false, so it is queried once per build
// and not again by each converter.
TMarketRow ReadMarketRow(const TConversionContext& context) {
    if (!context.marketReads) return ReadMarketRow(context.marketName, context.Session());
    auto& rows = context.marketReads->rows;
    auto it = rows.find(context.marketName);
    if (it == rows.end())
        it = rows.emplace(context.marketName, ReadMarketRow(context.marketName, context.Session())).first;
    return it->second;
}

// Cabinet and Slot must be set before this call. `found` is not tested here: a market without a
// row leaves the table names empty, and CopyMarketFile then raises the error.
void TCrvaConv::LoadMarketSettings() {
    const std::string brand = context_.brandCode == 2 ? "BRND0001" : "BRND0000";
    market_ = ReadMarketRow(context_);
    DevPerTable = market_.devPerTable;
    MarketDirectory = market_.directory;
    ModuleDirectory = core::FormatLoopCardFolderName(Cabinet, Slot);
    WorkPath = core::GetAliasPath("TAV_WORK", Session());
    GlobalPath = core::GetAliasPath("TAV_GLOBAL", Session());
    // The newer generations run the code of their own column, which may go with other CPU data.
    const std::string type = SlotModuleType(Session(), Cabinet, Slot);
    const bool newer = mt::IsNewerCorvel(type, mt::kBemrEdition) || mt::IsNewerCorvel(type, 0);
    // CopyMarketFile builds its source path from GlobalPath, MarketDirectory and CodeVersion, so
    // all three must be set before the copies below. A copy that fails ends the method, with the
    // earlier tables already replaced.
    CodeVersion =
        MarketVersionFolder(context_, Cabinet, Slot, mt::kCorvelFamily, newer ? "QUI1" : "LPC").substr(0, 10);
    CopyMarketFile(market_.sensitivityTable, "ALTSENS");
    CopyMarketFile(market_.cardStatTable, "ISTTOCS");
    CopyMarketFile(brand, "BRNDCOMP");
}

// Works on the cabinet and slot passed in, not on the converter's own Cabinet and Slot members,
// and opens no transaction itself.
void TCrvaConv::ClearActualData(int cabinet, int slot) {
    db::Query q(Session());
    q.SetDatabaseName("TAV_WORK");
    for (const char* table : {"ACTMOD.DB", "ACTSENS.DB"}) {
        q.SetSQL(std::string("DELETE FROM \"") + table +
                 "\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2");
        db::BindValues(q, {cabinet, slot});
        q.ExecSQL();
    }
}

// Reads the controller's modules into memory, works out models and pairs there, then writes every
// row back. The work is done in memory because handling one module may also change its partner's
// row. A module unknown to MODTYPE.DB gets its stored values back, unless a primary claims it as
// partner.
void TCrvaConv::AssignActualModuleModels() {
    struct Row {
        std::int64_t rowid;
        std::string serial;
        int hardware;
        std::string model;
        bool dual = false, primary = false, changedDual = false;
        int pair = 0;
    };
    std::vector<Row> rows;
    {
        db::Query q(Session());
        q.SetDatabaseName("TAV_WORK");
        q.SetSQL(
            "SELECT rowid, \"Serial Number\", \"Hardware Type\", \"Model\", \"Dual Primary\", "
            "\"Dual Address\" "
            "FROM \"ACTMOD.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 "
            "ORDER BY \"Serial Number\", rowid");
        db::BindValues(q, {Cabinet, Slot});
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            rows.push_back({q.Fields(0).AsInteger(), q.Fields(1).AsString(),
                            static_cast<int>(q.Fields(2).AsInteger()), q.Fields(3).AsString(), false,
                            q.Fields(4).AsBoolean(), false, static_cast<int>(q.Fields(5).AsInteger())});
    }
    // Maps a serial number to its index in `rows`. With duplicate serials the first row, which has
    // the lowest rowid, is the one a primary is paired with.
    std::map<std::string, std::size_t> bySerial;
    for (std::size_t i = 0; i < rows.size(); ++i) bySerial.try_emplace(rows[i].serial, i);
    // Incremented before use, so the first pair gets number 2, the next one 3. Numbering starts
    // afresh for each call and so is per controller, not per project.
    int counter = 1;
    for (Row& r : rows) {
        const auto found =
            core::GetModelBySerial("MODTYPE.DB", r.serial, r.hardware, context_.marketKeyMask, Session());
        if (!found) continue;
        if (!found->model.empty()) r.model = found->model;
        // The ninth character of the serial decides the role in a pair, so a shorter serial or a
        // non-digit there leaves the pair fields as they were read. The model found above is still
        // kept.
        if (!found->dualAddress || r.serial.size() < 9 || r.serial[8] < '0' || r.serial[8] > '9') continue;
        const int digit = r.serial[8] - '0';
        r.changedDual = true;
        // An odd digit marks the second half of a pair. Its number is not touched here: it comes
        // from the even partner, and without a reported partner the stored number stays.
        if (digit % 2 == 1) {
            r.primary = false;
            continue;
        }
        r.primary = true;
        r.pair = ++counter;
        // The partner has the same first eight characters and the next digit: "12345678" followed
        // by 4 looks for "12345678" followed by 5. The digit is even here, at most 8, so adding
        // one still gives a single digit. The check digit has to be computed anew because the
        // ninth character differs.
        std::string partner = r.serial.substr(0, 8) + static_cast<char>('0' + digit + 1);
        partner += core::GetSerialCheckDigit(partner);
        auto it = bySerial.find(partner);
        // A primary whose partner was not reported keeps its own new number, which then appears on
        // one row only.
        if (it != bySerial.end()) {
            Row& p = rows[it->second];
            p.pair = counter;
            p.primary = false;
            p.changedDual = true;
        }
    }
    db::Query u(Session());
    u.SetDatabaseName("TAV_WORK");
    u.SetSQL(
        "UPDATE \"ACTMOD.DB\" SET \"Model\" = ?1, \"Dual Primary\" = ?2, \"Dual Address\" = ?3 WHERE rowid = "
        "?4");
    // The values are bound by position, v[0] to ?1 through v[3] to ?4, so this order must follow
    // the statement. Unchanged rows are written too.
    u.ExecSQLForEach(rows.size(), [&](std::size_t i, std::vector<db::Value>& v) {
        v[0] = rows[i].model;
        v[1] = rows[i].primary;
        v[2] = rows[i].pair;
        v[3] = rows[i].rowid;
    });
}

// Unlike the modules, a detector whose serial is not found has its model cleared: an empty text is
// written over whatever the row held.
void TCrvaConv::AssignActualSensorModels(bool byHardwareType) {
    // Collected first and written after the reading query has gone out of scope, so ACTSENS.DB is
    // not updated while it is still being read.
    std::vector<std::pair<std::int64_t, std::string>> models;
    {
        db::Query q(Session());
        q.SetDatabaseName("TAV_WORK");
        q.SetSQL(
            "SELECT rowid, \"Serial Number\", \"Hardware Type\" FROM \"ACTSENS.DB\" "
            "WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2");
        db::BindValues(q, {Cabinet, Slot});
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const auto found =
                core::GetModelBySerial("SENSTYPE.DB", q.Fields(1).AsString(),
                                       byHardwareType ? static_cast<int>(q.Fields(2).AsInteger()) : 0,
                                       context_.marketKeyMask, Session());
            models.emplace_back(q.Fields(0).AsInteger(), found ? found->model : std::string());
        }
    }
    db::Query u(Session());
    u.SetDatabaseName("TAV_WORK");
    u.SetSQL("UPDATE \"ACTSENS.DB\" SET \"Model\" = ?1 WHERE rowid = ?2");
    u.ExecSQLForEach(models.size(), [&](std::size_t i, std::vector<db::Value>& v) {
        v[0] = models[i].second;
        v[1] = models[i].first;
    });
}

// With previous bytes B9 at index 1 and 12 at index 0, `value` 0x345 and `b` 07, the result is BB
// 45 07 12: B9 & F8 gives B8, and the high part 3 is set in its free low bits. `value` must not
// exceed 0x7FF, since a higher bit would fall into the five bits kept from the previous entry.
// Bytes 2 and 3 of the previous entry are not used.
std::array<std::uint8_t, 4> TCrvaConv::PackConfigMapEntry(const std::array<std::uint8_t, 4>& previous,
                                                          std::uint16_t value, std::uint8_t b) {
    return {static_cast<std::uint8_t>((previous[1] & 0xF8) | (value >> 8)),
            static_cast<std::uint8_t>(value & 0xFF), b, previous[0]};
}

// Replaces both factories at once, so passing an empty function removes that registration. There
// is no locking, so registration belongs before any thread that makes converters.
void SetLoopConverterFactories(CorvelConverterFactory corvel, LoopConverterFactory any) {
    CorvelFactory() = std::move(corvel);
    AnyFactory() = std::move(any);
}

// Callers must test the result for null, which can come from a missing registration or from the
// factory itself. The caller owns the converter and still has to set Cabinet and Slot, since only
// the level is passed on.
std::unique_ptr<TCrvaConv> MakeCorvelConverter(int level) {
    return CorvelFactory() ? CorvelFactory()(level) : nullptr;
}

// Differs from MakeCorvelConverter in returning the general base, which offers Convert but not the
// upload and matching services of TCrvaConv.
std::unique_ptr<TConversion> MakeLoopConverter(int kind, int level) {
    return AnyFactory() ? AnyFactory()(kind, level) : nullptr;
}

}  // namespace qor::loopdevices
