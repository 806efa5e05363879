/*
 * Holds the logic of two dialogs that add many detectors or modules to a loop at once. Choose
 * fills a row's cells from the library tables, Count adds the rows' addresses to those already
 * used on the loop, and Create checks the rows before writing them. Create treats all rows as one
 * change: it commits after the last row, and on an exception it puts the editor's address maps
 * back to a copy taken beforehand. The row texts are also the data, since Create parses quantity
 * and personality codes back out of them.
 */
#include "loopdevices/BulkAdd.h"

#include <algorithm>
#include <set>

#include "core/ProjectData.h"
#include "core/RowMaintenance.h"
#include "core/VersionCompatibility.h"
#include "loopdevices/CorvelDetectorRules.h"
#include "loopdevices/CorvelSql.h"
#include "platform/ui/Prompt.h"

namespace qor::loopdevices {

using namespace corvelsql;

namespace {

// Without an open project the mask is -1, which has every bit set, so any nonzero market key
// matches.
std::int64_t MarketMask() { return core::ProjectDataExists() ? core::ProjectData().MarketKeyMask() : -1; }

// Spaces alone count as blank, as does an empty string; a tab does not.
bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// One change over every table adding devices (and the first relay or sounder base's groups) writes.
core::RowChange BulkChange() {
    return core::RowChange(
        kWorkDatabase,
        {"SENSOR.DB", "MODULE.DB", "OBJECT.DB", "InterLockGps.DB", "CorvelGroups.DB", "CHECKDEV.DB",
         "GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB", "ACTSENS.DB", "ACTMOD.DB"},
        false);
}

// Returns false so that a caller can show the message and leave with one return statement.
bool Refuse(const std::string& text) {
    ui::Prompt().MessageDlg(text, ui::MsgKind::Error, ui::MsgButton::OK);
    return false;
}

// Shared by both dialogs: counts, checks the quantities, and refuses an oversized request.
bool CheckBeforeCreate(const BulkCount& count) {
    // Unreadable quantities are reported first, because CountRows leaves them out of the total
    // that the next check uses.
    if (!count.invalidRows.empty()) return Refuse(kInvalidQuantityMessage);
    if (count.Over()) {
        ui::Prompt().Beep();
        return Refuse(QuantityExceedsMessage(count.used - 125));
    }
    return true;
}

template <typename Rows, typename Quantity>
BulkCount CountRows(const TCorvelEditor& editor, int loop, int kind, const Rows& rows, Quantity quantityOf) {
    // Starts from the addresses already in use. With 100 used, a row of 5 devices at factor 2
    // makes 110. Blank (-1) and zero quantities add nothing, and unreadable ones (-2) are listed
    // by zero-based row index.
    BulkCount c;
    c.used = editor.UsedAddresses(loop, kind);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto [text, factor] = quantityOf(rows[i]);
        const int q = ParseQuantity(text);
        if (q == -2)
            c.invalidRows.push_back(static_cast<int>(i));
        else if (q > 0)
            c.used += q * factor;
    }
    c.remaining = 125 - c.used;
    return c;
}

}  // namespace

std::string QuantityExceedsMessage(int surplus) {
    return "The Quantity of device addresses on this loop exceeds 250\r( by " + std::to_string(surplus) +
           " )";
}

