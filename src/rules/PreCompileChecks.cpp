// The pre-compile checks and the run of the pre-compile window.
#include "rules/PreCompileChecks.h"

#include <bitset>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "core/TypedText.h"
#include "core/market/LayoutMetrics.h"
#include "core/market/LcdModels.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/MessageList.h"
#include "platform/ui/Prompt.h"
#include "rules/CompilerLog.h"
#include "rules/RuleCompileRun.h"
#include "rules/RuleLanguage.h"
#include "rules/RulesInternal.h"
#include "rules/ScratchTables.h"

namespace qor::rules {

namespace dovfield = core::dovfield;
namespace okind = core::objectkind;
namespace ofield = core::objectfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// A label holding a tab, a line end or another control character.
constexpr int kLabelWithLineEnds = 115;
// A label or message holding characters the project's code page cannot show (an older project, an import,
// a project whose market changed), at which the panel database build would stop.
constexpr int kOutsideCodePage = 116;

// Objects checked between two calls of the window's tick: a few milliseconds of work.
constexpr std::size_t kObjectsBetweenTicks = 512;

// Removes blanks at both ends and nothing else. Tabs and line ends stay in the text, so the check
// for control characters still sees them in a trimmed cabinet label.
std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

// The market's LCD models in use, each with its location width limit in the primary language.
std::vector<LocationLimit> MarketLocationLimits(const std::string& workDatabase) {
    // An empty list is a valid answer: without a project, a language or a marked model,
    // CheckMessages leaves out the width check and does the rest.
    std::vector<LocationLimit> limits;
    if (!core::ProjectDataExists()) return limits;
    auto& project = core::ProjectData();
    auto& market = project.Marketplace();
    core::TLCDsColl* lcds = market.LCDs();
    const core::TLanguage* language = market.PrimaryLanguage();
    // The InUse marks read in the loop are set by this call, so it has to come first. If it
    // reports failure no limits are given.
    if (!lcds || !language || !lcds->MarkUsedLCDs(workDatabase)) return limits;
    for (std::int32_t i = 0; i < lcds->LCDCount(); ++i) {
        core::TLCD* lcd = lcds->LCDAt(i);
        if (!lcd || !lcd->InUse || !lcd->LayoutMetrics()) continue;
        // A model without a layout for the project's language sets no limit to check against.
        const core::TLayoutMetric* metric =
            lcd->LayoutMetrics()->FindMetric(lcd->TavIndex(), lcd->CCUIndex(), project.LOID);
        if (!metric) continue;
        const int tav = lcd->TavIndex();
        // The limit is the width of one line times the number of lines: 120 pixels on 2 lines
        // allow 240. The measuring function keeps a pointer to the market's language, so the list
        // must not outlive the market data.
        limits.push_back(LocationLimit{lcd->GetDeviceTypeName(),
                                       metric->LocationPixelWidth * metric->LocationNumLines,
                                       [language, tav](const std::string& text) {
                                           return static_cast<int>(language->GetTextPixelWidth(text, tav));
                                       }});
    }
    return limits;
}

// Looks up the recommended number recorded for the CPU code version of cabinet 1. The version
// table lies in the global database, the cabinet in the work database, hence the join across both.
int ReadCpuRecommended(const PreCompileSettings& s, db::Session& session) {
    try {
        db::Query q(session);
        q.SetDatabaseName(s.workDatabase);
        q.SetSQL("SELECT a.\"Recommended\" FROM \":" + s.globalDatabase +
                 ":MVERSION.DB\" a, \"CABINET.DB\" b WHERE a.\"Association\" = ?1 AND a.\"Data Type\" = 0 "
                 "AND a.\"Version\" = b." +
                 cabinetfield::kCcuCodeVersion + " AND b." + cabinetfield::kCabinetNumber + " = ?2");
        q.SetParam(1, core::moduletype::kCpu);
        q.SetParam(2, 1);
        q.Open();
        return q.IsEmpty() ? 0 : IntField(q, "Recommended");
    } catch (const std::exception&) {
        // A failed query counts the same as no matching version. The 0 sends CheckAlarmRouting to
        // the cabinet-based routing table instead of stopping the run.
        return 0;
    }
}

}  // namespace

