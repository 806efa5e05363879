// The session's network road: its packages prepared with the session, started after the serial part.
#include "comms/network/NetworkRoad.h"
#include "comms/session/CommSession.h"
#include "core/ProjectData.h"
#include "platform/ui/Prompt.h"

namespace qor::comms {

void TfmCFStatLogic::PrepareNetworkRoad() {
    nlpPackets_ = std::make_unique<network::TNLPDataPackets>();
    network::BuildOptions options;
    options.baud = Baud;
    options.portName = PortText;
    options.tracing = TraceFlag;
    options.installationRoot = session_.ResolveDirectory("TAV");
    options.workDir = session_.ResolveDirectory("TAV_WORK");
    options.processMessages = env_.network.processMessages;
    std::unique_ptr<ui::IProgress> gauge;
    std::string caption;
    options.progress = [&](const std::string& text, std::size_t row, std::size_t rows) {
        if (text != caption) {
            if (gauge) gauge->Close();
            caption = text;
            gauge = ui::Prompt().CreateProgress(text, "", 100, false);
        }
        // The gauge is redrawn when its percentage moves, not for each of thousands of rows.
        const int position = rows ? static_cast<int>(row * 100 / rows) : 0;
        if (position != gauge->Position() || row == rows) gauge->SetPosition(position);
        // A pass over in a blink would leave the user guessing whether it ran: its full gauge stays up a
        // moment.
        if (row == rows && rows > 0 && env_.network.holdFinishedGauge) env_.network.holdFinishedGauge(500);
    };
    const network::BuildTotals totals = network::BuildNLPPackages(*nlpPackets_, options, session_);
    if (gauge) gauge->Close();
    for (const std::string& task : totals.leftOut) NoteLeftOut(task);
    TotalBytes += totals.totalBytes;
    networkCpuCabinets_ = totals.cabinetsWithCpuDownload;
    NetworkDone = nlpPackets_->Empty();
    networkRoad_ = std::make_unique<network::TNetworkRoad>(*this, totals);
}

void TfmCFStatLogic::StartNetworkRoad() {
    // Daxserver reaches the panel over the same port: the serial link lets go of it first.
    if (!networkRoad_ || networkRoad_->Started()) return;
    if (link_) link_->ClosePort();
    // Busy from here on, and watched like the serial road: Close stays off while the road works.
    EnableButtons(false);
    networkRoad_->Start(*nlpPackets_);
}

void TfmCFStatLogic::AfterNetworkRoad() {
    busy_ = false;
    const bool wanted = core::ProjectDataExists() && core::ProjectData().PostCommTimeCheck &&
                        !core::ProjectData().SkipTimeSynch;
    if (!SerialDone || !wanted || (link_ && link_->CancelRequested) || !link_) {
        SetStatus(CompletedStatus(), StatusColour::Maroon);
        EnableButtons(true);
        return;
    }
    CpuRebooting = false;
    RunTimeSync();
}

}  // namespace qor::comms
