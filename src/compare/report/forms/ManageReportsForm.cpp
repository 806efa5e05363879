// The report management window.
#include "compare/report/forms/ManageReportsForm.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <system_error>

#include "compare/report/ReportFiles.h"
#include "compare/report/forms/ReportPreview.h"
#include "core/controls/ColorStringGrid.h"
#include "core/forms/WindowHabits.h"
#include "platform/log/Log.h"

namespace qor::compare::report {

namespace {

// Lists the saved reports of a folder in a grid and opens or deletes the one on the current row.
// Showing the window runs FormShow, which fills the labels and titles, then the rows, then fits
// the width. Row 0 holds the titles and row r shows entries_[r - 1]; viewing and deleting use the
// same rule to get back from the row to the file, so the grid and entries_ have to change
// together, as they do in LoadData.
constexpr int kColumns = 5;

// Goes by the file's last modification, in the short format of the user's locale; a file that
// cannot be found gives an empty text.
std::string ShortDate(const std::filesystem::path& file) {
    const QDateTime written = QFileInfo(QString::fromStdString(file.string())).lastModified();
    return QLocale().toString(written.date(), QLocale::ShortFormat).toStdString();
}

// The hourglass for a scope.
class WaitCursor {
  public:
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    void Restore() {
        // Lets the cursor be given back early: the destructor's second call then does nothing,
        // where another restore could take away a cursor set by someone else.
        if (on_) QApplication::restoreOverrideCursor();
        on_ = false;
    }

  private:
    bool on_ = true;
};

}  // namespace

TformManageReports::TformManageReports(QWidget* parent) : QDialog(parent), Preview(&PreviewReport) {
    setWindowTitle("Manage Existing Reports");
    setFixedSize(745, 363);
    auto* main = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    const auto caption = [this](const char* text) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    lblProjectName = new QLabel(this);
    lblProjectVersion = new QLabel(this);
    QFont bold = lblProjectName->font();
    bold.setBold(true);
    lblProjectName->setFont(bold);
    lblProjectVersion->setFont(bold);
    top->addWidget(caption("Project Name:"), 0, 0);
    top->addWidget(lblProjectName, 0, 1);
    top->addWidget(caption("Master Project Version:"), 1, 0);
    top->addWidget(lblProjectVersion, 1, 1);
    top->setColumnStretch(1, 1);
    main->addLayout(top);

    csgridReportList = new core::TQorColorStringGrid(this);
    csgridReportList->setColumnCount(kColumns);
    // The title row and 11 rows for reports; LoadData adds rows when there are more reports.
    csgridReportList->setRowCount(12);
    csgridReportList->SetFixedRows(1);
    csgridReportList->SetFixedCols(0);
    csgridReportList->SetDefaultColWidth(140);
    csgridReportList->setSelectionBehavior(QAbstractItemView::SelectRows);
    QFont titles("Arial", 12);
    titles.setBold(true);
    csgridReportList->SetTitleFont(titles);
    // Only the title row gets a colour of its own, read from the palette at each call so that it
    // follows a theme change.
    csgridReportList->OnGetCellColor = [this](int row, int, core::CellState, QColor& brush, QFont&, QColor&) {
        if (row == 0) brush = palette().color(QPalette::Button);
    };
    main->addWidget(csgridReportList, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QFont tahoma("Tahoma");
    tahoma.setBold(true);
    btnViewReport = new QPushButton("&View report", this);
    btnDeleteReport = new QPushButton("&Delete report", this);
    btnCancel = new QPushButton("Cancel", this);
    for (auto* b : {btnViewReport, btnDeleteReport, btnCancel}) {
        b->setFont(tahoma);
        // A dialog's push buttons are auto-default unless told otherwise, and Enter would then
        // press one of them, perhaps the one that deletes.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    main->addLayout(buttons);

    connect(btnViewReport, &QPushButton::clicked, this, [this] { btnViewReportClick(); });
    // The row in the signal is ignored; ViewReport goes by the grid's current row and turns down
    // the title row.
    connect(csgridReportList, &QTableWidget::cellDoubleClicked, this,
            [this](int, int) { btnViewReportClick(); });
    connect(btnDeleteReport, &QPushButton::clicked, this, [this] { btnDeleteReportClick(); });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { done(static_cast<int>(ui::ModalResult::Cancel)); });
}

TformManageReports::~TformManageReports() = default;

void TformManageReports::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs at every show event, so a window shown again reads the folder afresh.
    FormShow();
}

void TformManageReports::FormShow() {
    LoadHeader();
    LoadData();
    // The window's width holds the columns' titles and texts at the desktop's usual font size; with larger
    // fonts it widens to show every column, as far as the screen allows.
    core::WidenToColumns(*csgridReportList);
    const int frame = frameGeometry().width() - width();
    // setFixedWidth counts the inside of the window only, so the frame is taken off the screen's
    // room. With a room of 800, a frame of 16 and columns needing 900, the width becomes 784; if
    // they need 600, the window keeps its 745.
    const int wanted = std::min(layout()->minimumSize().width(), core::ScreenRoom(*this).width() - frame);
    if (wanted > width()) setFixedWidth(wanted);
}

void TformManageReports::LoadHeader() {
    lblProjectName->setText(QString::fromUtf8(ProjectName.c_str()));
    lblProjectVersion->setText(QString::fromUtf8(ProjectVersion.c_str()));
    const char* titles[kColumns] = {"Master Revision", "Compare Version", "Compare Revision", "Detail Level",
                                    "Date Generated"};
    // Each column as wide as its title in the title font, which the fixed-size form has room for where five
    // columns of the default width would not be.
    for (int c = 0; c < kColumns; ++c) {
        // SetCell takes the column first and then the row, the reverse of Qt's own item calls.
        csgridReportList->SetCell(c, 0, titles[c]);
        csgridReportList->setColumnWidth(c, core::HeadingWidthFor(*csgridReportList, c));
    }
}

void TformManageReports::ClearList() {
    // Starts below the titles. The grid never loses rows, so without this the rows of reports no
    // longer there would stay on show.
    for (int r = 1; r < csgridReportList->rowCount(); ++r)
        for (int c = 0; c < kColumns; ++c) csgridReportList->SetCell(c, r, {});
}

void TformManageReports::LoadData() {
    ClearList();
    entries_ = ListReportEntries(ReportsFolder, ShortDate);
    const int rows = static_cast<int>(entries_.size()) + 1;
    // The grid grows but does not shrink: 14 reports need 15 rows, while 3 reports leave the 12
    // rows in place, 8 of them blank.
    if (csgridReportList->rowCount() < rows) csgridReportList->setRowCount(rows);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const ReportEntryFields f = ParseReportEntry(entries_[i]);
        const int row = static_cast<int>(i) + 1;
        csgridReportList->SetCell(0, row, f.masterRevision);
        csgridReportList->SetCell(1, row, f.CompareVersionColumn());
        csgridReportList->SetCell(2, row, f.compareRevision);
        csgridReportList->SetCell(3, row, f.detailLevel);
        csgridReportList->SetCell(4, row, f.dateGenerated);
    }
}