PreCompileChecks::PreCompileChecks(PreCompileSettings settings, db::Session& session)
    : settings_(std::move(settings)), session_(session) {}

// Writes the row and keeps the count in step with it. A priority other than error counts as a
// warning. RunPreCompile decides from these counts, so a message logged past this method would not
// hold up the compile.
void PreCompileChecks::Log(int priority, int number, const std::string& description) {
    LogCompilerMessage(settings_.workDatabase, priority, description, kTypePrecompile, number, session_);
    (priority == kPriorityError ? errors_ : warnings_)++;
}

// The text that places an object in a message. Flag "L" on cabinet 1, slot 2, address 3 gives
// "Cabinet 1, Slot 2, Device 3, Hardware Layer , Device Type " and the type's name.
std::string PreCompileChecks::ObjectDescription(int cabinet, int slot, int address, const std::string& flag,
                                                int tavIndex) {
    if (!deviceTypesLoaded_) {
        // Set before the table is opened, so a missing table is tried once and the descriptions
        // then go without a type name.
        deviceTypesLoaded_ = true;
        deviceTypes_.assign(256, "");
        if (db::Table t(settings_.globalDatabase, "DEV_TYPE.DB", session_); t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next()) {
                const int tav = IntField(t, "Tav Index");
                // The index is checked against the 256 slots before use, and the first row with a
                // name for a type wins over later ones.
                if (tav >= 0 && tav < 256 && deviceTypes_[static_cast<std::size_t>(tav)].empty())
                    deviceTypes_[static_cast<std::size_t>(tav)] = t.FieldByName("Device Type").AsString();
            }
    }
    // An unlisted flag gives an empty layer, and the description still keeps its place between the
    // commas.
    const std::string layer = flag == "A"   ? "Operator Layer "
                              : flag == "L" ? "Hardware Layer "
                              : flag == "G" ? "Object Group"
                                            : "";
    const std::string type =
        tavIndex >= 0 && tavIndex < 256 ? deviceTypes_[static_cast<std::size_t>(tavIndex)] : "";
    return "Cabinet " + std::to_string(cabinet) + ", Slot " + std::to_string(slot) + ", Device " +
           std::to_string(address) + ", " + layer + ", Device Type " + type;
}

// Checks the stored messages of the project's objects for unprintable characters, length and
// display width. It begins by deleting the whole pre-compile part of the log, so it has to run
// before the other checks or their findings would be lost.
void PreCompileChecks::CheckMessages() {
    DeleteCompilerMessages(kTypePrecompile, settings_.workDatabase, session_);
    // Asked for once, before the walk, because the limits are the same for every object.
    const std::vector<LocationLimit> limits =
        settings_.locationLimits ? settings_.locationLimits() : MarketLocationLimits(settings_.workDatabase);
    db::Table t(settings_.workDatabase, "OBJECT.DB", session_);
    t.SetReadOnly(true);
    t.Open();
    const bool market12or13 = core::ProjectDataExists() && core::ProjectData().IsMarket12or13();
    const std::string codePage = core::ProjectCodePageName();
    std::size_t walked = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        // Lets the window answer after objects 512, 1024 and so on. The counter comes before the
        // skips below, so objects without a message count too.
        if (++walked % kObjectsBetweenTicks == 0) Tick();
        const db::Field& message = t.FieldByName(ofield::kMessage);
        if (message.IsNull()) continue;
        helper::MsgStringList list;
        // A message that cannot be read as a list is passed over without a log row; the checks
        // below need its separate entries.
        if (!helper::LoadQTavMsgStringList(list, message.AsBytes())) continue;
        std::string name = Trimmed(t.FieldByName(ofield::kLabelText).AsString());
        if (name.empty()) {
            char buf[32];
            // An object without a label is named by its address: cabinet 1, DOV 3, device 15 gives
            // 01030015.
            std::snprintf(buf, sizeof buf, "%2.2d%2.2d%4.4d", IntField(t, ofield::kCabinetNumber),
                          IntField(t, ofield::kDovAddress), IntField(t, ofield::kDeviceAddress));
            name = buf;
        }
        // Each entry is tested separately so that the warning can name the entry at fault; one
        // message may log several.
        for (std::size_t entry = 0; entry < list.size(); ++entry)
            if (const std::string outside = core::CharactersOutsideCodePage(list[entry], codePage);
                !outside.empty())
                Log(kPriorityWarning, kOutsideCodePage,
                    name + ", " + helper::MessageEntryName(entry) + ": " + outside + ".");
        const std::size_t length = LabelLength(list[0]);
        // A length of exactly 2000 passes; 2001 is logged.
        if (length > 2000)
            Log(kPriorityWarning, 405, name + " is " + std::to_string(length) + " characters in length.");
        if (limits.empty()) continue;
        // Entry 1 is the location text. It is joined to one line before measuring, in the way the
        // market calls for, because the limit is the sum of the display's lines.
        const std::string location = core::JoinTwoLineText(list[1], market12or13);
        for (const LocationLimit& l : limits) {
            const int width = l.width(location);
            // The text is measured anew for each model, as the width depends on the model's type.
            // A text may therefore log one warning per model it does not fit, and a width equal to
            // the limit passes.
            if (width > l.limit)
                Log(kPriorityWarning, 404,
                    name + ", Pixel width: " + std::to_string(width) + " / " + std::to_string(l.limit) +
                        " (Pixel width limit for " + l.deviceType + ").");
        }
    }
}

