// Pre-fabricated texts: settings, length estimate and their application to objects.
#include "objects/PrefabLabels.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/CommonRoutines.h"
#include "core/LoopCardRoutines.h"
#include "core/ObjectRows.h"
#include "core/Preferences.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectData.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/MessageList.h"

namespace qor::objects {

namespace objectfield = core::objectfield;

namespace {

// Reads a numeric preference and puts `fallback` in place of a negative value. Zero counts as a
// real setting and is returned as it is, so a stored width or start of 0 survives loading.
int PrefWidth(const core::TPreference& prefs, std::string_view name, int fallback) {
    const int v = prefs.GetIntPreference(name);
    return v < 0 ? fallback : v;
}

// Anything other than FALSE, in either case, reads as true, so an empty or unknown text switches
// the option on.
bool PrefFlag(const core::TPreference& prefs, std::string_view name) {
    return !helper::EqualsNoCase(prefs.GetPreference(name), "FALSE");
}

// Joins without a separator: text "A" and old "B" give "AB" for Before, "BA" for After and "A" for
// Replace. Cancel would also fall to the default branch, but ApplyPrefab returns before it gets
// here.
std::string Combine(PrefabAction action, const std::string& text, const std::string& old) {
    switch (action) {
        case PrefabAction::Before:
            return text + old;
        case PrefabAction::After:
            return old + text;
        default:
            return text;
    }
}

}  // namespace

// The fallbacks here repeat the member defaults of PrefabSettings, so keep the two in step. The
// preference names must match those in SavePrefabSettings, or a saved value is not found again.
PrefabSettings LoadPrefabSettings(db::Session& session) {
    const core::TPreference prefs(session);
    PrefabSettings s;
    s.pageIndex = PrefWidth(prefs, "PrefabIndex", 0);
    s.start = PrefWidth(prefs, "PrefabStartStar", 1);
    s.starWidth = PrefWidth(prefs, "PrefabStarWidth", 1);
    s.numberWidth = PrefWidth(prefs, "PrefabNumberWidth", 1);
    s.percentWidth = PrefWidth(prefs, "PrefabPercentWidth", 1);
    s.greaterWidth = PrefWidth(prefs, "PrefabGreaterWidth", 1);
    s.increment = PrefFlag(prefs, "PrefabIncrement");
    s.substituteNumber = PrefFlag(prefs, "PrefabSubstituteNumber");
    return s;
}

// Writes the values as given, without a range check. A negative number would come back as its
// fallback on the next load.
void SavePrefabSettings(const PrefabSettings& s, db::Session& session) {
    const core::TPreference prefs(session);
    prefs.SetIntPreference("PrefabIndex", s.pageIndex);
    prefs.SetIntPreference("PrefabStartStar", s.start);
    prefs.SetIntPreference("PrefabStarWidth", s.starWidth);
    prefs.SetIntPreference("PrefabNumberWidth", s.numberWidth);
    prefs.SetIntPreference("PrefabPercentWidth", s.percentWidth);
    prefs.SetIntPreference("PrefabGreaterWidth", s.greaterWidth);
    prefs.SetBoolPreference("PrefabIncrement", s.increment);
    prefs.SetBoolPreference("PrefabSubstituteNumber", s.substituteNumber);
}

// A width of 3 gives "%03.3d", which prints 7 as "007". The width is a minimum, so a longer number
// keeps all its digits.
std::string PrefabNumberFormat(int width) {
    const std::string w = std::to_string(width);
    return "%0" + w + "." + w + "d";
}

// Each wildcard already counts as one character of the pattern, hence the "- 1" in every branch.
// With percentWidth 2 and greaterWidth 3, the pattern "%>" adds 1 + 2 = 3.
int PrefabExtraLength(std::string_view pattern, const PrefabSettings& s, bool substituteNumber) {
    const int startDigits = static_cast<int>(std::to_string(s.start).size());
    int extra = 0;
    for (char c : pattern) {
        switch (c) {
            case '*':
                // At width 1 the counter is not padded, so the digits of the start value decide: a
                // start of 150 adds 2. At width 4 the padded number adds 3, whatever the start is.
                extra += s.starWidth == 1 ? startDigits - 1 : s.starWidth - 1;
                break;
            case '#':
                // Without substitution "#" adds nothing to the length.
                if (substituteNumber) extra += s.numberWidth - 1;
                break;
            case '%':
                extra += s.percentWidth - 1;
                break;
            case '>':
                extra += s.greaterWidth - 1;
                break;
            default:
                break;
        }
    }
    return extra;
}

// Reads each object, expands the pattern with that object's numbers and the running counter, and
// writes one field back through the row writer. Labels are stored as text, while messages and
// abbreviations are entries of the string list held in the message blob.
int ApplyPrefab(const PrefabResult& result, const std::vector<std::int64_t>& objectRowIds,
                std::string_view database, std::string_view globalDatabase, db::Session& session) {
    // Leaves before any query or transaction is opened, so a cancelled dialog or an empty
    // selection does not mark the project changed.
    if (result.action == PrefabAction::Cancel || objectRowIds.empty()) return 0;
    // The substitution texts of the device types, read once.
    std::map<std::pair<int, int>, std::string> prefabNames;
    // Only "<" needs these texts, so the global table is left alone for other patterns and for a
    // blank result. The map is keyed by Tav and CCU Index; should a pair occur twice, emplace
    // keeps the first row.
    if (!result.blank && result.pattern.find('<') != std::string::npos) {
        db::Query names(
            globalDatabase,
            "SELECT \"Tav_Index\", \"CCU_Index\", \"Prefab_Device\" FROM \"PREFABDEVICETYPES.DB\"", session);
        names.OpenForEach([&] {
            prefabNames.emplace(std::pair{static_cast<int>(names.Fields(0).AsInteger()),
                                          static_cast<int>(names.Fields(1).AsInteger())},
                                names.Fields(2).AsString());
        });
    }
    const std::string db(database);
    db::Query read(db,
                   "SELECT " + objectfield::kCabinetNumber + ", " + objectfield::kSlotPosition + ", " +
                       objectfield::kDeviceAddress + ", " + objectfield::kTavIndex + ", " +
                       objectfield::kCcuIndex + ", " + objectfield::kLabelEdit + ", " +
                       objectfield::kLabelText + ", " + objectfield::kMessage +
                       " FROM OBJECT WHERE rowid = ?1",
                   session);
    const bool label = result.target == PrefabTarget::Label;
    core::ObjectRowWriter write(db, session);
    db::Transaction tx(session, {session.ResolveTablePath(db, "OBJECT.DB")});
    const PrefabSettings& s = result.settings;
    // The counter starts at the chosen value and is separate from `written`, because it may run
    // downwards.
    int counter = s.start;
    int written = 0;
    for (std::int64_t rowid : objectRowIds) {
        read.SetParam(1, rowid);
        read.Open();
        // A row that is gone or whose label is locked is passed over before the counter moves, so
        // the numbering has no gap. With start 5 and the second of three objects locked, the
        // others get 5 and 6. The lock also holds for messages and abbreviations.
        if (read.IsEmpty() || !read.Fields(5).AsBoolean()) continue;
        core::LabelWildcards v;
        v.cabinet = static_cast<int>(read.Fields(0).AsInteger());
        v.slot = static_cast<int>(read.Fields(1).AsInteger());
        v.address = static_cast<int>(read.Fields(2).AsInteger());
        v.counter = counter;
        v.counterWidth = s.starWidth;
        v.addressWidth = s.numberWidth;
        v.cabinetWidth = s.percentWidth;
        v.slotWidth = s.greaterWidth;
        // In labels "#" is always replaced by the address; for the other targets the user's
        // setting decides.
        v.substituteAddress = label || s.substituteNumber;
        // A device type without an entry leaves prefabName as it was initialised, and the object
        // is still written.
        if (auto it = prefabNames.find(
                {static_cast<int>(read.Fields(3).AsInteger()), static_cast<int>(read.Fields(4).AsInteger())});
            it != prefabNames.end())
            v.prefabName = it->second;
        const std::string text = result.blank ? std::string() : core::ExpandLabelWildcards(result.pattern, v);
        if (label) {
            // The safe-name conversion runs on the joined text, so the old part of the label is
            // converted too. Fitting to kPrefabLabelLength comes last so that the limit applies to
            // the whole label and not just to the new text.
            std::string newLabel =
                core::MakeSafeName(Combine(result.action, text, read.Fields(6).AsString()));
            newLabel = core::FitProjectText(newLabel, static_cast<std::size_t>(kPrefabLabelLength));
            write.Change({.rowid = rowid}, {.label = newLabel});
        } else {
            helper::MsgStringList list;
            const db::Bytes blob = read.Fields(7).IsNull() ? db::Bytes{} : read.Fields(7).AsBytes();
            helper::LoadQTavMsgStringList(list, std::span<const std::uint8_t>(blob));
            // A null or short blob yields fewer entries than are indexed below. Growing the list
            // to four makes entries 1 (message) and 2 (abbreviation) valid; longer lists keep
            // their extra entries.
            if (list.size() < 4) list.resize(4);
            const std::size_t entry = result.target == PrefabTarget::Message ? 1 : 2;
            // A message has two display lines, so adding text works line by line and not on the
            // whole string. New lines "A" and "B" with old lines "C" and "D" give "AC" over "BD"
            // for Before, and "CA" over "DB" for After. Plain joining would put the new second
            // line and the old first line together.
            if (result.target == PrefabTarget::Message && result.action != PrefabAction::Replace) {
                std::string new1, new2, old1, old2;
                helper::FormatLocationText(new1, new2, text);
                helper::FormatLocationText(old1, old2, list[entry]);
                list[entry] = result.action == PrefabAction::Before ? new1 + old1 + "\r\n" + new2 + old2
                                                                    : old1 + new1 + "\r\n" + old2 + new2;
            } else {
                list[entry] = Combine(result.action, text, list[entry]);
            }
            db::Bytes out = blob;
            helper::SaveQTavMsgStringList(list, out);
            write.Change({.rowid = rowid}, {.message = db::Value(std::move(out))});
        }
        ++written;
        // Counts down when increment is off: a start of 5 gives 5, 4, 3 for three written objects.
        counter += s.increment ? 1 : -1;
    }
    tx.Commit();
    // Set only after the commit, and only if a row was written, so a run that skipped every object
    // leaves the project unchanged.
    if (written > 0 && core::ProjectDataExists()) core::ProjectData().Modified = true;
    return written;
}

// Reads nothing yet. Call Load before any change, because each change rewrites the stored list
// from entries_, which is empty until then.
TPrefabList::TPrefabList(PrefabTarget kind, std::string_view globalDatabase, db::Session& session)
    : kind_(kind), database_(globalDatabase), session_(session) {}

namespace {

// Copies the bytes one to one, without a code page conversion; null becomes an empty text.
// TextBytes is the reverse.
std::string BytesText(const db::Field& f) {
    if (f.IsNull()) return {};
    const db::Bytes b = f.AsBytes();
    return std::string(b.begin(), b.end());
}

db::Bytes TextBytes(const std::string& s) { return db::Bytes(s.begin(), s.end()); }

// The "Type" value in PREFAB.DB: 1 for messages, 2 for abbreviations. Labels have a table of their
// own, so callers must branch on Label first.
int TypeOf(PrefabTarget kind) { return kind == PrefabTarget::Message ? 1 : 2; }

}  // namespace

// Replaces entries_ with the stored rows. Rowid order is the list order, which works because Store
// inserts the entries in sequence. For labels line2 stays empty.
void TPrefabList::Load() {
    entries_.clear();
    if (kind_ == PrefabTarget::Label) {
        db::Query q(database_, "SELECT \"Label\" FROM \"LABEL.DB\" ORDER BY rowid", session_);
        q.OpenForEach([&] { entries_.push_back({q.Fields(0).AsString(), {}}); });
        return;
    }
    db::Query q(database_,
                "SELECT \"Line 1\", \"Line 2\" FROM \"PREFAB.DB\" WHERE \"Type\" = ?1 ORDER BY rowid",
                session_);
    q.SetParam(1, TypeOf(kind_));
    q.OpenForEach([&] { entries_.push_back({BytesText(q.Fields(0)), BytesText(q.Fields(1))}); });
}

// Deletes this kind's rows and inserts entries_ again, so a move or an insertion needs no position
// column. Delete and inserts share one transaction, since the list is incomplete between them.
void TPrefabList::Store() {
    const std::string table = kind_ == PrefabTarget::Label ? "LABEL.DB" : "PREFAB.DB";
    db::Transaction tx(session_, {session_.ResolveTablePath(database_, table)});
    if (kind_ == PrefabTarget::Label) {
        db::Query(database_, "DELETE FROM \"LABEL.DB\"", session_).ExecSQL();
        db::Query insert(database_, "INSERT INTO \"LABEL.DB\" (\"Label\") VALUES (?1)", session_);
        insert.ExecSQLForEach(entries_.size(),
                              [&](std::size_t i, std::vector<db::Value>& v) { v[0] = entries_[i].line1; });
    } else {
        // The other kind's rows keep their order; this kind's follow them.
        db::Query drop(database_, "DELETE FROM \"PREFAB.DB\" WHERE \"Type\" = ?1", session_);
        drop.SetParam(1, TypeOf(kind_));
        drop.ExecSQL();
        db::Query insert(database_,
                         "INSERT INTO \"PREFAB.DB\" (\"Line 1\", \"Line 2\", \"Type\") VALUES (?1, ?2, ?3)",
                         session_);
        const bool message = kind_ == PrefabTarget::Message;
        insert.ExecSQLForEach(entries_.size(), [&](std::size_t i, std::vector<db::Value>& v) {
            v[0] = TextBytes(entries_[i].line1);
            // Abbreviations have one line, so their second column is written as an empty text.
            v[1] = TextBytes(message ? entries_[i].line2 : std::string());
            v[2] = TypeOf(kind_);
        });
    }
    tx.Commit();
}

// Brings the entry into the form its kind allows before storing: labels are fitted to their
// length, and line2 is dropped for everything but messages.
void TPrefabList::Insert(std::size_t index, PrefabEntry entry) {
    if (kind_ == PrefabTarget::Label)
        entry.line1 = core::FitProjectText(entry.line1, kPrefabLabelEntryLength);
    if (kind_ != PrefabTarget::Message) entry.line2.clear();
    // Clamping keeps the iterator valid: index 9 in a list of 3 appends at position 3.
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(std::min(index, entries_.size())),
                    std::move(entry));
    Store();
}

// An index past the end is ignored and nothing is written. The entry gets the same trimming as in
// Insert.
void TPrefabList::Change(std::size_t index, PrefabEntry entry) {
    if (index >= entries_.size()) return;
    if (kind_ == PrefabTarget::Label)
        entry.line1 = core::FitProjectText(entry.line1, kPrefabLabelEntryLength);
    if (kind_ != PrefabTarget::Message) entry.line2.clear();
    entries_[index] = std::move(entry);
    Store();
}

// An index past the end changes nothing and skips the rewrite.
void TPrefabList::Delete(std::size_t index) {
    if (index >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    Store();
}

// Swaps with the neighbour and stores the list. The first entry cannot go up and the last cannot
// go down; in a list of 3, index 2 moved up trades places with index 1.
bool TPrefabList::Move(std::size_t index, bool up) {
    if (index >= entries_.size()) return false;
    if (up ? index == 0 : index + 1 >= entries_.size()) return false;
    std::swap(entries_[index], entries_[up ? index - 1 : index + 1]);
    Store();
    return true;
}

}  // namespace qor::objects
