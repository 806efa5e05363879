// The logic objects of a comparison: the kinds table and the classes that load, pair and compare them.
#include "compare/objects/LogicGroups.h"

#include <array>
#include <exception>
#include <functional>
#include <stdexcept>

#include "compare/engine/Converters.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/MekProject.h"
#include "compare/objects/Pairing.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace logicdevfield = core::logicdevfield;
namespace objectfield = core::objectfield;

// How a setting's column becomes the text that is compared and stored.
enum class Form {
    // A new form needs its own case in ReadSettings, because a form without one adds no text to
    // the list. If its column does not hold an integer, it must also be left out of the numeric
    // test there.
    Bool,            // "True" / "False"
    Duration,        // seconds as the duration text
    Decimal,         // the number
    Activation,      // the activation queue: "Queue #1" to "Queue #4"
    QueueFlags,      // `count` queue flags of the membership, "True" / "False" each
    PartitionClass,  // the membership's one byte: "Warning", "Standard" or "Error"
    Hours,           // bit sets of a time control
    Months,
    Days,
    Weekdays,
    Holiday,  // the holiday rule held in the weekday bits
    Text      // the column's text
};

// One column of a detail or member row and the way it is read. The column name is held as a bare
// pointer, so it must point at text that lives as long as the kinds table, such as a literal or a
// namespace constant.
struct Setting {
    const char* column;
    Form form;
    std::int32_t property;  // the first of `count` consecutive numbers
    // Used by Form::QueueFlags, where one column gives several settings. The other forms write a
    // single text under `property` and ignore it.
    int count = 1;
};

// One row of the kinds table. Objects, members and collections keep a reference to their row, so
// rows must stay in place once handed out. A kind whose membersClass is nullptr leaves the other
// member texts null too; that holds because TMekLogicObject::InitializeHandler returns before it
// creates the members collection that would use them.
struct LogicKind {
    GroupKind tables;
    const char* collectionClass;
    const char* objectClass;
    const char* membersClass;  // nullptr: a kind without members
    const char* memberClass;
    // Passed to SetSize before a load. The slot is the object's DeviceAddress, so this must cover
    // the highest number in use, not the count of objects: a single group numbered 200 still needs
    // slot 200.
    std::int32_t capacity;
    const char* expanding;
    const char* initFailure;
    const char* addFailure;
    const char* createFailure;
    const char* memberInitFailure;
    const char* memberAddFailure;
    const char* collectionsFailure;
    const char* compareFailure;
    std::vector<Setting> settings;
    std::vector<Setting> memberSettings;
    // True when the route number is part of a member's key, so that the same device can be a
    // member once for each route.
    bool guardKey;
    // Fetches the collection of this kind from a given project. SyncopateHandler calls it with the
    // counterpart project, and a null result means there is nothing to pair with.
    TArchitectureColl* (*counterpartOf)(TMekProject&);
};