// Returns -1 for a blank text, -2 for an unreadable one, otherwise 0 to 9999. Outer spaces are
// ignored, so " 12 " gives 12, but "1 2" and "-3" give -2.
int ParseQuantity(const std::string& text) {
    if (Blank(text)) return -1;
    const auto b = text.find_first_not_of(' ');
    const auto e = text.find_last_not_of(' ');
    const std::string t = text.substr(b, e - b + 1);
    // The limit of four digits also keeps std::stoi from overflowing.
    if (t.size() > 4 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -2;
    return std::stoi(t);
}

// --- detectors ---

TAddSensors::TAddSensors(TCorvelEditor& editor, int loop, bool personalityColumn)
    : editor_(editor), loop_(loop), personalityColumn_(personalityColumn), rows_(kBulkRows) {
    // A model is offered when its market key shares a bit with this mask: key 4 matches mask 6,
    // while key 0 matches no mask, not even -1.
    const std::int64_t mask = MarketMask();
    for (const auto& r :
         Global("SELECT \"Model\", \"Model Description\", \"Market Key\", \"Velsor\" FROM \"SENSTYPE.DB\" "
                "ORDER BY \"Model\""))
        if (const std::string v = Text(r[3]); v != "X" && v != "TRUE" && v != "T" && (Int(r[2]) & mask) != 0)
            models_.emplace_back(Text(r[0]), Text(r[1]));
}

std::vector<std::string> TAddSensors::Bases() const {
    std::vector<std::string> out;
    for (const auto& r : Global("SELECT \"Base Description\" FROM \"BASE.DB\" ORDER BY \"Base\""))
        out.push_back(Text(r[0]));
    return out;
}

std::string TAddSensors::BaseText(int code) const {
    return FirstText(Global("SELECT \"Base Description\" FROM \"BASE.DB\" WHERE \"Base\" = ?1", {code}));
}

// The reverse of BaseText. An unknown description gives -1, a code for which Create adds no
// detector.
int TAddSensors::BaseCode(const std::string& text) const {
    return static_cast<int>(
        FirstInt(Global("SELECT \"Base\" FROM \"BASE.DB\" WHERE \"Base Description\" = ?1", {text}), -1));
}

// Create reads the code back from the character after the opening bracket, so the "(2) ..." form
// has to stay. The cast to INTEGER lets a code stored as text, such as "02", match the number 2.
// Code 3 takes a fixed text instead of the table's description.
std::vector<std::string> TAddSensors::Personalities(const std::string& model) const {
    std::vector<std::string> out;
    for (int code : DetectorPersonalityChoices(model))
        out.push_back(code == 3 ? std::string(kDuctPersonalityText)
                                : "(" + std::to_string(code) + ") " +
                                      FirstText(Global("SELECT \"Description\" FROM \"Personal.DB\" WHERE "
                                                       "CAST(\"Personality Code\" AS INTEGER) = ?1",
                                                       {code})));
    return out;
}

// Columns 1 and 2 pick the detector by description or by model, 3 is the base and 4 the
// personality. An index outside the rows throws from at().
void TAddSensors::Choose(int index, int column, const std::string& caption, int quantity) {
    BulkDetectorRow& row = rows_.at(static_cast<std::size_t>(index));
    if (column == 1 || column == 2) {
        // Either caption sets both cells, which keeps type and model in step. A caption that
        // matches no offered model leaves them unchanged.
        for (const auto& [model, description] : models_)
            if ((column == 1 ? description : model) == caption) {
                row.model = model;
                row.detectorType = description;
            }
        // A new model can have other personalities, so the old choice is replaced by the first
        // one. front() requires that the list is not empty.
        if (personalityColumn_) row.personality = Personalities(row.model).front();
        // The isolator and the duct detector come with their own base.
        if (row.model == "CRVA-IM") row.base = BaseText(2);
        if (row.model == "CRVA-SD") row.base = BaseText(1);
    } else if (column == 3) {
        // A refused base leaves the whole row alone, including its quantity.
        if (!BaseChoosable(row.model)) return;
        row.base = caption;
    } else if (column == 4 && personalityColumn_) {
        row.personality = caption;
    } else {
        return;
    }
    // Any accepted choice, even of a personality, overwrites the quantity with the caller's value.
    row.quantity = std::to_string(quantity);
    // BaseCode later looks this text up, so it has to match a Base Description in BASE.DB.
    if (Blank(row.base)) row.base = "Standard Base";
}

BulkCount TAddSensors::Count() const {
    return CountRows(editor_, loop_, kDetectorKind, rows_,
                     [](const BulkDetectorRow& r) { return std::pair<std::string, int>(r.quantity, 1); });
}

// Returns the index of the first row with some but not all cells filled, or -1. Wholly empty rows
// pass. The personality cell counts only when its column is shown, since otherwise no row could
// become complete.
int TAddSensors::HalfFilledRow() const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& r = rows_[i];
        std::vector<const std::string*> cells = {&r.detectorType, &r.model, &r.base, &r.quantity};
        if (personalityColumn_) cells.push_back(&r.personality);
        const auto filled =
            std::count_if(cells.begin(), cells.end(), [](const std::string* s) { return !Blank(*s); });
        if (filled > 0 && filled < static_cast<long>(cells.size())) return static_cast<int>(i);
    }
    return -1;
}

