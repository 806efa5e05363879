// The input/output correlation report: its preparation run, scratch tables, report and picks.
#include "reports/CorrelationReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/CommonRoutines.h"
#include "core/DialerMessages.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/RoutingMatrices.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Durability.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/Utf8.h"
#include "platform/log/Log.h"
#include "reports/LoopDeviceCommon.h"

namespace qor::reports {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;
namespace asmfield = core::asmfield;

namespace {

using db::Alpha;
using db::Long;
using db::MakeTable;
using loopreports::LogicalAddress;

// An object's five key fields in one word, for the look-ups of a run.
std::uint64_t PackKey(std::int64_t cabinet, std::int64_t slot, std::int64_t device, std::string_view flag,
                      std::int64_t dov) {
    // Masking each number to its width keeps it out of its neighbours' bits, even when it is
    // negative: device -1 becomes 0xFFFF. The widths 12, 12, 16, 8 and 16 fill the 64 bits.
    // Cabinet 1, slot 2, device 3, flag "A" (0x41), dov 4 give 0x0010020003410004. Two objects
    // stay distinct as long as their numbers fit these widths.
    const auto u = [](std::int64_t v, int bits) {
        return static_cast<std::uint64_t>(v) & ((1ULL << bits) - 1);
    };
    // One byte of the flag takes part, and an empty flag counts as 0. Run compares the flag in the
    // same way when it looks for a new device.
    const unsigned char f = flag.empty() ? 0 : static_cast<unsigned char>(flag[0]);
    return u(cabinet, 12) << 52 | u(slot, 12) << 40 | u(device, 16) << 24 | std::uint64_t{f} << 16 |
           u(dov, 16);
}

// The length is counted in characters, so texts cut here match field sizes that are given in
// characters.
std::string Cut(std::string_view text, std::size_t characters) {
    return std::string(helper::Utf8Prefix(text, characters));
}

// The scratch fields hold what their sources hold: a logical address of three 16-bit numbers (cabinet
// 255 alone gives nine characters), DEV_TYPE.DB's device type, OBJECT.DB's label and INPSTATE.DB's event.
constexpr int kAddressLength = 18;
// LoadLibrary cuts device types to this length, and Run cuts labels and events to the next two.
// The table definitions use the same constants, so a changed length reaches both the field and the
// text stored in it.
constexpr int kDeviceTypeLength = 30;
constexpr int kLabelLength = 40;
constexpr int kEventLength = 25;

// The field order here is also the order of the values Run queues for this table, because the
// insert is built from the definition and filled by position. A field added or moved here must be
// added or moved there too.
db::TableDef CorDevDef() {
    return MakeTable(kCorDevTable,
                     {Long("CorDevID", true), Alpha("Logical Address", kAddressLength, true),
                      Alpha("Device Type", kDeviceTypeLength, true), Alpha("Label Text", kLabelLength, true)},
                     {"CorDevID"});
}

// CorDevID ties a response to its device row, as CorResID ties an output line to its response. The
// same rule of matching field order holds.
db::TableDef CorResDef() {
    return MakeTable(kCorResTable,
                     {Long("CorResID", true), Long("CorDevID", true), Alpha("ResponseFor", kEventLength)},
                     {"CorResID"}, {db::IndexDef{"CorDevIDInd", {"CorDevID"}, false, true}});
}

// A row is one printed line of outputs, already broken to the band's width by SplitOutputLines,
// and not one output.
db::TableDef CorDetDef() {
    return MakeTable(kCorDetTable, {Long("CorDetID", true), Long("CorResID", true), db::Memo("Output", 240)},
                     {"CorDetID"}, {db::IndexDef{"CorResIDInd", {"CorResID"}, false, true}});
}

// The path comes from a table object and not from an existing file: the scratch tables ask for the
// directory before they are created.
std::filesystem::path TempDirectory(db::Session& session) {
    return db::Table("TAV_TEMP", kCorDevTable, session).FilePath().parent_path();
}

// --- the library's output commands, keyed in memory (the library file is never given an index) ---

struct OutputCommand {
    int objectCommand = 0;
    int objectIndex = 0;
    int tavIndex = 0;
    // Piece chooses the form of the printed text by this number, and ChannelLabel tells two ways
    // of finding a channel by it.
    int syntax = 0;
    std::string word;        // "Tav Command"
    std::string deviceType;  // "Device Type"
};

// Three fields of 20 bits: command 1, index 2, tav 3 give 1 << 40 | 2 << 20 | 3. Without a tav the
// lowest field is 0. Keys of both forms live in separate maps, so a pair cannot be mistaken for a
// triple whose tav is 0.
std::uint64_t CommandKey(std::int64_t command, std::int64_t index, std::int64_t tav = 0) {
    const auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v) & 0xFFFFF; };
    return u(command) << 40 | u(index) << 20 | u(tav);
}

// One row of RO_DEV.DB, kept under its rule. The five key fields go through PackKey to find the
// object the output names; `attribute` is read as an LED state or as a channel, depending on the
// command.
struct DeviceOutput {
    std::int64_t command = 0, index = 0, cabinet = 0, slot = 0, device = 0, dov = 0, attribute = 0,
                 modifier = 0;
    std::string flag;
    std::string sendMessage;
};

// An output that addresses objects through a byte pattern instead of an object key, so it is
// looked up in the library without a device type.
struct PatternOutput {
    std::int64_t command = 0, index = 0, modifier = 0;
    db::Bytes pattern;
};

struct ObjectInfo {
    int tavIndex = 0;
    std::string label;
};

// A row of RULE_IN.DB whose object key and response are all given: the others meet no object.
struct RuleInput {
    std::int64_t cabinet = 0, slot = 0, device = 0, dov = 0, map = 0, rule = 0;
    bool ruleNull = false;  // rule 0 and a null rule read alike
    std::string flag;
    // The tuple refers to the row's own fields and must not outlive it. Sorting ruleInputs_ and
    // searching it for an object both go by this order, so a change here keeps the two in step,
    // while a comparison written elsewhere would not.
    auto Key() const { return std::tie(cabinet, slot, device, flag, dov); }
};

// A picked object whose key and device type are all given.
struct PickedObject {
    std::int64_t cabinet = 0, slot = 0, device = 0, dov = 0, tav = 0;
    std::string flag, label;
    bool labelNull = false;  // an empty label and a null one read alike
};

// One input of a picked object: a rule's input row met with an event of the object's device type.
struct InputRow {
    // Positions in picked_ and ruleInputs_, and a pointer into events_. Once such rows exist, none
    // of the three may be reordered or have elements removed. This keeps a row small while the
    // list is sorted.
    std::uint32_t object = 0, input = 0;
    const std::string* event = nullptr;
};

// The sign is written in front of the command word; flags other than 1 and 2 leave the word bare.
std::string Modifier(std::int64_t flag) {
    if (flag == 1) return "+";
    if (flag == 2) return "-";
    return "";
}

// One object serves one run, since its maps and queued rows are never emptied. ReadInputs pairs
// picked objects with rule inputs and sorts the pairs; Run then walks them, turns the outputs of
// their rules into text through WriteRuleOutputs and Piece, has SplitOutputLines break the text
// into lines, and stores the queued rows at the end. Cancelling before that end leaves the tables
// untouched.
class CorrelationBuilder {
  public:
    CorrelationBuilder(const CorrelationChoices& choices, const ITextMeasure& measure, int bandWidth,
                       db::Session& session)
        : choices_(choices), measure_(measure), bandWidth_(bandWidth), session_(session) {}

    CorrelationEnd Run(const CorrelationProgress& run);

