// The rules of the analog loop family editor, without widgets: the card's controller, the grid rows and
// keys of both loops, the link codes that tie a multi-address model together, the room check before
// adding, placing, deleting and moving devices, the fixed rules of the family's special models, label
// typing and saving. Questions and messages go through the prompt service; nothing reaches the tables
// before Save. Qt-free; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ObjectKinds.h"
#include "loopdevices/LoopController.h"

namespace qor::loopdevices {

// Link codes of a grid row.
enum class LinkCode { None = 0, First = 1, Middle = 2, Last = 3, Single = 4 };

// The family's models with fixed rules.
inline constexpr std::int32_t kVunMonitorModel = 3225003;
inline constexpr std::int32_t kSixInputModel = 3225004;  // 3225005 .. 3225009 are its other addresses
inline constexpr std::int32_t kSixInputLastModel = 3225009;
inline constexpr std::int32_t kPersonalityModel = 3225024;  // 3225025 is its second address
inline constexpr std::int32_t kPersonalitySecondModel = 3225025;
inline constexpr std::int32_t kHeatPhotoModel = 3225027;
// A companion device stands this many keys above its device (in the second bank).
inline constexpr int kCompanionOffset = kAddressesPerBank;
inline constexpr int kCompanionTavIndex = core::objectkind::kIsolator;

// The Tav Indexes of the six devices of a six-input module for each of its 16 configurations.
const std::array<std::array<std::int32_t, 6>, 16>& SixInputConfigurations();
// The caption of a personality module's configuration; nullopt for codes without one.
std::optional<std::string> PersonalityCaption(int personality);
// Personality of a personality module placed or configured at `key`: choice 0 gives 1 at odd and 2 at
// even keys; any other choice gives 3, 4, 5, 6 for key mod 4 = 1, 2, 3, 0.
int PersonalityFor(int key, int choiceIndex);
// The four DIP switches (tags 1, 2, 4, 8) of a configuration value.
std::array<bool, 4> DipSwitches(int value);

// Typed characters of label fields. The grids' labels turn "%" into "@" as well; the model defaults'
// "Object Label" keeps it (a wildcard there) but also turns "[" and "]" into brackets.
enum class LabelField { DeviceGrid, ObjectLabel };
char TranslateLabelKey(char key, LabelField field);
// Applies one typed key to a label as the editors do: backspace removes the last character, another key
// is translated and appended unless the label already holds 40 characters and nothing is selected.
// Returns false when the key was dropped.
bool TypeLabelKey(std::string& label, char key, LabelField field, bool hasSelection = false);

class TVunEditor {
  public:
    TVunEditor(int cabinet, int slot, MarketSettings market);
    // The open project's market.
    TVunEditor(int cabinet, int slot);

    // Reads the card (database errors reach the caller) and computes every row's link code.
    void Load();

    TVunLoopController& Controller() { return *controller_; }
    const TVunLoopController& Controller() const { return *controller_; }
    int Cabinet() const { return controller_->Cabinet(); }
    int Slot() const { return controller_->Slot(); }
    int LoopCount() const { return controller_->LoopCount; }
    bool Market10() const { return market_.market10; }
    // Device rows of a loop grid: 127, or 254 with the second bank.
    int RowCount() const { return market_.market10 ? 2 * kAddressesPerBank : kAddressesPerBank; }
    static int KeyOfRow(int loop, int row) { return DeviceKey(loop, row); }
    static int RowOfKey(int loop, int key) { return key - DeviceKey(loop, 0); }
    // What the "Address" cell shows: the key, or 3000 + n / 4000 + n for row 127 + n of the second bank.
    static std::string AddressText(int loop, int row);

    // --- models ---
    // Addresses a model occupies (its tree node's children), 0 for a single-address model.
    int ModelAddressCount(std::int32_t modelID) const;
    int ModelAddressCount(const std::string& modelName) const;
    // The device's position within its model (1 for a single device, 2 when there is no device).
    int PositionAt(int loop, int key) const;
    // The first key of the group the device at `key` belongs to, and its last key; nullopt without one.
    std::optional<std::pair<int, int>> GroupOf(int loop, int key) const;

