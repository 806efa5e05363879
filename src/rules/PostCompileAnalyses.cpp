// The post-compile analyses.
#include "rules/PostCompileAnalyses.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "core/CommonRoutines.h"
#include "core/CompileObjectRows.h"
#include "core/ObjectKinds.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/helper/TextFit.h"
#include "rules/CompileData.h"
#include "rules/CompilerLog.h"
#include "rules/RulesInternal.h"

namespace qor::rules {

namespace okind = core::objectkind;

namespace {

// The analyses' flags, in the order of core::kScratchAnalysisFlags.
enum Flag {
    kActivatesSignal,
    kGetsActivated,
    kAlarmAccount,
    kSupAccount,
    kTroubleAccount,
    kAccountIsUsed,
    kFlagCount
};
// The flag arrays go to SetScratchAnalysisFlags by position, so the enum and kScratchAnalysisFlags
// must agree in order as well as in number. The assertion checks the number alone; a changed order
// would still compile and write marks under the wrong fields.
static_assert(kFlagCount == core::kScratchAnalysisFlags.size());

// A scratch object as read, with the flags the analysis gives it.
struct TempObject {
    // Not owned: it points into the compiler's rows or into the index CheckCorrelation loads
    // itself, so that vector must neither move nor end while the analysis runs.
    const ObjectRow* row;
    std::array<bool, kFlagCount> flags{};
    // The flags as they were read. CheckCorrelation compares them with `flags` at the end to find
    // the rows that need writing.
    std::array<bool, kFlagCount> stored{};
};

// The scratch objects in key order, found by binary search (no map of 100,000 keys to build).
struct Objects {
    // Must be sorted by Key, as Lookup searches it in halves. Nothing here sorts it: the order is
    // that of the rows it is filled from.
    std::vector<TempObject> rows;

