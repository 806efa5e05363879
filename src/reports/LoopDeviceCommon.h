// What the loop-device reports share: the logical address text, the library lookups read once, the
// controllers that have devices, and the cabinet range of a selection.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/db/Query.h"
#include "reports/ReportFrame.h"

namespace qor::reports::loopreports {

inline constexpr int kLastCabinet = 64;

// "%2.2d%2.2d%4.4d" of cabinet, DOV address and device address.
std::string LogicalAddress(long long cabinet, long long dovAddress, long long deviceAddress);

// A small library table read once: key text to result text. A table the installation lacks gives none.
using Lookup = std::map<std::string, std::string>;
Lookup LoadLookup(const ReportContext& context, const std::string& table, const std::string& key,
                  const std::string& result);
// The result of the key, empty when it has none; the reference stays valid with the lookup.
const std::string& Find(const Lookup& lookup, const std::string& key);

// "first\nsecond": the two lines of a report cell, built in one piece.
std::string Lines(std::string_view first, std::string_view second);

// The (cabinet, slot) of every controller with a row in SENSOR.DB or MODULE.DB.
std::set<std::pair<long long, long long>> ControllersWithDevices(const ReportContext& context);

// The page title of every module slot (with flag "L") that has a DOV row, as GetModuleReportTitle gives
// it, read in one pass: (cabinet, slot) -> title.
std::map<std::pair<long long, long long>, std::string> ModuleReportTitles(const ReportContext& context);

// Binds, from `first` on, the cabinet range (the one cabinet, or 1 to 64 for 0) and the slot twice (for
// "(? = 0 OR slot = ?)").
void BindSelection(db::Query& query, int first, int cabinet, int slot);

}  // namespace qor::reports::loopreports