// Checks the labels of the scratch objects and, in the same walk, the memberships that belong to
// them. It reads the scratch table, so the objects must have been copied there first.
void PreCompileChecks::CheckLabels() {
    using Key = std::tuple<int, int, int, std::string>;
    // The keys of devices listed as members of a check-in group or a guard patrol. A missing table
    // leaves its set empty, and then every device of that kind is reported.
    std::set<Key> checkIn, guard;
    auto readMembers = [&](const char* table, std::set<Key>& into) {
        if (db::Table t(settings_.workDatabase, table, session_); t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next())
                into.emplace(IntField(t, "Cabinet Number"), IntField(t, "Slot Position"),
                             IntField(t, "Device Address"), t.FieldByName("Function Flag").AsString());
    };
    readMembers("CHECKDEV.DB", checkIn);
    readMembers("GUARDDEV.DB", guard);
    std::map<int, int> activationNumber, members;
    // try_emplace keeps the first activation number found for a group address.
    if (db::Table t(settings_.workDatabase, "AND.DB", session_); t.OpenReadOnlyIfExists())
        for (t.First(); !t.Eof(); t.Next())
            activationNumber.try_emplace(IntField(t, "Group Address"), IntField(t, "Activation Number"));
    if (db::Table t(settings_.workDatabase, "LOGICDEV.DB", session_); t.OpenReadOnlyIfExists())
        for (t.First(); !t.Eof(); t.Next())
            if (IntField(t, "Group DOV") == 27) ++members[IntField(t, "Group Address")];

    // The scratch objects in the order of their labels (equal labels in the order of the rows), read as the
    // statement steps with the window answering between rows, and checked once the statement is done, so
    // no statement is open on the table while the log is written. The scratch table is named by its file:
    // an unqualified name could find the project's OBJECT.DB attached beside it.
    struct Labelled {
        int cabinet, slot, address, tav;
        std::string flag, label;
    };
    std::vector<Labelled> objects;
    db::Query q(session_);
    q.SetDatabaseName(settings_.tempDatabase);
    // Sorting by label brings repeated labels together, so the loop below needs to remember just
    // one label. The row number as second key keeps the order of the messages the same from run to
    // run.
    q.SetSQL("SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
             ofield::kDeviceAddress + ", " + ofield::kTavIndex + ", " + ofield::kFunctionFlag + ", " +
             ofield::kLabelText + " FROM \"OBJECT.DB\" ORDER BY " + ofield::kLabelText + ", rowid");
    q.OpenForEachRow([&](const db::Query::RowReader& row) {
        if (objects.size() % kObjectsBetweenTicks == kObjectsBetweenTicks - 1) Tick();
        // The texts are copied into strings here, because the checks use them after the statement
        // has finished.
        objects.push_back({static_cast<int>(row.AsInteger(0)), static_cast<int>(row.AsInteger(1)),
                           static_cast<int>(row.AsInteger(2)), static_cast<int>(row.AsInteger(3)),
                           std::string(row.AsText(4)), std::string(row.AsText(5))});
    });
    std::string previous;
    bool first = true;
    const std::string codePage = core::ProjectCodePageName();
    for (const Labelled& object : objects) {
        // A step is made between two objects and one more after the loop, so n objects give n
        // steps and an empty table still gives one.
        if (!first) Step();
        first = false;
        const int cabinet = object.cabinet, slot = object.slot, address = object.address, tav = object.tav;
        const std::string& flag = object.flag;
        const std::string& label = object.label;
        // A function rather than a value, so the description is put together for objects with a
        // finding and not for the whole table.
        auto described = [&] {
            return core::ReplaceChar(label, '#', '_') + ", " +
                   ObjectDescription(cabinet, slot, address, flag, tav);
        };
        // The DOV value is not part of this key, matching the four fields read from the member
        // tables.
        const Key key{cabinet, slot, address, flag};
        if (tav == okind::kCheckInDevice && !checkIn.contains(key)) Log(kPriorityError, 106, described());
        if (tav == okind::kGuardPatrolDevice && !guard.contains(key)) Log(kPriorityError, 107, described());
        if (tav == okind::kAnd) {
            // A group without an activation number is not checked. For a group without members the
            // lookup gives 0, so a number of 1 already warns; with a number of 3, two members warn
            // and three pass.
            const auto need = activationNumber.find(address);
            if (need != activationNumber.end() && need->second > members[address])
                Log(kPriorityWarning, 114,
                    core::ReplaceChar(label, '#', '_') + ", Group Address: " + std::to_string(address));
        }
        // A label stored with a tab or a line end (an older project, an import): no rule can name it, and
        // the panel would show it broken.
        if (core::HoldsOneLineRefused(label))
            Log(kPriorityWarning, kLabelWithLineEnds,
                core::ShownWithLineEnds(core::ReplaceChar(label, '#', '_')) + ", " +
                    ObjectDescription(cabinet, slot, address, flag, tav));
        // Independent of the control character check above: a label with both defects gets both
        // warnings.
        if (const std::string outside = core::CharactersOutsideCodePage(label, codePage); !outside.empty())
            Log(kPriorityWarning, kOutsideCodePage,
                core::ReplaceChar(label, '#', '_') + ", " +
                    ObjectDescription(cabinet, slot, address, flag, tav) + ": " + outside + ".");
        // Labels are compared without regard to ASCII case and outer blanks: "Zone1 " and "ZONE1"
        // count as the same name.
        const std::string upper = helper::UpperAscii(Trimmed(label));
        // A blank label has its own message and skips the duplicate test, so several unnamed
        // objects are not reported as duplicates of each other.
        if (upper.empty()) {
            Log(kPriorityWarning, 100, ObjectDescription(cabinet, slot, address, flag, tav));
            previous = upper;
            continue;
        }
        // The remembered label stays when a duplicate is found, so three equal labels give two
        // errors. Objects of kind kNone are exempt from the error but still set the label that the
        // next one is compared with.
        if (upper == previous && tav != okind::kNone)
            Log(kPriorityError, 200, described());
        else
            previous = upper;
    }
    Step();
}

