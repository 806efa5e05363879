// The analog loop-device criteria tree and the reports of the analog addressable and analog loop-family
// controllers.
#include "reports/AnalogReports.h"

#include <map>
#include <set>
#include <stdexcept>

#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/ProjectQueries.h"
#include "core/SharedTableFields.h"
#include "loopdevices/DeviceObjects.h"
#include "loopdevices/LoopDeviceFields.h"
#include "loopdevices/TolkModel.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "reports/LoopDeviceCommon.h"
#include "reports/ReportsInternal.h"

namespace qor::reports {

namespace sfield = loopdevices::sensorfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace mfield = loopdevices::modulefield;

namespace ofield = core::objectfield;

namespace {

using loopreports::ControllersWithDevices;
using loopreports::Find;
using loopreports::kLastCabinet;
using loopreports::LoadLookup;
using loopreports::LogicalAddress;

// Makes an absent value visible in the loop-family report, where an empty property would leave a
// blank line in its cell.
std::string NotEmpty(std::string text) { return text.empty() ? "N/A" : text; }

// Three outcomes: a null field, as the outer joins give for a device without its own row, prints
// blank and so stays distinct from "False".
std::string Logical(const db::Field& f) { return f.IsNull() ? "" : (f.AsBoolean() ? "True" : "False"); }

}  // namespace

// --- the criteria tree ---

const TCardDLCInfo* TCabDLCInfo::FindByLabel(const std::string& label) const {
    // The first card with the label wins. The pointer leads into Cards, so it is good only as long
    // as this cabinet's list stays unchanged.
    for (const auto& card : Cards)
        if (card.Label == label) return &card;
    return nullptr;
}

// Returns a pointer into cabinets_, which the next Build clears; fetch it again after a rebuild.
const TCabDLCInfo* TCabDLCList::FindByLabel(const std::string& label) const {
    for (const auto& cabinet : cabinets_)
        if (cabinet.Label == label) return &cabinet;
    return nullptr;
}

// Builds the tree in three passes: what the objects of each controller hold, which cards fit
// `kind`, and then the cabinets with their cards. Cards without accepted loops and cabinets
// without such cards are dropped, so whatever the tree offers has devices to report.
void TCabDLCList::Build(const ReportContext& c, std::uint8_t kind) {
    cabinets_.clear();
    // What each controller's objects hold: sensors (addresses 1 to 98), modules (101 to 198), or for the
    // loop family any device of either loop.
    struct Holds {
        bool sensors = false, modules = false, family = false;
    };
    std::map<std::pair<long long, long long>, Holds> holds;
    {
        // A comparison yields 1 or 0 in SQL, so MAX over a group tells whether at least one
        // address falls in the range. Addresses 5 and 120 on one controller give sensors 1,
        // modules 1 and family 0; address 2003 sets only family.
        db::Query q(kWork,
                    "SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", MAX(" +
                        ofield::kDeviceAddress + " >= 1 AND " + ofield::kDeviceAddress + " < 99), MAX(" +
                        ofield::kDeviceAddress + " >= 101 AND " + ofield::kDeviceAddress + " < 199), MAX((" +
                        ofield::kDeviceAddress + " BETWEEN 1001 AND 1127) OR (" + ofield::kDeviceAddress +
                        " BETWEEN 2001 AND 2127)) FROM \"OBJECT.DB\" GROUP BY " + ofield::kCabinetNumber +
                        ", " + ofield::kSlotPosition,
                    c.Session());
        q.OpenForEach([&] {
            holds[{q.Fields(0).AsInteger(), q.Fields(1).AsInteger()}] = Holds{
                q.Fields(2).AsInteger() != 0, q.Fields(3).AsInteger() != 0, q.Fields(4).AsInteger() != 0};
        });
    }
    struct Card {
        long long cabinet, slot;
        bool dual;
        std::string label;
    };
    std::vector<Card> cards;
    {
        // Kind 2 takes the cards with protocol 2, other kinds those with hardwired outputs. The
        // label comes from a subquery limited to one 'L' row, so a card appears once however many
        // such rows its slot has, and is still listed if it has none.
        db::Query q(
            kWork,
            std::string("SELECT l.\"Cabinet Number\", l.\"Slot Position\", l.\"Dual Loop Flag\", (SELECT "
                        "d." +
                        dovfield::kDovLabel + " FROM \"DOV.DB\" d WHERE d." + dovfield::kCabinetNumber +
                        " = l.\"Cabinet Number\" "
                        "AND d." +
                        dovfield::kSlotPosition + " = l.\"Slot Position\" AND d." + dovfield::kFunctionFlag +
                        " = 'L' LIMIT 1) "
                        "FROM \"LPC.DB\" l WHERE ") +
                (kind == 2 ? "l.\"Protocol\" = 2" : "l.\"Hardwired Outputs\" = 1") +
                " ORDER BY l.\"Cabinet Number\", l.\"Slot Position\"",
            c.Session());
        q.OpenForEach([&] {
            cards.push_back({q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsBoolean(),
                             q.Fields(3).AsString()});
        });
    }
    db::Query cabinets(kWork,
                       "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel +
                           " FROM \"CABINET.DB\" ORDER BY " + cabinetfield::kCabinetNumber,
                       c.Session());
    cabinets.OpenForEach([&] {
        TCabDLCInfo cabinet{
            cabinets.Fields(1).AsString(), static_cast<int>(cabinets.Fields(0).AsInteger()), {}, kind};
        // The cards are already sorted by cabinet and slot, so picking out those of one cabinet
        // keeps them in slot order.
        for (const Card& card : cards) {
            if (card.cabinet != cabinet.CabinetNumber) continue;
            TCardDLCInfo info{card.label, static_cast<int>(card.slot), card.dual ? 2 : 1, {}, kind};
            const auto it = holds.find({card.cabinet, card.slot});
            // A controller without objects has no entry in the map; the empty Holds stands for it,
            // and its card ends up without loops and is dropped.
            const Holds h = it == holds.end() ? Holds{} : it->second;
            for (int loop = 1; loop <= info.LoopCount; ++loop) {
                TLoopDLCInfo l{false, false, kind};
                // The flags are held per controller and not per loop, so a dual card gets either
                // both loops or none. With devices only at 1001 to 1127 it still offers both.
                const bool accepted = kind == 2 ? h.family : (h.sensors || h.modules);
                if (kind != 2) l.HasSensors = h.sensors, l.HasModules = h.modules;
                if (accepted) info.Loops.push_back(l);
            }
            // Later code relies on this: ControllerChanged reads Loops.front() without testing for
            // an empty list.
            if (!info.Loops.empty()) cabinet.Cards.push_back(std::move(info));
        }
        if (!cabinet.Cards.empty()) cabinets_.push_back(std::move(cabinet));
    });
}

TfmCritTolkLogic::TfmCritTolkLogic(ReportContext context, std::uint8_t kind)
    : context_(std::move(context)), kind_(kind) {}

bool TfmCritTolkLogic::Show() {
    if (kind_ == 2) deviceTypeCaption_ = "Loop";
    tree_.Build(context_, kind_);
    // With nothing to choose from it returns false before the cabinet list is filled, so the
    // caller can tell that there are no criteria to show.
    if (tree_.Empty()) return false;
    cabinets_ = {"All Cabinets"};
    for (const auto& cabinet : tree_.Cabinets()) cabinets_.push_back(cabinet.Label);
    cabinetIndex_ = 0;
    ShowAllCabinets();
    return true;
}

// The state for "no cabinet chosen": with both pointers null, ChosenCabinet and ChosenSlot return
// 0, which the reports read as no restriction.
void TfmCritTolkLogic::ShowAllCabinets() {
    cabinet_ = nullptr;
    card_ = nullptr;
    // Takes the first four characters of the caption, or the whole of a shorter one, and adds the
    // plural "s".
    controllers_ = {"All " + ControllerCaption().substr(0, 4) + "s"};
    deviceTypes_ = kind_ == 2 ? std::vector<std::string>{"Loop 1", "Loop 2", "Both"}
                              : std::vector<std::string>{"Sensors", "Modules", "All Devices"};
    controllerIndex_ = 0;
    // Index 2 is the last entry of either list, "Both" or "All Devices", so the widest choice is
    // preselected.
    deviceTypeIndex_ = 2;
}

// An index outside the list is ignored and leaves the state as it was. Entry 0 is "All Cabinets";
// the others are looked up in the tree by label, and the controller choice goes back to the first
// entry because the old card belongs to another cabinet.
void TfmCritTolkLogic::CabinetChanged(int index) {
    if (index < 0 || index >= static_cast<int>(cabinets_.size())) return;
    cabinetIndex_ = index;
    if (index == 0) {
        ShowAllCabinets();
        return;
    }
    cabinet_ = tree_.FindByLabel(cabinets_[static_cast<std::size_t>(index)]);
    card_ = nullptr;
    controllers_ = {"All DOVs"};
    if (cabinet_)
        for (const auto& card : cabinet_->Cards) controllers_.push_back(card.Label);
    controllerIndex_ = 0;
}

// Narrows the device choices to what the chosen card has. Call it after CabinetChanged: without a
// cabinet there is no card to look up, and card_ stays null.
void TfmCritTolkLogic::ControllerChanged(int index) {
    if (index < 0 || index >= static_cast<int>(controllers_.size())) return;
    controllerIndex_ = index;
    if (index == 0 || !cabinet_) {
        card_ = nullptr;
        return;
    }
    card_ = cabinet_->FindByLabel(controllers_[static_cast<std::size_t>(index)]);
    if (!card_) return;
    if (kind_ == 2) {
        deviceTypeCaption_ = "           Loop";
        // A single-loop card leaves nothing to choose, so its one entry is preselected; a dual
        // card starts on "Both".
        if (card_->LoopCount == 1) {
            deviceTypes_ = {"Loop1"};
            deviceTypeIndex_ = 0;
        } else {
            deviceTypes_ = {"Loop 1", "Loop 2", "Both"};
            deviceTypeIndex_ = 2;
        }
        return;
    }
    deviceTypeCaption_ = "Device Type";
    deviceTypes_.clear();
    // The first loop speaks for the whole card, since Build gives the loops of a card the same
    // flags.
    const TLoopDLCInfo& loop = card_->Loops.front();
    // "All Devices" is offered only when both sorts exist, and goes first so that index 0 selects
    // it. A card with modules alone gets the single entry "Modules", also at index 0.
    if (loop.HasSensors && loop.HasModules) deviceTypes_.push_back("All Devices");
    if (loop.HasSensors) deviceTypes_.push_back("Sensors");
    if (loop.HasModules) deviceTypes_.push_back("Modules");
    deviceTypeIndex_ = 0;
}

// 0 means all cabinets. It is tested by index and by pointer, so a label that was not found also
// counts as no restriction.
int TfmCritTolkLogic::ChosenCabinet() const {
    return cabinetIndex_ == 0 || !cabinet_ ? 0 : cabinet_->CabinetNumber;
}
int TfmCritTolkLogic::ChosenSlot() const { return controllerIndex_ == 0 || !card_ ? 0 : card_->Slot; }
// The reports compare this text literally, so the list entries and the strings tested there have
// to stay the same. An index outside the list gives an empty text.
std::string TfmCritTolkLogic::DeviceTypeText() const {
    return deviceTypeIndex_ >= 0 && deviceTypeIndex_ < static_cast<int>(deviceTypes_.size())
               ? deviceTypes_[static_cast<std::size_t>(deviceTypeIndex_)]
               : "";
}

// --- the analog addressable sensor/module report ---

ReportDocument TolkSensorModuleReport(const ReportContext& c, const AnalogSelection& s, bool allowSoftShort,
                                      int projectKind) {
    ReportDocument d = NewReport(c, "Tolk Sensors/Modules Report", Orientation::Landscape, true);
    // The values are bits of a kind: 1 sensors, 2 modules, 3 both, and they are compared with
    // `cls` below. A text that is none of these gives 0, and then no device is shown.
    const int filter = s.deviceType == "All Devices" ? 3
                       : s.deviceType == "Sensors"   ? 1
                       : s.deviceType == "Modules"   ? 2
                                                     : 0;

    std::vector<std::pair<int, int>> controllers;
    // A fully named controller is taken as it is. Otherwise the table is searched, and only
    // controllers known to have devices are kept; a slot given without a cabinet has no effect.
    if (s.cabinet != 0 && s.slot != 0) {
        controllers.emplace_back(s.cabinet, s.slot);
    } else {
        const auto withDevices = ControllersWithDevices(c);
        db::Query q(kWork,
                    "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition +
                        " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
                        " BETWEEN ? "
                        "AND "
                        "? AND " +
                        dovfield::kDovType + " IN (?, ?) ORDER BY " + dovfield::kCabinetNumber + ", " +
                        dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag,
                    c.Session());
        // Cabinet 0 widens the range to 1 through kLastCabinet; a chosen cabinet, say 7, becomes
        // BETWEEN 7 AND 7, so one statement serves both.
        db::BindValues(q, {s.cabinet == 0 ? 1 : s.cabinet, s.cabinet == 0 ? kLastCabinet : s.cabinet,
                           std::string(core::moduletype::kTolk), std::string(core::moduletype::kTolk1)});
        q.OpenForEach([&] {
            if (withDevices.count({q.Fields(0).AsInteger(), q.Fields(1).AsInteger()}))
                controllers.emplace_back(static_cast<int>(q.Fields(0).AsInteger()),
                                         static_cast<int>(q.Fields(1).AsInteger()));
        });
    }
    if (controllers.empty()) return d;

    const auto deviceTypes = LoadLookup(c, "DEV_TYPE.DB", "Tav Index", "Device Type");
    const auto verifications = LoadLookup(c, "ALMVFY.DB", "Vfy Time", "Description");
    loopdevices::TTolkModelDefinitionList definitions;
    definitions.Load(projectKind, c.Session());
    // The value lists are shared with an open controller editor: made here only when missing, and then
    // freed again.
    const bool ownGlobals = loopdevices::TolkPropertyLists() == nullptr;
    // Has to come after ownGlobals is worked out, since from here on the lists exist and it could
    // no longer be seen who made them.
    loopdevices::CreateTolkGlobals(0, 0);
    struct FreeOwn {
        bool own;
        // Runs on every way out from here, exceptions included. Freeing lists that were there
        // before would pull them from under the open editor, hence the flag. `lists` must not be
        // used after this.
        ~FreeOwn() {
            if (own) loopdevices::FreeTolkGlobals();
        }
    } freeOwn{ownGlobals};
    const loopdevices::TTolk_PropertyListSet& lists = *loopdevices::TolkPropertyLists();

    bool grey = true;
    int lastGroup = 0;
    bool first = true, pendingPage = false;
    std::string pendingLabel;
    // Puts a due page break on the next band that is really added. A later controller with no
    // device to show adds no band, so its title is simply replaced by the next one's and no empty
    // page results.
    auto add = [&](BandKind kind, std::vector<Cell> cells) -> Band& {
        Band& b = d.Add(kind, std::move(cells));
        if (pendingPage) b.newPage = true, b.pageHeaderLabel = pendingLabel, pendingPage = false;
        return b;
    };
    for (const auto& [cabinet, slot] : controllers) {
        const std::string title =
            core::GetModuleReportTitle(c.projectName, c.projectVersion, cabinet, slot, c.Session());
        // One row for each loop object, with the sensor and module columns side by side; outer
        // joins keep a device that has no row in either table. Columns 3 to 12 are the sensor's
        // and 13 to 22 the module's, and the code below reads them by number, so a new column
        // belongs at the end.
        db::Query q(
            kWork,
            "SELECT o." + ofield::kDovAddress + ", o." + ofield::kDeviceAddress + ", o." +
                ofield::kLabelText + ", s." + sfield::kModel + ", s." + sfield::kTavIndex + ", s." +
                sfield::kSensitivity + ", s." + sfield::kAltSensitivity + ", s." +
                sfield::kAlarmVerification + ", s." + sfield::kAltAlarmVerification + ", s." +
                sfield::kPreAlarm + ", s." + sfield::kAltPreAlarm + ", s." + sfield::kWtmDelay + ", s." +
                sfield::kFastPolling + ", m." + mfield::kModel + ", m." + mfield::kTavIndex + ", m." +
                mfield::kStandaloneAlarm + ", m." + mfield::kClassA + ", m." + mfield::kAlarmVerification +
                ", m." + mfield::kSoftShort + ", m." + mfield::kFastPolling + ", m." +
                mfield::kPersonalityCode + ", m." + mfield::kMaxDeltaCount + ", m." + mfield::kDelays +
                " FROM \"OBJECT.DB\" o LEFT JOIN \"SENSOR.DB\" s ON s." + sfield::kCabinetNumber + " = o." +
                ofield::kCabinetNumber + " AND s." + sfield::kSlotPosition + " = o." + ofield::kSlotPosition +
                " AND s." + sfield::kDeviceAddress + " = o." + ofield::kDeviceAddress +
                " LEFT JOIN \"MODULE.DB\" m ON m." + mfield::kCabinetNumber + " = o." +
                ofield::kCabinetNumber + " AND m." + mfield::kSlotPosition + " = o." + ofield::kSlotPosition +
                " AND m." + mfield::kDeviceAddress + " = o." + ofield::kDeviceAddress + " WHERE o." +
                ofield::kCabinetNumber + " = ? AND o." + ofield::kSlotPosition + " = ? AND o." +
                ofield::kFunctionFlag + " = 'L' AND o." + ofield::kDeviceAddress + " > 0 AND o." +
                ofield::kDeviceAddress + " <= 200 ORDER BY o." + ofield::kDeviceAddress + ", o." +
                ofield::kFunctionFlag + ", o." + ofield::kDovAddress,
            c.Session());
        db::BindValues(q, {cabinet, slot});
        bool started = false;
        q.OpenForEach([&] {
            // The title is set on the first row and not before the query, so a controller without
            // rows leaves neither a title nor a page break. The first title goes to the document's
            // header, later ones to the page they start.
            if (!started) {
                started = true;
                if (first)
                    d.headerLabel = title, first = false;
                else
                    pendingPage = true, pendingLabel = title;
            }
            const long long address = q.Fields(1).AsInteger();
            // Addresses 1 to 100 are sensors and 101 to 200 modules. As the rows come in address
            // order, each sort forms one unbroken run within a controller.
            const int cls = address <= 100 ? 1 : 2;
            const bool shows = filter == 3 || filter == cls;
            grey = !grey;
            if (cls != lastGroup) {
                // Undoes the flip above, so the first row of a group is shaded. Three sensors in a
                // row come out shaded, plain, shaded.
                grey = true;
                lastGroup = cls;
                if (shows) {
                    add(BandKind::GroupHeader, {Cell{cls == 1 ? "Sensors" : "Modules", 0, true}});
                    std::vector<Cell> headings;
                    auto heading = [&](const char* text, int width) {
                        headings.push_back(Cell{text, width, true});
                    };
                    // The widths here and in the detail cells below must agree column by column;
                    // in both layouts they add up to 100.
                    heading("Device\nAddress", 9);
                    heading("Label\nDevice Type", 24);
                    heading("Model", 11);
                    if (cls == 1) {
                        heading("Sensitivity\nAlt. Sensitivity", 14);
                        heading("Alarm Vfy\nAlt. Alarm Vfy", 14);
                        heading("Pre Alarm\nAlt. Pre Alarm", 14);
                        heading("WF Delay", 7);
                        heading("Fast Polling", 7);
                    } else {
                        heading("Standalone\nAlarm", 9);
                        heading("Class A\nWF Delay", 9);
                        heading(allowSoftShort ? "Soft Short\nFast Polling" : "Fast Polling", 9);
                        heading("Personality", 17);
                        heading("Max Delta Count\nDelay", 12);
                    }
                    // Added directly and not through `add`: the group header just before it has
                    // already taken any page break that was due.
                    d.Add(BandKind::Heading, std::move(headings));
                }
            }
            // Leaves only after the group and shading state is brought up to date, so hidden rows
            // are tracked like shown ones.
            if (!shows) return;
            const std::string logical = LogicalAddress(cabinet, q.Fields(0).AsInteger(), address);
            const std::string label = q.Fields(2).AsString();
            std::vector<Cell> cells;
            if (cls == 1) {
                const std::string model = q.Fields(3).AsString();
                // May be null for a model that is not in the definitions; the cells below then
                // fall back to texts that need no definition.
                const loopdevices::TTolk_DeviceDefinition* def = definitions.FindDefinition(model, 1);
                // The definition names the value list and the column holds the code to look up in
                // it. Without a definition the verification columns use the ALMVFY.DB description,
                // while sensitivity and pre-alarm stay blank.
                auto text = [&](int listIndex, int column, const std::string& lookedUp) {
                    return def ? lists.GetValueText(listIndex,
                                                    static_cast<std::int32_t>(q.Fields(column).AsInteger()))
                               : lookedUp;
                };
                // These are numbers of value lists, not the device's settings. The 0 for a missing
                // definition is never looked up, because `text` returns its fallback first.
                const int sens = def ? def->Sensitivity : 0, pre = def ? def->PreAlarm : 0,
                          vfy = def ? def->AlarmVerify : 0;
                // A cell with two lines follows its heading, with the normal value above and the
                // alternate one below. The line break stays even when a value is blank, so the
                // lower line does not move up.
                cells = {Cell{logical, 9},
                         Cell{label + "\n" + Find(deviceTypes, q.Fields(4).AsString()), 24},
                         Cell{model, 11},
                         Cell{text(sens, 5, "") + "\n" + text(sens, 6, ""), 14},
                         Cell{text(vfy, 7, Find(verifications, q.Fields(7).AsString())) + "\n" +
                                  text(vfy, 8, Find(verifications, q.Fields(8).AsString())),
                              14},
                         Cell{text(pre, 9, "") + "\n" + text(pre, 10, ""), 14},
                         Cell{q.Fields(11).AsString(), 7},
                         Cell{Logical(q.Fields(12)), 7}};
            } else {
                const auto code = static_cast<std::int32_t>(q.Fields(20).AsInteger());
                // The code may belong to one of three lists. They are tried in the order 9, 11,
                // 10, and the first text that is not empty wins, so changing the order could
                // change the text of a code found in two of them.
                std::string personality = lists.GetValueText(9, code);
                if (personality.empty()) personality = lists.GetValueText(11, code);
                if (personality.empty()) personality = lists.GetValueText(10, code);
                std::string delays;
                // The delay is shown only with a maximum delta count other than 0; otherwise its
                // line stays blank.
                if (q.Fields(21).AsInteger() != 0) {
                    switch (q.Fields(22).AsInteger()) {
                        case 0:
                            // Tells a missing value from a stored 0: null prints blank, 0 prints
                            // "None". Values above 2 print blank as well.
                            delays = q.Fields(22).IsNull() ? "" : "None";
                            break;
                        case 1:
                            delays = "Delayed";
                            break;
                        case 2:
                            delays = "Follower";
                            break;
                        default:
                            break;
                    }
                }
                cells = {Cell{logical, 9},
                         Cell{label + "\n" + Find(deviceTypes, q.Fields(14).AsString()), 24},
                         Cell{q.Fields(13).AsString(), 11},
                         Cell{Logical(q.Fields(15)), 9},
                         Cell{Logical(q.Fields(16)) + "\n" + Logical(q.Fields(17)), 9},
                         Cell{allowSoftShort ? Logical(q.Fields(18)) + "\n" + Logical(q.Fields(19))
                                             : Logical(q.Fields(19)),
                              9},
                         Cell{personality, 17},
                         Cell{q.Fields(21).AsString() + "\n" + delays, 12}};
            }
            add(BandKind::Detail, std::move(cells)).shaded = grey;
        });
    }
    return d;
}

// --- the analog loop-family device report ---

bool TExtendedLoopControllersColl::Add(std::unique_ptr<loopdevices::TVunLoopController> controller,
                                       int dovAddress) {
    // A null controller is refused, so an entry always has one to dereference. On success the
    // collection owns the controller and keeps its address beside it.
    if (!controller) return false;
    items_.push_back({std::move(controller), dovAddress});
    return true;
}

// Counts from 1: with three entries, 1 to 3 are valid, and 0 or 4 throws. The subtraction turns
// the position into the container's own index.
TExtendedLoopControllersColl::Entry& TExtendedLoopControllersColl::GetItem(int index) {
    if (index < 1 || index > Count()) throw std::out_of_range("Invalid index.");
    return items_[static_cast<std::size_t>(index - 1)];
}

// Works in two stages: it finds and loads the controllers that have devices on the chosen loop,
// then walks their devices and adds captions and page breaks where the controller or loop changes.
// The controllers stay loaded throughout, because the property texts are read from them and not
// from the query.
ReportDocument VunDeviceReport(const ReportContext& c, const AnalogSelection& s) {
    using loopdevices::KeyOfStored;
    ReportDocument d = NewReport(c, "Orvane Analog  Detectors/Modules", Orientation::Landscape, true);
    // Any text other than the two exact ones gives 3, meaning both loops. That covers "Both" and
    // also "Loop1", the entry of a single-loop card, where the result is the same as for its one
    // loop.
    const int loopFilter = s.deviceType == "Loop 1" ? 1 : s.deviceType == "Loop 2" ? 2 : 3;
    // The two base properties have other ids in this market; the property lookups further down
    // must use these variables and not fixed numbers.
    const int baseTypeID = c.IsMarket10() ? 3289 : 1209;
    const int baseOptionsID = c.IsMarket10() ? 3290 : 1210;

    // The controllers of the selection with loop devices (of the chosen loop), in cabinet and slot order.
    TExtendedLoopControllersColl controllers;
    struct Found {
        int cabinet, slot, dov;
    };
    std::vector<Found> found;
    {
        // Uses the same loop condition as the device query below, so a controller is kept only if
        // it will yield a row. The filter is bound twice: a 3 makes the first test true for every
        // row, a 1 or 2 leaves it to the second.
        std::set<std::pair<long long, long long>> withDevices;
        db::Query devices(
            kWork,
            "SELECT DISTINCT \"CabinetNumber\", \"SlotPosition\" FROM \"LOOPDEVICE.DB\" WHERE ? = 3 OR "
            "\"LoopNumber\" = ?",
            c.Session());
        db::BindValues(devices, {loopFilter, loopFilter});
        devices.OpenForEach(
            [&] { withDevices.emplace(devices.Fields(0).AsInteger(), devices.Fields(1).AsInteger()); });
        db::Query q(kWork,
                    "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                        dovfield::kDovAddress + " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
                        " BETWEEN ? AND ? AND (? = 0 OR " + dovfield::kSlotPosition + " = ?) AND " +
                        dovfield::kDovType + " IN (?, ?, ?, ?) ORDER BY " + dovfield::kCabinetNumber + ", " +
                        dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag,
                    c.Session());
        // Fills the first four placeholders, the cabinet range and the slot that is compared
        // twice; the controller types follow from 5 on. A new placeholder before them shifts these
        // numbers.
        loopreports::BindSelection(q, 1, s.cabinet, s.slot);
        q.SetParam(5, std::string(core::moduletype::kVunSingle));
        q.SetParam(6, std::string(core::moduletype::kVunDual));
        q.SetParam(7, std::string(core::moduletype::kTolk));
        q.SetParam(8, std::string(core::moduletype::kTolk1));
        q.OpenForEach([&] {
            const Found f{static_cast<int>(q.Fields(0).AsInteger()),
                          static_cast<int>(q.Fields(1).AsInteger()),
                          static_cast<int>(q.Fields(2).AsInteger())};
            if (withDevices.count({f.cabinet, f.slot})) found.push_back(f);
        });
    }
    loopdevices::MarketSettings market = loopdevices::MarketSettings::FromProject();
    // Takes the market from the report's context, so the controllers agree with the base ids
    // chosen above.
    market.market10 = c.IsMarket10();
    for (const Found& f : found) {
        auto controller =
            std::make_unique<loopdevices::TVunLoopController>(f.cabinet, f.slot, "", "", market);
        // The controller must be loaded before it is used below, since its device properties are
        // read from it and not from the row.
        controller->LoadAll();
        controllers.Add(std::move(controller), f.dov);
    }
    if (controllers.Count() == 0) return d;

    std::map<std::tuple<long long, long long, long long>, std::string> labels;
    {
        db::Query q(kWork,
                    "SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                        ofield::kDeviceAddress + ", " + ofield::kLabelText + " FROM \"OBJECT.DB\" WHERE " +
                        ofield::kDeviceAddress + " > 1000 ORDER BY " + ofield::kCabinetNumber + ", " +
                        ofield::kSlotPosition + ", " + ofield::kDeviceAddress + ", " + ofield::kFunctionFlag +
                        ", " + ofield::kDovAddress,
                    c.Session());
        q.OpenForEach([&] {
            // emplace keeps the first label for a key, so if an address has several objects, the
            // one first in function flag and address order supplies the text.
            labels.emplace(
                std::make_tuple(q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger()),
                q.Fields(3).AsString());
        });
    }

    // `current` follows the device rows and is moved on when their cabinet or slot changes. Its
    // title goes to the document's header, so the first page needs no label of its own.
    int position = 1;
    TExtendedLoopControllersColl::Entry* current = &controllers.GetItem(position);
    d.headerLabel =
        core::GetModuleReportTitle(c.projectName, c.projectVersion, current->controller->Cabinet(),
                                   current->controller->Slot(), c.Session());
    int captionLoop = 0;
    bool grey = true;
    bool firstBand = true;
    for (int i = 1; i <= controllers.Count(); ++i) {
        struct Row {
            long long cabinet, slot, address, loop, model;
        };
        // The rows are read into memory first, so the device query is finished before the title
        // lookups and other work of the loop below begin.
        std::vector<Row> rows;
        {
            loopdevices::TVunLoopController& vun = *controllers.GetItem(i).controller;
            db::Query q(
                kWork,
                "SELECT \"CabinetNumber\", \"SlotPosition\", \"DeviceAddress\", \"LoopNumber\", \"ModelID\" "
                "FROM \"LOOPDEVICE.DB\" WHERE \"CabinetNumber\" = ? AND \"SlotPosition\" = ? AND (? = 3 OR "
                "\"LoopNumber\" = ?) ORDER BY \"CabinetNumber\", \"SlotPosition\", \"DeviceAddress\"",
                c.Session());
            db::BindValues(q, {vun.Cabinet(), vun.Slot(), loopFilter, loopFilter});
            q.OpenForEach([&] {
                rows.push_back({q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger(),
                                q.Fields(3).AsInteger(), q.Fields(4).AsInteger()});
            });
        }
        for (const Row& r : rows) {
            bool newPage = false;
            std::string pageLabel;
            // Moves one controller on, which relies on each controller having at least one row;
            // the filter on withDevices provides for that. If one had none, `position` would lag
            // behind the rows.
            if (r.cabinet != current->controller->Cabinet() || r.slot != current->controller->Slot()) {
                current = &controllers.GetItem(++position);
                pageLabel = core::GetModuleReportTitle(c.projectName, c.projectVersion,
                                                       current->controller->Cabinet(),
                                                       current->controller->Slot(), c.Session());
                newPage = true;
                // Forces a fresh caption even when the new controller starts on the loop the last
                // one ended with.
                captionLoop = 0;
            }
            if (r.loop != captionLoop) {
                // Loop 2 starts its own page when loop 1 came before it on this controller. With
                // captionLoop 0 it is the controller's first caption, and the break then depends
                // on the controller change alone.
                if (r.loop == 2 && captionLoop != 0) newPage = true;
                captionLoop = static_cast<int>(r.loop);
                Band& caption =
                    d.Add(BandKind::GroupHeader,
                          {Cell{"Devices on (Loop " + std::to_string(captionLoop) + ")", 0, true}});
                // The first band of the document gets no break, which would leave an empty page
                // before it. The label is empty for a change of loop and set only for a new
                // controller.
                if (newPage && !firstBand) caption.newPage = true;
                caption.pageHeaderLabel = pageLabel;
                // The loop's caption and column headings head every page its devices run onto.
                caption.repeatOnPages = true;
                d.Add(BandKind::Heading,
                      {Cell{"Device\nAddress", 8, true}, Cell{"Label\nDevice Type", 20, true},
                       Cell{"Model\nBase", 10, true}, Cell{"Sensitivity\nAlt. Sensitivity", 13, true},
                       Cell{"Alarm Vfy\nAlt. Alarm Vfy", 13, true},
                       Cell{"Pre Alarm\nAlt. Pre Alarm", 13, true}, Cell{"Heat\nAlt. Heat", 11, true},
                       Cell{"Base\nOperation", 12, true}})
                    .repeatOnPages = true;
            }
            firstBand = false;
            loopdevices::TVunLoopController& vun = *current->controller;
            const int loop = static_cast<int>(r.loop);
            // The table and the controller number devices differently, so the stored address is
            // converted for the property calls. The label lookup and the printed address below
            // keep the stored form.
            const int key = KeyOfStored(static_cast<int>(r.address));
            auto property = [&](int id) { return NotEmpty(vun.GetPropertyValueTextByID(loop, key, id)); };
            // Reads the raw stored value, where `property` reads its display text. A value that is
            // empty, not a number or out of range makes stoi throw and counts as 0.
            auto number = [&](int id) {
                try {
                    return std::stoi(
                        vun.GetDeviceProperty(loop, key, vun.GetPropertyFieldName(loop, key, id)));
                } catch (const std::exception&) {
                    return 0;
                }
            };
            const std::string baseType = vun.ModelMgr().IsSensorModel(static_cast<std::int32_t>(r.model))
                                             ? property(baseTypeID)
                                             : "N/A";
            // Two line breaks keep the cell at three lines, the same height as when the options
            // are filled in.
            std::string operation = "\n\n";
            if (number(baseTypeID) == 1) {
                // Each option is one bit with a fixed line of its own. A value of 5 is 4 + 1, so
                // the cell reads "Local Alarm", a blank line, then "Verification".
                const int o = number(baseOptionsID);
                operation = std::string(o & 1 ? "Local Alarm" : "") + "\n" + (o & 2 ? "Pre Alarm" : "") +
                            "\n" + (o & 4 ? "Verification" : "");
            }
            const auto label = labels.find(std::make_tuple(r.cabinet, r.slot, r.address));
            // The ids follow the order of the headings and not their own: 1205 and 1206 stand
            // before 1203 and 1204 because the verification column comes before the pre-alarm one.
            // The widths match the headings and add up to 100.
            d.Add(BandKind::Detail, {Cell{LogicalAddress(r.cabinet, current->dovAddress, r.address), 8},
                                     Cell{(label == labels.end() ? "" : label->second) + "\n" +
                                              vun.GetDeviceTypeName(loop, key),
                                          20},
                                     Cell{std::to_string(r.model) + "\n" + baseType, 10},
                                     Cell{property(1201) + "\n" + property(1202), 13},
                                     Cell{property(1205) + "\n" + property(1206), 13},
                                     Cell{property(1203) + "\n" + property(1204), 13},
                                     Cell{property(1207) + "\n" + property(1208), 11}, Cell{operation, 12}})
                .shaded = !grey;
            // Flipped after use, so the first row is plain and the second shaded. Unlike in the
            // sensor and module report, the pattern runs on across loops and controllers without
            // starting again.
            grey = !grey;
        }
    }
    return d;
}

}  // namespace qor::reports
