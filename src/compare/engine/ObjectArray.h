// TObjectArray: a 1-based, growable array that owns the objects it holds, with a range test on every
// access. Unlike the rest of the comparison it signals errors by raising EObjectArrayError; its callers
// catch them.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log/Log.h"

namespace qor::compare {

class EObjectArrayError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Line feed then carriage return, the order the array's messages have always used.
inline constexpr const char* kLfCr = "\n\r";

std::string ObjectArrayRangeMessage(std::int32_t index, std::int32_t minIndex, std::int32_t maxIndex);
[[noreturn]] void RaiseObjectArrayError(const char* operation, const std::string& inner);

template <typename T>
class TObjectArray {
  public:
    TObjectArray() { Initialize(); }
    ~TObjectArray() { Release(); }
    TObjectArray(const TObjectArray&) = delete;
    TObjectArray& operator=(const TObjectArray&) = delete;

    void Initialize() {
        try {
            SetSize(0);
        } catch (const std::exception& e) {
            RaiseObjectArrayError("Initialize", e.what());
        }
    }

    // Slots 1 .. n exist afterwards; new slots are empty. Shrinking destroys the objects cut off.
    void SetSize(std::int32_t n) {
        try {
            if (n < 0) throw std::length_error("a negative size");
            items_.resize(static_cast<std::size_t>(n) + 1);
        } catch (const std::exception& e) {
            RaiseObjectArrayError("SetSize", e.what());
        }
    }

    static constexpr std::int32_t GetMinIndex() { return 1; }
    std::int32_t GetMaxIndex() const { return static_cast<std::int32_t>(items_.size()) - 1; }
    std::int32_t GetCount() const { return GetMaxIndex(); }
    bool GetEmpty() const { return false; }
    std::int32_t HighestAssigned() const { return highestAssigned_; }

    T* GetObject(std::int32_t index) const {
        Check(index, "GetObject");
        return items_[static_cast<std::size_t>(index)].get();
    }

    // Stores `object` in the slot, destroying the object it replaces; nullptr empties the slot.
    void SetObject(std::int32_t index, std::unique_ptr<T> object) {
        Check(index, "SetObject");
        if (object && index > highestAssigned_) highestAssigned_ = index;
        items_[static_cast<std::size_t>(index)] = std::move(object);
    }

    // Hands the slot's object over to the caller and empties the slot.
    std::unique_ptr<T> Take(std::int32_t index) {
        Check(index, "Take");
        return std::move(items_[static_cast<std::size_t>(index)]);
    }

  private:
    void Check(std::int32_t index, const char* operation) const {
        if (index < GetMinIndex() || index > GetMaxIndex())
            RaiseObjectArrayError(operation, ObjectArrayRangeMessage(index, GetMinIndex(), GetMaxIndex()));
    }

    // Destroys what is still held, one object at a time, so one failing destructor does not keep the
    // others alive.
    void Release() noexcept {
        for (auto& item : items_) {
            try {
                item.reset();
            } catch (const std::exception& e) {
                log::Warning(std::string("comparison: an object was not released: ") + e.what());
            } catch (...) {
                log::Warning("comparison: an object was not released (a failure of no known kind)");
            }
        }
        items_.clear();
    }

    std::vector<std::unique_ptr<T>> items_;
    std::int32_t highestAssigned_ = 0;
};

}  // namespace qor::compare
