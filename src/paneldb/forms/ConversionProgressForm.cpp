// The conversion run's window.
#include "paneldb/forms/ConversionProgressForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/controls/ColorStringGrid.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/QtText.h"
#include "core/forms/WindowHabits.h"

namespace qor::paneldb {

namespace {

constexpr int kKickOffInterval = 250;
constexpr int kFlashInterval = 1000;
// The run refreshes the window at every table and section it writes, thousands of times a second on a
// large project, and a progress bar repaints itself at once when its value changes: the counters and
// gauges are shown this often, which the eye cannot tell from every step.
constexpr qint64 kGaugeRefreshMs = 40;

using core::Q;

// The two pictures the flash alternates between: a lit and an unlit lamp.
QPixmap Lamp(const QColor& colour) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(colour);
    p.drawEllipse(2, 2, 20, 20);
    return pixmap;
}

// A finished gauge is green: black read as a failure, or as nothing at all on a dark theme.
void SetGaugeColour(QProgressBar* bar, bool finished) {
    bar->setStyleSheet(finished ? "QProgressBar::chunk { background-color: green; }"
                                : "QProgressBar::chunk { background-color: blue; }");
}

QString ColourStyle(StatusColour colour) {
    switch (colour) {
        case StatusColour::Red:
            return "color: red;";
        case StatusColour::Blue:
            return "color: blue;";
        case StatusColour::Normal:
            break;
    }
    return {};
}

}  // namespace

TfmConversionProgress::TfmConversionProgress(TConversionRun& run, QWidget* parent)
    : QDialog(parent), run_(run) {
    setObjectName("fmConversionProgress");
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    flashPictures_ = {Lamp(QColor(255, 200, 0)), Lamp(QColor(90, 90, 90))};

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    imgFlash_ = new QLabel(this);
    lblStatus_ = new QLabel("Conversion in Progress", this);
    QFont bold = lblStatus_->font();
    bold.setBold(true);
    lblStatus_->setFont(bold);
    top->addWidget(imgFlash_);
    top->addWidget(lblStatus_, 1);
    layout->addLayout(top);
    lblCompilingDevice_ = new QLabel(this);
    lblCompilingDevice_->hide();
    layout->addWidget(lblCompilingDevice_);

    // One panel per family: its title, "converted of total" and the gauge.
    auto panel = [&](Gauge gauge, const char* title, QLabel*& converted, QLabel*& total) {
        auto* box = new QWidget(this);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(0, 4, 0, 4);
        grid->addWidget(new QLabel(title, box), 0, 0);
        converted = new QLabel("0", box);
        total = new QLabel("0", box);
        grid->addWidget(converted, 0, 1);
        grid->addWidget(new QLabel("of", box), 0, 2);
        grid->addWidget(total, 0, 3);
        auto* bar = new QProgressBar(box);
        bar->setTextVisible(false);
        SetGaugeColour(bar, false);
        grid->addWidget(bar, 1, 0, 1, 4);
        layout->addWidget(box);
        panels_[static_cast<int>(gauge)] = box;
        gauges_[static_cast<int>(gauge)] = bar;
        return grid;
    };
    panel(Gauge::Items, "Progress for Q-KEL / Vyro(XM) / Plavexs:", lblItemConverted_, lblTotalItems_);
    QGridLayout* loops =
        panel(Gauge::LoopControllers, "Progress for Loop Controllers:", lblCorvelConverted_, lblTotalCorvel_);
    lblMismatch_ = new QLabel(kMismatchLabel, panels_[static_cast<int>(Gauge::LoopControllers)]);
    lblMismatch_->setStyleSheet("color: red;");
    lblMismatch_->hide();
    loops->addWidget(lblMismatch_, 2, 0, 1, 4);
    panel(Gauge::Dialers, "Progress for Q-PARLON(P)s:", lblParlonConverted_, lblTotalParlons_);
    panel(Gauge::Cpu, "Progress for Q-CPUs:", lblCPUConverted_, lblTotalCPU_);

    grid_ = new core::TQorColorStringGrid(this);
    grid_->setObjectName("ConversionProgressGrid");
    grid_->setColumnCount(kGridColumns);
    grid_->setRowCount(kGridRows);
    grid_->SetFixedRows(1);
    grid_->SetFixedCols(1);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(grid_);

    auto* overall = new QWidget(this);
    auto* overallLayout = new QVBoxLayout(overall);
    overallLayout->setContentsMargins(0, 4, 0, 4);
    overallLayout->addWidget(new QLabel("Overall Progress", overall));
    auto* overallBar = new QProgressBar(overall);
    overallBar->setTextVisible(false);
    SetGaugeColour(overallBar, false);
    overallLayout->addWidget(overallBar);
    layout->addWidget(overall);
    panels_[static_cast<int>(Gauge::Overall)] = overall;
    gauges_[static_cast<int>(Gauge::Overall)] = overallBar;

    notBuilt_ = new QPlainTextEdit(this);
    notBuilt_->setReadOnly(true);
    notBuilt_->hide();
    layout->addWidget(notBuilt_);

    btnDone_ = new QPushButton("Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnDone_);
    layout->addLayout(buttons);
    connect(btnDone_, &QPushButton::clicked, this, [this] { btnDoneClick(); });

    kickOffTimer_ = new QTimer(this);
    kickOffTimer_->setSingleShot(true);
    kickOffTimer_->setInterval(kKickOffInterval);
    connect(kickOffTimer_, &QTimer::timeout, this, [this] { KickOffTimerTimer(); });
    flashTimer_ = new QTimer(this);
    flashTimer_->setSingleShot(true);
    flashTimer_->setInterval(kFlashInterval);
    connect(flashTimer_, &QTimer::timeout, this, [this] { FlashTimerTimer(); });

    resize(460, 620);
    run_.SetView(this);
}

TfmConversionProgress::~TfmConversionProgress() { run_.SetView(nullptr); }

void TfmConversionProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    core::ApplyGridTitleColors(*this);
    showing_ = true;
    run_.Show();
    showing_ = false;
    // A Cancel the count let in closes the window now, from the loop that shows it.
    if (closing_) {
        QMetaObject::invokeMethod(
            this, [this] { Finish(); }, Qt::QueuedConnection);
        return;
    }
    // The item types in the first column are shown whole.
    grid_->resizeColumnsToContents();
    core::WidenToColumns(*grid_);
    kickOffTimer_->start();
}