  private:
    void LoadLibrary();
    std::vector<InputRow> ReadInputs();
    void LoadOutputs();
    void ReadObjects(std::vector<InputRow>& inputs);
    int CompareInputs(const InputRow& a, const InputRow& b) const;
    void WriteRuleOutputs(std::int64_t cabinet, const std::string& eventType, std::int64_t ruleId,
                          std::vector<std::string>& pieces);
    void CommonOutputs(std::int64_t cabinet, const std::string& eventType, std::vector<std::string>& pieces);
    std::string Piece(const OutputCommand& command, const DeviceOutput* device, const PatternOutput* pattern);
    std::string ChannelLabel(const DeviceOutput& device, int syntax);
    std::string SendText(const DeviceOutput& device);
    void SplitOutputLines(const std::vector<std::string>& pieces, std::int64_t response);

    // The choices, the text measure and the session are held by reference and must outlive the
    // builder.
    const CorrelationChoices& choices_;
    const ITextMeasure& measure_;
    int bandWidth_;
    db::Session& session_;

    std::vector<OutputCommand> commands_;  // in the order (Object Command, Object Index, Tav Index)
    // Positions in commands_, so the vector may grow without harm but must not be reordered after
    // LoadLibrary. This map serves pattern outputs, which have no object to give a device type;
    // the next serves device outputs.
    std::unordered_map<std::uint64_t, std::size_t> firstCommand_;              // (command, index)
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> tavCommands_;  // (command, index, tav)
    std::unordered_map<int, std::string> deviceTypes_;
    // Holds the objects that some device output names, not the whole project; an object missing
    // here makes WriteRuleOutputs skip the output.
    std::unordered_map<std::uint64_t, ObjectInfo> objects_;
    std::unordered_map<std::int64_t, std::vector<DeviceOutput>> deviceOutputs_;
    std::unordered_map<std::int64_t, std::vector<PatternOutput>> patternOutputs_;
    // The pieces found for a cabinet and an event, kept because many rules of one cabinet ask for
    // the same list.
    std::map<std::pair<std::int64_t, std::string>, std::vector<std::string>> commonCache_;
    std::vector<std::pair<int, int>> routing_;
    std::multimap<std::pair<std::int64_t, int>, std::string> commonObjects_;  // (cabinet, tav) -> piece

    bool channelsLoaded_ = false;
    std::map<std::pair<std::int64_t, std::int64_t>, std::array<std::string, 8>> asmChannels_;
    std::map<std::int64_t, std::array<std::string, 8>> asmByFirstKey_;
    std::map<std::tuple<std::int64_t, std::int64_t, std::string>, std::int64_t> dovParam2_;
    std::unique_ptr<core::IMessageSubstitutions> substitutions_;
    bool substitutionsLoaded_ = false;
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, int> protocols_;

    // Rows wait here until the walk is finished. Their positions give the identifiers: the first
    // row of each table has number 1.
    std::vector<std::vector<db::Value>> devices_, responses_, details_;

    // The events each response of a device type brings, as the response-type boxes choose them.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::string>> events_;
    std::vector<RuleInput> ruleInputs_;  // in the order of Key()
    std::vector<PickedObject> picked_;
};

// The order of the statement matters: commands with the same command and index stand by rising
// tav, then by rowid, and the first of them is what a pattern output gets.
void CorrelationBuilder::LoadLibrary() {
    db::Query q(
        "TAV_GLOBAL",
        "SELECT \"Object Command\", \"Object Index\", \"Tav Index\", \"Command Syntax\", \"Tav Command\", "
        "\"Device Type\" FROM \"OCOMMAND.DB\" ORDER BY \"Object Command\", \"Object Index\", "
        "\"Tav Index\", rowid",
        session_);
    q.OpenForEach([&] {
        OutputCommand c;
        c.objectCommand = static_cast<int>(q.Fields(0).AsInteger());
        c.objectIndex = static_cast<int>(q.Fields(1).AsInteger());
        c.tavIndex = static_cast<int>(q.Fields(2).AsInteger());
        c.syntax = static_cast<int>(q.Fields(3).AsInteger());
        c.word = q.Fields(4).AsString();
        c.deviceType = q.Fields(5).AsString();
        commands_.push_back(std::move(c));
    });
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        const auto& c = commands_[i];
        // An entry that exists is left alone, so the pair keeps its lowest tav. The map below
        // collects the positions of all commands of a triple, because several words may share it.
        firstCommand_.try_emplace(CommandKey(c.objectCommand, c.objectIndex), i);
        tavCommands_[CommandKey(c.objectCommand, c.objectIndex, c.tavIndex)].push_back(i);
    }
    db::Query d("TAV_GLOBAL", "SELECT \"Tav Index\", \"Device Type\" FROM \"DEV_TYPE.DB\" ORDER BY rowid",
                session_);
    d.OpenForEach([&] {
        // Of two rows with the same index the first in the table gives the name.
        deviceTypes_.try_emplace(static_cast<int>(d.Fields(0).AsInteger()),
                                 Cut(d.Fields(1).AsString(), kDeviceTypeLength));
    });
}

// The outputs of every rule: the picked objects are known only once the objects are read, and those the
// outputs name are kept from the same one pass over the objects.
void CorrelationBuilder::LoadOutputs() {
    {
        db::Query q(
            "TAV_WORK",
            "SELECT \"Rule ID\", \"Object Command\", \"Object Index\", \"Cabinet Number\", \"Slot "
            "Position\", "
            "\"Device Address\", \"Function Flag\", \"DOV Address\", \"Attribute\", \"OUT_MODIFIER_FLAG\", "
            "\"send_msg_str\" FROM \"RO_DEV.DB\" ORDER BY rowid",
            session_);
        // The order of rowid survives the grouping by rule, so outputs print in the order the
        // table holds them. Texts and bytes are copied out of the row, which belongs to the
        // running statement.
        q.OpenForEachRow([&](const db::Query::RowReader& row) {
            DeviceOutput o;
            o.command = row.AsInteger(1);
            o.index = row.AsInteger(2);
            o.cabinet = row.AsInteger(3);
            o.slot = row.AsInteger(4);
            o.device = row.AsInteger(5);
            o.flag = row.AsText(6);
            o.dov = row.AsInteger(7);
            o.attribute = row.AsInteger(8);
            o.modifier = row.AsInteger(9);
            const auto message = row.AsBytes(10);
            o.sendMessage.assign(message.begin(), message.end());
            deviceOutputs_[row.AsInteger(0)].push_back(std::move(o));
        });
    }
    {
        db::Query q(
            "TAV_WORK",
            "SELECT \"Rule ID\", \"Object Command\", \"Object Index\", \"OUT_MODIFIER_FLAG\", \"Pattern\" "
            "FROM \"RO_PATRN.DB\" ORDER BY rowid",
            session_);
        q.OpenForEachRow([&](const db::Query::RowReader& row) {
            PatternOutput p;
            p.command = row.AsInteger(1);
            p.index = row.AsInteger(2);
            p.modifier = row.AsInteger(3);
            const auto pattern = row.AsBytes(4);
            p.pattern.assign(pattern.begin(), pattern.end());
            patternOutputs_[row.AsInteger(0)].push_back(std::move(p));
        });
    }
    // The routing pairs stay in memory: a table of them in the project directory would mark the
    // project changed and be saved with it after a crash.
    if (choices_.commonOutputs) routing_ = core::CabinetRoutingPairs("TAV_WORK", session_);
}

