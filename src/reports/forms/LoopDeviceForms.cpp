// The windows of the loop-device reports, the serial-number entry tool and the building-inspection export.
#include "reports/forms/LoopDeviceForms.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/DamagedTableText.h"
#include "core/HelpContext.h"
#include "core/TypedText.h"
#include "core/forms/QtText.h"
#include "core/forms/TypedTextGuard.h"
#include "reports/LoopDeviceReports.h"
#include "reports/ObjectReports.h"

namespace qor::reports {

namespace {

using core::Q;

// Builds the windows of the loop-device reports: three criteria dialogs, the serial-number entry
// tool and the building-inspection export. The criteria dialogs fill dependent combo boxes from
// the open project, turn the chosen labels into cabinet and slot numbers, and hand a builder
// function to PreviewBuilt when the report is run. The entry tool and the analog dialog keep their
// state in separate logic objects; their widgets are repainted from that state after a change. A
// filling_ flag marks the times when code, not the user, changes a widget, so that the change
// handlers do not run again from inside themselves.
QComboBox* Combo(QWidget* parent, QVBoxLayout* body, const char* caption, const char* name,
                 bool editable = false) {
    body->addWidget(new QLabel(caption, parent));
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(editable);
    body->addWidget(box);
    return box;
}

constexpr int kSerialNumberHelpContext = 119;

}  // namespace

// --- Corvel criteria ---

TfmCrit_Bar::TfmCrit_Bar(ReportContext context, const QString& caption,
                         core::moduletype::CorvelModelNames names, QWidget* parent)
    : TCriteriaForm("TfmCrit_Bar", caption, std::move(context), parent), names_(names) {
    cbCabinets_ = Combo(this, Body(), "Cabinet", "cbCabinets");
    cbLoops_ = Combo(this, Body(), "Loop Label", "cbLoops", true);
    cbDevType_ = Combo(this, Body(), "Device Type", "cbDevType");
    FillCombo(cbCabinets_, CorvelCabinetChoices(Context()));
    available_ = cbCabinets_->count() > 0;
    // No handler is connected yet, so the first fill is driven by the direct call below. From here
    // on CabinetChanged and LoopChanged raise the flag themselves around their own changes.
    filling_ = false;
    if (available_) CabinetChanged();
    connect(cbCabinets_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) CabinetChanged();
    });
    // The loop box is editable, so its handler follows the text and not the index: a label typed
    // by hand must narrow the device types just as a picked one does.
    connect(cbLoops_, &QComboBox::currentTextChanged, this, [this] {
        if (!filling_) LoopChanged();
    });
}

// Turns the chosen cabinet label into its number, 0 standing for all cabinets, and refills the
// loops of that cabinet. LoopChanged is then called directly, because the refill happens under
// filling_ and its signals are ignored.
void TfmCrit_Bar::CabinetChanged() {
    const std::string label = cbCabinets_->currentText().toStdString();
    cabinet_ = label == kAllCabinets ? 0 : CabinetNumberOfLabel(Context(), label);
    filling_ = true;
    FillCombo(cbLoops_, CorvelLoopChoices(Context(), cabinet_, names_));
    filling_ = false;
    LoopChanged();
}

// Finds the controller behind the loop text and rebuilds the device types for the resulting
// cabinet and slot. Slot 0 means no single loop was chosen, which is also the result when the text
// names no known controller.
void TfmCrit_Bar::LoopChanged() {
    const std::string text = cbLoops_->currentText().toStdString();
    slot_ = 0;
    // Typed text may match no list entry and so leave the index where it was; the second half of
    // the test catches it. An empty text and the entry for all loops both keep slot 0.
    if (cbLoops_->currentIndex() > 0 || (!text.empty() && text != kAllLoops)) {
        const ControllerRef ref = ControllerByLabel(Context(), text);
        // A cabinet of 0 is the lookup's sign that nothing was found. cabinet_ then keeps its
        // value, so a half-typed label still lists the device types of the chosen cabinet.
        if (ref.cabinet != 0) {
            slot_ = ref.slot;
            cabinet_ = ref.cabinet;
            // A loop belongs to one cabinet, so choosing it moves the cabinet box along. Without
            // the flag this would run CabinetChanged, which refills the loop list and loses the
            // choice just made.
            filling_ = true;
            cbCabinets_->setCurrentText(Q(CabinetLabelOf(Context(), cabinet_)));
            filling_ = false;
        }
    }
    FillCombo(cbDevType_, CorvelDeviceTypeChoices(CorvelDeviceKinds(Context(), cabinet_, slot_)));
}

