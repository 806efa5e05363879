// Shows a local help page in the desktop's viewer; a missing page or a viewer that cannot be started is
// said through the prompt service.
#pragma once

#include <QUrl>
#include <filesystem>
#include <functional>

namespace qor::core {

using HelpOpener = std::function<bool(const QUrl&)>;
// The desktop's viewer.
HelpOpener DesktopHelpOpener();

// Opens the page of `topic` (below 0: the index page); false after the message when it cannot.
bool ShowHelpPage(const std::filesystem::path& installation, int topic,
                  const HelpOpener& open = DesktopHelpOpener());

}  // namespace qor::core
