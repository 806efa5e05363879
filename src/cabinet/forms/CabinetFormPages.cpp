// The cabinet window's pages beside the cabinets and modules: adding and deleting cabinets, network
// routing, ports, options and code versions.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/CabinetFormsInternal.h"
#include "cabinet/forms/FormHelp.h"
#include "cabinet/forms/NetworkRoutingForm.h"
#include "cabinet/forms/PartitionRoutingForm.h"
#include "cabinet/forms/VrinConfigPages.h"
#include "core/CodeVersions.h"
#include "core/FeatureRequirements.h"
#include "core/HelpContext.h"
#include "core/MsgAnnunciationRoutes.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "platform/ui/MdiHost.h"

namespace qor::cabinet {

namespace cabinetfield = core::cabinetfield;

namespace {

using detail::Q;
using detail::S;

using detail::Info;
using detail::ShowError;

// The captions of the filter bits 0 to 11 (bit 7 has none).
const char* const kFilterCaptions[12] = {"Alarm",
                                         "Supervisory",
                                         "Trouble",
                                         "Monitor",
                                         "Service Group",
                                         "Service Device",
                                         "Restorations",
                                         nullptr,
                                         "Commands",
                                         "Partition Events",
                                         "Guard Station Events",
                                         "Acknowledgements"};
// Each index is a bit number of the history word, in a different order from the filter captions
// above: "Commands" is bit 4 here but bit 8 there, and "Restorations" is bit 8 here but bit 6
// there. A caption moved in this list changes the meaning of stored history words, and bits can't
// be copied from one word to the other.
const char* const kHistoryCaptions[11] = {"Alarm",
                                          "Supervisory",
                                          "Trouble",
                                          "Monitor",
                                          "Commands",
                                          "Partition Events",
                                          "Guard Station Events",
                                          "Acknowledgements",
                                          "Restorations",
                                          "Service Group",
                                          "Service Device"};

// A preference that can't be read counts as empty text, so the exception doesn't stop the adding
// of a cabinet.
std::string PreferenceText(const char* name) {
    try {
        return core::TPreference().GetPreference(name);
    } catch (const std::exception&) {
        return "";
    }
}

// As with the text preference, a failed read is swallowed and here counts as false.
bool PreferenceFlag(const char* name) {
    try {
        return core::TPreference().GetBoolPreference(name);
    } catch (const std::exception&) {
        return false;
    }
}

// An ID outside the list, such as 7 with five routings or a negative one, leaves the box with no
// choice instead of a wrong one. The save methods read the index back as the ID, so the list must
// go in unfiltered and in ID order.
void FillRoutingCombo(QComboBox* combo, const std::vector<Routing>& routings, int id) {
    combo->clear();
    // The item index is the routing ID: the IDs run 0, 1, 2 ... without gaps.
    for (const auto& r : routings) combo->addItem(Q(r.label));
    combo->setCurrentIndex(id >= 0 && id < combo->count() ? id : -1);
}

// The partition routings in ID order, each with its ID.
std::vector<NumberedChoice> PartitionRoutingChoices(const PartitionRoutings& routings) {
    std::vector<NumberedChoice> out;
    for (const auto& r : routings.List()) out.push_back({r.label, r.id});
    return out;
}

}  // namespace

// --- page 0: adding and deleting cabinets ---

void TfmMainCabCfg::AddCabinet() {
    // A refusal returns at once and leaves the grid and the selection as they are. An exception is
    // shown and then falls through to the refresh below, so the grid is rebuilt from whatever the
    // list now holds.
    try {
        if (auto refused =
                list_->AddCabinet({PreferenceText("DefaultCabinet"), PreferenceFlag("FillRails")})) {
            ui::Prompt().Beep();
            Info(*refused);
            return;
        }
        ShowNotices(modules_->TakeNotices());
        // The new cabinet is taken to be the last one, so the new count is its number: with three
        // cabinets before, the count becomes 4 and cabinet 4 is selected. If the call above
        // throws, the old selection stays.
        cabinet_ = list_->Count();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    FillCabinetGrid();
    // The new cabinet is the selected one: its header, options and rails, not the previous cabinet's.
    SelectCabinet(cabinet_);
}

// The questions come in a fixed order: the gateway warning, the check for the last cabinet, then
// the confirmation. Each of the early returns leaves before anything is deleted, so the grid needs
// no refresh there.
void TfmMainCabCfg::DeleteCabinet() {
    try {
        const std::string gateway = list_->GatewayWarning("Deleting");
        if (!gateway.empty() && ui::Prompt().MessageDlg(gateway, ui::MsgKind::Warning,
                                                        ui::MsgButton::YesNo) != ui::ModalResult::Yes)
            return;
        // At least one cabinet has to remain in the project, so a count of 1 ends here with a
        // message.
        if (list_->Count() <= 1) {
            Info(kLastCabinetText);
            return;
        }
        const int n = cabinet_;
        // Zero means that no cabinet is selected, so there is nothing to delete.
        if (n == 0) return;
        if (ui::Prompt().MessageDlg("Delete cabinet number " + std::to_string(n) + "?",
                                    ui::MsgKind::Confirmation,
                                    ui::MsgButton::OKCancel) != ui::ModalResult::OK)
            return;
        if (auto refused = list_->DeleteCabinet(n)) Info(*refused);
        // The selection stays on the same number unless that number is gone. Deleting cabinet 3 of
        // 5 leaves four and keeps 3 selected; deleting 5 of 5 selects 4. After a refusal the count
        // is unchanged, and so is the selection.
        cabinet_ = std::min(n, list_->Count());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    FillCabinetGrid();
    SelectCabinet(cabinet_);
}

// --- page 1: network routing ---

void TfmMainCabCfg::BuildNetworkPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    const char* captions[6] = {
        "State", "Reset", "Alarm Silence", "Panel/Trouble Silence", "Drill", "Alternate Sensitivity"};
    const char* names[6] = {"cbState", "cbReset", "cbAlarmSil", "cbTroubSil", "cbDrill", "cbAltSens"};
    // The row index is also the position in the array of six routing IDs that the load and save
    // methods exchange with the routings object. Captions, object names and that array must keep
    // the same order, with State first.
    for (int i = 0; i < 6; ++i) {
        if (i == 0) {
            // The "State" caption is a flat button: a click shows or hides the box that makes a State
            // choice apply to all six.
            auto* state = new QPushButton(captions[i], page);
            state->setFlat(true);
            connect(state, &QPushButton::clicked, this, [this] { ToggleStateRoutingBox(); });
            grid->addWidget(state, i, 0);
        } else {
            grid->addWidget(new QLabel(captions[i], page), i, 0);
        }
        cbRouting[i] = new QComboBox(page);
        cbRouting[i]->setObjectName(names[i]);
        grid->addWidget(cbRouting[i], i, 1);
    }
    cbStateRouting = new QCheckBox("State update changes all routings", page);
    cbStateRouting->setObjectName("cbStateRouting");
    cbStateRouting->setVisible(false);
    grid->addWidget(cbStateRouting, 0, 2);
    // This signal also fires when code changes the index, so the filling_ test is needed: without
    // it, loading a cabinet with the box ticked would spread the State routing over the other
    // five. The copy by index works because the six boxes are filled from the same list.
    connect(cbRouting[0], &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_ || !cbStateRouting->isChecked()) return;
        for (int k = 1; k < 6; ++k) cbRouting[k]->setCurrentIndex(i);
    });
    btnCreateRouting = new QPushButton("Network &Routing", page);
    btnCreateRouting->setObjectName("btnCreateRouting");
    grid->addWidget(btnCreateRouting, 6, 1);
    connect(btnCreateRouting, &QPushButton::clicked, this, [this] { OpenNetworkRouting(); });
    grid->addWidget(new QLabel("Display && Printer Partition Filtering", page), 7, 0);
    cbPartitionRouting = new QComboBox(page);
    cbPartitionRouting->setObjectName("cbPartitionRouting");
    grid->addWidget(cbPartitionRouting, 7, 1);
    btnPartitionRouting = new QPushButton("Partition &Routing", page);
    btnPartitionRouting->setObjectName("btnPartitionRouting");
    grid->addWidget(btnPartitionRouting, 8, 1);
    connect(btnPartitionRouting, &QPushButton::clicked, this, [this] { OpenPartitionRouting(); });
    nbCabinetConfig->addTab(page, "&Network Routing");
}

