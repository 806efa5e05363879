// The access-controller and dialer builders of the conversion run.
#include "paneldb/access/AccessBuilders.h"

#include "paneldb/access/CardReaderDatabase.h"
#include "paneldb/access/DialerDatabase.h"
#include "paneldb/access/KelDatabase.h"
#include "paneldb/access/KeypadDisplayDatabase.h"

namespace qor::paneldb {

// Adapts the access-controller, card-reader, keypad-display and dialer database classes to the
// run's builder interface. Each Build returns early once the run is cancelled, then makes a
// database object for this one call, so only the session, clock or options outlast it.
void TKelBuilder::Build(TBuildCall& call) {
    if (call.progress.Cancelled()) return;
    TKelDatabase(session_, clock_).Build(call.item.Cabinet, call.item.Slot);
}

void TCardReaderBuilder::Build(TBuildCall& call) {
    // Without a module record (number 0) there are no devices to look up, so nothing is built and
    // no step is reported.
    if (call.progress.Cancelled() || call.dovSeqNo == 0) return;
    TCardReaderDatabases(session_, clock_).Build(call.dovSeqNo, [&] {
        call.progress.Report(ConversionStep::CardReaderFile);
    });
}

void TKeypadDisplayBuilder::Build(TBuildCall& call) {
    if (call.progress.Cancelled() || call.dovSeqNo == 0) return;
    IConversionProgress& progress = call.progress;
    // The run plans the keypad image's steps once, for its first keypad build, which makes the image.
    TPlannedSteps imageSteps([&progress] { return progress.StepItemProgress(); },
                             [&progress] { return progress.Cancelled(); },
                             call.firstBuild ? kKeypadImageSteps : 0);
    // A copy, because the callback set below refers to this call's imageSteps; kept in options_ it
    // would dangle after the return and pass for a caller's own callback in the next build.
    TKeypadDisplayDatabases::Options options = options_;
    if (!options.kuiProgress) options.kuiProgress = [&imageSteps] { return imageSteps(); };
    TKeypadDisplayDatabases keypads(session_, std::move(options));
    keypads.PreparePlxBuild();
    keypads.BuildPlxDatabases(call.dovSeqNo, call.firstBuild,
                              [&] { progress.Report(ConversionStep::KeypadDisplayFile); });
    imageSteps.Finish();
}

void TDialerBuilder::Build(TBuildCall& call) {
    if (call.progress.Cancelled()) return;
    TParlonConvert(session_, clock_).Convert(call.item.Cabinet, call.item.Slot);
    // Reported after Convert returns, so a conversion that throws does not count as a finished
    // step.
    call.progress.Report(ConversionStep::DialerModule);
}

}  // namespace qor::paneldb
