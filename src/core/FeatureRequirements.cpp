// Feature requirements of the project against the CPU code of its cabinets.
#include "core/FeatureRequirements.h"

#include <algorithm>

#include "core/CabinetWrites.h"
#include "core/CodeVersions.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::core {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;

namespace {

constexpr const char* kFeaturesWork = "TAV_WORK";
constexpr const char* kRequires = "\r\n   Requires Q-CPU Application Code Version ";

// A function-local static is built on first use, so a hook can be installed from any other static
// initialiser. The reference lets the setter assign to the same object that the notifier reads.
CpuVersionChangeHook& VersionChangeHook() {
    static CpuVersionChangeHook hook;
    return hook;
}

FeaturesPresenter& Presenter() {
    static FeaturesPresenter presenter;
    return presenter;
}

std::string OldestVersionOf(std::int64_t required) {
    return GetMVersionByRecommended(moduletype::kCpuFamily, 0, required, false, false);
}

}  // namespace

void SetCpuVersionChangeHook(CpuVersionChangeHook hook) { VersionChangeHook() = std::move(hook); }
void NotifyCpuVersionChange(int cabinet, const std::string& oldVersion, const std::string& newVersion) {
    if (VersionChangeHook() && oldVersion != newVersion) VersionChangeHook()(cabinet, oldVersion, newVersion);
}
void SetFeaturesPresenter(FeaturesPresenter presenter) { Presenter() = std::move(presenter); }

TFeaturesModel::TFeaturesModel(db::Session& session) : session_(session) {
    if (Exists("CABINET.DB")) {
        // Takes the highest cabinet number rather than a row count, because the loops below run
        // over the numbers 1 to cabinetCount_. MAX over an empty table is null, which leaves the
        // count at 0, and Evaluate then finds nothing to do.
        db::Query q(kFeaturesWork, "SELECT MAX(" + cabinetfield::kCabinetNumber + ") FROM \"CABINET.DB\"",
                    session_);
        q.Open();
        if (!q.IsEmpty() && !q.Fields(0).IsNull()) cabinetCount_ = static_cast<int>(q.Fields(0).AsInteger());
    }
}

bool TFeaturesModel::Exists(std::string_view table) const {
    return db::Table(kFeaturesWork, table, session_).Exists();
}

// Does not test whether the table exists; the callers check that first with Exists. A result
// without rows counts as 0.
std::int64_t TFeaturesModel::Count(const std::string& sql) const {
    db::Query q(kFeaturesWork, sql, session_);
    q.Open();
    return q.IsEmpty() ? 0 : q.Fields(0).AsInteger();
}

// Finds the level in two steps: the cabinet's version text from CABINET.DB, then that version's
// rank in MVERSION.DB. If either row is missing the answer is kUnknownCpuLevel (32257), which lies
// below every level Evaluate requires, so such a cabinet counts as too old for each feature.
std::int64_t TFeaturesModel::GetCabinetCpuLevel(int cabinet) const {
    std::string version;
    {
        db::Query q(kFeaturesWork,
                    "SELECT " + cabinetfield::kCcuCodeVersion + " FROM \"CABINET.DB\" WHERE " +
                        cabinetfield::kCabinetNumber + " = ?",
                    session_);
        q.SetParam(1, cabinet);
        q.Open();
        if (q.IsEmpty()) return kUnknownCpuLevel;
        version = q.Fields(0).AsString().substr(0, 10);
    }
    db::Query q(
        "TAV_GLOBAL",
        "SELECT \"Recommended\" FROM \"MVERSION.DB\" WHERE \"Association\" = ? AND \"Data Type\" = 0 AND "
        "\"Version\" = ?",
        session_);
    db::BindValues(q, {moduletype::kCpuFamily, version});
    q.Open();
    return q.IsEmpty() ? kUnknownCpuLevel : q.Fields(0).AsInteger();
}

bool TFeaturesModel::HasTroubleZones() const {
    if (!Exists("ZONE.DB")) return false;
    db::Table t(kFeaturesWork, "ZONE.DB", session_);
    t.SetReadOnly(true);
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
        if (t.FieldByName("Trouble Enabled").AsBoolean()) return true;
    return false;
}

// A missing first row also counts as on. Evaluate reports a finding only when the mode is off, so
// unreadable or absent settings produce none.
bool TFeaturesModel::IsDegradedModeOn() const {
    try {
        db::Table t(kFeaturesWork, "PV_PROJ.DB", session_);
        t.SetReadOnly(true);
        t.Open();
        t.First();
        return t.Eof() || t.FieldByName("Degraded Mode").AsBoolean();
    } catch (const std::exception&) {
        return true;  // an unreadable row counts as standalone mode on
    }
}

