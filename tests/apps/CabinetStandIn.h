// The cabinet a whole-program test downloads to in real time: the panel stand-in on a thread of its own at
// the far end of a pseudo-terminal whose device path the user types, and the communications window played
// to its end while the program's own loop runs. Shared by the roads that download over the line.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ProgramRoad.h"
#include "comms/forms/CommSessionForm.h"
#include "comms/forms/TaskListForm.h"
#include "platform/rpc/EventLoop.h"
#include "platform/serial/SerialLine.h"
#include "support/panelsim/PanelSimulator.h"
#include "support/panelsim/XcpPanel.h"

namespace qor::apps::road {

// Lets Qt's events run, as the program's own loop does, until `done` or the limit.
inline bool RunEventsUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > std::chrono::duration_cast<std::chrono::milliseconds>(limit).count())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The cabinet the direct link reaches on the far end of the pseudo-terminal: its CPU answers the link's
// requests and carries the network protocol to the card readers and keypad displays behind it. It runs on
// a thread of its own in real time, as a panel does; what it saw is read while it is stopped.
class CabinetStandIn {
  public:
    CabinetStandIn() : pty_(serial::OpenPtyPair()) {
        network_ = std::make_unique<test::PanelSimulator>(loop_, pty_.master.Get(), test::SimLink::kCpu,
                                                          test::PanelSimulator::SharedLine{});
        panel_ = std::make_unique<test::XcpPanel>(loop_, pty_.master.Get());
        panel_->network = network_.get();
        loop_.WatchFd(stop_.Fd(), POLLIN, [this](short) {
            stop_.Consume();
            loop_.Stop();
        });
    }
    ~CabinetStandIn() {
        Stop();
        loop_.UnwatchFd(stop_.Fd());
    }
    void Start() {
        Stop();
        thread_ = std::thread([this] { loop_.Run(); });
    }
    void Stop() {
        if (!thread_.joinable()) return;
        stop_.Signal();
        thread_.join();
    }
    // The device path a user types for the port.
    std::string Device() const { return pty_.slavePath.string(); }
    test::XcpPanel& Panel() { return *panel_; }
    test::PanelSimulator& Network() { return *network_; }

  private:
    rpc::EventLoop loop_;
    rpc::WakeChannel stop_;
    serial::PtyPair pty_;
    std::unique_ptr<test::PanelSimulator> network_;
    std::unique_ptr<test::XcpPanel> panel_;
    std::thread thread_;
};

// Tools > Communications: the task list, its port the device path the user types (the stand-in's line);
// null when the list did not open.
inline comms::TfmXCPUI* OpenTaskListOn(Program& p, const std::string& device) {
    p.Pick("muDownload");
    auto* list = p.Child<comms::TfmXCPUI>();
    if (!list || !list->Ports()->lineEdit()) return nullptr;
    list->Ports()->lineEdit()->setText(QString::fromStdString(device));
    emit list->Ports()->lineEdit()->editingFinished();
    return list;
}

// The communications window of a session, Start pressed and the session run to its end in real time; the
// status it ends with and its history. The clock check at its end, unless the project leaves it out, finds
// the CPU's clock, never set, out of step: the user sets it.
inline void ExpectRealTimeSession(ui::ScriptedPrompt& prompt, std::string& status, std::string& history,
                                  bool clockCheck = true) {
    prompt.ExpectModal("TfmCFStat", [&prompt, &status, &history, clockCheck](ui::IModalForm& f) {
        auto& window = dynamic_cast<comms::TfmCFStat&>(f);
        if (clockCheck) ExpectClockSet(prompt);
        EXPECT_TRUE(window.StartButton()->isEnabled()) << window.Status()->text().toStdString();
        window.StartButton()->click();
        EXPECT_TRUE(RunEventsUntil(
            [&] {
                return window.Logic().Finished() && !window.Logic().Busy() &&
                       window.CloseButton()->isEnabled();
            },
            std::chrono::seconds(300)))
            << window.Memo()->toPlainText().toStdString();
        status = window.Status()->text().toStdString();
        history = window.Memo()->toPlainText().toStdString();
        window.CloseButton()->click();
        return ui::ModalResult::Cancel;
    });
}

}  // namespace qor::apps::road
