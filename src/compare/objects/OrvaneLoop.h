// The Orvane analog loop controller. Its devices have no detail rows of their own in the comparison:
// their models and properties come from the loop-controller model of the analog family
// (loopdevices::TVunLoopController), built for each controller of each version. A device compares its
// model name and the named properties of its model's property set, property by property.
//
// Addresses: loop 1 devices 1001-1999, loop 2 devices 2001-2999; each loop's collection keys its devices
// by address - 1000 × loop, 1 to 128.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compare/objects/RailModules.h"

namespace qor::loopdevices {
class TLoopController;
}

namespace qor::compare {

// One named property of a device: a property of its model's set, or (negative ID) one flag of the
// expanded "Base Follows" property.
class TOrvaneDeviceProperty {
  public:
    std::int32_t ID = 0;
    std::int32_t Position = 0;
    std::string Name;
    std::string Value;
};

// The properties of one device in list order, positions from 1.
class TOrvaneDevicePropsColl {
  public:
    std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    // Appends and sets the property's position.
    bool Add(std::unique_ptr<TOrvaneDeviceProperty> property);
    // The property at a position; nullptr outside 1..count.
    TOrvaneDeviceProperty* Item(std::int32_t position) const;
    // The first property, in position order, with the ID; nullptr when none.
    TOrvaneDeviceProperty* ItemByID(std::int32_t id) const;

  private:
    std::vector<std::unique_ptr<TOrvaneDeviceProperty>> items_;
};

class TMekOrvaneDevice final : public TMekObject {
  public:
    TMekOrvaneDevice(TArchitectureObject* controller, loopdevices::TLoopController* model, int loop);
    std::string_view ClassName() const override { return "TMekOrvaneDevice"; }

    // The property whose value list is expanded into one flag per choice.
    static constexpr std::int32_t kBaseFollowsProperty = 1210;

    std::string ModelName;
    loopdevices::TLoopController* Model = nullptr;
    int LoopNumber = 1;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    TOrvaneDevicePropsColl* GetProperties();

  private:
    bool AddBaseFollows();
    std::unique_ptr<TOrvaneDevicePropsColl> properties_;
};

class TOrvaneDevicesColl final : public TModulePointsColl {
  public:
    TOrvaneDevicesColl(TMekDOV* controller, int loop) : TModulePointsColl(controller), LoopNumber(loop) {}
    std::string_view ClassName() const override { return "TOrvaneDevicesColl"; }

    loopdevices::TLoopController* Model = nullptr;
    int LoopNumber = 1;

  protected:
    const char* LoadRoutine() const override { return "TOrvaneDevicesColl.SetDataHandler"; }
    std::int32_t CapacityOf() const override { return 128; }
    bool Selects(std::int64_t a) const override {
        return a > 1000 * LoopNumber && a < 1000 * (LoopNumber + 1);
    }
    std::unique_ptr<TMekObject> NewPoint() override {
        return std::make_unique<TMekOrvaneDevice>(Module(), Model, LoopNumber);
    }
    std::int32_t KeyOf(const TMekObject& p) const override { return p.DeviceAddress - 1000 * LoopNumber; }
    const char* InitFailure() const override { return "The Orvane Analog Device could not be initialized."; }
    const char* AddFailure() const override { return "Error adding Orvane Analog Device to collection."; }
};

class TMekOrvaneController final : public TMekLoopController {
  public:
    explicit TMekOrvaneController(TArchitectureObject* owner);
    ~TMekOrvaneController() override;
    std::string_view ClassName() const override { return "TMekOrvaneController"; }

    std::uint8_t Loop1Class = 0;
    bool Loop2Mapping = false;
    std::string Version;
    bool Loop2Balanced = false;

    bool InitializeHandler() override;
    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    // Builds the model of this controller from its version's tables and lends it to its collections.
    bool FillVUNDData();
    TOrvaneDevicesColl* GetLoop1Devices() const { return loop1_; }
    TOrvaneDevicesColl* GetLoop2Devices() const { return loop2_; }
    loopdevices::TLoopController* Model() const { return model_.get(); }

  private:
    TOrvaneDevicesColl* loop1_ = nullptr;
    TOrvaneDevicesColl* loop2_ = nullptr;
    std::unique_ptr<loopdevices::TLoopController> model_;
};

}  // namespace qor::compare