bool TFeaturesModel::HasInstructionTextGroups() const {
    return Exists("TEXT.DB") && Count("SELECT COUNT(*) FROM \"TEXT.DB\"") > 0;
}

// Two conditions must hold: the project has a secondary language (a missing table, row or value,
// or 0, means it has none), and the cabinet has at least one Q-GROD row. The inner block ends the
// table's use before the query runs.
bool TFeaturesModel::HasBilingualFirephone(int cabinet) const {
    {
        db::Table t(kFeaturesWork, "PV_PROJ.DB", session_);
        if (!t.OpenReadOnlyIfExists()) return false;
        t.First();
        if (t.Eof() || t.FieldByName("Secondary LGID").IsNull() ||
            t.FieldByName("Secondary LGID").AsInteger() == 0)
            return false;
    }
    db::Query q(kFeaturesWork,
                "SELECT COUNT(*) FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ? AND " +
                    dovfield::kDovType + " = 'Q-GROD'",
                session_);
    q.SetParam(1, cabinet);
    q.Open();
    return q.Fields(0).AsInteger() > 0;
}

// Counts the rows per device, a device being cabinet, slot, address and function flag together.
// Sorting the counts downwards and keeping one row leaves the largest, so a single comparison
// answers for all devices. With limit 5, a device listed 6 times gives true and one listed 5 times
// gives false. A groupDov of 0 drops the WHERE clause, and then no parameter may be bound.
bool TFeaturesModel::DeviceInMoreGroups(int limit, std::string_view tableName, int groupDov) const {
    if (!Exists(tableName)) return false;
    // One grouped count instead of a count per row.
    db::Query q(
        kFeaturesWork,
        "SELECT COUNT(*) FROM \"" + std::string(tableName) + "\"" +
            (groupDov != 0 ? std::string(" WHERE " + logicdevfield::kGroupDov + " = ?") : std::string()) +
            " GROUP BY \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\" "
            "ORDER BY 1 DESC LIMIT 1",
        session_);
    if (groupDov != 0) q.SetParam(1, groupDov);
    q.Open();
    return !q.IsEmpty() && q.Fields(0).AsInteger() > limit;
}

bool TFeaturesModel::PartitionsExist() const {
    return Exists("PARTITION.DB") && Count("SELECT COUNT(*) FROM \"PARTITION.DB\"") > 0;
}

bool TFeaturesModel::HasMsgAnnunciationDisplays() const {
    return Exists("OBJECT.DB") &&
           Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " IN (" +
                 db::SqlNumber<okind::kLargeDisplay> + ", " + db::SqlNumber<okind::kLargeDisplay2> + ")") > 0;
}

void TFeaturesModel::AddEntry(int cabinet, std::int64_t required, std::string text, bool mandatory) {
    TMicroCodeInfo entry{
        cabinet, GetMVersionByRecommended(moduletype::kCpuFamily, 0, required, true, false).substr(0, 8),
        required, mandatory, std::move(text)};
    // Inserts before the first entry of a higher cabinet, which keeps the list sorted by cabinet
    // and, within one cabinet, in the order of adding. Adding cabinet 0 to a list of 0, 0, 2 puts
    // the new entry third. ReduceUpdates relies on the latest entry of a cabinet standing last.
    auto at =
        std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.Cabinet > cabinet; });
    entries_.insert(at, std::move(entry));
}

// Boils the findings down to at most one row per cabinet number, with 0 standing for all cabinets.
// The cabinet 0 row survives in every case, so the result is never empty and starts with it.
void TFeaturesModel::ReduceUpdates() {
    mandatoryCount_ = 0;
    maxRequired_ = kUnknownCpuLevel;
    for (const auto& e : entries_)
        if (e.Mandatory && e.Required > maxRequired_) {
            ++mandatoryCount_;
            maxRequired_ = e.Required;
        }
    // This textless entry carries the highest mandatory level, or kUnknownCpuLevel when nothing is
    // mandatory. Being added last, it is the first one the backward walk meets for cabinet 0.
    AddEntry(0, maxRequired_, {}, false);
    std::int64_t allLevel = kUnknownCpuLevel;
    std::vector<TMicroCodeInfo> kept;
    for (int k = 0; k <= cabinetCount_; ++k) {
        std::vector<TMicroCodeInfo> run;
        for (const auto& e : entries_)
            if (e.Cabinet == k) run.push_back(e);
        if (run.empty()) continue;
        const bool anyMandatory =
            std::any_of(run.begin(), run.end(), [](const auto& e) { return e.Mandatory; });
        // Without a mandatory entry of its own, a cabinet must reach the overall mandatory level
        // to keep its row. If the mandatory level is 32768, an optional 32512 for cabinet 2 is
        // dropped, since the upgrade of all cabinets covers it; if it is 32258, the row stays.
        std::int64_t threshold = maxRequired_;
        if (anyMandatory) {
            threshold = 0;
            for (const auto& e : run)
                if (e.Mandatory) threshold = std::max(threshold, e.Required);
        }
        // Walks backwards so that the latest qualifying entry wins, and stops there to keep one
        // row per cabinet. The kept copy becomes mandatory if any entry of its cabinet was.
        for (auto it = run.rbegin(); it != run.rend(); ++it) {
            if (it->Required >= allLevel && it->Required >= threshold) {
                TMicroCodeInfo entry = *it;
                entry.Mandatory = anyMandatory;
                kept.push_back(std::move(entry));
                if (k == 0 && anyMandatory) allLevel = threshold;
                break;
            }
        }
    }
    entries_ = std::move(kept);
}

