// The write operations of mapping a Corvel loop: accepting what the loop reported into the project's
// expected devices (a new device with its object, a moved address, a dual pair), committing the
// project's data to the device found (its serial number only), and moving an expected device to
// another address with its object and group memberships. Each operation is one transaction over the
// device, object, membership, base-default and actual tables: when any write fails nothing of it
// stays, the failure is reported and the loop is read again, so no device is ever left at the
// temporary swap address. The mapping's lists and match tables and the card's address maps follow
// every committed change. The choices a user makes (an address, a device type) come through
// IMappingChoices. Qt-free; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loopdevices/CommonDeviceFuncs.h"
#include "loopdevices/CorvelMatching.h"

namespace qor::db {
class Table;
}

namespace qor::loopdevices {

// Where an expected device waits while two devices swap addresses: outside every loop range.
inline constexpr int kSwapAddress = 2112;

inline constexpr const char* kNoFreeAddressText =
    "All possible addresses are already assigned for this loop!\r\n\r\nEither match actual data with "
    "unmatched expected data or delete the unmatched expected data.";
inline constexpr const char* kModelMismatchText = "Actual and Expected Model type mismatch!";
inline constexpr const char* kDualSingleText = "Can not assign a Dual and Single address modules";

// One device type a module may take, as the device-type dialog lists it.
struct DevTypeRow {
    std::string deviceType;
    int personality = 0;
    std::string personalityDescription;
    bool defaultForPersonality = false;
    bool defaultDeviceType = false;
};

// The device types an actual module may take: for the second half of a pair (`dualAddress` its pair
// number) the partners of its first half's key ("UM0" without a first half), else the rows of its
// model; in device-type order.
std::vector<DevTypeRow> QueryValidDeviceTypes(int cabinet, int slot, bool isSecondHalf,
                                              const std::string& model, int dualAddress);
// The row the dialog starts on; -1 for an empty list. `preferred` is the personality the loop
// reported when it is to count.
int PreselectDeviceType(const std::vector<DevTypeRow>& rows, int personality, const std::string& deviceType,
                        std::optional<int> preferred, bool actualAddressGiven);

// What a device-type choice starts from and offers.
struct DevTypeRequest {
    int cabinet = 0, slot = 0;
    bool isSecondHalf = false;
    std::string model;
    std::optional<int> preferredPersonality;
    int actualAddress = 0, dualAddress = 0;
    std::vector<DevTypeRow> rows;
    int preselected = -1;
};

class IMappingChoices {
  public:
    virtual ~IMappingChoices() = default;
    // The address picker started on `current`; `current` again when the user cancels.
    virtual int PickAddress(int current, int loop, int kind, const CorvelAddressMaps& maps) = 0;
    // The device-type dialog on the request's rows, its preselection selected; the chosen row, or
    // nullopt when the user cancels. "AutoAssign Device Types" ticked in it is set into `autoTypes`.
    virtual std::optional<int> PickDeviceType(const DevTypeRequest& request, bool& autoTypes) = 0;
};

// Held while Accept All or Commit All walks the loop: the tables every device's change writes stay
// open, so that each change finds their files attached where the last one left them instead of letting
// them all go and attaching them again. Each device is still its own all-or-nothing change.
class TAcceptTablesHeld {
  public:
    TAcceptTablesHeld();
    ~TAcceptTablesHeld();
    TAcceptTablesHeld(const TAcceptTablesHeld&) = delete;
    TAcceptTablesHeld& operator=(const TAcceptTablesHeld&) = delete;

  private:
    std::vector<std::unique_ptr<db::Table>> tables_;
};

class TCorvelAccept {
  public:
    TCorvelAccept(TCorvelMapping& mapping, CorvelAddressMaps& maps, TCommonDeviceFuncs& funcs,
                  IMappingChoices& choices)
        : mapping_(mapping), maps_(maps), funcs_(funcs), choices_(choices) {}

    // The diagram's options "AutoAssign Device Address" and "AutoAssign Device Types".
    bool AutoAddress = false;
    bool AutoDeviceTypes = false;

    // Accepts the reported device of the short address. True when it was written; false when it
    // stopped (a refusal, a cancelled choice, a failure). Accept All goes on either way.
    bool AcceptActual(int shortAddress, bool byAddress);
    // Commits the expected device to the reported one. `shownExpectedAddress` is the expected address
    // the data sheet shows (0: none), used when the sheet is visible. For the second half of a pair
    // matched by serial number the commit moves to the first half, whose short address is kept in
    // CommittedShortAddress.
    bool CommitExpected(int shortAddress, bool byAddress, bool sheetVisible, int shownExpectedAddress);
    // Offers the address picker for the matched expected device and moves it there.
    bool ChangeExpectedAddress(int shortAddress, bool byAddress);

    // Every reported device in turn; the number written.
    int AcceptAll(bool byAddress);
    int CommitAll(bool byAddress);

    int CommittedShortAddress = -1;
    // Set when a failed operation made the loop be read again: the diagram rebuilds its lines.
    bool Reloaded = false;

  private:
    struct Work;
    bool Run(const char* what, const std::function<bool(Work&)>& body);
    int PickDeviceAddress(int current, int kind, bool automatic);
    bool ChooseDeviceType(bool automatic, int& personality, std::string& deviceType, bool isSecondHalf,
                          const std::string& model, int actualPersonality, int actualAddress,
                          int dualAddress);
    bool AcceptDetector(Work& w, const TADevice& a, const TEDevice* e, int address);
    bool AcceptModule(Work& w, const TADevice& a, const DualPartners& p, int address, int personality,
                      const std::string& deviceType);
    bool ResolveAddressConflict(Work& w, int kind, int currentAddress, int newAddress);
    void MoveDevice(Work& w, int kind, int from, int to);
    void WriteObject(Work& w, int oldAddress, int address, int ccu, int tav);
    void SetActualState(Work& w, const TADevice& a, int state);
    void Reload();

    TCorvelMapping& mapping_;
    CorvelAddressMaps& maps_;
    TCommonDeviceFuncs& funcs_;
    IMappingChoices& choices_;
};

}  // namespace qor::loopdevices
