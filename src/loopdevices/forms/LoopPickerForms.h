// The two pickers of the loop editors: another card of the caller's family, and a device key of a
// two-loop Corvel controller. Their lists and rules are TPickLoop's and TAvailDevAddrs'.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "loopdevices/LoopPickers.h"
#include "platform/ui/Prompt.h"

class QComboBox;
class QPushButton;
class QTableWidget;

namespace qor::loopdevices {

class TfmPickLoop : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    // The calling card's family, sub-kind and place; on OK CabinetNumber and SlotPosition hold the
    // chosen card's.
    TfmPickLoop(int protocol, int subKind, int cabinet, int slot, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmPickLoop"; }

    int CabinetNumber;
    int SlotPosition;

    QComboBox* cbCabinet;
    QComboBox* cbController;
    QPushButton* btnOK;
    QPushButton* btnCancel;

  private:
    void FillControllers();
    TPickLoop logic_;
    std::vector<TPickLoop::ControllerEntry> controllers_;
};

class TfmAvailDevAddrs : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmAvailDevAddrs(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmAvailDevAddrs"; }

    void Setup(int address, int loop, int kind, const std::array<std::uint8_t, 509>& inUse);
    // In: the device's key (0 = none); out: the chosen key, 0 after Cancel.
    int Address() const { return logic_.Address; }

    QTableWidget* grid;
    QPushButton* btnOK;
    QPushButton* btnCancel;

  private:
    void Ok();
    TAvailDevAddrs logic_;
};

}  // namespace qor::loopdevices