std::string TfmCrit_Bar::DeviceTypeText() const { return cbDevType_->currentText().toStdString(); }

// The window title given to the constructor selects the report, so changing the title changes what
// is printed. The builders capture the local selection by reference and must therefore run before
// this method returns.
void TfmCrit_Bar::RunReport() {
    const CorvelSelection selection = Selection();
    if (windowTitle() == "Detectors/Modules")
        PreviewBuilt([&] { return CorvelDetectorsModulesReport(Context(), selection, names_); });
    else
        PreviewBuilt([&] { return CorvelBarcodeWorksheet(Context(), selection, names_); });
}

// --- Q-KEL criteria ---

TfmCrit_KELBar::TfmCrit_KELBar(ReportContext context, QWidget* parent)
    : TCriteriaForm("TfmCrit_KELBar", "Serial Number Criteria Worksheet", std::move(context), parent) {
    cbCabinets_ = Combo(this, Body(), "Cabinet", "cbCabinets");
    cbQKELs_ = Combo(this, Body(), "Q-KEL Label", "cbQKELs");
    FillCombo(cbCabinets_, KelCabinetChoices(Context()));
    // The cabinets are in place and nothing is connected yet, so the first controller list is
    // filled by the direct call, whose result also says whether the dialog has something to offer.
    filling_ = false;
    available_ = FillControllerList();
    connect(cbCabinets_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) FillControllerList();
    });
}

// Refills the modules of the chosen cabinet and returns whether there are any. The constructor
// keeps that answer in available_; later cabinet changes ignore it, so available_ describes the
// state at opening only.
bool TfmCrit_KELBar::FillControllerList() {
    FillCombo(cbQKELs_, KelModuleChoices(Context(), cbCabinets_->currentText().toStdString()));
    return cbQKELs_->count() > 0;
}

// The lookup is limited to access controllers, so that a controller of another type carrying the
// same label is not taken. The two labels travel with the numbers into the worksheet's selection.
void TfmCrit_KELBar::RunReport() {
    const std::string cabinetLabel = cbCabinets_->currentText().toStdString();
    const std::string kelLabel = cbQKELs_->currentText().toStdString();
    const ControllerRef ref = ControllerByLabel(Context(), kelLabel, core::moduletype::kAccessController);
    PreviewBuilt([&] {
        return KelBarcodeWorksheet(Context(),
                                   {ref.cabinet, ref.slot, ref.dovAddress, cabinetLabel, kelLabel});
    });
}

// --- analog criteria ---

TfmCritTolk::TfmCritTolk(ReportContext context, std::uint8_t kind, bool allowSoftShort, int projectKind,
                         QWidget* parent)
    : TCriteriaForm(kind == 2 ? "TfmCritTolk2" : "TfmCritTolk", "", context, parent),
      logic_(std::move(context), kind),
      allowSoftShort_(allowSoftShort),
      projectKind_(projectKind) {
    // The base class is given another form name for kind 2, but the object name is set the same
    // for both kinds here.
    setObjectName("TfmCritTolk");
    setWindowTitle(Q(logic_.Caption()));
    cbCabName_ = Combo(this, Body(), "Cabinet", "cbCabName");
    Body()->addWidget(new QLabel(Q(logic_.ControllerCaption()), this));
    cbDOVName_ = new QComboBox(this);
    cbDOVName_->setObjectName("cbDOVName");
    Body()->addWidget(cbDOVName_);
    deviceTypeLabel_ = new QLabel(this);
    Body()->addWidget(deviceTypeLabel_);
    cbDevType_ = new QComboBox(this);
    cbDevType_->setObjectName("cbDevType");
    Body()->addWidget(cbDevType_);
    // The logic object has to be loaded before Refresh, which only copies its lists and indexes
    // into the widgets.
    available_ = logic_.Show();
    Refresh();
    // The handlers are connected after the first Refresh, so building the dialog does not feed
    // back into the logic. A new cabinet can change the controllers and device types as well,
    // hence the full refresh.
    connect(cbCabName_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_) return;
        logic_.CabinetChanged(i);
        Refresh();
    });
    connect(cbDOVName_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_) return;
        logic_.ControllerChanged(i);
        Refresh();
    });
    // Nothing else in the window depends on the device type, so the choice is only stored and no
    // refresh follows.
    connect(cbDevType_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_) logic_.SetDeviceTypeIndex(i);
    });
}