void TfmMainCabCfg::ToggleStateRoutingBox() {
    // The test is made relative to the form, so the answer doesn't depend on whether the form
    // itself is on screen. Just the visibility changes; the tick is kept.
    cbStateRouting->setVisible(!cbStateRouting->isVisibleTo(this));
}

void TfmMainCabCfg::LoadNetworkPage() {
    // An empty cabinet number field is the sign that the cabinet has no record. The method then
    // returns before it touches a control, so the boxes keep their earlier contents.
    if (modules_->CabinetField(cabinet_, cabinetfield::kCabinetNumber).empty()) {
        ui::Prompt().Beep();
        ShowError("Cabinet " + std::to_string(cabinet_) + " not found.");
        return;
    }
    const auto all = routings_.List();
    const auto ids = routings_.CabinetRoutings(cabinet_);
    // Clearing and refilling the boxes emits index changes. The flag keeps the State handler quiet
    // until the six routings are in place.
    filling_ = true;
    for (int i = 0; i < 6; ++i) FillRoutingCombo(cbRouting[i], all, ids[static_cast<std::size_t>(i)]);
    // Unlike the six boxes above, this one is read back through its item data, not its index, so
    // its entries must carry the routing ID.
    FillNumbered(cbPartitionRouting, PartitionRoutingChoices(partitionRoutings_),
                 partitionRoutings_.CabinetRouting(cabinet_));
    filling_ = false;
}

// Stores the page's current choices for the selected cabinet. It catches nothing itself, so a
// caller has to handle exceptions, as the two methods that open the routing dialogs do.
void TfmMainCabCfg::SaveNetworkPage() {
    if (cabinet_ == 0) return;
    std::array<int, 6> ids{};
    // The index serves as the routing ID. A box with no choice yields -1, which is passed on as it
    // is.
    for (int i = 0; i < 6; ++i) ids[static_cast<std::size_t>(i)] = cbRouting[i]->currentIndex();
    routings_.SetCabinetRoutings(cabinet_, ids);
    // With no partition routing chosen there is no item data to read, and toInt would turn that
    // into 0. The test keeps the stored routing instead.
    if (cbPartitionRouting->currentIndex() >= 0)
        partitionRoutings_.SetCabinetRouting(cabinet_, cbPartitionRouting->currentData().toInt());
}

