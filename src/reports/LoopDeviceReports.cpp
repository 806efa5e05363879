// The Corvel loop-device worksheet and detectors/modules report, the Q-KEL worksheet and their criteria.
#include "reports/LoopDeviceReports.h"

#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "core/CommonRoutines.h"
#include "core/HelperLibraryBinding.h"
#include "core/LoopDeviceFields.h"
#include "core/ObjectRows.h"
#include "core/ProjectQueries.h"
#include "core/SharedTableFields.h"
#include "loopdevices/LoopDeviceFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/helper/MessageList.h"
#include "platform/helper/TextRoutines.h"
#include "reports/Barcode.h"
#include "reports/LoopDeviceCommon.h"
#include "reports/ReportsInternal.h"

namespace qor::reports {

namespace loopfield = core::loopfield;

namespace sfield = loopdevices::sensorfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace mfield = loopdevices::modulefield;
namespace ofield = core::objectfield;

namespace {

using loopreports::ControllersWithDevices;
using loopreports::Find;
using loopreports::kLastCabinet;
using loopreports::Lines;
using loopreports::LoadLookup;
using loopreports::LogicalAddress;
using loopreports::Lookup;

// Runs the query against the work database and tells whether it gave a row. The values are bound
// in vector order, so params[0] fills the first question mark; the list must match the marks in
// the text one for one.
bool Exists(const ReportContext& c, const std::string& sql, const std::vector<int>& params) {
    db::Query q(kWork, sql, c.Session());
    for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
    q.Open();
    return !q.IsEmpty();
}

// The cabinet and slot conditions of the device-kind test.
std::string SlotWhere(int cabinet, int slot, std::vector<int>& params) {
    // Builds the clause and its values side by side: a condition is added to the text in the same
    // step as its value to params, so both keep one order. Zero stands for "any". Cabinet 3 with
    // slot 0 gives one condition and {3}; 0 and 0 give an empty clause that tests the whole table.
    std::string where;
    if (cabinet != 0) {
        where = " WHERE " + loopfield::kCabinetNumber + " = ?";
        params.push_back(cabinet);
    }
    // The slot condition must open the clause itself when no cabinet was chosen, hence the test
    // for WHERE or AND. Cabinet 0 with slot 5 gives " WHERE ... = ?" and {5}.
    if (slot != 0) {
        where += (where.empty() ? " WHERE " : " AND ") + loopfield::kSlotPosition + " = ?";
        params.push_back(slot);
    }
    return where;
}

// Fills the four marks of a "DOV type IN (?, ?, ?, ?)" list in consecutive positions from `first`.
// The callers here pass 3, because marks 1 and 2 of their queries hold the cabinet values.
void BindNames(db::Query& q, int first, const core::moduletype::CorvelModelNames& n) {
    q.SetParam(first, std::string(n.first));
    q.SetParam(first + 1, std::string(n.second));
    q.SetParam(first + 2, std::string(n.third));
    q.SetParam(first + 3, std::string(n.fourth));
}

// The controllers a selection prints, in cabinet and table order: the chosen one, or every Corvel
// controller with devices of the chosen cabinet (cabinets 1 to 64 for all).
std::vector<ControllerRef> SelectedControllers(const ReportContext& c, const CorvelSelection& s,
                                               const core::moduletype::CorvelModelNames& names) {
    std::vector<ControllerRef> controllers;
    // A fully chosen controller is taken as given, without asking DOV.DB or the device tables. It
    // may therefore have no DOV row, which is why CorvelReport has a second way to get a title.
    // The last member stays 0, since CorvelReport uses just the cabinet and slot.
    if (s.cabinet != 0 && s.slot != 0) return {ControllerRef{s.cabinet, s.slot, 0}};
    const auto withDevices = ControllersWithDevices(c);
    db::Query q(kWork,
                "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition +
                    " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " BETWEEN ? AND ? AND " +
                    dovfield::kDovType + " IN (?, ?, ?, ?) ORDER BY " + dovfield::kCabinetNumber + ", " +
                    dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag,
                c.Session());
    // Marks 1 and 2 take the cabinet range: cabinet 7 binds 7 and 7, cabinet 0 binds 1 and 64. The
    // model names follow from mark 3.
    db::BindValues(q, {s.cabinet == 0 ? 1 : s.cabinet, s.cabinet == 0 ? kLastCabinet : s.cabinet});
    BindNames(q, 3, names);
    q.OpenForEach([&] {
        const ControllerRef ref{static_cast<int>(q.Fields(0).AsInteger()),
                                static_cast<int>(q.Fields(1).AsInteger()), 0};
        // The type condition alone would also let through controllers with no detector or module.
        // A slot with several matching DOV rows is pushed once per row; the title map built from
        // this list keeps one entry per slot.
        if (withDevices.count({ref.cabinet, ref.slot})) controllers.push_back(ref);
    });
    return controllers;
}

// The texts must stay the same as those CorvelDeviceTypeChoices offers, as they are compared
// exactly. The result is 5 for both kinds, 1 for detectors and 2 for modules; any other text gives
// 0, which matches neither kind, so no device rows are printed.
int KindFilter(const std::string& text) {
    if (text == "All Devices") return 5;
    if (text == "Detectors") return 1;
    if (text == "Modules") return 2;
    return 0;
}

// The two-line column headings of a device group.
Band& Headings(ReportDocument& d, const std::vector<std::pair<std::string, int>>& columns) {
    // Adds the band straight to the document, past the page-break handling of `add` in
    // CorvelReport. That works because the group header is added through `add` just before and has
    // already taken any waiting break.
    std::vector<Cell> cells;
    for (const auto& [text, width] : columns) cells.push_back(Cell{text, width, true});
    return d.Add(BandKind::Heading, std::move(cells));
}

// Decides which columns CorvelReport prints and, with them, which lookup tables and partner
// addresses it has to load.
enum class CorvelKind { Worksheet, DetectorsModules };

// Builds both Corvel reports. It loads the lookups, works out the chosen controllers and their
// titles, then walks one sorted join of objects, sensors and modules. A change of controller or
// address group in that walk starts pages and headings, so the sort order of the query is part of
// the logic.
ReportDocument CorvelReport(const ReportContext& c, const CorvelSelection& s,
                            const core::moduletype::CorvelModelNames& names, CorvelKind kind) {
    const bool worksheet = kind == CorvelKind::Worksheet;
    ReportDocument d =
        NewReport(c, worksheet ? "Corvel Detectors/Modules Barcode Worksheet" : "Corvel Detectors/Modules",
                  Orientation::Landscape, true);
    const int filter = KindFilter(s.deviceType);
    // The lookups are read once here rather than joined per row. A key that is not in its table
    // prints as empty text, through Find.
    const Lookup deviceTypes = LoadLookup(c, "DEV_TYPE.DB", "Tav Index", "Device Type");
    const Lookup bases = LoadLookup(c, "BASE.DB", "Base", "Base Description");
    const Lookup personalities = LoadLookup(c, "Personal.DB", "Personality Code", "Description");
    // The worksheet has no sensitivity, verification or pre-alarm columns, so it gets empty
    // lookups and does not read these three tables.
    const Lookup sensitivities =
        worksheet ? Lookup{} : LoadLookup(c, "SENSITIV.DB", "Sensitivity", "Sensitivity Description");
    const Lookup verifications = worksheet ? Lookup{} : LoadLookup(c, "ALMVFY.DB", "Vfy Time", "Description");
    const Lookup preAlarms = worksheet ? Lookup{} : LoadLookup(c, "PREALARM.DB", "Pre Alarm", "Description");

    // The partners of the dual-address modules: (cabinet, slot, dual address, primary) -> address.
    std::map<std::tuple<long long, long long, long long, bool>, long long> partners;
    // Just the module rows of the detectors/modules report name a partner. Rows with dual address
    // 0 are left out, as 0 means the module has none.
    if (!worksheet) {
        db::Query q(kWork,
                    "SELECT " + mfield::kCabinetNumber + ", " + mfield::kSlotPosition + ", " +
                        mfield::kDualAddress + ", " + mfield::kDualPrimary + ", " + mfield::kDeviceAddress +
                        " FROM \"MODULE.DB\" WHERE " + mfield::kDualAddress + " <> 0 ORDER BY " +
                        mfield::kCabinetNumber + ", " + mfield::kSlotPosition + ", " +
                        mfield::kDeviceAddress + ", " + mfield::kLoopNumber + ", " + mfield::kFunctionFlag,
                    c.Session());
        q.OpenForEach([&] {
            // emplace keeps the first row of a key, so when several modules share a slot, dual
            // address and role, the sort order makes the lowest device address win.
            partners.emplace(std::make_tuple(q.Fields(0).AsInteger(), q.Fields(1).AsInteger(),
                                             q.Fields(2).AsInteger(), q.Fields(3).AsBoolean()),
                             q.Fields(4).AsInteger());
        });
    }

    // False when one single controller is chosen: its title goes into the document header and no
    // page break is needed. With a cabinet or slot left open, later controllers start new pages.
    const bool followControllers = s.cabinet == 0 || s.slot == 0;
    bool grey = true;
    // 0 is no valid group (they run from 1 to 4), so the next row is sure to open a group.
    int lastGroup = 0;
    bool firstController = true;
    // The break is remembered instead of made at once, because at a change of controller it is not
    // yet known whether a row will be shown. A controller whose rows are all filtered out thus
    // leaves no empty page, and its label is replaced by that of the next one.
    bool pendingPage = false;
    std::string pendingLabel;
    helper::MsgStringList messages;
    // Adds a band and hands it any waiting page break with its label, then clears the break so
    // that one band alone carries it. Use the returned reference before adding another band, since
    // growth of the list may move the bands.
    auto add = [&](BandKind bandKind, std::vector<Cell> cells) -> Band& {
        Band& b = d.Add(bandKind, std::move(cells));
        if (pendingPage) {
            b.newPage = true;
            b.pageHeaderLabel = pendingLabel;
            pendingPage = false;
        }
        return b;
    };

    // One pass over the objects of the chosen cabinets in key order; rows of controllers outside the
    // selection are passed over. The header labels are read before it.
    const std::vector<ControllerRef> controllers = SelectedControllers(c, s, names);
    // Serves two purposes: it holds the header labels, and a slot's presence in it is the test for
    // whether an object row belongs to the selection. A controller left out here loses its rows as
    // well as its title.
    std::map<std::pair<long long, long long>, std::string> titles;
    {
        const auto all = loopreports::ModuleReportTitles(c);
        for (const ControllerRef& r : controllers) {
            const auto title = all.find({r.cabinet, r.slot});
            // A controller without its DOV row is titled with its cabinet alone.
            titles.emplace(std::make_pair(r.cabinet, r.slot),
                           title != all.end() ? title->second
                                              : core::GetModuleReportTitle(c.projectName, c.projectVersion,
                                                                           r.cabinet, r.slot, c.Session()));
        }
    }
    {
        // The document's bands are many: room for them at once.
        db::Query count(kWork,
                        "SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber +
                            " BETWEEN ? AND ? AND " + ofield::kDeviceAddress + " > 0 AND " +
                            ofield::kDeviceAddress + " <= 500",
                        c.Session());
        // The same range rule as in the main query. The count ignores the chosen slot and the
        // function flag, so it can be higher than the number of rows printed; it merely sizes the
        // reservation.
        db::BindValues(count, {s.cabinet == 0 ? 1 : s.cabinet, s.cabinet == 0 ? kLastCabinet : s.cabinet});
        count.Open();
        // Eight per controller covers up to four address groups with a group header and a heading
        // band each. With 300 objects and 2 controllers, room is made for 316 bands.
        d.bands.reserve(static_cast<std::size_t>(count.Fields(0).AsInteger()) + controllers.size() * 8);
        // The rows below read columns by number: 0 to 5 come from the object, 6 to 15 from the
        // sensor, 16 to 25 from the module. NULL holds place 5 when the message is not wanted, so
        // the later numbers are the same in both reports. The left joins keep objects that have no
        // device row. A column added or moved here means changing the numbers below.
        db::Query q(
            kWork,
            "SELECT o." + ofield::kCabinetNumber + ", o." + ofield::kSlotPosition + ", o." +
                ofield::kDovAddress + ", o." + ofield::kDeviceAddress +
                ", "
                "o." +
                ofield::kLabelText + ", " +
                (worksheet ? std::string("o." + ofield::kMessage)
                           : std::string("NULL")) +  // only the worksheet prints locations
                ", s." +
                sfield::kSerialNumber + ", s." + sfield::kModel + ", s." + sfield::kTavIndex + ", s." +
                sfield::kBase + ", s." + sfield::kSensitivity + ", s." + sfield::kAltSensitivity + ", s." +
                sfield::kAlarmVerification + ", s." + sfield::kAltAlarmVerification + ", s." +
                sfield::kPreAlarm + ", s." + sfield::kAltPreAlarm + ", m." + mfield::kSerialNumber + ", m." +
                mfield::kModel + ", m." + mfield::kTavIndex + ", m." + mfield::kPersonalityCode + ", m." +
                mfield::kStandaloneAlarm + ", m." + mfield::kAlarmVerification + ", m." +
                mfield::kAltAlarmVerification + ", m." + mfield::kTimer + ", m." + mfield::kDualAddress +
                ", m." + mfield::kDualPrimary + " FROM \"OBJECT.DB\" o LEFT JOIN \"SENSOR.DB\" s ON s." +
                sfield::kCabinetNumber + " = o." + ofield::kCabinetNumber + " AND s." +
                sfield::kSlotPosition + " = o." + ofield::kSlotPosition + " AND s." + sfield::kDeviceAddress +
                " = o." + ofield::kDeviceAddress + " LEFT JOIN \"MODULE.DB\" m ON m." +
                mfield::kCabinetNumber + " = o." + ofield::kCabinetNumber + " AND m." +
                mfield::kSlotPosition + " = o." + ofield::kSlotPosition + " AND m." + mfield::kDeviceAddress +
                " = o." + ofield::kDeviceAddress + " WHERE o." + ofield::kCabinetNumber +
                " BETWEEN ? AND ? AND (? = 0 OR o." + ofield::kSlotPosition + " = ?) AND o." +
                ofield::kFunctionFlag + " = 'L' AND o." + ofield::kDeviceAddress + " > 0 AND o." +
                ofield::kDeviceAddress + " <= 500 ORDER BY o." + ofield::kCabinetNumber + ", o." +
                ofield::kSlotPosition + ", o." + ofield::kDeviceAddress + ", o." + ofield::kFunctionFlag +
                ", o." + ofield::kDovAddress,
            c.Session());
        // Fills marks 1 to 4: the cabinet range, then the slot twice, where slot 0 switches the
        // slot condition off.
        loopreports::BindSelection(q, 1, s.cabinet, s.slot);
        // A pair that no real controller has, so the first row counts as a change of controller.
        std::pair<long long, long long> current{-1, -1};
        const std::string* currentTitle = nullptr;
        q.OpenForEach([&] {
            const long long cabinet = q.Fields(0).AsInteger(), slot = q.Fields(1).AsInteger(),
                            dov = q.Fields(2).AsInteger(), address = q.Fields(3).AsInteger();
            // Rows of one controller stand together thanks to the sort order, so the title is
            // looked up once per controller and not per row. The pointer stays good because
            // `titles` is not changed during the walk.
            if (std::make_pair(cabinet, slot) != current) {
                const auto title = titles.find({cabinet, slot});
                currentTitle = title == titles.end() ? nullptr : &title->second;
                current = {cabinet, slot};
                lastGroup = 0;  // each controller's page opens with its group heading
                if (currentTitle) {
                    // The first chosen controller names the document's header; those after it get
                    // a page of their own with their title as its label.
                    if (firstController) {
                        d.headerLabel = *currentTitle;
                        firstController = false;
                    } else if (followControllers) {
                        pendingPage = true;
                        pendingLabel = *currentTitle;
                    }
                }
            }
            if (!currentTitle) return;  // a controller outside the selection
            // The address alone decides kind and loop: 1 to 125 are detectors and 126 to 250
            // modules of loop 1, 251 to 375 detectors and 376 to 500 modules of loop 2. Address
            // 300 falls in group 3, a detector on loop 2. The query keeps addresses within 1 to
            // 500, so the last case needs no upper limit.
            const int group = address <= 125 ? 1 : address <= 250 ? 2 : address <= 375 ? 3 : 4;
            const bool detector = group == 1 || group == 3;
            const int loop = address >= 251 ? 2 : 1;
            // Depends on the group's kind alone, so a group is shown or hidden as a whole. The
            // shading of shown rows therefore alternates without gaps, although hidden rows flip
            // it too.
            const bool shows = filter == 5 || filter == (detector ? 1 : 2);
            grey = !grey;
            if (group != lastGroup) {
                // Overrides the flip above, so the first row of a group is shaded: addresses 1, 2
                // and 3 come out grey, plain, grey.
                grey = true;
                lastGroup = group;
                if (shows) {
                    // After a change of controller this is the first band added, so it is the one
                    // that takes the waiting page break. The widths of the headings that follow
                    // add up to 100 and must match, in order, those of the detail cells put
                    // further down.
                    add(BandKind::GroupHeader, {Cell{std::string(detector ? "Detectors" : "Modules") +
                                                         " (Loop " + std::to_string(loop) + ")",
                                                     0, true}});
                    if (worksheet)
                        Headings(d, {{"Label\nDevice Type", 22},
                                     {"Location\nText", 22},
                                     {detector ? "Model\nBase" : "Model\nPersonality", 14},
                                     {"Device Address\nBarcode", 16},
                                     {"\nNumber", 10},
                                     {"Serial Number\nBarcode", 16}});
                    else if (detector)
                        Headings(d, {{"Device\nAddress", 9},
                                     {"Serial\nNumber", 10},
                                     {"Label\nDevice Type", 25},
                                     {"Model\nBase", 14},
                                     {"Sensitivity\nAlt. Sensitivity", 14},
                                     {"Alarm Vfy\nAlt. Alarm Vfy", 14},
                                     {"Pre Alarm\nAlt. Pre Alarm", 14}});
                    else
                        Headings(d, {{"Device\nAddress", 9},
                                     {"Serial\nNumber", 10},
                                     {"Label\nDevice Type", 25},
                                     {"Model\nPersonality", 18},
                                     {"Standalone\nAlarm", 11},
                                     {"Alarm Vfy\nAlt. Alarm Vfy", 14},
                                     {"Timers", 13}});
                }
            }
            if (!shows) return;
            // From this start, +1 is the model and +2 the device type key for both kinds: columns
            // 7 and 8 for a detector, 17 and 18 for a module.
            const int base = detector ? 6 : 16;  // the device table's first column in the query
            const std::string model = q.Fields(base + 1).AsString();
            const std::string deviceType = Find(deviceTypes, q.Fields(base + 2).AsString());
            const std::string label = q.Fields(4).AsString();
            const std::string logical = LogicalAddress(cabinet, dov, address);
            // Each cell is moved into place: a copy from a braced list would copy every text once more,
            // for every row of the project.
            std::vector<Cell> cells;
            // Seven is the widest row, that of the detectors/modules report; a worksheet row has
            // six cells.
            cells.reserve(7);
            auto put = [&cells](Cell&& cell) { cells.push_back(std::move(cell)); };
            if (worksheet) {
                core::LoadQTavMsgStringList(messages, q, ofield::kMessage);
                // The location is the second entry of the message list, without its trailing line
                // break. An object with fewer than two entries gets an empty location.
                const std::string location =
                    helper::TrimTrailer("\r\n", messages.size() > 1 ? messages[1] : "");
                // The second line under the model follows the heading: the base description for a
                // detector, the personality for a module, each from its own key column.
                const std::string second = detector ? Find(bases, q.Fields(9).AsString())
                                                    : Find(personalities, q.Fields(19).AsString());
                put(Cell{Lines(label, deviceType), 22});
                put(Cell{location, 22, false, true});
                put(Cell{Lines(model, second), 14});
                // The barcode is made from the same three numbers as the logical address printed
                // in the next cell, so the two must be given the same values.
                put(Cell{AddressBarcodeDigits(static_cast<int>(cabinet), static_cast<int>(dov),
                                              static_cast<int>(address)),
                         16, false, false, true});
                put(Cell{logical, 10});
                // No serial number is printed here; the cell has empty text and just its last flag
                // set, like the sticker column of the Q-KEL worksheet.
                put(Cell{"", 16, false, false, false, true});
            } else if (detector) {
                // Keeps what stands before "Sens" in the description, including a space in front
                // of it: "High Sens" would give "High ". A description without that word, or a key
                // not in the table, gives an empty line.
                auto sensitivity = [&](int column) {
                    const std::string text = Find(sensitivities, q.Fields(column).AsString());
                    const auto at = text.find("Sens");
                    return at == std::string::npos ? std::string() : text.substr(0, at);
                };
                put(Cell{logical, 9});
                put(Cell{q.Fields(6).AsString(), 10});
                put(Cell{Lines(label, deviceType), 25});
                put(Cell{Lines(model, Find(bases, q.Fields(9).AsString())), 14});
                put(Cell{Lines(sensitivity(10), sensitivity(11)), 14});
                put(Cell{Lines(Find(verifications, q.Fields(12).AsString()),
                               Find(verifications, q.Fields(13).AsString())),
                         14});
                put(Cell{
                    Lines(Find(preAlarms, q.Fields(14).AsString()), Find(preAlarms, q.Fields(15).AsString())),
                    14});
            } else {
                std::string secondary;
                // Null comes from an object without a module row, 0 from a module without a dual
                // address. In both cases the second line of the address cell stays empty.
                if (!q.Fields(24).IsNull() && q.Fields(24).AsInteger() != 0) {
                    const bool primary = q.Fields(25).AsBoolean();
                    // The partner has the same slot and dual address but the opposite role, hence
                    // !primary. If primary 130 and secondary 140 share dual address 7, row 130
                    // finds 140 and marks it "S=", while row 140 finds 130 and marks it "P=". A
                    // module whose partner is not in the table shows no mark.
                    const auto it =
                        partners.find(std::make_tuple(cabinet, slot, q.Fields(24).AsInteger(), !primary));
                    if (it != partners.end()) secondary = (primary ? "S=" : "P=") + Padded(it->second, 4);
                }
                // Tests for null first, so that an object without a module row, or with an unset
                // value, prints an empty text.
                auto logicalText = [&](int column) {
                    return q.Fields(column).IsNull() ? std::string() : q.Fields(column).AsString();
                };
                put(Cell{Lines(logical, secondary), 9});
                put(Cell{q.Fields(16).AsString(), 10});
                put(Cell{Lines(label, deviceType), 25});
                put(Cell{Lines(model, Find(personalities, q.Fields(19).AsString())), 18});
                put(Cell{logicalText(20), 11});
                put(Cell{Lines(logicalText(21), logicalText(22)), 14});
                put(Cell{q.Fields(23).AsString(), 13});
            }
            // The shading is set on the band just added, while the returned reference is still
            // good. The group header came first, so a detail row does not carry a page break.
            add(BandKind::Detail, std::move(cells)).shaded = grey;
        });
    }
    return d;
}

}  // namespace

// Returns a bit mask: 1 for sensors, 2 for modules, 3 for both, 0 for none.
// CorvelDeviceTypeChoices takes this value. Cabinet 0 or slot 0 widens the test to all of them.
int CorvelDeviceKinds(const ReportContext& c, int cabinet, int slot) {
    std::vector<int> params;
    const std::string where = SlotWhere(cabinet, slot, params);
    // One clause and one value list serve both tables, which works because their cabinet and slot
    // columns go by the same names. LIMIT 1 is enough, as just the presence of a row matters.
    const bool modules = Exists(c, "SELECT 1 FROM \"MODULE.DB\"" + where + " LIMIT 1", params);
    const bool sensors = Exists(c, "SELECT 1 FROM \"SENSOR.DB\"" + where + " LIMIT 1", params);
    return (sensors ? 1 : 0) | (modules ? 2 : 0);
}

std::vector<std::string> CorvelCabinetChoices(const ReportContext& c) {
    std::vector<std::string> choices;
    // The entry for all cabinets is offered when at least one sensor or module row exists anywhere
    // in the project.
    if (CorvelDeviceKinds(c, 0, 0) != 0) choices.push_back(kAllCabinets);
    const auto withDevices = ControllersWithDevices(c);
    db::Query q(kWork,
                "SELECT l.\"Cabinet Number\", l.\"Slot Position\", c." + cabinetfield::kCabinetLabel +
                    " FROM \"LPC.DB\" l JOIN "
                    "\"CABINET.DB\" c ON c." +
                    cabinetfield::kCabinetNumber +
                    " = l.\"Cabinet Number\" WHERE l.\"Hardwired Outputs\" = 0 "
                    "ORDER BY l.\"Cabinet Number\", l.\"Slot Position\"",
                c.Session());
    long long previous = -1;
    q.OpenForEach([&] {
        const long long cabinet = q.Fields(0).AsInteger();
        if (!withDevices.count({static_cast<int>(cabinet), static_cast<int>(q.Fields(1).AsInteger())}))
            return;
        // The rows come sorted by cabinet, so comparing with the previous one is enough to list a
        // cabinet once. `previous` is set after the device test: if slot 2 of a cabinet has no
        // devices but slots 5 and 7 do, slot 5 adds the label and slot 7 does not.
        if (cabinet != previous) choices.push_back(q.Fields(2).AsString());
        previous = cabinet;
    });
    return choices;
}

std::vector<std::string> CorvelLoopChoices(const ReportContext& c, int cabinet,
                                           const core::moduletype::CorvelModelNames& names) {
    std::vector<std::string> choices;
    // The entry for all loops depends on the devices of the chosen cabinet, or of the whole
    // project for cabinet 0.
    if (CorvelDeviceKinds(c, cabinet, 0) != 0) choices.push_back(kAllLoops);
    const auto withDevices = ControllersWithDevices(c);
    db::Query q(kWork,
                "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                    dovfield::kDovLabel + " FROM \"DOV.DB\" WHERE (? = 0 OR " + dovfield::kCabinetNumber +
                    " = ?) AND " + dovfield::kDovType + " IN (?, ?, ?, ?) ORDER BY " +
                    dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                    dovfield::kFunctionFlag,
                c.Session());
    // The cabinet is bound twice for "(? = 0 OR cabinet = ?)", so 0 lets all cabinets through. The
    // model names take marks 3 to 6.
    db::BindValues(q, {cabinet, cabinet});
    BindNames(q, 3, names);
    q.OpenForEach([&] {
        // A controller of a fitting type is still left out when it has no sensor or module row, in
        // line with what SelectedControllers prints.
        if (withDevices.count(
                {static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger())}))
            choices.push_back(q.Fields(2).AsString());
    });
    return choices;
}

