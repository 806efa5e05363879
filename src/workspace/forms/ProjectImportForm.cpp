// The "Project Import" window.
#include "workspace/forms/ProjectImportForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qor::workspace {

TTavImportScreen::TTavImportScreen(TavImportScreenModel& model, QWidget* parent)
    : QDialog(parent),
      ImportFile(new QLineEdit(this)),
      SelectFileBtn(new QPushButton(tr("..."), this)),
      OKBtn(new QPushButton(tr("OK"), this)),
      CancelBtn(new QPushButton(tr("Cancel"), this)),
      StatusMessage(new QLabel(this)),
      ProgressBar(new QProgressBar(this)),
      cbAutoOpenProject(new QCheckBox(tr("Open project after import."), this)),
      model_(model) {
    setObjectName("TavImportScreen");
    setWindowTitle(tr("Project Import"));
    ImportFile->setObjectName("ImportFile");
    SelectFileBtn->setObjectName("SelectFileBtn");
    OKBtn->setObjectName("OKBtn");
    CancelBtn->setObjectName("CancelBtn");
    StatusMessage->setObjectName("StatusMessage");
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    cbAutoOpenProject->setObjectName("cbAutoOpenProject");

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(ImportFile);
    fileRow->addWidget(SelectFileBtn);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    OKBtn->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Import file:"), this));
    layout->addLayout(fileRow);
    layout->addWidget(cbAutoOpenProject);
    layout->addWidget(StatusMessage);
    layout->addWidget(ProgressBar);
    layout->addLayout(buttons);

    connect(ImportFile, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (loading_) return;
        model_.SetImportFile(text.toStdString());
    });
    connect(cbAutoOpenProject, &QCheckBox::toggled, this, [this](bool on) { model_.autoOpenProject = on; });
    connect(SelectFileBtn, &QPushButton::clicked, this, [this] { model_.SelectFileClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        OKBtn->setEnabled(false);
        if (model_.OkClick() && result() == 0) {
            done(static_cast<int>(ui::ModalResult::OK));
            return;
        }
        ShowModel();
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        model_.CancelClick();
        done(static_cast<int>(ui::ModalResult::Cancel));
    });
    model_.onChanged = [this] { ShowModel(); };
    model_.onYield = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    ShowModel();
}

TTavImportScreen::~TTavImportScreen() {
    model_.onChanged = {};
    model_.onYield = {};
}

void TTavImportScreen::ShowModel() {
    loading_ = true;
    if (ImportFile->text().toStdString() != model_.ImportFile())
        ImportFile->setText(QString::fromStdString(model_.ImportFile()));
    cbAutoOpenProject->setChecked(model_.autoOpenProject);
    OKBtn->setEnabled(model_.OkEnabled());
    StatusMessage->setText(QString::fromStdString(model_.Status()));
    ProgressBar->setValue(model_.Progress());
    loading_ = false;
}

}  // namespace qor::workspace
