// What a pick in a loop editor's drop-down list changes: the devices of one controller's loops and its
// model defaults. The loop controller is the one implementation; the catalogues and the lists' change
// records see only this, so the catalogues a controller owns never need the controller's own header.
#pragma once

#include <cstdint>
#include <string>

namespace qor::loopdevices {

class TDeviceObj;
class TModelMgr;

class IDeviceEditTarget {
  public:
    // The devices of the loops.
    virtual TDeviceObj* FindDevice(int loop, int address) const = 0;
    virtual void SetDeviceProperty(int loop, int address, const std::string& name,
                                   const std::string& value) = 0;
    virtual void ChangeDeviceType(int loop, int address, std::int32_t modelID, std::int32_t tavIndex) = 0;
    virtual void AddDevicesFromDefault(int loop, int address, int count, std::int32_t modelID,
                                       std::int32_t tavIndex) = 0;
    // Something in the loops changed and wants saving.
    virtual void MarkDevicesModified() = 0;

    // The default device of each model.
    virtual TDeviceObj* FindDefault(std::int32_t modelID) const = 0;
    virtual std::int32_t GetDefaultTavIndex(std::int32_t modelID) const = 0;
    virtual std::string GetDefaultProperty(std::int32_t modelID, const std::string& name) const = 0;
    virtual void SetDefaultProperty(std::int32_t modelID, const std::string& name,
                                    const std::string& value) = 0;
    virtual void ChangeDefaultDeviceType(std::int32_t modelID, std::int32_t tavIndex) = 0;
    // Something in the defaults changed and wants saving.
    virtual void MarkDefaultsModified() = 0;

    // The catalogue the controller reads its choices from.
    virtual TModelMgr& ModelMgr() = 0;

  protected:
    ~IDeviceEditTarget() = default;
};

}  // namespace qor::loopdevices