// Turns a chosen label back into cabinet, slot and DOV address. Labels need not be unique: the
// sort order and LIMIT 1 pick the lowest cabinet and slot that fit. Passing a type narrows the
// search to it; an empty type accepts any.
ControllerRef ControllerByLabel(const ReportContext& c, const std::string& label, std::string_view dovType) {
    db::Query q(kWork,
                "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                    dovfield::kDovAddress + " FROM \"DOV.DB\" WHERE " + dovfield::kDovLabel +
                    " = ? AND (? = '' OR " + dovfield::kDovType + " = ?) ORDER BY " +
                    dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                    dovfield::kFunctionFlag + " LIMIT 1",
                c.Session());
    db::BindValues(q, {label, std::string(dovType), std::string(dovType)});
    q.Open();
    // An unknown label gives a default-made ControllerRef, so callers must be ready for a result
    // that names no controller.
    if (q.IsEmpty()) return {};
    return {static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()),
            static_cast<int>(q.Fields(2).AsInteger())};
}

std::string CabinetLabelOf(const ReportContext& c, int cabinet) {
    db::Query q(kWork,
                "SELECT " + cabinetfield::kCabinetLabel + " FROM \"CABINET.DB\" WHERE " +
                    cabinetfield::kCabinetNumber + " = ?",
                c.Session());
    q.SetParam(1, cabinet);
    q.Open();
    // A cabinet number without a row gives an empty label and no error.
    return q.IsEmpty() ? "" : q.Fields(0).AsString();
}

