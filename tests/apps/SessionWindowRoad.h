// The communications window as the user plays it once the task list opened it: what the session will ask
// is expected, Start is pressed, the session runs on its loop to the end (the user sets the CPU's clock
// when it is found out of step), and the window is closed. Shared by the whole-program tests that
// download or upload.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "comms/forms/CommSessionForm.h"
#include "platform/rpc/EventLoop.h"
#include "platform/ui/ScriptedPrompt.h"

namespace qor::apps::road {

// What the window showed at its end.
struct SessionOutcome {
    std::string status;
    std::vector<std::string> history;
};

// Expects the window; `asked` registers what the session asks before its clock check.
inline void ExpectSessionWindow(ui::ScriptedPrompt& prompt, rpc::EventLoop& loop, SessionOutcome& outcome,
                                std::function<void()> asked = {}) {
    prompt.ExpectModal("TfmCFStat", [&prompt, &loop, &outcome, asked](ui::IModalForm& f) {
        auto& window = dynamic_cast<comms::TfmCFStat&>(f);
        if (asked) asked();
        // At the end the CPU's clock, never set, is found out of step: the user sets it.
        prompt.ExpectModal("TfmTimeDateSync", [](ui::IModalForm& t) {
            dynamic_cast<comms::TfmTimeDateSync&>(t).SynchronizeButton()->click();
            return ui::ModalResult::OK;
        });
        window.StartButton()->click();
        EXPECT_TRUE(
            loop.RunUntil([&] { return window.Logic().Finished() && window.CloseButton()->isEnabled(); },
                          std::chrono::seconds(600), rpc::Millis(150)));
        outcome.status = window.Status()->text().toStdString();
        outcome.history.assign(window.Logic().History().begin(), window.Logic().History().end());
        window.CloseButton()->click();
        return ui::ModalResult::Cancel;
    });
}

}  // namespace qor::apps::road