void TformManageReports::ViewReport() {
    const int row = csgridReportList->currentRow();
    // The current row is -1 when there is none, 0 on the titles, and may be a blank row below the
    // last report; none of these has an entry.
    if (row < 1 || static_cast<std::size_t>(row - 1) >= entries_.size()) return;
    // Refers into entries_, which LoadData replaces; this and `fileName` are last read before
    // Preview is called.
    const ReportEntry& entry = entries_[static_cast<std::size_t>(row - 1)];
    const std::string& fileName = entry.fileName;
    WaitCursor wait;
    std::string text;
    try {
        text = ReadReportText(ReportsFolder / fileName);
    } catch (const std::exception& e) {
        // A report gone or locked since the list was read ends the view without a message.
        log::Warning(e.what());
        return;
    }
    // The preview is a window the user works in, so the hourglass must go before it opens and not
    // at the end of the scope.
    wait.Restore();
    // A saved report prints the versions it was made of, not those the compare form has chosen now.
    const ReportEntryFields fields = ParseReportEntry(entry);
    ReportHeaderValues header{ProjectName, fields.OpenVersionText(), fields.CompareVersionText()};
    // Covers a report whose entry gives no master version; the compare version has no such
    // substitute and may stay empty.
    if (header.masterVersion.empty()) header.masterVersion = ProjectVersion;
    Preview(this, text, GetReportLevel(fileName), header);
}

void TformManageReports::btnViewReportClick() {
    // A second click while a report is being opened opens nothing.
    if (viewing_) return;
    viewing_ = true;
    try {
        ViewReport();
    } catch (const std::exception& e) {
        log::Warning(std::string("A saved comparison report could not be shown: ") + e.what());
    }
    viewing_ = false;
}

void TformManageReports::btnDeleteReportClick() {
    const ui::ModalResult answer = ui::Prompt().MessageDlg(
        "You have chosen to delete the selected comparison \r\nreport. This action cannot be "
        "undone.\r\n\r\nOK to "
        "delete?",
        ui::MsgKind::Warning, ui::MsgButton::OKCancel);
    if (answer != ui::ModalResult::OK) return;
    // Read after the question is answered, so the row is the one current at the moment of
    // deleting.
    const int row = csgridReportList->currentRow();
    if (row >= 1 && static_cast<std::size_t>(row - 1) < entries_.size()) {
        std::error_code ec;
        const auto file = ReportsFolder / entries_[static_cast<std::size_t>(row - 1)].fileName;
        // With an error code, remove does not throw. It returns false with the code clear when the
        // file was already gone, so that case is logged too.
        if (!std::filesystem::remove(file, ec) || ec)
            log::Warning("The comparison report " + file.string() + " could not be deleted: " + ec.message());
    }
    // Done whether or not the file went, so the list shows what the folder holds now and the rows
    // match entries_ again.
    LoadData();
}

}  // namespace qor::compare::report