std::vector<std::string> CorvelDeviceTypeChoices(int kinds) {
    // Takes the mask from CorvelDeviceKinds. Both kinds must be present before "All Devices" is
    // offered; 0 or an unexpected value gives an empty list. KindFilter compares these texts
    // exactly, so change them in both places.
    switch (kinds) {
        case 1:
            return {"Detectors"};
        case 2:
            return {"Modules"};
        case 3:
            return {"All Devices", "Detectors", "Modules"};
        default:
            return {};
    }
}

ReportDocument CorvelBarcodeWorksheet(const ReportContext& c, const CorvelSelection& s,
                                      const core::moduletype::CorvelModelNames& names) {
    // Same rows as the detectors/modules report, but with locations and barcodes in place of the
    // device settings.
    return CorvelReport(c, s, names, CorvelKind::Worksheet);
}

ReportDocument CorvelDetectorsModulesReport(const ReportContext& c, const CorvelSelection& s,
                                            const core::moduletype::CorvelModelNames& names) {
    // Prints the device settings and the partner addresses of dual modules, which the worksheet
    // leaves out.
    return CorvelReport(c, s, names, CorvelKind::DetectorsModules);
}

std::vector<std::string> KelCabinetChoices(const ReportContext& c) {
    std::vector<std::string> choices;
    // The inner join drops controllers whose cabinet has no row in CABINET.DB, since there would
    // be no label to offer.
    db::Query q(kWork,
                "SELECT d." + dovfield::kCabinetNumber + ", c." + cabinetfield::kCabinetLabel +
                    " FROM \"DOV.DB\" d JOIN \"CABINET.DB\" c ON c." + cabinetfield::kCabinetNumber +
                    " = d." + dovfield::kCabinetNumber + " WHERE d." + dovfield::kDovType +
                    " = ?1 ORDER BY d." + dovfield::kCabinetNumber + ", d." + dovfield::kSlotPosition +
                    ", d." + dovfield::kFunctionFlag,
                c.Session());
    q.SetParam(1, core::moduletype::kAccessController);
    long long previous = -1;
    q.OpenForEach([&] {
        // Sorting by cabinet keeps its controllers together, so a cabinet with several of them is
        // listed once.
        if (q.Fields(0).AsInteger() != previous) choices.push_back(q.Fields(1).AsString());
        previous = q.Fields(0).AsInteger();
    });
    return choices;
}

