/*
 * Keeps the entries of a choice list, each a text with an owned object, and carries out the edit
 * an entry stands for. Apply on an entry's object first marks the target's defaults or devices
 * modified, then changes one default or device position through that target. Without a target,
 * Apply does nothing.
 */
#include "loopdevices/ChoiceLists.h"

#include <algorithm>

#include "loopdevices/DeviceEditTarget.h"
#include "loopdevices/DeviceObjects.h"

namespace qor::loopdevices {

int TChoiceList::Add(std::string text, std::unique_ptr<TListObject> object) {
    if (!sorted_) {
        items_.push_back(Item{std::move(text), std::move(object)});
        return Count() - 1;
    }
    auto it = std::lower_bound(items_.begin(), items_.end(), text,
                               [](const Item& i, const std::string& t) { return i.text < t; });
    // In a sorted list a text occurs once: adding it again frees the old object, keeps the new one
    // and returns the existing index.
    if (it != items_.end() && it->text == text) {
        it->object = std::move(object);
        return static_cast<int>(it - items_.begin());
    }
    // Inserting shifts later entries, so indexes returned earlier can go stale: adding "B" to "A",
    // "C" returns 1 and moves "C" from 1 to 2.
    it = items_.insert(it, Item{std::move(text), std::move(object)});
    return static_cast<int>(it - items_.begin());
}

int TChoiceList::IndexOf(const std::string& text) const {
    if (sorted_) {
        auto it = std::lower_bound(items_.begin(), items_.end(), text,
                                   [](const Item& i, const std::string& t) { return i.text < t; });
        return (it != items_.end() && it->text == text) ? static_cast<int>(it - items_.begin()) : -1;
    }
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].text == text) return static_cast<int>(i);
    return -1;
}

void TDefObj::Apply() {
    if (Target) Target->MarkDefaultsModified();
}

void TLoopObj::Apply() {
    if (Target) Target->MarkDevicesModified();
}

void TDefUpdateObj::Apply() {
    TDefObj::Apply();
    if (!Target) return;
    Target->SetDefaultProperty(ModelID, PropertyName, std::to_string(NewValue));
    if (auto* d = Target->FindDefault(ModelID)) d->Modified = true;
}

void TDefDevTypeUpdateObj::Apply() {
    TDefObj::Apply();
    if (!Target) return;
    if (auto* d = Target->FindDefault(ModelID)) {
        d->SetTavIndex(NewValue);
        // Passes the index as the default holds it after SetTavIndex, not NewValue itself.
        Target->ChangeDefaultDeviceType(ModelID, d->TavIndex);
    }
}

void TLoopUpdateObj::Apply() {
    TLoopObj::Apply();
    if (!Target) return;
    Target->SetDeviceProperty(Loop, Address, PropertyName, std::to_string(NewValue));
    if (auto* d = Target->FindDevice(Loop, Address)) d->Modified = true;
}

void TLoopDevTypeUpdateObj::Apply() {
    TLoopObj::Apply();
    if (!Target) return;
    const auto* d = Target->FindDevice(Loop, Address);
    if (d == nullptr) return;
    Target->ChangeDeviceType(Loop, Address, d->ModelID, NewValue);
    // Looked up again so that the flag lands on the device held at this position after the change.
    if (auto* changed = Target->FindDevice(Loop, Address)) changed->Modified = true;
}

void TLoopModelUpdateObj::Apply() {
    TLoopObj::Apply();
    if (!Target) return;
    Target->AddDevicesFromDefault(Loop, Address, Count, NewValue, Target->GetDefaultTavIndex(NewValue));
}

}  // namespace qor::loopdevices
