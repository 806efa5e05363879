// Which settings window a rail module opens, from the cabinet window's "&DOV Config" button (on request)
// or right after the module is placed (automatic, when the user's preference for that kind asks for it),
// and the one window of this kind built here: the output module's circuit type.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "cabinet/CabinetModules.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

enum class DispatchMode { Automatic = 1, OnRequest = 2 };

enum class ModuleWindow {
    None,        // the type has no settings
    FixedParam,  // no window: "Param 1" := 2
    Amplifier,
    AudioUnit,
    FirePhone,
    CorvelEditor,
    VunEditor,
    TolkEditor,
    ZoneCard,
    OutputModule,  // the circuit-type window below
    Display,
    Dialer,
    AccessControl,
    // Not a kind: the number of kinds above, from which kModuleWindows is made. A new kind goes above it.
    Count,
};

struct DispatchEntry {
    ModuleWindow window = ModuleWindow::None;
    std::string caption;     // the window's caption
    std::string preference;  // the preference that opens it automatically; empty: it always opens
    int helpContext = 0;
    // False for a type the table does not know: it opens nothing, as a type without settings, and the test
    // of every library type names it, so a new module type gets its line before it ships.
    bool listed = true;
};

// Every kind, for those who check that each one's window is there; made from the enumeration, so a new kind
// is checked without a line of its own.
inline constexpr auto kModuleWindows = [] {
    std::array<ModuleWindow, static_cast<std::size_t>(ModuleWindow::Count)> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<ModuleWindow>(i);
    return all;
}();

// The name under which a subsystem registers the settings window of a kind ("CorvelEditor"); empty for
// None, FixedParam, OutputModule and Dialer, which the cabinet window handles itself.
std::string_view ModuleWindowName(ModuleWindow window);

// The first line of the dispatch table that matches the type; a type no line matches is not `listed`.
DispatchEntry DispatchFor(std::string_view type, const LoopControllerNames& names);
// Whether the window opens in that mode; `preference` is the value of the entry's preference.
bool OpensIn(const DispatchEntry& entry, DispatchMode mode, bool preference);
// The plain message shown for a window that is not part of the program yet.
std::string NoSettingsWindowText(std::string_view type);

// The question asked before a dialer module's receivers and accounts go with it: when it is removed
// or replaced by a module of another kind. Empty when nothing is to be asked.
std::string DialerChangeQuestion(std::string_view oldType, std::string_view newType);

// The output module's circuit type ("Param 1" of its row): 1 local-energy municipal box, 2 three
// reverse-polarity circuits, 3 one reverse-polarity circuit.
inline constexpr const char* kOpsTypeCaptions[] = {
    "Local Energy Municipal Box", "Three Reverse Polarity Circuit", "Single Reverse Polarity Circuit"};
// The stored type; an empty "Param 1" is given the first type.
int OpsModuleType(int cabinet, int slot, db::Session& session = db::Session::Default());
void SetOpsModuleType(int cabinet, int slot, int type, db::Session& session = db::Session::Default());

}  // namespace qor::cabinet
