// A whole road in one process: a Dax object, the serial-port object, a pseudo-terminal line and the panel
// stand-in on its far end, all on one event loop whose clock moves only when everything waits.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/rpc/EventLoop.h"
#include "platform/serial/SerialLine.h"
#include "servers/dax/DaxImpl.h"
#include "servers/pim/AsyncSerialPort.h"
#include "support/panelsim/PanelSimulator.h"

namespace qor::test {

struct DaxRecorder : dax::IDaxEvents {
    std::vector<std::pair<int, int>> statuses;
    std::vector<std::vector<std::uint8_t>> replies;
    std::vector<int> cancels;
    int progress = 0;
    int cancelAnswer = dax::ccrcOK;
    std::optional<std::string> newPassword;
    std::function<void()> onEnd;

    void ReplyData(int, const std::vector<std::uint8_t>& tlv) override { replies.push_back(tlv); }
    void CancelComplete(std::uint8_t status) override { cancels.push_back(status); }
    void GeneratePassword(std::optional<std::string>& password) override { password = newPassword; }
    void CommunicationsProgress(int, int, int, int) override { ++progress; }
    void CommunicationsStatus(int type, int subType) override {
        statuses.emplace_back(type, subType);
        if (IsEnd(type) && onEnd) onEnd();
    }
    int CheckForCommunicationsCancel() override { return cancelAnswer; }

    static bool IsEnd(int type) {
        return type == dax::csCompleted || type == dax::csFailure || type == dax::csException;
    }
    int Ends() const {
        int n = 0;
        for (const auto& s : statuses) n += IsEnd(s.first);
        return n;
    }
    std::pair<int, int> LastEnd() const {
        for (auto it = statuses.rbegin(); it != statuses.rend(); ++it)
            if (IsEnd(it->first)) return *it;
        return {-1, -1};
    }
    int Count(int type, int subType) const {
        return static_cast<int>(std::count(statuses.begin(), statuses.end(), std::make_pair(type, subType)));
    }
};

class SessionRig {
  public:
    explicit SessionRig(SimLink link = SimLink::kCpu)
        : loop(&clock), pty(serial::OpenPtyPair()), sim(loop, pty.master.Get(), link) {
        settings.ports[1] = pty.slavePath;
        dax::DaxEnvironment env;
        env.loop = &loop;
        env.serialPorts = [this](const std::string&) {
            return std::make_unique<pim::TAsyncSerialPort>(loop, settings, window);
        };
        env.nlp = nlp::NlpSettings{};
        dax_ = std::make_unique<dax::TDax>(env);
        dax_->Advise(&events);
        connect.ConnectionType = link == SimLink::kCpu ? dax::ctQor3CPU : dax::ctQor3Parlon;
        connect.ComNumber = 1;
        connect.Timeout = 2;
        dest.Panel = 1;
        dest.Card = 2;
        dest.SubAddr = 3;
        sess.UPID = "0102030405060708";
    }

    std::uint8_t Send(const std::optional<std::vector<std::uint8_t>>& data) {
        return dax_->SendPackages(connect, dest, dax::rTransProperties{}, sess, dax::rPresProperties{}, data);
    }

    // Turns the loop until `ends` session ends were reported; false when the watchdog fired first.
    bool RunToEnd(int ends = 1) {
        return loop.RunUntil([&] { return events.Ends() >= ends; }, rpc::Millis(30000));
    }
    bool RunUntil(const std::function<bool()>& done) { return loop.RunUntil(done, rpc::Millis(30000)); }
    // Lets `span` of protocol time pass, to show that nothing more is reported.
    void Settle(rpc::Millis span = rpc::Millis(70000)) {
        const auto until = clock.Now() + span;
        // Ends early when no timer is left: nothing can happen any more.
        loop.RunUntil([&] { return clock.Now() >= until || !loop.HasTimers(); }, rpc::Millis(30000),
                      rpc::Millis(40));
    }

    dax::TDax& Dax() { return *dax_; }

    rpc::ManualClock clock;
    rpc::EventLoop loop;
    serial::PtyPair pty;
    PanelSimulator sim;
    pim::PimSettings settings;
    pim::TfmPimmain window;
    DaxRecorder events;
    dax::rConnectProperties connect;
    dax::rDestProperties dest;
    dax::rSessProperties sess;

  private:
    std::unique_ptr<dax::TDax> dax_;
};

// One caller TLV: form 'B', `type`, split byte 0, then `data`.
inline std::vector<std::uint8_t> Record(unsigned type, std::vector<std::uint8_t> data) {
    nlp::TNLPTLV tlv('B', type);
    tlv.AddByte(0);
    tlv.AddBytes(data);
    return tlv.ToBytes();
}

}  // namespace qor::test
