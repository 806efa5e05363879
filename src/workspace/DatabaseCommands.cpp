// The main window's database commands (Tools, DB Conversion): their checks, their work lists and the
// conversion stamp after a build. The builds themselves run in the panel database builder, reached
// through the registry.
#include <exception>
#include <optional>
#include <system_error>

#include "core/CodeVersions.h"
#include "core/FeatureRequirements.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "core/RuleCompileOutput.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "workspace/MainFormLogic.h"
#include "workspace/ModulePicking.h"
#include "workspace/WorkspaceInternal.h"

namespace qor::workspace {

namespace ofield = core::objectfield;

namespace {

using WorkItem = core::SubsystemRegistry::ConversionWorkItem;

constexpr std::string_view kUncompiledConversions =
    "Rules Compilation must be performed prior to dB Conversions!";
constexpr std::string_view kUncompiledConversion =
    "Rules Compilation must be performed prior to dB Conversion!";
constexpr const char* kFeaturesUnsupported =
    "Features are not supported by selected level of MicroCode!\r\nCannot perform DB Conversion.";
constexpr const char* kCpuConversionRefused =
    "Q-CPU dB Conversion cannot be performed because of errors that were encountered during Rules "
    "Compilation!\r\nCheck the Compiler/Conversion Report for more details.";
constexpr const char* kNoBuilder = "The panel database builder is not part of this program.";
constexpr const char* kNoPicker = "The module selection is not part of this program.";
constexpr const char* kNoCompiler = "The rule compiler is not part of this program.";
constexpr int kDialerTavIndex = core::objectkind::kDialer;
// The kinds of work item the main window makes.
constexpr int kAccessModule = 0, kDialer = 1, kLoopFamily = 2, kLoopController = 4, kCpuImages = 5;
// The features the CPU code must support before any image is built.
constexpr int kConversionFeatures = 1;

// (cabinet, slot) of every row of a table in key order, as items of one kind; a missing table gives none.
void AddRows(std::vector<WorkItem>& items, db::Session& session, const char* table, const char* cabinetField,
             const char* slotField, int kind, std::string_view filter = {}) {
    db::Table t("TAV_WORK", table, session);
    if (!filter.empty()) {
        t.SetFilter(filter);
        t.SetFiltered(true);
    }
    if (!t.OpenReadOnlyIfExists()) return;
    for (t.First(); !t.Eof(); t.Next())
        items.push_back({static_cast<int>(t.FieldByName(cabinetField).AsInteger()),
                         static_cast<int>(t.FieldByName(slotField).AsInteger()), kind});
}

void AddDialers(std::vector<WorkItem>& items, db::Session& session) {
    if (!db::Table("TAV_WORK", "OBJECT.DB", session).Exists()) return;
    db::Query q("TAV_WORK",
                "SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition +
                    " FROM \"OBJECT.DB\" WHERE " + ofield::kFunctionFlag + " = ?1 AND " + ofield::kTavIndex +
                    " = ?2 ORDER BY " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                    ofield::kDeviceAddress,
                session);
    db::BindValues(q, {"L", kDialerTavIndex});
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        items.push_back(
            {static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()), kDialer});
}

ModulePicker& Picker() {
    static ModulePicker picker;
    return picker;
}

// The picked modules as items of one kind; none (and a message) without a picker.
std::vector<WorkItem> PickedItems(PickedModules family, int kind) {
    std::vector<WorkItem> items;
    if (!Picker()) {
        ui::Prompt().MessageDlg(kNoPicker, ui::MsgKind::Information, ui::MsgButton::OK);
        return items;
    }
    for (const auto& [cabinet, slot] : Picker()(family)) items.push_back({cabinet, slot, kind});
    return items;
}

bool MarketKind12or13() { return core::ProjectDataExists() && core::ProjectData().IsMarket12or13(); }
bool MarketKind3or4() { return core::ProjectDataExists() && core::ProjectData().IsMarket3or4(); }

}  // namespace

bool MainFormLogic::CodeVersionsRefuse(bool powerMonitors) {
    if (core::VerifyCabinetCodeVersions()) return true;
    return powerMonitors && MarketKind12or13() && !core::CheckACPowerMonitors(session_);
}

void MainFormLogic::RunDatabaseConversion(const std::vector<WorkItem>& items, bool stamp) {
    // A compile that stopped half way left tables of two compiles: nothing is built from them, whatever
    // the command (core/RuleCompileOutput.h).
    if (!core::RuleCompileOutputWhole(dirs_.workDirectory)) {
        ui::Prompt().Beep();
        SetPrecompileRequired(true);
        ui::Prompt().MessageDlg(std::string(core::kCompileUnfinishedMessage), ui::MsgKind::Error,
                                ui::MsgButton::OK);
        return;
    }
    // Rules edited since their last compile would be built as they were compiled: the user is asked
    // whether to compile first; once they compile, the build asked for goes on.
    if (core::RulesChangedSinceCompile(dirs_.workDirectory, session_)) {
        const ui::ModalResult answer = ui::Prompt().MessageDlg(
            std::string(core::kRulesChangedBuildQuestion), ui::MsgKind::Warning, ui::MsgButton::YesNoCancel);
        if (answer == ui::ModalResult::Yes) {
            const auto* compile = registry_.GetRuleCompile();
            if (!compile) {
                ui::Prompt().MessageDlg(kNoCompiler, ui::MsgKind::Information, ui::MsgButton::OK);
                return;
            }
            // A compile that stopped (an error, the user's No to its questions) builds nothing; it has said
            // why.
            if (!(*compile)() || core::RulesChangedSinceCompile(dirs_.workDirectory, session_) ||
                !core::RuleCompileOutputWhole(dirs_.workDirectory))
                return;
        } else if (answer != ui::ModalResult::No) {
            return;
        }
    }
    const core::SubsystemRegistry::DatabaseConversion* run = registry_.GetDatabaseConversion();
    if (!run) {
        ui::Prompt().MessageDlg(kNoBuilder, ui::MsgKind::Information, ui::MsgButton::OK);
        return;
    }
    // The stamp says when the images were last made: an image the run did not put in place (a build
    // that failed keeps the previous set) leaves it as it was. The version's row takes it when the work
    // copy is saved (TakeConversionStamp, RegisterSave).
    const auto written = [this] {
        std::error_code ec;
        const auto image = fs::ResolveNoCase(dirs_.workDirectory, "CAB1.BIN");
        const auto time = std::filesystem::last_write_time(image, ec);
        return ec ? std::optional<std::filesystem::file_time_type>() : std::optional(time);
    };
    const auto before = stamp ? written() : std::nullopt;
    (*run)(items);
    if (!stamp) return;
    const auto after = written();
    if (!after)
        unsavedConversionStamp_ = ConversionStamp{0, {}};
    else if (after != before)
        unsavedConversionStamp_ = ConversionStamp{1, db::TimeStamp::Now()};
}

