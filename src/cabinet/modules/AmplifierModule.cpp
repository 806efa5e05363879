// The amplifier's source unit, backup role and output type.
#include "cabinet/modules/AmplifierModule.h"

#include "cabinet/CabinetInternal.h"
#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;
namespace asmfield = core::asmfield;

namespace mt = core::moduletype;

using db::Value;

namespace {
using detail::kWork;
}  // namespace

// The module row has to be read first, because LoadSources works from its cabinet number and
// "Param 2". The session is held by reference, so it must outlive this object.
AmplifierModule::AmplifierModule(int cabinet, int slot, db::Session& session) : session_(session) {
    module_ = ReadRailModule(cabinet, slot, mt::IsAmplifier, session_);
    LoadSources();
}

// Models that take two slots have no output to configure. For them Apply ignores a chosen output
// type and leaves HARDZONE.DB and OBJECT.DB alone.
bool AmplifierModule::HasOutput() const { return !mt::IsTwoSlotAmplifier(module_.type); }

std::vector<std::string> AmplifierModule::OutputTypes() const {
    std::vector<std::string> types;
    // Several DEV_TYPE.DB rows can share one "Device Type"; DISTINCT offers the name once, and
    // Apply later settles which row's indexes it stands for.
    auto q = SelectBound(
        "TAV_GLOBAL",
        "SELECT DISTINCT \"Device Type\" FROM \"DEV_TYPE.DB\" WHERE \"Use With AMP\" = 1 ORDER BY "
        "\"Device Type\"",
        {}, session_);
    for (; !q->Eof(); q->Next()) types.push_back(q->Fields(0).AsString());
    return types;
}

// The output's type is stored as an index pair on hard zone 1, not as a name, so the pair is
// translated back for display. Without a zone row the text is empty.
std::string AmplifierModule::CurrentOutputType() const {
    auto q = SelectBound(
        kWork,
        "SELECT \"Tav Index\", \"CCU Index\" FROM \"HARDZONE.DB\" WHERE \"Cabinet Number\" = ?1 AND "
        "\"Slot Position\" = ?2 AND \"Hard Zone Number\" = 1",
        {module_.cabinet, module_.slot}, session_);
    return q->IsEmpty() ? std::string() : DeviceTypeName(IntField(*q, 0), IntField(*q, 1), session_);
}

// Queries DOV.DB on each call instead of keeping a list, so callers see what is stored at that
// moment. The order by slot and flag matters: LoadSources and PlanSourceAssignment both let the
// first matching amplifier decide.
std::vector<AmplifierModule::Amp> AmplifierModule::OtherAmplifiers() const {
    std::vector<Amp> amps;
    auto q = SelectBound(kWork,
                         "SELECT " + dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag + ", " +
                             dovfield::kDovLabel + ", " + dovfield::kParam1 + ", " + dovfield::kParam2 +
                             ", " + dovfield::kDovType + " FROM \"DOV.DB\" WHERE " +
                             dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kDovType +
                             " LIKE "
                             "'%' || ?2 || '%' ORDER BY " +
                             dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag,
                         {module_.cabinet, mt::kAmplifierFamily}, session_);
    for (; !q->Eof(); q->Next()) {
        Amp a{IntField(*q, 0), q->Fields(1).AsString(), q->Fields(2).AsString(), IntField(*q, 3),
              IntField(*q, 4)};
        if (!mt::IsAmplifier(q->Fields(5).AsString())) continue;  // LIKE ignores case; the type does not
        // An amplifier is identified by slot and function flag together, so a row in the same slot
        // with another flag still counts as a different one.
        if (a.slot == module_.slot && a.flag == module_.flag) continue;
        amps.push_back(std::move(a));
    }
    return amps;
}

