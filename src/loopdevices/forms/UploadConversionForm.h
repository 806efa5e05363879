// "Corvel Loop Upload Conversion Status": the small modal window that converts one card's last upload
// while its gauge follows the converter's steps. Cancel asks the converter to stop at its next step;
// the window closes with OK after a finished run, Abort after a failed one and Cancel after a
// cancelled one, and nothing of an unfinished run stays.
#pragma once

#include <QDialog>
#include <string>

#include "loopdevices/UploadConversion.h"
#include "platform/ui/Prompt.h"

class QProgressBar;
class QPushButton;
class QTimer;

namespace qor::loopdevices {

class TfmLPCConversion : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmLPCConversion(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmLPCConversion"; }

    int Mode = 2;
    int CabinetNumber = 0;
    int SlotPosition = 0;

    // The converter's progress call: one step more on the gauge, pending events let through; true
    // asks the converter to stop.
    bool StepDone();
    // The run itself; the timer's first event calls it once the window shows.
    void ConvertUpload();
    int Steps() const { return steps_; }
    const ConversionResult& Result() const { return result_; }

    QProgressBar* gauge;
    QPushButton* btnCancel;
    QTimer* timer;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    int steps_ = 0;
    bool cancel_ = false;
    ConversionResult result_;
};

// Creates the window for the card, runs it through the prompt service and frees it; true after OK.
// `cancellable` false greys Cancel (the communications window converts what it has just uploaded).
bool RunLPCConversion(int cabinet, int slot, QWidget* parent = nullptr, bool cancellable = true);

}  // namespace qor::loopdevices
