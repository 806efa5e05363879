// The access-controller and dialer builders of the conversion run.
#include "paneldb/access/AccessBuilders.h"

#include "paneldb/access/CardReaderDatabase.h"
#include "paneldb/access/DialerDatabase.h"
#include "paneldb/access/KelDatabase.h"
#include "paneldb/access/KeypadDisplayDatabase.h"

namespace qor::paneldb {

void TKelBuilder::Build(TBuildCall& call) {
    if (call.progress.Cancelled()) return;
    TKelDatabase(session_, clock_).Build(call.item.Cabinet, call.item.Slot);
}

void TCardReaderBuilder::Build(TBuildCall& call) {
    if (call.progress.Cancelled() || call.dovSeqNo == 0) return;
    TCardReaderDatabases(session_, clock_).Build(call.dovSeqNo, [&] {
        call.progress.Report(ConversionStep::CardReaderFile);
    });
}

void TKeypadDisplayBuilder::Build(TBuildCall& call) {
    if (call.progress.Cancelled() || call.dovSeqNo == 0) return;
    TKeypadDisplayDatabases::Options options = options_;
    if (!options.kuiProgress) options.kuiProgress = [&call] { return call.progress.StepItemProgress(); };
    TKeypadDisplayDatabases keypads(session_, std::move(options));
    keypads.PreparePlxBuild();
    keypads.BuildPlxDatabases(call.dovSeqNo, call.firstBuild,
                              [&] { call.progress.Report(ConversionStep::KeypadDisplayFile); });
}

void TDialerBuilder::Build(TBuildCall& call) {
    if (call.progress.Cancelled()) return;
    TParlonConvert(session_, clock_).Convert(call.item.Cabinet, call.item.Slot);
    call.progress.Report(ConversionStep::DialerModule);
}

}  // namespace qor::paneldb
