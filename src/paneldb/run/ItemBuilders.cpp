// The set of builders the conversion run dispatches to.
#include "paneldb/run/ItemBuilders.h"

#include <stdexcept>

namespace qor::paneldb {

// Keeps one builder per role and answers two lookups, from an item's kind to its role and from a
// role to its builder. A role's number doubles as its index in the builder array, so the role
// RoleOfKind gives can go straight into Find. RoleName supplies the words for messages and yields
// an empty text for Count.
std::string_view RoleName(BuilderRole role) {
    switch (role) {
        case BuilderRole::AccessController:
            return "Q-KEL";
        case BuilderRole::CardReaders:
            return "Vyro(XM)s";
        case BuilderRole::KeypadDisplays:
            return "Plavexs";
        case BuilderRole::Dialer:
            return "Q-PARLON(P)";
        case BuilderRole::AnalogAddressable:
            return "Q-TOLK(1)";
        case BuilderRole::SingleLoopCorvel:
            return "Corvel single-loop controller";
        case BuilderRole::TwoLoopCorvel:
            return "Corvel two-loop controller";
        case BuilderRole::CpuImages:
            return "Q-CPUs";
        case BuilderRole::VunLoop:
            return "Q-VUNS/Q-VUND";
        case BuilderRole::Count:
            break;
    }
    return "";
}

void TBuilderSet::Add(BuilderRole role, std::shared_ptr<IItemBuilder> builder) {
    const auto i = static_cast<std::size_t>(role);
    // The cast turns a negative role into a huge index, so one comparison rejects it as well as
    // Count. Both checks precede the store, so a refused call leaves the set unchanged.
    if (i >= builders_.size() || !builder) throw std::logic_error("A builder needs a role and an object.");
    if (builders_[i])
        throw std::logic_error("The role " + std::string(RoleName(role)) + " already has a builder.");
    builders_[i] = std::move(builder);
}

// The set keeps ownership and the pointer is only lent. Null means the role has no builder or is
// out of range.
IItemBuilder* TBuilderSet::Find(BuilderRole role) const {
    const auto i = static_cast<std::size_t>(role);
    return i < builders_.size() ? builders_[i].get() : nullptr;
}

// On false, role keeps the value the caller gave it.
bool RoleOfKind(std::uint8_t itemKind, BuilderRole& role) {
    switch (itemKind) {
        case kind::kAccessModule:
            role = BuilderRole::AccessController;
            return true;
        case kind::kDialer:
            role = BuilderRole::Dialer;
            return true;
        case kind::kAnalogAddressable:
        case kind::kAnalogAddressable1:
            role = BuilderRole::AnalogAddressable;
            return true;
        case kind::kSingleLoopCorvel:
            role = BuilderRole::SingleLoopCorvel;
            return true;
        case kind::kTwoLoopCorvel:
        case kind::kNewerTwoLoopCorvel:
            role = BuilderRole::TwoLoopCorvel;
            return true;
        case kind::kCpuImages:
            role = BuilderRole::CpuImages;
            return true;
        case kind::kVunLoop:
            role = BuilderRole::VunLoop;
            return true;
        default:
            return false;
    }
}

}  // namespace qor::paneldb
