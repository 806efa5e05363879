// A command run in a child process that kills itself where a crash would come: right after a step of the
// file layer (platform/fs/StepHook.h) or, with no step, as soon as the command has returned. The test
// then looks at what the killed program left on the disk.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string_view>

#include "platform/fs/StepHook.h"

namespace qor::test {

// The calling process shares the child's open files: it lets go beforehand of the tables it holds open
// for writing, which the killed program would not have found in another's hands. With `after`, the kill
// comes at the first `step` once `after` has been done (a step of the table engine's commit that follows a
// rename, say).
inline void RunKilledAfter(std::string_view step, const std::function<void()>& command,
                           std::string_view after = {}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        fs::SetStepObserver([step, after, seen = after.empty()](std::string_view done) mutable {
            if (seen && done == step) ::raise(SIGKILL);
            if (done == after) seen = true;
        });
        command();
        if (step.empty()) ::raise(SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the program was not killed where the test meant it";
}

}  // namespace qor::test