void TfmMainCabCfg::OpenPartitionRouting() {
    try {
        // The choices on the page must be stored before the dialog opens. Any renumbering there
        // works on stored fields, and the reload afterwards would discard choices that exist just
        // in the boxes.
        SaveNetworkPage();
        // The dialog belongs to the main window when there is an MDI host, and to this form
        // otherwise.
        OpenPartitionRoutingDialog(ui::MdiHost() ? ui::MdiHost()->Window() : this);
        // The dialog may have renumbered the routings; the cabinet's field followed them.
        LoadNetworkPage();
        core::CurrentHelpContext = 41;
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TfmMainCabCfg::OpenNetworkRouting() {
    try {
        // Saved first for the same reason as with the partition dialog: the reload below replaces
        // what the boxes show with the stored fields.
        SaveNetworkPage();
        // Declared before the dialog, so it lives until after the dialog is destroyed.
        FormHelp help(185);
        TfmNetworkRouting dialog(ui::MdiHost() ? ui::MdiHost()->Window() : this);
        ui::Prompt().RunModal(dialog);
        // The dialog may have renumbered the routings; the fields followed them.
        LoadNetworkPage();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// --- page 3: ports ---

void TfmMainCabCfg::BuildPortsPage() {
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    TabSet1 = new QTabBar(page);
    TabSet1->setObjectName("TabSet1");
    TabSet1->addTab("  Port 1  ");
    TabSet1->addTab("  Port 2  ");
    l->addWidget(TabSet1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Port Type", page));
    cbPortType = new QComboBox(page);
    cbPortType->setObjectName("cbPortType");
    cbPortType->setMaxVisibleItems(13);
    row->addWidget(cbPortType);
    row->addWidget(new QLabel("Baud Rate", page));
    cbBaudRate = new QComboBox(page);
    cbBaudRate->setObjectName("cbBaudRate");
    row->addWidget(cbBaudRate);
    l->addLayout(row);
    gbPortFilters = new QGroupBox("Port 1 Enabled", page);
    auto* fl = new QGridLayout(gbPortFilters);
    // b is the filter bit and k the place in the grid. They part after bit 7, which has no caption
    // and gets no box: "Commands" is bit 8 but k is 7, so it sits in row 1, column 3. The eleven
    // boxes fill rows 0 to 2, which leaves row 3 for the buttons.
    for (int b = 0, k = 0; b < 12; ++b) {
        if (!kFilterCaptions[b]) continue;
        cbPortFilter[b] = new QCheckBox(kFilterCaptions[b], gbPortFilters);
        fl->addWidget(cbPortFilter[b], k / 4, k % 4);
        ++k;
    }
    btnCheckPortFilters = new QPushButton("Check All", gbPortFilters);
    btnUncheckPortFilters = new QPushButton("Uncheck All", gbPortFilters);
    fl->addWidget(btnCheckPortFilters, 3, 0);
    fl->addWidget(btnUncheckPortFilters, 3, 1);
    connect(btnCheckPortFilters, &QPushButton::clicked, this, [this] { CheckPortFilters(true); });
    connect(btnUncheckPortFilters, &QPushButton::clicked, this, [this] { CheckPortFilters(false); });
    l->addWidget(gbPortFilters);
    gbPortECPRouting = new QGroupBox("Port 1 Gateway/RDU Settings", page);
    auto* gl = new QGridLayout(gbPortECPRouting);
    gl->addWidget(new QLabel("Primary", gbPortECPRouting), 0, 0);
    cbPortECPPrimary = new QComboBox(gbPortECPRouting);
    gl->addWidget(cbPortECPPrimary, 0, 1);
    gl->addWidget(new QLabel("Alternate", gbPortECPRouting), 1, 0);
    cbPortECPAlternate = new QComboBox(gbPortECPRouting);
    gl->addWidget(cbPortECPAlternate, 1, 1);
    gbCAEvents = new QGroupBox("Card Access Events", gbPortECPRouting);
    auto* cal = new QVBoxLayout(gbCAEvents);
    const char* ca[3] = {"Send no events", "Send only Abnormal events", "Send All events"};
    for (int i = 0; i < 3; ++i) cal->addWidget(rgCAEvents[i] = new QRadioButton(ca[i], gbCAEvents));
    gl->addWidget(gbCAEvents, 2, 0, 1, 2);
    cbPortIsControlCenter = new QCheckBox("Port connection is a Control Center", gbPortECPRouting);
    gl->addWidget(cbPortIsControlCenter, 3, 0, 1, 2);
    gbCommandLogging = new QGroupBox("Command Logging", gbPortECPRouting);
    auto* cll = new QVBoxLayout(gbCommandLogging);
    const char* logging[3] = {"No Command Logging", "Log Partition Commands", "Log All Commands"};
    for (int i = 0; i < 3; ++i)
        cll->addWidget(rgCommandLogging[i] = new QRadioButton(logging[i], gbCommandLogging));
    gl->addWidget(gbCommandLogging, 4, 0, 1, 2);
    // Hidden until a port is loaded whose type has gateway settings; LoadPortPage decides this
    // each time.
    gbPortECPRouting->setVisible(false);
    l->addWidget(gbPortECPRouting);
    nbCabinetConfig->addTab(page, "&Ports");

    // Tabs count from 0 and ports from 1. The filling_ test keeps a tab change made by code during
    // a load from saving and reloading a port.
    connect(TabSet1, &QTabBar::currentChanged, this, [this](int i) {
        if (!filling_) ShowPort(i + 1);
    });
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so putting
    // the box back on the stored type in LoadPortPage doesn't start another type change.
    connect(cbPortType, &QComboBox::activated, this, [this](int i) {
        if (!filling_) ChoosePortType(S(cbPortType->itemText(i)));
    });
    for (auto* combo : {cbPortECPPrimary, cbPortECPAlternate})
        connect(combo, &QComboBox::activated, this, [this](int) { GatewayChanged(); });
    // Moving a radio choice toggles two buttons, one off and one on. Reacting just to the one that
    // goes on saves the settings once, after the new choice is in place.
    for (auto* b : rgCAEvents)
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) GatewayChanged();
        });
    for (auto* b : rgCommandLogging)
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) GatewayChanged();
        });
    // toggled also fires when LoadPortPage sets the box. GatewayChanged ignores that call because
    // filling_ is then set.
    connect(cbPortIsControlCenter, &QCheckBox::toggled, this, [this](bool) { GatewayChanged(); });
}