// One pass over every object of the project, read where the statement holds it: the picked ones meet
// their rules' inputs and the events of their device type, those the outputs name are kept, and the
// common outputs are listed. A key or response that is not given (null) meets nothing.
void CorrelationBuilder::ReadObjects(std::vector<InputRow>& inputs) {
    // The keys named by outputs are gathered before the pass, which is why LoadOutputs has to run
    // first. With them the pass can decide at once whether an object must be kept, and the
    // project's other objects take no memory.
    std::unordered_set<std::uint64_t> named;
    for (const auto& [rule, outputs] : deviceOutputs_)
        for (const DeviceOutput& d : outputs)
            named.insert(PackKey(d.cabinet, d.slot, d.device, d.flag, d.dov));
    db::Query q("TAV_WORK",
                "SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                    ofield::kDeviceAddress + ", " + ofield::kFunctionFlag + ", " + ofield::kDovAddress +
                    ", " + ofield::kTavIndex + ", " + ofield::kLabelText + ", " + ofield::kIsSelectedFlag +
                    " FROM \"OBJECT.DB\" ORDER BY rowid",
                session_);
    // One probe serves the whole pass, so its flag string can reuse its storage from object to
    // object.
    RuleInput probe;
    const auto byKey = [](const RuleInput& a, const RuleInput& b) { return a.Key() < b.Key(); };
    q.OpenForEachRow([&](const db::Query::RowReader& row) {
        const std::int64_t cabinet = row.AsInteger(0), dov = row.AsInteger(4), device = row.AsInteger(2);
        const auto tav = static_cast<int>(row.AsInteger(5));
        // Common outputs and named objects are gathered before the test for a pick, since an
        // output is reported whether or not its own object was picked. The range test relies on
        // the common output kinds being consecutive numbers.
        if (choices_.commonOutputs &&
            (tav >= okind::kCommonAlarmOutput && tav <= okind::kCommonSprinklerSupervisoryOutput))
            commonObjects_.emplace(std::pair{cabinet, tav}, std::string(row.AsText(6)) + "(" +
                                                                LogicalAddress(cabinet, dov, device) + ")");
        const std::uint64_t key = PackKey(cabinet, row.AsInteger(1), device, row.AsText(3), dov);
        // Where two objects share a key, the first by rowid is kept.
        if (named.count(key)) objects_.try_emplace(key, ObjectInfo{tav, std::string(row.AsText(6))});

        // From here on the row counts as an input, which takes a pick flag of exactly 1; a null
        // flag ends here too.
        if (row.Integer(7) != 1) return;
        const auto c = row.Integer(0), s = row.Integer(1), d = row.Integer(2), v = row.Integer(4),
                   t = row.Integer(5);
        // These are optional values, so the test rejects a null and lets a zero through: cabinet 0
        // is a key like any other.
        if (!c || !s || !d || !v || !t || row.IsNull(3)) return;
        probe.cabinet = *c, probe.slot = *s, probe.device = *d, probe.dov = *v;
        probe.flag.assign(row.AsText(3));
        // Finds the rule inputs with exactly this object's key by binary search, which needs
        // ruleInputs_ sorted by the same key.
        auto [first, last] = std::equal_range(ruleInputs_.begin(), ruleInputs_.end(), probe, byKey);
        bool met = false;
        for (; first != last; ++first) {
            const auto words = events_.find({first->map, *t});
            if (words == events_.end()) continue;
            // One row per event word. The object's position is taken before the object is stored:
            // with 5 objects in picked_, a rule input with two words and another with one give
            // three rows for object 5, and the object is then appended at position 5.
            for (const std::string& word : words->second)
                inputs.push_back(InputRow{static_cast<std::uint32_t>(picked_.size()),
                                          static_cast<std::uint32_t>(first - ruleInputs_.begin()), &word});
            met = true;
        }
        // An object that met nothing is not stored, so the next object takes over the position.
        // Storing it after the loop, and once, keeps the positions in the rows right.
        if (met)
            picked_.push_back(
                PickedObject{*c, *s, *d, *v, *t, probe.flag, std::string(row.AsText(6)), row.IsNull(6)});
    });
}

// The report's order: the device (cabinet, slot, function flag, address), its response, the event word
// and the rule; the remaining columns only bring a repeated input next to its first. Nulls come first
// and texts compare byte by byte, as the engine orders them, so the lines stay where they always were.
int CorrelationBuilder::CompareInputs(const InputRow& a, const InputRow& b) const {
    const PickedObject &oa = picked_[a.object], &ob = picked_[b.object];
    const RuleInput &ia = ruleInputs_[a.input], &ib = ruleInputs_[b.input];
    // Gives -1, 0 or 1 for values that know just the less-than operator, tuples included.
    const auto order = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
    const auto nullable = [&](bool xNull, bool yNull, const auto& x, const auto& y) {
        // Two nulls are equal and a null precedes a value. The flags are needed because a null
        // rule reads as 0 and would otherwise equal rule 0.
        if (xNull || yNull) return xNull == yNull ? 0 : (xNull ? -1 : 1);
        return order(x, y);
    };
    // Rows of one object skip the comparison of its fields. The order must put the rows of a
    // device together and, within it, those of a response, as Run starts a new group whenever a
    // value changes.
    if (a.object != b.object) {
        if (int r = order(std::tie(oa.cabinet, oa.slot), std::tie(ob.cabinet, ob.slot))) return r;
        if (int r = oa.flag.compare(ob.flag)) return r < 0 ? -1 : 1;
        if (int r = order(oa.device, ob.device)) return r;
    }
    if (int r = order(ia.map, ib.map)) return r;
    // Equal pointers mean the same word; different ones may still point to equal texts, so the
    // texts decide.
    if (a.event != b.event)
        if (int r = a.event->compare(*b.event)) return r < 0 ? -1 : 1;
    if (int r = nullable(ia.ruleNull, ib.ruleNull, ia.rule, ib.rule)) return r;
    // With the same object, response, word and rule the rows are repeats, and the result 0 lets
    // ReadInputs remove one of them.
    if (a.object == b.object) return 0;
    if (int r = order(std::tie(oa.dov, oa.tav), std::tie(ob.dov, ob.tav))) return r;
    return nullable(oa.labelNull, ob.labelNull, oa.label, ob.label);
}

