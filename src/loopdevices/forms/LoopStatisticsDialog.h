// "Loop Statistics": the counts of one mapped loop, actual devices on the left and expected ones on the
// right, with a print of the dialog's panel.
#pragma once

#include <QDialog>
#include <filesystem>
#include <memory>
#include <string>

#include "loopdevices/MappingStatistics.h"
#include "platform/ui/Prompt.h"

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace qor::core {
class TPrintControl;
}

namespace qor::loopdevices {

class TdlgLoopStatistics : public QDialog, public ui::IModalForm {
  public:
    explicit TdlgLoopStatistics(QWidget* parent = nullptr);
    ~TdlgLoopStatistics() override;
    std::string FormName() const override { return "TdlgLoopStatistics"; }

    // Not owned; the lists are filled from it (and the balanced devices of its loop) at once.
    void SetStatistics(const TLoopStatistics* statistics);
    const TLoopStatistics* Statistics() const { return statistics_; }

    // The client panel, printed proportionally; without a printer into a PDF the user names.
    void Print();
    void PrintToPdf(const std::filesystem::path& file);

    QLabel* lblCabinet;
    QLabel* lblBemr;
    QLabel* lblLoop;
    QListWidget* lbActual;
    QListWidget* lbExpected;
    QPushButton* btnPrint;
    QPushButton* btnOK;
    QWidget* pnlClient;

  private:
    const TLoopStatistics* statistics_ = nullptr;
    std::unique_ptr<core::TPrintControl> print_;
};

}  // namespace qor::loopdevices
