// The reports of the analog loop controllers: the criteria tree of cabinets, controllers and loops,
// the sensor/module report of the analog addressable controllers (Q-TOLK, Q-TOLK1) with their setting
// texts from the model's value lists, and the device report of the analog loop family (Vun
// controllers) with each device's property texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loopdevices/LoopController.h"
#include "reports/ReportFrame.h"

namespace qor::reports {

inline constexpr const char* kNoAnalogDevices = "Sensors and/or Modules are not available";

// --- the criteria tree ---

struct TLoopDLCInfo {
    bool HasSensors = false;
    bool HasModules = false;
    std::uint8_t Kind = 0;
};
struct TCardDLCInfo {
    std::string Label;
    int Slot = 0;
    int LoopCount = 1;
    std::vector<TLoopDLCInfo> Loops;
    std::uint8_t Kind = 0;
};
struct TCabDLCInfo {
    std::string Label;
    int CabinetNumber = 0;
    std::vector<TCardDLCInfo> Cards;
    std::uint8_t Kind = 0;
    const TCardDLCInfo* FindByLabel(const std::string& label) const;
};
// Kind 0: the analog addressable controllers; kind 2: the analog loop family.
class TCabDLCList {
  public:
    void Build(const ReportContext& context, std::uint8_t kind);
    const TCabDLCInfo* FindByLabel(const std::string& label) const;
    const std::vector<TCabDLCInfo>& Cabinets() const { return cabinets_; }
    bool Empty() const { return cabinets_.empty(); }

  private:
    std::vector<TCabDLCInfo> cabinets_;
};

// What the criteria dialog offers and what it hands the reports, without the window.
class TfmCritTolkLogic {
  public:
    TfmCritTolkLogic(ReportContext context, std::uint8_t kind);
    // Builds the tree; false when there is nothing to report (the dialog shows kNoAnalogDevices).
    bool Show();
    void CabinetChanged(int index);
    void ControllerChanged(int index);

    std::string Caption() const { return kind_ == 2 ? "Orvane Analog" : "Tolk Sensors/Modules"; }
    std::string ControllerCaption() const { return kind_ == 2 ? "VUNX Label" : "Tolk Label"; }
    const std::string& DeviceTypeCaption() const { return deviceTypeCaption_; }
    const std::vector<std::string>& Cabinets() const { return cabinets_; }
    const std::vector<std::string>& Controllers() const { return controllers_; }
    const std::vector<std::string>& DeviceTypes() const { return deviceTypes_; }
    int CabinetIndex() const { return cabinetIndex_; }
    int ControllerIndex() const { return controllerIndex_; }
    int DeviceTypeIndex() const { return deviceTypeIndex_; }
    void SetDeviceTypeIndex(int index) { deviceTypeIndex_ = index; }
    // What OK hands the report.
    int ChosenCabinet() const;
    int ChosenSlot() const;
    std::string DeviceTypeText() const;
    std::uint8_t Kind() const { return kind_; }
    const ReportContext& Context() const { return context_; }

  private:
    void ShowAllCabinets();
    ReportContext context_;
    std::uint8_t kind_;
    TCabDLCList tree_;
    const TCabDLCInfo* cabinet_ = nullptr;
    const TCardDLCInfo* card_ = nullptr;
    std::vector<std::string> cabinets_, controllers_, deviceTypes_;
    int cabinetIndex_ = 0, controllerIndex_ = 0, deviceTypeIndex_ = 0;
    std::string deviceTypeCaption_ = "Device Type";
};

// --- the reports ---

struct AnalogSelection {
    int cabinet = 0;  // 0: all cabinets
    int slot = 0;     // 0: all controllers
    std::string deviceType;
};

// `allowSoftShort`: the market's setting; without it the module rows have no "Soft Short" column.
ReportDocument TolkSensorModuleReport(const ReportContext& context, const AnalogSelection& selection,
                                      bool allowSoftShort, int projectKind);

// The analog loop-family controllers of a report, each owned once; the current one is only referred to.
class TExtendedLoopControllersColl {
  public:
    struct Entry {
        std::unique_ptr<loopdevices::TVunLoopController> controller;
        int dovAddress = 0;
    };
    // False (and nothing added) when the controller is null.
    bool Add(std::unique_ptr<loopdevices::TVunLoopController> controller, int dovAddress);
    // 1-based; throws std::out_of_range "Invalid index." outside 1 .. Count.
    Entry& GetItem(int index);
    int Count() const { return static_cast<int>(items_.size()); }

  private:
    std::vector<Entry> items_;
};

ReportDocument VunDeviceReport(const ReportContext& context, const AnalogSelection& selection);

}  // namespace qor::reports
