// The post-compile analyses.
#include "rules/PostCompileAnalyses.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "rules/CompileData.h"
#include "rules/CompilerLog.h"

namespace qor::rules {

namespace {

int Int(db::RecordSource& t, std::string_view f) { return static_cast<int>(t.FieldByName(f).AsInteger()); }

bool OpenReadOnly(db::Table& t) {
    if (!t.Exists()) return false;
    t.SetReadOnly(true);
    t.Open();
    return true;
}

std::string Underscores(std::string text) {
    std::replace(text.begin(), text.end(), '#', '_');
    return text;
}

enum Flag {
    kActivatesSignal,
    kGetsActivated,
    kAlarmAccount,
    kSupAccount,
    kTroubleAccount,
    kAccountIsUsed,
    kFlagCount
};
constexpr std::array<const char*, kFlagCount> kFlagFields = {"Activates Signal", "Gets Activated",
                                                             "Alarm Account",    "Sup Account",
                                                             "Trouble Account",  "Account Is Used"};

struct TempObject {
    int cabinet, slot, address, dov, tav;
    std::string flag, label;
    bool isAlarm, isSup, isTrouble, isOutput, caoCoverage;
    std::array<bool, kFlagCount> flags{};
    std::array<bool, kFlagCount> stored{};
};

// The scratch objects in key order, found by binary search (no map of 100,000 keys to build).
struct Objects {
    std::vector<TempObject> rows;