void TfmConversionProgress::ProcessMessages() { QCoreApplication::processEvents(); }

TfmConversionProgress::Shown TfmConversionProgress::ShownOf(const TConversionDisplay& d) {
    Shown shown{d.status,        d.compilingDevice,  d.statusColour, d.done,
                d.mismatchShown, d.compilingVisible, d.flashing,     d.notBuilt.size()};
    for (std::size_t i = 0; i < d.gauges.size(); ++i) {
        shown.maxima[i] = d.gauges[i].max;
        shown.finished[i] = d.gauges[i].finished;
        shown.visible[i] = d.panelVisible[i];
    }
    shown.totals = d.total;
    shown.familyTotals = {d.totalItems, d.totalCorvel, d.totalParlons, d.totalCpu};
    return shown;
}

void TfmConversionProgress::Refresh() {
    const TConversionDisplay& d = run_.Display();
    Shown now = ShownOf(d);
    if (sinceRefresh_.isValid() && sinceRefresh_.elapsed() < kGaugeRefreshMs && now == shown_) return;
    sinceRefresh_.start();
    shown_ = std::move(now);
    for (int i = 0; i < static_cast<int>(Gauge::Count); ++i) {
        const TGauge& g = d.gauges[static_cast<std::size_t>(i)];
        QProgressBar* bar = gauges_[static_cast<std::size_t>(i)];
        bar->setRange(0, std::max(g.max, 0));
        bar->setValue(g.position);
        SetGaugeColour(bar, g.finished);
        panels_[static_cast<std::size_t>(i)]->setVisible(d.PanelVisible(static_cast<Gauge>(i)));
    }
    lblItemConverted_->setNum(d.itemConverted);
    lblTotalItems_->setNum(d.totalItems);
    lblCorvelConverted_->setNum(d.corvelConverted);
    lblTotalCorvel_->setNum(d.totalCorvel);
    lblParlonConverted_->setNum(d.parlonConverted);
    lblTotalParlons_->setNum(d.totalParlons);
    lblCPUConverted_->setNum(d.cpuConverted);
    lblTotalCPU_->setNum(d.totalCpu);
    lblMismatch_->setVisible(d.mismatchShown);
    for (int row = 0; row < kGridRows; ++row)
        for (int col = 0; col < kGridColumns; ++col) grid_->SetCell(col, row, d.GridText(row, col));
    lblCompilingDevice_->setText(Q(d.compilingDevice));
    lblCompilingDevice_->setVisible(d.compilingVisible);
    lblStatus_->setText(Q(d.status));
    lblStatus_->setStyleSheet(ColourStyle(d.statusColour));
    imgFlash_->setVisible(d.flashing);
    imgFlash_->setPixmap(flashPictures_[d.flashState ? 0 : 1]);
    btnDone_->setText(d.done ? "Done" : "Cancel");
    if (!d.notBuilt.empty()) {
        QString text = "Not built:";
        for (const auto& line : d.notBuilt) text += "\n" + Q(line);
        if (notBuilt_->toPlainText() != text) notBuilt_->setPlainText(text);
        notBuilt_->show();
    }
}

void TfmConversionProgress::CloseWindow() {
    if (closing_) return;
    closing_ = true;
    // A run that stops at an error closes its window right after the error's box, whose window the
    // desktop had just given the keyboard back to: the window that opened the run takes it again, or the
    // keys the user presses next reach no window.
    if (QWidget* opener = parentWidget()) {
        QPointer<QWidget> back(opener->window());
        QTimer::singleShot(0, back, [back] {
            if (back && back->isVisible() && !QApplication::activeModalWidget()) back->activateWindow();
        });
    }
    // The count as the window shows lets the user's Cancel in before the window's own loop runs. Closed
    // then (even from a call queued now, which the count's next look at the events would run), the window
    // would be hidden before its loop starts, yet put on the screen by the show under way: a window that
    // nothing closes any more over a loop that nothing ends. The show closes it once the count is done.
    if (showing_) return;
    Finish();
}

void TfmConversionProgress::Finish() {
    done(static_cast<int>(run_.Display().done ? ui::ModalResult::OK : ui::ModalResult::Cancel));
}

void TfmConversionProgress::KickOffTimerTimer() {
    kickOffTimer_->stop();
    flashTimer_->start();
    run_.KickOff();
    if (!run_.Display().flashing) flashTimer_->stop();
    Refresh();
}

void TfmConversionProgress::FlashTimerTimer() {
    flashTimer_->stop();
    run_.FlashTick();
    if (run_.Display().flashing) flashTimer_->start();
}

void TfmConversionProgress::btnDoneClick() { run_.DoneClicked(); }

void TfmConversionProgress::reject() { btnDoneClick(); }

}  // namespace qor::paneldb
