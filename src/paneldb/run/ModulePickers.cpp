// The module pickers.
#include "paneldb/run/ModulePickers.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"

namespace qor::paneldb {

namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// Lists the project's modules of one family as grid rows, lets the user tick them, and turns the
// ticks into (cabinet, slot) pairs. Load fills the rows from one of two queries that share a
// column order, Toggle, ClearAll and CheckAll change only the first cell, and Accept copies the
// ticked rows into the result. The index getters read that result, not the grid, so ticks count
// only after Accept.
constexpr std::int64_t kFirstDialerValue = 2561, kLastDialerValue = 2564;
constexpr std::int64_t kAccessControllerValue = 2816;

// The number is padded to two digits but not cut: 3 gives " (03)" and 123 gives " (123)".
std::string Labelled(const std::string& label, std::int64_t number) {
    char text[32];
    std::snprintf(text, sizeof text, " (%2.2d)", static_cast<int>(number));
    return label + text;
}

}  // namespace

TModulePicker::TModulePicker(PickerFamily family, db::Session& session) : family_(family), session_(session) {
    switch (family) {
        case PickerFamily::Dialers:
            caption_ = "Select Parlons for Database Conversion";
            break;
        case PickerFamily::AccessControllers:
            caption_ = "Select Q-KELs for Database Conversion";
            break;
        case PickerFamily::LoopControllers:
            caption_ = "Select Loop Controllers for Database Conversion";
            break;
    }
}

// Replaces the rows and with them all ticks, while the result of an earlier Accept stays.
void TModulePicker::Load() {
    rows_.clear();
    try {
        std::string sql;
        if (family_ == PickerFamily::LoopControllers) {
            // The left joins keep a loop controller whose cabinet or module row is missing. The
            // function flag is tested in the join condition for the same reason: in a WHERE clause
            // it would drop the controllers without a module row.
            sql = "SELECT l.\"Cabinet Number\", l.\"Slot Position\", c." + cabinetfield::kCabinetLabel +
                  ", d." + dovfield::kDovLabel +
                  ", "
                  "d." +
                  dovfield::kDovType + " FROM \"LPC.DB\" l LEFT JOIN \"CABINET.DB\" c ON c." +
                  cabinetfield::kCabinetNumber +
                  " = "
                  "l.\"Cabinet Number\" LEFT JOIN \"DOV.DB\" d ON d." +
                  dovfield::kCabinetNumber +
                  " = l.\"Cabinet Number\" "
                  "AND "
                  "d." +
                  dovfield::kSlotPosition + " = l.\"Slot Position\" AND d." + dovfield::kFunctionFlag +
                  " = ?1 ORDER BY "
                  "l.\"Cabinet Number\", l.\"Slot Position\"";
        } else {
            // The inner join leaves out modules whose cabinet has no row in CABINET.DB, unlike the
            // loop controllers' query.
            sql = "SELECT d." + dovfield::kCabinetNumber + ", d." + dovfield::kSlotPosition + ", c." +
                  cabinetfield::kCabinetLabel + ", d." + dovfield::kDovLabel +
                  ", "
                  "d." +
                  dovfield::kDovType + " FROM \"DOV.DB\" d JOIN \"CABINET.DB\" c ON c." +
                  cabinetfield::kCabinetNumber +
                  " = "
                  "d." +
                  dovfield::kCabinetNumber + " WHERE d." + dovfield::kFunctionFlag + " = ?1 AND d." +
                  dovfield::kCcuDovValue +
                  " BETWEEN ?2 AND "
                  "?3 "
                  "ORDER BY d." +
                  dovfield::kCabinetNumber + ", d." + dovfield::kSlotPosition;
        }
        db::Query q("TAV_WORK", sql, session_);
        q.SetParam(1, "L");
        // Only the second query has parameters 2 and 3. For access controllers both bounds are
        // 2816, so the BETWEEN becomes an equality; dialers take 2561 to 2564.
        if (family_ != PickerFamily::LoopControllers) {
            const bool dialers = family_ == PickerFamily::Dialers;
            db::BindValues(q,
                           {dialers ? kFirstDialerValue : kAccessControllerValue,
                            dialers ? kLastDialerValue : kAccessControllerValue},
                           2);
        }
        q.Open();
        // Both queries return cabinet, slot, cabinet label, module label and type in this order,
        // so one loop serves them. Cell 0 is left empty, so every row starts unticked.
        for (q.First(); !q.Eof(); q.Next()) {
            TPickerRow row;
            row.cabinet = static_cast<std::int32_t>(q.Fields(0).AsInteger());
            row.slot = static_cast<std::int32_t>(q.Fields(1).AsInteger());
            row.cells[1] = Labelled(q.Fields(2).AsString(), row.cabinet);
            row.cells[2] = Labelled(q.Fields(3).AsString(), row.slot);
            row.cells[3] = q.Fields(4).AsString();
            rows_.push_back(std::move(row));
        }
    } catch (const std::exception& e) {
        // Rows read before the failure are dropped, so the grid never shows part of a list.
        rows_.clear();
        const char* words = family_ == PickerFamily::Dialers ? " In Select Parlon Create."
                            : family_ == PickerFamily::AccessControllers
                                ? " In Select KEL Create."
                                : " In Select Loop Controllers Create.";
        throw std::runtime_error(std::string(e.what()) + words);
    }
}

void TModulePicker::Toggle(std::size_t row) {
    // A row number outside the grid is ignored rather than raised.
    if (row >= rows_.size()) return;
    auto& cell = rows_[row].cells[0];
    cell = cell == kTicked ? "" : kTicked;
}

void TModulePicker::ClearAll() {
    for (auto& row : rows_) row.cells[0].clear();
}

void TModulePicker::CheckAll() {
    for (auto& row : rows_) row.cells[0] = kTicked;
}

void TModulePicker::Accept() {
    // Clearing first makes a second Accept replace the result; with nothing ticked it ends empty.
    selected_.clear();
    for (const auto& row : rows_)
        if (row.Ticked()) selected_.emplace_back(row.cabinet, row.slot);
}

std::int32_t TModulePicker::GetCabinetNumber(int index) const {
    // The negative test must come before the cast below, which would turn -1 into a huge index.
    if (index < 0 || index >= GetSelectedCount())
        throw std::out_of_range("Index Out Of Range In Get Cabinet Number.");
    return selected_[static_cast<std::size_t>(index)].first;
}

std::int32_t TModulePicker::GetSlotNumber(int index) const {
    if (index < 0 || index >= GetSelectedCount())
        throw std::out_of_range("Index Out Of Range In Get Slot Number.");
    return selected_[static_cast<std::size_t>(index)].second;
}

}  // namespace qor::paneldb