    // --- link codes ---
    LinkCode Link(int key) const;
    void SetLinkImage(int key, int count, int number);
    void RefreshLinkImage(int loop, int key);
    // Every row's code from its device, then the first rows' fixed groups of the multi-zone interfaces.
    void RefreshLoopLinks(int loop);

    // --- grid rules ---
    // "Delete Selected" and "Change Address" act on the first address of a first-bank device.
    bool CanDeleteOrMove(int loop, int row) const;
    // The model drop-down shows on first-bank rows that are empty or hold a model's first address.
    bool ModelChoiceAllowed(int loop, int row) const;
    bool DeviceTypeChoiceAllowed(int loop, int row) const;
    // Positions of the device type choices the drop-down keeps for a device of `modelID` (the
    // six-input module's addresses lose two), with the current index mapped into them.
    static std::vector<int> VisibleTypeChoices(std::int32_t modelID, int count, int& itemIndex);

    // --- adding ---
    int FindFreeRun(int loop, int n, int startRow) const;  // the run's first row, 0 when none
    int FindFreeRunAddress(int loop, int n) const;         // the run's first key, 0 when none
    struct Overlap {
        std::vector<std::string> lines;
        int start = 0;
        int stop = 0;
    };
    Overlap ListOverlappedDevices(int loop, int key, int n) const;
    // Asks what to do when `n` keys from `key` do not fit or would overwrite devices; the key to add at,
    // 0 when the user (or the lack of room) refused.
    int CheckRoomForDevices(int loop, int key, int n);
    struct AddResult {
        int firstKey = 0;  // where the copies went; 0 when nothing was placed
        int lastKey = 0;
        int addressesInLastCopy = 0;
    };
    // Places `count` copies of a model (by name) from the row of `key` on, after the room check. A
    // failure while placing is logged and shown; what was placed stays.
    AddResult AddModel(int loop, int key, const std::string& modelName, int count);

    // --- deleting ---
    // The question "Delete Selected" asks, and the last key it deletes; nullopt without a device.
    std::optional<std::pair<std::string, int>> DeleteSelectedQuestion(int loop, int key) const;
    // Deletes keys from..to, with the companions of personality modules.
    void DeleteDeviceRange(int loop, int from, int to);
    void DeleteAll(int loop);

    // --- moving ---
    // Moves the device group at `oldKey` to `newKey` (swapping with what is there); shows the refusal
    // and returns false when the move would split another model. Returns the key the group went to.
    std::optional<int> ChangeDeviceAddress(int loop, int oldKey, int newKey);

    // --- special models ---
    // The six-input module's configuration: the Tav Indexes of its six devices.
    void ApplySixInputConfiguration(int loop, int key, int configuration);
    // The personality module's configuration choice: both of its devices get the personality.
    void ApplyPersonalityChoice(int loop, int key, int choiceIndex);
    // Labels a device; a personality module's companion follows with "v" + label when asked.
    void SetDeviceLabel(int loop, int key, const std::string& label, bool companionFollows);

    // --- defaults ---
    // Takes another card's defaults for this card; its own stored defaults go at the next Save.
    void CopyDefaultsFrom(int cabinet, int slot);
    bool DefaultsCopied() const { return defaultsCopied_; }
    // Whether the project holds another card of the family.
    bool HasOtherFamilyCards() const;

    bool Modified() const;
    // Writes the card, its defaults and both loops in one transaction (with the removal of the stored
    // defaults after a copy); a failure leaves the tables as they were and reaches the caller.
    void Save(int style);

  private:
    void PlaceOne(int loop, int key, std::int32_t modelID, int count, int number);

    MarketSettings market_;
    std::unique_ptr<TVunLoopController> controller_;
    ModelTrees trees_;
    std::map<int, LinkCode> links_;
    bool defaultsCopied_ = false;
};

}  // namespace qor::loopdevices