std::vector<std::string> KelModuleChoices(const ReportContext& c, const std::string& cabinetLabel) {
    std::vector<std::string> choices;
    // The inner query turns the label into a cabinet number and takes the lowest when several
    // cabinets share it. An unknown label makes it null, which equals nothing, so the list comes
    // back empty.
    db::Query q(kWork,
                "SELECT d." + dovfield::kDovLabel + " FROM \"DOV.DB\" d WHERE d." + dovfield::kDovType +
                    " = ?1 AND d." + dovfield::kCabinetNumber +
                    " = "
                    "(SELECT " +
                    cabinetfield::kCabinetNumber + " FROM \"CABINET.DB\" WHERE " +
                    cabinetfield::kCabinetLabel + " = ?2 ORDER BY " + cabinetfield::kCabinetNumber +
                    " LIMIT 1) ORDER BY d." + dovfield::kCabinetNumber + ", d." + dovfield::kSlotPosition +
                    ", d." + dovfield::kFunctionFlag,
                c.Session());
    db::BindValues(q, {core::moduletype::kAccessController, cabinetLabel});
    q.OpenForEach([&] { choices.push_back(q.Fields(0).AsString()); });
    return choices;
}

ReportDocument KelBarcodeWorksheet(const ReportContext& c, const KelSelection& s) {
    ReportDocument d = NewReport(c, "Q-KEL Barcode Worksheet", Orientation::Landscape, true);
    // The header line is set when both labels are known; otherwise the label made by NewReport is
    // left as it is.
    if (!s.cabinetLabel.empty() && !s.kelLabel.empty())
        d.headerLabel = "Project: " + c.projectName + "   Version: " + c.projectVersion +
                        "   Cabinet: " + s.cabinetLabel + "   Q-KEL: " + s.kelLabel;
    d.columns = {Cell{"Device Index", 10},    Cell{"Device Type", 20},
                 Cell{"Device Label", 24},    Cell{"Device Address Barcode", 18},
                 Cell{"Logical Address", 10}, Cell{"Serial Number Barcode Sticker", 18}};
    // A selection outside cabinets 1 to 64 or slots 1 to 21 gives a document with its title and
    // column captions but no rows. This comes after the columns are set so that the empty report
    // still shows them.
    if (s.cabinet < 1 || s.cabinet > kLastCabinet || s.slot < 1 || s.slot > 21) return d;
    const Lookup types = LoadLookup(c, "KEL_DEV_TYPE.DB", "TYPE_CD", "TYPE_DESC_STR");
    db::Query q(
        kWork,
        "SELECT k.\"DEV_INDEX_NO\", k.\"DEV_TYPE_CD\", k.\"DEV_LABEL_STR\" FROM \"KEL_DEVICE.DB\" k WHERE "
        "k.\"DOV_SEQ_NO\" = COALESCE((SELECT \"DOV_SEQ_NO\" FROM \"KEL_3.DB\" WHERE \"CABINET_NO\" = ? AND "
        "\"SLOT_NO\" = ?), 0) AND k.\"DEV_TYPE_CD\" <> 0 ORDER BY k.\"DOV_SEQ_NO\", k.\"DEV_INDEX_NO\"",
        c.Session());
    // The two values find the sequence number that ties the slot to its devices; COALESCE makes it
    // 0 when KEL_3.DB has no row for the slot. Devices of type 0 are skipped.
    db::BindValues(q, {s.cabinet, s.slot});
    bool grey = true;
    q.OpenForEach([&] {
        const long long index = q.Fields(0).AsInteger();
        // The row is added empty and then filled in place through the reference. The cell widths
        // repeat those of the column captions above and add up to 100.
        Band& b = d.AddRow({});
        b.cells = {Cell{std::to_string(index), 10},
                   Cell{Find(types, q.Fields(1).AsString()), 20},
                   Cell{q.Fields(2).AsString(), 24},
                   Cell{AddressBarcodeDigits(s.cabinet, s.dovAddress, static_cast<int>(index)), 18, false,
                        false, true},
                   Cell{LogicalAddress(s.cabinet, s.dovAddress, index * 100), 10},
                   Cell{"", 18, false, false, false, true}};
        // Used before it is flipped, so the first row is shaded and the rest alternate.
        b.shaded = grey;
        grey = !grey;
    });
    return d;
}