// Shows port p of the selected cabinet and makes it the current port. The port type is read first
// because the baud rates, the editable filters and the gateway box depend on it. Anything unsaved
// for the previous port must be stored before this call, since the same controls are reused.
void TfmMainCabCfg::LoadPortPage(int p) {
    filling_ = true;
    port_ = p;
    // The list of types is filled on the first load and then kept. The baud rates differ by type,
    // so that list is rebuilt on each load.
    if (cbPortType->count() == 0)
        for (const auto& t : ports_->PortTypes()) cbPortType->addItem(Q(t.text));
    const PortSettings s = ports_->ReadPort(cabinet_, p);
    cbPortType->setCurrentIndex(cbPortType->findText(Q(ports_->PortTypeText(s.type))));
    cbBaudRate->clear();
    for (const auto& b : ports_->BaudChoices(s.type)) cbBaudRate->addItem(Q(b.text));
    const int baud = cbBaudRate->findText(Q(ports_->BaudText(s.baud)));
    // A stored rate that the type doesn't offer shows as the first offered one, and a type without
    // rates shows an empty box. SavePortSettings stores the text shown, so the rate displayed here
    // is the one a later save writes.
    cbBaudRate->setCurrentIndex(baud >= 0 ? baud : (cbBaudRate->count() ? 0 : -1));
    // Kept in a member so that Check All and Uncheck All work by the same rules as the enabling of
    // the boxes here.
    filterRules_ = {modules_->Settings().marketOption, RestorationsSupported(modules_->Settings().marketId)};
    // A mask with one bit for each filter. A value of 5, bits 0 and 2, would leave just "Alarm"
    // and "Trouble" open to change.
    const int editable = EditableFilterBits(FilterBoxesEnabled(s.type), filterRules_);
    for (int b = 0; b < 12; ++b)
        if (cbPortFilter[b]) {
            // The tick shows the stored bit even where the box is disabled, so a filter the user
            // can't change is still visible and goes back unchanged on save.
            cbPortFilter[b]->setChecked((s.filter >> b) & 1);
            cbPortFilter[b]->setEnabled((editable >> b) & 1);
        }
    for (QPushButton* button : {btnCheckPortFilters, btnUncheckPortFilters})
        button->setEnabled(FilterBoxesEnabled(s.type));
    // The settings are read just for types that have them. An empty result, for either reason,
    // hides the gateway box and leaves its controls untouched.
    const auto gateway = HasGatewaySettings(s.type) ? ports_->Gateway(cabinet_, p) : std::nullopt;
    gbPortECPRouting->setVisible(gateway.has_value());
    if (gateway) {
        const auto all = routings_.List();
        FillRoutingCombo(cbPortECPPrimary, all, gateway->primary);
        FillRoutingCombo(cbPortECPAlternate, all, gateway->alternate);
        // There are three buttons, so a stored value outside 0 to 2 goes to the nearest end, which
        // keeps the index inside the array: 5 selects "Send All events".
        rgCAEvents[std::clamp(gateway->caEvents, 0, 2)]->setChecked(true);
        // The group is hidden for other types, but its button was still set above. GatewayChanged
        // reads hidden controls too, so a value that isn't shown is carried through a save.
        gbCAEvents->setVisible(s.type == 4 || s.type == 10);
        cbPortIsControlCenter->setChecked(gateway->controlCenter);
        cbPortIsControlCenter->setVisible(s.type != 6 && modules_->Settings().marketId != 10);
        rgCommandLogging[std::clamp(gateway->commandLogging, 0, 2)]->setChecked(true);
    }
    const std::string n = std::to_string(p);
    gbPortFilters->setTitle(Q("Port " + n + " Enabled"));
    gbPortECPRouting->setTitle(Q("Port " + n + " Gateway/RDU Settings"));
    filling_ = false;
    LoadAnnunciationControls();
}

// Gathers the current ticks into a word, lets the filter rules work out the new one, and sets the
// boxes from it. Starting from the current ticks gives the rules the bits they may have to
// preserve. The result is in the boxes alone until SavePortSettings runs.
void TfmMainCabCfg::CheckPortFilters(bool ticked) {
    int bits = 0;
    for (int b = 0; b < 12; ++b)
        if (cbPortFilter[b] && cbPortFilter[b]->isChecked()) bits |= 1 << b;
    bits = CheckedFilterBits(bits, ticked, filterRules_);
    for (int b = 0; b < 12; ++b)
        if (cbPortFilter[b]) cbPortFilter[b]->setChecked((bits >> b) & 1);
}

// Stores what the controls show as the settings of port p. The port is passed in because the
// controls carry no port number: the caller must name the port they were loaded for.
void TfmMainCabCfg::SavePortSettings(int p) {
    if (cabinet_ == 0) return;
    if (modules_->CabinetField(cabinet_, cabinetfield::kCabinetNumber).empty()) {
        ui::Prompt().MessageDlg("Error: Cannot locate selected cabinet.", ui::MsgKind::Warning,
                                ui::MsgButton::OK);
        return;
    }
    // Builds the filter word from the boxes: "Alarm" and "Commands" ticked give 1 + 256 = 257. Bit
    // 7 has no box and is handed over as 0.
    int bits = 0;
    for (int b = 0; b < 12; ++b)
        if (cbPortFilter[b] && cbPortFilter[b]->isChecked()) bits |= 1 << b;
    ShowNotices(
        ports_->SavePort(cabinet_, p, S(cbPortType->currentText()), S(cbBaudRate->currentText()), bits));
}