// The picked objects' inputs in the report's order, each once.
std::vector<InputRow> CorrelationBuilder::ReadInputs() {
    {
        // The words of a response and device type are gathered first, because ReadObjects points
        // into these lists and they must not grow afterwards. The condition brings its own AND, or
        // is empty, so it can follow the first test directly.
        db::Query q(
            "TAV_GLOBAL",
            "SELECT I.\"Map Response\", I.\"Tav Index\", I.\"Event Type\" FROM \"INPSTATE.DB\" I WHERE "
            "I.\"Event Type\" <> 'SPRINKLERSUPERVISORY' " +
                ResponseTypeCondition(choices_) + " ORDER BY rowid",
            session_);
        q.OpenForEachRow([&](const db::Query::RowReader& row) {
            const auto map = row.Integer(0), tav = row.Integer(1);
            if (map && tav) events_[{*map, *tav}].emplace_back(row.AsText(2));
        });
    }
    {
        db::Query q("TAV_WORK",
                    "SELECT \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
                    "\"DOV Address\", \"Map Response\", \"Rule ID\" FROM \"RULE_IN.DB\"",
                    session_);
        q.OpenForEachRow([&](const db::Query::RowReader& row) {
            const auto c = row.Integer(0), s = row.Integer(1), d = row.Integer(2), v = row.Integer(4),
                       m = row.Integer(5);
            // A row with a null in the key or the response is dropped here, before sorting. A null
            // rule is kept and marked, since it still makes an input.
            if (!c || !s || !d || !v || !m || row.IsNull(3)) return;
            ruleInputs_.push_back(
                RuleInput{*c, *s, *d, *v, *m, row.AsInteger(6), row.IsNull(6), std::string(row.AsText(3))});
        });
    }
    // Without a rule input or an event nothing can meet: the outputs need not be read.
    if (ruleInputs_.empty() || events_.empty()) return {};
    // The search by key in ReadObjects needs this order, and the positions stored there rest on
    // it, so nothing may sort the list again.
    std::sort(ruleInputs_.begin(), ruleInputs_.end(),
              [](const RuleInput& a, const RuleInput& b) { return a.Key() < b.Key(); });
    LoadOutputs();
    std::vector<InputRow> inputs;
    ReadObjects(inputs);
    // Sorting comes before the removal of repeats, because std::unique compares neighbours and
    // would miss repeats that lie apart.
    std::sort(inputs.begin(), inputs.end(),
              [&](const InputRow& a, const InputRow& b) { return CompareInputs(a, b) < 0; });
    // A rule's input listed twice by the compile meets the object twice.
    inputs.erase(std::unique(inputs.begin(), inputs.end(),
                             [&](const InputRow& a, const InputRow& b) { return CompareInputs(a, b) == 0; }),
                 inputs.end());
    return inputs;
}

void CorrelationBuilder::CommonOutputs(std::int64_t cabinet, const std::string& eventType,
                                       std::vector<std::string>& pieces) {
    // Four event words have a kind of common output; another word, such as LOCALALARM, leaves the
    // pieces as they are.
    int tav = okind::kNone;
    if (eventType == "ALARM") tav = okind::kCommonAlarmOutput;
    if (eventType == "MONITOR") tav = okind::kCommonMonitorOutput;
    if (eventType == "TROUBLE") tav = okind::kCommonTroubleOutput;
    if (eventType == "SPRINKLERSUPERVISORY") tav = okind::kCommonSprinklerSupervisoryOutput;
    if (tav == okind::kNone) return;
    // Whether the entry is new decides about the work, not whether it is empty, so a cabinet
    // without common outputs is searched once as well.
    auto [it, added] = commonCache_.try_emplace({cabinet, eventType});
    if (added)
        for (const auto& [from, to] : routing_) {
            // Pairs lead from the cabinet of the event to the cabinets whose outputs follow it. If
            // cabinet 1 is routed to 2 and 3, an ALARM in 1 lists the common alarm outputs of 2
            // and 3; those of cabinet 1 itself need a pair (1, 1).
            if (from != cabinet) continue;
            auto [first, last] = commonObjects_.equal_range({to, tav});
            for (; first != last; ++first) it->second.push_back(first->second);
        }
    pieces.insert(pieces.end(), it->second.begin(), it->second.end());
}

std::string CorrelationBuilder::ChannelLabel(const DeviceOutput& device, int syntax) {
    // The channel labels are read when the first output asks for one, so a run without such
    // outputs does not touch ASM.DB or DOV.DB.
    if (!channelsLoaded_) {
        channelsLoaded_ = true;
        db::Query a(
            "TAV_WORK",
            "SELECT * FROM \"ASM.DB\" ORDER BY " + asmfield::kCabinetNumber + ", " + asmfield::kSlotPosition,
            session_);
        a.OpenForEach([&] {
            std::array<std::string, 8> labels;
            // A channel whose column is not in the table keeps an empty label.
            for (int k = 1; k <= 8; ++k)
                if (auto* f = a.FindField("Channel" + std::to_string(k) + " Label"))
                    labels[k - 1] = f->AsString();
            const std::int64_t cabinet = a.FieldByName(asmfield::kCabinetNumber).AsInteger();
            asmChannels_.emplace(std::pair{cabinet, a.FieldByName(asmfield::kSlotPosition).AsInteger()},
                                 labels);
            // The statement sorts by cabinet and slot, so the entry kept for a cabinet is that of
            // its lowest slot.
            asmByFirstKey_.try_emplace(cabinet, labels);
        });
        db::Query d("TAV_WORK",
                    "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                        dovfield::kFunctionFlag + ", " + dovfield::kParam2 + " FROM \"DOV.DB\"",
                    session_);
        d.OpenForEach([&] {
            dovParam2_.try_emplace({d.Fields(0).AsInteger(), d.Fields(1).AsInteger(), d.Fields(2).AsString()},
                                   d.Fields(3).AsInteger());
        });
    }
    const std::array<std::string, 8>* labels = nullptr;
    std::int64_t channel = device.attribute;
    // With syntax 2 the labels are those of the output's own cabinet and slot, and the attribute
    // is the channel: attribute 5 reads the fifth label. Otherwise the channel is the attribute
    // less 2, so 5 reads the third label, and the second parameter of the output's DOV row is the
    // cabinet number whose first entry holds the labels.
    if (syntax == 2) {
        auto it = asmChannels_.find({device.cabinet, device.slot});
        if (it != asmChannels_.end()) labels = &it->second;
    } else {
        channel -= 2;
        auto d = dovParam2_.find({device.cabinet, device.slot, device.flag});
        if (d != dovParam2_.end()) {
            auto it = asmByFirstKey_.find(d->second);
            if (it != asmByFirstKey_.end()) labels = &it->second;
        }
    }
    // No entry or a channel outside 1 to 8 gives an empty label, which Piece prints as an empty
    // pair of angle brackets.
    if (!labels || channel < 1 || channel > 8) return "";
    return (*labels)[static_cast<std::size_t>(channel - 1)];
}

std::string CorrelationBuilder::SendText(const DeviceOutput& device) {
    core::IDialerService* service = core::DialerService();
    // Without a dialer service the message is printed as the rule holds it, with its macros
    // unexpanded.
    if (!service) return device.sendMessage;
    // The mark is set apart from the pointer, so a load that returns nothing is not tried again
    // for the next message.
    if (!substitutionsLoaded_) {
        substitutionsLoaded_ = true;
        substitutions_ = service->LoadMessageSubstitutions("TAV_GLOBAL");
    }
    // The protocol is asked for once per cabinet, slot and device; the 0 put in first is replaced
    // at once for a new entry. The expansion depends on it, so the same message may read
    // differently for two accounts.
    auto [it, added] = protocols_.try_emplace({device.cabinet, device.slot, device.device}, 0);
    if (added)
        it->second = service->GetAccountProtocol(
            static_cast<int>(device.cabinet), static_cast<int>(device.slot), static_cast<int>(device.device));
    return substitutions_ ? substitutions_->ExpandMacros(it->second, device.sendMessage) : device.sendMessage;
}

