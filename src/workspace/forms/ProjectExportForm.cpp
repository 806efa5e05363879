// The "Project Export" window.
#include "workspace/forms/ProjectExportForm.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "core/forms/FieldBoxes.h"
#include "workspace/forms/FormsInternal.h"

namespace qor::workspace {

// Puts a dialog over a TavExportScreenModel: edits and clicks go to the model, and ShowModel
// copies the model's state back into the controls whenever onChanged is called. loading_ is set
// during that copying, so that signals raised by the list and the path field are not taken for
// user input. While the model works it calls onYield, which lets clicks arrive inside a running
// OkClick or ExportAllClick; CloseIfAsked looks for a close request once that call has returned.
// The model is held by reference and must outlive the window.
TTavExportScreen::TTavExportScreen(TavExportScreenModel& model, QWidget* parent)
    : QDialog(parent),
      ProjectList(new QTableWidget(this)),
      PasswordRequired(new QCheckBox(tr("Password Required"), this)),
      cbWithAudio(new QCheckBox(tr("Export with Audio Files"), this)),
      gbDestination(new QGroupBox(this)),
      DestDir(new QLineEdit(gbDestination)),
      SelectDirBtn(new QPushButton(tr("..."), gbDestination)),
      OKBtn(new QPushButton(tr("OK"), this)),
      CancelBtn(new QPushButton(tr("Cancel"), this)),
      btbnExportAll(new QPushButton(tr("Export All Projects"), this)),
      StatusMessage(new QLabel(this)),
      ProgressBar(new QProgressBar(this)),
      pnlExporting(new QGroupBox(tr("Exporting"), this)),
      lblProjectName(new QLabel(pnlExporting)),
      lblProjectVersion(new QLabel(pnlExporting)),
      lblDestination(new QLabel(pnlExporting)),
      model_(model) {
    setObjectName("TavExportScreen");
    setWindowTitle(tr("Project Export"));
    ProjectList->setObjectName("ProjectList");
    ProjectList->setColumnCount(3);
    ProjectList->setHorizontalHeaderLabels({tr("Project Name"), tr("Version Number"), tr("Revision")});
    ProjectList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because the model is given a single row index by Select().
    ProjectList->setSelectionMode(QAbstractItemView::SingleSelection);
    ProjectList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ProjectList->verticalHeader()->setVisible(false);
    ProjectList->horizontalHeader()->setStretchLastSection(true);
    // The name and version columns are as wide as their headers and texts: none is cut off.
    for (int column : {0, 1})
        ProjectList->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    PasswordRequired->setObjectName("PasswordRequired");
    cbWithAudio->setObjectName("cbWithAudio");
    DestDir->setObjectName("DestDir");
    core::HoldsNoField(*DestDir);  // a folder, kept in the forms' settings
    SelectDirBtn->setObjectName("SelectDirBtn");
    OKBtn->setObjectName("OKBtn");
    CancelBtn->setObjectName("CancelBtn");
    btbnExportAll->setObjectName("btbnExportAll");
    StatusMessage->setObjectName("StatusMessage");
    ProgressBar->setObjectName("ProgressBar");
    // QProgressBar ignores a value outside its range, so Progress() has to stay within 0 to 100 to
    // be shown.
    ProgressBar->setRange(0, 100);
    pnlExporting->setObjectName("pnlExporting");

    auto* destRow = new QHBoxLayout(gbDestination);
    destRow->addWidget(DestDir);
    destRow->addWidget(SelectDirBtn);
    auto* exporting = new QFormLayout(pnlExporting);
    exporting->addRow(tr("Project:"), lblProjectName);
    exporting->addRow(tr("Version:"), lblProjectVersion);
    exporting->addRow(tr("Destination:"), lblDestination);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btbnExportAll);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    // Enter in the path field or the list presses OK, as long as the button is enabled.
    OKBtn->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ProjectList);
    layout->addWidget(PasswordRequired);
    layout->addWidget(cbWithAudio);
    layout->addWidget(gbDestination);
    layout->addWidget(pnlExporting);
    layout->addWidget(StatusMessage);
    layout->addWidget(ProgressBar);
    layout->addLayout(buttons);

    // Filling the table or moving its current cell in ShowModel raises this signal too; without
    // the loading_ test the model would be told of a selection the user never made.
    connect(ProjectList, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (!loading_) model_.Select(row);
    });
    // No loading_ test is needed here: when ShowModel sets the box, the handler writes back the
    // value that was just read from the model.
    connect(PasswordRequired, &QCheckBox::toggled, this, [this](bool on) { model_.passwordRequired = on; });
    connect(cbWithAudio, &QCheckBox::toggled, this, [this](bool on) { model_.withAudio = on; });
    // The refresh after each keystroke brings the group's caption and the buttons in line with the
    // new folder. It does not recurse, since a text set by ShowModel returns at the loading_ test.
    connect(DestDir, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (loading_) return;
        model_.SetDestDir(text.toStdString());
        ShowModel();
    });
    connect(SelectDirBtn, &QPushButton::clicked, this, [this] { model_.SelectDirClick(); });
    // True from OkClick closes the window with OK. After false it stays open, unless the model was
    // asked to close in the meantime.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (model_.OkClick())
            done(static_cast<int>(ui::ModalResult::OK));
        else
            CloseIfAsked();
    });
    // The return of a full export does not close the window by itself; only a close request does.
    connect(btbnExportAll, &QPushButton::clicked, this, [this] {
        model_.ExportAllClick();
        CloseIfAsked();
    });
    // Goes through reject() so that the model can refuse the close.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });

    model_.onChanged = [this] { ShowModel(); };
    // While an archive is written the window stays alive: repaints and the Cancel button are served.
    model_.onYield = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    // The first fill comes after the connections, so loading_ already has to hold back the signals
    // it raises.
    ShowModel();
}