namespace {

// Builds the whole table by value. Each row is filled by position, so a field added to LogicKind
// must be added at the same place in every row here. The array starts value-initialized: a
// GroupKind without a row would be left with null texts and a null counterpartOf.
std::array<LogicKind, kGroupKinds> MakeKinds() {
    std::array<LogicKind, kGroupKinds> k{};
    auto at = [&](GroupKind g) -> LogicKind& { return k[static_cast<std::size_t>(g)]; };
    at(GroupKind::Zone) = {GroupKind::Zone,
                           "TZoneGroupsColl",
                           "TMekZoneGroup",
                           "TZoneDevicesColl",
                           "TMekZoneDevice",
                           1000,
                           "Expanding ZoneGroup: ",
                           "The ZoneGroup could not be initialized.",
                           "Error adding Zone-Group to collection.",
                           "The Zone-Group object could not be created.",
                           "The ZoneDevice could not be initialized.",
                           "Error adding Zone-Device to collection.",
                           "Could not add the ZoneDevices collection to Collections.",
                           "MekZoneGroup properties could not be compared.",
                           {{"Trouble Enabled", Form::Bool, 3801}},
                           {},
                           false,
                           [](TMekProject& p) -> TArchitectureColl* { return p.GetZoneGroups(); }};
    // The kind has no settings of its own, just membership flags. The single queue column spreads
    // over four property numbers, 3701 to 3704, so each flag is compared and recorded separately.
    at(GroupKind::InstrText) = {GroupKind::InstrText,
                                "TInstrTextGroupsColl",
                                "TMekInstrTextGroup",
                                "TInstrTextDevicesColl",
                                "TMekInstrTextDevice",
                                1000,
                                "Expanding InstrTextGroup: ",
                                "The InstrTextGroup could not be initialized.",
                                "Error adding Instruction-Text-Group to collection.",
                                "The Instruction-Text-Group object could not be created.",
                                "The InstrTextDevice could not be initialized.",
                                "Error adding Instruction-Text-Device to collection.",
                                "Could not add the InstrTextDevices collection to Collections.",
                                "MekInstrTextGroup properties could not be compared.",
                                {},
                                {{logicdevfield::kQueueType.c_str(), Form::QueueFlags, 3701, 4}},
                                false,
                                [](TMekProject& p) -> TArchitectureColl* { return p.GetInstrTextGroups(); }};
    at(GroupKind::Service) = {GroupKind::Service,
                              "TServiceGroupsColl",
                              "TMekServiceGroup",
                              "TServiceDevicesColl",
                              "TMekServiceDevice",
                              256,
                              "Expanding ServiceGroup: ",
                              "The ServiceGroup could not be initialized.",
                              "Error adding Service-Group to collection.",
                              "The Service-Group object could not be created.",
                              "The ServiceDevice could not be initialized.",
                              "Error adding Service-Device to collection.",
                              "Could not add the ServiceDevices collection to Collections.",
                              "MekServiceGroup properties could not be compared.",
                              {},
                              {},
                              false,
                              [](TMekProject& p) -> TArchitectureColl* { return p.GetServiceGroups(); }};
    // The queue type column is read here as one class byte, not as flags, which is why its form
    // differs from that of the same column in the instruction text, matrix and AND kinds.
    at(GroupKind::Partition) = {GroupKind::Partition,
                                "TPartitionGroupsColl",
                                "TMekPartitionGroup",
                                "TPartitionDevicesColl",
                                "TMekPartitionDevice",
                                256,
                                "Expanding PartitionGroup: ",
                                "The PartitionGroup could not be initialized.",
                                "Error adding Partition-Group to collection.",
                                "The Partition-Group object could not be created.",
                                "The PartitionDevice could not be initialized.",
                                "Error adding Partition-Device to collection.",
                                "Could not add the PartitionDevices collection to Collections.",
                                "MekPartitionGroup properties could not be compared.",
                                {{"Exit Delay Timer", Form::Duration, 3201},
                                 {"Entry Delay Timer", Form::Duration, 3202},
                                 {"Max Bypassed", Form::Decimal, 3203}},
                                {{logicdevfield::kQueueType.c_str(), Form::PartitionClass, 3301}},
                                false,
                                [](TMekProject& p) -> TArchitectureColl* { return p.GetPartitionGroups(); }};
    // "Route ID" is absent from the member settings because it goes into the member key. A device
    // moved to another route is therefore a different member, not the same member with a changed
    // property.
    at(GroupKind::Guard) = {
        GroupKind::Guard,
        "TGuardGroupsColl",
        "TMekGuardGroup",
        "TGuardDevicesColl",
        "TMekGuardDevice",
        256,
        "Expanding GuardGroup: ",
        "The GuardGroup could not be initialized.",
        "Error adding Guard-Patrol-Group to collection.",
        "The Guard-Patrol-Group object could not be created.",
        "The GuardDevice could not be initialized.",
        "Error adding Guard-Patrol-Device to collection.",
        "Could not add the GuardDevices collection to Collections.",
        "MekGuardGroup properties could not be compared.",
        {{"Number of Stations", Form::Decimal, 3001}, {"Number of Routes", Form::Decimal, 3002}},
        {{"Station Number", Form::Decimal, 3102},
         {"Min Time", Form::Duration, 3103},
         {"Max Time", Form::Duration, 3104}},
        true,
        [](TMekProject& p) -> TArchitectureColl* { return p.GetGuardGroups(); }};
    // The four queue flags take 2901 to 2904, and the position follows at 2906 and 2907. Raising
    // the flag count would run into those numbers: a count of 6 would reach 2906.
    at(GroupKind::Matrix) = {GroupKind::Matrix,
                             "TMatrixGroupsColl",
                             "TMekMatrixGroup",
                             "TMatrixDevicesColl",
                             "TMekMatrixDevice",
                             256,
                             "Expanding MatrixGroup: ",
                             "The MatrixGroup could not be initialized.",
                             "Error adding Matrix-Group to collection.",
                             "The Matrix-Group object could not be created.",
                             "The MatrixDevice could not be initialized.",
                             "Error adding Matrix-Device to collection.",
                             "Could not add the MatrixDevices collection to Collections.",
                             "MekMatrixGroup properties could not be compared.",
                             {{"Activation Event", Form::Activation, 2801},
                              {"Activation Number", Form::Decimal, 2802},
                              {"Radius", Form::Decimal, 2803}},
                             {{logicdevfield::kQueueType.c_str(), Form::QueueFlags, 2901, 4},
                              {"X", Form::Decimal, 2906},
                              {"Y", Form::Decimal, 2907}},
                             false,
                             [](TMekProject& p) -> TArchitectureColl* { return p.GetMatrixGroups(); }};
    at(GroupKind::CheckIn) = {GroupKind::CheckIn,
                              "TCheckInGroupsColl",
                              "TMekCheckInGroup",
                              "TCheckInDevicesColl",
                              "TMekCheckInDevice",
                              256,
                              "Expanding CheckInGroup: ",
                              "The CheckInGroup could not be initialized.",
                              "Error adding Check-In-Group to collection.",
                              "The Check-In-Group object could not be created.",
                              "The CheckInDevice could not be initialized.",
                              "Error adding Check-In-Device to collection.",
                              "Could not add the CheckInDevices collection to Collections.",
                              "MekCheckInGroup properties could not be compared.",
                              {{"Duration", Form::Duration, 2601}},
                              {{"Index", Form::Decimal, 2701}},
                              false,
                              [](TMekProject& p) -> TArchitectureColl* { return p.GetCheckInGroups(); }};
    // Memberships of this kind carry five queue flags, numbered 2401 to 2405, where the other
    // kinds with flags have four.
    at(GroupKind::And) = {
        GroupKind::And,
        "TAndGroupsColl",
        "TMekAndGroup",
        "TAndDevicesColl",
        "TMekAndDevice",
        500,
        "Expanding AndGroup: ",
        "The AndGroup could not be initialized.",
        "Error adding And-Group to collection.",
        "The And-Group object could not be created.",
        "The AndDevice could not be initialized.",
        "Error adding And-Device to collection.",
        "Could not add the AndDevices collection to Collections.",
        "MekAndGroup properties could not be compared.",
        {{"Activation Event", Form::Activation, 2201}, {"Activation Number", Form::Decimal, 2202}},
        {{logicdevfield::kQueueType.c_str(), Form::QueueFlags, 2401, 5}},
        false,
        [](TMekProject& p) -> TArchitectureColl* { return p.GetAndGroups(); }};
    // "Day Of Week" is listed twice on purpose of its content: the same integer gives the weekdays
    // under 3905 and the holiday rule under 3907. One changed value can thus show up as a change
    // in either property or in both.
    at(GroupKind::TimeControl) = {GroupKind::TimeControl,
                                  "TTimeControlsColl",
                                  "TMekTimeControl",
                                  nullptr,
                                  nullptr,
                                  256,
                                  "Expanding TimeControl: ",
                                  "The Time-ControlGroup could not be initialized.",
                                  "Error adding Time-Control-Group to collection.",
                                  "The Time-Control-Group object could not be created.",
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  "MekTimeControl properties could not be compared.",
                                  {{"Hour", Form::Hours, 3901},
                                   {"Minute", Form::Decimal, 3902},
                                   {"Month", Form::Months, 3903},
                                   {"Day", Form::Days, 3904},
                                   {"Day Of Week", Form::Weekdays, 3905},
                                   {"Duration", Form::Duration, 3906},
                                   {"Day Of Week", Form::Holiday, 3907}},
                                  {},
                                  false,
                                  [](TMekProject& p) -> TArchitectureColl* { return p.GetTimeControls(); }};
    // The one setting is text, compared as it is stored, without any conversion.
    at(GroupKind::CommandList) = {GroupKind::CommandList,
                                  "TCommandListsColl",
                                  "TMekCommandList",
                                  nullptr,
                                  nullptr,
                                  32767,
                                  "Expanding CommandList: ",
                                  "The Command List could not be initialized.",
                                  "Error adding Command-List to collection.",
                                  "The Command-List object could not be created.",
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  "MekCommandList properties could not be compared.",
                                  {{"CL_DESC_STR", Form::Text, 4401}},
                                  {},
                                  false,
                                  [](TMekProject& p) -> TArchitectureColl* { return p.GetCommandLists(); }};
    at(GroupKind::LogicalOutputs) = {
        GroupKind::LogicalOutputs,
        "TLogicalOutputsColl",
        "TMekLogicalOutputs",
        nullptr,
        nullptr,
        499,
        "Expanding LogicalOutputs: ",
        "The Logical Outputs could not be initialized.",
        "Error adding Logical-Output to collection.",
        "The Logical-Output object could not be created.",
        nullptr,
        nullptr,
        nullptr,
        "MekLogicalOutputs properties could not be compared.",
        {{"Description", Form::Text, 4801}},
        {},
        false,
        [](TMekProject& p) -> TArchitectureColl* { return p.GetLogicalOutputs(); }};
    return k;
}

// Reports the failure and returns false, so a handler can report and leave in a single return
// statement. SyncopateHandler also relies on the false result inside an `||` expression.
bool FailShown(const std::string& routine, const std::string& text) {
    ReportError(routine, text, true);
    return false;
}
bool FailShown(const std::string& routine, const std::exception& e, std::string_view suffix = {}) {
    ReportError(routine, e, true, suffix);
    return false;
}

// Names the routine after the kind's class instead of the C++ class, since one class serves many
// kinds. An AND group loading its data reports as "TMekAndGroup.SetDataHandler".
std::string Routine(std::string_view className, const char* method) {
    return std::string(className) + "." + method;
}

// The texts of `settings` from the current row of `row` (nullptr or no row: every column null). The
// queue flags come from `queues`; false after a failure, reported.
bool ReadSettings(const std::vector<Setting>& settings, db::Table* row, std::vector<SettingText>& out,
                  const std::function<TQueueList*()>& queues, const std::string& routine) {
    // Clearing first lets an object be loaded again without doubling its settings. After a failure
    // the list keeps the texts read before the failing setting.
    out.clear();
    for (const Setting& s : settings) {
        // No row, no such column and a null value are all treated alike from here on. Each still
        // adds its text, which keeps the list the same length and order for every object of the
        // kind; the compare handlers pair the texts by position and depend on that.
        const db::Field* f = row ? row->FindField(s.column) : nullptr;
        const bool null = !f || f->IsNull();
        // Flags, class bytes, booleans and texts are read in their own cases below, so AsInteger
        // must not be called on their columns.
        const bool numeric = s.form != Form::Text && s.form != Form::QueueFlags &&
                             s.form != Form::PartitionClass && s.form != Form::Bool;
        // A null number becomes 0, so a null and a stored 0 give the same text and do not count as
        // a difference.
        const std::int32_t n = null || !numeric ? 0 : static_cast<std::int32_t>(f->AsInteger());
        switch (s.form) {
            case Form::Bool:
                out.emplace_back(s.property, BoolToStr(!null && f->AsBoolean() ? 1 : 0));
                break;
            case Form::Duration:
                out.emplace_back(s.property, SecondsToDateStr(n));
                break;
            case Form::Decimal:
                out.emplace_back(s.property, std::to_string(n));
                break;
            case Form::Activation:
                out.emplace_back(s.property, GroupActivationTypeToStr(
                                                 static_cast<std::uint8_t>(ResolveGroupActivationTypes(n))));
                break;
            case Form::QueueFlags: {
                // The list is asked for only when a flag setting is reached. Group settings are
                // read without a queue source, so a QueueFlags entry there would fail each time;
                // the form belongs in memberSettings.
                TQueueList* list = queues ? queues() : nullptr;
                // The test is on the field, not on `null`: a column that exists but holds null
                // still goes to FillQueueMask, while a missing column leaves the list as it is.
                if (!list || (f && !list->FillQueueMask(*f)))
                    return FailShown(routine, "Error parsing the Queue list.");
                // Flags are numbered from 1 in the list but from 0 in the property offset. For a
                // matrix member, Queue(1) goes to 2901 and Queue(4) to 2904.
                for (int i = 0; i < s.count; ++i)
                    out.emplace_back(s.property + i, BoolToStr(list->Queue(i + 1) ? 1 : 0));
                break;
            }
            case Form::PartitionClass: {
                // A membership without a class reads as the first class.
                std::int32_t value = 0;
                if (!null) {
                    // Just this read is caught here, so that a blob failure gets its own message.
                    // An exception from any other column read leaves the function and is up to the
                    // caller.
                    db::Bytes bytes;
                    try {
                        bytes = f->AsBytes();
                    } catch (const std::exception&) {
                        return FailShown(routine, "Could not retrieve the blob field.");
                    }
                    // The first byte decides and any later ones are ignored. An empty blob is
                    // resolved as 0, while a null column skips the resolving and keeps the 0 set
                    // above.
                    value = ResolvePartitionTypes(bytes.empty() ? 0 : bytes[0]);
                }
                out.emplace_back(s.property, PartitionTypeToStr(static_cast<std::uint8_t>(value)));
                break;
            }
            case Form::Hours:
                out.emplace_back(s.property, ActivationHourToStr(n));
                break;
            case Form::Months:
                out.emplace_back(s.property, ActivationMonthsToStr(n));
                break;
            case Form::Days:
                out.emplace_back(s.property, ActivationDaysOfMonthToStr(n));
                break;
            case Form::Weekdays:
                out.emplace_back(s.property, ActivationDaysOfWeekToStr(n));
                break;
            case Form::Holiday:
                out.emplace_back(s.property,
                                 HolidayTypeToStr(static_cast<std::uint8_t>(ResolveHolidayTypes(n))));
                break;
            case Form::Text:
                // A null text is stored as an empty one, so the two compare as equal.
                out.emplace_back(s.property, null ? std::string() : f->AsString());
                break;
        }
    }
    return true;
}

}  // namespace

