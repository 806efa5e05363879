// Rail modules of a bench's installed project (InstalledProject.h) placed through the cabinet window's
// module routine and configured through their windows' own logic, as a user sets them up: dialers with
// receivers and accounts, access-control modules with card readers and keypads, analog loop cards with
// detectors and modules. Each throws naming what was refused.
#pragma once

#include <string_view>

namespace qor::bench {

// A module of `type` placed in the slot of the cabinet.
void PlaceModule(int cabinet, int slot, std::string_view type);

// A dialer placed in the slot, configured as its window configures one: `receivers` receivers of the first
// protocol the module offers (each with its default messages and a phone number), then `accounts` accounts
// spread over them, each with its own label and central-station number and its pseudo point.
void AddDialer(int cabinet, int slot, int receivers, int accounts);

// An access-control module placed in the slot with `devices` devices, alternately card-reader controllers
// and keypad displays, labelled, and closed as its window closes (every device's objects written).
void AddAccessControl(int cabinet, int slot, int devices);

// An analog loop card placed in the slot with `detectors` photoelectric detectors and `modules` relay
// modules added by its editor and saved.
void AddAnalogLoop(int cabinet, int slot, int detectors, int modules);

}  // namespace qor::bench