    static auto Key(const TempObject& o) { return std::tie(o.cabinet, o.slot, o.address, o.flag, o.dov); }
    // The first row of the first four key fields; with `dov`, the row of all five.
    TempObject* Lookup(int cabinet, int slot, int address, const std::string& flag, const int* dov) {
        const int anyDov = std::numeric_limits<int>::min();
        const int d = dov ? *dov : anyDov;
        auto it = std::lower_bound(rows.begin(), rows.end(), std::tie(cabinet, slot, address, flag, d),
                                   [](const TempObject& o, const auto& key) { return Key(o) < key; });
        if (it == rows.end() || it->cabinet != cabinet || it->slot != slot || it->address != address ||
            it->flag != flag || (dov && it->dov != *dov))
            return nullptr;
        return &*it;
    }
    // The row of a key: for a cabinet other than 0 the first row of the first four fields, else (or when
    // none) the row of all five.
    TempObject* Find(int cabinet, int slot, int address, const std::string& flag, int dov) {
        if (cabinet != 0)
            if (TempObject* o = Lookup(cabinet, slot, address, flag, nullptr)) return o;
        return Lookup(cabinet, slot, address, flag, &dov);
    }
    void Mark(int cabinet, int slot, int address, const std::string& flag, int dov, Flag f) {
        if (TempObject* o = Find(cabinet, slot, address, flag, dov)) o->flags[f] = true;
    }
};

// The compiled rows read through tables with their fields looked up once: cheaper than queries that
// copy every value.
std::vector<AnalysedRuleIn> ReadRuleIn(const std::string& database, db::Session& session) {
    std::vector<AnalysedRuleIn> rows;
    db::Table t(database, "RULE_IN.DB", session);
    t.SetReadOnly(true);
    t.Open();
    db::Field* f[10] = {&t.FieldByName("Rule Sequence"),    &t.FieldByName("Rule ID"),
                        &t.FieldByName("Cabinet Number"),   &t.FieldByName("Slot Position"),
                        &t.FieldByName("Device Address"),   &t.FieldByName("DOV Address"),
                        &t.FieldByName("Map Response"),     &t.FieldByName("Function Flag"),
                        &t.FieldByName("Activates Signal"), &t.FieldByName("Activates Account")};
    auto i = [&](int n) { return static_cast<int>(f[n]->AsInteger()); };
    for (t.First(); !t.Eof(); t.Next())
        rows.push_back(AnalysedRuleIn{i(0), i(1), i(2), i(3), i(4), i(5), i(6), f[7]->AsString(),
                                      f[8]->AsBoolean(), f[9]->AsBoolean()});
    return rows;
}

std::vector<AnalysedRoDev> ReadRoDev(const std::string& database, db::Session& session) {
    std::vector<AnalysedRoDev> rows;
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
        AnalysedRoDev r{
            i(0),        i(1), i(2), i(3), i(4), i(5), i(6), i(7), f[8]->AsString(), f[9]->AsBoolean(),
            std::nullopt};
        if (!f[10]->IsNull()) {
            const db::Bytes b = f[10]->AsBytes();
            r.message = std::string(b.begin(), b.end());
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace

struct PostCompileAnalyses::Compiled {
    std::vector<AnalysedRuleIn> ruleIn;
    std::vector<AnalysedRoDev> roDev;
};

const PostCompileAnalyses::Compiled& PostCompileAnalyses::CompiledRows() {
    if (!compiled_) {
        compiled_ = std::make_shared<Compiled>();
        if (settings_.compiledRows) {
            settings_.compiledRows(compiled_->ruleIn, compiled_->roDev);
        } else {
            compiled_->ruleIn = ReadRuleIn(settings_.workDatabase, session_);
            compiled_->roDev = ReadRoDev(settings_.workDatabase, session_);
        }
    }
    return *compiled_;
}

PostCompileAnalyses::PostCompileAnalyses(AnalysisSettings settings, db::Session& session)
    : settings_(std::move(settings)), session_(session) {}

IDialerDirectory& PostCompileAnalyses::Dialer() {
    if (!settings_.dialer)
        settings_.dialer =
            MakeTableDialerDirectory(settings_.workDatabase, settings_.globalDatabase, session_);
    return *settings_.dialer;
}

int PostCompileAnalyses::CheckDuplicateAccountMessages() {
    DeleteCoEventMessages(402, 402, settings_.workDatabase, session_);
    struct Entry {
        std::int64_t account;
        std::string message;
        std::int64_t device;
        int sequence;
    };
    std::vector<Entry> entries;
    std::map<std::pair<int, int>, std::vector<const AnalysedRuleIn*>> inputsOfRule;
    const auto& ruleIn = CompiledRows().ruleIn;
    for (const auto& r : ruleIn) inputsOfRule[{r.sequence, r.ruleId}].push_back(&r);
    for (const auto& out : CompiledRows().roDev) {
        if (!out.message) continue;
        const auto it = inputsOfRule.find({out.sequence, out.ruleId});
        if (it == inputsOfRule.end()) continue;
        for (const AnalysedRuleIn* in : it->second)
            entries.push_back(
                Entry{std::int64_t{out.cabinet} * 1000000 + std::int64_t{out.slot} * 10000 + out.address,
                      *out.message,
                      std::int64_t{in->cabinet} * 1000000 + std::int64_t{in->dov} * 10000 + in->address,
                      out.sequence});
    }
    // Equal account and message next to each other; the order of the rules within them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.account, a.message) < std::tie(b.account, b.message);
    });
    std::map<int, std::string> ruleLabels;
    if (!entries.empty()) {
        db::Query q(settings_.workDatabase, "SELECT \"Rule Sequence\", \"Rule Label\" FROM \"RULE.DB\"",
                    session_);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            ruleLabels.emplace(static_cast<int>(q.Fields(0).AsInteger()),
                               q.Fields(1).AsString().substr(0, 40));
    }
    const bool ignoreTap = settings_.ignoreTapWarnings
                               ? settings_.ignoreTapWarnings()
                               : core::TPreference(session_).GetBoolPreference("IgnoreTAPWarnings");
    auto deviceText = [](std::int64_t id) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%08lld", static_cast<long long>(id));
        return std::string(buf);
    };
    int warnings = 0;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const Entry& prev = entries[i - 1];
        const Entry& e = entries[i];
        if (e.account != prev.account || e.message != prev.message) continue;
        const int cabinet = static_cast<int>(e.account / 1000000);
        const int slot = static_cast<int>((e.account % 1000000) / 10000);
        const int account = static_cast<int>(e.account % 10000);
        const int protocol = Dialer().AccountProtocol(cabinet, slot, account);
        if (protocol == kProtocolTap && ignoreTap) continue;
        const std::string description = "Account: (" + Dialer().AccountLabel(cabinet, slot, account) +
                                        ")   Message: \"" + Underscores(e.message) + "\"\r\nDevice: (" +
                                        deviceText(prev.device) + ") in Rule: [" + ruleLabels[prev.sequence] +
                                        "] and \r\nDevice: (" + deviceText(e.device) + ") in Rule: [" +
                                        ruleLabels[e.sequence] + "]";
        LogCompilerMessage(settings_.workDatabase, kPriorityWarning, description, kTypeDuplicateAcctMsg, 402,
                           session_);
        ++warnings;
    }
    return warnings;
}