// Leaves either a single entry for the amplifier's own cabinet or the full list of units, and
// picks the position selected at opening. A "Param 2" of 0, or none at all, means not assigned
// yet.
void AmplifierModule::LoadSources() {
    const int current = module_.cabinet;
    const int p = module_.param2.value_or(0);
    // The left join keeps a unit whose cabinet has no CABINET.DB row; its label is then empty. A
    // cabinet with two units appears twice, and the selection below takes the first.
    auto units =
        SelectBound(kWork,
                    "SELECT a." + asmfield::kCabinetNumber + ", COALESCE(c." + cabinetfield::kCabinetLabel +
                        ", '') FROM \"ASM.DB\" a LEFT "
                        "JOIN \"CABINET.DB\" c ON c." +
                        cabinetfield::kCabinetNumber + " = a." + asmfield::kCabinetNumber +
                        " ORDER BY "
                        "a." +
                        asmfield::kCabinetNumber + ", a." + asmfield::kSlotPosition,
                    {}, session_);
    std::vector<AudioSourceChoice> all;
    bool currentHasUnit = false;
    std::string currentLabel;
    for (; !units->Eof(); units->Next()) {
        AudioSourceChoice c{IntField(*units, 0), units->Fields(1).AsString()};
        if (c.cabinet == current) currentHasUnit = true, currentLabel = c.label;
        all.push_back(std::move(c));
    }
    // In cabinet 3, a stored 3 offers cabinet 3 alone, and so does a stored 0 when cabinet 3 has a
    // unit. A stored 5 falls through to the full list with 5 selected.
    if (p == current || (p == 0 && currentHasUnit)) {
        // The label can still be empty here, for instance when "Param 2" names this cabinet but
        // ASM.DB has no unit in it, so the loop above never met it.
        if (currentLabel.empty()) {
            auto q = SelectBound(kWork,
                                 "SELECT " + cabinetfield::kCabinetLabel + " FROM \"CABINET.DB\" WHERE " +
                                     cabinetfield::kCabinetNumber + " = ?1",
                                 {current}, session_);
            if (!q->IsEmpty()) currentLabel = q->Fields(0).AsString();
        }
        sources_ = {{current, currentLabel}};
        initialSource_ = 0;
        return;
    }
    sources_ = std::move(all);
    int want = p;
    // An unassigned amplifier is offered what its neighbours use: with others at 0 and 5, cabinet
    // 5 is proposed. If none is assigned, the first unit listed is taken. This only preselects;
    // nothing is written.
    if (want == 0) {
        for (const auto& a : OtherAmplifiers())
            if (a.param2 != 0) {
                want = a.param2;
                break;
            }
        if (want == 0 && !sources_.empty()) want = sources_.front().cabinet;
    }
    // If no listed unit is in the wanted cabinet, initialSource_ keeps its -1 and nothing is
    // selected.
    for (std::size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i].cabinet == want) {
            initialSource_ = static_cast<int>(i);
            break;
        }
}

// Positions outside the list, -1 included, give 0, the same value "Param 2" holds for an
// unassigned amplifier. A nonzero result therefore proves that the position is a valid index into
// sources_.
int AmplifierModule::SourceCabinet(int source) const {
    if (source < 0 || static_cast<std::size_t>(source) >= sources_.size()) return 0;
    return sources_[static_cast<std::size_t>(source)].cabinet;
}

int AmplifierModule::StoredParam2() const {
    auto q = SelectBound(kWork,
                         "SELECT " + dovfield::kParam2 + " FROM \"DOV.DB\" WHERE " +
                             dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition +
                             " = "
                             "?2 AND " +
                             dovfield::kFunctionFlag + " = ?3",
                         {module_.cabinet, module_.slot, Value(module_.flag)}, session_);
    return q->IsEmpty() ? 0 : IntField(*q, 0);
}

// Only works out what the choice would mean; the caller acts on it and passes the outcome to Apply
// as assignAll. Changing this amplifier from 2 to 3 gives ThisOnly when the others hold 3, All
// when they hold 0, and Ask when they hold 2.
SourceAssignment AmplifierModule::PlanSourceAssignment(int source) const {
    SourceAssignment plan;
    const int n = SourceCabinet(source);
    const int old = module_.param2.value_or(0);
    plan.cabinet = n;
    if (old == n) return plan;
    // Kept in a local because `differing` points into it.
    const auto others = OtherAmplifiers();
    const Amp* differing = nullptr;
    for (const auto& a : others)
        if (a.param2 != n) {
            differing = &a;
            break;
        }
    if (!differing) {
        plan.kind = SourceAssignment::Kind::ThisOnly;
    } else if (differing->param2 == 0) {
        plan.kind = SourceAssignment::Kind::All;
    } else {
        plan.kind = SourceAssignment::Kind::Ask;
        plan.question =
            "You have changed the HEB assignment for current amplifier.All amplifiers for current cabinet "
            "will be "
            "assigned to the HEB in " +
            (n != 0 ? sources_[static_cast<std::size_t>(source)].label : std::string()) +
            ". Please confirm new assignment.";
        // On No the list returns to this amplifier's stored cabinet or, if it had none, to the
        // first other amplifier's. The list cannot be empty here, since `differing` was found in
        // it.
        const int back = old != 0 ? old : others.front().param2;
        for (std::size_t i = 0; i < sources_.size(); ++i)
            if (sources_[i].cabinet == back) {
                plan.revertTo = static_cast<int>(i);
                break;
            }
    }
    return plan;
}

std::string AmplifierModule::CheckBackup(bool backup) const {
    if (backup && OtherAmplifiers().empty()) return kNoOtherAmplifiers;
    return "";
}

