// Adding many detectors or modules to one loop of a Corvel card at once: the rows of the bulk-add
// dialogs (one kind of device per row with its quantity), the choices each column offers, the running
// count of the loop's remaining addresses, and the creation. Every quantity counts from the moment it
// is in a row, however it got there; a request larger than the free addresses is refused before
// anything is written, and the whole request is written in one change. No Qt.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "loopdevices/CorvelEditor.h"

namespace qor::loopdevices {

inline constexpr int kBulkRows = 39;
inline constexpr const char* kInvalidQuantityMessage = "Invalid data was entered in the Quantity field";
inline constexpr const char* kHalfFilledRowMessage =
    "All of the fields in a row must be filled in!\rDevices where not created!";
// The surplus message: "...exceeds 250\r( by n )".
std::string QuantityExceedsMessage(int surplus);

// The count of a dialog's rows.
struct BulkCount {
    int used = 0;                  // keys in use plus the quantities asked for
    int remaining = 0;             // 125 - used (negative when over)
    std::vector<int> invalidRows;  // rows whose quantity is not a number
    bool Over() const { return used > 125; }
};

// One entry row of "Add Detectors to Loop" (cell texts).
struct BulkDetectorRow {
    std::string detectorType, model, base, personality, quantity;
};
// One entry row of "Add Modules To Loop".
struct BulkModuleRow {
    std::string deviceType, model, personality, quantity;
    bool dual = false;  // "x2": each device takes two keys
};

class TAddSensors {
  public:
    // personalityColumn: the editor keeps the detectors' personality column.
    TAddSensors(TCorvelEditor& editor, int loop, bool personalityColumn);

    // (Model, Model Description) of the detector models offered.
    const std::vector<std::pair<std::string, std::string>>& Models() const { return models_; }
    // Base descriptions of BASE.DB in code order.
    std::vector<std::string> Bases() const;
    // Personality texts offered for the row's model (code 1 always, code 3 for duct-capable models).
    std::vector<std::string> Personalities(const std::string& model) const;
    // Whether the base cell of a row with this model may be chosen.
    static bool BaseChoosable(const std::string& model) { return model != "CRVA-IM" && model != "CRVA-SD"; }

    // The user chose `caption` in column 1 (type), 2 (model), 3 (base) or 4 (personality) of the row;
    // `quantity` is the quantity spin edit's value.
    void Choose(int row, int column, const std::string& caption, int quantity);
    void SetQuantity(int row, const std::string& text) {
        rows_.at(static_cast<std::size_t>(row)).quantity = text;
    }
    void ClearRow(int row) { rows_.at(static_cast<std::size_t>(row)) = {}; }
    const BulkDetectorRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    bool PersonalityColumn() const { return personalityColumn_; }

    BulkCount Count() const;
    // The first row with some but not all cells filled; -1 when none.
    int HalfFilledRow() const;
    // Adds every row's detectors. Refuses (with the message, nothing written) a half-filled row or
    // more devices than free keys; false then.
    bool Create();

  private:
    std::string BaseText(int code) const;
    int BaseCode(const std::string& text) const;

    TCorvelEditor& editor_;
    int loop_;
    bool personalityColumn_;
    std::vector<std::pair<std::string, std::string>> models_;
    std::vector<BulkDetectorRow> rows_;
};

// Device types offered by class: (class, types).
using DeviceTypeMenu = std::vector<std::pair<std::string, std::vector<std::string>>>;

class TAddModules {
  public:
    TAddModules(TCorvelEditor& editor, int loop, bool market12or13);

    const DeviceTypeMenu& DeviceTypes() const { return deviceTypes_; }
    std::vector<std::string> Models(const std::string& deviceType) const;
    // "code - description" of each cross-check row of type and model.
    std::vector<std::string> Personalities(const std::string& deviceType, const std::string& model) const;

    void Choose(int row, int column, const std::string& caption, int quantity);
    void SetQuantity(int row, const std::string& text) {
        rows_.at(static_cast<std::size_t>(row)).quantity = text;
    }
    void ClearRow(int row) { rows_.at(static_cast<std::size_t>(row)) = {}; }
    const BulkModuleRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

    BulkCount Count() const;
    int HalfFilledRow() const;
    bool Create();

  private:
    std::string PersonalityText(const std::string& code) const;

    TCorvelEditor& editor_;
    int loop_;
    DeviceTypeMenu deviceTypes_;
    std::vector<BulkModuleRow> rows_;
};

// A quantity cell's number; -1 when blank, -2 when not a number.
int ParseQuantity(const std::string& text);

}  // namespace qor::loopdevices