std::pair<int, int> PostCompileAnalyses::CheckCorrelation() {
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
    int counts[3] = {0, 0, 0};
    bool smokeProblem = false;

    Objects objects;
    std::vector<std::int64_t> rowIds;
    // The scratch objects: those the compiler has read already, or read here.
    ObjectIndex own;
    const std::vector<ObjectRow>* scratch = settings_.scratchObjects ? settings_.scratchObjects() : nullptr;
    if (!scratch) {
        own.Load(settings_.tempDatabase, session_);
        scratch = &own.Rows();
    }
    objects.rows.reserve(scratch->size());
    for (const ObjectRow& r : *scratch) {
        TempObject o{r.cabinet, r.slot,  r.address,   r.dov,      r.tavIndex,    r.flag,  r.label,
                     r.isAlarm, r.isSup, r.isTrouble, r.isOutput, r.caoCoverage, r.marks, r.marks};
        objects.rows.push_back(std::move(o));
        rowIds.push_back(r.rowId);
    }
    const bool accounts = Dialer().AnyNonPagingAccount();
    const auto& ruleIn = CompiledRows().ruleIn;
    const auto& roDev = CompiledRows().roDev;

    for (const auto& r : ruleIn)
        if (r.signal) objects.Mark(r.cabinet, r.slot, r.address, r.flag, r.dov, kActivatesSignal);
    std::map<std::pair<int, int>, std::vector<const AnalysedRuleIn*>> inputsOfRule;
    for (const auto& r : ruleIn) inputsOfRule[{r.sequence, r.ruleId}].push_back(&r);
    for (const auto& out : roDev) {
        if (out.objectCommand != 1 || out.objectIndex != 42) continue;
        const TempObject* list = objects.Lookup(out.cabinet, out.slot, out.address, out.flag, &out.dov);
        if (!list || !list->flags[kActivatesSignal]) continue;
        for (const AnalysedRuleIn* in : inputsOfRule[{out.sequence, out.ruleId}])
            objects.Mark(in->cabinet, in->slot, in->address, in->flag, in->dov, kActivatesSignal);
    }
    if (accounts)
        for (const auto& r : ruleIn)
            if (r.account)
                objects.Mark(r.cabinet, r.slot, r.address, r.flag, r.dov,
                             r.map == 2     ? kAlarmAccount
                             : r.map == 128 ? kSupAccount
                                            : kTroubleAccount);
    for (const auto& out : roDev) {
        if (out.outputDevice) objects.Mark(out.cabinet, out.slot, out.address, out.flag, 0, kGetsActivated);
        if (accounts && out.objectIndex == 40)
            objects.Mark(out.cabinet, out.slot, out.address, out.flag, 0, kAccountIsUsed);
    }
    // Groups pass their flags on to their members.
    {
        std::map<std::pair<int, int>, std::vector<std::tuple<int, int, int, std::string>>> logicMembers,
            matrixMembers;
        if (db::Table t(settings_.workDatabase, "LOGICDEV.DB", session_); OpenReadOnly(t))
            for (t.First(); !t.Eof(); t.Next())
                logicMembers[{Int(t, "Group DOV"), Int(t, "Group Address")}].emplace_back(
                    Int(t, "Cabinet Number"), Int(t, "Slot Position"), Int(t, "Device Address"),
                    t.FieldByName("Function Flag").AsString());
        if (db::Table t(settings_.workDatabase, "MATRXDEV.DB", session_); OpenReadOnly(t))
            for (t.First(); !t.Eof(); t.Next())
                matrixMembers[{28, Int(t, "Group Address")}].emplace_back(
                    Int(t, "Cabinet Number"), Int(t, "Slot Position"), Int(t, "Device Address"),
                    t.FieldByName("Function Flag").AsString());
        for (std::size_t g = 0; g < objects.rows.size(); ++g) {
            const TempObject group = objects.rows[g];
            if (group.tav != 70 && group.tav != 73 && group.tav != 75) continue;
            const Flag passed[] = {kActivatesSignal, kAlarmAccount, kSupAccount, kTroubleAccount};
            if (std::none_of(std::begin(passed), std::end(passed), [&](Flag f) { return group.flags[f]; }))
                continue;
            const int kind = group.dov;
            const auto& source = kind == 28 ? matrixMembers : logicMembers;
            if (kind != 25 && kind != 27 && kind != 28) continue;
            const auto members = source.find({kind, group.address});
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
    auto firstOf = [&](int tav) -> const TempObject* {
        for (const auto& o : objects.rows)
            if (o.tav == tav) return &o;
        return nullptr;
    };
    auto reports = [&](int tav) {
        const TempObject* o = firstOf(tav);
        return o && (o->flags[kAlarmAccount] || o->flags[kSupAccount] || o->flags[kTroubleAccount]);
    };
    const bool cao = firstOf(107) && firstOf(107)->flags[kActivatesSignal];
    const bool r107 = reports(107), r109 = reports(109), r110 = reports(110), r174 = reports(174);
    for (const auto& o : objects.rows) {
        if (settings_.processMessages) settings_.processMessages();
        std::string description;
        auto log = [&](int number, std::string_view type, int priority) {
            if (description.empty()) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "Cabinet: %d, Slot: %d, Device: %d, Label: ", o.cabinet,
                              o.slot, o.address);
                description = buf + Underscores(o.label);
            }
            LogCompilerMessage(settings_.workDatabase, priority, description, type, number, session_);
            ++counts[priority];
        };
        if (accounts) {
            if (!r107 && o.isAlarm && !o.flags[kAlarmAccount])
                log(392, kTypeAcctCorrelation, kPriorityWarning);
            if (!r109 && o.isSup && !o.flags[kSupAccount]) log(393, kTypeAcctCorrelation, kPriorityWarning);
            if (!r110 && !r174 && o.isTrouble && !o.flags[kTroubleAccount])
                log(394, kTypeAcctCorrelation, kPriorityWarning);
            if (o.tav == 72 && !o.flags[kAlarmAccount]) log(396, kTypeAcctCorrelation, kPriorityWarning);
            if (o.tav == 30 && !o.flags[kAlarmAccount]) log(397, kTypeAcctCorrelation, kPriorityWarning);
            if (o.tav == 96 && !o.flags[kAccountIsUsed] &&
                Dialer().AccountProtocol(o.cabinet, o.slot, o.address) != kProtocolTap)
                log(395, kTypeAcctCorrelation, kPriorityWarning);
        }
        if (!cao && o.isAlarm && !o.caoCoverage && !o.flags[kActivatesSignal]) {
            log(390, kTypeSmkCtrlCorrelation, market3or4 ? kPriorityError : kPriorityWarning);
            smokeProblem = true;
        }
        if (o.isOutput && !o.flags[kGetsActivated]) log(391, kTypeSmkCtrlCorrelation, kPriorityWarning);
    }

    // The flags for the reports that read the scratch objects, written where they changed: one statement
    // per set of flags and batch of rows, not one per row.
    {
        std::map<std::array<bool, kFlagCount>, std::vector<std::int64_t>> changed;
        for (std::size_t i = 0; i < objects.rows.size(); ++i)
            if (objects.rows[i].flags != objects.rows[i].stored)
                changed[objects.rows[i].flags].push_back(rowIds[i]);
        db::Transaction tx(session_, {session_.ResolveTablePath(settings_.tempDatabase, "OBJECT.DB")});
        constexpr std::size_t kBatch = 500;
        for (const auto& [flags, ids] : changed) {
            std::string set;
            for (int f = 0; f < kFlagCount; ++f)
                set += std::string(f ? ", \"" : "\"") + kFlagFields[f] + "\" = " + (flags[f] ? "1" : "0");
            for (std::size_t start = 0; start < ids.size(); start += kBatch) {
                const std::size_t end = std::min(ids.size(), start + kBatch);
                const std::string marks = db::ParameterMarks(1, end - start);
                db::Query u(session_);
                u.SetDatabaseName(settings_.tempDatabase);
                u.SetSQL("UPDATE \"OBJECT.DB\" SET " + set + " WHERE rowid IN (" + marks + ")");
                for (std::size_t i = start; i < end; ++i) u.SetParam(static_cast<int>(i - start + 1), ids[i]);
                u.ExecSQL();
            }
        }
        tx.Commit();
    }
    setAllow(!smokeProblem);
    return {counts[kPriorityError], counts[kPriorityWarning]};
}

}  // namespace qor::rules
