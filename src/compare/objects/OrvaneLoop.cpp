// The Orvane loop controller comparison.
#include "compare/objects/OrvaneLoop.h"

#include <exception>
#include <stdexcept>

#include "compare/engine/Converters.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/MekProject.h"
#include "loopdevices/ChoiceLists.h"
#include "loopdevices/LoopController.h"
#include "platform/db/Table.h"

namespace qor::compare {

// ------------------------------------------------------------------------------- property list

bool TOrvaneDevicePropsColl::Add(std::unique_ptr<TOrvaneDeviceProperty> property) {
    // Refusing null here keeps the list free of empty entries, which ItemByID relies on when it
    // reads each ID without a check.
    if (!property) return false;
    // The position is taken before the append, so the first property gets 1 and a property's
    // position is its vector index plus 1.
    property->Position = GetCount() + 1;
    items_.push_back(std::move(property));
    return true;
}

TOrvaneDeviceProperty* TOrvaneDevicePropsColl::Item(std::int32_t position) const {
    // Positions count from 1 and the vector from 0: position 1 reads items_[0], and position 0 or
    // count + 1 gives nullptr. The collection keeps ownership of what it returns.
    return position >= 1 && position <= GetCount() ? items_[static_cast<std::size_t>(position - 1)].get()
                                                   : nullptr;
}

TOrvaneDeviceProperty* TOrvaneDevicePropsColl::ItemByID(std::int32_t id) const {
    for (const auto& p : items_)
        if (p->ID == id) return p.get();
    return nullptr;
}

// ------------------------------------------------------------------------------------ the device

TMekOrvaneDevice::TMekOrvaneDevice(TArchitectureObject* controller, loopdevices::TLoopController* model,
                                   int loop)
    : TMekObject(controller), Model(model), LoopNumber(loop) {
    Category = kCategoryPoint;
}

TOrvaneDevicePropsColl* TMekOrvaneDevice::GetProperties() {
    // The collection is made on first use, so callers never get nullptr, and a device without a
    // model or properties still compares as an empty list.
    if (!properties_) properties_ = std::make_unique<TOrvaneDevicePropsColl>();
    return properties_.get();
}

// Turns the single "Base Follows" property into one True or False property per choice, so that the
// comparison shows which flag changed. Errors are reported under the name of SetDataHandler, the
// method that calls it.
bool TMekOrvaneDevice::AddBaseFollows() {
    constexpr const char* routine = "TMekOrvaneDevice.SetDataHandler";
    loopdevices::TChoiceList choices;
    int itemIndex = 0;
    // The property manager fills the choice list for this loop and address. The list supplies both
    // the flag names and, through its attached objects, the bits tested below.
    Model->ModelMgr().PropertyMgr().GetValueChoices(LoopNumber, DeviceAddress, itemIndex, choices,
                                                    kBaseFollowsProperty);
    for (int j = 0; j < choices.Count(); ++j) {
        // A choice whose object is missing or of another type gives 0 for both values, and so
        // reads as "False".
        auto* choice = dynamic_cast<loopdevices::TUpdateObj*>(choices.Object(j));
        const std::int32_t current = choice ? choice->OldValue : 0;
        const std::int32_t value = choice ? choice->NewValue : 0;
        auto property = std::make_unique<TOrvaneDeviceProperty>();
        // The ID comes from the place in the choice list: the first choice gets -1, the third -3.
        // ComparePropsHandler pairs by ID, so flags of two versions match when their choices stand
        // in the same order.
        property->ID = -(j + 1);
        property->Name = "Base Follows " + choices.Text(j);
        // The flag is set when the two values share a bit. With an OldValue of 5, a NewValue of 4
        // gives 5 & 4 = 4, "True", and a NewValue of 2 gives 0, "False".
        property->Value = (current & value) != 0 ? "True" : "False";
        if (!GetProperties()->Add(std::move(property))) {
            ReportError(routine, "Error adding Orvane Device Property to collection.", true);
            return false;
        }
    }
    return true;
}

// Loads the inherited data first, then copies the name and properties out of the loop model as
// text. ComparePropsHandler later works on these copies and does not ask the model again.
bool TMekOrvaneDevice::SetDataHandler() {
    constexpr const char* routine = "TMekOrvaneDevice.SetDataHandler";
    try {
        if (!TMekObject::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        // A device on a loop the model does not have reads as an address without a device.
        if (!Model) return true;
        ModelName = Model->GetModelName(LoopNumber, DeviceAddress);
        const int count = Model->GetPropertyCount(LoopNumber, DeviceAddress);
        for (int i = 0; i < count; ++i) {
            const std::int32_t id = Model->GetPropertyID(LoopNumber, DeviceAddress, i);
            // The property itself is not added. Its flags take its place in the list, and the
            // continue keeps the general branch from adding it a second time.
            if (id == kBaseFollowsProperty) {
                if (!AddBaseFollows()) return false;
                continue;
            }
            auto property = std::make_unique<TOrvaneDeviceProperty>();
            property->ID = id;
            property->Name = Model->GetPropertyDescription(LoopNumber, DeviceAddress, i);
            property->Value = Model->GetPropertyValueText(LoopNumber, DeviceAddress, i);
            if (!GetProperties()->Add(std::move(property))) {
                ReportError(routine, "Error adding Orvane Device Property to collection.", true);
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Writes the inherited properties first, then the model name, then one row call per property of
// this device in its own list order.
bool TMekOrvaneDevice::ComparePropsHandler() {
    constexpr const char* routine = "TMekOrvaneDevice.ComparePropsHandler";
    try {
        if (!TMekObject::ComparePropsHandler()) {
            ReportError(routine, "Orvane Analog Device properties could not be compared.", false);
            return false;
        }
        auto* other = dynamic_cast<TMekOrvaneDevice*>(Counterpart);
        // The throw is caught below, so a missing counterpart, or one of another class, is
        // reported and returned as false.
        if (!other) throw std::logic_error("the device has no counterpart to compare with");
        TPropertyRows rows(*this);
        rows.Text(1501, ModelName, other->ModelName);
        TOrvaneDevicePropsColl* mine = GetProperties();
        TOrvaneDevicePropsColl* theirs = other->GetProperties();
        for (std::int32_t p = 1; p <= mine->GetCount(); ++p) {
            const TOrvaneDeviceProperty* own = mine->Item(p);
            if (!own) {
                ReportError(routine, "Orvane Analog Device property not found.", false);
                return false;
            }
            // Pairing goes by ID, not position, because two models may list different properties.
            // If this side has IDs 10, 20 and the other only 20, ID 10 is set against "N/A" and 20
            // still meets 20.
            const TOrvaneDeviceProperty* pair = theirs->ItemByID(own->ID);
            rows.Named(own->Name, own->Value, pair ? pair->Value : "N/A");
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// -------------------------------------------------------------------------------- the controller

TMekOrvaneController::TMekOrvaneController(TArchitectureObject* owner) : TMekLoopController(owner) {}

// C++ destroys this class's members before the base class, so without an explicit order the model
// would go while the base still held the devices that point to it.
TMekOrvaneController::~TMekOrvaneController() {
    // The devices refer to the model: they go first.
    ClearCollections();
    // These are borrowed pointers to collections handed over to the base in InitializeHandler.
    // They are cleared once ClearCollections has run.
    loop1_ = loop2_ = nullptr;
    model_.reset();
}

bool TMekOrvaneController::InitializeHandler() {
    constexpr const char* routine = "TMekOrvaneController.InitializeHandler";
    // Loop 2 is created and added ahead of loop 1, and this order of the AddCollection calls is
    // the order in which the base receives them.
    auto loop2 = std::make_unique<TOrvaneDevicesColl>(this, 2);
    auto loop1 = std::make_unique<TOrvaneDevicesColl>(this, 1);
    // The plain pointers must be taken before the moves below, which leave loop2 and loop1 empty.
    loop2_ = loop2.get();
    loop1_ = loop1.get();
    return AddCollection(std::move(loop2), routine,
                         "Could not add the Loop2Devices collection to Collections.") &&
           AddCollection(std::move(loop1), routine,
                         "Could not add the Loop1Devices collection to Collections.");
}

// Builds a fresh model for this cabinet and slot, loads it, and only then lends it to the loop
// collections. Any failure on the way is reported and returned as false.
bool TMekOrvaneController::FillVUNDData() {
    constexpr const char* routine = "TMekOrvaneController.FillVUNDData";
    try {
        // Without an owning project the model gets an empty working directory.
        const std::string work = OwningProject ? OwningProject->ProjectDir.string() : std::string();
        // The assignment destroys any earlier model, so both collections must be given the new
        // pointer afterwards.
        model_ = std::make_unique<loopdevices::TVunLoopController>(CabinetNumber, SlotPosition, work,
                                                                   Values().GlobalDir.string());
        model_->LoadAll();
        if (loop1_) loop1_->Model = model_.get();
        // Loop 2 gets the model only when the model has exactly two loops. Otherwise its devices
        // are made with a null model, and their SetDataHandler stops after the inherited data.
        // NewPoint passes on the pointer as it stands at that moment, so it must be set before
        // devices are made.
        if (loop2_) loop2_->Model = model_->LoopCount == 2 ? model_.get() : nullptr;
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// The inherited load comes first, then the controller's own settings, then the model. A failure in
// one step keeps the later ones from running.
bool TMekOrvaneController::SetDataHandler() {
    constexpr const char* routine = "TMekOrvaneController.SetDataHandler";
    try {
        if (!TMekLoopController::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table* row = Tables ? Tables->moLpcTable.get() : nullptr;
        // A table that is not open is an error, unlike an open table without a current row, which
        // leaves the settings below at their defaults.
        if (!row) throw db::EDatabaseError("LPC.DB", "the loop controller table is not open");
        if (!row->Eof()) {
            ReadText(*row, "Version", Version);
            // The class is stored as text and kept as a code. If ReadText yields nothing,
            // Loop1Class keeps its earlier value.
            if (std::string c; ReadText(*row, "Loop1 Class", c))
                Loop1Class = static_cast<std::uint8_t>(ResolveWiringClass(std::string_view(c)));
            ReadBool(*row, "Loop2Balanced", Loop2Balanced);
            ReadBool(*row, "Loop2 Mapping", Loop2Mapping);
        }
        // The model is built even when the table had no row, because it depends on the cabinet,
        // slot and directories and not on the settings read above.
        return FillVUNDData();
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekOrvaneController::ComparePropsHandler() {
    constexpr const char* routine = "TMekOrvaneController.ComparePropsHandler";
    try {
        if (!TMekLoopController::ComparePropsHandler()) {
            ReportError(routine, "MekOrvaneController properties could not be compared.", false);
            return false;
        }
        TMekOrvaneController* other = SameClassCounterpart(*this);
        // With no counterpart of the same class there is nothing to set these values against, so
        // the method succeeds after the inherited comparison alone.
        if (!other) return true;
        TPropertyRows rows(*this);
        // Both codes are turned into text first, so the row shows the class names and not the
        // stored numbers.
        rows.Text(2001, WiringClassToStr(Loop1Class), WiringClassToStr(other->Loop1Class));
        rows.Bool(2003, Loop2Mapping, other->Loop2Mapping);
        rows.Text(2004, Version, other->Version);
        rows.Bool(2005, Loop2Balanced, other->Loop2Balanced);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
