// The pre-compile run's writing steps.
#include "rules/PreCompilePreparation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <thread>

#include "cabinet/CompileCabinetRows.h"
#include "core/CompileObjectRows.h"
#include "core/CorvelLoopGroups.h"
#include "core/FieldText.h"
#include "core/HelperLibraryBinding.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProgramException.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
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

namespace {

// Each failed try is followed by a 50 ms pause, so a scratch table that stays in use stops the run
// after about a quarter of a second of waiting.
constexpr int kEmptyTries = 5;
// Rows walked between two calls of the window's tick: a few milliseconds of work.
constexpr std::size_t kRowsBetweenTicks = 512;
// Each module's address is written into four member tables: fewer modules make those few milliseconds.
constexpr std::size_t kModulesBetweenTicks = 64;

// "CCDDAAAA": cabinet, DOV address and device address of an object.
std::string AddressText(std::int64_t cabinet, std::int64_t dov, std::int64_t device) {
    char buf[48];
    // The precisions pad with zeros: cabinet 1, DOV address 3 and device 12 give "01030012". They
    // set a minimum and not a maximum, so a cabinet of 255 makes the text nine characters long.
    std::snprintf(buf, sizeof buf, "%2.2lld%2.2lld%4.4lld", static_cast<long long>(cabinet),
                  static_cast<long long>(dov), static_cast<long long>(device));
    return buf;
}

// The object kinds that have an input state of either event type. A kind with several matching
// states comes back once, and rows without a Tav Index are left out.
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
    // The field list decides whether an existing table is kept, and its rows stay in it, so
    // callers that need an empty table must empty it themselves. A table that cannot be opened
    // falls through to the creation below, just as one with other fields does.
    const auto file = session.ResolveTablePath(database, def.name);
    if (std::filesystem::exists(file)) {
        try {
            db::Table t(database, def.name, session);
            t.Open();
            const bool same = t.Def().fields == def.fields;
            // Closed before the verdict is used, so that this function no longer holds the file
            // open when it is made anew.
            t.Close();
            if (same) return;
        } catch (const db::EDatabaseError&) {
        }
    }
    db::CreateTable(file, def, true, session);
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
    return cabinet::CcuDovValue(dovType, libraryValue, portsInUse, severalCabinets, param1, slot);
}

void PreCompilePreparation::AssignDovAddresses() {
    cabinet::HandOutDovAddresses({.workDatabase = settings_.workDatabase,
                                  .globalDatabase = settings_.globalDatabase,
                                  .loopControllerTypes = settings_.loopControllerTypes,
                                  .tick = [this] { Tick(); }},
                                 session_);
}

