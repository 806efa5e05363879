// The window of a conversion run, "Q-Tav Database Conversion Progress": one gauge per module family, the
// overall gauge, the summary grid, the module being built, the items not built and the Cancel / Done
// button. It shows the run's display and forwards its timers and its button to the run (paneldb/run).
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPixmap>
#include <array>
#include <string>

#include "paneldb/run/ConversionRun.h"
#include "platform/ui/Prompt.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace qor::core {
class TQorColorStringGrid;
}

namespace qor::paneldb {

class TfmConversionProgress : public QDialog, public ui::IModalForm, public IConversionView {
    Q_OBJECT
  public:
    explicit TfmConversionProgress(TConversionRun& run, QWidget* parent = nullptr);
    ~TfmConversionProgress() override;
    std::string FormName() const override { return "TfmConversionProgress"; }

    // IConversionView
    void ProcessMessages() override;
    void Refresh() override;
    void CloseWindow() override;

    // The timers' and the button's events (tests call them as the event loop would).
    void KickOffTimerTimer();
    void FlashTimerTimer();
    void btnDoneClick();

    TConversionRun& Run() { return run_; }
    QProgressBar* GaugeOf(Gauge gauge) const { return gauges_[static_cast<int>(gauge)]; }
    QWidget* PanelOf(Gauge gauge) const { return panels_[static_cast<int>(gauge)]; }
    core::TQorColorStringGrid* Grid() const { return grid_; }
    QLabel* Status() const { return lblStatus_; }
    QLabel* CompilingDevice() const { return lblCompilingDevice_; }
    QLabel* Mismatch() const { return lblMismatch_; }
    QPlainTextEdit* NotBuilt() const { return notBuilt_; }
    QPushButton* DoneButton() const { return btnDone_; }
    QTimer* KickOffTimer() const { return kickOffTimer_; }
    QTimer* FlashTimer() const { return flashTimer_; }

  protected:
    void showEvent(QShowEvent* event) override;
    // Escape and the close box act as the button does: the run is never left running unseen.
    void reject() override;

  private:
    // What of the display is shown at once whenever it changes: all but how far the gauges and the
    // counts of what is converted have come, which follow a few times a second.
    struct Shown {
        std::string status, compilingDevice;
        StatusColour statusColour = StatusColour::Normal;
        bool done = false, mismatchShown = false, compilingVisible = false, flashing = false;
        std::size_t notBuilt = 0;
        std::array<int, static_cast<int>(Gauge::Count)> maxima{};
        std::array<bool, static_cast<int>(Gauge::Count)> finished{}, visible{};
        std::array<int, kGridRows> totals{};
        std::array<int, 4> familyTotals{};
        bool operator==(const Shown&) const = default;
    };
    static Shown ShownOf(const TConversionDisplay& display);
    void Finish();

    TConversionRun& run_;
    QElapsedTimer sinceRefresh_;
    Shown shown_;
    std::array<QProgressBar*, static_cast<int>(Gauge::Count)> gauges_{};
    std::array<QWidget*, static_cast<int>(Gauge::Count)> panels_{};
    QLabel* lblStatus_ = nullptr;
    QLabel* lblCompilingDevice_ = nullptr;
    QLabel* imgFlash_ = nullptr;
    QLabel* lblItemConverted_ = nullptr;
    QLabel* lblTotalItems_ = nullptr;
    QLabel* lblCorvelConverted_ = nullptr;
    QLabel* lblTotalCorvel_ = nullptr;
    QLabel* lblMismatch_ = nullptr;
    QLabel* lblParlonConverted_ = nullptr;
    QLabel* lblTotalParlons_ = nullptr;
    QLabel* lblCPUConverted_ = nullptr;
    QLabel* lblTotalCPU_ = nullptr;
    QPlainTextEdit* notBuilt_ = nullptr;
    core::TQorColorStringGrid* grid_ = nullptr;
    QPushButton* btnDone_ = nullptr;
    QTimer* kickOffTimer_ = nullptr;
    QTimer* flashTimer_ = nullptr;
    std::array<QPixmap, 2> flashPictures_;
    bool closing_ = false;
    bool started_ = false;
    bool showing_ = false;  // in the first refresh as it shows, before its loop runs
};

}  // namespace qor::paneldb