// The table is built on the first call and lives until the program ends, which keeps the `Kind`
// references held by objects and collections valid. The index is not checked, so `kind` must be
// below kGroupKinds.
const LogicKind& LogicKindOf(GroupKind kind) {
    static const std::array<LogicKind, kGroupKinds> kinds = MakeKinds();
    return kinds[static_cast<std::size_t>(kind)];
}

// --------------------------------------------------------------------------------- the object

TMekLogicObject::TMekLogicObject(TArchitectureObject* owner, const LogicKind& kind)
    : TMekObject(owner), Kind(kind) {
    Category = kCategoryLogicGroup;
    // The handler captures `this`, so the object must stay at its address after construction; it
    // is held through a unique_ptr and handed on by moving that pointer.
    OnInitialize = [this] { return InitializeHandler(); };
    if (Tables) {
        GroupTables& g = Tables->Group(kind.tables);
        // These are borrowed pointers to tables shared by all objects of the kind in the project.
        // An object reads whatever row the cursors stand on, so they must be placed on its row
        // first.
        OwnTable = g.ObjectTable.get();
        RulesTables = {g.GroupRulesInputTable.get(), g.GroupRulesDeviceTable.get(),
                       g.GroupRulesPatternTable.get(), g.GroupRulesObjectTable.get()};
    }
}