namespace loopreports {

// Joins the three numbers with leading zeros to 2, 2 and 4 digits: cabinet 3, DOV address 1,
// device 126 gives "03010126". That is eight characters; the reservation leaves some room for
// more.
std::string LogicalAddress(long long cabinet, long long dovAddress, long long deviceAddress) {
    std::string address;
    address.reserve(12);
    AppendPadded(address, cabinet, 2);
    AppendPadded(address, dovAddress, 2);
    AppendPadded(address, deviceAddress, 4);
    return address;
}

Lookup LoadLookup(const ReportContext& c, const std::string& table, const std::string& key,
                  const std::string& result) {
    Lookup map;
    // The file is looked for first, so that a missing library table leads to empty texts in the
    // report instead of a query on a table that is not there.
    if (!std::filesystem::exists(c.Session().ResolveTablePath("TAV_GLOBAL", table))) return map;
    db::Query q("TAV_GLOBAL", "SELECT \"" + key + "\", \"" + result + "\" FROM \"" + table + "\"",
                c.Session());
    // Keys are kept as text and must match the text of the report's own field: "1" does not find
    // "01". If a key occurs twice, the first row read is kept.
    q.OpenForEach([&] { map.emplace(q.Fields(0).AsString(), q.Fields(1).AsString()); });
    return map;
}

const std::string& Find(const Lookup& map, const std::string& key) {
    // Static, because the function returns a reference: a local empty string would be gone by the
    // time the caller reads it.
    static const std::string none;
    const auto it = map.find(key);
    return it == map.end() ? none : it->second;
}

std::string Lines(std::string_view first, std::string_view second) {
    std::string text;
    text.reserve(first.size() + 1 + second.size());
    // The line break is written even if the second text is empty: "A" and "" give "A\n", so the
    // cell keeps its two-line form.
    text.append(first).append(1, '\n').append(second);
    return text;
}

std::map<std::pair<long long, long long>, std::string> ModuleReportTitles(const ReportContext& c) {
    // The cabinet labels are read into a map first, so that the pass over DOV.DB needs no search
    // per row.
    std::map<long long, std::string> cabinets;
    {
        db::Query q(kWork,
                    "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel +
                        " FROM \"CABINET.DB\"",
                    c.Session());
        q.OpenForEach([&] { cabinets.emplace(q.Fields(0).AsInteger(), q.Fields(1).AsString()); });
    }
    // The first DOV row of a slot in the table's key order, as a keyed search finds it.
    std::map<std::pair<long long, long long>, std::string> titles;
    db::Query q(kWork,
                "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                    dovfield::kDovType + ", " + dovfield::kDovLabel + " FROM \"DOV.DB\" WHERE " +
                    dovfield::kFunctionFlag + " = 'L' ORDER BY " + dovfield::kCabinetNumber + ", " +
                    dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag + ", " + dovfield::kRailSegment +
                    ", " + dovfield::kDovType,
                c.Session());
    q.OpenForEach([&] {
        const std::pair<long long, long long> key{q.Fields(0).AsInteger(), q.Fields(1).AsInteger()};
        // The first row of a slot wins and later ones are skipped, so the rail segment and then
        // the DOV type in the sort order decide which label the title shows.
        if (titles.count(key)) return;
        const auto cabinet = cabinets.find(key.first);
        // A cabinet without a row in CABINET.DB still gets a title, with an empty cabinet label.
        titles.emplace(key, core::ModuleReportTitle(c.projectName, c.projectVersion,
                                                    cabinet == cabinets.end() ? "" : cabinet->second,
                                                    q.Fields(2).AsString(), q.Fields(3).AsString()));
    });
    return titles;
}

std::set<std::pair<long long, long long>> ControllersWithDevices(const ReportContext& c) {
    std::set<std::pair<long long, long long>> set;
    // UNION takes in slots that have just sensors or just modules and merges those with both.
    // Callers test for membership, so the order of the rows does not matter.
    db::Query q(kWork,
                "SELECT DISTINCT " + sfield::kCabinetNumber + ", " + sfield::kSlotPosition +
                    " FROM \"SENSOR.DB\" UNION SELECT DISTINCT " + mfield::kCabinetNumber + ", " +
                    mfield::kSlotPosition + " FROM \"MODULE.DB\"",
                c.Session());
    q.OpenForEach([&] { set.emplace(q.Fields(0).AsInteger(), q.Fields(1).AsInteger()); });
    return set;
}

void BindSelection(db::Query& q, int first, int cabinet, int slot) {
    // Uses four marks in a row from `first`. Cabinet 0 and slot 0 bind 1, 64, 0, 0; cabinet 5 and
    // slot 3 bind 5, 5, 3, 3. The query text must have its marks in this order.
    q.SetParam(first, cabinet == 0 ? 1 : cabinet);
    q.SetParam(first + 1, cabinet == 0 ? kLastCabinet : cabinet);
    q.SetParam(first + 2, slot);
    q.SetParam(first + 3, slot);
}

}  // namespace loopreports

}  // namespace qor::reports
