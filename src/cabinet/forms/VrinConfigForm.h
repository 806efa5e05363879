// "Q-KEL and Vrin Configuration": the access-control module's window with its device list, type and
// class changes, default device and copies, serial numbers, factory keys and the device pages. Every
// rule is in AccessControlModule; questions and messages go through the prompt service.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "cabinet/forms/VrinConfigPages.h"
#include "cabinet/modules/AccessControlModule.h"
#include "core/Subsystems.h"
#include "platform/ui/Prompt.h"

class QCheckBox;
class QComboBox;
class QLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace qor::cabinet {

// Opens the window of the module in that slot modally; errors (no module row) are shown.
void OpenVrinConfig(const core::SubsystemRegistry::ModuleOpening& opening);

class TfmVrinConfig : public QDialog, public ui::IModalForm {
  public:
    // Help topics of the window and its pages.
    static constexpr int kHelpNoType = 54;
    static constexpr int kHelpReaderConfig = 55;
    static constexpr int kHelpReaderCmdLists = 56;
    static constexpr int kHelpReaderInputs = 57;
    static constexpr int kHelpKeypadConfig = 58;
    static constexpr int kHelpKeypadFiltering = 59;

    TfmVrinConfig(int cabinet, int slot, int dovAddress, bool kelOverride, QWidget* parent = nullptr,
                  AccessControlSettings settings = {});
    ~TfmVrinConfig() override;
    std::string FormName() const override { return "TfmVrinConfig"; }

    // The warning for a short serial: 1 padded, 6 with check digit, 2 cancelled. Needs no open window.
    static int ShowSerialNumberWarning(const std::string& padded, const std::string& withCheckDigit);

    AccessControlModule& Module() { return *module_; }
    int CurrentDevice() const;
    void SelectDevice(int device);
    // The type picked in the lookup for the current device (and, with "Add Multiple", the ones after it).
    void ChooseDeviceType(int type);
    void ChooseClass(int commClass);
    // The check of an edited serial field; true when the entry was accepted. A refused entry stays in the
    // field, which gets the keyboard back, and the reason is told beside it.
    bool ValidateSerialNumber(QLineEdit* field);
    // OK: the current device's label and serial as typed are taken first, also when OK was pressed from the
    // keyboard without the field being left; the window stays open when the serial is refused.
    bool TryOk();
    void ToggleDefault();
    void CopyDefault(bool commandListsOnly);
    void SetEncryptionKeys();
    // Brings every device's objects up to date; a failure is raised with its prefix, nothing changed.
    void FormClose();
    void done(int result) override;

    QLabel* lblCabinet;
    QLabel* lblCabinetNumber;
    QLabel* lblSlot;
    QLabel* lblModule;
    QTableWidget* grdDevices;
    QComboBox* lcbDeviceType;
    QCheckBox* cbAddMultiple;
    QComboBox* wwDBComClass;
    QComboBox* lcbBaud;
    QLabel* lblDefaultAddress;
    QPushButton* bnOK;
    QPushButton* bnCopyDefault;
    QPushButton* bnCopyCmdLists;
    QPushButton* bnMakeDefault;
    QPushButton* btEncryptionKeys;
    QTabWidget* pcPages;
    QLineEdit* edVyroLabel;
    QLineEdit* edVyroSerial;
    QLabel* lblVyroAddress;
    QLineEdit* edPlxLabel;
    QLineEdit* edPlxSerial;
    QLabel* lblPlxAddress;
    CardReaderPages* readerPages = nullptr;
    KeypadPages* keypadPages = nullptr;

  private:
    void FillGrid(int selectDevice);
    void ShowCurrentDevice();
    // The device list and the pages side by side within the smallest screen.
    void SizeColumns();
    void ShowPagesForType(int type);
    void UpdateDefaultButtons();
    void LabelEdited(QLineEdit* field);
    int AskDeviceCount();
    QLineEdit* SerialFieldFor(int type) const;
    QLineEdit* LabelFieldFor(int type) const;

    std::unique_ptr<AccessControlModule> module_;
    bool kelOverride_;
    int defaultDevice_ = 0;
    int defaultType_ = 0;
    bool filling_ = false;
    bool checkingSerial_ = false;
    // A refusal told once the leaving of the field is done; one at a time.
    bool refusalPending_ = false;
    bool closed_ = false;
    int shownPages_ = -1;
    int aroundColumns_ = 0;     // what the window takes beside the device list and the pages
    int gridColumnsWidth_ = 0;  // the device list as wide as its columns
    QLayout* leftColumn_ = nullptr;
};

}  // namespace qor::cabinet
