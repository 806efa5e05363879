// The registry through which subsystems plug into the program.
#include "core/Subsystems.h"

#include <exception>
#include <stdexcept>

#include "platform/log/Log.h"

namespace qor::core {

// The function-local static is built on the first call, so a subsystem may register at any point
// of start-up without depending on the initialisation order of globals. Each call returns the same
// object.
SubsystemRegistry& SubsystemRegistry::Program() {
    static SubsystemRegistry registry;
    return registry;
}

void SubsystemRegistry::AddMenuCommand(std::string_view entry, Command handler) {
    if (entry.empty() || !handler)
        throw std::logic_error("A menu command needs an entry name and a handler.");
    // emplace leaves an existing entry alone, so a second registration throws and the first
    // handler stays in force. The key is a copy of the name, so the caller's view need not outlive
    // the call.
    auto [it, added] = menu_.emplace(std::string(entry), std::move(handler));
    if (!added) throw std::logic_error("The menu entry " + std::string(entry) + " already has a command.");
}

// The map's std::less<> lets find take the string_view without building a string. The pointer
// refers to the handler inside the map: later registrations don't move it, but Clear makes it
// dangle.
const SubsystemRegistry::Command* SubsystemRegistry::MenuCommand(std::string_view entry) const {
    auto it = menu_.find(entry);
    return it == menu_.end() ? nullptr : &it->second;
}

// The names come out in the map's sorted order, not in the order of registration.
std::vector<std::string> SubsystemRegistry::MenuCommandEntries() const {
    std::vector<std::string> entries;
    entries.reserve(menu_.size());
    for (const auto& [entry, command] : menu_) entries.push_back(entry);
    return entries;
}

void SubsystemRegistry::AddModuleSettings(std::string_view windowKind, ModuleSettings open) {
    if (windowKind.empty() || !open)
        throw std::logic_error("A module settings window needs a kind and a handler.");
    if (!moduleSettings_.emplace(std::string(windowKind), std::move(open)).second)
        throw std::logic_error("The module settings window " + std::string(windowKind) +
                               " already has an owner.");
}

// Adapts a handler that needs only cabinet and slot to the full ModuleOpening form, so lookup and
// dispatch deal with one type. The kelOverride flag is dropped on the way.
void SubsystemRegistry::AddModuleSettings(std::string_view windowKind, std::function<void(int, int)> open) {
    // Checked here because the lambda below is never empty as a std::function: an empty handler
    // wrapped in it would pass the other overload's check and fail only when the window is opened.
    if (!open) throw std::logic_error("A module settings window needs a kind and a handler.");
    // Naming ModuleSettings explicitly selects the other overload, which checks the window kind
    // and refuses a second owner.
    AddModuleSettings(windowKind, ModuleSettings([open = std::move(open)](const ModuleOpening& o) {
                          open(o.cabinet, o.slot);
                      }));
}

const SubsystemRegistry::ModuleSettings* SubsystemRegistry::ModuleSettingsWindow(
    std::string_view windowKind) const {
    auto it = moduleSettings_.find(windowKind);
    return it == moduleSettings_.end() ? nullptr : &it->second;
}

void SubsystemRegistry::AddWindow(std::string_view formClass, Command open) {
    if (formClass.empty() || !open) throw std::logic_error("A window needs a form class and a handler.");
    if (!windows_.emplace(std::string(formClass), std::move(open)).second)
        throw std::logic_error("The window " + std::string(formClass) + " already has an owner.");
}

const SubsystemRegistry::Command* SubsystemRegistry::Window(std::string_view formClass) const {
    auto it = windows_.find(formClass);
    return it == windows_.end() ? nullptr : &it->second;
}

void SubsystemRegistry::SetDatabaseConversion(DatabaseConversion run) {
    if (!run) throw std::logic_error("The database conversion needs a handler.");
    // A filled slot means it is owned. Nothing but Clear empties it again, so a handler can't be
    // replaced while the program runs.
    if (databaseConversion_) throw std::logic_error("The database conversion already has an owner.");
    databaseConversion_ = std::move(run);
}

const SubsystemRegistry::DatabaseConversion* SubsystemRegistry::GetDatabaseConversion() const {
    // Callers test the pointer alone: one that isn't null points to a handler that can be called.
    return databaseConversion_ ? &databaseConversion_ : nullptr;
}

void SubsystemRegistry::SetRuleCompile(RuleCompile compile) {
    if (!compile) throw std::logic_error("The rule compile needs a handler.");
    if (ruleCompile_) throw std::logic_error("The rule compile already has an owner.");
    ruleCompile_ = std::move(compile);
}

const SubsystemRegistry::RuleCompile* SubsystemRegistry::GetRuleCompile() const {
    return ruleCompile_ ? &ruleCompile_ : nullptr;
}

void SubsystemRegistry::SetLoopUpload(LoopUpload upload) {
    // Both handlers are required together, so `run` alone can stand for the whole pair in the
    // ownership test below and in GetLoopUpload.
    if (!upload.isOpen || !upload.run) throw std::logic_error("The loop upload needs both of its handlers.");
    if (loopUpload_.run) throw std::logic_error("The loop upload already has an owner.");
    loopUpload_ = std::move(upload);
}

const SubsystemRegistry::LoopUpload* SubsystemRegistry::GetLoopUpload() const {
    return loopUpload_.run ? &loopUpload_ : nullptr;
}

void SubsystemRegistry::SetUploadConversion(UploadConversion run) {
    if (!run) throw std::logic_error("The upload conversion needs a handler.");
    if (uploadConversion_) throw std::logic_error("The upload conversion already has an owner.");
    uploadConversion_ = std::move(run);
}

const SubsystemRegistry::UploadConversion* SubsystemRegistry::GetUploadConversion() const {
    return uploadConversion_ ? &uploadConversion_ : nullptr;
}

// An empty callback is ignored rather than refused, and an owner may register several. The owner's
// name serves only the log message of a failure.
void SubsystemRegistry::AddCloseTables(std::string_view owner, Command closeTables) {
    if (closeTables) closeTables_.push_back({std::string(owner), std::move(closeTables)});
}

bool SubsystemRegistry::CloseAllTables() const {
    bool allClosed = true;
    for (const auto& [owner, close] : closeTables_) {
        // The try sits inside the loop so that one subsystem's failure doesn't leave the tables of
        // those after it open. The failure is still remembered in the result for the caller.
        try {
            close();
        } catch (const std::exception& e) {
            allClosed = false;
            log::Error("Closing the tables of " + owner + " failed: " + e.what());
        }
    }
    return allClosed;
}

void SubsystemRegistry::AddProjectHooks(std::string_view owner, ProjectHooks hooks) {
    projectHooks_.push_back({std::string(owner), std::move(hooks)});
}

// There is no catch here: the first hook that throws ends the loop, and the hooks registered after
// it don't run.
void SubsystemRegistry::RunAfterOpen() const {
    for (const auto& entry : projectHooks_)
        if (entry.hooks.afterOpen) entry.hooks.afterOpen();
}

void SubsystemRegistry::RunBeforeSave() const {
    for (const auto& entry : projectHooks_)
        if (entry.hooks.beforeSave) entry.hooks.beforeSave();
}

void SubsystemRegistry::RunAfterClose() const {
    for (const auto& entry : projectHooks_) {
        // A subsystem may fill in just some of its hooks, and calling an empty std::function would
        // throw.
        if (!entry.hooks.afterClose) continue;
        try {
            entry.hooks.afterClose();
        } catch (const std::exception& e) {
            log::Error("The after-close hook of " + entry.owner + " failed: " + e.what());
        }
    }
}

void SubsystemRegistry::AddTables(TableRegistration registration) {
    if (registration) tables_.push_back(std::move(registration));
}

// Applies the stored registrations in the order they were added. They are kept, so the same
// definitions can be applied to more than one table registry.
void SubsystemRegistry::RegisterTables(db::TableRegistry& tables) const {
    for (const auto& registration : tables_) registration(tables);
}

void SubsystemRegistry::AddHelpContext(std::string_view formClass, int context) {
    if (formClass.empty()) throw std::logic_error("A help context needs a form class.");
    if (!help_.emplace(std::string(formClass), context).second)
        throw std::logic_error("The form " + std::string(formClass) + " already has a help context.");
}

int SubsystemRegistry::HelpContext(std::string_view formClass) const {
    auto it = help_.find(formClass);
    // Zero or a negative number can't be mistaken for a missing entry, as the fallback is
    // kNoHelpContext (9999).
    return it == help_.end() ? kNoHelpContext : it->second;
}

void SubsystemRegistry::AddProgramObject(std::string_view owner, ProgramObjectFactory make) {
    if (make) objectFactories_.emplace_back(std::string(owner), std::move(make));
}

// Stops first, so a second start replaces the objects instead of adding another set. If a factory
// throws, the objects already made stay in objects_ until StopProgram runs.
void SubsystemRegistry::StartProgram() {
    StopProgram();
    objects_.reserve(objectFactories_.size());
    for (const auto& [owner, make] : objectFactories_) objects_.push_back(make());
}

// Pops from the back because a vector's own clear promises no order of destruction. With A, B and
// C started in that order, C is released first, so an object may rely on those made before it.
// Since these are shared pointers, an object still held elsewhere outlives this.
void SubsystemRegistry::StopProgram() {
    while (!objects_.empty()) objects_.pop_back();
}

SubsystemRegistry::~SubsystemRegistry() { StopProgram(); }

// The objects go first, while the registrations they may use are still in place. Afterwards each
// name and single-owner slot is free to be registered again.
void SubsystemRegistry::Clear() {
    StopProgram();
    objectFactories_.clear();
    menu_.clear();
    moduleSettings_.clear();
    windows_.clear();
    databaseConversion_ = nullptr;
    ruleCompile_ = nullptr;
    loopUpload_ = {};
    uploadConversion_ = nullptr;
    closeTables_.clear();
    projectHooks_.clear();
    tables_.clear();
    help_.clear();
}

}  // namespace qor::core