// Carries the module addresses of DOV.DB into the objects and the four member tables. It takes
// DOV.DB as it stands at the call, so whatever changes a module's address must have run before.
// The objects' changes are worked out first, and then everything is written in one transaction, so
// that objects and memberships do not end up with different addresses.
void PreCompilePreparation::PropagateDovAddresses() {
    struct Module {
        std::int64_t cab, slot;
        std::string flag;
        std::int64_t address;
    };
    // An address of -1 marks a module of type "None". Its objects get DOV address 0, while its
    // rows in the member tables are left as they are.
    std::vector<Module> modules;
    {
        db::Table dov(settings_.workDatabase, "DOV.DB", session_);
        dov.SetReadOnly(true);
        dov.Open();
        for (dov.First(); !dov.Eof(); dov.Next())
            modules.push_back(Module{dov.FieldByName(core::dovfield::kCabinetNumber).AsInteger(),
                                     dov.FieldByName(core::dovfield::kSlotPosition).AsInteger(),
                                     dov.FieldByName(core::dovfield::kFunctionFlag).AsString(),
                                     dov.FieldByName(core::dovfield::kDovType).AsString() == "None"
                                         ? -1
                                         : dov.FieldByName(core::dovfield::kDovAddress).AsInteger()});
    }
    // The first module with this cabinet, slot and flag decides. Both a module of type "None" and
    // a place with no module at all give 0, so the caller gets an address it can write in either
    // case.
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
    // The flag is sorted without regard to case because moduleAddress compares it that way too; a
    // case-sensitive order could part a module's own row from its points. Cabinets outside 1 to 64
    // are not walked and keep their addresses.
    objects.SetSQL("SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                   ofield::kDeviceAddress + ", " + ofield::kFunctionFlag + ", " + ofield::kDovAddress +
                   ", rowid FROM OBJECT WHERE " + ofield::kCabinetNumber + " >= 1 AND " +
                   ofield::kCabinetNumber + " <= 64 ORDER BY " + ofield::kCabinetNumber + ", " +
                   ofield::kSlotPosition + ", " + ofield::kFunctionFlag + " COLLATE NOCASE, " +
                   ofield::kDeviceAddress + ", " + ofield::kDovAddress);
    // The rows whose DOV address changes, by rowid, each with its new address.
    std::vector<std::pair<std::int64_t, std::int64_t>> changes;
    // Empty until the first row with device address 0 has been met; rows before it have no module
    // to follow and are skipped.
    std::optional<std::int64_t> current;
    std::size_t walked = 0;
    objects.OpenForEachRow([&](const db::Query::RowReader& row) {
        if (++walked % kRowsBetweenTicks == 0) Tick();
        // The column numbers follow the SELECT above: 0 cabinet, 1 slot, 2 device address, 3
        // function flag, 4 DOV address, 5 rowid. If DOV.DB gives a module address 5, its row with
        // device address 0 sets current to 5, and the points sorted after it are compared with 5.
        if (row.AsInteger(2) == 0) current = moduleAddress(row.AsInteger(0), row.AsInteger(1), row.AsText(3));
        if (!current) return;
        // A null DOV address counts as a change even when the new address is 0, so no walked row
        // that follows a module row is left without one.
        if (row.IsNull(4) || row.AsInteger(4) != *current) changes.emplace_back(row.AsInteger(5), *current);
    });
    // The walk delivered the rows in key order; sorting the pairs puts them in rowid order, since
    // rowid is their first member.
    std::sort(changes.begin(), changes.end());
    // A cancel thrown here leaves before the transaction is opened, with no address written.
    Tick();

    const std::vector<std::string> members = {"GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB", "CHECKDEV.DB"};
    // The transaction is given each file that the steps below may write, OBJECT.DB and the four
    // member tables. A further table written here has to be added to this list as well.
    std::vector<std::filesystem::path> files = {
        session_.ResolveTablePath(settings_.workDatabase, "OBJECT.DB")};
    for (const auto& m : members) files.push_back(session_.ResolveTablePath(settings_.workDatabase, m));
    db::Transaction tx(session_, files);
    core::SetObjectDovAddresses(
        settings_.workDatabase, changes, [this] { Tick(); }, session_);
    std::size_t propagated = 0;
    for (const Module& m : modules) {
        if (++propagated % kModulesBetweenTicks == 0) Tick();
        if (m.address < 0) continue;
        for (const auto& table : members) {
            // A project need not have all four member tables; one that is absent is passed over
            // for each module.
            if (!std::filesystem::exists(session_.ResolveTablePath(settings_.workDatabase, table))) continue;
            // The partition, zone and other group memberships are written through their owner.
            if (table == "LOGICDEV.DB") {
                core::SetModuleMembershipsDovAddress(settings_.workDatabase, m.cab, m.slot, m.flag, m.address,
                                                     session_);
                continue;
            }
            // The address is bound twice: first as the new value, last for the comparison that
            // leaves out rows already holding it. The null test is needed because in SQL a
            // comparison with null is not true, and such rows would otherwise be missed.
            Exec(session_, settings_.workDatabase,
                 "UPDATE " + db::QuoteIdent(table) +
                     " SET \"DOV Address\" = ? WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ? AND "
                     "\"Function Flag\" = ? AND (\"DOV Address\" IS NULL OR \"DOV Address\" <> ?)",
                 {m.address, m.cab, m.slot, m.flag, m.address});
        }
    }
    tx.Commit();
}