// Finds the routings that reach at least one display, then reports the alarm objects whose routing
// is not among them. Which tables describe the routing depends on the CPU code version, but both
// branches fill the same set, so the object walk at the end is shared.
void PreCompileChecks::CheckAlarmRouting() {
    // Bit n stands for routing ID n. IDs outside 0 to 255 are dropped before they reach it.
    std::bitset<256> reaching;
    const int recommended =
        settings_.cpuRecommended ? settings_.cpuRecommended() : ReadCpuRecommended(settings_, session_);
    // The comparison is strict: 33541 itself, and the 0 of a failed lookup, use the routing by
    // cabinets.
    const bool annunciation = recommended > 33541;
    if (annunciation) {
        // Cabinets count here when slot 1 holds a module with function flag "A" and a type other
        // than "None".
        std::set<int> displayCabinets;
        if (db::Table t(settings_.workDatabase, "DOV.DB", session_); t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next())
                if (t.FieldByName(dovfield::kFunctionFlag).AsString() == "A" &&
                    IntField(t, dovfield::kSlotPosition) == 1 &&
                    t.FieldByName(dovfield::kDovType).AsString() != "None")
                    displayCabinets.insert(IntField(t, dovfield::kCabinetNumber));
        // An annunciation group counts as soon as one of its cabinets has a display, and groups
        // without one are ignored when the matrices are read. The display cabinets must therefore
        // be complete before this walk.
        std::bitset<256> groups;
        if (db::Table t(settings_.workDatabase, "CABINET.DB", session_); t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next()) {
                const int g = IntField(t, cabinetfield::kLCDAnnunciationGroupID);
                if (displayCabinets.contains(IntField(t, cabinetfield::kCabinetNumber)) && g >= 0 && g < 256)
                    groups.set(static_cast<std::size_t>(g));
            }
        if (db::Table t(settings_.workDatabase, "MSGANNUNCIATIONROUTING.DB", session_);
            t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next()) {
                const db::Bytes matrix = t.FieldByName("Routing Matrix").AsBytes();
                const int id = IntField(t, "Routing ID");
                for (std::size_t g = 0; g < 256 && id >= 0 && id < 256; ++g) {
                    // The matrix is stored with its highest group first: group 0 is bit 0 of byte
                    // 31, group 10 is bit 2 of byte 30, group 255 is bit 7 of byte 0. The size
                    // test then keeps a shorter matrix from being read past its end.
                    const std::size_t byte = 31 - g / 8;
                    if (groups.test(g) && byte < matrix.size() && (matrix[byte] >> (g % 8)) & 1) {
                        reaching.set(static_cast<std::size_t>(id));
                        // One group with a display is enough for the routing to count as reaching.
                        break;
                    }
                }
            }
    } else {
        // One bit per cabinet, lowest first: cabinet 1 is bit 0 of byte 0, cabinet 10 is bit 1 of
        // byte 1, cabinet 64 is bit 7 of byte 7. This byte order runs opposite to that of the
        // annunciation matrix.
        std::uint8_t mask[8] = {};
        if (db::Table t(settings_.workDatabase, "DOV.DB", session_); t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next()) {
                const std::string type = t.FieldByName(dovfield::kDovType).AsString();
                const int c = IntField(t, dovfield::kCabinetNumber);
                if (core::moduletype::IsDisplay(type) && c >= 1 && c <= 64)
                    mask[(c - 1) / 8] |= static_cast<std::uint8_t>(1u << ((c - 1) % 8));
            }
        if (db::Table t(settings_.workDatabase, "ROUTING.DB", session_); t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next()) {
                const db::Bytes matrix = t.FieldByName("Routing Matrix").AsBytes();
                const int id = IntField(t, "Routing ID");
                // Matrix and mask share the same layout, so a single common bit in any byte shows
                // that the routing reaches a display cabinet. A short matrix is compared as far as
                // it goes.
                for (std::size_t b = 0; b < 8 && b < matrix.size(); ++b)
                    if ((matrix[b] & mask[b]) && id >= 0 && id < 256)
                        reaching.set(static_cast<std::size_t>(id));
            }
    }
    std::bitset<256> alarmTypes;
    // Type 75 is treated as an alarm whatever the device type table says, and even when that table
    // is missing.
    alarmTypes.set(75);
    if (db::Table t(settings_.globalDatabase, "DEV_TYPE.DB", session_); t.OpenReadOnlyIfExists())
        for (t.First(); !t.Eof(); t.Next()) {
            const int tav = IntField(t, "Tav Index");
            if (t.FieldByName("Device Class").AsString() == "Alarm" && tav >= 0 && tav < 256)
                alarmTypes.set(static_cast<std::size_t>(tav));
        }
    db::Table t(settings_.workDatabase, "OBJECT.DB", session_);
    t.SetReadOnly(true);
    t.Open();
    // Must follow the branch taken above: the set holds IDs of that branch's routing table, and
    // the other field's numbers would be looked up in the wrong table.
    const std::string_view routeField = annunciation ? std::string_view(ofield::kAnnunciationRouteId)
                                                     : std::string_view(ofield::kRoutingIndex);
    std::size_t walked = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        if (++walked % kObjectsBetweenTicks == 0) Tick();
        const int tav = IntField(t, ofield::kTavIndex);
        if (tav < 0 || tav > 255 || !alarmTypes.test(static_cast<std::size_t>(tav))) continue;
        const int route = IntField(t, routeField);
        // A route outside 0 to 255 cannot be in the set, so it falls through to the error like a
        // route that reaches no display.
        if (route >= 0 && route < 256 && reaching.test(static_cast<std::size_t>(route))) continue;
        Log(kPriorityError, 230,
            t.FieldByName(ofield::kLabelText).AsString() + ", " +
                ObjectDescription(IntField(t, ofield::kCabinetNumber), IntField(t, ofield::kSlotPosition),
                                  IntField(t, ofield::kDeviceAddress),
                                  t.FieldByName(ofield::kFunctionFlag).AsString(), tav));
    }
}

