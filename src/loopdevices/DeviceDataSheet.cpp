// The data sheet's rows, colours and hints.
#include "loopdevices/DeviceDataSheet.h"

#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "loopdevices/DeviceObjects.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/helper/TextFit.h"

namespace qor::loopdevices {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;

namespace {

// If a code occurs twice, the first row's text stays, because emplace leaves an existing key
// alone.
std::map<int, std::string> ReadTexts(const char* sql) {
    std::map<int, std::string> m;
    db::Query q(kGlobalDatabase, sql);
    q.OpenForEach([&] { m.emplace(static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()); });
    return m;
}

// A code the library lacks gives an empty text, so the sheet shows a blank cell for it.
std::string CodeText(const std::map<int, std::string>& m, int code) {
    auto it = m.find(code);
    return it == m.end() ? std::string() : it->second;
}

std::string EnabledText(bool on) { return on ? "Enabled" : "Disabled"; }

// Works from the finished expected column, so it must run after the columns are filled. With "15"
// in row 2 the expected device can be committed and the button accepts the actual one. An empty
// text (no expected device) or "0" disables committing and offers to create a new expected device.
void SetButtons(DataSheetContent& c) {
    const std::string& addr = c.expected.size() > 2 ? c.expected[2] : std::string();
    c.commitEnabled = !addr.empty() && addr != "0";
    c.acceptCaption = c.commitEnabled ? "&Accept Actual" : "Create &New Expected";
}

}  // namespace

DataSheetLookups DataSheetLookups::Load(int cabinet, int slot, int loop) {
    DataSheetLookups l;
    l.base = ReadTexts("SELECT \"Base\", \"Base Description\" FROM \"BASE.DB\"");
    l.verify = ReadTexts("SELECT \"Vfy Time\", \"Description\" FROM \"ALMVFY.DB\"");
    l.sensitivity = ReadTexts("SELECT \"Sensitivity\", \"Sensitivity Description\" FROM \"SENSITIV.DB\"");
    // The same codes as above with the second description column, so one code can read differently
    // in the two sensitivity rows.
    l.altSensitivity =
        ReadTexts("SELECT \"Sensitivity\", \"Sensitivity Description 2\" FROM \"SENSITIV.DB\"");
    l.preAlarm = ReadTexts("SELECT \"Pre Alarm\", \"Description\" FROM \"PREALARM.DB\"");
    const auto personal =
        ReadTexts("SELECT CAST(\"Personality Code\" AS INTEGER), \"Description\" FROM \"Personal.DB\"");
    // Fills all 41 entries, so a caller only has to check that a code lies in 0..40. If the
    // library has no code 7, its entry becomes "(7) Personality not supported".
    for (int code = 0; code <= 40; ++code) {
        auto it = personal.find(code);
        l.personality[static_cast<std::size_t>(code)] =
            it != personal.end() ? helper::FitText(it->second, 50)
                                 : "(" + std::to_string(code) + ") Personality not supported";
    }
    {
        // The map's key is the group index alone, so the query must be narrowed to one loop of one
        // slot.
        db::Query q(
            kWorkDatabase,
            "SELECT \"Group_Index_no\", \"Group_name\" FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = "
            "?1 AND \"Slot Position\" = ?2 AND \"Loop\" = ?3");
        db::BindValues(q, {cabinet, slot, loop});
        q.OpenForEach(
            [&] { l.groupNames.emplace(static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()); });
    }
    {
        // Device address 0 with function flag 'L' picks the controller's own row. The loop is not
        // part of the condition, so both loops of a slot get the same answer; without such a row
        // the flag stays false.
        db::Query q(kWorkDatabase, "SELECT " + ofield::kTavIndex + " FROM \"OBJECT.DB\" WHERE " +
                                       ofield::kCabinetNumber + " = ?1 AND " + ofield::kSlotPosition +
                                       " = ?2 AND " + ofield::kDeviceAddress + " = 0 AND " +
                                       ofield::kFunctionFlag + " = 'L'");
        db::BindValues(q, {cabinet, slot});
        q.Open();
        if (!q.IsEmpty()) {
            const auto tav = q.Fields(0).AsInteger();
            l.detectorPersonalityRow =
                tav == okind::kQuilLoopController1 || tav == okind::kFrelLoopController1;
        }
    }
    return l;
}

std::string LastActionText(const TADevice& a) {
    static const char* const texts[] = {"Data Uploaded", "Actual Accepted", "Expected Committed",
                                        "Needs Reconciliation", "Device Not Communicating"};
    // The state indexes the five texts, so this range must change together with the list. State 3
    // gives "Needs Reconciliation"; a null state gives an empty text.
    if (a.stateNull || a.state < 0 || a.state > 4) return {};
    return texts[a.state];
}

// Titles, columns and colours share one row numbering, and SetButtons and DataSheetCellHint also
// address rows by number, so moving a row means changing them all. Either device may be null; its
// column then holds only the heading.
DataSheetContent BuildSensorSheet(const TADevice* a, const TEDevice* e, const DataSheetLookups& l) {
    DataSheetContent c;
    c.page = SheetPage::Detector;
    c.titles = {"",          "Designation",   "Device Address",   "Serial Number", "Model",
                "Base",      "Alarm Verify",  "Alt Alarm Verify", "Sensitivity",   "Alt Sensitivity",
                "Pre-Alarm", "Alt Pre-Alarm", "Base Group ID"};
    // Appended last so that rows 0 to 12 keep their numbers. The sheet then has 14 rows instead of
    // 13, which is what the later tests for more than 13 rows rely on.
    if (l.detectorPersonalityRow) c.titles.push_back("Personality");
    const std::size_t rows = c.titles.size();
    c.actual.assign(rows, "");
    c.expected.assign(rows, "");
    c.actual[0] = "Actual";
    c.expected[0] = "Expected";
    // The found and the expected detector fill their columns alike; only the group's field differs.
    const auto fill = [&](std::vector<std::string>& column, const auto& d, int group) {
        column[1] = "Sensor";
        column[2] = std::to_string(d.deviceAddress);
        column[3] = d.serial;
        column[4] = d.model;
        column[5] = CodeText(l.base, d.base);
        column[6] = CodeText(l.verify, d.alarmVerification);
        column[7] = CodeText(l.verify, d.altAlarmVerification);
        column[8] = CodeText(l.sensitivity, d.sensitivity);
        column[9] = CodeText(l.altSensitivity, d.altSensitivity);
        column[10] = CodeText(l.preAlarm, d.preAlarm);
        column[11] = CodeText(l.preAlarm, d.altPreAlarm);
        // Group and personality stay plain numbers, because DataSheetCellHint parses the cell's
        // text to find the name behind it.
        column[12] = std::to_string(group);
        if (rows > 13) column[13] = std::to_string(d.personality);
    };
    if (a) {
        fill(c.actual, *a, a->groupNumber);
        c.lastAction = LastActionText(*a);
    }
    if (e) fill(c.expected, *e, e->groupIndex);
    // Blue means that no difference was found. Without an expected device there is nothing to
    // compare, and every title stays red.
    c.colours.assign(rows, e ? TitleColour::Blue : TitleColour::Red);
    if (e) {
        // A missing actual device is compared as a value-initialised one, so a title changes
        // colour wherever the expected value differs from that blank device.
        const TADevice none{};
        const TADevice& x = a ? *a : none;
        auto red = [&](std::size_t row, bool differ) {
            if (differ) c.colours[row] = TitleColour::Red;
        };
        auto yellow = [&](std::size_t row, bool differ) {
            if (differ) c.colours[row] = TitleColour::Yellow;
        };
        red(2, x.deviceAddress != e->deviceAddress);
        red(3, x.serial != e->serial);
        // Model, base and personality are judged by matching functions instead of plain
        // inequality; the other rows need equal values.
        red(4, !ModelsCompatible(x.model, e->model));
        red(5, !BasesAgree(x.base, e->base));
        yellow(6, x.alarmVerification != e->alarmVerification);
        yellow(7, x.altAlarmVerification != e->altAlarmVerification);
        yellow(8, x.sensitivity != e->sensitivity);
        yellow(9, x.altSensitivity != e->altSensitivity);
        yellow(10, x.preAlarm != e->preAlarm);
        yellow(11, x.altPreAlarm != e->altPreAlarm);
        yellow(12, x.groupNumber != e->groupIndex);
        if (rows > 13) red(13, !DetectorPersonalitiesAgree(x.personality, e->personality));
    }
    c.addressesEnabled = e != nullptr;
    SetButtons(c);
    return c;
}

// The lookups go unused here, since the cells show raw values or Enabled and Disabled. The
// personality number gets its text only through the cell hint.
DataSheetContent BuildModuleSheet(const TADevice* a, const TEDevice* e, const DataSheetLookups&) {
    DataSheetContent c;
    c.page = SheetPage::Module;
    c.titles = {"",
                "Designation",
                "Device Address",
                "Serial Number",
                "Model",
                "Personality",
                "Alarm Verify",
                "Alt Alarm Verify",
                "Stand-Alone Alarm"};
    // The actual device alone decides whether there is a row 9. With only an expected device the
    // sheet ends at row 8 and shows neither a delay nor a delta count.
    const bool timerRow = a && (a->personality == 19 || IsTimerPersonality(a->personality));
    const bool deltaRow = a && IsDeltaCountModel(a->model);
    if (deltaRow)
        c.titles.push_back("Max Delta Count");
    else if (timerRow)
        c.titles.push_back("Trouble Delay");
    const std::size_t rows = c.titles.size();
    c.actual.assign(rows, "");
    c.expected.assign(rows, "");
    c.actual[0] = "Actual";
    c.expected[0] = "Expected";
    auto fill = [&](std::vector<std::string>& col, int dualAddress, bool dualPrimary, int address,
                    const std::string& serial, const std::string& model, int personality, bool av, bool aav,
                    bool sa, int timer, int delta) {
        // A non-zero dual address marks half of a dual module, and only then does the primary flag
        // matter.
        col[1] = dualAddress != 0 ? (dualPrimary ? "Dual Module (1st)" : "Dual Module (2nd)") : "Module";
        col[2] = std::to_string(address);
        col[3] = serial;
        col[4] = model;
        col[5] = std::to_string(personality);
        col[6] = EnabledText(av);
        col[7] = EnabledText(aav);
        col[8] = EnabledText(sa);
        if (rows > 9) {
            if (timerRow) col[9] = std::to_string(timer);
            // Comes after the timer so that a delta-count model's own value replaces the timer
            // text in the shared row.
            if (IsDeltaCountModel(model)) col[9] = std::to_string(delta);
        }
    };
    if (a) {
        fill(c.actual, a->dualAddress, a->dualPrimary, a->deviceAddress, a->serial, a->model, a->personality,
             a->modAlarmVerification, a->modAltAlarmVerification, a->standaloneAlarm, a->timer,
             a->maxDeltaCount);
        c.lastAction = LastActionText(*a);
    }
    if (e)
        fill(c.expected, e->dualAddress, e->dualPrimary, e->deviceAddress, e->serial, e->model,
             e->personality, e->modAlarmVerification, e->modAltAlarmVerification, e->standaloneAlarm,
             e->timer, e->maxDeltaCount);
    c.colours.assign(rows, e ? TitleColour::Blue : TitleColour::Red);
    if (e) {
        const TADevice none{};
        const TADevice& x = a ? *a : none;
        auto mark = [&](std::size_t row, bool differ, TitleColour colour) {
            if (differ) c.colours[row] = colour;
        };
        // Differences in address, serial number, model or personality turn the title red, while
        // the three alarm options turn it only yellow. The model must match exactly here, unlike
        // on the sensor sheet.
        mark(2, x.deviceAddress != e->deviceAddress, TitleColour::Red);
        mark(3, x.serial != e->serial, TitleColour::Red);
        mark(4, x.model != e->model, TitleColour::Red);
        mark(5, x.personality != e->personality, TitleColour::Red);
        mark(6, x.modAlarmVerification != e->modAlarmVerification, TitleColour::Yellow);
        mark(7, x.modAltAlarmVerification != e->modAltAlarmVerification, TitleColour::Yellow);
        mark(8, x.standaloneAlarm != e->standaloneAlarm, TitleColour::Yellow);
        if (rows > 9) {
            // Row 9 exists only with an actual device, so x is that device here and its model
            // picks the value to compare. A differing delta count is yellow, a differing delay
            // red.
            if (IsDeltaCountModel(x.model))
                mark(9, x.maxDeltaCount != e->maxDeltaCount, TitleColour::Yellow);
            else
                mark(9, x.timer != e->timer, TitleColour::Red);
        }
    }
    c.addressesEnabled = e != nullptr;
    SetButtons(c);
    return c;
}

std::string DataSheetCellHint(const DataSheetContent& c, int row, int col, const DataSheetLookups& l) {
    // Column 0 and row 0 hold titles and never have a hint. The upper bound follows the sheet's
    // own row count, so row 9 of a nine-row module sheet is refused before anything is indexed.
    if (col < 1 || col > 2 || row < 1 || row >= static_cast<int>(c.titles.size())) return {};
    const std::string& value = (col == 1 ? c.actual : c.expected)[static_cast<std::size_t>(row)];
    if (value.empty()) return {};
    int code = 0;
    // Text without a leading number, such as "Sensor", and numbers too large for int make stoi
    // throw, which means no hint. Rows such as the address do parse but match no case below and
    // end at the last return.
    try {
        code = std::stoi(value);
    } catch (const std::exception&) {
        return {};
    }
    // The range check guards the index into the 41 personality texts; code 41 gives an empty hint.
    if (c.page == SheetPage::Module && row == 5)
        return code >= 0 && code <= 40 ? "<CT>" + l.personality[static_cast<std::size_t>(code)] : "";
    if (c.page == SheetPage::Detector && row == 12) {
        // Both columns are looked up in the same map, although the actual one shows a group number
        // and the expected one a group index.
        auto it = l.groupNames.find(code);
        return it != l.groupNames.end() ? it->second : "Not Defined";
    }
    if (c.page == SheetPage::Detector && row == 13) {
        // Detector personalities use these fixed texts, not the table used for modules. Other
        // codes, 2 included, have no hint.
        switch (code) {
            case 0:
                return "(0) - No Personality";
            case 1:
                return "(1) - N/O Alarm Latching (Class B)";
            case 3:
                return "(3) - N/) Active Non-Latching Duct Detector (Class B)";
            default:
                return {};
        }
    }
    return {};
}

}  // namespace qor::loopdevices
