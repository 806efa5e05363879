// TfmStandardProgress: the small progress window of the compare version's copy, with a gauge, a text line
// and a Cancel button whose press is confirmed (through the prompt service) at the next step.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qor::compare {

class TfmStandardProgress : public QDialog {
    Q_OBJECT
  public:
    explicit TfmStandardProgress(QWidget* parent = nullptr);

    void SetCaption(const std::string& text);
    // Gauge from 0 to `count` at 0; a pending Cancel press is forgotten.
    void SetMaximum(int count);
    // Shows the text, advances the gauge by one and answers CheckCancel.
    bool StepProgress(const std::string& text);
    // True only when Cancel was pressed since the last step and the user confirms; Cancelled takes the
    // answer and the press is forgotten either way.
    bool CheckCancel();

    bool CancelRequested() const { return cancelRequested_; }
    bool Cancelled() const { return cancelled_; }
    int Position() const;
    int Maximum() const;

    QProgressBar* gStatus;
    QLabel* lblUpdateProgress;
    QPushButton* btnCancel;

  public slots:
    void btnCancelClick() { cancelRequested_ = true; }

  private:
    bool cancelRequested_ = false;
    bool cancelled_ = false;
};

}  // namespace qor::compare