void TfmMainCabCfg::ShowPort(int p) {
    try {
        // The save must come before the load, because loading overwrites both port_ and the
        // controls. In the other order, edits to the port being left would be lost.
        SavePortSettings(port_);
        LoadPortPage(p);
        ShowPageHelp();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// Runs when the box already shows the new type while the stored port still has the old one. An
// exit that refuses the change therefore reloads the page, which puts the box back on the stored
// type.
void TfmMainCabCfg::ChoosePortType(const std::string& text) {
    try {
        const PortSettings old = ports_->ReadPort(cabinet_, port_);
        const auto type = ports_->PortTypeCode(text);
        if (!type) {
            Info("The port type \"" + text + "\" is not in the library; port " + std::to_string(port_) +
                 " keeps its type.");
            LoadPortPage(port_);
            return;
        }
        // Choosing the same type again changes nothing, so the stored filters and baud rate aren't
        // reset.
        if (*type == old.type) return;
        // The time-synchronisation port is given up only when the user agrees.
        if (!IsGatewayPortType(*type) && core::ProjectDataExists() &&
            core::ProjectData().ConfirmTimePortChange(*type, cabinet_ * 100 + port_)) {
            LoadPortPage(port_);
            return;
        }
        // Taken before the reload, which rebuilds the baud list for the new type.
        const std::string previousBaud = S(cbBaudRate->currentText());
        const auto bits = ports_->ChangePortType(cabinet_, port_, *type);
        // The baud text stays when the new type offers it, else 4800 baud, else the first offered.
        std::string baud;
        const auto offered = ports_->BaudChoices(*type);
        // The wanted texts form the outer loop, so the previous rate wins wherever it stands in
        // the list. With "9600 Baud" before and just "2400 Baud" and "4800 Baud" offered, the
        // first pass finds nothing and the second picks 4800.
        for (const char* wanted : {previousBaud.c_str(), "4800 Baud"})
            for (const auto& b : offered)
                if (baud.empty() && b.text == wanted) baud = b.text;
        if (baud.empty() && !offered.empty()) baud = offered.front().text;
        // The type change may supply a new filter word; if it gives none, the word read before the
        // change is kept.
        const int filter = bits ? *bits : old.filter;
        ShowNotices(ports_->SavePort(cabinet_, port_, text, baud, filter));
        LoadPortPage(port_);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// Stores the gateway settings as soon as one of their controls changes. The early returns cover
// changes made by a load, no selected cabinet, and port types without such settings.
void TfmMainCabCfg::GatewayChanged() {
    if (filling_ || cabinet_ == 0) return;
    try {
        const auto type = ports_->PortTypeCode(S(cbPortType->currentText()));
        if (!type || !HasGatewaySettings(*type)) return;
        GatewaySettings g;
        // A box with no choice has index -1 and is stored as routing 0.
        g.primary = std::max(cbPortECPPrimary->currentIndex(), 0);
        g.alternate = std::max(cbPortECPAlternate->currentIndex(), 0);
        // The button's position is the value stored, matching the way LoadPortPage selects the
        // button.
        for (int i = 0; i < 3; ++i) {
            if (rgCAEvents[i]->isChecked()) g.caEvents = i;
            if (rgCommandLogging[i]->isChecked()) g.commandLogging = i;
        }
        g.controlCenter = cbPortIsControlCenter->isChecked();
        // Type, baud rate and filters are written along with the gateway settings, so pending
        // edits to them are stored as well.
        SavePortSettings(port_);
        ports_->SaveGateway(cabinet_, port_, *type, g);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// Saves the port on display, lets the ports object finish with the cabinet, and then goes back to
// port 1. The reset comes last because the save needs the old port number. Exceptions pass to the
// caller.
void TfmMainCabCfg::LeavePortsPage() {
    SavePortSettings(port_);
    ports_->LeavePorts(cabinet_);
    port_ = 1;
}

// --- page 4: options ---

void TfmMainCabCfg::BuildOptionsPage() {
    auto* page = new QWidget;
    auto* l = new QGridLayout(page);
    auto* display = new QGroupBox("Display Enabled", page);
    auto* dl = new QVBoxLayout(display);
    // The six boxes stand for bits 0 to 5 of the display word, whose captions are the first six of
    // the port filter captions.
    for (int b = 0; b < 6; ++b) dl->addWidget(cbDisplay[b] = new QCheckBox(kFilterCaptions[b], display));
    l->addWidget(display, 0, 0);
    auto* history = new QGroupBox("Log to History", page);
    auto* hl = new QVBoxLayout(history);
    for (int b = 0; b < 11; ++b) hl->addWidget(cbHistory[b] = new QCheckBox(kHistoryCaptions[b], history));
    auto* historyButtons = new QHBoxLayout;
    historyButtons->addWidget(btnCheckHistory = new QPushButton("Check All", history));
    historyButtons->addWidget(btnUncheckHistory = new QPushButton("Uncheck All", history));
    hl->addLayout(historyButtons);
    connect(btnCheckHistory, &QPushButton::clicked, this, [this] { CheckHistoryFilters(true); });
    connect(btnUncheckHistory, &QPushButton::clicked, this, [this] { CheckHistoryFilters(false); });
    l->addWidget(history, 0, 1);
    auto* battery = new QGroupBox("Battery", page);
    auto* bl = new QVBoxLayout(battery);
    // The button index is one less than the stored battery code: code 1 is the first button and
    // code 2 the second.
    bl->addWidget(rbBattery[0] = new QRadioButton("< 30 Amp Hours", battery));
    bl->addWidget(rbBattery[1] = new QRadioButton("&>30 Amp Hours", battery));
    l->addWidget(battery, 1, 0);
    cbClassAAudio = new QCheckBox("Supervise Class A Audio", page);
    l->addWidget(cbClassAAudio, 1, 1);
    auto* rail = new QGroupBox("Rail Baud Rate", page);
    auto* rl = new QVBoxLayout(rail);
    rl->addWidget(cbRailBaud1 = new QComboBox(rail));
    cbRailBaud1->setObjectName("cbRailBaud1");
    rl->addWidget(cbDOVLevelVerify = new QCheckBox("All DOV firmware is V3.0 or later", rail));
    rl->addWidget(cbUpdateAllBaud =
                      new QCheckBox("Update Baud Rate/Firmware in all cabinets in project", rail));
    // Ticked from the start, so a change of rail baud rate or firmware level goes to the whole
    // project unless the user unticks it.
    cbUpdateAllBaud->setChecked(true);
    l->addWidget(rail, 2, 0);
    auto* lcd = new QGroupBox("Q-LCD Configuration", page);
    auto* ll = new QVBoxLayout(lcd);
    ll->addWidget(cbSecurityCfg = new QCheckBox("Enable Security Control Functions", lcd));
    ll->addWidget(cbControlCenter = new QCheckBox("Use as a Control Center", lcd));
    ll->addWidget(cbMasterPanel = new QCheckBox("Use as a Master Panel", lcd));
    ll->addWidget(cbAccessLevelOverride = new QCheckBox("Access Level Override", lcd));
    l->addWidget(lcd, 2, 1);
    lblACPowerMonitoredBy = new QLabel("AC Power Monitored By", page);
    l->addWidget(lblACPowerMonitoredBy, 3, 0);
    cbACPowerMonitoredBy = new QComboBox(page);
    cbACPowerMonitoredBy->setObjectName("cbACPowerMonitoredBy");
    l->addWidget(cbACPowerMonitoredBy, 3, 1);
    nbCabinetConfig->addTab(page, "&Options");

    connect(cbRailBaud1, &QComboBox::activated, this, [this](int i) {
        if (!filling_) ChooseRailBaud(S(cbRailBaud1->itemText(i)));
    });
    // clicked, unlike toggled, isn't emitted by setChecked, so loading the page can't trigger
    // these handlers.
    connect(cbDOVLevelVerify, &QCheckBox::clicked, this, [this](bool on) { SetLevelVerify(on); });
    for (auto* box : {cbSecurityCfg, cbControlCenter, cbMasterPanel, cbAccessLevelOverride})
        connect(box, &QCheckBox::clicked, this, [this](bool) { SetLcdOptions(); });
    connect(cbACPowerMonitoredBy, &QComboBox::activated, this, [this](int i) {
        if (!filling_) ChooseAcMonitor(S(cbACPowerMonitoredBy->itemText(i)));
    });
}

void TfmMainCabCfg::LoadOptionsPage() {
    filling_ = true;
    const int c = cabinet_;
    // A battery code of 0 means there is nothing to choose: both buttons are disabled and neither
    // is set. SaveOptionsPage tests for the same 0, so a tick left from another cabinet isn't
    // stored.
    const int battery = options_->Battery(c);
    for (int i = 0; i < 2; ++i) rbBattery[i]->setEnabled(battery != 0);
    if (battery) rbBattery[battery - 1]->setChecked(true);
    // With Class B audio the box is disabled and shown unticked, whatever the cabinet's field
    // says.
    const bool classB = options_->ClassBAudio();
    cbClassAAudio->setEnabled(!classB);
    cbClassAAudio->setChecked(!classB &&
                              modules_->CabinetField(c, cabinetfield::kAudioClassWiring) == "True");
    // atoi turns an empty field into 0, so a cabinet without stored filters shows no ticks.
    const int display = std::atoi(modules_->CabinetField(c, cabinetfield::kDisplayFilters).c_str());
    const int history = std::atoi(modules_->CabinetField(c, cabinetfield::kHistoryFilters).c_str());
    for (int b = 0; b < 6; ++b) cbDisplay[b]->setChecked((display >> b) & 1);
    for (int b = 0; b < 11; ++b) cbHistory[b]->setChecked((history >> b) & 1);
    cbRailBaud1->clear();
    const int rate = std::atoi(modules_->CabinetField(c, cabinetfield::kRailBaud).c_str());
    // The code goes into the item data, where ChooseRailBaud reads it back. If no code matches,
    // the first rate stays selected, because a combo box selects the first item added to it when
    // empty.
    for (const auto& [code, text] : options_->RailBauds()) {
        cbRailBaud1->addItem(Q(text), code);
        if (code == rate) cbRailBaud1->setCurrentIndex(cbRailBaud1->count() - 1);
    }
    const bool verify = modules_->CabinetField(c, cabinetfield::kDovLevelVerify) == "True";
    cbDOVLevelVerify->setChecked(verify);
    // The rate can be changed just while the firmware level is confirmed; SetLevelVerify reloads
    // the page to bring this up to date.
    cbRailBaud1->setEnabled(verify);
    const int market = modules_->Settings().marketId;
    const bool lcd = options_->HasOperatorDisplay(c);
    cbControlCenter->setVisible(market != 10);
    cbAccessLevelOverride->setVisible(market != 10);
    cbMasterPanel->setVisible(market == 12 || market == 13);
    // Without an operator display these three boxes are disabled and, further down, shown unticked
    // even if their fields are set. The master panel box isn't part of this rule: the market
    // decides whether it appears, and its tick follows the stored field.
    for (auto* box : {cbSecurityCfg, cbControlCenter, cbAccessLevelOverride}) box->setEnabled(lcd);
    cbSecurityCfg->setChecked(lcd && modules_->CabinetField(c, cabinetfield::kSecurityCfg) == "True");
    cbControlCenter->setChecked(lcd && ports_->HasCabinetPoint(c, 613));
    cbMasterPanel->setChecked(modules_->CabinetField(c, cabinetfield::kCabinetOptions) == "1");
    cbAccessLevelOverride->setChecked(lcd && modules_->CabinetField(c, cabinetfield::kAccessLevelOverride) ==
                                                 "True");
    const bool monitor = options_->ShowsAcMonitor(c);
    lblACPowerMonitoredBy->setVisible(monitor);
    cbACPowerMonitoredBy->setVisible(monitor);
    cbACPowerMonitoredBy->clear();
    if (monitor) {
        for (const auto& label : options_->AcMonitorChoices()) cbACPowerMonitoredBy->addItem(Q(label));
        // A stored monitor that isn't among the choices gives -1 from findText, which the maximum
        // turns into the first entry.
        cbACPowerMonitoredBy->setCurrentIndex(
            std::max(0, cbACPowerMonitoredBy->findText(Q(options_->AcMonitor(c)))));
    }
    filling_ = false;
    LoadAnnunciationControls();
}

void TfmMainCabCfg::SaveOptionsPage() {
    const int c = cabinet_;
    if (c == 0) return;
    // Bits 6 and 8 to 11 of the display word have no box on this page; they keep what they hold.
    int display = std::atoi(modules_->CabinetField(c, cabinetfield::kDisplayFilters).c_str()) & ~0x3F;
    for (int b = 0; b < 6; ++b)
        if (cbDisplay[b]->isChecked()) display |= 1 << b;
    // Starts from zero, unlike the display word, because bits 0 to 10 each have a box here.
    int history = 0;
    for (int b = 0; b < 11; ++b)
        if (cbHistory[b]->isChecked()) history |= 1 << b;
    options_->SaveFilters(c, display, history, cbClassAAudio->isChecked());
    if (options_->Battery(c) != 0) options_->SetBattery(c, rbBattery[0]->isChecked() ? 1 : 2);
}

// Sets the whole row of boxes directly. No rules are applied as there are for the port filters,
// since these boxes are not restricted by type or market.
void TfmMainCabCfg::CheckHistoryFilters(bool ticked) {
    // The boxes are stored with the page when it is left, as a click on each would be.
    for (QCheckBox* box : cbHistory) box->setChecked(ticked);
}

void TfmMainCabCfg::ChooseRailBaud(const std::string& text) {
    try {
        // The text is looked up again to reach the code in the item data. A text that isn't in the
        // list is ignored.
        const int i = cbRailBaud1->findText(Q(text));
        if (i < 0) return;
        const int code = cbRailBaud1->itemData(i).toInt();
        options_->SetRailBaud(cabinet_, code);
        // The selected cabinet has its rate by now; this extends it to the project, together with
        // the firmware level currently ticked.
        if (cbUpdateAllBaud->isChecked()) options_->UpdateAllRailBauds(code, cbDOVLevelVerify->isChecked());
        options_->RaiseKelBaudRates(text);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TfmMainCabCfg::SetLevelVerify(bool on) {
    try {
        options_->SetLevelVerify(cabinet_, on, cbUpdateAllBaud->isChecked());
        // Reading the stored state back also enables or disables the rail baud box, which depends
        // on this tick.
        LoadOptionsPage();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// Any of the four boxes leads here and the four values are stored together. Control center and
// master panel go in one call, so both boxes must already show their final state.
void TfmMainCabCfg::SetLcdOptions() {
    if (filling_) return;
    try {
        options_->SetControlCenter(cabinet_, cbControlCenter->isChecked(), cbMasterPanel->isChecked());
        options_->SetAccessLevelOverride(cabinet_, cbAccessLevelOverride->isChecked());
        options_->SetSecurityCfg(cabinet_, cbSecurityCfg->isChecked());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TfmMainCabCfg::ChooseAcMonitor(const std::string& label) {
    try {
        options_->ChooseAcMonitor(cabinet_, label);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// --- page 5: code versions ---

namespace {
// Used twice: as the label under the table and as the tooltip of each family shown in red.
const char* const kUnknownVersionsNote =
    "A module type in red has an application or boot code version that the installation's MicroCode "
    "library does not hold. The version is kept; import its MicroCode (Options > Import MicroCode...) or "
    "choose a version from the list.";
}  // namespace

void TfmMainCabCfg::BuildMicroCodePage() {
    auto* page = new QWidget;
    auto* l = new QGridLayout(page);
    l->addWidget(new QLabel("Application Code", page), 0, 1);
    l->addWidget(new QLabel("Boot Code", page), 0, 2);
    // The index ties together a version family, its caption, its combo box and its boot label,
    // here and in LoadMicroCodePage. Grid row 0 holds the headings, so family i is in row i + 1.
    for (int i = 0; i < 11; ++i) {
        const VersionFamily& f = kVersionFamilies[i];
        lblFamily[i] = new QLabel(page);
        lucCodeVersion[i] = new QComboBox(page);
        // The family's prefix goes into the object name: LPC gives "lucLPCCodeVersion".
        lucCodeVersion[i]->setObjectName(Q(std::string("luc") + f.prefix + "CodeVersion"));
        // The drop-down lists each version with its release date and time; the box shows the version.
        auto* model = new QStandardItemModel(0, 3, lucCodeVersion[i]);
        model->setHorizontalHeaderLabels({"Version", "Date", "Time"});
        lucCodeVersion[i]->setModel(model);
        auto* view = new QTableView(lucCodeVersion[i]);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->verticalHeader()->hide();
        view->horizontalHeader()->hide();
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        view->setShowGrid(false);
        lucCodeVersion[i]->setView(view);
        lblBootVersion[i] = new QLabel(page);
        l->addWidget(lblFamily[i], i + 1, 0);
        l->addWidget(lucCodeVersion[i], i + 1, 1);
        l->addWidget(lblBootVersion[i], i + 1, 2);
        // i is captured by value because the handler runs long after the loop has ended.
        connect(lucCodeVersion[i], &QComboBox::activated, this, [this, i](int item) {
            if (!filling_)
                ChooseCodeVersion(kVersionFamilies[i].prefix, S(lucCodeVersion[i]->itemText(item)));
        });
    }
    cbUpdateMicroCode = new QCheckBox("Update MicroCode in all cabinets in project", page);
    cbUpdateMicroCode->setChecked(true);
    l->addWidget(cbUpdateMicroCode, 12, 0, 1, 3);
    lblUnknownVersions = new QLabel(kUnknownVersionsNote, page);
    lblUnknownVersions->setObjectName("lblUnknownVersions");
    lblUnknownVersions->setWordWrap(true);
    lblUnknownVersions->setStyleSheet("color: red;");
    lblUnknownVersions->hide();
    l->addWidget(lblUnknownVersions, 13, 0, 1, 3);
    l->setRowStretch(14, 1);
    nbCabinetConfig->addTab(page, "M&icroCode");
}

void TfmMainCabCfg::LoadMicroCodePage() {
    filling_ = true;
    const auto& names = modules_->Settings().names;
    // Comes before the versions are read below, so that whatever it fills in is already on
    // display.
    options_->FillMissingCodeVersions(cabinet_);
    bool anyMissing = false;
    for (int i = 0; i < 11; ++i) {
        const VersionFamily& f = kVersionFamilies[i];
        const std::string prefix = f.prefix;
        std::string caption = f.moduleType;
        // Three families serve more than one module type, so their captions name both in place of
        // the single type in the table.
        if (prefix == "LPC") caption = names.quil + "/Q-FREL";
        if (prefix == "QUI1") caption = names.quil + "1/Q-FREL1";
        if (prefix == "VUNX") caption = "Q-VUNS/Q-VUND";
        lucCodeVersion[i]->clear();
        // The cast relies on BuildMicroCodePage having given each box a QStandardItemModel.
        // Clearing the box removes the rows but keeps that model.
        auto* model = static_cast<QStandardItemModel*>(lucCodeVersion[i]->model());
        for (const auto& v : options_->VersionChoices(f))
            model->appendRow({new QStandardItem(Q(v.version)), new QStandardItem(Q(v.date)),
                              new QStandardItem(Q(v.time))});
        const std::string version = options_->CodeVersion(cabinet_, f);
        int at = lucCodeVersion[i]->findText(Q(version));
        const bool offered = at >= 0;
        // A stored version that isn't in the list is added at the end, without date or time, so
        // that the box can show it. If no version is stored, nothing is added and the box stays
        // empty.
        if (at < 0 && !version.empty()) {
            lucCodeVersion[i]->addItem(Q(version));
            at = lucCodeVersion[i]->count() - 1;
        }
        lucCodeVersion[i]->setCurrentIndex(at);
        // The boot version is shown but can't be chosen here. In the test below, a family with an
        // empty boot association is exempt from the boot check.
        const std::string boot = options_->BootVersion(cabinet_, f);
        lblBootVersion[i]->setText(Q(boot));
        // A version the library does not know is shown in red: it is kept, not refused. The list offers
        // the versions of the module type's own firmware family (a dialer's are the Q-PARL releases), so
        // a version it offers is known whatever association the family is named by.
        const bool missing = (!offered && !options_->VersionExists(f.association, version, 0)) ||
                             (*f.bootAssociation && !options_->VersionExists(f.bootAssociation, boot, 2));
        lblFamily[i]->setText(Q(caption));
        lblFamily[i]->setStyleSheet(missing ? "color: red; font-weight: bold; font-size: 8pt;"
                                            : "color: black; font-size: 9pt;");
        lblFamily[i]->setToolTip(missing ? kUnknownVersionsNote : QString());
        anyMissing = anyMissing || missing;
    }
    lblUnknownVersions->setVisible(anyMissing);
    filling_ = false;
}

// Checks a chosen version in stages and stores it once the user has agreed to any warnings. Where
// the user declines, the page is reloaded so that the box goes back to the stored version.
void TfmMainCabCfg::ChooseCodeVersion(const std::string& prefix, const std::string& version) {
    const VersionFamily* f = FindVersionFamily(prefix);
    if (!f || cabinet_ == 0) return;
    try {
        const std::string previous = options_->CodeVersion(cabinet_, *f);
        // No reload is needed here, because the box already shows the stored version.
        if (version == previous) return;
        const bool all = cbUpdateMicroCode->isChecked();
        if (prefix == "CCU") {
            // The message-annunciation routing decides first: a version it cannot serve, declined by the
            // user, keeps the previous one. The power-supply points follow the CPU version either way.
            const bool accepted = core::ConfirmMsgAnnunciationVersionChange("TAV_WORK", previous, version);
            if (!accepted) {
                core::SetPowerSupplyPointTypes();
                LoadMicroCodePage();
                return;
            }
        }
        // Asked before anything is stored, and with the project-wide choice, since the warning may
        // depend on how many cabinets change.
        const auto warning = options_->CodeChangeWarning(cabinet_, *f, version, all);
        if (warning && ui::Prompt().MessageDlg(warning->text, ui::MsgKind::Warning, ui::MsgButton::YesNo) !=
                           ui::ModalResult::Yes) {
            LoadMicroCodePage();  // the old version stays
            return;
        }
        // Receives the warning the user has just accepted, or an empty one if there was none to
        // show.
        options_->SetCodeVersion(cabinet_, *f, version, all, warning);
        if (prefix == "CCU") {
            // Lists the upgrades the project's features still need; the cabinet window goes on either way.
            core::CheckFeatureCompatibility(3, false);
        }
        // Either of these two families can bring about a clash between CPU and Plavex versions.
        // The check runs after the new version is stored, so it sees the new pairing; it informs
        // the user but undoes nothing.
        if (prefix == "CCU" || prefix == "Plavex") {
            const std::string clash = options_->CpuPlavexWarning();
            if (!clash.empty()) ui::Prompt().MessageDlg(clash, ui::MsgKind::Warning, ui::MsgButton::OK);
        }
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    // Also reached after an exception, so the page ends up showing what is stored and not the
    // choice that failed.
    LoadMicroCodePage();
}

}  // namespace qor::cabinet
