// The catalogues of an analog loop controller, read from the installation's library for each
// controller: models, the device types each model allows, the property set of each (model, device
// type), the properties of each set, the value list of each property with its default; and the
// controller's defaults manager, which keeps one default device per model in LoopDeviceDefault.
//
// After their creation every answer comes from memory, found by key. The "current" selections are
// plain fields each query sets before it reads. Library values reach SQL only as bound parameters.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "loopdevices/ChoiceLists.h"
#include "loopdevices/DeviceObjects.h"

namespace qor::loopdevices {

class TDeviceDefaultMgr;
class IDeviceEditTarget;

// The library's catalogues are read once through the catalogue cache and shared by every manager that
// reads them: a loop editor makes its managers at every opening, and a copy of each catalogue would cost
// more than the card's own rows. Cleared, a manager holds this empty one.
template <class T>
const std::shared_ptr<const T>& EmptyCatalogue() {
    static const std::shared_ptr<const T> empty = std::make_shared<const T>();
    return empty;
}

struct TModelObj {
    std::int32_t ModelID = 0;
    std::string Model;
    std::int32_t DeviceNumber = 0;
    std::string ShortDescription;
    std::int32_t Protocol = 0;
    std::int32_t ModelType = 0;
    std::string Description;
    std::int32_t DefaultTavIndex = 0;
};

struct TDeviceTypeObj {
    std::int32_t ModelID = 0;
    std::int32_t TavIndex = 0;
    std::int32_t CCUIndex = 0;
    std::string DeviceType;
};

struct TPropObj {
    std::int32_t PropertyID = 0;
    std::string PropertyType;
    std::string FieldName;
    std::string Description;
    std::int32_t PropertyListID = 0;
};

struct TPropValueObj {
    std::int32_t PropertyListID = 0;
    std::int32_t PropertyValueID = 0;
    std::int32_t PropertyValue = 0;
    std::string Description;
};

// --- device types ---

class TDeviceTypeMgr {
  public:
    TDeviceTypeMgr(std::string work, std::string global)
        : work_(std::move(work)), global_(std::move(global)) {}
    virtual ~TDeviceTypeMgr() = default;
    virtual void Load() = 0;

    void SetEditTarget(IDeviceEditTarget* t) { target_ = t; }
    // The allowed types of a model in query order; nullptr when the catalogue lacks the model.
    const std::vector<TDeviceTypeObj>* TypesOf(std::int32_t modelID) const;
    std::string GetDeviceTypeName(std::int32_t modelID, std::int32_t tavIndex) const;
    void GetDefaultDeviceTypeChoices(std::int32_t modelID, TChoiceList& list, int& itemIndex);
    void GetDeviceTypeChoices(int loop, int address, int& itemIndex, TChoiceList& list);
    void Clear() { types_ = EmptyCatalogue<TypeMap>(); }

  protected:
    int protocol_ = 0;
    std::string work_, global_;
    IDeviceEditTarget* target_ = nullptr;
    using TypeMap = std::map<std::int32_t, std::vector<TDeviceTypeObj>>;
    std::shared_ptr<const TypeMap> types_ = EmptyCatalogue<TypeMap>();
};

class TVunDeviceTypeMgr : public TDeviceTypeMgr {
  public:
    TVunDeviceTypeMgr(std::string work, std::string global);
    void Load() override;
};

// --- value-list defaults ---

class TPropDefMgr {
  public:
    TPropDefMgr(std::string work, std::string global) : work_(std::move(work)), global_(std::move(global)) {}
    virtual ~TPropDefMgr() = default;
    virtual void Load() = 0;
    // The list's DefaultPropertyValue (a PropertyValueID), 0 when none.
    std::int32_t GetDefaultValueID(std::int32_t listID) const;
    void Clear() { defaults_ = EmptyCatalogue<DefaultMap>(); }