// The neighbours are read before anything is written, so their old roles are still known when
// notices are composed. CheckBackup is not repeated here; callers ask it first.
std::vector<std::string> AmplifierModule::Apply(const AmplifierChanges& ch) {
    std::vector<std::string> notices;
    const int c = module_.cabinet;
    const int n = SourceCabinet(ch.source);
    const auto others = OtherAmplifiers();
    // The column name becomes part of the SQL text, so pass only field constants; the values are
    // bound by number.
    auto setParam = [&](int slot, const std::string& flag, std::string_view field, int value) {
        ExecBoundSql(kWork,
                     "UPDATE \"DOV.DB\" SET \"" + std::string(field) + "\" = ?4 WHERE " +
                         dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition + " = ?2 AND " +
                         dovfield::kFunctionFlag +
                         " "
                         "= ?3",
                     {c, slot, Value(flag), value}, session_);
    };
    // Lists the three tables written below; a write to a further table belongs in this list too.
    db::Transaction tx(session_, WorkTableFiles({"DOV.DB", "HARDZONE.DB", "OBJECT.DB"}, session_));
    if (ch.assignAll)
        for (const auto& a : others) setParam(a.slot, a.flag, dovfield::kParam2, n);
    setParam(module_.slot, module_.flag, dovfield::kParam2, n);

    int mine = 0;
    // Taking the backup role makes every other amplifier a primary. If slot 6 held 2 and this one
    // takes over, slot 6 drops to 1 with a notice and this one gets 2.
    if (ch.backup) {
        mine = 2;
        for (const auto& a : others) {
            if (a.param1 == 2)
                notices.push_back("Amplifier " + a.label + " in slot " + std::to_string(a.slot) +
                                  " is no longer a backup.");
            setParam(a.slot, a.flag, dovfield::kParam1, 1);
        }
    } else {
        // Giving up or not having the role depends on the neighbours: if another is the backup,
        // this one is a primary and the others stay as they are. If none is, the whole cabinet
        // goes to 0.
        bool otherBackup = false;
        for (const auto& a : others) otherBackup = otherBackup || a.param1 == 2;
        if (otherBackup) {
            mine = 1;
        } else {
            for (const auto& a : others) setParam(a.slot, a.flag, dovfield::kParam1, 0);
        }
    }
    setParam(module_.slot, module_.flag, dovfield::kParam1, mine);

    if (HasOutput() && ch.output) {
        // When several rows share the type name, the lowest index pair wins; a name not found
        // stores 0 for both indexes.
        auto t =
            SelectBound("TAV_GLOBAL",
                        "SELECT \"Tav Index\", \"CCU Index\" FROM \"DEV_TYPE.DB\" WHERE \"Device Type\" = ?1 "
                        "ORDER BY \"Tav Index\", \"CCU Index\"",
                        {Value(*ch.output)}, session_);
        const int tav = t->IsEmpty() ? 0 : IntField(*t, 0);
        const int ccu = t->IsEmpty() ? 0 : IntField(*t, 1);
        ExecBoundSql(
            kWork,
            "UPDATE \"HARDZONE.DB\" SET \"Tav Index\" = ?3, \"CCU Index\" = ?4 WHERE \"Cabinet Number\" = "
            "?1 AND \"Slot Position\" = ?2 AND \"Hard Zone Number\" = 1",
            {c, module_.slot, tav, ccu}, session_);
        // A result of 0 means no output point existed at address 1 to change, so one is inserted.
        if (core::ChangeObjects(
                kWork, {.cabinet = c, .slot = module_.slot, .address = 1, .functionFlag = "L"},
                {.ccuIndex = Value(ccu), .tavIndex = tav, .labelEdit = true, .textEdited = 0}, session_) == 0)
            core::InsertObjectRow(kWork, core::NewObjectRow(c, module_.slot, 1, ccu, tav, "", "L"), session_);
    }
    tx.Commit();
    // Updated only after the commit, so a failure above leaves the members matching the tables.
    module_.param1 = mine;
    module_.param2 = n;
    return notices;
}

// Checks the stored value, not the chosen one, so a selection that was never applied still raises
// the question.
std::optional<std::string> AmplifierModule::UnassignedQuestion(int source) const {
    if (StoredParam2() != 0 || SourceCabinet(source) == 0) return std::nullopt;
    return "Amplifier was not assigned to the HEB. Do you want assign amplifier to the HEB in cabinet \"" +
           sources_[static_cast<std::size_t>(source)].label + "\"?";
}

// Writes this amplifier's row only; its neighbours keep their source.
void AmplifierModule::AssignSource(int source) {
    const int n = SourceCabinet(source);
    ExecBoundSql(kWork,
                 "UPDATE \"DOV.DB\" SET " + dovfield::kParam2 + " = ?4 WHERE " + dovfield::kCabinetNumber +
                     " = ?1 AND " + dovfield::kSlotPosition +
                     " = ?2 "
                     "AND " +
                     dovfield::kFunctionFlag + " = ?3",
                 {module_.cabinet, module_.slot, Value(module_.flag), n}, session_);
    module_.param2 = n;
}

}  // namespace qor::cabinet
