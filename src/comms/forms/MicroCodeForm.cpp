// The firmware import window.
#include "comms/forms/MicroCodeForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/CommonRoutines.h"
#include "core/forms/FieldBoxes.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/QtText.h"
#include "platform/helper/AsciiText.h"
#include "platform/ui/MdiHost.h"

namespace qor::comms {

namespace {

using core::Q;

}  // namespace

// Builds the widgets, wires them, and only then picks the directory, so no slot runs before its
// widgets and directory_ are set. From there the name edit drives the window: a choice in the list
// or typing changes its text, and FileChanged examines that file and sets the Import button and
// the two group boxes. A new mask refills only the list, while SetDirectory also examines the name
// again.
TfmMicroCode::TfmMicroCode(std::filesystem::path installationRoot, QWidget* parent)
    : QDialog(parent), logic_(installationRoot, CurrentSingleLoopNames()) {
    setObjectName("TfmMicroCode");
    setWindowTitle("MicroCode Import");
    auto* root = new QVBoxLayout(this);
    auto* dirRow = new QHBoxLayout;
    lblPath = new QLabel(this);
    lblPath->setObjectName("lblPath");
    btnDirectory = new QPushButton("Directory...", this);
    btnDirectory->setObjectName("DirectoryListBox1");
    dirRow->addWidget(lblPath, 1);
    dirRow->addWidget(btnDirectory);
    root->addLayout(dirRow);
    FileListBox1 = new QListWidget(this);
    FileListBox1->setObjectName("FileListBox1");
    root->addWidget(FileListBox1, 1);
    cbFilter = new QComboBox(this);
    cbFilter->setObjectName("cbFilter");
    cbFilter->addItem("Binaries (*.bin)", "*.bin");
    cbFilter->addItem("All files (*.*)", "*");
    root->addWidget(cbFilter);
    edFile = new QLineEdit("*.bin", this);
    core::HoldsNoField(*edFile);  // a file's name
    edFile->setObjectName("edFile");
    root->addWidget(edFile);
    gbMicrocodeInfo = new QGroupBox("Microcode Information", this);
    gbMicrocodeInfo->setObjectName("gbMicrocodeInfo");
    auto* info = new QFormLayout(gbMicrocodeInfo);
    lblDevice = new QLabel(gbMicrocodeInfo);
    lblType = new QLabel(gbMicrocodeInfo);
    lblVersion = new QLabel(gbMicrocodeInfo);
    info->addRow("Device:", lblDevice);
    info->addRow("Type:", lblType);
    info->addRow("Version:", lblVersion);
    root->addWidget(gbMicrocodeInfo);
    gbMicrocodeIssues = new QGroupBox("Microcode Information", this);
    gbMicrocodeIssues->setObjectName("gbMicrocodeIssues");
    auto* issues = new QVBoxLayout(gbMicrocodeIssues);
    issues->addWidget(new QLabel(
        "The selected MicroCode file is not compatible with this version of the Q-Tav.", gbMicrocodeIssues));
    root->addWidget(gbMicrocodeIssues);
    auto* buttons = new QHBoxLayout;
    btbnOk = new QPushButton("&Import", this);
    btbnOk->setObjectName("btbnOk");
    btbnOk->setEnabled(false);
    btbnClose = new QPushButton("Close", this);
    btbnClose->setObjectName("btbnClose");
    buttons->addStretch();
    buttons->addWidget(btbnOk);
    buttons->addWidget(btbnClose);
    root->addLayout(buttons);
    // Both groups start hidden, and FileChanged shows at most one of them at a time, so their
    // equal titles never stand side by side.
    gbMicrocodeInfo->hide();
    gbMicrocodeIssues->hide();

    connect(btnDirectory, &QPushButton::clicked, this, [this] {
        if (auto dir = ui::Prompt().SelectDirectory("Directory", directory_)) SetDirectory(*dir);
    });
    connect(cbFilter, &QComboBox::currentIndexChanged, this, [this](int) { FillFileList(); });
    connect(FileListBox1, &QListWidget::currentTextChanged, this, [this](const QString& name) {
        // With no current row the name is empty and must not wipe what the user typed. A real name
        // goes through the edit, whose textChanged signal runs FileChanged.
        if (!name.isEmpty()) edFile->setText(name);
    });
    connect(edFile, &QLineEdit::textChanged, this, [this](const QString&) { FileChanged(); });
    connect(btbnOk, &QPushButton::clicked, this, [this] {
        logic_.Import(directory_ / edFile->text().toStdString());
        // The edit keeps its text after an import, so no signal would refresh the window; the list
        // and the button are brought up to date by hand.
        FillFileList();
        FileChanged();
    });
    connect(btbnClose, &QPushButton::clicked, this, &QDialog::close);

    const std::string saved = core::ReadFormSetting(*this, "MicroDirectory");
    std::error_code ec;
    // A remembered directory that is gone fails the test without a throw, thanks to ec, and the
    // logic's own directory is taken instead.
    SetDirectory(!saved.empty() && std::filesystem::is_directory(saved, ec) ? std::filesystem::path(saved)
                                                                            : logic_.MicroDirectory());
}

void TfmMicroCode::SetDirectory(const std::filesystem::path& dir) {
    directory_ = dir;
    lblPath->setText(Q(dir.string()));
    FillFileList();
    // The name in the edit does not change with the directory, so textChanged stays silent and the
    // same name must be examined in its new place here.
    FileChanged();
}

void TfmMicroCode::FillFileList() {
    FileListBox1->clear();
    const bool binOnly = cbFilter->currentData().toString() == "*.bin";
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a directory that cannot be opened gives an empty list instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(directory_, ec)) {
        if (!e.is_regular_file(ec)) continue;
        const std::string name = e.path().filename().string();
        if (!binOnly || helper::EndsWithNoCase(name, ".bin")) names.push_back(name);
    }
    // Directory order is unspecified, hence the sort. It compares character codes, which puts
    // "Z.bin" before "a.bin".
    std::sort(names.begin(), names.end());
    for (const auto& n : names) FileListBox1->addItem(Q(n));
}

void TfmMicroCode::FileChanged() {
    const std::string name = edFile->text().toStdString();
    // The name need not be in the list: typed text is examined as it stands, and a full path
    // replaces directory_, as the path operator / does.
    const MicroCodeInfo info = logic_.Examine(directory_ / name);
    // A file the window has just called incompatible, or whose check fails, is not offered for import.
    btbnOk->setEnabled(info.exists && info.hasHeader && info.crcCorrect);
    // A file with a header but a wrong checksum shows its details with Import disabled, one
    // without a header shows the issues box, and a missing file hides both.
    gbMicrocodeInfo->setVisible(info.exists && info.hasHeader);
    gbMicrocodeIssues->setVisible(info.exists && !info.hasHeader);
    lblDevice->setText(Q(info.device));
    lblType->setText(Q(info.type));
    lblVersion->setText(Q(info.version));
}

void TfmMicroCode::closeEvent(QCloseEvent* event) {
    // The constructor reads this setting back, so the next window opens in the same directory.
    core::WriteFormSetting(*this, "MicroDirectory", directory_.string());
    QDialog::closeEvent(event);
}

void OpenMicroCodeImport() {
    ui::IMdiHost* host = ui::MdiHost();
    TfmMicroCode form(core::GetAliasPath("TAV"), host ? host->Window() : nullptr);
    ui::Prompt().RunModal(form);
}

}  // namespace qor::comms