  protected:
    int protocol_ = 0;
    std::string work_, global_;
    using DefaultMap = std::map<std::int32_t, std::int32_t>;
    std::shared_ptr<const DefaultMap> defaults_ = EmptyCatalogue<DefaultMap>();
};

class TVunPropDefMgr : public TPropDefMgr {
  public:
    TVunPropDefMgr(std::string work, std::string global);
    void Load() override;
};

// --- value lists ---

class TPropListMgr {
  public:
    TPropListMgr(std::string work, std::string global) : work_(std::move(work)), global_(std::move(global)) {}
    virtual ~TPropListMgr() = default;
    virtual void Load() = 0;

    void SetEditTarget(IDeviceEditTarget* t) { target_ = t; }
    // The PropertyValue of the list's default value (the list becomes current); 0 when none.
    std::int32_t GetListDefaultValue(std::int32_t listID);
    const std::vector<TPropValueObj>* Values(std::int32_t listID) const;
    // The description of every value of every list, each once, in order.
    std::vector<std::string> ValueDescriptions() const;
    void Clear() { lists_ = EmptyCatalogue<ListMap>(); }

    std::int32_t CurrentListID = 0;

  protected:
    int protocol_ = 0;
    std::string work_, global_;
    IDeviceEditTarget* target_ = nullptr;
    std::unique_ptr<TPropDefMgr> defaults_;
    using ListMap = std::map<std::int32_t, std::vector<TPropValueObj>>;
    std::shared_ptr<const ListMap> lists_ = EmptyCatalogue<ListMap>();
};

class TVunPropListMgr : public TPropListMgr {
  public:
    TVunPropListMgr(std::string work, std::string global);
    void Load() override;

    const std::vector<TPropValueObj>* CurrentValues() const { return Values(CurrentListID); }
    // The Description of the current list's first value equal to `value`; empty when none.
    std::string GetValueDescription(std::int32_t value) const;
    void GetValueChoices(int loop, int address, int& itemIndex, TChoiceList& list, std::int32_t propertyID);
    void GetDefaultValueChoices(std::int32_t modelID, std::int32_t propertyID, int& itemIndex,
                                TChoiceList& list);
};

// --- property sets ---

class TPropSetMgr {
  public:
    TPropSetMgr(std::string work, std::string global) : work_(std::move(work)), global_(std::move(global)) {}
    virtual ~TPropSetMgr() = default;
    virtual void Load() = 0;

    // The properties of the current set in PropertyID order; nullptr when none.
    const std::vector<TPropObj>* CurrentSet() const;
    int GetPropertyCount() const;
    std::int32_t GetPropertyID(int index) const;
    std::string GetPropertyType(int index) const;
    std::string GetFieldName(int index) const;
    std::string GetDescription(int index) const;
    std::int32_t GetPropertyListID(int index) const;
    const TPropObj* FindByID(std::int32_t propertyID) const;
    std::string GetFieldNameByID(std::int32_t propertyID) const;
    std::int32_t GetPropertyListIDByID(std::int32_t propertyID) const;
    bool ContainsProperty(std::int32_t propertyID) const { return FindByID(propertyID) != nullptr; }
    // The description of every property of every set, each once, in order.
    std::vector<std::string> Descriptions() const;
    void Clear() { sets_ = EmptyCatalogue<SetMap>(); }

    std::int32_t CurrentSetID = 0;

  protected:
    const TPropObj* At(int index) const;
    std::string work_, global_;
    using SetMap = std::map<std::int32_t, std::vector<TPropObj>>;
    std::shared_ptr<const SetMap> sets_ = EmptyCatalogue<SetMap>();
};

class TVunPropSetMgr : public TPropSetMgr {
  public:
    TVunPropSetMgr(std::string work, std::string global);
    void Load() override;
};

// --- properties of a (model, device type) ---

class TPropertyMgr {
  public:
    TPropertyMgr(std::string work, std::string global) : work_(std::move(work)), global_(std::move(global)) {}
    virtual ~TPropertyMgr() = default;
    virtual void Load() = 0;