TMekLogicObject::~TMekLogicObject() = default;

std::string_view TMekLogicObject::ClassName() const { return Kind.objectClass; }

// Gives a group its empty members collection, and hands ownership to the object's own collections.
// A kind without members has nothing to set up and succeeds at once.
bool TMekLogicObject::InitializeHandler() {
    if (!Kind.membersClass) return true;
    const std::string routine = Routine(ClassName(), "InitializeHandler");
    try {
        if (!GetCollections()->Add(std::make_unique<TLogicDevicesColl>(this, Kind)))
            return FailShown(routine, Kind.collectionsFailure);
        return true;
    } catch (const std::exception& e) {
        return FailShown(routine, e);
    }
}

// Reads the inherited properties first, then the kind's settings from the detail row that belongs
// to the current object row. It must run while the object cursor is on this object, because
// nothing here moves a cursor. A kind without a detail table still gets its full list of settings,
// with null values.
bool TMekLogicObject::SetDataHandler() {
    const std::string routine = Routine(ClassName(), "SetDataHandler");
    if (!TMekObject::SetDataHandler()) return FailShown(routine, "Error setting inherited data.");
    db::Table* detail = Tables ? Tables->Group(Kind.tables).GroupsTable.get() : nullptr;
    return ReadSettings(Kind.settings, detail, Settings, {}, routine);
}