// The model lives on after the window, and its onChanged holds this pointer; left in place, the
// next change would call into a destroyed dialog.
TTavExportScreen::~TTavExportScreen() {
    model_.onChanged = {};
    model_.onYield = {};
}

// QDialog's own reject() is not called: the window closes only if CancelClick() returns true, and
// otherwise stays open, for example while the model still has work to end.
void TTavExportScreen::reject() {
    if (model_.CancelClick()) done(static_cast<int>(ui::ModalResult::Cancel));
}

// Called after OkClick or ExportAllClick has returned, so the dialog is not ended here in the
// middle of the model's work. The result is Cancel, whatever was exported before.
void TTavExportScreen::CloseIfAsked() {
    if (model_.CloseRequested()) done(static_cast<int>(ui::ModalResult::Cancel));
}

void TTavExportScreen::ShowModel() {
    loading_ = true;
    const auto& rows = model_.Rows();
    // The cells are built only when the number of rows differs, for instance once when an empty
    // table meets 5 stored rows. Later calls, such as those for progress, find 5 and 5 and leave
    // the items alone.
    if (ProjectList->rowCount() != static_cast<int>(rows.size())) {
        ProjectList->setRowCount(static_cast<int>(rows.size()));
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            const auto& r = rows[static_cast<std::size_t>(i)];
            // The table takes ownership of each item and deletes the one it replaces.
            ProjectList->setItem(i, 0, new QTableWidgetItem(Q(r.name)));
            ProjectList->setItem(i, 1, new QTableWidgetItem(Q(r.version)));
            ProjectList->setItem(i, 2, new QTableWidgetItem(QString::number(r.revision)));
        }
    }
    // A negative Selected() means no row, and the table's current cell is then left as it is. The
    // comparison avoids moving the cell again at each refresh.
    if (model_.Selected() >= 0 && ProjectList->currentRow() != model_.Selected())
        ProjectList->setCurrentCell(model_.Selected(), 0);
    PasswordRequired->setChecked(model_.passwordRequired);
    cbWithAudio->setChecked(model_.withAudio);
    // Setting the text moves the cursor to its end, so it is set only when it differs; otherwise
    // typing in the middle of a path would jump after each character.
    if (DestDir->text().toStdString() != model_.DestDir()) DestDir->setText(Q(model_.DestDir()));
    gbDestination->setTitle(Q(model_.DestinationCaption()));
    // Events are served during a run, so the inputs are locked until the model is idle again.
    // CancelBtn is left out on purpose of use: it has to stay pressable.
    const bool idle = model_.Running() == TavExportScreenModel::RunState::kIdle;
    // These three follow the model's own conditions, which may be stricter than being idle.
    OKBtn->setEnabled(model_.OkEnabled());
    btbnExportAll->setEnabled(model_.ExportAllEnabled());
    SelectDirBtn->setEnabled(model_.SelectDirEnabled());
    ProjectList->setEnabled(idle);
    PasswordRequired->setEnabled(idle);
    cbWithAudio->setEnabled(idle);
    DestDir->setEnabled(idle);
    StatusMessage->setText(Q(model_.Status()));
    ProgressBar->setValue(model_.Progress());
    pnlExporting->setVisible(model_.ExportingVisible());
    lblProjectName->setText(Q(model_.ExportingName()));
    lblProjectVersion->setText(Q(model_.ExportingVersion()));
    lblDestination->setText(Q(model_.ExportingDestination()));
    // Cleared last: a setter placed below this line would have its signal handled as user input.
    loading_ = false;
}

}  // namespace qor::workspace
