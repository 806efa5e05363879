// Shows the installation's help pages in the desktop's viewer.
#include "core/controls/HelpViewer.h"

#include <QDesktopServices>
#include <system_error>

#include "core/HelpPages.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

HelpOpener DesktopHelpOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool ShowHelpPage(const std::filesystem::path& installation, int topic, const HelpOpener& open) {
    const std::filesystem::path page = HelpPage(installation, topic);
    std::error_code ec;
    // The user is told the page by its name; where the installation keeps it goes to the log.
    const std::string name = page.filename().string();
    if (!std::filesystem::is_regular_file(page, ec)) {
        log::Info("The help page " + page.string() + " is not there.");
        ui::Prompt().ShowMessage("The help page " + name +
                                 " cannot be found: no help pages ship with this program.");
        return false;
    }
    if (!open(QUrl::fromLocalFile(QString::fromStdString(page.string())))) {
        log::Info("The desktop's viewer did not take the help page " + page.string() + ".");
        ui::Prompt().ShowMessage("The help page " + name + " cannot be shown.");
        return false;
    }
    return true;
}

}  // namespace qor::core
