// The session's side of the network road: it hands the network work list to the front object after
// the serial part and then watches. Every callback runs on the main thread: it shows progress, status
// and history, stores each task's result and the versions the devices report, and ends the road.
#pragma once

#include <array>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "comms/network/NetworkFront.h"
#include "comms/network/NetworkPackages.h"

namespace qor::comms {
class TfmCFStatLogic;
}

namespace qor::comms::network {

// The status stored for a network task that succeeded (the task list shows it as sent).
inline constexpr int kResultSent = 5;

class TNetworkRoad {
  public:
    TNetworkRoad(TfmCFStatLogic& session, const BuildTotals& totals);
    ~TNetworkRoad();

    void Start(TNLPDataPackets& packets);
    void Cancel();
    // Cancels, releases and joins every route thread.
    void Close();

    TUI& Front() { return *ui_; }
    bool Done() const { return networkDone_; }
    bool Started() const { return started_; }
    const std::vector<std::string>& ReplacedReaderCode() const { return replacedReaderCode_; }

    // The callbacks (public for the tests of their arithmetic).
    bool NetworkProgress(int position, int bytes);
    bool HandleNLPStatus(bool done, int subtype, int status, const std::string& message,
                         const std::string& text);
    bool NetworkReplyData(const std::vector<std::uint8_t>& data);
    void NetworkMessage(const std::string& text);
    bool NetworkCancelled(int reason);
    void StoreDeviceVersions(int cabinet, int slot, std::span<const std::uint8_t> data, int deviceAddress);

  private:
    void StartNetworkPackage();
    void StoreResult(int status);
    void CountDone(int kind);
    void Finish();
    void WarnReplacedReaderCode();
    int FindDovSlot(int cabinet, int card);

    TfmCFStatLogic& session_;
    std::unique_ptr<IMainThread> mainThread_;
    std::unique_ptr<TUI> ui_;
    int lastStatus_ = 0, lastSubstatus_ = 0;
    TPackageInfo previous_{};
    bool havePrevious_ = false;
    bool samePackage_ = false;
    bool networkDone_ = false;
    bool started_ = false;
    BuildTotals totals_;
    bool delayShown_ = false;
    std::array<int, 2> selected_{};               // card readers, keypads of the first pass
    std::array<std::array<int, 2>, 2> counts_{};  // "Downloaded" n (m) per family
    std::vector<std::string> replacedReaderCode_;
    // The devices (cabinet, card, device) whose code this session sent.
    std::set<std::tuple<int, int, int>> codeSent_;
};

}  // namespace qor::comms::network
