// The in-memory model of one analog loop-family controller with the devices of its one or two loops,
// loaded from and saved to LPC.DB, LOOPDEVICE.DB and OBJECT.DB. Create it for a cabinet and slot,
// LoadAll, read and change, SaveAll, free. The loop editor, the family's database builder, the reports
// and the comparison library share it. Qt-free; main thread only.
//
// Keys: loop * 1000 + n, n = 1 .. 127 per address bank (two banks in the market with ID 10); the second
// bank is stored 1873 above its key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loopdevices/Catalogues.h"
#include "loopdevices/ChoiceLists.h"
#include "loopdevices/DeviceEditTarget.h"
#include "loopdevices/DeviceObjects.h"

namespace qor::loopdevices {

enum class LoopClass { A = 0, B = 1 };

// One node of the model trees the loop editor shows: a model name with, below it, the addresses of a
// multi-address model. Each node carries the model's name and its ModelID in decimal.
struct ModelTreeNode {
    std::string caption;
    int image = 0;
    int selectedImage = 0;
    std::string modelName;
    std::string modelID;
    std::vector<ModelTreeNode> children;
};

struct ModelTrees {
    std::vector<ModelTreeNode> modules;
    std::vector<ModelTreeNode> sensors;
};

class TLoopController : public IDeviceEditTarget {
  public:
    using DeviceList = std::map<int, std::unique_ptr<TDeviceObj>>;

    TLoopController(int cabinet, int slot, std::string work, std::string global);
    virtual ~TLoopController();
    TLoopController(const TLoopController&) = delete;
    TLoopController& operator=(const TLoopController&) = delete;

    virtual void LoadController() = 0;
    virtual void LoadLoop(int loop) = 0;
    virtual void SaveController() = 0;
    virtual void SaveLoop(int loop) = 0;

    // LoadController, then every loop; database errors reach the caller.
    virtual void LoadAll();
    // Controller, defaults and loops in one transaction. A failure rolls everything back, reaches the
    // caller and leaves the modified flags set.
    virtual void SaveAll();

    int Cabinet() const { return cabinet_; }
    int Slot() const { return slot_; }
    int AddressBanks() const;
    // The last key of a loop.
    int LastKey(int loop) const { return DeviceKey(loop, kAddressesPerBank * AddressBanks()); }

    int GetDeviceCount(int loop) const;
    int GetDeviceAddress(int loop, int index) const;
    const DeviceList& Devices(int loop) const { return devices_[LoopIndex(loop)]; }
    void ClearLoop(int loop);
    TDeviceObj* FindDevice(int loop, int address) const override;
    bool DeviceExists(int loop, int address) const { return FindDevice(loop, address) != nullptr; }
    std::int32_t GetModelID(int loop, int address) const;
    std::int32_t GetTavIndex(int loop, int address) const;
    std::int32_t GetCCUIndex(int loop, int address) const;
    std::string GetDeviceLabel(int loop, int address) const;
    void SetDeviceLabel(int loop, int address, const std::string& label);
    std::string GetModelName(int loop, int address) const;
    std::string GetDeviceTypeName(int loop, int address) const;
    std::string GetDeviceProperty(int loop, int address, const std::string& name) const;
    void SetDeviceProperty(int loop, int address, const std::string& name, const std::string& value) override;
    int GetPropertyCount(int loop, int address);
    std::int32_t GetPropertyID(int loop, int address, int propertyIndex);
    std::string GetPropertyDescription(int loop, int address, int propertyIndex);
    std::string GetPropertyFieldName(int loop, int address, std::int32_t propertyID);
    std::string GetPropertyValueText(int loop, int address, int propertyIndex);
    std::string GetPropertyValueTextByID(int loop, int address, std::int32_t propertyID);
    bool IsSensorFlagPropertyOn(int loop, int address);
    // What the property pane can show of any device: every property's description and every value's.
    std::vector<std::string> PropertyDescriptions();
    std::vector<std::string> PropertyValueTexts();

    void AddDevicesFromDefault(int loop, int address, int count, std::int32_t modelID,
                               std::int32_t tavIndex) override;
    void DeleteDevice(int loop, int address);
    void DeleteAllDevices(int loop);
    void MoveDevice(int loop, int fromAddress, int toAddress);
    void ChangeDeviceType(int loop, int address, std::int32_t modelID, std::int32_t tavIndex) override;
    // Replaces the object under a key that has an entry; returns the previous one.
    std::unique_ptr<TDeviceObj> PutDevice(int loop, int address, std::unique_ptr<TDeviceObj> device);

