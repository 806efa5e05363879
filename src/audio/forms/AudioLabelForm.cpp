// The audio label dialog.
#include "audio/forms/AudioLabelForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/forms/QtText.h"
#include "core/forms/TypedTextGuard.h"

namespace qor::audio {

namespace {
using core::Q;
}  // namespace

// Builds the label dialog and runs its two views, one to enter a label and one to read memory
// figures. A caller goes through SetDatabases, Setup and Prepare before showing it, and each of
// them fills part of check_, which OkClicked then judges together with the typed text. The caption
// given to Setup is kept in caption_ and picks the kind of label, which decides the length limit,
// the cleaning during typing and the check. ShowMemoryView and RestoreLabelView switch the same
// widgets between the views, with memoryView_ telling Prepare which one is on.
TfmAudioLabel::TfmAudioLabel(QWidget* parent) : QDialog(parent) {
    setObjectName("fmAudioLabel");
    setWindowTitle(Q(std::string(kMessageLabelCaption)));
    auto* layout = new QVBoxLayout(this);
    gbLabel = new QGroupBox("Enter Label for Message", this);
    auto* labelLayout = new QVBoxLayout(gbLabel);
    edLabel = new QLineEdit(gbLabel);
    labelLayout->addWidget(edLabel);
    layout->addWidget(gbLabel);

    gbMemory = new QGroupBox("Memory Information", this);
    auto* grid = new QGridLayout(gbMemory);
    grid->addWidget(new QLabel("kBytes", gbMemory), 0, 1);
    grid->addWidget(new QLabel("Minutes", gbMemory), 0, 2);
    const char* rows[] = {"Total Memory", "Recorded Memory", "Available Memory"};
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(rows[r], gbMemory), r + 1, 0);
        // The kilobyte label of row r goes to index r and its time label to r + 3, so "Recorded
        // Memory" (r = 1) owns entries 1 and 4. ShowMemoryView relies on this layout.
        memoryValues[static_cast<std::size_t>(r)] = new QLabel("0", gbMemory);
        memoryValues[static_cast<std::size_t>(r + 3)] = new QLabel("0:00", gbMemory);
        grid->addWidget(memoryValues[static_cast<std::size_t>(r)], r + 1, 1);
        grid->addWidget(memoryValues[static_cast<std::size_t>(r + 3)], r + 1, 2);
    }
    gbMemory->hide();
    layout->addWidget(gbMemory);

    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton("OK", this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(262, 182);

    // A first limit, in force until Prepare sets the one that belongs to the label's kind.
    HoldLabel(18);
    // textEdited fires for the user's typing and not for setText, so the setText inside Clean does
    // not call Clean again.
    connect(edLabel, &QLineEdit::textEdited, this, &TfmAudioLabel::Clean);
    connect(btnOK, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { done(static_cast<int>(ui::ModalResult::Cancel)); });
}

void TfmAudioLabel::SetDatabases(const std::filesystem::path& globalFolder,
                                 const std::filesystem::path& workFolder) {
    check_.globalFolder = globalFolder;
    check_.workFolder = workFolder;
}

void TfmAudioLabel::Setup(const std::string& caption, const std::string& prompt, const std::string& text,
                          int mode, const std::string& library) {
    caption_ = caption;
    setWindowTitle(Q(caption));
    gbLabel->setTitle(Q(prompt));
    edLabel->setText(Q(text));
    // The mode travels to Prepare in the dynamic property "tag", where 1 means a rename.
    setProperty("tag", mode);
    check_.library = library;
}

void TfmAudioLabel::Prepare() {
    if (memoryView_) return;
    check_.kind = LabelKindOf(caption_);
    HoldLabel(MaxLabelLength(check_.kind));
    // The old label is read back from the edit box, so Prepare must run after Setup and before the
    // user types. For a new object it stays empty.
    check_.oldLabel = property("tag").toInt() == 1 ? edLabel->text().toStdString() : std::string();
    edLabel->selectAll();
    edLabel->setFocus();
}

void TfmAudioLabel::HoldLabel(int maxLength) {
    // The label is held in the project's code page and its length counted in its bytes, as the panel
    // stores it; a character it cannot hold or a label too long is refused with a message.
    if (maxLength == heldLength_) return;
    // heldLength_ starts at 0, so the constructor's call gets past the test above; later only a
    // different limit installs the guard again.
    heldLength_ = maxLength;
    core::HoldInCodePage(*edLabel, static_cast<std::size_t>(maxLength));
}

void TfmAudioLabel::Clean(const QString& text) {
    const int caret = edLabel->cursorPosition();
    const QString cleaned = Q(CleanLabel(text.toStdString(), LabelKindOf(caption_)));
    if (cleaned != text) {
        edLabel->setText(cleaned);
        // setText moves the caret to the end. Putting it back lets the user go on typing in the
        // middle of a label.
        edLabel->setCursorPosition(caret);
    }
}

bool TfmAudioLabel::OkClicked() {
    const LabelVerdict verdict = CheckLabel(check_, Label());
    if (verdict != LabelVerdict::Ok) {
        ui::Prompt().MessageDlg(LabelWarning(verdict), ui::MsgKind::Warning, ui::MsgButton::OK);
        return false;
    }
    done(static_cast<int>(ui::ModalResult::OK));
    return true;
}

std::string TfmAudioLabel::Label() const { return edLabel->text().toStdString(); }

void TfmAudioLabel::ShowMemoryView(const std::string& caption, const MemoryView& view) {
    memoryView_ = true;
    setWindowTitle(Q(caption));
    resize(420, 290);
    btnOK->hide();
    gbLabel->hide();
    gbMemory->show();
    // Same order as memoryValues: three sizes, then three times.
    const std::string* values[] = {&view.totalMemory, &view.recordedMemory, &view.availableMemory,
                                   &view.totalTime,   &view.recordedTime,   &view.availableTime};
    for (std::size_t i = 0; i < memoryValues.size(); ++i) memoryValues[i]->setText(Q(*values[i]));
}

void TfmAudioLabel::RestoreLabelView() {
    // Without this reset Prepare would return at once, and the next label would be checked with
    // the kind and old label of an earlier one.
    memoryView_ = false;
    setWindowTitle(Q(std::string(kMessageLabelCaption)));
    caption_ = std::string(kMessageLabelCaption);
    resize(262, 182);
    btnOK->show();
    gbLabel->show();
    gbMemory->hide();
}

}  // namespace qor::audio
