// The device pages of the access-control window: the card-reader controller's configuration, command
// lists and input circuits, and the keypad display's configuration and filtering. Every rule is in
// CardReaderSettings and KeypadSettings; the pages show what those return and hand back every change.
#pragma once

#include <QObject>
#include <array>
#include <functional>
#include <vector>

#include "cabinet/modules/CardReaderSettings.h"
#include "cabinet/modules/KeypadSettings.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QWidget;

namespace qor::cabinet {

// A combo box's entries with their numbers.
void FillNumbered(QComboBox* box, const std::vector<NumberedChoice>& choices, int select);

class CardReaderPages : public QObject {
  public:
    // Adds its controls to the configuration page's grid (from `row` on) and fills the two other pages.
    CardReaderPages(AccessControlModule& module, QGridLayout* config, int row, QWidget* cmdLists,
                    QWidget* inputs);

    void Show(int device);
    bool SupervisedOutput() const { return supervisedOutput_; }
    CardReaderSettings& Settings() { return settings_; }

    QComboBox* cbLockType;
    QComboBox* wwDBCBOutput;
    QCheckBox* cbSupervisedOutput;
    QComboBox* cbAntiPassback;
    QCheckBox* cbMuster;
    QCheckBox* cbMusterStation;
    QCheckBox* cb2ManRule;
    QSpinBox* wwDBSpinEditEgress;
    QLabel* lblEgress;
    QLabel* lblSeconds;
    QComboBox* CBCardReaderPartition;
    std::array<QComboBox*, 15> cbCmdLists{};
    struct InputControls {
        QComboBox* circuit;
        QComboBox* application;
        QComboBox* personality;
        QComboBox* partition;
        QSpinBox* restoreCount;
        QComboBox* delays;
        QLineEdit* label;
        QCheckBox* sendToPanel;
    };
    std::array<InputControls, 2> inputs{};

  private:
    void ShowInputs();
    void ShowRules(const ReaderDetail& d);
    void AccessRulesChanged(AccessRuleSource source);
    void UpdateSupervisedOffer();

    CardReaderSettings settings_;
    // The partition groups, read once: they cannot change while the window is open.
    std::vector<NumberedChoice> partitions_;
    int device_ = 0;
    bool filling_ = false;
    bool offerSupervised_ = false;
    bool supervisedOutput_ = false;
};

class KeypadPages : public QObject {
  public:
    // `openPartitionRouting`, `openNetworkRouting` and `openAnnunciationGroups` run the three windows.
    struct Openers {
        std::function<void()> partitionRouting;
        std::function<void()> networkRouting;
        std::function<void()> annunciationGroups;
        std::function<void()> tones;
    };
    KeypadPages(AccessControlModule& module, QGridLayout* config, int row, QWidget* filtering,
                Openers openers, bool annunciationMode, int marketId);

    void Show(int device);
    KeypadSettings& Settings() { return settings_; }
    bool AnnunciationMode() const { return annunciationMode_; }

    QGroupBox* gbPartition;
    QComboBox* CBKeypadPartition;
    QCheckBox* dbcbAutoDisarmOnLogOn;
    QCheckBox* dbcbDisplayStatusInIdleState;
    QSpinBox* seLoginRetries;
    std::array<std::array<QSpinBox*, 3>, 3> times{};  // user timeout, user lockout, buzzer resound: h, m, s
    std::array<QLineEdit*, 2> labels{};
    std::array<QProgressBar*, 2> gauges{};
    std::array<QLabel*, 2> fitLabels{};
    std::vector<QWidget*> labelWidgets;
    QPushButton* btbnTones;
    QListWidget* cbRouteMessages;
    QComboBox* cbPartitions;
    QLabel* lblPanel;
    QComboBox* cbPanel;
    QComboBox* cbReset;
    QComboBox* cbPanelSilence;
    QComboBox* cbAlarmSilence;
    QComboBox* cbBellInstruction;
    QLabel* lblAnnunciationGroup;
    QComboBox* cbAnnunciationGroup;
    QPushButton* btnPartitionRouting1;
    QPushButton* btnPanelRouting2;
    QPushButton* btnMsgAnnunciationGroups;

  private:
    void ShowControlStates();
    void ShowLookups(const KeypadDetail& d);
    void TimeChanged(int which);
    void ShowLabelFit(int line);

    KeypadSettings settings_;
    std::vector<NumberedChoice> partitions_;
    Openers openers_;
    bool annunciationMode_;
    int device_ = 0;
    bool filling_ = false;
};

}  // namespace qor::cabinet