std::string CorrelationBuilder::Piece(const OutputCommand& c, const DeviceOutput* device,
                                      const PatternOutput* pattern) {
    // The syntaxes 0 and 10 and numbers outside 0 to 11 have no printed form.
    const int s = c.syntax;
    if (s == 0 || s == 10 || s > 11 || s < 0) return "";
    // These forms show the bracketed command without an object. The modifier comes from the
    // pattern if there is one, else from the device output.
    if (s == 4 || s == 5 || s == 7 || !device) {
        // A pattern output names no single object: its command alone.
        const std::int64_t flag = pattern ? pattern->modifier : (device ? device->modifier : 0);
        std::string piece = "[" + Modifier(flag) + c.word + "]";
        if (!pattern || (s != 4 && s != 5)) return piece;
        // Eight zeroed bytes take what the pattern has, so a shorter pattern can be read to the
        // end and a longer one is cut.
        std::array<std::uint8_t, 8> b{};
        for (std::size_t i = 0; i < 8 && i < pattern->pattern.size(); ++i) b[i] = pattern->pattern[i];
        if (s == 4) return piece + "/" + std::to_string(b[2] * 256 + b[3]) + "\\";
        piece += "{";
        char hex[8];
        for (auto v : b) {
            // A byte prints without a leading zero, so the bytes 1, 10 and 255 followed by five
            // zeros give {1aff00000}.
            std::snprintf(hex, sizeof hex, "%x", v);
            piece += hex;
        }
        return piece + "}";
    }
    const ObjectInfo* object = nullptr;
    if (auto it =
            objects_.find(PackKey(device->cabinet, device->slot, device->device, device->flag, device->dov));
        it != objects_.end())
        object = &it->second;
    std::int64_t address = device->device;
    // With syntax 8 the device number carries two bytes: the high one is the address and the low
    // one a value. Device 1305 is 5 * 256 + 25, so the address shows 5 and the piece ends in |25|.
    // The other syntaxes use the whole number as the address.
    const int value = static_cast<int>(static_cast<std::uint16_t>(device->device) & 0xFF);
    if (s == 8) address = (static_cast<std::uint16_t>(device->device) >> 8) & 0xFF;
    std::string piece = (object ? object->label : std::string()) + "(" +
                        LogicalAddress(device->cabinet, device->dov, address) + ")";
    const std::string modifier = Modifier(device->modifier);
    // A plain command 1 is shown by naming the object, without a word. An LED is the exception,
    // because its word tells how it is lit.
    if (c.deviceType == "LED" || c.objectCommand != 1) piece += "[" + modifier + c.word + "]";
    if (s == 2 || s == 3) piece += "<" + ChannelLabel(*device, s) + ">";
    if (s == 8) piece += "|" + std::to_string(value) + "|";
    if (s == 11) piece += "[" + modifier + "SEND]\"" + SendText(*device) + "\"";
    return piece;
}

void CorrelationBuilder::WriteRuleOutputs(std::int64_t cabinet, const std::string& eventType,
                                          std::int64_t rule, std::vector<std::string>& pieces) {
    // The order of the three parts is the order of the printed pieces: common outputs, pattern
    // outputs, device outputs.
    if (choices_.commonOutputs) CommonOutputs(cabinet, eventType, pieces);
    if (auto it = patternOutputs_.find(rule); it != patternOutputs_.end())
        for (const PatternOutput& p : it->second)
            if (auto c = firstCommand_.find(CommandKey(p.command, p.index)); c != firstCommand_.end())
                pieces.push_back(Piece(commands_[c->second], nullptr, &p));
    if (auto it = deviceOutputs_.find(rule); it != deviceOutputs_.end())
        for (const DeviceOutput& d : it->second) {
            // An output is dropped when its object is not in the project, and further down when
            // the library has no command for the object's kind. That kind comes from the object,
            // as the output's own row does not hold it.
            auto o = objects_.find(PackKey(d.cabinet, d.slot, d.device, d.flag, d.dov));
            if (o == objects_.end()) continue;
            const int tav = o->second.tavIndex;
            std::string word;
            const bool onOff = (tav >= okind::kDamperControl && tav <= okind::kFanControl) ||
                               (tav >= okind::kCommonAlarmOutput && tav <= okind::kCommonTroubleOutput) ||
                               (tav >= okind::kNonSilenceableCommonAlarmOutput &&
                                tav <= okind::kNonSilenceableCommonTroubleOutput);
            // The library may have several words under one command, index and kind. For on and off
            // devices command 1 means ON and 17 means OFF, and for an LED the attribute picks the
            // blinking, so attribute 2 keeps just SLOWBLINK. An empty word lets each command of
            // the triple through.
            if (onOff && d.command == 1) word = "ON";
            if (onOff && d.command == 17) word = "OFF";
            if (tav == okind::kLed && d.command == 1) {
                if (d.attribute == 1) word = "STEADY";
                if (d.attribute == 2) word = "SLOWBLINK";
                if (d.attribute == 3) word = "FASTBLINK";
            }
            if (tav == okind::kLed && d.command == 17) word = "LEDOFF";
            auto c = tavCommands_.find(CommandKey(d.command, d.index, tav));
            if (c == tavCommands_.end()) continue;
            for (std::size_t i : c->second)
                if (word.empty() || commands_[i].word == word)
                    pieces.push_back(Piece(commands_[i], &d, nullptr));
        }
}

void CorrelationBuilder::SplitOutputLines(const std::vector<std::string>& pieces, std::int64_t response) {
    // Measured once, as it is charged for each piece except the first.
    const int spaces = measure_.Width(kOutputSeparator);
    std::string line;
    // Plain int: a line that could not fit never wraps round to fitting again.
    int width = 0;
    bool first = true;
    const auto store = [&] {
        // Nothing is stored for an empty line, as when there are no pieces or the first one is
        // already too wide.
        if (line.empty()) return;
        details_.push_back({static_cast<std::int64_t>(details_.size() + 1), response, line});
    };
    for (const std::string& piece : pieces) {
        const int measured = measure_.Width(piece) + (first ? 0 : spaces);
        // Pieces are added as long as the line stays strictly below the band's width. With a width
        // of 100 and a separator of 5, pieces of 40 and 50 reach 95 and share a line; one of 30
        // would make 130 and begins the next. A piece wider than the band gets a line to itself
        // and is not broken.
        if (width + measured < bandWidth_) {
            if (!first) line += kOutputSeparator;
            line += piece;
            width += measured;
        } else {
            store();
            line = piece;
            width = measured;
        }
        first = false;
    }
    store();
}

