// The compiler's tables in keyed memory.
#include "rules/CompileData.h"

#include <algorithm>
#include <optional>

#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "rules/RulesInternal.h"

namespace qor::rules {

namespace objectfield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// Objects read between two calls of the window's tick: a few milliseconds of work.
constexpr std::size_t kObjectsReadBetweenTicks = 512;

// Changes only the letters a to z, whatever the locale; other bytes compare as they are.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The keyword columns are stored in upper case so that later comparisons can be plain equality.
std::string Upper(db::Table& t, std::string_view field) {
    return helper::UpperAscii(t.FieldByName(field).AsString());
}

}  // namespace

// Traced with "A%C" on "abcc": A matches, "%" first stands for nothing, then grows over "b". C
// matches the first "c", but the label goes on with the pattern used up, so the run grows to "bc"
// and C matches the last "c".
bool LabelMatches(std::string_view pattern, std::string_view label) {
    // Greedy match with one back-track point: linear in practice, no recursion on hostile patterns.
    std::size_t p = 0, l = 0, starP = std::string_view::npos, starL = 0;
    while (l < label.size()) {
        // Tested before the letters, so "%" in the pattern is a wildcard even where the label
        // holds a "%" itself.
        if (p < pattern.size() && pattern[p] == '%') {
            // Remembers the place of this "%" and lets it match nothing at first. A later "%"
            // replaces the remembered one, as the earlier part of the pattern is then settled.
            starP = p++;
            starL = l;
        } else if (p < pattern.size() && Fold(pattern[p]) == Fold(label[l])) {
            ++p;
            ++l;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the run of the last "%" takes one more character of the label, and the
            // rest of the pattern is tried again from there.
            p = starP + 1;
            l = ++starL;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    // Anything left of the pattern besides "%" means the label was too short. An empty pattern
    // matches only an empty label.
    return p == pattern.size();
}

// Compares exactly, so the word must come in upper case like the library rows. The test for an
// empty abbreviation keeps an empty word from matching a row that has none.
bool KeywordMatches(std::string_view word, std::string_view full, std::string_view abbreviation) {
    if (word == full) return true;
    return word.size() <= 15 && !abbreviation.empty() && word == abbreviation;
}

// Replaces the rows and leaves them in key order, which the look-ups count on when they return
// sorted row numbers. The label index is only marked stale here; the first look-up builds it.
void ObjectIndex::Load(std::string_view tempDatabase, db::Session& session,
                       const std::function<void()>& tick) {
    rows_.clear();
    indexed_ = false;
    {
        // The highest row number bounds the row count and costs no scan.
        db::Query c(tempDatabase, "SELECT MAX(rowid) FROM \"OBJECT.DB\"", session);
        c.Open();
        // The reserve is only a hint, so the bound does not limit the rows read. Clamping keeps a
        // negative number from becoming a huge size, and a very high row number from claiming
        // memory for more than 4,194,304 rows.
        rows_.reserve(
            static_cast<std::size_t>(std::clamp<std::int64_t>(c.Fields(0).AsInteger(), 0, 1 << 22)));
    }
    // One pass over the table in its stored order, each row handed over as it is read: no copy of the
    // whole table is held on the way.
    db::Query q(tempDatabase, "SELECT rowid AS \"Row Number\", * FROM \"OBJECT.DB\"", session);
    // The table is read in its stored order; the starts of its runs in key order are kept to merge them.
    std::vector<std::size_t> runStarts;
    struct Columns {
        db::Field *rowId, *cab, *slot, *addr, *flag, *dov, *tav, *label;
        db::Field* flags[11];
    };
    // Filled on the first row and reused, so the fields are looked up by name once and not for
    // every row.
    std::optional<Columns> c;
    q.OpenForEach([&] {
        // Runs when 511, 1023 and so on rows are stored, thus not before the first row.
        if (tick && rows_.size() % kObjectsReadBetweenTicks == kObjectsReadBetweenTicks - 1) tick();
        if (!c) {
            c = Columns{&q.FieldByName("Row Number"),
                        &q.FieldByName(objectfield::kCabinetNumber),
                        &q.FieldByName(objectfield::kSlotPosition),
                        &q.FieldByName(objectfield::kDeviceAddress),
                        &q.FieldByName(objectfield::kFunctionFlag),
                        &q.FieldByName(objectfield::kDovAddress),
                        &q.FieldByName(objectfield::kTavIndex),
                        &q.FieldByName(objectfield::kLabelText),
                        {}};
            // The flags are read when the table has them (the scratch table of the pre-compile run does).
            const char* flagNames[] = {"Is Alarm",     "Is Sup",           "Is Trouble",     "Is Output",
                                       "CAO Coverage", "Activates Signal", "Gets Activated", "Alarm Account",
                                       "Sup Account",  "Trouble Account",  "Account Is Used"};
            for (int i = 0; i < 11; ++i) c->flags[i] = q.FindField(flagNames[i]);
        }
        // A flag column the table lacks has a null pointer here and reads as false.
        auto on = [&](int i) { return c->flags[i] && c->flags[i]->AsBoolean(); };
        ObjectRow r{static_cast<int>(c->cab->AsInteger()),
                    static_cast<int>(c->slot->AsInteger()),
                    static_cast<int>(c->addr->AsInteger()),
                    c->flag->AsString(),
                    static_cast<int>(c->dov->AsInteger()),
                    static_cast<int>(c->tav->AsInteger()),
                    c->label->AsString()};
        r.isAlarm = on(0);
        r.isSup = on(1);
        r.isTrouble = on(2);
        r.isOutput = on(3);
        r.caoCoverage = on(4);
        // marks[0] takes flag 5, "Activates Signal", and marks[5] takes flag 10, "Account Is
        // Used"; the order of flagNames must stay in step.
        for (int i = 0; i < 6; ++i) r.marks[static_cast<std::size_t>(i)] = on(5 + i);
        r.rowId = c->rowId->AsInteger();
        // A new run starts where the key falls below the one before. Keys 1, 2, 5, 3, 4 give run
        // starts 0 and 3; equal keys stay in one run.
        if (rows_.empty() || r.Key() < rows_.back().Key()) runStarts.push_back(rows_.size());
        rows_.push_back(std::move(r));
    });
    // Merged pairwise: a table filled in key order is one run already, one filled a module at a time
    // is a few.
    runStarts.push_back(rows_.size());
    const auto byKey = [](const ObjectRow& a, const ObjectRow& b) { return a.Key() < b.Key(); };
    // The row count closes the list, so two entries mean a single run. Starts {0, 3, 5, 9} hold
    // three runs: the first pass merges rows 0 to 4 and leaves {0, 5, 9}, the second merges the
    // rest and leaves {0, 9}. An empty table has the one entry 0 and skips the loop.
    while (runStarts.size() > 2) {
        std::vector<std::size_t> merged;
        for (std::size_t i = 0; i + 1 < runStarts.size(); i += 2) {
            merged.push_back(runStarts[i]);
            if (i + 2 < runStarts.size()) {
                const auto begin = rows_.begin();
                // The merge is stable: rows with equal keys keep their stored order.
                std::inplace_merge(begin + static_cast<std::ptrdiff_t>(runStarts[i]),
                                   begin + static_cast<std::ptrdiff_t>(runStarts[i + 1]),
                                   begin + static_cast<std::ptrdiff_t>(runStarts[i + 2]), byKey);
            } else {
                // A last run without a partner is carried over unmerged; what is pushed here is
                // the closing row count.
                merged.push_back(runStarts[i + 1]);
            }
        }
        // With an even number of runs the loop above pushes only starts, so the closing row count
        // is added here.
        if (runStarts.size() % 2 == 1) merged.push_back(runStarts.back());
        runStarts = std::move(merged);
    }
}

void ObjectIndex::Add(ObjectRow row) {
    rows_.push_back(std::move(row));
    // Growing rows_ may move the strings the label index points into, so the index must be rebuilt
    // before its next use.
    indexed_ = false;
}

// Called at the head of each look-up and does its work only after the rows have changed. The index
// members are mutable because the look-ups are const.
void ObjectIndex::BuildIndex() const {
    if (indexed_) return;
    byLabel_.clear();
    upperLabels_.clear();
    byTav_.clear();
    byLabel_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // The scratch table holds its labels in upper case already: those are indexed where they are.
        const std::string& label = rows_[i].label;
        // byLabel_ holds views, not copies. The converted labels go into a deque because adding at
        // its end leaves the earlier strings in place, where a growing vector could move them.
        if (std::any_of(label.begin(), label.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }))
            byLabel_.emplace_back(upperLabels_.emplace_back(helper::UpperAscii(label)), i);
        else
            byLabel_.emplace_back(label, i);
        byTav_[rows_[i].tavIndex].push_back(i);
    }
    // Orders by label, then by row number, so equal labels lie side by side for the binary
    // searches.
    std::sort(byLabel_.begin(), byLabel_.end());
    indexed_ = true;
}