// Copies lists, positions and captions from the logic to the widgets, never the other way. Filling
// a combo box moves its current index, so each index is set again after its list. The flag spans
// the whole copy; otherwise a half-filled box would report a choice to the logic and start another
// refresh.
void TfmCritTolk::Refresh() {
    filling_ = true;
    FillCombo(cbCabName_, logic_.Cabinets());
    cbCabName_->setCurrentIndex(logic_.CabinetIndex());
    FillCombo(cbDOVName_, logic_.Controllers());
    cbDOVName_->setCurrentIndex(logic_.ControllerIndex());
    FillCombo(cbDevType_, logic_.DeviceTypes());
    cbDevType_->setCurrentIndex(logic_.DeviceTypeIndex());
    deviceTypeLabel_->setText(Q(logic_.DeviceTypeCaption()));
    filling_ = false;
}

// The selection is read from the logic, which the handlers keep in step with the boxes. Kind 2
// gets its own report; the other kinds get the sensor/module report, the only one that needs the
// two project settings.
void TfmCritTolk::RunReport() {
    const AnalogSelection selection{logic_.ChosenCabinet(), logic_.ChosenSlot(), logic_.DeviceTypeText()};
    if (logic_.Kind() == 2)
        PreviewBuilt([&] { return VunDeviceReport(Context(), selection); });
    else
        PreviewBuilt(
            [&] { return TolkSensorModuleReport(Context(), selection, allowSoftShort_, projectKind_); });
}

// --- serial-number entry ---