CorrelationEnd CorrelationBuilder::Run(const CorrelationProgress& run) {
    db::ReadScope read(session_);
    // An empty list ends the run before the library is read and with nothing written, and the
    // caller learns of it through NoRules.
    const std::vector<InputRow> inputs = ReadInputs();
    if (inputs.empty()) return CorrelationEnd::NoRules;
    LoadLibrary();
    const auto total = static_cast<std::int64_t>(inputs.size());
    std::int64_t done = 0, devices = 0, responses = 0, response = 0;
    // The cabinet -100 stands for no device yet, so that the first row opens a device and every
    // response has a device to belong to.
    std::int64_t prevCabinet = -100, prevSlot = 0, prevDevice = 0, prevDov = 0;
    char prevFlag = 0;
    int lastPercent = -1;
    std::vector<std::string> pieces;
    std::set<std::int64_t> rulesListed;  // the rules whose outputs the current response lists
    for (const InputRow& row : inputs) {
        const PickedObject& in = picked_[row.object];
        const RuleInput& input = ruleInputs_[row.input];
        const std::int64_t cabinet = in.cabinet, slot = in.slot, device = in.device, dov = in.dov,
                           map = input.map;
        const std::string& flag = in.flag;
        const char flag0 = flag.empty() ? 0 : flag[0];
        const std::string& eventType = *row.event;
        // Works on neighbouring rows, so it depends on the order ReadInputs made. All five key
        // fields count, as objects that differ in one of them are different devices.
        const bool newDevice = cabinet != prevCabinet || slot != prevSlot || device != prevDevice ||
                               dov != prevDov || flag0 != prevFlag;
        bool newResponse = false;
        if (newDevice) {
            prevCabinet = cabinet, prevSlot = slot, prevDevice = device, prevDov = dov, prevFlag = flag0;
            const auto type = deviceTypes_.find(static_cast<int>(in.tav));
            // The number is raised as the row is built, so later responses can use `devices` as
            // the key of the device they belong to. A device type that is not in the library
            // leaves its field empty.
            devices_.push_back({++devices, LogicalAddress(cabinet, dov, device),
                                type == deviceTypes_.end() ? std::string() : type->second,
                                Cut(in.label, kLabelLength)});
            // A new device opens a response even when its number equals that of the device before;
            // comparing the response alone would hang its outputs on the wrong device.
            response = map;
            newResponse = true;
        } else if (map != response) {
            response = map;
            newResponse = true;
        }
        if (newResponse) {
            // The response takes the word of its first row. Further words with the same number do
            // not open a response of their own, but rules that come with them still add their
            // outputs here.
            responses_.push_back({++responses, devices, Cut(eventType, kEventLength)});
            rulesListed.clear();
        }
        // Several event words of one response (ALARM and LOCALALARM) bring the same rule once each: its
        // outputs are listed once, or a reader would take them for outputs of their own.
        if (rulesListed.insert(input.rule).second) {
            pieces.clear();
            // The word passed on is the first in sort order that brings the rule. ALARM sorts
            // before LOCALALARM, so a rule met by both lists the common alarm outputs.
            WriteRuleOutputs(cabinet, eventType, input.rule, pieces);
            SplitOutputLines(pieces, responses);
        }
        ++done;
        // Asked once per input and before anything is written, so a cancelled run leaves the
        // scratch tables without rows.
        if (run.cancelled && run.cancelled()) return CorrelationEnd::Cancelled;
        const int percent =
            static_cast<int>(std::lround(100.0 * static_cast<double>(done) / static_cast<double>(total)));
        // The callback runs when the whole percentage changes, not for each input. The start value
        // of -1 makes the first figure count as a change, even if it is 0.
        if (percent != lastPercent && run.progress) run.progress(percent);
        lastPercent = percent;
    }

    // Each row through one prepared insert of a single row: the rows are made to the fields' sizes
    // above, and an insert of several rows at once would keep a journal of its own for each statement.
    // Each table commits on its own: the scratch is made anew for every run, so the three need not
    // commit as one, which would flush a commit record to the disk.
    const auto write = [&](const db::TableDef& def, std::vector<std::vector<db::Value>>& rows) {
        db::Transaction transaction(session_);
        std::string columns, marks;
        // Columns and placeholders come from the definition in one loop, so their number and order
        // agree.
        for (const db::FieldDef& f : def.fields) {
            columns += (columns.empty() ? "" : ", ") + db::QuoteIdent(f.name);
            marks += marks.empty() ? "?" : ", ?";
        }
        db::Query insert(
            "TAV_TEMP",
            "INSERT INTO " + db::QuoteIdent(def.name) + " (" + columns + ") VALUES (" + marks + ")",
            session_);
        insert.ExecSQLForEach(rows.size(), [&](std::size_t r, std::vector<db::Value>& values) {
            // The values are moved out, which leaves the queued rows hollow; this is one more
            // reason why a builder cannot run twice.
            for (std::size_t i = 0; i < rows[r].size(); ++i) values[i] = std::move(rows[r][i]);
        });
        transaction.Commit();
    };
    write(CorDevDef(), devices_);
    write(CorResDef(), responses_);
    write(CorDetDef(), details_);
    return CorrelationEnd::Done;
}

// The terms of the chosen cabinet and DOV, with their values.
std::vector<std::string> PlaceTerms(const CorrelationFilter& f, std::vector<db::Value>& values,
                                    const std::string& p) {
    // `p` is the table prefix with its dot, or empty where the statement has no alias. The terms
    // and their values are added side by side, so their order agrees.
    std::vector<std::string> terms;
    if (f.cabinet) {
        terms.push_back(p + ofield::kCabinetNumber + " = ?");
        values.emplace_back(*f.cabinet);
    }
    if (f.dov) {
        // A DOV is given by slot and function flag together, hence one term with two placeholders
        // and two values.
        terms.push_back(p + ofield::kSlotPosition + " = ? AND " + p + ofield::kFunctionFlag + " = ?");
        values.emplace_back(f.dov->first);
        values.emplace_back(f.dov->second);
    }
    return terms;
}

std::string JoinTerms(const std::vector<std::string>& terms) {
    // Without terms the text is a condition that holds for every row, so callers can write WHERE
    // in front of it without a test.
    if (terms.empty()) return "1";
    std::string where;
    for (const auto& t : terms) where += (where.empty() ? "" : " AND ") + t;
    return where;
}

// The WHERE terms of a criteria filter, with their values.
std::string FilterWhere(const CorrelationFilter& f, std::vector<db::Value>& values, const char* prefix = "") {
    const std::string p = prefix;
    std::vector<std::string> terms = PlaceTerms(f, values, p);
    switch (f.types) {
        case CorrelationFilter::Types::All:
        case CorrelationFilter::Types::AllAlarm:
            // The device types an input may be, as a set of Tav Index 0..255.
            terms.insert(terms.begin(),
                         "(" + p + ofield::kTavIndex +
                             " IN (SELECT \"Tav Index\" FROM \":TAV_GLOBAL:DEV_TYPE.DB\" WHERE "
                             "\"Tav Index\" BETWEEN 0 AND 255 AND (\"Use As Input\" = 1 OR \"Device Type\" = "
                             "'SWITCH' OR \"Device Class\" = 'Logical')" +
                             std::string(f.types == CorrelationFilter::Types::AllAlarm
                                             ? " AND \"Device Class\" = 'Alarm'"
                                             : "") +
                             "))");
            break;
        case CorrelationFilter::Types::One:
            terms.push_back(p + ofield::kTavIndex + " = ?");
            // The term and its value both go to the end: cabinet 3 with index 12 binds 3, then 12.
            values.emplace_back(f.tavIndex);
            break;
        case CorrelationFilter::Types::Nothing:
            // A condition that is false for every row, so both the grid and the change of all
            // picks find nothing.
            terms.push_back("0");
            break;
    }
    return JoinTerms(terms);
}

// The order of the criteria grid. RangePick walks the rows in it, so its own comparison of keys
// has to follow the same sequence of fields.
constexpr auto kGridOrder = " ORDER BY O." + ofield::kCabinetNumber + ", O." + ofield::kSlotPosition +
                            ", O." + ofield::kFunctionFlag + ", O." + ofield::kDeviceAddress + ", O." +
                            ofield::kDovAddress;

std::string KeyString(const ObjectKey& k) {
    char buffer[64];
    // Zero-padded numbers let the texts compare like the keys, provided each number fits its
    // width. Cabinet 1, slot 2, flag "A", device 15, dov 3 give 0102A001503.
    std::snprintf(buffer, sizeof buffer, "%2.2d%2.2d%1.1s%4.4d%2.2d", k.cabinet, k.slot, k.flag.c_str(),
                  k.device, k.dov);
    return buffer;
}

void UpdatePicks(const std::vector<ObjectKey>& keys, bool picked, db::Session& session) {
    // Nothing to change means no row writer is opened on the project.
    if (keys.empty()) return;
    core::ObjectRowWriter objects("TAV_WORK", session);
    for (const ObjectKey& k : keys)
        objects.Change({.cabinet = k.cabinet,
                        .slot = k.slot,
                        .address = k.device,
                        .functionFlag = k.flag,
                        .dovAddress = k.dov},
                       {.selected = picked});
}

}  // namespace

