// How the builders plug into the conversion run. Each kind of work item is built by one or more
// builders, each filling one role (the access module's database, its card readers', its keypad
// displays'; a dialer's; a loop-controller family's tables; the CPU images). A builder is added to the
// program's set once (paneldb/ProductBuilders.cpp); the run looks the roles of an item up in the set and
// never names a builder itself. An item whose role has no builder yet, or whose builder says it is not
// complete, is listed by the run as not built.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "paneldb/run/ConversionProgress.h"
#include "paneldb/run/WorkItems.h"

namespace qor::paneldb {

enum class BuilderRole : int {
    AccessController,   // kind 0: the access-control module's own database
    CardReaders,        // kind 0: the card readers of the module (when the run has any)
    KeypadDisplays,     // kind 0: the keypad displays of the module (when the run has any)
    Dialer,             // kind 1
    AnalogAddressable,  // kinds 2 and 6
    SingleLoopCorvel,   // kind 3
    TwoLoopCorvel,      // kinds 4 and 7
    CpuImages,          // kind 5
    VunLoop,            // kind 8
    Count
};

// "Q-KEL", "Vyro(XM)s", ...: how the window and the not-built list name a role.
std::string_view RoleName(BuilderRole role);

// What a builder gets for one item.
struct TBuildCall {
    TNewDOVToConvert& item;
    IConversionProgress& progress;
    // The access module's key in the access-control tables (0 when it has none), for its card readers
    // and keypad displays.
    std::int32_t dovSeqNo = 0;
    // The first keypad-display build of the run: the shared keypad image is made anew.
    bool firstBuild = false;
};

class IItemBuilder {
  public:
    virtual ~IItemBuilder() = default;
    // Empty when the builder can build; otherwise why it cannot yet ("the sections X, Y are missing").
    virtual std::string Incomplete() const { return {}; }
    // The Corvel converters compare the expected devices with the ones a loop upload found before they
    // build; true when they differ. The run then asks the user whether to build anyway.
    virtual bool MatchActualDevices(TBuildCall&) { return false; }
    // Builds the item's files. Failures raise (the run stops with the message); a builder that finds
    // the run cancelled returns early.
    virtual void Build(TBuildCall& call) = 0;
};

class TBuilderSet {
  public:
    // One builder per role; a second raises std::logic_error.
    void Add(BuilderRole role, std::shared_ptr<IItemBuilder> builder);
    IItemBuilder* Find(BuilderRole role) const;

  private:
    std::array<std::shared_ptr<IItemBuilder>, static_cast<int>(BuilderRole::Count)> builders_{};
};

// The role that builds an item of that kind (for kind 0: the access controller's; the card readers and
// keypad displays come with it); nothing for a kind no builder serves.
bool RoleOfKind(std::uint8_t itemKind, BuilderRole& role);

}  // namespace qor::paneldb