// Compares the stored project row with the open project and looks for parameters left unset. Just
// the first row is read, and a missing or empty table gives no message.
void PreCompileChecks::CheckProjectParameters() {
    db::Table t(settings_.workDatabase, "PV_PROJ.DB", session_);
    if (!t.OpenReadOnlyIfExists()) return;
    t.First();
    if (t.Eof()) return;
    const std::string name = settings_.projectName       ? settings_.projectName()
                             : core::ProjectDataExists() ? core::ProjectData().ProjectName
                                                         : std::string();
    const std::string version = settings_.projectVersion    ? settings_.projectVersion()
                                : core::ProjectDataExists() ? core::ProjectData().VersionNumber
                                                            : std::string();
    auto field = [&](const char* n) -> const db::Field* { return t.FindField(n); };
    // A column the table does not have counts as unset here. The name and version comparisons
    // below treat it the other way and are skipped without their column.
    auto isNull = [&](const char* n) { return !field(n) || field(n)->IsNull(); };
    // Case is ignored, so a project renamed in case alone gives no warning.
    if (field("Project Name") && !helper::EqualsNoCase(field("Project Name")->AsString(), name))
        Log(kPriorityWarning, 210, "");
    if (field("Version Number") && !helper::EqualsNoCase(field("Version Number")->AsString(), version))
        Log(kPriorityWarning, 211, "");
    if (isNull("Market Place Name")) Log(kPriorityWarning, 206, "");
    if (isNull("Panel Panel Baud")) Log(kPriorityWarning, 207, "");
    if (isNull("Primary LGID")) Log(kPriorityWarning, 208, "");
    // The second language is required of bilingual projects only, so an unset value is normal
    // elsewhere.
    if (field("Bilingual") && field("Bilingual")->AsBoolean() && isNull("Secondary LGID"))
        Log(kPriorityWarning, 209, "");
}