// The oldest cabinet decides: a feature is examined only if the lowest level is below what it
// requires. With a lowest level of 32512, the checks for 32258 and 32512 are skipped and those
// from 32768 upwards are made. When it returns true, the recommendations, ticks and versions of an
// earlier evaluation are left as they were.
bool TFeaturesModel::Evaluate(int checkMask) {
    entries_.clear();
    std::int64_t lowest = kNewestCpuLevel;
    int current = 0;
    for (int n = 1; n <= cabinetCount_; ++n) {
        const std::int64_t level = GetCabinetCpuLevel(n);
        if (level >= kNewestCpuLevel) ++current;
        lowest = std::min(lowest, level);
    }
    // Every cabinet is at the newest level or beyond, so no table needs to be searched. This also
    // covers a project without cabinets, where both numbers are 0.
    if (current == cabinetCount_) return true;

    // Stands first in each condition below, so the table searches run only for features that were
    // asked for and could fail. The bilingual check passes false for allBitCounts and therefore
    // needs its own mask bit.
    auto wanted = [&](int bit, std::int64_t required, bool allBitCounts = true) {
        return lowest < required &&
               ((checkMask & bit) != 0 || (allBitCounts && (checkMask & kFeatureAll) != 0));
    };
    auto mandatory = [&](std::int64_t required, const std::string& text) {
        maxRequired_ = required;
        AddEntry(0, required, text + kRequires + OldestVersionOf(required) + " or higher.\r\n", true);
    };
    if (wanted(kFeatureTroubleZones, 32258) && HasTroubleZones()) mandatory(32258, "* Trouble Zones found.");
    if (wanted(kFeatureDegradedMode, 32512) && !IsDegradedModeOn())
        mandatory(32512, "* Degraded Mode disabled.");
    if (wanted(kFeatureInstructionText, 32512) && HasInstructionTextGroups())
        mandatory(32512, "* Instruction Text Groups found.");
    // The one finding made per cabinet, and an optional one: the row names the cabinet and is not
    // mandatory.
    if (wanted(kFeatureBilingualFirephone, 32512, false)) {
        for (int n = 1; n <= cabinetCount_; ++n) {
            if (!HasBilingualFirephone(n)) continue;
            AddEntry(n, 32512,
                     "* Potential Bilingual Firephone located in Cabinet " + std::to_string(n) +
                         ".\r\n   To use this feature, use Q-CPU Application Code Version " +
                         OldestVersionOf(32512) + " or higher.\r\n",
                     false);
            AddEntry(0, kNewestCpuLevel, {}, false);
        }
    }
    if (wanted(kFeatureTextGroupDevices, 32768) && DeviceInMoreGroups(1, "LOGICDEV.DB", 24))
        mandatory(32768, "* Device found in more than 1 Instruction Text Group.");
    if (wanted(kFeatureAndGroupDevices, 32768) && DeviceInMoreGroups(5, "LOGICDEV.DB", 27))
        mandatory(32768, "* Device found in more than 5 AND Groups.");
    // A groupDov of 0 makes this count all rows of the matrix table, whereas the two checks above
    // look only at rows of one group kind.
    if (wanted(kFeatureMatrixGroupDevices, 32768) && DeviceInMoreGroups(5, "MATRXDEV.DB", 0))
        mandatory(32768, "* Device found in more than 5 Matrix Groups.");
    if (wanted(kFeaturePartitions, 33283) && PartitionsExist()) mandatory(33283, "* Partitions found.");
    if (wanted(kFeatureMsgAnnunciationDisplays, 33541) && HasMsgAnnunciationDisplays()) {
        // Without project data the text falls back to Q-LCDXL; the && keeps ProjectData() from
        // being called in that case.
        const bool market10 = ProjectDataExists() && ProjectData().IsMarket10();
        mandatory(33541, std::string("* ") + (market10 ? "Q-LCD-AU2" : "Q-LCDXL") + "(s) were found.");
    }
    if (entries_.empty()) return true;
    recommendations_.clear();
    // Must run before ReduceUpdates, which drops entries together with their texts and keeps a
    // textless one for cabinet 0.
    for (const auto& e : entries_) recommendations_ += e.Text;
    ReduceUpdates();
    // Sized after the reduction, so that ticks and versions line up with the remaining rows by
    // index. Row 0 exists because ReduceUpdates keeps the cabinet 0 entry.
    ticked.assign(entries_.size(), false);
    ticked[0] = true;
    versions.clear();
    for (const auto& e : entries_) versions.push_back(e.Version);
    return false;
}