// Narrows the search by the text before the first "%". "DOOR%1" jumps to the first label from
// "DOOR" on and tests labels only while they begin with it. A pattern that starts with "%" has an
// empty prefix and tests every label; one without "%" is its own prefix, and LabelMatches then
// drops the longer labels.
std::vector<std::size_t> ObjectIndex::Like(std::string_view pattern) const {
    BuildIndex();
    const std::string upper = helper::UpperAscii(pattern);
    const std::string prefix = upper.substr(0, upper.find('%'));
    std::vector<std::size_t> found;
    auto it = std::lower_bound(byLabel_.begin(), byLabel_.end(), prefix,
                               [](const auto& e, const std::string& p) { return e.first < p; });
    for (; it != byLabel_.end() && it->first.substr(0, prefix.size()) == prefix; ++it)
        if (LabelMatches(upper, it->first)) found.push_back(it->second);
    // The hits come in label order; sorting the row numbers brings them back to key order.
    std::sort(found.begin(), found.end());
    return found;
}

// Takes "%" as an ordinary character, unlike Like, but ignores the case of ASCII letters in the
// same way.
std::vector<std::size_t> ObjectIndex::Exact(std::string_view label) const {
    BuildIndex();
    const std::string upper = helper::UpperAscii(label);
    std::vector<std::size_t> found;
    auto it = std::lower_bound(byLabel_.begin(), byLabel_.end(), upper,
                               [](const auto& e, const std::string& p) { return e.first < p; });
    for (; it != byLabel_.end() && it->first == upper; ++it) found.push_back(it->second);
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::size_t> ObjectIndex::ByTavIndex(const std::vector<int>& tavIndexes) const {
    BuildIndex();
    std::vector<std::size_t> found;
    for (int t : tavIndexes)
        if (auto it = byTav_.find(t); it != byTav_.end())
            found.insert(found.end(), it->second.begin(), it->second.end());
    std::sort(found.begin(), found.end());
    // A row is filed under one device type, so duplicates arise only when tavIndexes names a type
    // twice.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Each list is cleared before it is read, so a second call replaces the data. The two library
// tables are opened unconditionally, while a scratch table that does not exist leaves its list
// empty. Only the object read calls tick.
void CompileData::Load(std::string_view globalDatabase, std::string_view tempDatabase, db::Session& session,
                       const std::function<void()>& tick) {
    objects.Load(tempDatabase, session, tick);

    inpState.clear();
    {
        db::Table t(globalDatabase, "INPSTATE.DB", session);
        t.SetReadOnly(true);
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            inpState.push_back(InpStateRow{Upper(t, "Event Type"), Upper(t, "Device Type"),
                                           Upper(t, "Event Abbr"), Upper(t, "Device Abbr"),
                                           IntField(t, "Tav Index"), IntField(t, "Type2Bin"),
                                           IntField(t, "Map Response"), IntField(t, "Profile Event Type"),
                                           IntField(t, "Input Syntax"), IntField(t, "Restrictions")});
    }
    oCommand.clear();
    {
        db::Table t(globalDatabase, "OCOMMAND.DB", session);
        t.SetReadOnly(true);
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            oCommand.push_back(
                OCommandRow{Upper(t, "Device Type"), Upper(t, "Tav Command"), Upper(t, "Device Abbr"),
                            Upper(t, "Tav Abbr"), IntField(t, "Tav Index"), IntField(t, "Object Command"),
                            IntField(t, "Object Index"), IntField(t, "Command Syntax"),
                            IntField(t, "Restrictions"), t.FieldByName("Output Device").AsBoolean()});
    }
    channels.clear();
    if (db::Table t(tempDatabase, "CHANNEL.DB", session); t.OpenReadOnlyIfExists())
        for (t.First(); !t.Eof(); t.Next())
            channels.push_back(ChannelRow{IntField(t, "Cabinet Number"), IntField(t, "Channel Number"),
                                          IntField(t, "Channel Type"),
                                          t.FieldByName("Channel Label").AsString()});
    routings.clear();
    if (db::Table t(tempDatabase, "ROUTING.DB", session); t.OpenReadOnlyIfExists())
        for (t.First(); !t.Eof(); t.Next())
            routings.push_back(RoutingRow{t.FieldByName("Routing Label").AsString(),
                                          t.FieldByName("Routing Matrix").AsBytes()});
    cabinets.clear();
    if (db::Table t(tempDatabase, "CABINET.DB", session); t.OpenReadOnlyIfExists())
        for (t.First(); !t.Eof(); t.Next())
            cabinets.push_back(CabinetRow{IntField(t, cabinetfield::kCabinetNumber),
                                          t.FieldByName(cabinetfield::kCabinetLabel).AsString()});
    dovParam2.clear();
    // try_emplace keeps the first row of a repeated cabinet, slot and flag; later ones are
    // ignored.
    if (db::Table t(tempDatabase, "DOV.DB", session); t.OpenReadOnlyIfExists())
        for (t.First(); !t.Eof(); t.Next())
            dovParam2.try_emplace(
                std::make_tuple(IntField(t, dovfield::kCabinetNumber), IntField(t, dovfield::kSlotPosition),
                                t.FieldByName(dovfield::kFunctionFlag).AsString()),
                IntField(t, dovfield::kParam2));
}

}  // namespace qor::rules
