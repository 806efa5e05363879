// The loop chooser of mapping.
#include "loopdevices/forms/ChooseLoopForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/Subsystems.h"
#include "core/forms/PortChoice.h"
#include "loopdevices/UploadConversion.h"
#include "loopdevices/forms/LoopDevicesFormsInternal.h"
#include "loopdevices/forms/UploadConversionForm.h"
#include "loopdevices/forms/WaitCursor.h"
#include "loopdevices/forms/WiringDiagram.h"
#include "platform/serial/PortNames.h"
#include "platform/ui/MdiHost.h"

namespace qor::loopdevices {

namespace {

using detail::Q;

}  // namespace

// Lets the user pick a cabinet and one of its loop cards for mapping, and can first run an upload
// for that card. The cabinet choice refills the card list, and the upload box switches the
// communication controls. OkClick checks the choices, leaves the result in the dialog's public
// fields and closes it. OpenCorvelMapping reads those fields only after acceptance and opens the
// diagram from them. Stored communication settings arrive when the dialog is shown, and loading_
// keeps that filling from being saved back.
TfmChooseBemr::TfmChooseBemr(int editionNumber, QWidget* parent)
    : QDialog(parent),
      cbCabinet(new QComboBox(this)),
      cbBEMR(new QComboBox(this)),
      cbUploadLoop(new QCheckBox("Upload Loop", this)),
      cbCommPort(new QComboBox(this)),
      cbBaudRate(new QComboBox(this)),
      lblCommPort(new QLabel("Comm Port", this)),
      lblBaudRate(new QLabel("Baud Rate", this)),
      gpDownloadMode(new QGroupBox("Download Mode", this)),
      rbSingleStep(new QRadioButton("Single Step", gpDownloadMode)),
      rbNetwork(new QRadioButton("Network", gpDownloadMode)),
      btbnOK(new QPushButton("OK", this)),
      btbnCancel(new QPushButton("Cancel", this)),
      btnReEncodeMapData1(new QPushButton("Re-encode Map Data", this)),
      logic_(editionNumber) {
    setObjectName("fmChooseBemr");
    setWindowTitle("Select a Corvel Loop for Mapping");
    rbNetwork->setChecked(true);
    core::FillPortChoice(*cbCommPort, "");
    for (const char* b : kBaudRates) cbBaudRate->addItem(b);
    auto* mode = new QVBoxLayout(gpDownloadMode);
    mode->addWidget(rbSingleStep);
    mode->addWidget(rbNetwork);
    auto* form = new QFormLayout;
    form->addRow("Cabinet", cbCabinet);
    form->addRow("Loop Controller", cbBEMR);
    form->addRow(cbUploadLoop);
    form->addRow(lblCommPort, cbCommPort);
    form->addRow(lblBaudRate, cbBaudRate);
    form->addRow(gpDownloadMode);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnReEncodeMapData1);
    buttons->addStretch();
    buttons->addWidget(btbnOK);
    buttons->addWidget(btbnCancel);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(buttons);

    // The rows keep the order of logic_.Cabinets(), which OkClick relies on when it looks up the
    // label by row; the item data carries the cabinet number.
    for (const auto& c : logic_.Cabinets()) cbCabinet->addItem(Q(c.text), c.cabinet);
    if (cbCabinet->count() > 0) {
        cbCabinet->setCurrentIndex(0);
        // Called by hand because the signal that refills the card list is connected only further
        // down.
        FillLoopControllers();
    } else {
        cbBEMR->setEnabled(false);
        btbnOK->setEnabled(false);
    }
    UpdateCommControls();

