// The cabinet window's message annunciation groups: the look-ups of its display and ports and the
// button that opens the group window (built by the objects subsystem, opened through the registry).
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>

#include "cabinet/CabinetModules.h"
#include "cabinet/CabinetPorts.h"
#include "cabinet/forms/CabinetForm.h"
#include "core/MsgAnnunciationRoutes.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "core/Subsystems.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::cabinet {

namespace cabinetfield = core::cabinetfield;

namespace {

// Each byte becomes one character, and the length is passed along so that a zero byte does not end
// the text early.
QString FromLatin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }

// Port numbers other than 2 fall to port 1's field.
std::string_view PortGroupField(int port) {
    return port == 2 ? std::string_view(cabinetfield::kPort2AnnunciationGroupID)
                     : std::string_view(cabinetfield::kPort1AnnunciationGroupID);
}

// A version that cannot be read counts as not supported: the controls stay hidden and the cabinet
// window goes on working.
bool AnnunciationSupported() {
    try {
        return core::IsMsgAnnunciationVersion(core::moduletype::kCpu);
    } catch (const std::exception& e) {
        log::Warning(std::string("The CPU code version could not be read: ") + e.what());
        return false;
    }
}

// The groups' labels with their IDs; the entry of `selected` is chosen (none when no group has it).
void FillGroups(QComboBox* box, int selected) {
    box->clear();
    db::Query q("TAV_WORK", "SELECT \"ID\", \"Label\" FROM \"MSGANNUNCIATIONGROUPS.DB\" ORDER BY \"ID\"");
    q.Open();
    // The group's ID travels as the entry's data, since the position in the list says nothing
    // about it. ChooseAnnunciationGroup reads it back from there.
    for (q.First(); !q.Eof(); q.Next())
        box->addItem(FromLatin1(q.Fields(1).AsString()), static_cast<int>(q.Fields(0).AsInteger()));
    box->setCurrentIndex(box->findData(selected));
}

}  // namespace

// Needs the Close button, TabSet1 and cbAccessLevelOverride to stand in their layouts already,
// because the new controls are placed relative to them. The constructor therefore calls it after
// building the pages.
void TfmMainCabCfg::BuildAnnunciationControls() {
    btbnMsgAnnunciationGroups = new QPushButton("Msg &Annunciation Groups", this);
    btbnMsgAnnunciationGroups->setObjectName("btbnMsgAnnunciationGroups");
    btbnMsgAnnunciationGroups->setVisible(false);
    if (auto* box = qobject_cast<QBoxLayout*>(btnCabCfgClose->parentWidget()->layout()))
        box->insertWidget(box->indexOf(btnCabCfgClose), btbnMsgAnnunciationGroups);
    connect(btbnMsgAnnunciationGroups, &QPushButton::clicked, this, [this] { OpenAnnunciationGroups(); });

    // The label and combo parameters are references to the member pointers, so the helper fills
    // the members themselves. The inner handler copies the pointer and stays valid after the
    // helper returns.
    auto add = [this](QWidget* anchor, QLabel*& label, QComboBox*& combo, const char* name) {
        label = new QLabel("Message Annunciation Group", anchor->parentWidget());
        combo = new QComboBox(anchor->parentWidget());
        combo->setObjectName(name);
        if (auto* box = qobject_cast<QBoxLayout*>(anchor->parentWidget()->layout())) {
            box->addWidget(label);
            box->addWidget(combo);
        }
        connect(combo, &QComboBox::activated, this, [this, combo](int) { ChooseAnnunciationGroup(combo); });
    };
    add(TabSet1, lblPortAnnunciationGroup, lucPortAnnunciationGroup, "lucPortAnnunciationGroup");
    add(cbAccessLevelOverride, lblLcdAnnunciationGroup, lucLcdAnnunciationGroup, "lucLcdAnnunciationGroup");
}

// Shows the state of cabinet_, port_ and page_, so these must be set before the call.
void TfmMainCabCfg::LoadAnnunciationControls() {
    const bool supported = cabinet_ != 0 && AnnunciationSupported();
    btbnMsgAnnunciationGroups->setVisible(supported && (page_ == kPortsPage || page_ == kOptionsPage));
    // The flag is put back to its former value instead of false, so a caller that is itself
    // filling controls keeps its guard.
    const bool wasFilling = filling_;
    filling_ = true;
    // The port is read only when a cabinet is selected and the feature is supported, as && stops
    // at the first false.
    const bool portGroup = supported && AllowsAnnunciationGroup(ports_->ReadPort(cabinet_, port_).type);
    lblPortAnnunciationGroup->setVisible(portGroup);
    lucPortAnnunciationGroup->setVisible(portGroup);
    lblLcdAnnunciationGroup->setVisible(supported);
    lucLcdAnnunciationGroup->setVisible(supported);
    if (supported) {
        // An empty field becomes 0 through atoi, and the box then shows no choice unless a group
        // has the ID 0.
        FillGroups(lucPortAnnunciationGroup,
                   std::atoi(modules_->CabinetField(cabinet_, PortGroupField(port_)).c_str()));
        FillGroups(
            lucLcdAnnunciationGroup,
            std::atoi(modules_->CabinetField(cabinet_, cabinetfield::kLCDAnnunciationGroupID).c_str()));
    }
    filling_ = wasFilling;
}

// The choice goes straight to the cabinet's row, without waiting for the page to be left. The box
// that sent it decides the field: the display's, or the one of the port shown.
void TfmMainCabCfg::ChooseAnnunciationGroup(QComboBox* box) {
    if (filling_ || cabinet_ == 0 || box->currentIndex() < 0) return;
    const std::string field = std::string(
        box == lucLcdAnnunciationGroup ? cabinetfield::kLCDAnnunciationGroupID : PortGroupField(port_));
    try {
        db::Query q("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"" + field + "\" = ?1 WHERE " +
                                    cabinetfield::kCabinetNumber + " = ?2");
        db::BindValues(q, {box->currentData().toInt(), cabinet_});
        q.ExecSQL();
        // Reached only when the update went through, so a failed write does not mark the project
        // as changed.
        if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
}

void TfmMainCabCfg::OpenAnnunciationGroups() {
    const auto* open = core::SubsystemRegistry::Program().Window("TfmMsgAnnunciationGroupManager");
    if (!open) return;
    (*open)();
    // The window may have renamed, added or deleted groups and moved this cabinet's annunciators.
    LoadAnnunciationControls();
}

}  // namespace qor::cabinet