    void SetEditTarget(IDeviceEditTarget* t);
    // The set of (CurrentModelID, CurrentTavIndex), 0 when the pair has none.
    std::int32_t GetPropertySetID() const;
    int GetPropertyCount();
    std::int32_t GetPropertyID(int index);
    std::string GetPropertyType(int index);
    std::string GetFieldName(int index);
    std::string GetDescription(int index);
    std::int32_t GetPropertyListID(int index);
    std::string GetFieldNameByID(std::int32_t propertyID);
    std::int32_t GetPropertyListIDByID(std::int32_t propertyID);
    bool ContainsProperty(std::int32_t propertyID);
    std::int32_t GetListDefaultValue(std::int32_t listID) { return lists_->GetListDefaultValue(listID); }
    void GetDefaultValueChoices(std::int32_t propertyID, TChoiceList& list, int& itemIndex);
    void GetValueChoices(int loop, int address, int& itemIndex, TChoiceList& list, std::int32_t propertyID);
    void Clear() { sets_ = EmptyCatalogue<BehaviourMap>(); }

    TVunPropListMgr& ListMgr() { return *lists_; }
    TPropSetMgr& SetMgr() { return *setMgr_; }

    std::int32_t CurrentModelID = 0;
    std::int32_t CurrentTavIndex = 0;

  protected:
    TPropSetMgr& Select();
    std::string work_, global_;
    IDeviceEditTarget* target_ = nullptr;
    std::unique_ptr<TVunPropListMgr> lists_;
    std::unique_ptr<TPropSetMgr> setMgr_;
    using BehaviourMap = std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t>;
    std::shared_ptr<const BehaviourMap> sets_ = EmptyCatalogue<BehaviourMap>();
};

class TVunPropertyMgr : public TPropertyMgr {
  public:
    TVunPropertyMgr(std::string work, std::string global);
    void Load() override;
};

// --- models ---

class TModelMgr {
  public:
    TModelMgr(std::string work, std::string global, MarketSettings market);
    virtual ~TModelMgr() = default;
    TModelMgr(const TModelMgr&) = delete;
    TModelMgr& operator=(const TModelMgr&) = delete;

    void SetProtocol(int protocol);
    // The controller whose devices and defaults the choice records change.
    void SetEditTarget(IDeviceEditTarget* target);

    int GetModelCount() const { return static_cast<int>(models_.size()); }
    std::int32_t GetModelIDAt(int index) const;
    std::int32_t GetDeviceNumberAt(int index) const;
    int IndexOfModel(std::int32_t modelID) const;  // 0 when absent
    const TModelObj* FindModel(std::int32_t modelID) const;
    const std::vector<TModelObj>& Models() const { return models_; }
    std::string GetModelName(std::int32_t modelID) const;
    std::string GetModelDescription(std::int32_t modelID) const;
    std::string GetShortDescription(std::int32_t modelID) const;
    bool IsSensorModel(std::int32_t modelID) const;
    bool IsModuleModel(std::int32_t modelID) const;
    bool HasHeatSensor(std::int32_t modelID) const;
    bool IsModelType1Or4Or6(std::int32_t modelID) const;
    std::int32_t GetDefaultTavIndex(std::int32_t modelID) const;
    std::int32_t FindModelIDByName(const std::string& name) const;

    // Sensor model names, then module model names, in catalogue order, each with a TModelID.
    void GetModelList(TChoiceList& list) const;
    // Model choices for a device position into a list sorted by name (see the loop controller).
    void GetModelChoiceRecords(int loop, int address, int& itemIndex, TChoiceList& list);
    void ClearModels();

    TPropertyMgr& PropertyMgr() { return *propertyMgr_; }
    TDeviceTypeMgr& DeviceTypeMgr() { return *deviceTypeMgr_; }
    const MarketSettings& Market() const { return market_; }
    const std::string& WorkDatabaseName() const { return work_; }
    const std::string& GlobalDatabaseName() const { return global_; }