// Adds the requested detectors, or shows a message and returns false. The half-filled check comes
// first, so past it a row is either complete or empty.
bool TAddSensors::Create() {
    if (HalfFilledRow() >= 0) return Refuse(kHalfFilledRowMessage);
    if (!CheckBeforeCreate(Count())) return false;
    const int cabinet = editor_.Cabinet(), slot = editor_.Slot();
    editor_.SetGroupLoop(loop_);
    // A copy, because AddSensor is handed the live maps, which are in memory and not part of the
    // database change.
    const CorvelAddressMaps before = editor_.Maps();
    try {
        auto change = BulkChange();
        for (const auto& row : rows_) {
            // After the half-filled check a blank type means that the whole row is empty.
            if (Blank(row.detectorType)) continue;
            const int base = BaseCode(row.base);
            // The model's defaults are read once per row and shared by all its detectors.
            const ModelDefaults d = editor_.Funcs().GetModelDefaults(row.model, cabinet, slot);
            SensorSettings s;
            s.model = row.model;
            s.sensitivity = d.sensitivity;
            s.altSensitivity = d.altSensitivity;
            s.alarmVerification = d.alarmVerification;
            s.altAlarmVerification = d.altAlarmVerification;
            s.ccuIndex = editor_.Funcs().LookupDeviceType(d.typeText);
            s.tavIndex = editor_.Funcs().RememberedTavIndex();
            // Takes the single digit after the bracket: "(4) ..." gives 4. Without the column, or
            // without a digit in that place, the personality is 1.
            s.personality = personalityColumn_ && row.personality.size() > 1 && row.personality[1] >= '0' &&
                                    row.personality[1] <= '9'
                                ? row.personality[1] - '0'
                                : 1;
            const BaseDefaults defaults = editor_.ReadBaseDefaults();
            s.base = base;
            // Bases 0 and 2 belong to no group, which is stored as -1.
            if (base == 0 || base == 2) {
                s.groupNumber = -1;
            } else if (base == 1 || base == 3) {
                // Bases 1 and 3 share this setting, then take the relay defaults for 1 and the
                // sounder defaults for 3.
                s.saLocalAlarm = true;
                if (base == 1) {
                    s.followLocalAlarm = defaults.relayLocalAlarm;
                    s.deviceAlarmOverrides = defaults.relayDeviceOverride;
                } else {
                    s.followLocalAlarm = defaults.sounderLocalAlarm;
                    s.deviceAlarmOverrides = defaults.sounderDeviceOverride;
                    // A sounder base also turns on alarm verification and local prealarm, which
                    // stay as initialised for a relay base.
                    s.saAlarmVerification = s.saLocalPrealarm = true;
                }
            } else {
                continue;
            }
            for (int n = ParseQuantity(row.quantity); n > 0; --n) {
                if (base == 1 || base == 3) {
                    // Comes before the group id is read, since the first relay or sounder base
                    // also brings its groups into being.
                    editor_.AddBaseDevice();
                    s.groupNumber = editor_.NoneGroupId();
                }
                editor_.Funcs().AddSensor(editor_.Maps(), cabinet, slot, loop_, s);
            }
        }
        // Committed once after the last row, so an exception in a late row also keeps the earlier
        // ones from being committed.
        change.Commit();
    } catch (const std::exception& e) {
        // The change has already gone out of scope uncommitted here. The maps are restored first,
        // then the loop's groups are brought back in line.
        editor_.Maps() = before;
        editor_.SyncLoopGroups(loop_);
        return Refuse(e.what());
    }
    MarkProjectModified();
    return true;
}

