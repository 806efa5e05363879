// The display module comparison.
#include "compare/objects/Annunciators.h"

#include <exception>
#include <stdexcept>

#include "compare/engine/Converters.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "core/ObjectKinds.h"
#include "platform/db/Table.h"

namespace qor::compare {

TMekAnnunciator::TMekAnnunciator(TArchitectureObject* owner) : TMekDOV(owner) {}

// Hands the module's two point lists to Collections, LEDs first. The && stops at the first
// failure, so the switch list is not even built when the LED list could not be added.
bool TMekAnnunciator::InitializeHandler() {
    constexpr const char* routine = "TMekAnnunciator.InitializeHandler";
    // Shown: a display module without its point lists would report every LED and switch as gone.
    auto add = [&](std::unique_ptr<TArchitectureColl> c, const char* failure) {
        // A missing Collections list is reported in the same way as a refused Add. The lambda owns
        // the new list by value, so on the missing-list path it is freed on return.
        TArchCollsColl* list = GetCollections();
        if (list && list->Add(std::move(c))) return true;
        ReportError(routine, failure, true);
        return false;
    };
    return add(std::make_unique<TLEDsColl>(this), "Could not add the LEDs collection to Collections.") &&
           add(std::make_unique<TSwitchesColl>(this),
               "Could not add the Switches collection to Collections.");
}

// Builds the list on first use and never returns null. The module keeps ownership, so the pointer
// must not be deleted or outlive the module.
TSwitchSettingList* TMekAnnunciator::GetSwitchSettingList() {
    if (!settings_) settings_ = std::make_unique<TSwitchSettingList>();
    return settings_.get();
}

bool TMekAnnunciator::SetDataHandler() {
    constexpr const char* routine = "TMekAnnunciator.SetDataHandler";
    try {
        if (!TMekDOV::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        // The flag follows from Param1 after the inherited load. With Param1 at 255 the load ends
        // here, DISPLAY.DB is not read and SwitchConfiguration answers from TavIndex instead.
        NoSettings = Param1 == kNoSettings;
        if (NoSettings) return true;
        // A closed table, a missing row, a missing field and a null value are all accepted: the
        // settings list is simply not filled and the load still succeeds.
        db::Table* display = Tables ? Tables->moDisplayTable.get() : nullptr;
        if (display && !display->Eof())
            if (const db::Field* f = display->FindField("Switches"); f && !f->IsNull())
                GetSwitchSettingList()->FillSwitchSettings(*f);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Needs the module's own data loaded first. NoSettings is tested before the switch, since a Param1
// of 255 would otherwise fall through to 0. The address matters in one case only: Param1 3 gives 1
// for every switch, while Param1 10 looks up each address in the settings list.
std::uint8_t TMekAnnunciator::SwitchConfiguration(std::int32_t address) {
    if (NoSettings) return TavIndex == core::objectkind::kInterlockedSwitchDisplay ? 1 : 2;
    switch (Param1) {
        case 1:
            return 3;
        case 3:
            return 1;
        case kSettingsPerSwitch:
            // A switch without a setting of its own (no row, or beyond the twelfth) stays "Default".
            return GetSwitchSettingList()->Setting(address);
        default:
            // An unlisted Param1, such as 2, gives 0, the value a new switch starts with.
            return 0;
    }
}

TMekSwitch::TMekSwitch(TArchitectureObject* module) : TMekObject(module) { Category = kCategoryPoint; }

bool TMekSwitch::SetDataHandler() {
    constexpr const char* routine = "TMekSwitch.SetDataHandler";
    if (!TMekObject::SetDataHandler()) {
        ReportError(routine, "Error setting inherited data.", false);
        return false;
    }
    // DeviceAddress is used only after the inherited load. Under an owner that is not a
    // TMekAnnunciator the configuration stays 0.
    if (auto* module = dynamic_cast<TMekAnnunciator*>(Owner))
        Configuration = module->SwitchConfiguration(DeviceAddress);
    return true;
}

bool TMekSwitch::ComparePropsHandler() {
    constexpr const char* routine = "TMekSwitch.ComparePropsHandler";
    try {
        if (!TMekObject::ComparePropsHandler()) {
            ReportError(routine, "MekObject properties could not be compared.", false);
            return false;
        }
        auto* other = dynamic_cast<TMekSwitch*>(Counterpart);
        // The throw is caught below, so a missing counterpart, or one of another class, is
        // reported and fails the comparison.
        if (!other) throw std::logic_error("the switch has no counterpart to compare with");
        TPropertyRows(*this).Text(4301, SwitchConfigurationsToStr(Configuration),
                                  SwitchConfigurationsToStr(other->Configuration));
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

TMekLED::TMekLED(TArchitectureObject* module) : TMekObject(module) { Category = kCategoryPoint; }

// An LED loads nothing beyond the inherited data; the override adds its own routine name to the
// error trail.
bool TMekLED::SetDataHandler() {
    if (TMekObject::SetDataHandler()) return true;
    ReportError("TMekLED.SetDataHandler", "Error setting inherited data.", false);
    return false;
}

bool TMekLED::ComparePropsHandler() {
    if (TMekObject::ComparePropsHandler()) return true;
    ReportError("TMekLED.ComparePropsHandler", "MekObject properties could not be compared.", false);
    return false;
}

}  // namespace qor::compare
