// "Select a Corvel Loop for Mapping": the cabinet and Corvel card to map, optionally uploaded first
// through the communications window, and "Re-encode Map Data" to convert the card's last upload again.
// The lists and writes are TChooseBemr's.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "loopdevices/ChooseLoop.h"
#include "platform/ui/Prompt.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace qor::loopdevices {

class TfmChooseBemr : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmChooseBemr(int editionNumber, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmChooseBemr"; }

    void FillLoopControllers();
    void UpdateCommControls();
    void LoadCommSettings();
    void SaveDownloadMode();
    void OkClick();
    void ReEncodeClick();

    // The results of OK.
    int CabinetNumber = 0;
    int SlotPosition = 0;
    bool Loop1Mapping = false;
    std::string CabinetLabel, DovLabel;

    QComboBox* cbCabinet;
    QComboBox* cbBEMR;
    QCheckBox* cbUploadLoop;
    QComboBox* cbCommPort;
    QComboBox* cbBaudRate;
    QLabel* lblCommPort;
    QLabel* lblBaudRate;
    QGroupBox* gpDownloadMode;
    QRadioButton* rbSingleStep;
    QRadioButton* rbNetwork;
    QPushButton* btbnOK;
    QPushButton* btbnCancel;
    QPushButton* btnReEncodeMapData1;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The selected card; false when none.
    bool SelectedCard(int& cabinet, int& slot) const;
    void SaveComm();

    TChooseBemr logic_;
    std::vector<TChooseBemr::Card> cards_;
    bool loading_ = false;
};

// The mapping command: the chooser, then one wiring diagram of the chosen loop; a beep while a
// diagram is open.
void OpenCorvelMapping(int editionNumber);

}  // namespace qor::loopdevices