// Compares the inherited properties, then the settings. A missing or foreign counterpart is raised
// as an exception and caught below, so it ends as a reported failure and not as a difference.
bool TMekLogicObject::ComparePropsHandler() {
    const std::string routine = Routine(ClassName(), "ComparePropsHandler");
    try {
        if (!TMekObject::ComparePropsHandler()) return FailShown(routine, Kind.compareFailure);
        auto* other = dynamic_cast<TMekLogicObject*>(Counterpart);
        if (!other) throw std::logic_error("the object has no counterpart to compare with");
        auto& du = DataUtility();
        // Both lists were built from the same kind's settings in the same order, so equal
        // positions hold equal property numbers. For a zone group, entry 0 is 3801 on both sides,
        // for example "True" against "False". Changed is set here but not cleared, so a difference
        // found by the inherited comparison is kept.
        for (std::size_t i = 0; i < Settings.size() && i < other->Settings.size(); ++i)
            if (du.CompareProperty1(OutputID, Settings[i].first, Settings[i].second,
                                    other->Settings[i].second, {}, {}))
                Changed = true;
        return true;
    } catch (const std::exception& e) {
        return FailShown(routine, e);
    }
}

// ------------------------------------------------------------------------------- the members

TLogicDevicesColl::TLogicDevicesColl(TMekLogicObject* group, const LogicKind& kind)
    : TArchitectureColl(group), Kind(kind), Group(group) {
    // Members are found by key and not by slot, since a key can be negative or, for guard patrols,
    // far beyond any array size.
    Hashed = true;
    OnSetData = [this] { return SetDataHandler(); };
    OnGetHashIndex = [](TArchitectureObject& m) {
        auto* member = dynamic_cast<TMekLogicDevice*>(&m);
        return member ? member->MemberKey() : kInvalidKey;
    };
}