std::string ResponseTypeCondition(const CorrelationChoices& c) {
    // With the three kinds chosen no condition is set, which also lets in responses that no term
    // names, such as 3. Choosing none gives an empty text as well.
    if (c.active && c.trouble && c.other) return "";
    std::string terms;
    const auto add = [&](bool on, const char* term) {
        if (on) terms += (terms.empty() ? "" : " OR ") + std::string(term);
    };
    add(c.active, "I.\"Map Response\" = 2");
    add(c.trouble, "I.\"Map Response\" = 1");
    add(c.other, "I.\"Map Response\" >= 4");
    // The parentheses keep the OR terms together behind the AND: active and other give AND (... =
    // 2 OR ... >= 4). The statement that takes this text must call the table I.
    return terms.empty() ? "" : "AND (" + terms + ")";
}

CorrelationScratch::CorrelationScratch(db::Session& session) : session_(session) {
    const auto dir = TempDirectory(session);
    // Made anew for every run and deleted after it, the tables lose nothing to a power cut: nothing of
    // them is flushed to the disk, neither as they are made (under names of their own) nor as they are
    // filled.
    for (const char* name : {kCorDevTable, kCorResTable, kCorDetTable})
        unflushed_.push_back(std::make_unique<db::DurabilityScope>(dir / name, db::Durability::Scratch));
    // This scope ends with the constructor, while those for the three files stay in unflushed_ and
    // cover the filling as well.
    const db::DurabilityScope making(dir, db::Durability::Scratch);
    for (const auto& def : {CorDevDef(), CorResDef(), CorDetDef()}) db::CreateTable(dir, def, true, session);
}

CorrelationScratch::~CorrelationScratch() { Drop(); }

void CorrelationScratch::Drop() noexcept {
    // Dropping by hand and then destroying the object deletes once. The mark is set before the
    // attempt, so a failed deletion is logged and not tried again.
    if (dropped_) return;
    dropped_ = true;
    try {
        const auto dir = TempDirectory(session_);
        // The last three characters of the name, its .DB ending, are cut off because the deletion
        // takes the bare table name. A table that cannot be deleted is logged and the loop goes on
        // to the others.
        for (const char* name : {kCorDevTable, kCorResTable, kCorDetTable})
            if (!core::DeleteTableFiles(
                    dir, std::string_view(name).substr(0, std::string_view(name).size() - 3), session_))
                log::Error(std::string("The scratch table ") + name + " could not be deleted.");
    } catch (const std::exception& e) {
        log::Error(std::string("The correlation scratch tables could not be deleted: ") + e.what());
    }
}

// One leftover table is enough for true, since an interrupted clean-up may have removed some of
// them.
bool CorrelationScratch::AnyExists(db::Session& session) {
    for (const char* name : {kCorDevTable, kCorResTable, kCorDetTable})
        if (db::Table("TAV_TEMP", name, session).Exists()) return true;
    return false;
}

CorrelationEnd PrepareCorrelation(const CorrelationChoices& choices, const ITextMeasure& measure,
                                  int bandWidth, const CorrelationProgress& run, db::Session& session) {
    // A fresh builder for each call. The run inserts into tables it does not create, so a
    // CorrelationScratch must be alive from before this call until the report has been read.
    CorrelationBuilder builder(choices, measure, bandWidth, session);
    return builder.Run(run);
}

ReportDocument CorrelationReport(const ReportContext& context) {
    ReportDocument d = NewReport(context, "Correlation Report", Orientation::Portrait, false);
    // A title band on the first page; the footer of every page names the report, the project and the run.
    d.headerOnFirstPageOnly = true;
    d.footerLabel =
        "Correlation Report   Project: " + context.projectName + "   Version: " + context.projectVersion;
    db::Session& s = context.Session();
    // Lines are read once and grouped by response. A multimap keeps entries of one key in the
    // order they went in, so the statement's order by number becomes the printed order.
    std::multimap<std::int64_t, std::string> details;
    {
        db::Query q("TAV_TEMP", "SELECT \"CorResID\", \"Output\" FROM \"CorDet$$.DB\" ORDER BY \"CorDetID\"",
                    s);
        q.OpenForEach([&] { details.emplace(q.Fields(0).AsInteger(), q.Fields(1).AsString()); });
    }
    std::multimap<std::int64_t, std::pair<std::int64_t, std::string>> responses;
    {
        db::Query q("TAV_TEMP",
                    "SELECT \"CorDevID\", \"CorResID\", \"ResponseFor\" FROM \"CorRes$$.DB\" ORDER BY "
                    "\"CorResID\"",
                    s);
        q.OpenForEach([&] {
            responses.emplace(q.Fields(0).AsInteger(),
                              std::pair{q.Fields(1).AsInteger(), q.Fields(2).AsString()});
        });
    }
    db::Query q("TAV_TEMP",
                "SELECT \"CorDevID\", \"Logical Address\", \"Device Type\", \"Label Text\" FROM "
                "\"CorDev$$.DB\" ORDER BY \"CorDevID\"",
                s);
    q.OpenForEach([&] {
        // The six widths add up to 100, like those of the bands below. Keeping the header with the
        // next band prevents a device from standing alone at the foot of a page.
        Band& device = d.Add(BandKind::GroupHeader, {{"Logical Address:", 15, true},
                                                     {q.Fields(1).AsString(), 12},
                                                     {"Device Type:", 12, true},
                                                     {q.Fields(2).AsString(), 21},
                                                     {"Label:", 7, true},
                                                     {q.Fields(3).AsString(), 33}});
        device.keepWithNext = true;
        device.framed = true;
        auto [r, rEnd] = responses.equal_range(q.Fields(0).AsInteger());
        for (; r != rEnd; ++r) {
            d.Add(BandKind::Text, {{"Response:", 15, true}, {r->second.second, 85}}).keepWithNext = true;
            // A response without stored lines still prints its heading, with nothing below it.
            auto [o, oEnd] = details.equal_range(r->second.first);
            for (; o != oEnd; ++o)
                d.Add(BandKind::Detail,
                      {{"", 100 - kCorrelationOutputShare}, {o->second, kCorrelationOutputShare}});
        }
    });
    return d;
}

std::vector<Choice> CabinetChoices(db::Session& session) {
    std::vector<Choice> list;
    db::Query q("TAV_WORK",
                "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel +
                    " FROM \"CABINET.DB\"",
                session);
    q.OpenForEach([&] {
        list.push_back({q.Fields(1).AsString(), static_cast<int>(q.Fields(0).AsInteger()), ""});
    });
    // Cabinets with the same label keep the order they were read in. The entry for all goes in
    // afterwards, with -1 as its number, so sorting cannot move it from the top.
    std::stable_sort(list.begin(), list.end(),
                     [](const Choice& a, const Choice& b) { return a.text < b.text; });
    list.insert(list.begin(), Choice{"All Cabinets", -1, ""});
    return list;
}