    // Choice lists (the lists' records point back at this controller and must not outlive it).
    void GetModelList(TChoiceList& list) const;
    void GetDefaultDeviceTypeChoices(std::int32_t modelID, TChoiceList& list, int& itemIndex);
    void GetPropertyValueChoices(int loop, int address, int propertyIndex, TChoiceList& list, int& itemIndex);
    void GetModelChoices(int loop, int address, TChoiceList& items, int& itemIndex);
    void GetDeviceTypeChoices(int loop, int address, TChoiceList& list, int& itemIndex);

    // The catalogue's module and sensor models as the two trees show them (the first node of each is
    // the one to select).
    ModelTrees FillModelTrees() const;

    TModelMgr& ModelMgr() override { return *modelMgr_; }
    TDeviceDefaultMgr& DeviceDefaults() { return *defaults_; }

    int LoopCount = 0;
    int Protocol = 0;
    LoopClass Class = LoopClass::A;
    bool Loop2Mapping = false;
    bool Loop2Balanced = false;
    bool Modified = false;
    int Style = 0;
    const std::string& WorkDatabaseName() const { return work_; }
    const std::string& GlobalDatabaseName() const { return global_; }

  protected:
    // The picks of the choice lists: the loops are flagged here, the defaults go to their manager.
    void MarkDevicesModified() override { Modified = true; }
    TDeviceObj* FindDefault(std::int32_t modelID) const override { return defaults_->FindDefault(modelID); }
    std::int32_t GetDefaultTavIndex(std::int32_t modelID) const override {
        return defaults_->GetDefaultTavIndex(modelID);
    }
    std::string GetDefaultProperty(std::int32_t modelID, const std::string& name) const override {
        return defaults_->GetDefaultProperty(modelID, name);
    }
    void SetDefaultProperty(std::int32_t modelID, const std::string& name,
                            const std::string& value) override {
        defaults_->SetDefaultProperty(modelID, name, value);
    }
    void ChangeDefaultDeviceType(std::int32_t modelID, std::int32_t tavIndex) override {
        defaults_->ChangeDefaultDeviceType(modelID, tavIndex);
    }
    void MarkDefaultsModified() override { defaults_->Modified = true; }

    // Writes every loop inside SaveAll's transaction; a family that can share reads between its loops
    // overrides it.
    virtual void SaveLoops();
    static std::size_t LoopIndex(int loop) { return loop == 2 ? 1 : 0; }
    DeviceList& MutableDevices(int loop) { return devices_[LoopIndex(loop)]; }
    // Selects the device's property set; nullptr without a device.
    TDeviceObj* Select(int loop, int address);

    int cabinet_, slot_;
    std::string work_, global_;
    DeviceList devices_[2];
    std::unique_ptr<TModelMgr> modelMgr_;
    std::unique_ptr<TDeviceDefaultMgr> defaults_;
};

class TVunLoopController : public TLoopController {
  public:
    // The market of the open project.
    TVunLoopController(int cabinet, int slot, std::string work = "", std::string global = "");
    TVunLoopController(int cabinet, int slot, std::string work, std::string global, MarketSettings market);

    void LoadController() override;
    // The controller, then the rows of all its loops read once for the card.
    void LoadAll() override;
    // Empties the loop first, whatever the table holds.
    void LoadLoop(int loop) override;
    void SaveController() override;
    void SaveLoop(int loop) override;

  protected:
    void SaveLoops() override;

  private:
    // What the card's LOOPDEVICE and OBJECT rows hold before a save writes them.
    struct StoredCard;
    StoredCard ReadStoredCard() const;
    void SaveLoopOver(int loop, StoredCard& card);
    // Empties the loops firstLoop .. lastLoop and fills them from one read of the card's rows.
    void LoadLoops(int firstLoop, int lastLoop);
};

// Whether a device (by stored address) has a sounder base: BaseType 1 in its property text.
class TSounderBaseInquiry {
  public:
    bool IsSounderBase(int cabinet, int slot, int deviceAddress) const;
    std::string WorkDatabaseName;
};

}  // namespace qor::loopdevices