// --- modules ---

TAddModules::TAddModules(TCorvelEditor& editor, int loop, bool market12or13)
    : editor_(editor), loop_(loop), rows_(kBulkRows) {
    // Sorting by class and type puts equal entries next to each other, so comparing with the last
    // one added is enough to drop duplicates.
    for (const auto& r :
         Global("SELECT \"Device Class\", \"Device Type\", \"Use As Module\" FROM \"DEV_TYPE.DB\" "
                "ORDER BY \"Device Class\", \"Device Type\"")) {
        const std::string cls = Text(r[0]), type = Text(r[1]);
        // Skipped before the class is added, so a class without a usable module type does not
        // appear.
        if (!Bool(r[2])) continue;
        if (!market12or13 && (type == "INTERLOCK" || type == "INTERLOCKFEEDBACK")) continue;
        if (deviceTypes_.empty() || deviceTypes_.back().first != cls) deviceTypes_.push_back({cls, {}});
        if (deviceTypes_.back().second.empty() || deviceTypes_.back().second.back() != type)
            deviceTypes_.back().second.push_back(type);
    }
}

std::vector<std::string> TAddModules::Models(const std::string& deviceType) const {
    const std::string compat = core::GetLoopCardHSCompat(editor_.Cabinet(), editor_.Slot());
    // The set drops repeated models and returns them sorted.
    std::set<std::string> models;
    for (const auto& r :
         Global("SELECT DISTINCT \"Model\" FROM \"XCHECK.DB\" WHERE \"Device Type\" = ?1", {deviceType}))
        if (const std::string m = Text(r[0]); core::IsModelCompatibleWith(m, compat, MarketMask()))
            models.insert(m);
    return {models.begin(), models.end()};
}

// Builds texts such as "14 - ..."; Create cuts the code off again at " -", so the separator has to
// stay the same in both places.
std::string TAddModules::PersonalityText(const std::string& code) const {
    return code + " - " +
           FirstText(
               Global("SELECT \"Description\" FROM \"Personal.DB\" WHERE \"Personality Code\" = ?1", {code}));
}

std::vector<std::string> TAddModules::Personalities(const std::string& deviceType,
                                                    const std::string& model) const {
    std::vector<std::string> out;
    for (const auto& r : Global(
             "SELECT \"Personality Code\" FROM \"XCHECK.DB\" WHERE \"Device Type\" = ?1 AND \"Model\" = ?2 "
             "ORDER BY \"Personality Code\"",
             {deviceType, model}))
        out.push_back(PersonalityText(Text(r[0])));
    return out;
}

