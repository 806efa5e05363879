// The comparison's read-only, chained cursors over one project directory.
#include "compare/engine/ProjectTables.h"

#include <cctype>
#include <exception>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "compare/engine/CabinetRows.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/RuleRows.h"
#include "core/DamagedTableText.h"
#include "core/ObjectKinds.h"
#include "core/SharedTableFields.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace okind = core::objectkind;
namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;
namespace soundmsgfield = core::soundmsgfield;
namespace logicdevfield = core::logicdevfield;

namespace {

// A group's members in LOGICDEV.DB follow its object by these of the object's fields, keyed by the group.
constexpr auto kMemberMasterFields = core::FieldList(ofield::kDeviceAddress, ofield::kDovAddress);
// Pairs by position with kMemberMasterFields: the object's device address meets the member's group
// address, its DOV address the member's group DOV. A group object with device address 5 and DOV
// address 2 thus shows the LOGICDEV.DB rows whose group address is 5 and group DOV is 2. Change
// both lists together and in the same order.
constexpr auto kMemberKey = core::FieldList(logicdevfield::kGroupAddress, logicdevfield::kGroupDov);
// An object by its device: the key a group member's row names it by.
constexpr auto kObjectDeviceKey = core::FieldList(ofield::kCabinetNumber, ofield::kSlotPosition,
                                                  ofield::kDeviceAddress, ofield::kFunctionFlag);

// What the reports of one kind of group say, and how its cursors are chained.
struct KindSpec {
    const char* word;    // Initialize<word>GroupTables
    int tavIndex;        // the group objects' filter
    const char* groups;  // group table (nullptr: none)
    const char* groupKey;
    const char* members;       // member table (nullptr: none)
    bool membersFollowObject;  // else they follow the group cursor
    // These two and groupKey may be null only where their table name is null.
    // InitializeGroupTables turns them into std::string, which must not be built from a null
    // pointer, and tests only the table name before it does.
    const char* memberMasterFields;
    const char* memberKey;
    // Three spellings of the kind for the reports: l1 begins the texts about a single cursor that
    // would not open, l2 those of the loops over all kinds, l3 those of a failed release.
    const char* l1;
    const char* l2;
    const char* l3;
};

// Indexed by the value of GroupKind, so the rows must stand in the order of the enumeration: the
// row at index 0 serves the kind with value 0. A row out of place would open another kind's tables
// under this kind's name without any error.
constexpr KindSpec kKinds[kGroupKinds] = {
    {"And", 70, "AND.DB", "Group Address", "LOGICDEV.DB", true, kMemberMasterFields.c_str(),
     kMemberKey.c_str(), "And", "And-Group", "And Group"},
    {"CheckIn", 71, "CHECKIN.DB", "Group Address", "CHECKDEV.DB", false, "Group Address", "Group Address",
     "Check-In", "Check-In-Group", "Check-In Group"},
    {"Matrix", 73, "MATRX.DB", "Group Address", "MATRXDEV.DB", false, "Group Address", "Group Address",
     "Matrix", "Matrix-Group", "Matrix Group"},
    {"Guard", 72, "GUARD.DB", "Group Address", "GUARDDEV.DB", false, "Group Address", "Group Address",
     "Guard", "Guard-Patrol-Group", "Guard Group"},
    {"Service", 74, "SERVICE.DB", "Group Address", "LOGICDEV.DB", true, kMemberMasterFields.c_str(),
     kMemberKey.c_str(), "Service", "Service-Group", "Service Group"},
    {"InstrText", 77, nullptr, nullptr, "LOGICDEV.DB", true, kMemberMasterFields.c_str(), kMemberKey.c_str(),
     "InstrText", "Instruction-Text-Group", "Instruction Text Group"},
    {"Partition", 78, "Partition.DB", "Group Address", "LOGICDEV.DB", true, kMemberMasterFields.c_str(),
     kMemberKey.c_str(), "Partition", "Partition-Group", "Partition Group"},
    {"Zone", 75, "ZONE.DB", "Group Address", "LOGICDEV.DB", true, kMemberMasterFields.c_str(),
     kMemberKey.c_str(), "Zone", "Zone-Group", "Zone Group"},
    {"TimeControl", 76, "TIMECONT.DB", "Group Address", nullptr, false, nullptr, nullptr, "Time-Control",
     "Time-Control-Group", "Time-Control Group"},
    {"CommandList", 98, "CL_CMDLIST.DB", "CL_INDEX_NO", nullptr, false, nullptr, nullptr, "Command List",
     "Command List Group", "Command List Group"},
    {"LogicalOutputs", 184, "LogicalOutputs.DB", "INDEX", nullptr, false, nullptr, nullptr, "Logical Outputs",
     "Logical Outputs Group", "Logical Outputs Group"},
};

// The pseudo points: no message, group, dialer account, company, command list or access device.
constexpr auto kPseudoFilter =
    "(" + core::FilterField(ofield::kDeviceAddress) + " <> 0 And " + core::FilterField(ofield::kLabelEdit) +
    " = FALSE And " + core::FilterField(ofield::kTavIndex) + " <> " + db::SqlNumber<okind::kMessage> +
    " And (" + core::FilterField(ofield::kTavIndex) + " < " + db::SqlNumber<okind::kAnd> + " Or " +
    core::FilterField(ofield::kTavIndex) + " > " + db::SqlNumber<okind::kPartition> + ") And (" +
    core::FilterField(ofield::kTavIndex) + " < " + db::SqlNumber<okind::kDialerAccount> + " Or " +
    core::FilterField(ofield::kTavIndex) + " > " + db::SqlNumber<okind::kKeypadDisplay> + "))";

// Serves as master fields and as index fields alike, because RO_DEV.DB and RO_PATRN.DB name these
// columns as RULE_IN.DB does. Both tables hang on the current rule input row and so show the
// outputs of that one rule.
constexpr const char* kRuleKey = "Rule Sequence;Rule ID";
constexpr const char* kRulesInputText = "Rules Input table object could not be created.";
constexpr const char* kRulesDeviceText = "Rules Device table object could not be created.";
constexpr const char* kRulesPatternText = "Rules Pattern table object could not be created.";
constexpr const char* kRulesObjectText = "Rules Object table object could not be created.";

// Filter for the object rows of one kind; 73, for example, gives the kind field followed by " =
// 73". The number is appended unquoted, as the field is compared as a number.
std::string TavIndexFilter(int tavIndex) {
    return core::FilterField(ofield::kTavIndex) + " = " + std::to_string(tavIndex);
}

// A time control is a group row ('G'), as its editor writes and shows it. Points of a module or cabinet
// that carry the same device type are not time controls: read as such they would be keyed by a device
// address above the collection's 256 and stop the whole comparison.
std::string GroupObjectFilter(GroupKind kind, int tavIndex) {
    // For a time control the result is the test for kind 76 joined by And to the flag test; every
    // other kind is filtered by its number alone.
    std::string filter = TavIndexFilter(tavIndex);
    if (kind == GroupKind::TimeControl)
        filter += " And " + core::FilterField(ofield::kFunctionFlag) + " = 'G'";
    return filter;
}

}  // namespace