void MainFormLogic::CreateAllDatabasesCommand() {
    if (!CompiledOrRefuse(kUncompiledConversions)) return;
    if (CodeVersionsRefuse(true)) return;
    if (!core::CheckFeatureCompatibility(kConversionFeatures, false, session_)) {
        ShowError(kFeaturesUnsupported);
        return;
    }
    std::vector<WorkItem> items;
    {
        ScopedBusyCursor busy(view_);
        AddRows(items, session_, "KEL_3.DB", "CABINET_NO", "SLOT_NO", kAccessModule);
        AddRows(items, session_, "LPC.DB", "Cabinet Number", "Slot Position", kLoopController);
        AddDialers(items, session_);
    }
    if (MarketKind3or4() && !settings_->AllowDBConversion())
        ShowError(kCpuConversionRefused);
    else
        items.push_back({1, 1, kCpuImages});
    RunDatabaseConversion(items, true);
}

void MainFormLogic::CreateQCPUDatabasesCommand() {
    if (CodeVersionsRefuse(true)) return;
    if (!CompiledOrRefuse(kUncompiledConversion)) return;
    if (MarketKind3or4() && !settings_->AllowDBConversion()) {
        ShowError(kCpuConversionRefused);
        return;
    }
    if (!core::CheckFeatureCompatibility(kConversionFeatures, false, session_)) {
        ShowError(kFeaturesUnsupported);
        return;
    }
    RunDatabaseConversion({{1, 1, kCpuImages}}, true);
}

void MainFormLogic::BuildLoopControllerDatabases(int family) {
    if (!CompiledOrRefuse(kUncompiledConversions)) return;
    if (CodeVersionsRefuse(false)) return;
    std::string_view filter;
    switch (family) {
        case 1:
            filter = "[Hardwired Outputs] = 'TRUE'";
            break;
        case 2:
            filter = "[Hardwired Outputs] = 'FALSE' and [Protocol] <> 2";
            break;
        case 3:
            filter = "[Protocol] = 2";
            break;
        default:
            break;
    }
    std::vector<WorkItem> items;
    AddRows(items, session_, "LPC.DB", "Cabinet Number", "Slot Position", kLoopFamily, filter);
    RunDatabaseConversion(items, false);
}

void MainFormLogic::ParlonCreateDbAllCommand() {
    if (CodeVersionsRefuse(false)) return;
    if (!CompiledOrRefuse(kUncompiledConversion)) return;
    try {
        std::vector<WorkItem> items;
        AddDialers(items, session_);
        RunDatabaseConversion(items, false);
    } catch (const std::exception& e) {
        log::Error(std::string("Dialer databases: ") + e.what());
        ShowError(std::string("Error: ") + e.what());
    }
}

void MainFormLogic::CreateQKELDatabasesCommand() {
    if (CodeVersionsRefuse(false)) return;
    std::vector<WorkItem> items;
    AddRows(items, session_, "KEL_3.DB", "CABINET_NO", "SLOT_NO", kAccessModule);
    RunDatabaseConversion(items, false);
}

void MainFormLogic::CreateSelectedLoopControllerDatabasesCommand() {
    if (CodeVersionsRefuse(false)) return;
    const std::vector<WorkItem> items = PickedItems(PickedModules::LoopControllers, kLoopController);
    if (!items.empty()) RunDatabaseConversion(items, false);
}

void MainFormLogic::ParlonCreateDbSelectedCommand() {
    if (CodeVersionsRefuse(false)) return;
    if (!CompiledOrRefuse(kUncompiledConversion)) return;
    try {
        const std::vector<WorkItem> items = PickedItems(PickedModules::Dialers, kDialer);
        if (!items.empty()) RunDatabaseConversion(items, false);
    } catch (const std::exception& e) {
        log::Error(std::string("Selected dialer databases: ") + e.what());
        ShowError(std::string("Error: ") + e.what());
    }
}

void MainFormLogic::CreateSelectedQKELDatabasesCommand() {
    if (CodeVersionsRefuse(false)) return;
    try {
        const std::vector<WorkItem> items = PickedItems(PickedModules::AccessControllers, kAccessModule);
        if (!items.empty()) RunDatabaseConversion(items, false);
    } catch (const std::exception& e) {
        const std::string text = std::string(e.what()) + " Converting Selected KEL Databases.";
        log::Error(text);
        ShowError(text);
    }
}

void SetModulePicker(ModulePicker picker) { Picker() = std::move(picker); }
const ModulePicker& InstalledModulePicker() { return Picker(); }

}  // namespace qor::workspace
