// The dialer configuration dialog with its General, Receivers and Accounts pages, and the receiver and
// account property dialogs. The cabinet window opens a module's dialog through ConfigureDialer.
#pragma once

#include <QDialog>
#include <string>

#include "cabinet/Dialer.h"
#include "cabinet/forms/FormHelp.h"
#include "platform/ui/Prompt.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QPushButton;
class QLabel;

namespace qor::cabinet {

// Selects the dialer at (cabinet, slot), creating its rows when it has none, and, with `show`, shows its
// dialog modally (parented on the main window). True when the records are there and the dialog, if shown,
// was closed with OK. Failures are shown. A module placed without its dialog still gets its records.
bool ConfigureDialer(int cabinet, int slot, const std::string& moduleType, int moduleValue, bool show = true);

class TfrmOptionsConfig;
class TfrmReceiverConfig;
class TfrmAccountConfig;

class TdlgMainParlon : public QDialog, public ui::IModalForm {
  public:
    TdlgMainParlon(TParlonData& data, QWidget* parent = nullptr);
    std::string FormName() const override { return "TdlgMainParlon"; }
    QTabWidget* Tabs() const { return tabs_; }
    TfrmOptionsConfig* OptionsPage() const { return options_; }
    TfrmReceiverConfig* ReceiverPage() const { return receivers_; }
    TfrmAccountConfig* AccountPage() const { return accounts_; }
    // What OK and Cancel do; false keeps the dialog open.
    bool TryOk();
    bool TryCancel();

  private:
    bool ChecksPass();
    FormHelp help_{"TdlgMainParlon"};
    TParlonData& data_;
    QTabWidget* tabs_;
    TfrmOptionsConfig* options_;
    TfrmReceiverConfig* receivers_ = nullptr;
    TfrmAccountConfig* accounts_ = nullptr;
};

class TfrmOptionsConfig : public QWidget {
  public:
    TfrmOptionsConfig(TParlonData& data, QWidget* parent);
    // The options as the controls show them.
    ParlonOptions Options() const { return options_; }
    void Apply();
    void Reload();
    QCheckBox* Line1() const { return line1_; }
    QSpinBox* ForceDialDelay() const { return delay_; }
    QLineEdit* DialinNumber() const { return dialin_; }
    QLineEdit* DialinAreaCode() const { return area_; }
    QCheckBox* AnswerOverride() const { return answerOverride_; }

    QComboBox* Compliance() const { return compliance_; }
    QComboBox* DialingType() const { return dialing_; }
    QComboBox* RingCycle() const { return ringCycle_; }

  private:
    void FromControls();
    void ToControls();
    TParlonData& data_;
    ParlonOptions options_;
    bool updating_ = false;
    QComboBox *compliance_, *dialing_, *ringCycle_;
    QCheckBox *line1_, *sup1_, *force1_, *line2_, *sup2_, *force2_, *ignoreMonitor_, *answerOverride_;
    QSpinBox *ringCount_, *dialtoneWait_, *disconnectWait_, *cutMonWait_, *delay_;
    QLineEdit *dialin_, *area_, *country_;
};

class TfrmReceiverConfig : public QWidget {
  public:
    TfrmReceiverConfig(TParlonData& data, QWidget* parent);
    void Reload();
    QTableWidget* Grid() const { return grid_; }
    void Insert();
    void EditSelected();
    void DeleteSelected();

  private:
    TParlonData& data_;
    QTableWidget* grid_;
    QPushButton *edit_, *delete_;
};

class TfrmAccountConfig : public QWidget {
  public:
    TfrmAccountConfig(TParlonData& data, QWidget* parent);
    void Reload();
    QTableWidget* Grid() const { return grid_; }
    QLabel* NoReceivers() const { return noReceivers_; }
    void Insert();
    void EditSelected();
    void DeleteSelected();

  private:
    TParlonData& data_;
    QTableWidget* grid_;
    QLabel* noReceivers_;
    QPushButton *insert_, *edit_, *delete_;
};

class TdlgRecvrProperties : public QDialog, public ui::IModalForm {
  public:
    TdlgRecvrProperties(TParlonData& data, ParlonReceiver receiver, QWidget* parent);
    std::string FormName() const override { return "TdlgRecvrProperties"; }
    QLineEdit* Label() const { return label_; }
    QLineEdit* Phone1() const { return phone1_; }
    QSpinBox* MaxDial() const { return maxDial_; }
    QComboBox* ProtocolCombo() const { return protocol_; }
    QTableWidget* MessagesGrid() const { return messages_; }
    QPushButton* DefaultsButton() const { return defaults_; }
    // The length the message editor allows under the chosen protocol.
    int MessageLimit() const { return messageLimit_; }
    bool Nfpa() const { return limits_nfpa_; }
    bool TryOk();
    bool TryCancel();

  private:
    ParlonReceiver FromControls() const;
    std::vector<ParlonMessage> MessagesFromControls() const;
    bool MessagesBlock();
    void ShowMessages(const std::vector<ParlonMessage>& messages);
    void ProtocolChosen();
    FormHelp help_{"TdlgRecvrProperties"};
    TParlonData& data_;
    ParlonReceiver receiver_;
    bool limits_nfpa_ = false;
    int messageLimit_ = 48;
    bool hexMessages_ = false;
    QPushButton* defaults_;
    QLineEdit *label_, *desc_, *phone1_, *phone2_;
    QComboBox* protocol_;
    QSpinBox *maxDial_, *sameNum_;
    QTableWidget* messages_;
};

class TdlgAccounttProperties : public QDialog, public ui::IModalForm {
  public:
    TdlgAccounttProperties(TParlonData& data, ParlonAccount account, QWidget* parent);
    std::string FormName() const override { return "TdlgAccounttProperties"; }
    QLineEdit* Label() const { return label_; }
    QLineEdit* Number() const { return number_; }
    QLabel* NumberCaption() const { return numberCaption_; }
    QCheckBox* Reveal() const { return reveal_; }
    QComboBox* ReceiverCombo() const { return receiver_; }
    QSpinBox* Minutes() const { return mins_; }
    QLineEdit* TimeOfDay() const { return at_; }
    bool TryOk();
    bool TryCancel();

  private:
    ParlonAccount FromControls() const;
    void ReceiverChosen();
    // Whether the chosen receiver's protocol takes hex digits only.
    bool HexAccountNumber() const;
    void ApplyTimers();
    FormHelp help_{"TdlgAccounttProperties"};
    TParlonData& data_;
    ParlonAccount account_;
    bool nfpa_ = false;
    bool updating_ = false;
    QLineEdit *label_, *desc_, *number_;
    QLabel* numberCaption_;
    QCheckBox* reveal_;
    QComboBox* receiver_;
    QLabel* protocolName_;
    QCheckBox *timers_, *timeOfDay_;
    QSpinBox *days_, *hrs_, *mins_;
    QLineEdit* at_;
};

}  // namespace qor::cabinet
