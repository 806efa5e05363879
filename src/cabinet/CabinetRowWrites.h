// Writes of the cabinets' and slots' rows that other subsystems ask for: the code versions and the
// message-annunciation groups core's routines set through the writers the registration installs
// (core/CabinetWrites.h), the class-A audio wiring flags the project parameters follow, and the module rows
// of an emptied slot.
#pragma once

#include <optional>
#include <string_view>

#include "core/CabinetWrites.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

// The versions (see SetCabinetVersionFields) into one cabinet's row, or into every cabinet's in one
// transaction (joining the session's running one).
void SetCabinetsVersionFields(std::string_view databaseName, std::optional<int> cabinet,
                              const core::CabinetVersions& versions,
                              db::Session& session = db::Session::Default());

// Every output of one cabinet (or of every cabinet) that shows a message-annunciation group shows `group`.
void SetCabinetsAnnunciationGroup(std::string_view databaseName, std::optional<int> cabinet, int group,
                                  db::Session& session = db::Session::Default());

// What the registration installs for core.
core::CabinetWriters CabinetWritersForCore();

// Every cabinet's "Audio Class Wiring" (work directory): its audio wiring kind is 1
// (core::GetCabinetAudioWiringKind) and PV_PROJ.DB's "Audio Class" is "A"; False otherwise.
void UpdateAudioClassWiring(db::Session& session = db::Session::Default());

// Empties the module rows of the slot in the work directory (of that function flag, or of every flag with
// "B"): the DOV type becomes "None" and the label, address, values and parameters NULL. True when a row
// changed.
bool ClearSlotModules(int cabinet, int slot, std::string_view functionFlag);

}  // namespace qor::cabinet