std::string_view TLogicDevicesColl::ClassName() const { return Kind.membersClass; }

// Reads the members from the member table while it is still tied to the current group.
// TLogicObjectsColl::SetDataHandler cuts that tie once every object is loaded, so a later call
// would no longer be limited to this group's rows.
bool TLogicDevicesColl::SetDataHandler() {
    const std::string routine = Routine(ClassName(), "SetDataHandler");
    try {
        SetSyncMode(SyncMode);
        GroupTables& g = Tables->Group(Kind.tables);
        db::Table& rows = *g.DeviceTable;
        // A detail cursor stands on its first row once its master moved: it is read again only when
        // something moved it on, and each member row brings its object row along.
        if (!rows.Bof()) rows.First();
        for (; !rows.Eof(); rows.Next()) {
            auto member = std::make_unique<TMekLogicDevice>(Group, Kind);
            // The data must be read before the member is added, because its key is made from
            // fields that loading fills in. A guard member added earlier would be keyed with route
            // 0.
            if (!member->SetData()) return FailShown(routine, Kind.memberInitFailure);
            if (!Add(std::move(member))) return FailShown(routine, Kind.memberAddFailure);
        }
        return true;
    } catch (const std::exception& e) {
        return FailShown(routine, e);
    }
}

TMekLogicDevice::TMekLogicDevice(TMekLogicObject* group, const LogicKind& kind)
    : TMekObject(group), Kind(kind), Group(group) {
    Category = kCategoryPoint;
    // The member's own table is the object row it names; the membership values, such as queue
    // flags or route, come from DeviceTable in SetDataHandler.
    if (Tables) OwnTable = Tables->Group(kind.tables).DeviceObjectTable.get();
}

std::string_view TMekLogicDevice::ClassName() const { return Kind.memberClass; }

// Returns a pointer the member keeps owning, or nullptr if the list cannot be created. That
// failure is reported here with the last argument false; ReadSettings then turns the null into its
// own shown message.
TQueueList* TMekLogicDevice::GetQueueList() {
    if (!queueList_) {
        try {
            queueList_ = std::make_unique<TQueueList>();
        } catch (const std::exception&) {
            ReportError(Routine(ClassName(), "GetQueueList"), "Cannot instantiate a TQueueList object.",
                        false);
            return nullptr;
        }
    }
    return queueList_.get();
}

// Example: device 5, cabinet 2 and DOV 1 give 5 + 131072 + 16777216 = 16908293. For a guard member
// on route 3 the key becomes 12901810181. The parts are joined without masking, so keys stay
// distinct only while the device address fits 16 bits and the cabinet and DOV address fit 8 bits
// each.
std::int64_t TMekLogicDevice::MemberKey() const {
    const std::uint32_t low = static_cast<std::uint32_t>(DeviceAddress) |
                              (static_cast<std::uint32_t>(CabinetNumber) << 16) |
                              (static_cast<std::uint32_t>(DovAddress) << 24);
    if (Kind.guardKey)
        return static_cast<std::int64_t>((std::uint64_t{static_cast<std::uint32_t>(RouteID)} << 32) | low);
    // Going through a signed 32-bit value makes the key negative once the DOV address reaches 128.
    // DOV 200 with the other parts 0 gives -939524096. Both projects build keys the same way, so
    // the sign does no harm to the pairing.
    return std::int64_t{static_cast<std::int32_t>(low)};
}