std::string TFeaturesModel::RowCaption(const TMicroCodeInfo& entry) {
    return "Upgrade " +
           (entry.Cabinet == 0 ? std::string("all cabinets") : "cabinet " + std::to_string(entry.Cabinet)) +
           " to Q-CPU Application Code version:";
}

std::vector<std::string> TFeaturesModel::VersionChoices(const TMicroCodeInfo& entry) const {
    std::vector<std::string> choices;
    // The second column is queried only when no version has a sufficient "Recommended" rank, so
    // the two lists are never mixed.
    for (const char* column : {"Recommended", "Compatible With"}) {
        db::Query q(
            "TAV_GLOBAL",
            std::string("SELECT \"Version\" FROM \"MVERSION.DB\" WHERE \"Association\" = ? AND \"Data Type\" "
                        "= 0 AND \"") +
                column + "\" >= ? ORDER BY \"Version\"",
            session_);
        db::BindValues(q, {moduletype::kCpuFamily, entry.Required});
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) choices.push_back(q.Fields(0).AsString());
        if (!choices.empty()) break;
    }
    return choices;
}

// Applies the ticked rows in list order. The row for all cabinets comes first, so a ticked row for
// a single cabinet overrides it there. The result is worked out after the writes, so an answer of
// Cancel does not mean that nothing was written.
ui::ModalResult TFeaturesModel::OkClick() {
    int tickedCount = 0;
    for (std::size_t r = 0; r < entries_.size(); ++r) {
        // The dialog can change both public vectors, so their lengths are not taken for granted: a
        // missing tick counts as not ticked, and a missing version falls back to the entry's own.
        if (r >= ticked.size() || !ticked[r]) continue;
        ++tickedCount;
        const std::string version = r < versions.size() ? versions[r] : entries_[r].Version;
        const std::string boot =
            TVersionControl()
                .GetCompatibleVersion(moduletype::kCpuFamily, 0, 2, moduletype::kCpuFamily, version)
                .substr(0, 10);
        // The cabinets are collected first and the query's block is closed before writing, so no
        // cursor is open on CABINET.DB during the updates. The list is read anew for each row and
        // thus holds what an earlier row wrote.
        std::vector<std::pair<int, std::string>> previous;  // cabinet, its version until now
        {
            db::Query q(kFeaturesWork,
                        "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCcuCodeVersion +
                            " FROM \"CABINET.DB\" ORDER BY " + cabinetfield::kCabinetNumber,
                        session_);
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                const int cabinet = static_cast<int>(q.Fields(0).AsInteger());
                if (entries_[r].Cabinet == 0 || entries_[r].Cabinet == cabinet)
                    previous.emplace_back(cabinet, q.Fields(1).AsString());
            }
        }
        std::vector<std::pair<int, std::string>> changed;
        for (const auto& [cabinet, old] : previous) {
            WriteCabinetVersions(kFeaturesWork, cabinet,
                                 {{std::string(cabinetfield::kCcuCodeVersion), version},
                                  {std::string(cabinetfield::kCcuBootVersion), boot}},
                                 session_);
            // Cabinets that already had this version are written too, because their boot version
            // may differ, but they are not announced as changed.
            if (old != version) changed.emplace_back(cabinet, old);
        }
        // The routing follows once the table is free again: it changes CABINET.DB itself.
        for (const auto& [cabinet, old] : changed) NotifyCpuVersionChange(cabinet, old, version);
    }
    const bool firstTicked = !ticked.empty() && ticked[0];
    return firstTicked || tickedCount == mandatoryCount_ ? ui::ModalResult::OK : ui::ModalResult::Cancel;
}

// Evaluates once and shows the same model in every round, so the user's ticks and versions survive
// a repeat. With insist the loop ends only on OK, so the function can then return only true;
// otherwise the dialog appears once and its result decides.
bool CheckFeatureCompatibility(int checkMask, bool insist, db::Session& session) {
    TFeaturesModel model(session);
    if (model.Evaluate(checkMask)) return true;
    ui::ModalResult result;
    do {
        ui::Prompt().Beep();
        result = Presenter() ? Presenter()(model) : ui::Prompt().RunModal(model);
    } while (result != ui::ModalResult::OK && insist);
    return result == ui::ModalResult::OK;
}

}  // namespace qor::core