// Choosing a device type or a model also sets the cells to its right and the dual flag. Create
// needs all four cells, so a cell cleared here has to be chosen before the row is accepted.
void TAddModules::Choose(int index, int column, const std::string& caption, int quantity) {
    BulkModuleRow& row = rows_.at(static_cast<std::size_t>(index));
    if (column == 1) {
        row.deviceType = caption;
        const auto rows = Global(
            "SELECT \"Model\", \"Personality Code\", \"Dual Device Key\", \"DefaultModel\" FROM "
            "\"XCHECK.DB\" WHERE \"Device Type\" = ?1 ORDER BY \"Model\", \"Personality Code\"",
            {caption});
        // Holds pointers into rows, which therefore must not change while this list is in use.
        std::vector<const std::vector<db::Value>*> defaults;
        for (const auto& r : rows)
            if (Bool(r[3])) defaults.push_back(&r);
        // The first default in model and personality order fills the row.
        if (!defaults.empty()) {
            const auto& first = *defaults.front();
            row.model = Text(first[0]);
            row.personality = PersonalityText(Text(first[1]));
            // With defaults for two different models the row starts as not dual, whatever the
            // first row's key says; choosing a model in column 2 sets the flag from that model's
            // own row.
            const bool sameModel = std::all_of(defaults.begin(), defaults.end(),
                                               [&](const auto* r) { return Text((*r)[0]) == row.model; });
            row.dual = sameModel && !Blank(Text(first[2]));
        } else {
            // No default exists, so model and personality stay empty until the user picks them.
            row.model.clear();
            row.personality.clear();
            row.dual = false;
        }
    } else if (column == 2) {
        row.model = caption;
        const auto rows = Global(
            "SELECT \"Personality Code\", \"Dual Device Key\" FROM \"XCHECK.DB\" WHERE \"Device Type\" = ?1 "
            "AND \"Model\" = ?2 ORDER BY \"Personality Code\"",
            {row.deviceType, caption});
        // The model's first row by personality code decides whether it is dual.
        row.dual = !rows.empty() && !Blank(Text(rows[0][1]));
        // Filled in only when the model has a single distinct code for this type; with codes 14
        // and 21 the cell is cleared and the user has to choose.
        const bool samePersonality =
            !rows.empty() && std::all_of(rows.begin(), rows.end(),
                                         [&](const auto& r) { return Text(r[0]) == Text(rows[0][0]); });
        row.personality = samePersonality ? PersonalityText(Text(rows[0][0])) : std::string();
    } else if (column == 3) {
        // Unlike a detector's personality, this choice keeps the quantity already entered.
        row.personality = caption;
        return;
    } else {
        return;
    }
    row.quantity = std::to_string(quantity);
}

// A dual module takes two addresses, so a quantity of 3 counts as 6.
BulkCount TAddModules::Count() const {
    return CountRows(editor_, loop_, kModuleKind, rows_, [](const BulkModuleRow& r) {
        return std::pair<std::string, int>(r.quantity, r.dual ? 2 : 1);
    });
}

int TAddModules::HalfFilledRow() const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& r = rows_[i];
        // The four tests add up as 0 or 1 each: 0 is an empty row, 4 a complete one, and anything
        // between is half filled.
        const int filled =
            !Blank(r.deviceType) + !Blank(r.model) + !Blank(r.personality) + !Blank(r.quantity);
        if (filled > 0 && filled < 4) return static_cast<int>(i);
    }
    return -1;
}

bool TAddModules::Create() {
    if (HalfFilledRow() >= 0) return Refuse(kHalfFilledRowMessage);
    if (!CheckBeforeCreate(Count())) return false;
    // Taken before the first AddModule call, which works on the live maps.
    const CorvelAddressMaps before = editor_.Maps();
    try {
        auto change = BulkChange();
        for (const auto& row : rows_) {
            if (Blank(row.deviceType)) continue;
            // "14 - ..." becomes "14". If there is no " -", find returns npos and the whole text
            // is used.
            const std::string personality = row.personality.substr(0, row.personality.find(" -"));
            // Codes 14 and 21 turn on both flags passed to AddModule below.
            const bool verified = personality == "14" || personality == "21";
            for (int n = ParseQuantity(row.quantity); n > 0; --n)
                editor_.Funcs().AddModule(editor_.Maps(), editor_.Cabinet(), editor_.Slot(), loop_, verified,
                                          verified, row.deviceType, row.model, personality, false, row.dual);
        }
        change.Commit();
    } catch (const std::exception& e) {
        // Modules touch no base groups here, so restoring the maps is enough and no group sync
        // follows.
        editor_.Maps() = before;
        return Refuse(e.what());
    }
    // Reached only after the commit, so a refused or failed request does not mark the project as
    // modified.
    MarkProjectModified();
    return true;
}

}  // namespace qor::loopdevices