    connect(cbCabinet, &QComboBox::currentIndexChanged, this, [this] { FillLoopControllers(); });
    // clicked fires for the user's clicks but not for setChecked, so LoadCommSettings has to call
    // UpdateCommControls itself.
    connect(cbUploadLoop, &QCheckBox::clicked, this, [this] { UpdateCommControls(); });
    core::OnPortChosen(*cbCommPort, this, [this](const std::string&) { SaveComm(); });
    // currentIndexChanged also fires when code changes the index, which is why SaveComm tests
    // loading_.
    connect(cbBaudRate, &QComboBox::currentIndexChanged, this, [this] { SaveComm(); });
    connect(btbnOK, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btbnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnReEncodeMapData1, &QPushButton::clicked, this, [this] { ReEncodeClick(); });
}

void TfmChooseBemr::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    LoadCommSettings();
}

// Rebuilds the card list for the current cabinet, with the slot as item data. A cabinet without
// cards leaves the box empty, so SelectedCard returns false and OK does nothing.
void TfmChooseBemr::FillLoopControllers() {
    cbBEMR->clear();
    cards_.clear();
    if (cbCabinet->currentIndex() < 0) return;
    cards_ = logic_.Controllers(cbCabinet->currentData().toInt());
    for (const auto& c : cards_) cbBEMR->addItem(Q(c.label), c.slot);
    if (!cards_.empty()) cbBEMR->setCurrentIndex(0);
}

void TfmChooseBemr::UpdateCommControls() {
    // Uploading takes the communications window: a program without one offers no upload.
    cbUploadLoop->setEnabled(core::SubsystemRegistry::Program().GetLoopUpload() != nullptr);
    // Clears a stored "upload" choice too, since LoadCommSettings calls this after setting the
    // box; OkClick then takes the path without an upload.
    if (!cbUploadLoop->isEnabled()) cbUploadLoop->setChecked(false);
    const bool on = cbUploadLoop->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbCommPort, cbBaudRate, gpDownloadMode, rbSingleStep, rbNetwork})
        w->setEnabled(on);
    const char* label = on ? "color: black" : "color: grey";
    lblCommPort->setStyleSheet(label);
    lblBaudRate->setStyleSheet(label);
    const char* mode = on ? "color: navy" : "color: teal";
    rbSingleStep->setStyleSheet(mode);
    rbNetwork->setStyleSheet(mode);
}

void TfmChooseBemr::LoadCommSettings() {
    // Setting the controls below emits change signals; without this flag, half-loaded values would
    // be written back to the settings.
    loading_ = true;
    const TChooseBemr::CommSettings s = logic_.LoadCommSettings();
    cbUploadLoop->setChecked(s.upload);
    // Without a stored mode the present choice stays, at first Network. Both buttons are set
    // because Qt ignores unchecking the checked button of an exclusive group: for Single Step, it
    // is the second call that makes the switch.
    if (s.network) {
        rbNetwork->setChecked(*s.network);
        rbSingleStep->setChecked(!*s.network);
    }
    // A stored port this computer does not have is shown as it is stored; OK names it instead of opening it.
    core::ShowPort(*cbCommPort, s.port);
    // A stored rate missing from the list gives index -1, which shows no selection.
    cbBaudRate->setCurrentIndex(cbBaudRate->findText(QString::number(s.baud)));
    UpdateCommControls();
    loading_ = false;
}

// Saves port and baud rate together as soon as either changes; with no port chosen, a new rate is
// not stored.
void TfmChooseBemr::SaveComm() {
    if (loading_ || core::ChosenPort(*cbCommPort).empty()) return;
    logic_.SaveCommSettings(core::ChosenPort(*cbCommPort), cbBaudRate->currentText().toInt());
}

// Unlike port and baud rate, the mode is stored only on OK, whether or not an upload follows.
void TfmChooseBemr::SaveDownloadMode() { logic_.SaveDownloadMode(rbNetwork->isChecked()); }

// Returns false and leaves both outputs untouched unless a cabinet and a card are selected.
bool TfmChooseBemr::SelectedCard(int& cabinet, int& slot) const {
    if (cbCabinet->currentIndex() < 0 || cbBEMR->currentIndex() < 0) return false;
    cabinet = cbCabinet->currentData().toInt();
    slot = cbBEMR->currentData().toInt();
    return true;
}

