// The main window's menu bar as data: every entry with its component name, caption, shortcut and hint,
// in menu order. The window builds its menus from this table and the enable rules address entries by
// component name, so the rules are tested without a widget.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qor::workspace {

struct MenuEntry {
    std::string_view name;           // component name ("New1"); the key of the enable rules
    std::string_view parent;         // "" for a menu of the bar, else the component it drops down from
    std::string_view caption;        // "&" marks the access key
    std::string_view shortcut = {};  // "Ctrl+N", "F5", ...
    std::string_view hint = {};
    bool separatorAfter = false;
    bool isMenu = false;  // opens a submenu (or is a menu of the bar)
};

std::span<const MenuEntry> MainMenuEntries();
const MenuEntry* FindMenuEntry(std::string_view name);
// What the user picked, as the menus show it: "Build > All Databases" (access keys and the trailing dots
// left out); the name itself for an entry the menus do not have.
std::string MenuPath(std::string_view name);

// The menus of the bar.
inline constexpr std::string_view kProjectMenu = "Project1";
inline constexpr std::string_view kConfigureMenu = "Configure1";
inline constexpr std::string_view kRulesMenu = "Rules1";
inline constexpr std::string_view kToolsMenu = "ToolsMenu";
inline constexpr std::string_view kReportsMenu = "ReportsMenu";
inline constexpr std::string_view kOptionsMenu = "Options1";
inline constexpr std::string_view kHelpMenu = "Help1";

// The caption after which the recent-project entries follow.
inline constexpr std::string_view kExitCaption = "E&xit";

}  // namespace qor::workspace