// Looks for blank and repeated cabinet labels in the scratch copy of the cabinets, so it must
// follow CopyCabinetsToTemp.
void PreCompileChecks::CheckCabinetLabels() {
    db::Query q(session_);
    q.SetDatabaseName(settings_.tempDatabase);
    // As with the objects, the order by label lets one remembered label find the repeats.
    q.SetSQL("SELECT * FROM CABINET A ORDER BY A." + cabinetfield::kCabinetLabel);
    q.Open();
    std::string previous;
    const std::string codePage = core::ProjectCodePageName();
    for (q.First(); !q.Eof(); q.Next()) {
        const std::string label = Trimmed(q.FieldByName(cabinetfield::kCabinetLabel).AsString());
        const int cabinet = IntField(q, cabinetfield::kCabinetNumber);
        if (core::HoldsOneLineRefused(label))
            Log(kPriorityWarning, kLabelWithLineEnds,
                core::ShownWithLineEnds(core::ReplaceChar(label, '#', '_')) + ", Label of Cabinet " +
                    std::to_string(cabinet));
        if (const std::string outside = core::CharactersOutsideCodePage(label, codePage); !outside.empty())
            Log(kPriorityWarning, kOutsideCodePage,
                core::ReplaceChar(label, '#', '_') + ", Label of Cabinet " + std::to_string(cabinet) + ": " +
                    outside + ".");
        if (label.empty()) {
            Log(kPriorityWarning, 100, "Blank Label for Cabinet " + std::to_string(cabinet));
            // Stores the empty label, so the next named cabinet starts a new comparison.
            previous = label;
        } else if (helper::UpperAscii(label) == previous) {
            // `previous` is already upper case, which is why just the current label is converted.
            // It is left as it is here, so a third cabinet with the same label is reported as
            // well.
            Log(kPriorityError, 200,
                core::ReplaceChar(label, '#', '_') + ", Duplicate Label for Cabinet " +
                    std::to_string(cabinet));
        } else {
            previous = helper::UpperAscii(label);
        }
    }
}

