// The compile messages window.
#include "rules/forms/CompileMessagesForm.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <map>

#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"

namespace qor::rules {

namespace {

// Shows compiler log rows or a message list in a coloured two-column table and reuses a window
// that is already open. The two Show functions look for the open window and bring it forward with
// its rows untouched, or else create, load and present a new one; both then set the counts.
// Loading goes through Fill, which keeps the lines and builds the table rows from them. The
// lookups hold QPointers, which Qt clears when a closed window is destroyed, so the next call
// opens a fresh one.
QColor ColourOf(LineColour c, const QPalette& palette) {
    switch (c) {
        case LineColour::White:
            return Qt::white;
        case LineColour::Black:
            return Qt::black;
        case LineColour::Blue:
            return Qt::blue;
        case LineColour::Red:
            return Qt::red;
        case LineColour::Yellow:
            return Qt::yellow;
        case LineColour::ButtonFace:
            return palette.color(QPalette::Button);
        default:
            return palette.color(QPalette::Window);
    }
}

// Returns the slot by reference so that the caller can also store a new window in it.
QPointer<TfmCompile>& RulesWindow() {
    static QPointer<TfmCompile> window;
    return window;
}

// One slot per caption. An entry outlives its window and then holds null, which counts as not
// open.
std::map<std::string, QPointer<TfmCompile>>& ListWindows() {
    static std::map<std::string, QPointer<TfmCompile>> windows;
    return windows;
}

void Present(TfmCompile* window) {
    if (ui::IMdiHost* host = ui::MdiHost())
        host->AddChild(window);
    else
        window->show();
}

void BringForward(TfmCompile* window) {
    // Raising alone would leave a minimised window minimised, so it is restored first.
    window->showNormal();
    window->raise();
    window->activateWindow();
    window->update();
}

}  // namespace

TfmCompile::TfmCompile(QWidget* parent) : QWidget(parent) {
    // Closing destroys the window, and OK does no more than close it. A caller must not use the
    // returned pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(std::string(kCompileMessagesCaption)));
    auto* layout = new QVBoxLayout(this);
    strgdPreCompile = new QTableWidget(this);
    strgdPreCompile->setColumnCount(2);
    strgdPreCompile->setHorizontalHeaderLabels({"Type", "Message"});
    strgdPreCompile->verticalHeader()->hide();
    strgdPreCompile->verticalHeader()->setDefaultSectionSize(kDefaultLineHeight);
    strgdPreCompile->setColumnWidth(0, 100);
    strgdPreCompile->setColumnWidth(1, 548);
    strgdPreCompile->setEditTriggers(QAbstractItemView::NoEditTriggers);
    strgdPreCompile->setWordWrap(true);
    layout->addWidget(strgdPreCompile);
    auto* bottom = new QHBoxLayout;
    pnlCounts = new QFrame(this);
    auto* counts = new QHBoxLayout(pnlCounts);
    lblErrors = new QLabel("Error Messages", pnlCounts);
    lblWarnings = new QLabel("Warning Messages", pnlCounts);
    counts->addWidget(lblErrors);
    counts->addWidget(lblWarnings);
    bottom->addWidget(pnlCounts);
    bottom->addStretch();
    btnOK = new QPushButton("OK", this);
    bottom->addWidget(btnOK);
    layout->addLayout(bottom);
    connect(btnOK, &QPushButton::clicked, this, &QWidget::close);
    // Opens wide enough for both columns and a screenful of messages; the user may size it further.
    resize(sizeHint());
}

void TfmCompile::Fill(std::vector<MessageLine> lines) {
    lines_ = std::move(lines);
    strgdPreCompile->setRowCount(static_cast<int>(lines_.size()));
    const QPalette palette = strgdPreCompile->palette();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const int row = static_cast<int>(i);
        // DrawnType gets the whole list and an index, not a single line, so lines_ has to be
        // complete before this loop starts.
        const LineColours colours = ColoursOf(DrawnType(lines_, i));
        auto* type = new QTableWidgetItem(QString::fromStdString(lines_[i].type));
        type->setTextAlignment(Qt::AlignCenter);
        auto* text = new QTableWidgetItem(QString::fromStdString(ui::DisplayText(lines_[i].text)));
        text->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        for (auto* item : {type, text}) {
            item->setForeground(ColourOf(colours.text, palette));
            item->setBackground(ColourOf(colours.background, palette));
        }
        // The table takes ownership of both items and deletes the ones they replace.
        strgdPreCompile->setItem(row, 0, type);
        strgdPreCompile->setItem(row, 1, text);
        strgdPreCompile->setRowHeight(row, lines_[i].height);
    }
}

void TfmCompile::LoadCompilerMessages(const std::string& filter) {
    // The qualifier is needed: without it the name would find this member, which hides the free
    // function that returns the lines.
    Fill(rules::LoadCompilerMessages(filter));
}

void TfmCompile::LoadMessageList() { Fill(rules::LoadMessageList()); }

void TfmCompile::SetCounts(const std::string& errorText, const std::string& warningText) {
    // The panel is hidden only when both texts are empty; with one given, the other label is shown
    // blank.
    if (errorText.empty() && warningText.empty()) {
        pnlCounts->hide();
        return;
    }
    lblErrors->setText(QString::fromStdString(errorText));
    lblWarnings->setText(QString::fromStdString(warningText));
    pnlCounts->show();
}

void TfmCompile::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each show sets 800, which replaces the 548 of the constructor and also a width the user had
    // dragged.
    strgdPreCompile->setColumnWidth(1, 800);
}

TfmCompile* ShowRulesCompileMessages(const std::string& errorText, const std::string& warningText,
                                     const std::string& filter) {
    TfmCompile* window = RulesWindow();
    // The filter plays no part when the window is already open; only the counts change. To list
    // other rows, the window has to be closed first.
    if (window) {
        BringForward(window);
    } else {
        // Override cursors form a stack, so this call needs exactly one restore on the normal path
        // and one on the failing path.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        window = new TfmCompile;
        try {
            window->LoadCompilerMessages(filter);
        } catch (...) {
            QApplication::restoreOverrideCursor();
            // Nobody else knows the window yet, so it is deleted here before the error goes on to
            // the caller.
            delete window;
            throw;
        }
        QApplication::restoreOverrideCursor();
        // Stored only after loading succeeded, so a failed load leaves the slot empty and the next
        // call tries again.
        RulesWindow() = window;
        Present(window);
    }
    window->SetCounts(errorText, warningText);
    return window;
}

TfmCompile* ShowMessageList(const std::string& caption) {
    // Indexing creates an empty slot for a new caption. The reference stays valid because a map
    // does not move its entries.
    QPointer<TfmCompile>& slot = ListWindows()[caption];
    TfmCompile* window = slot;
    if (window) {
        BringForward(window);
    } else {
        window = new TfmCompile;
        window->setWindowTitle(QString::fromStdString(caption));
        window->LoadMessageList();
        slot = window;
        Present(window);
    }
    // Two empty texts hide the counts panel, which belongs to the compiler log.
    window->SetCounts("", "");
    return window;
}

}  // namespace qor::rules