bool TMekLogicDevice::SetDataHandler() {
    const std::string routine = Routine(ClassName(), "SetDataHandler");
    if (!TMekObject::SetDataHandler()) return FailShown(routine, "Error setting inherited data.");
    db::Table* row = Tables ? Tables->Group(Kind.tables).DeviceTable.get() : nullptr;
    // Other kinds leave RouteID at 0 and do not use it in their key.
    if (Kind.guardKey && row) RouteID = db::IntOr(row->FieldByName("Route ID"));
    // The queue list is passed as a function, so that members of kinds without queue flags do not
    // create one.
    return ReadSettings(
        Kind.memberSettings, row, Settings, [this] { return GetQueueList(); }, routine);
}

bool TMekLogicDevice::ComparePropsHandler() {
    // A member's own label, messages and routes are its object's; only the membership is compared here.
    const std::string routine = Routine(ClassName(), "ComparePropsHandler");
    try {
        auto* other = dynamic_cast<TMekLogicDevice*>(Counterpart);
        if (!other) throw std::logic_error("the member has no counterpart to compare with");
        auto& du = DataUtility();
        // Position pairs the settings here as well, since both members belong to the same kind.
        // The route needs no comparison, because it is already part of the key of a guard member.
        for (std::size_t i = 0; i < Settings.size() && i < other->Settings.size(); ++i)
            if (du.CompareMemberProperty1(OutputID, Settings[i].first, Settings[i].second,
                                          other->Settings[i].second))
                Changed = true;
        return true;
    } catch (const std::exception& e) {
        return FailShown(routine, e);
    }
}

// Adds the membership's side to the record: which group it belongs to and, for guard patrols, on
// which route. A member without a group gets 0 for both group numbers. These fields are set before
// the inherited handler runs, and its result is the one returned.
bool TMekLogicDevice::InitDevRecHandler(TDataDeviceRec& rec) {
    rec.RecordKind = kGroupMemberRecord;
    rec.GroupID = Group ? Group->DeviceAddress : 0;
    rec.GroupDOVAddress = Group ? Group->DovAddress : 0;
    if (Kind.guardKey) rec.GuardRouteNumber = RouteID;
    return TMekObject::InitDevRecHandler(rec);
}

// ----------------------------------------------------------------------------- the collection

TLogicObjectsColl::TLogicObjectsColl(std::uint8_t mode, TMekProject* project, const LogicKind& kind)
    : TArchitectureColl(nullptr), Project(project), Kind(kind) {
    SetSyncMode(mode);
    // The collection has no owner to take the project from, so it is set directly.
    OwningProject = project;
    Capacity = kind.capacity;
    OnInitialize = [this] { return InitializeHandler(); };
    OnSetData = [this] { return SetDataHandler(); };
    OnGetIndex = [](TArchitectureObject& o) { return GetIndex(o); };
    OnSyncopate = [this] { return SyncopateHandler(); };
}

std::string_view TLogicObjectsColl::ClassName() const { return Kind.collectionClass; }

// Must run before SetDataHandler, which refuses to load without this owner object. The project and
// sync mode are set on it now so that they are in place before the first object is created under
// it.
bool TLogicObjectsColl::InitializeHandler() {
    try {
        objectsOwner_ = std::make_unique<TArchitectureObject>(nullptr);
        objectsOwner_->OwningProject = Project;
        objectsOwner_->SetSyncMode(SyncMode);
        return true;
    } catch (const std::exception& e) {
        return FailShown(Routine(ClassName(), "InitializeHandler"), e);
    }
}

// The slot is the object's number, which lets the same number be looked up on the other side. An
// object of another type gets the invalid key.
std::int32_t TLogicObjectsColl::GetIndex(TArchitectureObject& object) {
    auto* o = dynamic_cast<TMekObject*>(&object);
    return o ? o->DeviceAddress : static_cast<std::int32_t>(kInvalidKey);
}

