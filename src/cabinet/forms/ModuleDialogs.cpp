// Typed labels of the rail modules' windows.
#include "cabinet/forms/ModuleDialogs.h"

#include "cabinet/CabinetModules.h"
#include "cabinet/modules/RailModuleRows.h"
#include "core/forms/TypedTextGuard.h"

namespace qor::cabinet {

std::optional<std::string> AcceptRailLabel(const QString& text, std::size_t maxLength) {
    const auto typed = core::AcceptTypedText(text, maxLength);
    if (!typed) return std::nullopt;
    std::string stored = RailLabel(*typed);
    if (stored != *typed) core::ShowWhenHandled(LabelStoredAsMessage(stored, true), ui::MsgKind::Information);
    return stored;
}

}  // namespace qor::cabinet