TfrmSeriaNoEntry::TfrmSeriaNoEntry(int editionNumber, QWidget* parent)
    : QDialog(parent), logic_(editionNumber) {
    setObjectName("TfrmSeriaNoEntry");
    setWindowTitle("Device Serial Number Entry");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    instruction_ = new QLabel(this);
    instruction_->setWordWrap(true);
    layout->addWidget(instruction_);
    auto* labels = new QHBoxLayout;
    // The loop goes through the addresses of the member pointers, so each label is both created
    // and stored in its member. The order in the list is the order from left to right.
    for (QLabel** l : {&cabinet_, &dovType_, &cabinetNumber_, &slot_, &device_}) {
        *l = new QLabel(this);
        labels->addWidget(*l);
    }
    layout->addLayout(labels);
    auto* entry = new QHBoxLayout;
    serialCaption_ = new QLabel(this);
    E_SerialNum_ = new QLineEdit(this);
    E_SerialNum_->setObjectName("E_SerialNum");
    // What is typed or scanned stands as it comes, up to more than any scan holds: the tool checks the entry
    // whole on Enter (its length, its digits, its check digit) and refuses it with its message, where a key
    // dropped on the way would leave another number of the right length.
    core::HoldWhole(*E_SerialNum_, 32);
    // The filter sees the key presses before the entry field does, which lets eventFilter take
    // Enter for itself.
    E_SerialNum_->installEventFilter(this);
    mirror_ = new QLabel(this);
    entry->addWidget(serialCaption_);
    entry->addWidget(E_SerialNum_);
    entry->addWidget(mirror_);
    layout->addLayout(entry);
    QorCSG_DevList_ = new QTableWidget(0, 5, this);
    QorCSG_DevList_->setObjectName("QorCSG_DevList");
    QorCSG_DevList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    QorCSG_DevList_->setSelectionMode(QAbstractItemView::SingleSelection);
    QorCSG_DevList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QorCSG_DevList_->verticalHeader()->hide();
    int column = 0;
    // The serial number column as wide as its heading.
    for (int width : {60, 112, 292, 69, 2}) QorCSG_DevList_->setColumnWidth(column++, width);
    // The fifth column holds the state text of a row. Show still fills it, but it is not shown.
    QorCSG_DevList_->setColumnHidden(4, true);
    QFont bold = QorCSG_DevList_->horizontalHeader()->font();
    bold.setBold(true);
    QorCSG_DevList_->horizontalHeader()->setFont(bold);
    QorCSG_DevList_->horizontalHeader()->setStyleSheet("QHeaderView::section { background-color: teal; }");
    layout->addWidget(QorCSG_DevList_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_ = new QPushButton("&OK", this);
    cancel_ = new QPushButton("&Cancel", this);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    // textEdited comes only from the user's typing, not from clear() or setText(). The mirror thus
    // follows the keys, and emptying the field on Enter does not wipe it; Show then sets it from
    // the logic.
    connect(E_SerialNum_, &QLineEdit::textEdited, this,
            [this](const QString& text) { mirror_->setText(text); });
    // The logic counts its rows from 1 because its row 0 holds the headings, so grid row 0 is
    // logic row 1. A row of -1 means no current cell and is ignored. The focus goes back to the
    // entry field so that the next scan lands there.
    connect(QorCSG_DevList_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (filling_ || row < 0) return;
        logic_.SelectRow(row + 1);
        Show();
        E_SerialNum_->setFocus();
    });
    // The dialog closes only once the logic has saved. If saving throws, the message is shown and
    // the window stays open with its entries.
    connect(ok_, &QPushButton::clicked, this, [this] {
        try {
            logic_.Ok();
            accept();
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(core::FailureText("The serial numbers could not be saved", e),
                                    ui::MsgKind::Error, ui::MsgButton::OK);
        }
    });
    connect(cancel_, &QPushButton::clicked, this, &TfrmSeriaNoEntry::reject);
    Show();
    E_SerialNum_->setFocus();
}

// Takes Enter in the entry field as the end of a scan: the text goes to the logic and the window
// is repainted. Other events pass through to the base class.
bool TfrmSeriaNoEntry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == E_SerialNum_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const std::string text = E_SerialNum_->text().toStdString();
            // The field is emptied before the text is processed, so it is ready for the next scan
            // even when Enter throws.
            E_SerialNum_->clear();
            try {
                logic_.Enter(text);
            } catch (const std::exception& e) {
                ui::Prompt().MessageDlg(core::FailureText("The scan could not be processed", e),
                                        ui::MsgKind::Error, ui::MsgButton::OK);
            }
            Show();
            // The key stops here. Passed on, it would reach the dialog, where Enter presses the
            // default button and could close the window after a scan.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The Cancel button, Escape and the window's close button all arrive here, so the logic can keep
// the window open by returning false from Cancel.
void TfrmSeriaNoEntry::reject() {
    if (logic_.Cancel()) QDialog::reject();
}

