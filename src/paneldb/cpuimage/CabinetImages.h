// Where the cabinets' CPU images live and the facts of a cabinet that decide how its image is built: the
// file Cab<N>.bin in the WORK folder of the installation the alias TAV points at (N in decimal without
// leading zeros; an existing file of another letter case is the same image), the number of cabinets,
// and the CPU database version of each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/db/Session.h"

namespace qor::paneldb {

// "Cab3.bin".
std::string CabinetImageName(int cabinet);
// The image of the cabinet, found without regard to case; the spelling above when there is none.
std::filesystem::path CabinetImagePath(int cabinet, db::Session& session = db::Session::Default());
// The rows of CABINET.DB (cabinets are numbered 1 to this); 0 without the table.
int CabinetCount(db::Session& session = db::Session::Default());
// Deletes the image of every cabinet 1..CabinetCount that has one. A file that cannot be deleted is
// logged and stays.
void DeleteCabinetImages(db::Session& session = db::Session::Default());

// The cabinet's CPU database version: the "Recommended" rank of its Q-CPU code version when the builder
// knows it (core::kFirstCpuRank .. core::kLastCpuRank, 0x7E01 .. 0x8313), else its "Compatible with" rank; -1
// when neither is known. Says nothing to the user (the build tells once, core::GetCpuCodeVersionNumber).
std::int32_t QuietCpuDbVersion(int cabinet);

}  // namespace qor::paneldb
