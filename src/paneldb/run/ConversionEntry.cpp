// The entry of the conversion run.
#include "paneldb/run/ConversionEntry.h"

#include "core/ProjectData.h"

namespace qor::paneldb {

namespace {

// Turns the work items of a command into one run over the given builders, then either prepares it
// and hands it to the installed window or executes it directly.
ConversionWindow& Window() {
    static ConversionWindow window;
    return window;
}

}  // namespace

void SetConversionWindow(ConversionWindow window) { Window() = std::move(window); }
const ConversionWindow& InstalledConversionWindow() { return Window(); }

void RunDatabaseConversion(const std::vector<core::SubsystemRegistry::ConversionWorkItem>& items,
                           const TBuilderSet& builders) {
    const int edition = core::ProjectDataExists() ? core::ProjectData().EditionNumber : 0;
    TConversionRun run(MakeWorkList(items, edition), builders);
    run.SetEditionNumber(edition);
    if (Window()) {
        // Execute() begins with this preparation itself, so it is called separately just for the
        // window.
        run.PrepareConversion();
        Window()(run);
    } else {
        run.Execute();
    }
}

}  // namespace qor::paneldb
