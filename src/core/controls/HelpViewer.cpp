#include "core/controls/HelpViewer.h"

#include <QDesktopServices>
#include <system_error>

#include "core/HelpPages.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

HelpOpener DesktopHelpOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool ShowHelpPage(const std::filesystem::path& installation, int topic, const HelpOpener& open) {
    const std::filesystem::path page = HelpPage(installation, topic);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(page, ec)) {
        ui::Prompt().ShowMessage("The help page " + page.string() +
                                 " cannot be found: no help pages ship with this program.");
        return false;
    }
    if (!open(QUrl::fromLocalFile(QString::fromStdString(page.string())))) {
        ui::Prompt().ShowMessage("The help page " + page.string() + " cannot be shown.");
        return false;
    }
    return true;
}

}  // namespace qor::core