// Used when the checks are not run again: the findings of the earlier run are still in the log and
// are counted from there. The counters are replaced, not added to.
void PreCompileChecks::CountLogged() {
    errors_ = static_cast<int>(
        CountCompilerMessages(kTypePrecompile, kPriorityError, settings_.workDatabase, session_));
    warnings_ = static_cast<int>(
        CountCompilerMessages(kTypePrecompile, kPriorityWarning, settings_.workDatabase, session_));
}

// --- the window's run ---

namespace {

// True when the last finished run of the checks found errors. A missing table, column or row reads
// as false, so the flag alone does not force a new run then.
bool PreCompileFlag(const PreCompileSettings& s, db::Session& session) {
    db::Table t(s.workDatabase, "PV_PROJ.DB", session);
    if (!t.OpenReadOnlyIfExists() || !t.FindField("PreCompile Flag")) return false;
    t.First();
    return !t.Eof() && t.FieldByName("PreCompile Flag").AsBoolean();
}

// Changes the first row and never adds one. Without the table, the column or a row the value is
// quietly not stored.
void StorePreCompileFlag(const PreCompileSettings& s, bool value, db::Session& session) {
    db::Table t(s.workDatabase, "PV_PROJ.DB", session);
    if (!t.Exists()) return;
    t.Open();
    if (!t.FindField("PreCompile Flag")) return;
    t.First();
    if (t.Eof()) return;
    t.Edit();
    t.FieldByName("PreCompile Flag").SetAsBoolean(value);
    t.Post();
}

}  // namespace

