// Typed labels of the rail modules' windows.
#include "cabinet/forms/ModuleDialogs.h"

#include <QVariant>

#include "cabinet/CabinetModules.h"
#include "cabinet/modules/RailModuleRows.h"
#include "core/forms/TypedTextGuard.h"

namespace qor::cabinet {

std::optional<std::string> AcceptRailLabel(const QString& text, std::size_t maxLength, QWidget& window) {
    const auto typed = core::AcceptTypedText(text, maxLength);
    if (!typed) return std::nullopt;
    std::string stored = RailLabel(*typed);
    // Said once a window, and only after the cell's edit is over: a box opened from the commit would take
    // the keys the user goes on typing into the grid, and one per label would be a box per row.
    constexpr const char* kTold = "qorRailLabelTold";
    if (stored != *typed && !window.property(kTold).toBool()) {
        window.setProperty(kTold, true);
        core::ShowWhenHandled(LabelStoredAsMessage(stored, true), ui::MsgKind::Information);
    }
    return stored;
}

}  // namespace qor::cabinet