    static auto Key(const TempObject& o) {
        return std::tie(o.row->cabinet, o.row->slot, o.row->address, o.row->flag, o.row->dov);
    }
    // The first row of the first four key fields; with `dov`, the row of all five.
    TempObject* Lookup(int cabinet, int slot, int address, const std::string& flag, const int* dov) {
        // The smallest int sorts before every other DOV value, so the search lands on the first
        // row of the four fields. With rows of DOV 3 and 7, no `dov` finds 3 and a `dov` of 7
        // finds 7; a `dov` of 5 lands on 7 and is refused by the test below.
        const int anyDov = std::numeric_limits<int>::min();
        const int d = dov ? *dov : anyDov;
        auto it = std::lower_bound(rows.begin(), rows.end(), std::tie(cabinet, slot, address, flag, d),
                                   [](const TempObject& o, const auto& key) { return Key(o) < key; });
        // lower_bound gives the first row not less than the key, which may belong to another
        // object, so the fields are compared again before the row is handed out.
        if (it == rows.end() || it->row->cabinet != cabinet || it->row->slot != slot ||
            it->row->address != address || it->row->flag != flag || (dov && it->row->dov != *dov))
            return nullptr;
        return &*it;
    }
    // The row of a key: for a cabinet other than 0 the first row of the first four fields, else (or when
    // none) the row of all five.
    TempObject* Find(int cabinet, int slot, int address, const std::string& flag, int dov) {
        // Outside cabinet 0 the first four fields decide and the caller's DOV value need not match
        // the stored one. In cabinet 0 the DOV value is part of the identity.
        if (cabinet != 0)
            if (TempObject* o = Lookup(cabinet, slot, address, flag, nullptr)) return o;
        return Lookup(cabinet, slot, address, flag, &dov);
    }
    // A key without a scratch object is passed over silently, so compiled rows may name objects
    // the scratch table does not hold.
    void Mark(int cabinet, int slot, int address, const std::string& flag, int dov, Flag f) {
        if (TempObject* o = Find(cabinet, slot, address, flag, dov)) o->flags[f] = true;
    }
};

// The compiled rows read through tables with their fields looked up once: cheaper than queries that
// copy every value.
// The rule and object of a compiled row, from the first six values in the order both tables are read.
template <class Row, class Read>
void ReadRuleAndPlace(Row& r, const Read& i) {
    r.sequence = i(0);
    r.ruleId = i(1);
    r.cabinet = i(2);
    r.slot = i(3);
    r.address = i(4);
    r.dov = i(5);
}

std::vector<RuleInRow> ReadRuleIn(const std::string& database, db::Session& session) {
    std::vector<RuleInRow> rows;
    db::Table t(database, "RULE_IN.DB", session);
    t.SetReadOnly(true);
    t.Open();
    // The position in this array is the index used below. The first six must stay in the order
    // ReadRuleAndPlace reads them, and a field added in between shifts the numbers after it.
    db::Field* f[10] = {&t.FieldByName("Rule Sequence"),    &t.FieldByName("Rule ID"),
                        &t.FieldByName("Cabinet Number"),   &t.FieldByName("Slot Position"),
                        &t.FieldByName("Device Address"),   &t.FieldByName("DOV Address"),
                        &t.FieldByName("Map Response"),     &t.FieldByName("Function Flag"),
                        &t.FieldByName("Activates Signal"), &t.FieldByName("Activates Account")};
    auto i = [&](int n) { return static_cast<int>(f[n]->AsInteger()); };
    for (t.First(); !t.Eof(); t.Next()) {
        RuleInRow r;
        ReadRuleAndPlace(r, i);
        r.mapResponse = i(6);
        r.flag = f[7]->AsString();
        r.activatesSignal = f[8]->AsBoolean();
        r.activatesAccount = f[9]->AsBoolean();
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<RoDevRow> ReadRoDev(const std::string& database, db::Session& session) {
    std::vector<RoDevRow> rows;
    db::Table t(database, "RO_DEV.DB", session);
    t.SetReadOnly(true);
    t.Open();
    db::Field* f[11] = {
        &t.FieldByName("Rule Sequence"), &t.FieldByName("Rule ID"),        &t.FieldByName("Cabinet Number"),
        &t.FieldByName("Slot Position"), &t.FieldByName("Device Address"), &t.FieldByName("DOV Address"),
        &t.FieldByName("Object Index"),  &t.FieldByName("Object Command"), &t.FieldByName("Function Flag"),
        &t.FieldByName("Output Device"), &t.FieldByName("SEND_MSG_STR")};
    auto i = [&](int n) { return static_cast<int>(f[n]->AsInteger()); };
    for (t.First(); !t.Eof(); t.Next()) {
        RoDevRow r;
        ReadRuleAndPlace(r, i);
        r.objectIndex = i(6);
        r.objectCommand = i(7);
        r.flag = f[8]->AsString();
        r.outputDevice = f[9]->AsBoolean();
        // A null field leaves the message unset, which differs from a message of no characters:
        // CheckDuplicateAccountMessages skips the unset ones.
        if (!f[10]->IsNull()) {
            const db::Bytes b = f[10]->AsBytes();
            r.message = std::string(b.begin(), b.end());
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace

// A view without ownership. It lets both analyses use the same code whether the rows are the
// compiler's own or were read back from the tables.
struct PostCompileAnalyses::Compiled {
    const std::vector<RuleInRow>& ruleIn;
    const std::vector<RoDevRow>& roDev;
};

namespace {
struct ReadBack {
    std::vector<RuleInRow> ruleIn;
    std::vector<RoDevRow> roDev;
};
}  // namespace

// The first call decides where the rows come from and later calls return the same view, so rows
// compiled after that call are not picked up from the tables. Vectors given by the compiler must
// outlive this object.
const PostCompileAnalyses::Compiled& PostCompileAnalyses::CompiledRows() {
    if (!compiled_) {
        if (settings_.compiledRows) {
            const auto [ins, outs] = settings_.compiledRows();
            compiled_ = std::make_shared<Compiled>(Compiled{*ins, *outs});
        } else {
            auto rows = std::make_shared<ReadBack>(ReadBack{ReadRuleIn(settings_.workDatabase, session_),
                                                            ReadRoDev(settings_.workDatabase, session_)});
            // The rows live as long as the view of them.
            compiled_ = std::shared_ptr<Compiled>(new Compiled{rows->ruleIn, rows->roDev},
                                                  [rows](Compiled* c) { delete c; });
        }
    }
    return *compiled_;
}

PostCompileAnalyses::PostCompileAnalyses(AnalysisSettings settings, db::Session& session)
    : settings_(std::move(settings)), session_(session) {}

// Made on the first call and kept in the settings, so the two analyses share one directory and a
// run that never asks for an account does not create it.
IDialerDirectory& PostCompileAnalyses::Dialer() {
    if (!settings_.dialer)
        settings_.dialer =
            MakeTableDialerDirectory(settings_.workDatabase, settings_.globalDatabase, session_);
    return *settings_.dialer;
}

// Pairs each message sent to an account with the inputs of its rule, sorts the pairs so that equal
// ones meet, and compares neighbours. The old 402 rows go first, so a repeated run does not add to
// them. Three devices with one account and message give two warnings: first with second, second
// with third.
int PostCompileAnalyses::CheckDuplicateAccountMessages() {
    DeleteCoEventMessages(402, 402, settings_.workDatabase, session_);
    struct Entry {
        std::int64_t account;
        std::string message;
        std::int64_t device;
        int sequence;
    };
    std::vector<Entry> entries;
    std::map<std::pair<int, int>, std::vector<const RuleInRow*>> inputsOfRule;
    const auto& ruleIn = CompiledRows().ruleIn;
    for (const auto& out : CompiledRows().roDev) {
        if (!out.message) continue;
        // Filled at the first row that carries a message, so a project without account messages
        // does not pay for the index.
        if (inputsOfRule.empty())
            for (const auto& r : ruleIn) inputsOfRule[{r.sequence, r.ruleId}].push_back(&r);
        const auto it = inputsOfRule.find({out.sequence, out.ruleId});
        if (it == inputsOfRule.end()) continue;
        // Places are packed into one number for sorting and comparing. Cabinet 2, slot 3, address
        // 15 becomes 2,030,015. The account uses its slot in the middle part, the device its DOV
        // value.
        for (const RuleInRow* in : it->second)
            entries.push_back(
                Entry{std::int64_t{out.cabinet} * 1000000 + std::int64_t{out.slot} * 10000 + out.address,
                      *out.message,
                      std::int64_t{in->cabinet} * 1000000 + std::int64_t{in->dov} * 10000 + in->address,
                      out.sequence});
    }
    // Equal account and message next to each other; the order of the rules within them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // The message sorts within the account and nothing else is compared. The stable sort then
        // leaves equal pairs in the order of the compiled rows, which fixes the device named first
        // in the warning.
        return std::tie(a.account, a.message) < std::tie(b.account, b.message);
    });
    std::map<int, std::string> ruleLabels;
    if (!entries.empty()) {
        db::Query q(settings_.workDatabase, "SELECT \"Rule Sequence\", \"Rule Label\" FROM \"RULE.DB\"",
                    session_);
        q.Open();
        // emplace keeps the first label found for a rule sequence; a later row with the same
        // number does not replace it.
        for (q.First(); !q.Eof(); q.Next())
            ruleLabels.emplace(static_cast<int>(q.Fields(0).AsInteger()),
                               helper::FitText(q.Fields(1).AsString(), 40));
    }
    const bool ignoreTap = settings_.ignoreTapWarnings
                               ? settings_.ignoreTapWarnings()
                               : core::TPreference(session_).GetBoolPreference("IgnoreTAPWarnings");
    auto deviceText = [](std::int64_t id) {
        char buf[32];
        // Eight digits with leading zeros keep the parts readable: 2030015 is shown as 02030015,
        // cabinet 02, DOV 03, address 0015.
        std::snprintf(buf, sizeof buf, "%08lld", static_cast<long long>(id));
        return std::string(buf);
    };
    int warnings = 0;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const Entry& prev = entries[i - 1];
        const Entry& e = entries[i];
        if (e.account != prev.account || e.message != prev.message) continue;
        // Undoes the packing: 2030015 gives cabinet 2, then 30015 / 10000 = 3 for the slot, and 15
        // for the account. This holds while the slot stays below 100 and the address below 10,000.
        const int cabinet = static_cast<int>(e.account / 1000000);
        const int slot = static_cast<int>((e.account % 1000000) / 10000);
        const int account = static_cast<int>(e.account % 10000);
        const int protocol = Dialer().AccountProtocol(cabinet, slot, account);
        // The protocol belongs to the account, so with the preference set every pair of a TAP
        // account is left out of both the log and the returned number.
        if (protocol == kProtocolTap && ignoreTap) continue;
        // The message is shown with its macros expanded for the account's protocol, although the
        // comparison above used the text as compiled. "#" is turned back into the "_" the user
        // typed.
        const std::string description =
            "Account: (" + Dialer().AccountLabel(cabinet, slot, account) + ")   Message: \"" +
            core::ReplaceChar(Dialer().ExpandMacros(protocol, e.message), '#', '_') + "\"\r\nDevice: (" +
            deviceText(prev.device) + ") in Rule: [" + ruleLabels[prev.sequence] + "] and \r\nDevice: (" +
            deviceText(e.device) + ") in Rule: [" + ruleLabels[e.sequence] + "]";
        LogCompilerMessage(settings_.workDatabase, kPriorityWarning, description, kTypeDuplicateAcctMsg, 402,
                           session_);
        ++warnings;
    }
    return warnings;
}

// Works in a fixed order: mark objects from the compiled rows, let groups hand their marks to
// members, log what is still unmarked, then store the marks. Logging before the groups are done
// would report members that are covered through their group.
std::pair<int, int> PostCompileAnalyses::CheckCorrelation() {
    // The caller's hook takes precedence over the open project. With neither of them the state is
    // simply not recorded.
    auto setAllow = [&](bool allow) {
        if (settings_.setAllowDbConversion)
            settings_.setAllowDbConversion(allow);
        else if (core::ProjectDataExists())
            core::ProjectData().AllowDBConversion = allow;
    };
    // Disallowed until the analysis has run to its end: a failure part way must not let the CPU
    // databases be built from rules whose smoke control was never checked.
    setAllow(false);
    const bool market3or4 = settings_.isMarket3or4
                                ? settings_.isMarket3or4()
                                : core::ProjectDataExists() && core::ProjectData().IsMarket3or4();
    // Indexed by the priority of the logged message, so the priorities used below must stay under
    // 3.
    int counts[3] = {0, 0, 0};
    bool smokeProblem = false;

    Objects objects;
    // Runs parallel to objects.rows: entry n is the row number of object n. Both are filled in the
    // same loop and must not be reordered separately.
    std::vector<std::int64_t> rowIds;
    // The scratch objects: those the compiler has read already, or read here.
    ObjectIndex own;
    // `own` is declared outside the branch because the objects point into its rows until the end
    // of the method.
    const std::vector<ObjectRow>* scratch = settings_.scratchObjects ? settings_.scratchObjects() : nullptr;
    if (!scratch) {
        own.Load(settings_.tempDatabase, session_);
        scratch = &own.Rows();
    }
    objects.rows.reserve(scratch->size());
    for (const ObjectRow& r : *scratch) {
        // Both copies start from the stored marks. The analysis sets flags and does not clear
        // them, so a mark that was already set stays set.
        objects.rows.push_back(TempObject{&r, r.marks, r.marks});
        rowIds.push_back(r.rowId);
    }
    // Without an account other than paging ones, neither the account marks nor the account
    // messages 392 to 397 are produced.
    const bool accounts = Dialer().AnyNonPagingAccount();
    const auto& ruleIn = CompiledRows().ruleIn;
    const auto& roDev = CompiledRows().roDev;

    for (const auto& r : ruleIn)
        if (r.activatesSignal) objects.Mark(r.cabinet, r.slot, r.address, r.flag, r.dov, kActivatesSignal);
    std::map<std::pair<int, int>, std::vector<const RuleInRow*>> inputsOfRule;
    for (const auto& out : roDev) {
        // For these rows the mark travels backwards: if the object the rule acts on already
        // activates a signal, the inputs of that rule do too. The direct marks must therefore be
        // set before this loop.
        if (out.objectCommand != 1 || out.objectIndex != 42) continue;
        if (inputsOfRule.empty())
            for (const auto& r : ruleIn) inputsOfRule[{r.sequence, r.ruleId}].push_back(&r);
        // Looked up with all five key fields, unlike Mark, so an object with another DOV value is
        // not taken for it.
        const TempObject* list = objects.Lookup(out.cabinet, out.slot, out.address, out.flag, &out.dov);
        if (!list || !list->flags[kActivatesSignal]) continue;
        for (const RuleInRow* in : inputsOfRule[{out.sequence, out.ruleId}])
            objects.Mark(in->cabinet, in->slot, in->address, in->flag, in->dov, kActivatesSignal);
    }
    // The map response chooses the mark: 2 gives the alarm account, 128 the supervisory account
    // flag, and other values the trouble account.
    if (accounts)
        for (const auto& r : ruleIn)
            if (r.activatesAccount)
                objects.Mark(r.cabinet, r.slot, r.address, r.flag, r.dov,
                             r.mapResponse == 2     ? kAlarmAccount
                             : r.mapResponse == 128 ? kSupAccount
                                                    : kTroubleAccount);
    for (const auto& out : roDev) {
        // The DOV value passed is 0. It plays no part outside cabinet 0, while in cabinet 0 it
        // matches just the objects whose own DOV value is 0.
        if (out.outputDevice) objects.Mark(out.cabinet, out.slot, out.address, out.flag, 0, kGetsActivated);
        if (accounts && out.objectIndex == 40)
            objects.Mark(out.cabinet, out.slot, out.address, out.flag, 0, kAccountIsUsed);
    }
    // Groups pass their flags on to their members.
    {
        // Members are keyed by the group's DOV value and address. The matrix table is read without
        // a group DOV field, so its rows are filed under 28, the value the group loop looks for.
        std::map<std::pair<int, int>, std::vector<std::tuple<int, int, int, std::string>>> logicMembers,
            matrixMembers;
        if (db::Table t(settings_.workDatabase, "LOGICDEV.DB", session_); t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next())
                logicMembers[{IntField(t, "Group DOV"), IntField(t, "Group Address")}].emplace_back(
                    IntField(t, "Cabinet Number"), IntField(t, "Slot Position"),
                    IntField(t, "Device Address"), t.FieldByName("Function Flag").AsString());
        if (db::Table t(settings_.workDatabase, "MATRXDEV.DB", session_); t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next())
                matrixMembers[{28, IntField(t, "Group Address")}].emplace_back(
                    IntField(t, "Cabinet Number"), IntField(t, "Slot Position"),
                    IntField(t, "Device Address"), t.FieldByName("Function Flag").AsString());
        for (std::size_t g = 0; g < objects.rows.size(); ++g) {
            // A copy, so that marking a member cannot change the flags being handed out even when
            // the group is listed among its own members.
            const TempObject group = objects.rows[g];
            const int tav = group.row->tavIndex;
            if (tav != okind::kAnd && tav != okind::kMatrix && tav != okind::kZone) continue;
            // What a member does as an input is inherited. Being activated and being a used
            // account are not passed on, since they describe the object itself.
            const Flag passed[] = {kActivatesSignal, kAlarmAccount, kSupAccount, kTroubleAccount};
            if (std::none_of(std::begin(passed), std::end(passed), [&](Flag f) { return group.flags[f]; }))
                continue;
            const int kind = group.row->dov;
            const auto& source = kind == 28 ? matrixMembers : logicMembers;
            if (kind != 25 && kind != 27 && kind != 28) continue;
            const auto members = source.find({kind, group.row->address});
            if (members == source.end()) continue;
            for (const auto& [c, s, a, f] : members->second) {
                TempObject* member = objects.Lookup(c, s, a, f, nullptr);
                if (!member) continue;
                for (Flag flag : passed)
                    if (group.flags[flag]) member->flags[flag] = true;
            }
        }
    }

    DeleteCoEventMessages(390, 397, settings_.workDatabase, session_);
    // The first object of a kind in key order, or null when the project has none. The callers
    // below must allow for null.
    auto firstOf = [&](int tav) -> const TempObject* {
        for (const auto& o : objects.rows)
            if (o.row->tavIndex == tav) return &o;
        return nullptr;
    };
    auto reports = [&](int tav) {
        const TempObject* o = firstOf(tav);
        return o && (o->flags[kAlarmAccount] || o->flags[kSupAccount] || o->flags[kTroubleAccount]);
    };
    // One object of kind 107 that activates a signal covers the whole project: message 390 is then
    // not logged for any object.
    const bool cao = firstOf(107) && firstOf(107)->flags[kActivatesSignal];
    // These objects also answer for the whole project: a reporting 107 silences 392, a 109
    // silences 393, and either 110 or 174 silences 394. They are worked out once, before the loop
    // over the objects.
    const bool r107 = reports(107), r109 = reports(109), r110 = reports(110), r174 = reports(174);
    for (const auto& object : objects.rows) {
        const ObjectRow& o = *object.row;
        const auto& flags = object.flags;
        if (settings_.processMessages) settings_.processMessages();
        std::string description;
        auto log = [&](int number, std::string_view type, int priority) {
            // Built at the object's first finding and reused for its later ones, so objects
            // without findings cost no text.
            if (description.empty()) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "Cabinet: %d, Slot: %d, Device: %d, Label: ", o.cabinet,
                              o.slot, o.address);
                description = buf + core::ReplaceChar(o.label, '#', '_');
            }
            LogCompilerMessage(settings_.workDatabase, priority, description, type, number, session_);
            ++counts[priority];
        };
        if (accounts) {
            if (!r107 && o.isAlarm && !flags[kAlarmAccount]) log(392, kTypeAcctCorrelation, kPriorityWarning);
            if (!r109 && o.isSup && !flags[kSupAccount]) log(393, kTypeAcctCorrelation, kPriorityWarning);
            if (!r110 && !r174 && o.isTrouble && !flags[kTroubleAccount])
                log(394, kTypeAcctCorrelation, kPriorityWarning);
            // Guard patrols and check-in devices need an alarm account mark of their own; a
            // reporting object of kind 107 does not excuse them.
            if (o.tavIndex == okind::kGuardPatrol && !flags[kAlarmAccount])
                log(396, kTypeAcctCorrelation, kPriorityWarning);
            if (o.tavIndex == okind::kCheckInDevice && !flags[kAlarmAccount])
                log(397, kTypeAcctCorrelation, kPriorityWarning);
            // A TAP account without a rule is not reported. The directory is asked last, when the
            // account is already known to be unused.
            if (o.tavIndex == okind::kDialerAccount && !flags[kAccountIsUsed] &&
                Dialer().AccountProtocol(o.cabinet, o.slot, o.address) != kProtocolTap)
                log(395, kTypeAcctCorrelation, kPriorityWarning);
        }
        if (!cao && o.isAlarm && !o.caoCoverage && !flags[kActivatesSignal]) {
            // The market changes the priority and nothing more. Even where this is a warning, the
            // problem is remembered and keeps database conversion disallowed.
            log(390, kTypeSmkCtrlCorrelation, market3or4 ? kPriorityError : kPriorityWarning);
            smokeProblem = true;
        }
        if (o.isOutput && !flags[kGetsActivated]) log(391, kTypeSmkCtrlCorrelation, kPriorityWarning);
    }

    // The flags for the reports that read the scratch objects, written where they changed. Rows of
    // consecutive row numbers with the same flags go as one range, through one prepared statement:
    // the scratch table is written in key order, so a project's objects fall into long runs.
    {
        std::vector<std::size_t> order(objects.rows.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Sorts positions rather than the objects, whose key order Lookup depends on, and skips
        // the sort when the row numbers already ascend.
        if (!std::is_sorted(rowIds.begin(), rowIds.end()))
            std::sort(order.begin(), order.end(),
                      [&](std::size_t a, std::size_t b) { return rowIds[a] < rowIds[b]; });
        std::vector<core::ScratchAnalysisRange> ranges;
        // Takes the longest run from k with row numbers rising by one and equal flags. Rows 10, 11
        // and 12 with the same flags, of which just 11 changed, go out as the range 10 to 12;
        // rewriting 10 and 12 gives them the values they have. A gap in the numbers ends the run,
        // so a range never covers a row not seen here.
        for (std::size_t k = 0; k < order.size();) {
            const TempObject& first = objects.rows[order[k]];
            bool changed = first.flags != first.stored;
            std::size_t end = k + 1;
            while (end < order.size() && rowIds[order[end]] == rowIds[order[end - 1]] + 1 &&
                   objects.rows[order[end]].flags == first.flags) {
                changed = changed || objects.rows[order[end]].flags != objects.rows[order[end]].stored;
                ++end;
            }
            if (changed) ranges.push_back({first.flags, rowIds[order[k]], rowIds[order[end - 1]]});
            k = end;
        }
        if (!ranges.empty()) {
            // The ranges are committed together, so a failure part way does not leave some objects
            // with new marks and others with old ones.
            db::Transaction tx(session_, {session_.ResolveTablePath(settings_.tempDatabase, "OBJECT.DB")});
            core::SetScratchAnalysisFlags(settings_.tempDatabase, ranges, session_);
            tx.Commit();
        }
    }
    // Comes after the marks are stored, so an exception while writing them also leaves conversion
    // disallowed.
    setAllow(!smokeProblem);
    return {counts[kPriorityError], counts[kPriorityWarning]};
}

}  // namespace qor::rules
