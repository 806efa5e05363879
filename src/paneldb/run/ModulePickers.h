// The module pickers before a database conversion of one family: the dialer modules, the
// access-controller modules or the loop controllers of the project, one grid row each, ticked by the
// user; the ticked rows become the run's work items.
//
// Every row keeps the (cabinet, slot) it was made from and the result is taken from those, never read
// back from the label texts: a label holding "(" or a cabinet number of three digits would name
// another module.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Session.h"

namespace qor::paneldb {

enum class PickerFamily { Dialers, AccessControllers, LoopControllers };

inline constexpr int kPickerColumns = 4;
inline constexpr const char* kPickerTitles[kPickerColumns] = {"Convert", "Cabinet Label (Number)",
                                                              "DOV Label (Slot Position)", "DOV Type"};
inline constexpr const char* kTicked = "X";

struct TPickerRow {
    std::int32_t cabinet = 0;
    std::int32_t slot = 0;
    std::array<std::string, kPickerColumns> cells{};
    bool Ticked() const { return cells[0] == kTicked; }
};

using TModulePick = std::pair<std::int32_t, std::int32_t>;  // cabinet, slot

class TModulePicker {
  public:
    explicit TModulePicker(PickerFamily family, db::Session& session = db::Session::Default());

    // The form's caption; the dialer reports give their own.
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }
    PickerFamily Family() const { return family_; }

    // Reads the family's modules. A failure leaves no rows and raises with the family's words added.
    void Load();
    bool HasRows() const { return !rows_.empty(); }
    const std::vector<TPickerRow>& Rows() const { return rows_; }

    // A click on a row's first cell toggles it; the two buttons clear or tick every row.
    void Toggle(std::size_t row);
    void ClearAll();
    void CheckAll();

    // OK: the ticked rows in grid order become the result (replacing an earlier one).
    void Accept();
    // The result of the last Accept; empty before one (nothing ticked, or cancelled).
    const std::vector<TModulePick>& Selected() const { return selected_; }
    int GetSelectedCount() const { return static_cast<int>(selected_.size()); }
    // Raise "Index Out Of Range In Get Cabinet Number." (or "... Slot Number.") outside 0 .. count - 1.
    std::int32_t GetCabinetNumber(int index) const;
    std::int32_t GetSlotNumber(int index) const;

  private:
    PickerFamily family_;
    db::Session& session_;
    std::string caption_;
    std::vector<TPickerRow> rows_;
    std::vector<TModulePick> selected_;
};

}  // namespace qor::paneldb