std::vector<Choice> DovChoices(std::optional<int> cabinet, db::Session& session) {
    std::vector<Choice> list;
    // The joins leave the DOVs that carry at least one object of a type usable as input. DISTINCT
    // folds the many objects of a DOV into one entry and, with no cabinet chosen, also like DOVs
    // of several cabinets, since the cabinet is not selected.
    db::Query q("TAV_WORK",
                "SELECT DISTINCT DOV." + dovfield::kSlotPosition + ", DOV." + dovfield::kFunctionFlag +
                    ", DOV." + dovfield::kDovLabel +
                    " FROM \"DOV.DB\" DOV, \"OBJECT.DB\" O, \":TAV_GLOBAL:DEV_TYPE.DB\" DT WHERE DOV." +
                    dovfield::kDovLabel + " <> 'None' " +
                    (cabinet ? std::string("AND DOV." + dovfield::kCabinetNumber + " = ? ") : std::string()) +
                    "AND DOV." + dovfield::kCabinetNumber + " = O." + ofield::kCabinetNumber + " AND DOV." +
                    dovfield::kSlotPosition + " = O." + ofield::kSlotPosition + " AND DOV." +
                    dovfield::kFunctionFlag + " = O." + ofield::kFunctionFlag + " AND O." +
                    ofield::kTavIndex + " = DT.\"Tav Index\" AND DT.\"Use As Input\" = 1",
                session);
    // The placeholder is in the text under the same test, so the value is set just when there is
    // one to take it.
    if (cabinet) q.SetParam(1, *cabinet);
    q.OpenForEach([&] {
        // The slot goes into the number and the function flag into the last field, as a filter
        // needs both to name a DOV.
        list.push_back(
            {q.Fields(2).AsString(), static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()});
    });
    std::stable_sort(list.begin(), list.end(),
                     [](const Choice& a, const Choice& b) { return a.text < b.text; });
    list.insert(list.begin(), Choice{"All DOVs", -1, ""});
    return list;
}

std::vector<Choice> DeviceTypeChoices(std::optional<int> cabinet,
                                      const std::optional<std::pair<int, std::string>>& dov,
                                      db::Session& session) {
    CorrelationFilter f;
    f.cabinet = cabinet;
    f.dov = dov;
    std::vector<db::Value> values;
    // The place terms apply to the objects of the inner query. Without a place they become 1, and
    // the list shows the input types that occur anywhere in the project.
    const std::string where = JoinTerms(PlaceTerms(f, values, "O."));
    std::vector<Choice> list;
    db::Query q("TAV_WORK",
                "SELECT DT.\"Device Type\", DT.\"Tav Index\" FROM \":TAV_GLOBAL:DEV_TYPE.DB\" DT WHERE "
                "DT.\"Tav Index\" BETWEEN 0 AND 255 AND (DT.\"Use As Input\" = 1 OR DT.\"Device Type\" = "
                "'SWITCH' OR DT.\"Device Class\" = 'Logical') AND DT.\"Tav Index\" IN (SELECT O." +
                    ofield::kTavIndex + " FROM \"OBJECT.DB\" O WHERE " + where + ")",
                session);
    db::BindValues(q, values);
    q.OpenForEach([&] {
        list.push_back({q.Fields(0).AsString(), static_cast<int>(q.Fields(1).AsInteger()), ""});
    });
    std::stable_sort(list.begin(), list.end(),
                     [](const Choice& a, const Choice& b) { return a.text < b.text; });
    list.insert(list.begin(), Choice{"All Alarm Types", -1, ""});
    // Inserted last, so this entry ends up above the one for alarm types.
    list.insert(list.begin(), Choice{"All Device Types", -1, ""});
    return list;
}

std::vector<CriteriaObject> FilteredObjects(const CorrelationFilter& filter, db::Session& session) {
    std::vector<db::Value> values;
    const std::string where = FilterWhere(filter, values, "O.");
    // The left joins keep an object whose cabinet, DOV or device type has no row, with the missing
    // label empty; an inner join would hide it from the criteria.
    db::Query q(
        "TAV_WORK",
        "SELECT O." + ofield::kCabinetNumber + ", O." + ofield::kSlotPosition + ", O." +
            ofield::kDeviceAddress + ", O." + ofield::kFunctionFlag + ", O." + ofield::kDovAddress + ", O." +
            ofield::kIsSelectedFlag + ", C." + cabinetfield::kCabinetLabel + ", D." + dovfield::kDovLabel +
            ", DT.\"Device Type\", O." + ofield::kTavIndex + ", O." + ofield::kLabelText +
            " FROM \"OBJECT.DB\" O LEFT JOIN \"CABINET.DB\" C ON C." + cabinetfield::kCabinetNumber +
            " = O." + ofield::kCabinetNumber + " LEFT JOIN \"DOV.DB\" D ON D." + dovfield::kCabinetNumber +
            " = O." + ofield::kCabinetNumber + " AND D." + dovfield::kSlotPosition + " = O." +
            ofield::kSlotPosition + " AND D." + dovfield::kFunctionFlag + " = O." + ofield::kFunctionFlag +
            " LEFT JOIN \":TAV_GLOBAL:DEV_TYPE.DB\" DT ON DT.\"Tav Index\" = O." + ofield::kTavIndex +
            " WHERE " + where + kGridOrder,
        session);
    db::BindValues(q, values);
    std::vector<CriteriaObject> rows;
    q.OpenForEach([&] {
        CriteriaObject o;
        o.key = {static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()),
                 static_cast<int>(q.Fields(2).AsInteger()), q.Fields(3).AsString(),
                 static_cast<int>(q.Fields(4).AsInteger())};
        // A null flag counts as not picked.
        o.picked = !q.Fields(5).IsNull() && q.Fields(5).AsInteger() != 0;
        o.cabinetLabel = q.Fields(6).AsString();
        o.dovLabel = q.Fields(7).AsString();
        o.deviceType = q.Fields(8).AsString();
        o.tavIndex = static_cast<int>(q.Fields(9).AsInteger());
        o.address = LogicalAddress(o.key.cabinet, o.key.dov, o.key.device);
        o.label = q.Fields(10).AsString();
        rows.push_back(std::move(o));
    });
    return rows;
}

void SetAllPicks(const CorrelationFilter& filter, bool picked, db::Session& session) {
    std::vector<db::Value> values;
    // Built without a prefix, as the condition is handed on as bare text and not used in a
    // statement with the alias O.
    const std::string where = FilterWhere(filter, values);
    core::SetObjectsPicked("TAV_WORK", {where, values}, picked, session);
}

void SetPick(const ObjectKey& key, bool picked, db::Session& session) { UpdatePicks({key}, picked, session); }

void RangePick(const CorrelationFilter& filter, const ObjectKey& anchor, const ObjectKey& clicked,
               bool picked, db::Session& session) {
    const std::string anchorKey = KeyString(anchor), clickedKey = KeyString(clicked);
    // A range from an object to itself changes nothing.
    if (anchorKey == clickedKey) return;
    const auto rows = FilteredObjects(filter, session);
    auto at =
        std::find_if(rows.begin(), rows.end(), [&](const CriteriaObject& o) { return o.key == clicked; });
    if (at == rows.end()) return;
    std::vector<ObjectKey> keys;
    // If the anchor sorts before the clicked object, the walk goes up the list towards it, else
    // down. With rows A, B, C, D, anchor A and a click on D change D, C and B; the anchor itself
    // keeps its state.
    const bool backwards = anchorKey < clickedKey;
    auto i = static_cast<std::ptrdiff_t>(at - rows.begin());
    const auto n = static_cast<std::ptrdiff_t>(rows.size());
    // The position is signed, so that a step above the first row gives -1 and ends the loop.
    for (; i >= 0 && i < n; i += backwards ? -1 : 1) {
        if (rows[static_cast<std::size_t>(i)].key == anchor) break;
        keys.push_back(rows[static_cast<std::size_t>(i)].key);
    }
    UpdatePicks(keys, picked, session);
}

bool AnyPicked(db::Session& session) {
    // One matching row settles the question, so the search stops there.
    db::Query q("TAV_WORK", "SELECT 1 FROM \"OBJECT.DB\" WHERE " + ofield::kIsSelectedFlag + " = 1 LIMIT 1",
                session);
    q.Open();
    return !q.IsEmpty();
}

}  // namespace qor::reports
