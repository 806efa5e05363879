// Pre-fabricated texts applied to many objects: the dialog's result, the estimate of a pattern's length,
// the settings kept between uses, and writing the expanded pattern into the labels, location messages or
// abbreviations of the chosen objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"

namespace qor::objects {

enum class PrefabTarget { Label = 0, Message = 1, Abbreviation = 2 };
// The dialog's modal results.
enum class PrefabAction { Replace = 1, Cancel = 2, Before = 6, After = 7 };

struct PrefabSettings {
    int pageIndex = 0;
    int start = 1;  // the counter's start, 0 to 9999
    int starWidth = 1, numberWidth = 1, percentWidth = 1, greaterWidth = 1;
    bool increment = true;
    bool substituteNumber = true;
};
// The stored preferences ("PrefabStartStar", ...), with their defaults when missing.
PrefabSettings LoadPrefabSettings(db::Session& session = db::Session::Default());
void SavePrefabSettings(const PrefabSettings& settings, db::Session& session = db::Session::Default());

struct PrefabResult {
    PrefabAction action = PrefabAction::Cancel;
    PrefabTarget target = PrefabTarget::Label;
    std::string pattern;  // for messages line 1, CR LF, line 2
    PrefabSettings settings;
    bool blank = false;  // Blank: the field is emptied
};

// The number format of a width: "%0" w "." w "d".
std::string PrefabNumberFormat(int width);
// How many characters the pattern's wildcards add beyond their own one each ("<" not counted).
int PrefabExtraLength(std::string_view pattern, const PrefabSettings& settings, bool substituteNumber);

inline constexpr int kPrefabLabelLength = 40;

// Applies the result to the objects (OBJECT.DB row ids, in grid order), skipping those whose label may
// not be edited; the counter moves by one per object written. All in one transaction. The number of
// objects written.
int ApplyPrefab(const PrefabResult& result, const std::vector<std::int64_t>& objectRowIds,
                std::string_view database = "TAV_WORK", std::string_view globalDatabase = "TAV_GLOBAL",
                db::Session& session = db::Session::Default());

// One library list of pre-fabricated texts (LABEL.DB, or the messages or abbreviations of PREFAB.DB) in
// its stored order. Each change rewrites the list in one transaction, the other kind's rows of PREFAB.DB
// staying where they are.
struct PrefabEntry {
    std::string line1, line2;
    bool operator==(const PrefabEntry&) const = default;
};

class TPrefabList {
  public:
    explicit TPrefabList(PrefabTarget kind, std::string_view globalDatabase = "TAV_GLOBAL",
                         db::Session& session = db::Session::Default());
    const std::vector<PrefabEntry>& Entries() const { return entries_; }
    void Load();
    // Before entry `index` (at the end when past it); a label is cut to its 30 characters.
    void Insert(std::size_t index, PrefabEntry entry);
    void Change(std::size_t index, PrefabEntry entry);
    void Delete(std::size_t index);
    // The entry `index` moved one place up or down; false when it cannot move.
    bool Move(std::size_t index, bool up);

  private:
    void Store();
    PrefabTarget kind_;
    std::string database_;
    db::Session& session_;
    std::vector<PrefabEntry> entries_;
};

inline constexpr std::size_t kPrefabLabelEntryLength = 30;

}  // namespace qor::objects