// Repaints the whole window from the logic: headings, rows, chosen row, captions and mirror. It
// must follow each change of the logic. filling_ is held throughout, because setting the current
// cell raises the signal whose handler calls SelectRow and Show again.
void TfrmSeriaNoEntry::Show() {
    filling_ = true;
    // Row 0 carries the column titles and must exist; the devices start at row 1.
    const auto& rows = logic_.Rows();
    QStringList titles;
    for (const std::string* t :
         {&rows[0].address, &rows[0].serial, &rows[0].label, &rows[0].model, &rows[0].state})
        titles << Q(*t);
    QorCSG_DevList_->setHorizontalHeaderLabels(titles);
    // Each title whole in its bold type: a column keeps its width unless its title needs more.
    for (int c = 0; c < QorCSG_DevList_->columnCount(); ++c)
        if (!QorCSG_DevList_->isColumnHidden(c))
            QorCSG_DevList_->setColumnWidth(
                c, std::max(QorCSG_DevList_->columnWidth(c),
                            QorCSG_DevList_->horizontalHeader()->sectionSizeHint(c)));
    // With four logic rows the grid gets three: logic rows 1 to 3 go to grid rows 0 to 2.
    QorCSG_DevList_->setRowCount(static_cast<int>(rows.size()) - 1);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const SerialListRow& row = rows[r];
        int c = 0;
        for (const std::string* t : {&row.address, &row.serial, &row.label, &row.model, &row.state}) {
            auto* item = new QTableWidgetItem(Q(*t));
            // Only the serial number cell of a changed row is marked. Black text is set along with
            // the green so that it stays readable under a dark colour scheme.
            if (c == 1 && row.Changed()) {
                item->setBackground(QColor(Qt::green));
                item->setForeground(QColor(Qt::black));
            }
            // The table takes ownership of the item and deletes the one it replaces, so repainting
            // does not pile up items.
            QorCSG_DevList_->setItem(static_cast<int>(r) - 1, c++, item);
        }
    }
    // A selected logic row 3 becomes grid row 2. The range test also covers a selection that lies
    // beyond the present rows.
    if (logic_.SelectedRow() > 0 && logic_.SelectedRow() < static_cast<int>(rows.size()))
        QorCSG_DevList_->setCurrentCell(logic_.SelectedRow() - 1, 1);
    else
        QorCSG_DevList_->setCurrentCell(-1, -1);  // no device takes the next serial: none is shown chosen
    instruction_->setText(Q(logic_.Instruction()));
    const bool visible = logic_.CaptionsVisible();
    cabinet_->setText(Q((visible ? "Cabinet: " : "") + logic_.CabinetLabel()));
    dovType_->setText(Q((visible ? "DOV Type: " : "") + logic_.DovTypeText()));
    cabinetNumber_->setText(Q((visible ? "Cabinet Number: " : "") + logic_.CabinetNumberText()));
    slot_->setText(Q((visible ? "Slot: " : "") + logic_.SlotText()));
    device_->setText(Q((visible ? "Device Address: " : "") + logic_.DeviceAddressText()));
    serialCaption_->setText(Q(logic_.SerialCaption()));
    mirror_->setText(Q(logic_.Mirror()));
    filling_ = false;
}

// --- building-inspection export ---

TfmBrevantExport::TfmBrevantExport(InspectionExportSettings settings, bool unassignedModuleAddresses,
                                   QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)) {
    setObjectName("TfmBrevantExport");
    setWindowTitle("Brevant Export File");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    memo_ = new QPlainTextEdit(this);
    memo_->setReadOnly(true);
    layout->addWidget(memo_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    export_ = new QPushButton("Export", this);
    auto* close = new QPushButton("&Close", this);
    buttons->addWidget(export_);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // The check gives both the lines to show and the ready flag. The flag starts false, so export
    // stays off unless the check turns it on.
    bool ready = false;
    AddLines(InspectionReadyLines(unassignedModuleAddresses, ready));
    export_->setEnabled(ready);
    connect(export_, &QPushButton::clicked, this, &TfmBrevantExport::Export);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Appends, so the outcome of each export stands below the opening lines and those of earlier
// exports.
void TfmBrevantExport::AddLines(const std::vector<std::string>& lines) {
    for (const auto& line : lines) memo_->appendPlainText(Q(line));
}

void TfmBrevantExport::Export() {
    const auto file =
        ui::Prompt().SaveFileName({.caption = "Select Folder for Export",
                                   .fileName = OfferedInspectionFileName(
                                       settings_.projectName, settings_.projectVersion, settings_.revision),
                                   .filter = "*.BRC|*.BRC",
                                   .defaultExt = "BRC"});
    // Leaving the file dialog without a name ends the export with nothing written and no line
    // added.
    if (!file || file->empty()) return;
    // The file is stamped with the time it is written, however long the window stood open before.
    settings_.exportedAt = ReportTimeText(std::time(nullptr));
    // Declared outside the try block, so that lines gathered before a failure are still shown,
    // with the failure text after them.
    std::vector<std::string> memo;
    try {
        ExportInspectionFile(settings_, *file, memo);
    } catch (const std::exception& e) {
        memo.push_back(core::FailureText("The export failed", e));
    }
    AddLines(memo);
}

}  // namespace qor::reports
