/*
 * Holds the menu bar as one constant table and answers lookups over it. Menu and Item build the
 * rows, which are tied together by component name: a row's parent holds the name of the row it
 * hangs under, and the bar's own menus leave it empty. MainMenuEntries hands out the whole table,
 * FindMenuEntry picks one row by name, and MenuPath climbs from a row through its parents to spell
 * out where a command sits. The table is built at compile time and cannot change, so pointers and
 * views into it stay valid for the whole run.
 */
#include "workspace/MainMenu.h"

#include <array>
#include <string>

namespace qor::workspace {

namespace {

// Builds a row that opens a submenu, which has no shortcut. The fourth argument is the hint here
// but the shortcut in Item, so turning a row from one kind into the other means rearranging its
// arguments, not just changing the helper's name.
constexpr MenuEntry Menu(std::string_view name, std::string_view parent, std::string_view caption,
                         std::string_view hint = {}, bool separatorAfter = false) {
    // The values are matched to MenuEntry by position. The first five members are all string
    // views, so a changed member order would still compile and put texts in the wrong places.
    return MenuEntry{name, parent, caption, {}, hint, separatorAfter, true};
}
// Builds a command row. A row with a hint or separator but no shortcut must pass {} for the places
// it skips, as Delete1 does for its shortcut and CloseMenuItem for both shortcut and hint.
constexpr MenuEntry Item(std::string_view name, std::string_view parent, std::string_view caption,
                         std::string_view shortcut = {}, std::string_view hint = {},
                         bool separatorAfter = false) {
    return MenuEntry{name, parent, caption, shortcut, hint, separatorAfter, false};
}

// Each submenu row stands before the rows that name it as parent. Parents are plain strings the
// compiler cannot check, so renaming a component means changing its children too, and for a menu
// of the bar also its constant in the header. The caption of Exit1 has to stay equal to
// kExitCaption. Captions may repeat, as "Con&figure..." does three times, so only the name can
// serve as a key. The array takes its size from the list, so rows can be added without adjusting a
// count.
constexpr auto kEntries = std::to_array<MenuEntry>({
    Menu("Project1", "", "&Project", "Project Related Commands"),
    Item("New1", "Project1", "&New...", "Ctrl+N", "Create a new project..."),
    Item("Open1", "Project1", "&Open...", "Ctrl+O", "Open project..."),
    Item("Save1", "Project1", "&Save...", "Ctrl+S"),
    Item("SaveAs1", "Project1", "Save &As..."),
    Item("CloseMenuItem", "Project1", "&Close", {}, {}, true),
    Item("miExport", "Project1", "&Export...", "Ctrl+E", "Export all project files..."),
    Item("miImport", "Project1", "I&mport...", "Ctrl+I", {}, true),
    Item("Delete1", "Project1", "&Delete... ", {}, "Delete a project version."),
    Item("ChangePassword1", "Project1", "Change &Password...", {}, {}, true),
    Item("miProject_Compare", "Project1", "Compa&re...", {}, {}, true),
    Item("Exit1", "Project1", "E&xit", {}, "Close the Application"),

    Menu("Configure1", "", "&Configure", "Configuration Utilities"),
    Item("Project2", "Configure1", "&Project...", {}, "Set the Project Parameters"),
    Item("Cabinet1", "Configure1", "&Cabinet...", "F5", "Define the Cabinet(s)"),
    Item("Groups", "Configure1", "&Objects...", "F6", "Configure devices"),
    Item("TimeControls", "Configure1", "&Time Controls..."),
    Item("NetworkRouting", "Configure1", "Network &Routing..."),
    Item("miMsgAnnunciationRouting", "Configure1", "Msg &Annunciation Routing"),
    Item("miCommandList", "Configure1", "Command &List..."),
    Item("miLogicalOutputs", "Configure1", "Logical O&utputs..."),
    Item("miCompanies", "Configure1", "Co&mpany..."),

    Menu("Rules1", "", "&Rules", "Rule Related Commands"),
    Item("EditRule1", "Rules1", "&Edit Rules..."),
    Item("Compile1", "Rules1", "&Compile...", "F7"),

    Menu("ToolsMenu", "", "&Tools", "Response Related Commands"),
    Menu("muDBConversion", "ToolsMenu", "&DB Conversion", {}, true),
    Item("muCreateAllDatabases", "muDBConversion", "All Databases...", "F8"),
    Item("muCreateQCPUDatabases", "muDBConversion", "Q-CPU Databases..."),
    Item("muCreateAllLoopControllerDatabases", "muDBConversion", "Loop Controller Databases..."),
    Item("miParlonCreateDbAll", "muDBConversion", "Q-PARLON Databases..."),
    Item("CreateQKEL1", "muDBConversion", "Q-&KEL Databases..."),
    Menu("SelectedDatabases1", "muDBConversion", "Selected Databases"),
    Item("muCreateSelectedLoopControllerDatabases", "SelectedDatabases1", "Loop Controller Databases..."),
    Item("miParlonCreateDbSelected", "SelectedDatabases1", "Q-PARLON Databases..."),
    Item("CreateSelectedQKELDatabases1", "SelectedDatabases1", "Q-&KEL Databases..."),
    Menu("muCorvelSeries", "ToolsMenu", "&Corvel Series"),
    Item("ConfigureBEMR", "muCorvelSeries", "Con&figure..."),
    Item("muConversion", "muCorvelSeries", "&Conversion"),
    Item("muMapping", "muCorvelSeries", "&Mapping..."),
    Item("muDiagnostics", "muCorvelSeries", "&Status / Diagnostics..."),
    Menu("muVelsor", "ToolsMenu", "A&nalog Addressable"),
    Item("ConfigureTOLK", "muVelsor", "Con&figure..."),
    Item("ssConversion", "muVelsor", "&Conversion"),
    Item("ssDiagnostics", "muVelsor", "&Status / Diagnostics..."),
    Menu("mnuOrvaneAnalog", "ToolsMenu", "&Orvane Analog", {}, true),
    Item("ConfigureVUN", "mnuOrvaneAnalog", "Con&figure..."),
    Item("VUNConversion", "mnuOrvaneAnalog", "&Conversion"),
    Item("VUNDiagnostics", "mnuOrvaneAnalog", "&Status / Diagnostics..."),
    Item("muBarcodeEntry", "ToolsMenu", "&Barcode Entry Tool...", {}, {}, true),
    Item("muUlo", "ToolsMenu", "&Ulodesk...", {}, {}, true),
    Item("muDownload", "ToolsMenu", "Co&mmunications...", "F9"),
    Item("Audio1", "ToolsMenu", "&Audio..."),

    Menu("ReportsMenu", "", "R&eports"),
    Item("CabinetsReport", "ReportsMenu", "&Cabinets..."),
    Item("CentralStationMessageReport1", "ReportsMenu", "CMS M&essaging Report"),
    Item("CompileReport", "ReportsMenu", "Compiler/Conversion &Messages..."),
    Item("LogicsReport", "ReportsMenu", "&Logic Group Membership..."),
    Menu("LoopControllerDevices1", "ReportsMenu", "Loop Controller &Devices"),
    Item("BarcodeWork", "LoopControllerDevices1", "Corvel: &Barcode Worksheet..."),
    Item("DetectorsModules1", "LoopControllerDevices1", "Corvel: &Detectors/Modules..."),
    Item("TOLKSensorsModules1", "LoopControllerDevices1", "A&nalog Addressable Devices..."),
    Item("VUNSensorsModules1", "LoopControllerDevices1", "&Orvane Analog Devices..."),
    Item("DOVReport", "ReportsMenu", "D&OV..."),
    Menu("miParlonSubMenu", "ReportsMenu", "&Parlon"),
    Item("miParlonAcctReport", "miParlonSubMenu", "&Accounts..."),
    Item("miParlonCMSAcctReport", "miParlonSubMenu", "&Receiver where used..."),
    Menu("miObjectRouting", "ReportsMenu", "Msg &Annunciation Routing"),
    Item("miDisplayGroupMembership", "miObjectRouting", "Msg &Annunciation Group Membership"),
    Item("miObjectAnnunciationCorrelation", "miObjectRouting", "&Object Annunciation Correlation"),
    Item("Objects", "ReportsMenu", "O&bjects..."),
    Item("ObjectsUnlabeled1", "ReportsMenu", "Objects &Without Labels..."),
    Item("ProjectConfiguration1", "ReportsMenu", "Project Con&figuration..."),
    Item("EventHistory1", "ReportsMenu", "Project &History..."),
    Menu("RuleRelated1", "ReportsMenu", "R&ule Related"),
    Item("miRulesandLabelsReport", "RuleRelated1", "Input/Output By R&ule..."),
    Item("miIOCorrelation", "RuleRelated1", "I&nput/Output Correlation..."),
    Item("miLabelsInRules", "RuleRelated1", "Object &In Rules..."),
    Item("miObjectsNotInRules", "RuleRelated1", "Unused Ob&ject Labels..."),
    Menu("SecurityAccessControl1", "ReportsMenu", "&Security and Access Control"),
    Item("SecurityDevicesnotinaPartition1", "SecurityAccessControl1",
         "&Security Devices not in a Partition..."),
    Item("NQKELBarcodeReport1", "SecurityAccessControl1", "Q-KEL &Barcode Worksheet..."),

    Menu("Options1", "", "&Options"),
    Item("Environment1", "Options1", "&Customize...", {}, {}, true),
    Item("ImportMicroCode1", "Options1", "&Import MicroCode..."),
    Item("CreateEmbrixFiles1", "Options1", "Export Gateway &Files..."),
    Item("ExportBrevantFile1", "Options1", "Export &Brevant File..."),

    Menu("Help1", "", "&Help", "How to use Tav"),
    Item("Contents1", "Help1", "&Help Topics", "F1", {}, true),
    Item("muAbout", "Help1", "&About..."),
});

}  // namespace

std::span<const MenuEntry> MainMenuEntries() { return kEntries; }

// Scans the table from the top for an exact, case-sensitive match. The result points into the
// static table, so the caller must not free it, and it is null for an unknown name.
const MenuEntry* FindMenuEntry(std::string_view name) {
    for (const auto& e : kEntries)
        if (e.name == name) return &e;
    return nullptr;
}

// Builds the path from the picked entry upwards, putting each parent in front. For
// "muCreateAllDatabases" it starts with "All Databases", becomes "DB Conversion > All Databases",
// and ends as "Tools > DB Conversion > All Databases".
std::string MenuPath(std::string_view name) {
    // Drops each "&" wherever it stands, then strips dots only while one is the last character, so
    // dots inside a caption survive.
    const auto shown = [](std::string_view caption) {
        std::string text;
        for (char c : caption)
            if (c != '&') text += c;
        while (text.ends_with('.')) text.pop_back();
        return text;
    };
    const MenuEntry* entry = FindMenuEntry(name);
    if (!entry) return std::string(name);
    std::string path = shown(entry->caption);
    // A few levels at most; the bound keeps a table with a loop from hanging the error's report.
    for (int depth = 0; depth < 8 && !entry->parent.empty(); ++depth) {
        // The deepest rows, those under "Selected Databases", need three of these steps, well
        // within the bound of eight.
        entry = FindMenuEntry(entry->parent);
        // A parent name that matches no row ends the climb, and the path built so far is still
        // returned.
        if (!entry) break;
        path = shown(entry->caption) + " > " + path;
    }
    return path;
}

}  // namespace qor::workspace
