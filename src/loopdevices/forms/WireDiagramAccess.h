// What the wiring diagram's side dialogs (search, unmatched list, accompanying data) use of the diagram
// they serve. The diagram implements it and opens the dialogs, so the dialogs see only this.
#pragma once

#include "loopdevices/CorvelMatching.h"
#include "loopdevices/CorvelSearch.h"

namespace qor::loopdevices {

class TruDataSheet;

class IWireDiagram {
  public:
    virtual TSearchParams& SearchParams() = 0;
    // The search step (F3) with the current parameters.
    virtual void SearchNext() = 0;
    virtual TCorvelMapping& Mapping() = 0;
    virtual bool MatchByAddress() const = 0;
    virtual TruDataSheet* DataSheet() = 0;
    virtual const AssociatedCodes& Codes() const = 0;
    virtual void ApplyCodes(const AssociatedCodes& codes) = 0;  // shown, not kept
    virtual void SaveCodes(const AssociatedCodes& codes) = 0;   // kept, not shown
    virtual AssociatedCodes SavedCodes() const = 0;

  protected:
    ~IWireDiagram() = default;
};

}  // namespace qor::loopdevices