// Fills the scratch OBJECT.DB from the project's. The order matters: the table gets the right
// layout, is emptied, both files are packed, and only then are the objects copied, with
// ConvertLabel applied on the way.
void PreCompilePreparation::CopyObjectsToTemp() {
    const db::TableDef def = TempObjectTableDef();
    EnsureTempTable(settings_.tempDatabase, def, session_);
    const auto tempFile = session_.ResolveTablePath(settings_.tempDatabase, "OBJECT.DB");
    bool emptied = false;
    for (int attempt = 0; attempt < kEmptyTries && !emptied; ++attempt) {
        try {
            // The optional hook can refuse the emptying; a false answer throws before the table is
            // touched.
            if (settings_.canEmptyTempObjects && !settings_.canEmptyTempObjects())
                throw db::ETableInUse("OBJECT.DB", "Table is in use.");
            core::EmptyScratchObjects(settings_.tempDatabase, session_);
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
    // Both files are packed ahead of the transaction, which covers the copying alone. A failed
    // packing does not hold up the copy.
    PackQuietly(session_.ResolveTablePath(settings_.workDatabase, "OBJECT.DB"), session_);
    PackQuietly(tempFile, session_);

    // The scratch file alone is listed, because the project's table is only the source here.
    db::Transaction tx(session_, {tempFile});
    core::CopyObjectsToScratch(
        settings_.workDatabase, settings_.tempDatabase, ConvertLabel, [this] { Tick(); }, session_);
    tx.Commit();
}

// Marks the scratch objects by the events they take part in. Kinds are flagged by their event
// types, then AND and matrix groups by their activation queue, and last single points by their
// group code. It works on the rows CopyObjectsToTemp wrote, so that step has to come first. The
// lookups that do not depend on the flags are read before the transaction.
void PreCompilePreparation::SetObjectFlags() {
    // The CCU index of queue 1 is at position 0 and that of queue 4 at position 3, whether the
    // values come from the hook or from the project's market.
    std::array<int, 4> ccu{};
    if (settings_.queueCcuIndexes) {
        ccu = settings_.queueCcuIndexes();
    } else {
        auto market = core::TMarketPlaceDefinition::CreateDefault();
        market->LoadForProject();
        for (int q = 1; q <= 4; ++q) ccu[static_cast<std::size_t>(q - 1)] = market->Queue(q).CCUIndex;
    }
    // These hold queue numbers from 1 to 4, and 0 where no queue has that role. CCU indexes 0, 20,
    // 11 and 5 would give alarm queue 1, trouble queue 2 and supervisory queue 3, with queue 4 in
    // no role. If two queues share an index, the higher-numbered one is kept.
    int alarmQueue = 0, supQueue = 0, troubleQueue = 0;
    for (int q = 1; q <= 4; ++q) {
        if (ccu[static_cast<std::size_t>(q - 1)] == 0) alarmQueue = q;
        if (ccu[static_cast<std::size_t>(q - 1)] == 11) supQueue = q;
        if (ccu[static_cast<std::size_t>(q - 1)] == 20) troubleQueue = q;
    }
    const core::ScratchEventKinds kinds{
        .alarm = TavIndexesOfEvents(settings_.globalDatabase, session_, "ALARM", "LOCALALARM"),
        .supervisory =
            TavIndexesOfEvents(settings_.globalDatabase, session_, "SUPERVISORY", "LOCALSUPERVISORY"),
        .trouble = TavIndexesOfEvents(settings_.globalDatabase, session_, "TROUBLE", "LOCALTROUBLE")};

    db::Query cao(session_);
    cao.SetDatabaseName(settings_.tempDatabase);
    // The scratch objects are named by their file: an unqualified name inside the transaction below could
    // find the project's OBJECT.DB attached beside them, which no statement may let go of then.
    cao.SetSQL("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " = " +
               db::SqlNumber<okind::kCommonAlarmOutput>);
    cao.Open();
    // One common alarm output among the scratch objects is enough. The answer goes into the event
    // flags below and also switches off the whole pass over the points' group codes.
    const bool caoPresent = cao.Fields(0).AsInteger() > 0;
    cao.Close();

    // The activation queue of each AND and matrix group.
    std::map<std::pair<int, std::int64_t>, std::int64_t> activation;
    for (const auto& [tav, table] :
         {std::pair<int, const char*>{okind::kAnd, "AND.DB"}, {okind::kMatrix, "MATRX.DB"}}) {
        db::Table t(settings_.workDatabase, table, session_);
        // A project without AND.DB or MATRX.DB simply adds no entries for that kind.
        if (!t.OpenReadOnlyIfExists()) continue;
        // The stored event counts from 0 and the queues from 1, hence the added one: an Activation
        // Event of 0 means queue 1. The kind is part of the key because an AND group and a matrix
        // group can have the same group address.
        for (t.First(); !t.Eof(); t.Next())
            activation[{tav, t.FieldByName("Group Address").AsInteger()}] =
                t.FieldByName("Activation Event").AsInteger() + 1;
    }

    const auto tempFile = session_.ResolveTablePath(settings_.tempDatabase, "OBJECT.DB");
    db::Transaction tx(session_, {tempFile});
    core::SetScratchEventFlags(
        settings_.tempDatabase, kinds, caoPresent, [this] { Tick(); }, session_);

    // AND and matrix groups take their flags from the queue that activates them; a group without its
    // kind row is activated by no queue.
    db::Query groups(session_);
    groups.SetDatabaseName(settings_.tempDatabase);
    groups.SetSQL("SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                  ofield::kDeviceAddress + ", " + ofield::kFunctionFlag + ", " + ofield::kDovAddress + ", " +
                  ofield::kTavIndex + " FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " = " +
                  db::SqlNumber<okind::kAnd> + " OR " + ofield::kTavIndex + " = " +
                  db::SqlNumber<okind::kMatrix>);
    groups.Open();
    for (groups.First(); !groups.Eof(); groups.Next()) {
        // For these two kinds the object's device address is the group address, so kind and device
        // address together find the group's entry.
        const auto a =
            activation.find({static_cast<int>(groups.Fields(5).AsInteger()), groups.Fields(2).AsInteger()});
        // The value for a missing entry has to be -1 and not 0: a role that no queue has is stored
        // as 0, and a 0 here would match it and set that flag.
        const std::int64_t queue = a == activation.end() ? -1 : a->second;
        // The five values name the object by cabinet, slot, device address, function flag and DOV
        // address, in the order they were selected. They are passed on as raw values and not
        // converted to numbers or text.
        core::SetScratchGroupEventFlags(
            settings_.tempDatabase,
            {groups.Fields(0).AsValue(), groups.Fields(1).AsValue(), groups.Fields(2).AsValue(),
             groups.Fields(3).AsValue(), groups.Fields(4).AsValue()},
            queue == alarmQueue, queue == supQueue, queue == troubleQueue, session_);
    }
    groups.Close();

    // The codes come from the project's loop tables unless the caller gives them; a project without
    // those tables has no Corvel points.
    std::function<int(int, int, int, std::string_view)> groupCode = settings_.corvelGroupCode;
    // Declared at this level because the lambda below refers to it and is called later, in the
    // walk over the points; inside the try block it would be gone by then.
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
    // Two ways lead past this block: a common alarm output is present, or there is neither a hook
    // nor readable loop tables. The points then keep the flags they have.
    if (!caoPresent && groupCode) {
        db::Query points(session_);
        points.SetDatabaseName(settings_.tempDatabase);
        points.SetSQL("SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                      ofield::kDeviceAddress + ", " + ofield::kFunctionFlag +
                      ", rowid FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " >= 0 AND " +
                      ofield::kCabinetNumber + " <> 0 AND " + ofield::kCabinetNumber + " <> 255 AND " +
                      ofield::kDeviceAddress + " >= 1 AND " + ofield::kDeviceAddress +
                      " <= 255 ORDER BY rowid");
        // The points whose group code sets a flag, by rowid.
        std::vector<std::int64_t> keys;
        std::vector<core::ScratchPointFlag> flags;
        std::size_t walked = 0;
        // The walk only collects; the flags are written after it has ended, so the table is not
        // changed while it is being read.
        points.OpenForEachRow([&](const db::Query::RowReader& row) {
            if (++walked % kRowsBetweenTicks == 0) Tick();
            const int code = groupCode(static_cast<int>(row.AsInteger(0)), static_cast<int>(row.AsInteger(1)),
                                       static_cast<int>(row.AsInteger(2)), row.AsText(3));
            // Only the bits 512, 4 and 16 matter here. A code of 8 leaves the point alone, 4 or 16
            // makes it an output, and 516, which is 512 and 4 together, counts as activating a
            // signal because 512 is tested first.
            if ((code & (512 | 4 | 16)) == 0) return;
            // The two lists run in parallel, so each key needs exactly one flag pushed with it.
            keys.push_back(row.AsInteger(4));
            flags.push_back((code & 512) ? core::ScratchPointFlag::ActivatesSignal
                                         : core::ScratchPointFlag::IsOutput);
        });
        Tick();
        core::SetScratchPointFlags(
            settings_.tempDatabase, keys, flags, [this] { Tick(); }, session_);
    }
    tx.Commit();
}

// Brings the address kept in the objects' message texts up to date with cabinet, DOV address and
// device address. It reads the DOV address from OBJECT.DB, so PropagateDovAddresses has to run
// before it, or the old address is written into the texts. Objects with an edited label, those of
// cabinet 255 or device address 0, and the kinds named in the filter are left out.
void PreCompilePreparation::UpdateAddressTexts() {
    // One read of the rows in file order and one statement that writes the changed messages: a table
    // edited row by row through its filter costs more per row the larger the project.
    static constexpr auto kTav = core::FilterField(ofield::kTavIndex);
    const db::CompiledFilter filter = db::CompileFilter(
        std::string(
            core::FilterField(ofield::kLabelEdit) + " = FALSE and " +
            core::FilterField(ofield::kDeviceAddress) + " <> 0 and " +
            core::FilterField(ofield::kCabinetNumber) + " <> 255 and " + kTav + " <> " +
            db::SqlNumber<okind::kMessage> + " and " + kTav + " <> " + db::SqlNumber<okind::kDialerAccount> +
            " and " + kTav + " <> " + db::SqlNumber<okind::kCompany> + " and " + kTav + " <> " +
            db::SqlNumber<okind::kCommandList> + " and " + kTav + " <> " + db::SqlNumber<okind::kCardReader> +
            " and " + kTav + " <> " + db::SqlNumber<okind::kKeypadDisplay>),
        core::ObjectTableDef());
    std::vector<std::int64_t> keys;
    std::vector<db::Bytes> messages;
    std::size_t walked = 0;
    db::Query rows(session_);
    rows.SetDatabaseName(settings_.workDatabase);
    rows.SetSQL("SELECT rowid, " + ofield::kCabinetNumber + ", " + ofield::kDovAddress + ", " +
                ofield::kDeviceAddress + ", " + ofield::kTextEdited + ", " + ofield::kMessage +
                " FROM \"OBJECT.DB\" WHERE (" + filter.sql + ") ORDER BY rowid");
    // The compiled filter carries its constants as binds, which belong to the placeholders in its
    // SQL text; the two must come from the same compilation.
    db::BindValues(rows, filter.binds);
    rows.OpenForEachRow([&](const db::Query::RowReader& row) {
        if (++walked % kRowsBetweenTicks == 0) Tick();
        const std::string address = AddressText(row.AsInteger(1), row.AsInteger(2), row.AsInteger(3));
        helper::MsgStringList list;
        const auto blob = row.AsBytes(5);
        // A message that cannot be read as a string list is left exactly as it is stored.
        if (!helper::LoadQTavMsgStringList(list, blob)) return;
        bool changed = false;
        if (settings_.prependAddress) {
            std::string& location = list[helper::kLocationTextEntry];
            // A location that already begins with the address leaves the object unchanged,
            // abbreviation included. One shorter than the address cannot match and goes on to be
            // updated.
            if (location.compare(0, address.size(), address) != 0) {
                // Bit 2 of the text-edited value protects the location text, so at 2 or 3 only the
                // abbreviation is set. Otherwise the address overwrites the first characters and
                // does not push them along: with "01030012", the text "ABCDEFGHIJK" becomes
                // "01030012IJK", and "SMOKE" becomes "01030012".
                if ((row.AsInteger(4) & 2) == 0) {
                    // A location text shorter than the address becomes the address.
                    location.replace(0, std::min(location.size(), address.size()), address);
                }
                list[helper::kAbbreviationEntry] = address;
                changed = true;
            }
        } else if (!helper::EqualsNoCase(list[helper::kAbbreviationEntry], address)) {
            // Without the prepended address the location text is not touched; the address goes
            // into the abbreviation alone.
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
    // When each text is already right, no transaction is opened and OBJECT.DB is not written.
    if (keys.empty()) return;

    const auto file = session_.ResolveTablePath(settings_.workDatabase, "OBJECT.DB");
    db::Transaction tx(session_, {file});
    core::SetObjectMessages(
        settings_.workDatabase, keys, messages, [this] { Tick(); }, session_);
    Tick();
    tx.Commit();
}

// Puts the module and channel tables into the scratch database. DOV.DB is copied whole, the
// channels of ASM.DB are spread out to one CHANNEL.DB row each, and ASM.DB itself is then copied
// as well.
void PreCompilePreparation::CopyDovChannelsAndAsm() {
    const auto tempDir = session_.ResolveDirectory(settings_.tempDatabase);
    db::CopyTable(session_.ResolveTablePath(settings_.workDatabase, "DOV.DB"), tempDir / "DOV.DB", session_);

    EnsureTempTable(settings_.tempDatabase, TempChannelTableDef(), session_);
    db::Table channels(settings_.tempDatabase, "CHANNEL.DB", session_);
    db::Transaction tx(session_, {channels.FilePath()});
    channels.SetExclusive(true);
    channels.Open();
    // Emptied before it is known whether the project has an ASM.DB, so a project without one gets
    // no channels from an earlier run.
    channels.EmptyTable();
    db::Table asm_(settings_.workDatabase, "ASM.DB", session_);
    const bool haveAsm = asm_.Exists();
    if (haveAsm) {
        asm_.SetReadOnly(true);
        asm_.Open();
        for (asm_.First(); !asm_.Eof(); asm_.Next()) {
            // One ASM row holds eight channels side by side, in fields such as "Channel3 Type" and
            // "Channel3 Label". A row whose types are 5, 0, 2 and then zeros gives two channel
            // rows, numbers 1 and 3, because type 0 is skipped.
            for (int n = 1; n <= 8; ++n) {
                const std::string prefix = "Channel" + std::to_string(n);
                const std::int64_t type = asm_.FieldByName(prefix + " Type").AsInteger();
                if (type == 0) continue;
                channels.Append();
                channels.FieldByName("Cabinet Number")
                    .SetValue(asm_.FieldByName(core::asmfield::kCabinetNumber).AsValue());
                channels.FieldByName("Channel Number").SetAsInteger(n);
                channels.FieldByName("Channel Type").SetAsInteger(type);
                channels.FieldByName("Channel Label")
                    .SetAsString(ConvertLabel(asm_.FieldByName(prefix + " Label").AsString()));
                channels.Post();
            }
        }
        // Closed here because the same file is packed and copied further down.
        asm_.Close();
    }
    channels.Close();
    tx.Commit();
    if (!haveAsm) return;
    const auto tempAsm = tempDir / "ASM.DB";
    PackQuietly(session_.ResolveTablePath(settings_.workDatabase, "ASM.DB"), session_);
    db::CopyTable(session_.ResolveTablePath(settings_.workDatabase, "ASM.DB"), tempAsm, session_);
    // The labels are fitted in the scratch copy, so this has to follow the copying; the project's
    // own ASM.DB keeps its labels.
    cabinet::FitScratchChannelLabels(settings_.tempDatabase, session_);
}

// The project's table is packed first so that the copy is small, and the labels are fitted last,
// in the copy alone. Copying again would bring back the unfitted labels.
void PreCompilePreparation::CopyCabinetsToTemp() {
    const auto tempDir = session_.ResolveDirectory(settings_.tempDatabase);
    const auto work = session_.ResolveTablePath(settings_.workDatabase, "CABINET.DB");
    PackQuietly(work, session_);
    db::CopyTable(work, tempDir / "CABINET.DB", session_);
    cabinet::FitScratchCabinetLabels(settings_.tempDatabase, session_);
}

void PreCompilePreparation::CopyRoutingsToTemp() {
    const auto work = session_.ResolveTablePath(settings_.workDatabase, "ROUTING.DB");
    // Without a ROUTING.DB in the project the step ends here and does not touch the scratch
    // database.
    if (!std::filesystem::exists(work)) return;
    PackQuietly(work, session_);
    db::CopyTable(work, session_.ResolveDirectory(settings_.tempDatabase) / "ROUTING.DB", session_);
    // Done on the copy, so the project keeps its labels as typed. The underscore is replaced and
    // the result put in capitals: "lobby_1" becomes "LOBBY#1".
    Exec(session_, settings_.tempDatabase,
         "UPDATE \"ROUTING.DB\" SET \"Routing Label\" = UPPER(REPLACE(\"Routing Label\", '_', '#'))");
}

// Does nothing when no hook is set. The hook may throw to cancel, and the exception passes
// straight through the running step. Ticks inside a transaction therefore have to stay ahead of
// its Commit, as they do in the steps above.
void PreCompilePreparation::Tick() {
    if (settings_.tick) settings_.tick();
}

}  // namespace qor::rules
