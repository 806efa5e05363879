// A communications session against the module stand-in on a pseudo-terminal, on a manual clock: a small
// project (a CPU with its code and image, a loop controller with its tables, an audio unit with two
// messages), the session with its dialogs played through the prompt service, and helpers to run it.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "comms/CommsFixture.h"
#include "comms/Firmware.h"
#include "comms/session/CommSession.h"
#include "platform/serial/SerialLine.h"
#include "support/TempDir.h"
#include "support/panelsim/XcpPanel.h"

namespace qor::comms::test {

using namespace std::chrono_literals;

// 2026-03-01 12:00:00, the PC's local time in the tests.
inline constexpr std::int64_t kTestNow = 1772366400;

class SessionFixture : public CommsFixture {
  protected:
    SessionFixture() {
        Module(1, 1, "Q-CPU", {0, 1});
        Module(1, 3, "Q-HEB", {1});
        Module(1, 5, "Q-FREL", {1}, 0, 21);
        Exec(
            "TAV_WORK",
            "update \"CABINET.DB\" set \"CCU Code Version\" = '03.20.00', \"LPC Code Version\" = '02.00.00'");
        Add("LPC.DB", {{"Cabinet Number", 1}, {"Slot Position", 5}, {"Version", "01.02.03"}});
        code = MakeFirmware({});
        WriteFile(Inst().Root() / "MICRO" / "Q-CPU" / "03_20_00.APP", code);
        image.resize(9000);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
        WriteFile(Inst().Work() / "Cab1.bin", image);
        for (const auto& [index, table] : WriteLoopTables("L01051"))
            if (table.withoutMapping) tables[index] = table.bytes;
        for (int m = 1; m <= 2; ++m) {
            std::vector<std::uint8_t> adpcm(300 * static_cast<std::size_t>(m),
                                            static_cast<std::uint8_t>(0x10 + m));
            messages.push_back(adpcm);
            Add("SOUNDMSG.DB", {{"Cabinet Number", 1},
                                {"Slot Position", 3},
                                {"MSG Number", m},
                                {"FileName", "01_03" + std::to_string(m)},
                                {"Convert WAV", true},
                                {"Size ADPCM", static_cast<std::int64_t>(adpcm.size())},
                                {"Sound ADPCM", db::Value(adpcm)}});
        }
        core::ProjectData().PostCommTimeCheck = false;
        panel.largestParcel = 4000;
    }

    SessionEnvironment Environment() {
        SessionEnvironment env;
        env.ports = serial::PortMap{{1, pty.slavePath}};
        env.localNow = [this] { return now; };
        env.pcBias = [this] { return pcBias; };
        env.historyDirectory = docs.Path();
        return env;
    }

    static void Mark(const std::string& where, int action = 1) {
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = " + std::to_string(action) +
                             ", \"Status\" = 1 where " + where);
    }

    // Prepares the session (network mode unless told) at `baud`.
    void Prepare(bool network = true, int baud = 38400) {
        session = std::make_unique<TfmCFStatLogic>(loop, dialogs, Environment());
        ASSERT_TRUE(session->PrepareCommunications("Com1", 0, network, false, baud, -1));
    }

    // Turns the loop until `done`; a hang fails the test.
    bool Run(const std::function<bool()>& done, rpc::Millis quiet = rpc::Millis(150)) {
        return loop.RunUntil(done, 120s, quiet);
    }
    bool RunToEnd() {
        return Run([&] { return session->View().closeEnabled && !session->Busy() && session->Finished(); });
    }
    bool StartAndFinish() {
        session->btbnStartClick();
        return RunToEnd();
    }

    // A task row's status and action.
    static std::pair<int, int> Task(int slot, int dataType) {
        db::Query q("TAV_WORK",
                    "select \"Status\", \"Action\" from \"ACTVERS.DB\" where \"Slot Position\" = " +
                        std::to_string(slot) + " and \"Data Type\" = " + std::to_string(dataType));
        q.Open();
        return {static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger())};
    }

    // The codes of the requests the stand-in received, as letters ("K", "A", ...; 0x40 as "@").
    std::string RequestCodes() const {
        std::string s;
        for (const auto& r : panel.Requests()) s += r.empty() ? '?' : static_cast<char>(r[0]);
        return s;
    }
    std::size_t CountRequests(char code) const {
        const std::string s = RequestCodes();
        return static_cast<std::size_t>(std::count(s.begin(), s.end(), code));
    }
    bool HistoryHas(const std::string& line) const {
        const auto& h = session->History();
        return std::find(h.begin(), h.end(), line) != h.end();
    }
    std::size_t HistoryCount(const std::string& line) const {
        const auto& h = session->History();
        return static_cast<std::size_t>(std::count(h.begin(), h.end(), line));
    }

    // The recovery dialog answered with `choice`; its second line is kept.
    void AnswerRecovery(int choice, std::string* line2 = nullptr, std::string* line1 = nullptr) {
        prompt.ExpectModal("TdlgCFXCP", [choice, line2, line1](ui::IModalForm& f) {
            auto& r = dynamic_cast<RecoveryRequest&>(f);
            if (line2) *line2 = r.line2;
            if (line1) *line1 = r.line1;
            r.choice = choice;
            return ui::ModalResult::OK;
        });
    }

    rpc::ManualClock clock;
    rpc::EventLoop loop{&clock};
    serial::PtyPair pty = serial::OpenPtyPair();
    qor::test::XcpPanel panel{loop, pty.master.Get()};
    qor::test::TempDir docs;
    PromptSessionDialogs dialogs;
    std::int64_t now = kTestNow;
    int pcBias = 0;
    std::unique_ptr<TfmCFStatLogic> session;
    std::vector<std::uint8_t> code, image;
    std::map<std::uint16_t, std::vector<std::uint8_t>> tables;  // those a download without mapping sends
    std::vector<std::vector<std::uint8_t>> messages;
};

}  // namespace qor::comms::test