void TfmChooseBemr::OkClick() {
    const bool upload = cbUploadLoop->isChecked();
    // The communications window the program registered: it uploads the card's loop data and converts them.
    const core::SubsystemRegistry::LoopUpload* comms = core::SubsystemRegistry::Program().GetLoopUpload();
    // An open communications window ends the dialog as rejected, before any setting is saved.
    if (upload && comms && comms->isOpen()) {
        ui::Prompt().MessageDlg(kCommScreenOpenText, ui::MsgKind::Error, ui::MsgButton::OK);
        done(QDialog::Rejected);
        return;
    }
    int cabinet = 0, slot = 0;
    if (!SelectedCard(cabinet, slot)) return;
    const std::string port = core::ChosenPort(*cbCommPort);
    if (upload) {
        // A port this computer does not have is named before anything is uploaded.
        const auto device = serial::DeviceForName(serial::LoadPortMap(), port);
        // With the error code, exists does not throw; a path that cannot be examined counts as
        // absent. The dialog stays open for another port.
        std::error_code ec;
        if (!device || !std::filesystem::exists(*device, ec)) {
            ui::Prompt().MessageDlg(serial::PortOpenFailureText(port, device, ""), ui::MsgKind::Error,
                                    ui::MsgButton::OK);
            return;
        }
    }
    {
        WaitCursor wait;
        SaveDownloadMode();
        CabinetLabel = cbCabinet->currentIndex() >= 0
                           ? logic_.Cabinets()[static_cast<std::size_t>(cbCabinet->currentIndex())].label
                           : std::string();
        DovLabel = cbBEMR->currentText().toStdString();
        CabinetNumber = cabinet;
        SlotPosition = slot;
        if (upload) {
            logic_.SaveCommSettings(port, cbBaudRate->currentText().toInt());
            // Must come before run, whose outcome UploadSucceeded judges afterwards for the same
            // card.
            logic_.PrepareUpload(cabinet, slot);
        }
    }
    // An upload that did not come through leaves the card's earlier actual data: no diagram of them is
    // opened as if they were this upload's (the session said why).
    if (upload && comms) {
        comms->run({.cabinet = cabinet,
                    .slot = slot,
                    .port = port,
                    .baud = cbBaudRate->currentText().toInt(),
                    .network = rbNetwork->isChecked()});
        if (!logic_.UploadSucceeded(cabinet, slot)) {
            done(QDialog::Rejected);
            return;
        }
    }
    // Read after the upload, so that the value reflects the card's data as they stand then.
    Loop1Mapping = logic_.Loop1Mapping(cabinet, slot);
    done(QDialog::Accepted);
}

// Converts the selected card's data and leaves the dialog open, so the user can still go on to OK.
void TfmChooseBemr::ReEncodeClick() {
    int cabinet = 0, slot = 0;
    if (!SelectedCard(cabinet, slot)) return;
    RunLPCConversion(cabinet, slot, this);
}

void OpenCorvelMapping(int editionNumber) {
    // Only one diagram may be open at a time; a second request just beeps.
    if (TfmWireTree::Current()) {
        ui::Prompt().Beep();
        return;
    }
    ui::IMdiHost* host = ui::MdiHost();
    QWidget* parent = host ? host->Window() : nullptr;
    TfmChooseBemr chooser(editionNumber, parent);
    if (ui::Prompt().RunModal(chooser) != ui::ModalResult::OK) return;
    // Allocated on the heap because it outlives this function, while the chooser ends here.
    // Without a host the parent is null and the diagram shows as a window of its own.
    auto* diagram = new TfmWireTree(parent);
    diagram->LoadLoop(chooser.CabinetNumber, chooser.SlotPosition, 1, chooser.Loop1Mapping,
                      chooser.CabinetLabel, chooser.DovLabel);
    if (host)
        host->AddChild(diagram);
    else
        diagram->show();
}

}  // namespace qor::loopdevices
