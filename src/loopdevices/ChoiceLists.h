// The drop-down lists of the loop editors: one item per allowed value (a model, a device type, a
// property value) with a change record that makes that choice on the controller's model in memory. The
// records are applied at most once per pick; the controller's SaveAll writes what they changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qor::loopdevices {

class IDeviceEditTarget;

// What a list item may carry.
class TListObject {
  public:
    virtual ~TListObject() = default;
};

// The object of a model-name list.
class TModelID : public TListObject {
  public:
    explicit TModelID(std::int32_t id) : ModelID(id) {}
    std::int32_t ModelID;
};

// A text list whose items own their objects, kept in insertion order or, when sorted, in text order
// (a sorted list holds each text once: adding a text it holds replaces that item's object).
class TChoiceList {
  public:
    explicit TChoiceList(bool sorted = false) : sorted_(sorted) {}
    struct Item {
        std::string text;
        std::unique_ptr<TListObject> object;
    };
    bool Sorted() const { return sorted_; }
    int Count() const { return static_cast<int>(items_.size()); }
    // The item's position.
    int Add(std::string text, std::unique_ptr<TListObject> object);
    int IndexOf(const std::string& text) const;  // -1 when absent
    const std::string& Text(int index) const { return items_.at(static_cast<std::size_t>(index)).text; }
    TListObject* Object(int index) const { return items_.at(static_cast<std::size_t>(index)).object.get(); }
    std::unique_ptr<TListObject> TakeObject(int index) {
        return std::move(items_.at(static_cast<std::size_t>(index)).object);
    }
    void Clear() { items_.clear(); }

  private:
    bool sorted_;
    std::vector<Item> items_;
};

// --- change records ---

class TUpdateObj : public TListObject {
  public:
    explicit TUpdateObj(IDeviceEditTarget* target) : Target(target) {}
    virtual void Apply() {}

    IDeviceEditTarget* Target;  // not owned
    std::int32_t OldValue = 0;
    std::string PropertyName;
    std::int32_t NewValue = 0;
};

// Records that change a model default: applying marks the defaults manager modified.
class TDefObj : public TUpdateObj {
  public:
    TDefObj(IDeviceEditTarget* target, std::int32_t modelID) : TUpdateObj(target), ModelID(modelID) {}
    void Apply() override;
    std::int32_t ModelID;
};

// Records that change a loop device: applying marks the controller modified.
class TLoopObj : public TUpdateObj {
  public:
    TLoopObj(IDeviceEditTarget* target, int loop, int address)
        : TUpdateObj(target), Loop(loop), Address(address) {}
    void Apply() override;
    int Loop;
    int Address;
};

// A property value of a model default.
class TDefUpdateObj : public TDefObj {
  public:
    using TDefObj::TDefObj;
    void Apply() override;
};

// The device type of a model default.
class TDefDevTypeUpdateObj : public TDefObj {
  public:
    using TDefObj::TDefObj;
    void Apply() override;
};

// A property value of a device.
class TLoopUpdateObj : public TLoopObj {
  public:
    using TLoopObj::TLoopObj;
    void Apply() override;
};

// The device type of a device.
class TLoopDevTypeUpdateObj : public TLoopObj {
  public:
    using TLoopObj::TLoopObj;
    void Apply() override;
};

// The model at a device position: the position gets Count devices from the model's default.
class TLoopModelUpdateObj : public TLoopObj {
  public:
    using TLoopObj::TLoopObj;
    void Apply() override;
    int Count = 1;
};

}  // namespace qor::loopdevices