// What OpenCursor needs to open one cursor. Everything after the table may be left out or given
// empty, and an empty part is not applied. masterFields and indexFields are matched by position,
// the first of one with the first of the other, so they need the same number of fields in the same
// order.
struct TProjectTables::CursorSpec {
    CursorSpec(std::string table_, std::string filter_ = {}, db::Table* master_ = nullptr,
               std::string masterFields_ = {}, std::string indexName_ = {}, std::string indexFields_ = {})
        : table(std::move(table_)),
          filter(std::move(filter_)),
          master(master_),
          masterFields(std::move(masterFields_)),
          indexName(std::move(indexName_)),
          indexFields(std::move(indexFields_)) {}
    std::string table;
    std::string filter;
    // Not owned. The master has to be open before this cursor is and has to outlive it, or at
    // least last until Release has detached the cursor from it.
    db::Table* master = nullptr;
    std::string masterFields;
    std::string indexName;    // a named index (falls back to its fields where the table lacks it)
    std::string indexFields;  // the detail key fields; empty: the leading fields of the primary key
};

// The rule rows being read on a thread of their own, and what stopped them.
struct TProjectTables::RuleRowsAhead {
    std::unique_ptr<TRuleRows> rows;
    // Written by the reader thread and read by RuleRows only after the join, which is why it needs
    // no lock.
    std::exception_ptr failure;
    std::thread reader;
    // The wait comes before the members go: the reader still uses rows and failure through a
    // reference, and destroying a std::thread that is still joinable would end the program.
    ~RuleRowsAhead() {
        if (reader.joinable()) reader.join();
    }
};

// Defined here rather than in the class because the unique_ptr members can be destroyed only where
// their types are complete, and RuleRowsAhead is completed just above.
TProjectTables::TProjectTables() = default;

// Runs the ordered teardown instead of leaving the cursors to the member destructors, which would
// follow the order of declaration and not the rule that a detail goes before its master.
TProjectTables::~TProjectTables() { DestroyTables(); }