  protected:
    void LoadModels();
    int protocol_ = 0;
    std::string work_, global_;
    MarketSettings market_;
    IDeviceEditTarget* target_ = nullptr;
    std::unique_ptr<TPropertyMgr> propertyMgr_;
    std::unique_ptr<TDeviceTypeMgr> deviceTypeMgr_;
    std::vector<TModelObj> models_;
    std::unordered_map<std::int32_t, std::size_t> byID_;
};

class TVunModelMgr : public TModelMgr {
  public:
    TVunModelMgr(std::string work, std::string global, MarketSettings market);
};

// --- the controller's model defaults ---

class TDeviceDefaultMgr {
  public:
    TDeviceDefaultMgr(int cabinet, int slot, TModelMgr& models, std::string work, std::string global);
    TDeviceDefaultMgr(const TDeviceDefaultMgr&) = delete;
    TDeviceDefaultMgr& operator=(const TDeviceDefaultMgr&) = delete;

    TDeviceObj* FindDefault(std::int32_t modelID) const;
    std::int32_t GetDefaultTavIndex(std::int32_t modelID) const;
    std::string GetDefaultLabel(std::int32_t modelID) const;
    std::string GetDefaultProperty(std::int32_t modelID, const std::string& name) const;
    void SetDefaultTavIndex(std::int32_t modelID, std::int32_t tavIndex);
    void SetDefaultLabel(std::int32_t modelID, const std::string& label);
    void SetDefaultProperty(std::int32_t modelID, const std::string& name, const std::string& value);
    void ReplaceDefault(std::int32_t modelID, std::unique_ptr<TDeviceObj> device);
    std::unique_ptr<TDeviceObj> NewSensorDefault(std::int32_t modelID, std::int32_t tavIndex);
    std::unique_ptr<TDeviceObj> NewModuleDefault(std::int32_t modelID, std::int32_t tavIndex);
    // A device of the model's kind built from the catalogue for (model, Tav Index).
    std::unique_ptr<TDeviceObj> NewDefaultFor(std::int32_t modelID, std::int32_t tavIndex);
    std::unique_ptr<TDeviceObj> GetDefaultCopy(std::int32_t modelID, std::int32_t tavIndex);
    void BuildDefaultProperties(std::int32_t modelID, std::int32_t tavIndex, TDeviceObj& device);
    void ChangeDefaultDeviceType(std::int32_t modelID, std::int32_t tavIndex);
    void BuildDefaults();
    void LoadDefaults();
    // Writes every modified default (edit or append); the caller runs it inside its transaction.
    void SaveDefaults();
    void ClearDefaults() { defaults_.clear(); }
    const std::map<std::int32_t, std::unique_ptr<TDeviceObj>>& Defaults() const { return defaults_; }

    bool Modified = false;
    bool HasStoredDefaults = false;
    int AddressBanks = 1;

  private:
    int cabinet_, slot_;
    TModelMgr& models_;
    std::string work_, global_;
    std::map<std::int32_t, std::unique_ptr<TDeviceObj>> defaults_;
    // What BuildDefaultProperties adds for a (model, Tav Index, stored defaults, companion property):
    // a card's load builds hundreds of devices from a few such pairs, and the catalogue the steps come
    // from is read once for the managers' life. A new device's empty bag takes a copy of `bag`, the steps
    // as taken by an empty bag.
    struct PropertyStep {
        std::string name;
        char type;
        bool set;
        std::string value;
    };
    struct PreparedProperties {
        std::vector<PropertyStep> steps;
        core::TDeviceXMLAgent bag;
    };
    std::map<std::tuple<std::int32_t, std::int32_t, bool, std::int32_t>, PreparedProperties> steps_;
};

}  // namespace qor::loopdevices