// Prepares the scratch tables, runs the checks and, if the user lets it, starts the compiler. The
// returned code tells how far the run got; the two counts are set on every normal return, the
// cancelled one included.
int RunPreCompile(PreCompileSettings settings, const PreCompileHooks& hooks, int& errors, int& warnings,
                  db::Session& session) {
    PreCompileChecks checks(settings, session);
    checks.step = hooks.step;
    checks.tick = hooks.tick;
    errors = warnings = 0;
    const bool modified = settings.projectModified
                              ? settings.projectModified()
                              : core::ProjectDataExists() && core::ProjectData().Modified;
    // An unchanged project whose last check had no errors keeps its scratch tables and its logged
    // findings, and goes straight to the counts.
    const bool full = modified || PreCompileFlag(settings, session);
    try {
        if (full) {
            // The stamp goes before the first scratch table is touched and is written again as the
            // last step. A run that is cancelled or fails in between therefore leaves no stamp on
            // half-filled tables.
            DropScratchStamp(settings.tempDatabase, session);
            PreparationSettings preparation = settings.preparation;
            // The window's tick is a fallback; a tick already set in the preparation settings is
            // kept.
            if (!preparation.tick) preparation.tick = hooks.tick;
            PreCompilePreparation prep(std::move(preparation), session);
            auto step = [&] {
                if (hooks.step) hooks.step();
            };
            // The window's label names the step under way.
            auto name = [&](const char* text) {
                if (hooks.stepText) hooks.stepText(text);
            };
            name("Removing rows without a key...");
            prep.DeleteBlankKeyRows();
            name("Numbering the modules...");
            // The modules get their DOV addresses before the objects take them over, and both come
            // before the copy, so that the scratch objects carry the new numbers.
            prep.AssignDovAddresses();
            step();
            name("Numbering the objects...");
            prep.PropagateDovAddresses();
            name("Copying the objects...");
            prep.CopyObjectsToTemp();
            name("Setting the object flags...");
            prep.SetObjectFlags();
            step();
            name("Checking the object messages...");
            // The first check, because it clears the earlier pre-compile findings. The label check
            // after it needs the scratch objects copied above.
            checks.CheckMessages();
            name("Checking the object labels...");
            checks.CheckLabels();
            name("Checking the alarm routing...");
            checks.CheckAlarmRouting();
            name("Checking the project parameters...");
            checks.CheckProjectParameters();
            name("Writing the address texts...");
            prep.UpdateAddressTexts();
            step();
            name("Copying the modules and channels...");
            prep.CopyDovChannelsAndAsm();
            step();
            name("Copying the cabinets...");
            prep.CopyCabinetsToTemp();
            step();
            name("Copying the routings...");
            prep.CopyRoutingsToTemp();
            step();
            name("Checking the cabinet labels...");
            checks.CheckCabinetLabels();
            // Errors make the next start check again even if nothing was modified; warnings alone
            // do not. A cancelled run never gets here and leaves the stored flag as it was.
            StorePreCompileFlag(settings, checks.Errors() > 0, session);
            WriteScratchStamp(settings.workDatabase, settings.tempDatabase, session);
        } else {
            checks.CountLogged();
        }
    } catch (const PreCompileCancelled&) {
        // The counts cover what was logged up to the cancel, and no prompt is shown. Other
        // exceptions are not caught here and pass to the caller.
        errors = checks.Errors();
        warnings = checks.Warnings();
        return kPreCompileStopped;
    }
    errors = checks.Errors();
    warnings = checks.Warnings();
    auto show = [&] {
        if (hooks.showMessages)
            hooks.showMessages(std::to_string(errors) + " Error Messages",
                               std::to_string(warnings) + " Warning Messages", "Type = 'PRECOMPILE'");
    };
    // Errors end the run whatever the user answers, so the dialog has just an OK button. The
    // message list opens after it is closed.
    if (errors > 0) {
        ui::Prompt().MessageDlg("Cannot compile rules.  \r\nProject has " + std::to_string(errors) +
                                    " error messages and \r\n" + std::to_string(warnings) +
                                    " warning messages.",
                                ui::MsgKind::Information, ui::MsgButton::OK);
        show();
        return kPreCompileDone;
    }
    // Warnings leave the choice to the user. An answer other than Yes, closing the dialog
    // included, shows the list and does not compile. With no warnings the question is skipped.
    if (warnings > 0 &&
        ui::Prompt().MessageDlg(std::to_string(warnings) + " warning messages and " + std::to_string(errors) +
                                    " error messages found.\r\n Continue with rules compile?",
                                ui::MsgKind::Confirmation, ui::MsgButton::YesNo) != ui::ModalResult::Yes) {
        show();
        return kPreCompileDone;
    }
    const int result = hooks.runCompiler ? hooks.runCompiler() : kPreCompileDone;
    // The compiler's own stop code is translated, so the caller can tell a stop during the compile
    // from a cancel during the checks. Other results pass through unchanged.
    return result == kResultStopped ? kPreCompileCompilerStopped : result;
}

}  // namespace qor::rules