// Walks the object cursor once and builds one logic object for each row. The detail and member
// tables follow that cursor, so each object is loaded completely before the cursor moves on. The
// first failure ends the load, and objects added before it stay in the collection.
bool TLogicObjectsColl::SetDataHandler() {
    const std::string routine = Routine(ClassName(), "SetDataHandler");
    TraceScope trace(routine, kTraceLoad);
    try {
        if (!SetSize(Kind.capacity)) return false;
        SetSyncMode(SyncMode);
        // Counts the loads that got past SetSize. The number is added to the report of an
        // exception below, for example " >> 7", to tell which load failed.
        ++Values().LoadCounter;
        if (!Tables || !objectsOwner_) throw std::logic_error("the collection has not been initialized");
        GroupTables& g = Tables->Group(Kind.tables);
        db::Table& objects = *g.ObjectTable;
        // The field is looked up once and shows the value of whatever row the cursor is on, so the
        // loop can read it again for each object.
        db::Field& label = objects.FieldByName(objectfield::kLabelText);
        auto& status = Library().Status();
        // The rules are read only when the objects are compared: while they load, a move to the next
        // object does not read the rules of the one it reaches. They follow the objects again however
        // the load ends.
        struct RulesUnlinked {
            db::Table& rules;
            db::Table& objects;
            // An exception must not leave a destructor, as that would end the program, so a failed
            // relink is reported and dropped.
            ~RulesUnlinked() {
                try {
                    rules.SetMasterSource(&objects, kObjectKeyFields);
                } catch (const std::exception& e) {
                    ReportError("TLogicObjectsColl.SetDataHandler", e, false);
                }
            }
        };
        g.GroupRulesInputTable->SetMasterSource(nullptr, {});
        // The guard needs a name: an unnamed temporary would be destroyed at the end of this
        // statement and link the rules again before the loop starts. As a local it covers the
        // normal end, the early returns and exceptions alike.
        const RulesUnlinked relink{*g.GroupRulesInputTable, objects};
        // From the current row on: the reader leaves the cursor on its first row.
        for (; !objects.Eof(); objects.Next()) {
            ProcessMessages();
            status.SetItemLabel(Kind.expanding + (label.IsNull() ? std::string() : label.AsString()));
            std::unique_ptr<TMekLogicObject> object;
            try {
                // Creation has its own catch so that its failure shows the kind's message instead
                // of the exception text.
                object = std::make_unique<TMekLogicObject>(objectsOwner_.get(), Kind);
            } catch (const std::exception&) {
                return FailShown(routine, Kind.createFailure);
            }
            // Loading comes before adding because GetIndex takes the slot from DeviceAddress,
            // which belongs to the object's data.
            if (!object->SetData()) return FailShown(routine, Kind.initFailure);
            if (!Add(std::move(object))) return FailShown(routine, Kind.addFailure);
        }
        // The settings and members are held now: placing the objects on one when it is compared reads
        // its rules alone.
        for (db::Table* held : {g.GroupsTable.get(), g.DeviceTable.get()})
            if (held) held->SetMasterSource(nullptr, {});
        return true;
    } catch (const std::exception& e) {
        return FailShown(routine, e, " >> " + std::to_string(Values().LoadCounter));
    }
}

// Runs the pairing from the master side; a collection in any other mode succeeds without doing
// anything. With a counterpart collection the objects are paired one by one. Without one, a
// project that exists on a single side passes its state on to this collection.
bool TLogicObjectsColl::SyncopateHandler() {
    const std::string routine = Routine(ClassName(), "SyncopateHandler");
    TraceScope trace(routine, kTraceSync);
    if (SyncMode != kSyncMaster) return true;
    try {
        TArchitectureColl* other =
            Project && Project->Counterpart ? Kind.counterpartOf(*Project->Counterpart) : nullptr;
        if (other) {
            LinkCollections(*this, *other);
            if (!ForEachMember([&](TArchitectureObject& o) {
                    ProcessMessages();
                    // FailShown returns false, so a member that fails is reported and makes the
                    // callback fail in the same expression.
                    return o.Syncopate() || FailShown(routine, "Could not syncopate a collection member.");
                }))
                return false;
        } else if (Project &&
                   (Project->SyncState == kStateMasterOnly || Project->SyncState == kStateCompareOnly)) {
            if (!PropagateSyncState(Project->SyncState)) return false;
        }
        // This has to follow the pairing, because an object on the other side that is still
        // undecided is taken to have no partner here. If the master holds groups 1 and 2 and the
        // other side 2 and 3, group 3 is the one left to be marked compare-only.
        if (Counterpart)
            return Counterpart->ForEachMember([](TArchitectureObject& o) {
                // Objects with a decided state yield true and are passed over, so their state is
                // not overwritten.
                return o.SyncState != kStateUndecided || o.PropagateSyncState(kStateCompareOnly);
            });
        return true;
    } catch (const std::exception& e) {
        return FailShown(routine, e);
    }
}

}  // namespace qor::compare