namespace {

// Brings function flags to one case, so that a stored "l" and an asked "L" give the same key; both
// sides of the lookup in MayHaveRuleInputs go through it. The cast to unsigned char is needed
// because toupper is undefined for negative values, which a plain char above 127 may have.
std::string UpperFlag(std::string_view flag) {
    std::string out(flag);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::size_t TProjectTables::RuleInputKeyHash::operator()(const RuleInputKey& k) const noexcept {
    // Hashes all four parts of the key, the flag first and then slot, address and DOV address.
    // Multiplying before each xor makes the order count, so that slot 1 with address 2 and slot 2
    // with address 1 do not simply cancel out to the same value. Equal keys must hash equally,
    // hence flags have to be in upper case before they get here.
    std::size_t h = std::hash<std::string>()(std::get<2>(k));
    for (std::int32_t v : {std::get<0>(k), std::get<1>(k), std::get<3>(k)})
        h = h * 1000003u ^ std::hash<std::int32_t>()(v);
    return h;
}

// Tells whether a rule input could name this object. False is certain: the cabinet's rows were all
// read and none has this key. True can also mean that the rows could not be judged. A row with
// slot 2, address 17, flag "l" and DOV address 0 is kept as {2, 17, "L", 0} and answers a question
// for 2, 17, "L", 0 with true.
bool TProjectTables::MayHaveRuleInputs(std::int32_t cabinet, std::int32_t slot, std::int32_t address,
                                       std::string_view functionFlag, std::int32_t dovAddress) {
    // The keys of one cabinet are held at a time. A question about another cabinet reads its rows
    // and replaces them, so questions are cheap when they come grouped by cabinet and cost a read
    // at each change.
    if (!ruleInputs_ || ruleInputs_->cabinet != cabinet) {
        CabinetRuleInputs inputs;
        inputs.cabinet = cabinet;
        try {
            // Read through a table cursor, not a query: preparing a query on the connection these
            // cursors share would make SQLite prepare every one of their statements anew. The cursor
            // stays open for the next cabinet.
            if (!ruleInputCursor_) {
                // Built in a local and moved to the member only once it is open and ordered. A
                // failure on the way leaves the member empty, and the load for the next cabinet
                // tries the open again.
                auto cursor = std::make_unique<db::Table>(DatabaseName.string(), "RULE_IN.DB");
                cursor->SetReadOnly(true);
                cursor->Open();
                // A project compiled before its rule inputs were indexed by object finds the same rows
                // unordered.
                if (cursor->Def().FindIndex("ByDevice"))
                    cursor->SetIndexName("ByDevice");
                else
                    cursor->SetIndexFieldNames("Cabinet Number");
                ruleInputCursor_ = std::move(cursor);
            }
            db::Table& rows = *ruleInputCursor_;
            // The field positions are looked up by name once, ahead of the loop, as they are the
            // same for every row.
            const int slotField = rows.FieldByName("Slot Position").Index();
            const int addressField = rows.FieldByName("Device Address").Index();
            const int flagField = rows.FieldByName("Function Flag").Index();
            const int dovField = rows.FieldByName("DOV Address").Index();
            // A row of no cabinet is matched by whatever the cursors make of it: it keeps every object
            // of every cabinet in question.
            for (const db::Value& number : {db::Value(cabinet), db::Value()}) {
                // The single value bounds only the leading field of the order, the cabinet number,
                // so the range holds all rows of this cabinet. The second pass, with an empty
                // value, reads the rows that carry no cabinet.
                rows.SetRange({number}, {number});
                for (rows.First(); !rows.Eof() && !inputs.unknown; rows.Next()) {
                    const db::Field& s = rows.Fields(slotField);
                    const db::Field& a = rows.Fields(addressField);
                    const db::Field& f = rows.Fields(flagField);
                    const db::Field& d = rows.Fields(dovField);
                    if (s.IsNull() || a.IsNull() || f.IsNull() || d.IsNull()) {
                        // A row with an empty slot, address, flag or DOV address cannot be turned
                        // into an exact key, so no object of the cabinet can be ruled out any
                        // more. The keys gathered so far stop mattering, and the second pass ends
                        // at its loop condition.
                        inputs.unknown = true;
                        break;
                    }
                    inputs.keys.emplace(static_cast<std::int32_t>(s.AsInteger()),
                                        static_cast<std::int32_t>(a.AsInteger()), UpperFlag(f.AsString()),
                                        static_cast<std::int32_t>(d.AsInteger()));
                }
            }
        } catch (const std::exception&) {
            // A failed read must not look like a cabinet without rule inputs. The answer becomes
            // true for all its objects, and it stays so until another cabinet is asked for, since
            // the result is kept below either way.
            inputs.unknown = true;
        }
        ruleInputs_ = std::move(inputs);
    }
    return ruleInputs_->unknown ||
           ruleInputs_->keys.count({slot, address, UpperFlag(functionFlag), dovAddress}) != 0;
}

// Starts reading the rule rows on a second thread and returns at once; RuleRows later collects
// them. It does nothing when the rows are there or already being read. The function given as then
// runs on the reader thread after a successful read, so it must keep to the rows it is handed:
// calling RuleRows from it would make the thread wait for itself.
void TProjectTables::ReadRuleRowsAhead(std::function<void(TRuleRows&)> then) {
    if (ruleRows_ || ruleRowsAhead_) return;
    auto ahead = std::make_unique<RuleRowsAhead>();
    ahead->rows = std::make_unique<TRuleRows>();
    try {
        // Done on the calling thread, before the reader exists; only Read runs on the other one.
        ahead->rows->Prepare(DatabaseName);
    } catch (const std::exception&) {
        // Left to RuleRows, which meets the same and raises it where the rows are first needed.
        return;
    }
    // The thread keeps a reference to the object on the heap, not to the local pointer. The object
    // stays where it is when the pointer is moved into ruleRowsAhead_ after the thread has
    // started.
    RuleRowsAhead& a = *ahead;
    try {
        ahead->reader = std::thread([&a, then = std::move(then)] {
            try {
                a.rows->Read();
            } catch (...) {
                // An exception leaving a thread's function would end the program, so everything is
                // caught here and kept for RuleRows to raise on the thread that asks for the rows.
                // The callback is skipped, as there are no complete rows to give it.
                a.failure = std::current_exception();
                return;
            }
            if (!then) return;
            try {
                then(*a.rows);
            } catch (const std::exception&) {
                // Met again by the rows' first user, who reports it where it would have.
            }
        });
    } catch (const std::system_error&) {
        // The reader was never started, so dropping the local object waits for nothing, and
        // ruleRowsAhead_ stays empty.
        return;  // no thread to be had: RuleRows reads them when they are needed
    }
    ruleRowsAhead_ = std::move(ahead);
}

// Ends both forms of the rule rows, those being read and those already handed over. References
// obtained from RuleRows are invalid afterwards.
void TProjectTables::DropRuleRows() {
    ruleRowsAhead_.reset();  // waits for a read still running
    ruleRows_.reset();
}

// Gives the rule rows, loading them on first use. Rows being read ahead are waited for and taken
// over; otherwise they are read here on the calling thread. The reference stays good until
// DropRuleRows, which InitializeTables and DestroyTables both call.
TRuleRows& TProjectTables::RuleRows() {
    if (!ruleRows_ && ruleRowsAhead_) {
        // Moving the pointer out first empties the member, so a stored failure is raised a single
        // time and cannot be met again by a later call.
        const std::unique_ptr<RuleRowsAhead> ahead = std::move(ruleRowsAhead_);
        // The join is what makes the reader's writes to rows and failure visible here, so neither
        // may be looked at before it.
        ahead->reader.join();
        // Raised as the read here would raise it; the next call reads again, as it would after that.
        if (ahead->failure) std::rethrow_exception(ahead->failure);
        ruleRows_ = std::move(ahead->rows);
    }
    if (!ruleRows_) {
        // Kept in a local until Load has returned: if it throws, ruleRows_ stays empty and no
        // half-read rows are given out later.
        auto rows = std::make_unique<TRuleRows>();
        rows->Load(DatabaseName);
        ruleRows_ = std::move(rows);
    }
    return *ruleRows_;
}

// Opens one read-only cursor as its CursorSpec says and gives false for whatever std::exception
// stops it. The cursor is assigned before it is opened, so after a failure it can hold a table
// that is not open; the caller then gives up the whole set, and Release clears it away.
bool TProjectTables::OpenCursor(std::unique_ptr<db::Table>& cursor, const CursorSpec& spec) {
    try {
        cursor = std::make_unique<db::Table>(DatabaseName.string(), spec.table);
        cursor->SetReadOnly(true);
        if (spec.master) cursor->SetMasterSource(spec.master, spec.masterFields);
        // The order and the filter go on before the open, so that the cursor finds its first row once: each
        // change on an open cursor finds it again, and a filter no index serves passes over the whole table.
        // An index looked up by name needs the open table, so its filter waits for it.
        const bool namedIndex = !spec.indexName.empty();
        // Without filter text the cursor is left unfiltered. The text is set before filtering is
        // switched on, so the rows are searched with this filter and not first with an empty one.
        auto applyFilter = [&] {
            if (spec.filter.empty()) return;
            cursor->SetFilter(spec.filter);
            cursor->SetFiltered(true);
        };
        if (!namedIndex) {
            // When no fields are named the table's own order remains, and a master's fields are
            // then matched against the leading fields of the primary key.
            if (!spec.indexFields.empty()) cursor->SetIndexFieldNames(spec.indexFields);
            applyFilter();
        }
        cursor->Open();
        if (namedIndex) {
            // A project compiled before its rule inputs were indexed by object has no such index; the
            // same fields give the same rows in the same order.
            if (cursor->Def().FindIndex(spec.indexName))
                cursor->SetIndexName(spec.indexName);
            else
                cursor->SetIndexFieldNames(spec.indexFields);
            applyFilter();
        }
        return true;
    } catch (const std::exception& e) {
        // A damaged table is told once, in the user's words, and stops the comparison: the caller's own
        // report of the table it could not open is then not shown.
        if (core::IsDamagedTable(e)) ReportError("TProjectTables.OpenCursor", e, true);
        return false;
    }
}

// Closes a cursor, detaches it from its master and destroys it. An empty pointer is passed over,
// so a set that was opened only in part can be released by the same code. The detaching still
// deals with the master, which is why details have to be released before the cursor they follow.
void TProjectTables::Release(std::unique_ptr<db::Table>& cursor) {
    if (!cursor) return;
    CloseDataset2(cursor.get());
    cursor->SetMasterSource(nullptr, {});
    cursor.reset();
}

// --- group families ---

bool TProjectTables::InitializeGroupTables(GroupKind kind) {
    // Opens the cursors of one kind as a chain headed by ObjectTable, so that moving that cursor
    // to another group object brings all the others to the rows of that group. Each cursor is
    // opened after the one it follows, because the master's pointer is taken at that moment and
    // would still be null earlier.
    const KindSpec& k = kKinds[static_cast<int>(kind)];
    const std::string routine = std::string("TProjectTables.Initialize") + k.word + "GroupTables";
    TraceScope trace(routine, kTraceAll);
    GroupTables& g = Group(kind);
    const std::string l1 = k.l1;
    auto fail = [&](const std::string& text) {
        ReportError(routine, text, true);
        return false;
    };
    if (!OpenCursor(g.ObjectTable, {"OBJECT.DB", GroupObjectFilter(kind, k.tavIndex)}))
        return fail(l1 + "-Object table object could not be created.");
    // The group row is found by the object's device address: on an object with device address 12,
    // GroupsTable shows the row whose key field is 12. The key is "Group Address" for most kinds
    // but CL_INDEX_NO or INDEX for two. Instruction texts have no group table, and the step is
    // skipped for them.
    if (k.groups && !OpenCursor(g.GroupsTable,
                                {k.groups, {}, g.ObjectTable.get(), ofield::kDeviceAddress, {}, k.groupKey}))
        return fail(kind == GroupKind::CommandList ? "Command Lists table object could not be created."
                                                   : l1 + "-Groups table object could not be created.");
    if (k.members) {
        // Members in LOGICDEV.DB are found straight from the object by device and DOV address.
        // Those of the check-in, matrix and guard groups have tables of their own and follow the
        // group row by its Group Address.
        db::Table* master = k.membersFollowObject ? g.ObjectTable.get() : g.GroupsTable.get();
        if (!OpenCursor(g.DeviceTable, {k.members, {}, master, k.memberMasterFields, {}, k.memberKey}))
            return fail(l1 + "-Devices table object could not be created.");
        // Leads from a member row back to the object it stands for, by cabinet, slot, device
        // address and function flag. The text of the master fields and kObjectDeviceKey list these
        // four in the same order, as they are paired by position.
        if (!OpenCursor(g.DeviceObjectTable, {"OBJECT.DB",
                                              {},
                                              g.DeviceTable.get(),
                                              "Cabinet Number;Slot Position;Device Address;Function Flag",
                                              {},
                                              kObjectDeviceKey.c_str()}))
            return fail(l1 + "-Devices-Object table object could not be created.");
    }
    const std::string prefix = kind == GroupKind::TimeControl ? "Time-Control " : "";
    // From here the rules hang on the group object: its rule inputs first, then the output devices
    // and output patterns of the current input, and last the object that the current output device
    // names. Moving ObjectTable therefore resets all four.
    if (!OpenCursor(g.GroupRulesInputTable,
                    {"RULE_IN.DB", {}, g.ObjectTable.get(), kObjectKeyFields, "ByDevice", kObjectKeyFields}))
        return fail(prefix + kRulesInputText);
    if (!OpenCursor(g.GroupRulesDeviceTable,
                    {"RO_DEV.DB", {}, g.GroupRulesInputTable.get(), kRuleKey, {}, kRuleKey}))
        return fail(prefix + kRulesDeviceText);
    if (!OpenCursor(g.GroupRulesPatternTable,
                    {"RO_PATRN.DB", {}, g.GroupRulesInputTable.get(), kRuleKey, {}, kRuleKey}))
        return fail(prefix + kRulesPatternText);
    if (!OpenCursor(g.GroupRulesObjectTable,
                    {"OBJECT.DB", {}, g.GroupRulesDeviceTable.get(), kObjectKeyFields, {}, kObjectKeyFields}))
        return fail(prefix + kRulesObjectText);
    return true;
}

bool TProjectTables::DestroyGroupTables(GroupKind kind) {
    const KindSpec& k = kKinds[static_cast<int>(kind)];
    const std::string routine = std::string("TProjectTables.Destroy") + k.word + "GroupTables";
    TraceScope trace(routine, kTraceAll);
    try {
        GroupTables& g = Group(kind);
        // Released in the opposite order of opening, so each detail lets go of its master while
        // the master still exists. Cursors this kind never opened are empty and passed over.
        Release(g.GroupRulesObjectTable);
        Release(g.GroupRulesPatternTable);
        Release(g.GroupRulesDeviceTable);
        Release(g.GroupRulesInputTable);
        Release(g.DeviceObjectTable);
        Release(g.DeviceTable);
        Release(g.GroupsTable);
        Release(g.ObjectTable);
        return true;
    } catch (const std::exception&) {
        ReportError(routine,
                    kind == GroupKind::Service ? "Service Group tables could not be destroyed."
                                               : std::string(k.l3) + " tables object could not be destroyed.",
                    false);
        return false;
    }
}

bool TProjectTables::InitializeGroupTables() {
    TraceScope trace("TProjectTables.InitializeGroupTables", kTraceAll);
    // Stops at the first kind that fails and leaves the earlier ones open; failExit in
    // InitializeTables is what releases them.
    for (int i = 0; i < kGroupKinds; ++i) {
        if (!InitializeGroupTables(static_cast<GroupKind>(i))) {
            ReportError("TProjectTables.InitializeGroupTables",
                        std::string(kKinds[i].l2) + " tables could not be initialized.", true);
            return false;
        }
    }
    return true;
}

bool TProjectTables::DestroyGroupTables() {
    TraceScope trace("TProjectTables.DestroyGroupTables", kTraceAll);
    // The kinds can go in any order, since a group cursor follows only cursors of its own kind.
    // The order that matters is the one inside each kind.
    for (int i = 0; i < kGroupKinds; ++i) {
        if (!DestroyGroupTables(static_cast<GroupKind>(i))) {
            ReportError("TProjectTables.DestroyGroupTables",
                        std::string(kKinds[i].l2) + " tables could not be Destroyed.", false);
            return false;
        }
    }
    return true;
}

// --- project pseudo points ---

bool TProjectTables::InitializeProjectPseudoPointTables() {
    constexpr const char* routine = "TProjectTables.InitializeProjectPseudoPointTables";
    TraceScope trace(routine, kTraceAll);
    auto fail = [&](const char* text) {
        ReportError(routine, text, true);
        return false;
    };
    // Head of a chain of its own: the objects with cabinet number 255, which it finds without a
    // master. The rule cursors opened below follow it just as those of a group follow their group
    // object.
    if (!OpenCursor(moProjectPseudoPointObjectTable,
                    {"OBJECT.DB", core::FilterField(ofield::kCabinetNumber) + " = 255"}))
        return fail("Project Pseudo Points table object could not be created.");
    if (!OpenCursor(moProjectPseudoPointRulesInputTable, {"RULE_IN.DB",
                                                          {},
                                                          moProjectPseudoPointObjectTable.get(),
                                                          kObjectKeyFields,
                                                          "ByDevice",
                                                          kObjectKeyFields}))
        return fail(kRulesInputText);
    if (!OpenCursor(moProjectPseudoPointRulesDeviceTable,
                    {"RO_DEV.DB", {}, moProjectPseudoPointRulesInputTable.get(), kRuleKey, {}, kRuleKey}))
        return fail(kRulesDeviceText);
    if (!OpenCursor(moProjectPseudoPointRulesPatternTable,
                    {"RO_PATRN.DB", {}, moProjectPseudoPointRulesInputTable.get(), kRuleKey, {}, kRuleKey}))
        return fail(kRulesPatternText);
    if (!OpenCursor(moProjectPseudoPointRulesObjectTable, {"OBJECT.DB",
                                                           {},
                                                           moProjectPseudoPointRulesDeviceTable.get(),
                                                           kObjectKeyFields,
                                                           {},
                                                           kObjectKeyFields}))
        return fail(kRulesObjectText);
    return true;
}

bool TProjectTables::DestroyProjectPseudoPointTables() {
    TraceScope trace("TProjectTables.DestroyProjectPseudoPointTables", kTraceAll);
    try {
        // Details go first here as well: the rule object follows the rule device cursor, which
        // with the pattern cursor follows the rule input, which follows the pseudo point.
        Release(moProjectPseudoPointRulesObjectTable);
        Release(moProjectPseudoPointRulesPatternTable);
        Release(moProjectPseudoPointRulesDeviceTable);
        Release(moProjectPseudoPointRulesInputTable);
        Release(moProjectPseudoPointObjectTable);
        return true;
    } catch (const std::exception&) {
        ReportError("TProjectTables.DestroyProjectPseudoPointTables",
                    "Project Pseudo Point tables object could not be destroyed.", false);
        return false;
    }
}

// --- the whole set ---

bool TProjectTables::InitializeTables(const std::filesystem::path& directory) {
    constexpr const char* routine = "TProjectTables.InitializeTables";
    TraceScope trace(routine, kTraceAll);
    // Set before anything else, because OpenCursor, MayHaveRuleInputs and the rule rows all take
    // the directory from this member. The lines after it drop what was read from the earlier
    // directory, and DropRuleRows waits for a reader that may still be running there.
    DatabaseName = directory;
    ruleInputs_.reset();  // they were another directory's
    Release(ruleInputCursor_);
    DropRuleRows();
    cabinetRows_.reset();
    // Common way out of a failed step: reports it, takes down whatever was opened so far and gives
    // false for the caller to return. An exception from the teardown counts as a failed teardown,
    // so it is reported and does not replace the first failure.
    auto failExit = [&](const char* text) {
        ReportError(routine, text, false);
        bool destroyed = false;
        try {
            destroyed = DestroyTables();
        } catch (const std::exception&) {
        }
        if (!destroyed) ReportError(routine, "Project tables could not be destroyed.", false);
        return false;
    };
    if (!InitializeGroupTables()) return failExit("Group table initialization failed.");
    if (!InitializeProjectPseudoPointTables())
        return failExit("Project Pseudo Points table initialization failed.");

    // The cursors that follow no master. Their specifications can be complete when the list is
    // built, unlike those of the chained cursors, whose masters are not open at that time.
    struct Step {
        std::unique_ptr<db::Table>* cursor;
        CursorSpec spec;
        const char* failure;
    };
    // Masters are read through the members when the step runs, after they were opened.
    const std::vector<Step> steps = {
        {&moAndLookupTable, {"AND.DB"}, "And table object could not be created."},
        {&moMatrixLookupTable, {"MATRX.DB"}, "Matrix table object could not be created."},
        {&moAsmLookupTable, {"ASM.DB"}, "ASM table object could not be created."},
        {&moDovLookupTable, {"DOV.DB"}, "DOV table object could not be created."},
        {&moCommandListLookupTable, {"CL_CMDLIST.DB"}, "Command-List table object could not be created."},
        {&moParlonDovSeqLookupTable,
         {"MC_DOV_SEQ.DB"},
         "Parlon DOV Sequence table object could not be created."},
        {&moParlonReceiverLookupTable,
         {"MC_RECEIVER.DB"},
         "Parlon Receiver table object could not be created."},
        {&moParlonAccountLookupTable, {"MC_ACCOUNT.DB"}, "Parlon Account table object could not be created."},
        {&moBaseCabinetTable, {"CABINET.DB"}, "Base Cabinet table object could not be created."},
    };
    for (const auto& s : steps)
        if (!OpenCursor(*s.cursor, s.spec)) return failExit(s.failure);

    // The chained cursors: each names its master, which is open by then.
    struct Chained {
        std::unique_ptr<db::Table>* cursor;
        const char* table;
        const char* filter;
        // The address of the member and not the cursor in it, which is still empty when the array
        // is built. The loop reads it in its turn, after the master's own row has been opened.
        // Null stands for a cursor without a master, which runs over all rows its filter lets
        // through.
        std::unique_ptr<db::Table>* master;
        const char* masterFields;
        const char* indexName;
        const char* indexFields;
        const char* failure;
    };
    static constexpr auto guardFilter =
        core::FilterField(ofield::kTavIndex) + " = " + db::SqlNumber<okind::kGuardPatrol>;
    static constexpr auto messageFilter =
        core::FilterField(ofield::kTavIndex) + " = " + db::SqlNumber<okind::kMessage>;
    static constexpr auto accountFilter =
        core::FilterField(ofield::kTavIndex) + " = " + db::SqlNumber<okind::kDialerAccount>;
    // The rail modules' and the objects' own rows, and the master fields by which a chained cursor follows
    // a cabinet, a rail module, a device and a voice message.
    static constexpr auto moduleLocalFilter = core::FilterField(dovfield::kFunctionFlag) + " = 'L'";
    static constexpr auto objectLocalFilter = core::FilterField(ofield::kFunctionFlag) + " = 'L'";
    static constexpr const char* cabinetKey = cabinetfield::kCabinetNumber.c_str();
    // Used with empty index fields, so cabinet and slot are matched with the first two fields of
    // the detail table's primary key. A table whose key begins otherwise needs its index fields
    // named in its row.
    static constexpr auto moduleKey = core::FieldList(dovfield::kCabinetNumber, dovfield::kSlotPosition);
    static constexpr auto deviceKey =
        core::FieldList(ofield::kCabinetNumber, ofield::kSlotPosition, ofield::kDeviceAddress);
    // Paired with deviceKey in the row of moSoundMsgObjectTable, so the message number meets the
    // object's device address. Message 7 of cabinet 1, slot 4 shows the object at cabinet 1, slot
    // 4, device address 7, provided it is of the message kind.
    static constexpr auto messageKey = core::FieldList(
        soundmsgfield::kCabinetNumber, soundmsgfield::kSlotPosition, soundmsgfield::kMsgNumber);
    // A row must stand after the row of its master, or the cursor would be opened without one. One
    // path runs from moBaseCabinetTable to moCabinetDovTable, moObjectTable and moSensorTable:
    // stepping to the next cabinet moves the whole line. A cursor added here also needs its place
    // in the release list of DestroyTables, ahead of its master.
    const Chained chained[] = {
        {&moCabinetDovTable, "DOV.DB", moduleLocalFilter.c_str(), &moBaseCabinetTable, cabinetKey, "", "",
         "LPC table object could not be created."},
        {&moEcpTable, "ECP.DB", "", &moBaseCabinetTable, cabinetKey, "", "",
         "ECP table object could not be created."},
        {&moDisplayTable, "DISPLAY.DB", "", &moCabinetDovTable, moduleKey.c_str(), "", "",
         "Display table object could not be created."},
        {&moLpcTable, "LPC.DB", "", &moCabinetDovTable, moduleKey.c_str(), "", "",
         "LPC table object could not be created."},
        {&moObjectTable, "OBJECT.DB", objectLocalFilter.c_str(), &moCabinetDovTable, moduleKey.c_str(), "",
         "", "Object table object could not be created."},
        {&moPseudoPointsObjectTable, "OBJECT.DB", kPseudoFilter.c_str(), &moCabinetDovTable,
         moduleKey.c_str(), "", "", "Pseudo Points Object table object could not be created."},
        {&moPseudoPointRulesInputTable, "RULE_IN.DB", "", &moPseudoPointsObjectTable, kObjectKeyFields,
         "ByDevice", kObjectKeyFields, kRulesInputText},
        {&moPseudoPointRulesDeviceTable, "RO_DEV.DB", "", &moPseudoPointRulesInputTable, kRuleKey, "",
         kRuleKey, kRulesDeviceText},
        {&moPseudoPointRulesPatternTable, "RO_PATRN.DB", "", &moPseudoPointRulesInputTable, kRuleKey, "",
         kRuleKey, kRulesPatternText},
        {&moPseudoPointRulesObjectTable, "OBJECT.DB", "", &moPseudoPointRulesDeviceTable, kObjectKeyFields,
         "", kObjectKeyFields, kRulesObjectText},
        {&moObjectRulesInputTable, "RULE_IN.DB", "", &moObjectTable, kObjectKeyFields, "ByDevice",
         kObjectKeyFields, kRulesInputText},
        {&moObjectRulesDeviceTable, "RO_DEV.DB", "", &moObjectRulesInputTable, kRuleKey, "", kRuleKey,
         kRulesDeviceText},
        {&moObjectRulesPatternTable, "RO_PATRN.DB", "", &moObjectRulesInputTable, kRuleKey, "", kRuleKey,
         kRulesPatternText},
        {&moObjectRulesObjectTable, "OBJECT.DB", "", &moObjectRulesDeviceTable, kObjectKeyFields, "",
         kObjectKeyFields, kRulesObjectText},
        {&moResponseGuardObjectTable, "OBJECT.DB", guardFilter.c_str(), nullptr, "", "", "",
         "Response Guard Object table object could not be created."},
        {&moModuleTable, "MODULE.DB", "", &moObjectTable, deviceKey.c_str(), "", "",
         "Module table object could not be created."},
        {&moSensorTable, "SENSOR.DB", "", &moObjectTable, deviceKey.c_str(), "", "",
         "Sensor table object could not be created."},
        {&moAsmTable, "ASM.DB", "", &moCabinetDovTable, moduleKey.c_str(), "", "",
         "ASM table object could not be created."},
        {&moSoundMsgTable, "SOUNDMSG.DB", "", &moCabinetDovTable, moduleKey.c_str(), "", "",
         "Sound Message table object could not be created."},
        {&moSoundMsgObjectTable, "OBJECT.DB", messageFilter.c_str(), &moSoundMsgTable, messageKey.c_str(), "",
         deviceKey.c_str(), "Sound Message Object table object could not be created."},
        {&moFirePhoneTable, "FIREPHON.DB", "", &moCabinetDovTable, moduleKey.c_str(), "", "",
         "Fire Phone table object could not be created."},
        {&moHardZoneTable, "HARDZONE.DB", "", &moObjectTable, deviceKey.c_str(), "", "",
         "Hard Zone table object could not be created."},
        {&moCpuCabinetTable, "CABINET.DB", "", &moCabinetDovTable, cabinetKey, "", "",
         "Cabinet table object could not be created."},
        {&moParlonDovSeqTable, "MC_DOV_SEQ.DB", "", &moCabinetDovTable, moduleKey.c_str(), "", "",
         "Modem table object could not be created."},
        {&moParlonOptionsTable, "MC_OPTIONS.DB", "DOV_SEQ_NO <> 0", &moParlonDovSeqTable, "DOV_SEQ_NO", "",
         "", "Modem Options table object could not be created."},
        {&moParlonReceiverTable, "MC_RECEIVER.DB", "", &moParlonDovSeqTable, "DOV_SEQ_NO", "", "",
         "Modem Receivers table object could not be created."},
        {&moParlonAccountTable, "MC_ACCOUNT.DB", "", &moParlonDovSeqTable, "DOV_SEQ_NO", "", "",
         "Modem Accounts table object could not be created."},
        {&moParlonAccountObjectTable, "OBJECT.DB", accountFilter.c_str(), nullptr, "", "", "",
         "Modem Account Object table object could not be created."},
        {&moParlonDefaultMessageTable, "MC_DEF_MSG.DB", "", &moParlonDovSeqTable, "DOV_SEQ_NO", "", "",
         "Modem Default Message table object could not be created."},
        {&moKelTable, "KEL_3.DB", "", &moCabinetDovTable, moduleKey.c_str(), "", "",
         "Q-KEL table object could not be created."},
        {&moKelDeviceTable, "KEL_DEVICE.DB", "DEV_TYPE_CD <> 0", &moKelTable, "DOV_SEQ_NO", "", "",
         "Q-KEL Device table object could not be created."},
        {&moVyroDetailTable, "KEL_VYRO_DTL.DB", "", &moKelDeviceTable, "DOV_SEQ_NO;DEV_INDEX_NO", "", "",
         "Vyro Detail table object could not be created."},
        {&moVyroLoopDetailTable, "KEL_VYRO_LOOP_DTL.DB", "", &moKelDeviceTable, "DOV_SEQ_NO;DEV_INDEX_NO", "",
         "", "Vyro Loop Detail table object could not be created."},
        {&moVyroCommandListTable, "KEL_VYRO_CMDLIST.DB", "", &moKelDeviceTable, "DOV_SEQ_NO;DEV_INDEX_NO", "",
         "", "Vyro Command List table object could not be created."},
        {&moPlxDetailTable, "KEL_PLX_DTL.DB", "", &moKelDeviceTable, "DOV_SEQ_NO;DEV_INDEX_NO", "", "",
         "Keypad Detail table object could not be created."},
    };
    for (const auto& c : chained) {
        // The texts become std::string here, so a part that is not wanted is written in the array
        // as "" and never as a null pointer; OpenCursor takes the empty string as not given.
        CursorSpec spec{c.table,        c.filter,    c.master ? c.master->get() : nullptr,
                        c.masterFields, c.indexName, c.indexFields};
        if (!OpenCursor(*c.cursor, spec)) return failExit(c.failure);
    }
    return true;
}

// Takes down the whole set, first the rule rows with their reader thread, then the pseudo points,
// the groups, the lookups and the cabinet chain. It also has to cope with a set opened in part,
// because InitializeTables calls it after a failed step and the destructor calls it once more.
bool TProjectTables::DestroyTables() {
    constexpr const char* routine = "TProjectTables.DestroyTables";
    TraceScope trace(routine, kTraceAll);
    DropRuleRows();
    if (!DestroyProjectPseudoPointTables()) {
        ReportError(routine, "Project Pseudo Points table destruction failed.", false);
        return false;
    }
    if (!DestroyGroupTables()) {
        ReportError(routine, "Group table destruction failed.", false);
        return false;
    }
    try {
        std::unique_ptr<db::Table>* lookups[] = {&moAndLookupTable,
                                                 &moMatrixLookupTable,
                                                 &moAsmLookupTable,
                                                 &moDovLookupTable,
                                                 &moCommandListLookupTable,
                                                 &moParlonDovSeqLookupTable,
                                                 &moParlonReceiverLookupTable,
                                                 &moParlonAccountLookupTable};
        for (auto* c : lookups) CloseDataset2(c->get());
        // Closed early but destroyed last. moEcpTable and moCabinetDovTable still have it as their
        // master until Release detaches them in the loop below.
        CloseDataset2(moBaseCabinetTable.get());
        for (auto* c : lookups) c->reset();
        // The chain from the last cursor opened back to the first, details before their masters.
        std::unique_ptr<db::Table>* chain[] = {&moPlxDetailTable,
                                               &moVyroCommandListTable,
                                               &moVyroLoopDetailTable,
                                               &moVyroDetailTable,
                                               &moKelDeviceTable,
                                               &moKelTable,
                                               &moParlonDefaultMessageTable,
                                               &moParlonAccountObjectTable,
                                               &moParlonAccountTable,
                                               &moParlonReceiverTable,
                                               &moParlonOptionsTable,
                                               &moParlonDovSeqTable,
                                               &moCpuCabinetTable,
                                               &moHardZoneTable,
                                               &moFirePhoneTable,
                                               &moSoundMsgObjectTable,
                                               &moSoundMsgTable,
                                               &moAsmTable,
                                               &moSensorTable,
                                               &moModuleTable,
                                               &moResponseGuardObjectTable,
                                               &moObjectRulesObjectTable,
                                               &moObjectRulesPatternTable,
                                               &moObjectRulesDeviceTable,
                                               &moObjectRulesInputTable,
                                               &moPseudoPointRulesObjectTable,
                                               &moPseudoPointRulesPatternTable,
                                               &moPseudoPointRulesDeviceTable,
                                               &moPseudoPointRulesInputTable,
                                               &moPseudoPointsObjectTable,
                                               &moObjectTable,
                                               &moLpcTable,
                                               &moDisplayTable,
                                               &moEcpTable,
                                               &moCabinetDovTable};
        // Ends the object behind the pointers that LoadCabinetRows and CabinetRows gave out, so
        // none of them may be used after this.
        cabinetRows_.reset();
        for (auto* c : chain) Release(*c);
        moBaseCabinetTable.reset();
        Release(ruleInputCursor_);
        return true;
    } catch (const std::exception&) {
        ReportError(routine, "Project tables could not be destroyed.", false);
        return false;
    }
}

// The view points into a constant that lasts as long as the program, so it may be kept. It is the
// same text moPseudoPointsObjectTable is opened with. Both excluded ranges of kinds include their
// ends: a kind equal to kAnd is neither below kAnd nor above kPartition and is left out.
std::string_view PseudoPointFilter() { return kPseudoFilter.c_str(); }

void SwitchFilter(db::Table& cursor, const std::string& filter) {
    // A filtered cursor takes the new filter at once; either way it then reads from its first row.
    cursor.SetFilter(filter);
    cursor.SetFiltered(true);
}

// --- the expanded cabinet's rows ---

TCabinetRows* TProjectTables::LoadCabinetRows(const db::Value& cabinet) {
    // One TCabinetRows object is made on first use and filled anew for each cabinet, so the
    // pointer given earlier shows the new cabinet's rows after the next call. Null tells the
    // caller to read through the cursors instead, whether Load declined with false or threw.
    if (!cabinetRows_) cabinetRows_ = std::make_unique<TCabinetRows>();
    try {
        if (cabinetRows_->Load(*this, cabinet)) return cabinetRows_.get();
    } catch (const std::exception&) {
        // The cursors read the rows instead, and report what stops them.
    }
    // Drops what a failed load may have left, because CabinetRows still gives out this same
    // object.
    cabinetRows_->Clear();
    return nullptr;
}

// Null only while no rows object exists, that is before the first LoadCabinetRows or after the
// tables were set up anew or destroyed. After a failed load or a release it gives an object that
// has been cleared.
TCabinetRows* TProjectTables::CabinetRows() { return cabinetRows_.get(); }

// Empties the rows but keeps the object, so pointers to it remain valid and the next load can use
// it again.
void TProjectTables::ReleaseCabinetRows() {
    if (cabinetRows_) cabinetRows_->Clear();
}

// Only the innermost walk is looked at. While a walk over another cursor runs inside one over
// moObjectTable, asking for moObjectTable gives null. A null cursor never matches, not even a walk
// that was itself made with a null cursor.
TStoredWalk* TProjectTables::StoredWalkOf(const db::Table* cursor) {
    return walk_ && cursor && walk_->Cursor() == cursor ? walk_ : nullptr;
}

db::RecordSource* TProjectTables::StoredRowOf(const db::Table* cursor) {
    TStoredWalk* walk = StoredWalkOf(cursor);
    return walk ? &walk->Row() : nullptr;
}

// Gives the sensor, module or hard zone row of the object being read, or null when it has none.
// During a stored walk over moObjectTable the cursors do not move with the walk, so their detail
// rows would belong to some other object; the stored rows are used instead. Any other cursor is
// read directly.
db::RecordSource* TProjectTables::DetailRow(db::Table& cursor) {
    TStoredWalk* walk = StoredWalkOf(moObjectTable.get());
    if (walk && (&cursor == moSensorTable.get() || &cursor == moModuleTable.get() ||
                 &cursor == moHardZoneTable.get())) {
        TCabinetRows& stored = walk->Stored();
        TStoredRow& row = &cursor == moSensorTable.get()   ? stored.Sensor()
                          : &cursor == moModuleTable.get() ? stored.Module()
                                                           : stored.HardZone();
        return row.Eof() ? nullptr : &row;
    }
    return cursor.Eof() ? nullptr : &cursor;
}

// Puts itself in front as the current walk, remembers the one before it and shows its first row.
// Walks form a stack through outer_, so they must end in the reverse order of their making, as
// local objects in nested blocks do.
TStoredWalk::TStoredWalk(TProjectTables& tables, TCabinetRows& stored, db::Table* cursor,
                         std::vector<int> rows, std::string filter)
    : tables_(tables),
      stored_(stored),
      cursor_(cursor),
      rows_(std::move(rows)),
      filter_(std::move(filter)),
      outer_(tables.walk_) {
    tables_.walk_ = this;
    Show(0);
}

// Makes the enclosing walk current again and leaves the stored rows showing none. If that walk
// uses the same stored rows, it has to call Show again before its row is read.
TStoredWalk::~TStoredWalk() {
    tables_.walk_ = outer_;
    stored_.Show(-1);
}

// Turns a place in this walk into a row number of the stored rows. With rows_ holding 4 and 9,
// Show(1) shows row 9 and Show(2) passes -1, which shows none; an empty walk shows none from the
// start.
void TStoredWalk::Show(std::size_t i) { stored_.Show(i < rows_.size() ? rows_[i] : -1); }

db::RecordSource& TStoredWalk::Row() { return stored_.Object(); }

// For callers that need a cursor to exist: a null pointer becomes a database error naming the
// table instead of being dereferenced. Only the pointer is tested, and the reference is good as
// long as the owner keeps the cursor.
db::Table& OpenedCursor(const std::unique_ptr<db::Table>& cursor, const char* table) {
    if (!cursor) throw db::EDatabaseError(table, "the table is not open");
    return *cursor;
}

}  // namespace qor::compare
