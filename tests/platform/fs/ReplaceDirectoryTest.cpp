#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs/FsError.h"
#include "platform/fs/FsTestUtil.h"
#include "platform/fs/ReplaceDirectory.h"
#include "platform/fs/SafeRemove.h"
#include "platform/fs/StepHook.h"
#include "support/TempDir.h"

namespace qor::fs {
namespace {

using std::filesystem::path;
using test::Get;
using test::Names;
using test::Put;

// A version directory: `count` files that all carry the generation they were written by.
void FillGeneration(const path& dir, int generation, int count = 5) {
    for (int i = 0; i < count; ++i) {
        Put(dir / ("T" + std::to_string(i) + ".DB"), "generation " + std::to_string(generation));
    }
}

// The generation of a complete directory, or -1 when it is missing, mixed or incomplete.
int GenerationOf(const path& dir, int count = 5) {
    if (!std::filesystem::is_directory(dir)) return -1;
    std::set<std::string> contents;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        contents.insert(Get(entry.path()));
        ++files;
    }
    if (files != count || contents.size() != 1) return -1;
    return std::stoi(contents.begin()->substr(std::string("generation ").size()));
}

TEST(ReplaceDirectoryTest, SwapsInTheNewContent) {
    qor::test::TempDir tmp;
    FillGeneration(tmp / "V01", 1);
    Put(tmp / "V01/only-in-old.txt", "gone afterwards");
    ReplaceDirectory(tmp / "V01", [](const path& staging) { FillGeneration(staging, 2); });
    EXPECT_EQ(GenerationOf(tmp / "V01"), 2);
    EXPECT_EQ(Names(tmp.Path()), std::set<std::string>{"V01"});

    // A target that does not exist yet is simply created.
    ReplaceDirectory(tmp / "V02/", [](const path& staging) { FillGeneration(staging, 7); });
    EXPECT_EQ(GenerationOf(tmp / "V02"), 7);
    EXPECT_EQ(Names(tmp.Path()), (std::set<std::string>{"V01", "V02"}));
}

TEST(ReplaceDirectoryTest, AFailingFillLeavesTheOldContent) {
    qor::test::TempDir tmp;
    FillGeneration(tmp / "V01", 1);
    EXPECT_THROW(ReplaceDirectory(tmp / "V01",
                                  [](const path& staging) {
                                      FillGeneration(staging, 2, 3);
                                      throw std::runtime_error("disk full while writing T3.DB");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(GenerationOf(tmp / "V01"), 1);
    EXPECT_EQ(Names(tmp.Path()), std::set<std::string>{"V01"});
}

// A caller with a window waits for the flush on its own terms and takes the replaced copy away to remove
// it later: the copy comes whole and out of the swap's names, so nothing is left to recover. A flush that
// fails leaves the old content, as a failing fill does.
TEST(ReplaceDirectoryTest, ACallerWaitsForTheFlushItselfAndTakesTheReplacedCopyAway) {
    qor::test::TempDir tmp;
    FillGeneration(tmp / "V01", 1);
    int flushes = 0;
    std::vector<path> taken;
    ReplaceHooks hooks;
    hooks.waitFor = [&](const std::function<void()>& flush) {
        ++flushes;
        flush();
    };
    hooks.disposeOld = [&](const path& aside) { taken.push_back(aside); };
    ReplaceDirectory(
        tmp / "V01", [](const path& staging) { FillGeneration(staging, 2); }, hooks);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(GenerationOf(tmp / "V01"), 2);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(GenerationOf(taken[0] / "V01.old"), 1);
    EXPECT_EQ(FoldersMovedAsideIn(tmp.Path()), taken);
    EXPECT_FALSE(HasReplacementTraces(tmp / "V01"));
    EXPECT_EQ(RecoverReplacedDirectory(tmp / "V01"), RecoveryOutcome::kNothingFound);

    hooks.waitFor = [](const std::function<void()>&) {
        throw FsError("cannot flush (Input/output error)", "V01", EIO);
    };
    EXPECT_THROW(ReplaceDirectory(
                     tmp / "V01", [](const path& staging) { FillGeneration(staging, 3); }, hooks),
                 FsError);
    EXPECT_EQ(GenerationOf(tmp / "V01"), 2);
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_FALSE(HasReplacementTraces(tmp / "V01"));
}

TEST(ReplaceDirectoryTest, RecoveryFinishesOrRollsBackEveryInterruptedState) {
    struct Case {
        const char* name;
        std::map<std::string, int> onDisk;  // sibling name -> generation written into it
        int expected;
        RecoveryOutcome outcome;
    };
    const Case cases[] = {
        {"nothing to do", {{"V01", 1}}, 1, RecoveryOutcome::kNothingFound},
        {"killed while filling", {{"V01", 1}, {"V01.new-abc123", 2}}, 1, RecoveryOutcome::kKeptOld},
        {"killed after marking complete", {{"V01", 1}, {"V01.ready", 2}}, 2, RecoveryOutcome::kCompletedNew},
        {"killed between the renames", {{"V01.old", 1}, {"V01.ready", 2}}, 2, RecoveryOutcome::kCompletedNew},
        {"killed before removing the old", {{"V01", 2}, {"V01.old", 1}}, 2, RecoveryOutcome::kCompletedNew},
        {"old left without a target", {{"V01.old", 1}}, 1, RecoveryOutcome::kKeptOld},
        {"first save killed while filling", {{"V01.new-xyz789", 2}}, -1, RecoveryOutcome::kKeptOld},
        {"first save killed after marking", {{"V01.ready", 2}}, 2, RecoveryOutcome::kCompletedNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qor::test::TempDir tmp;
        for (const auto& [name, generation] : c.onDisk) FillGeneration(tmp / name, generation);
        Put(tmp / "V011/unrelated.txt", "a neighbour with a similar name stays");
        EXPECT_EQ(RecoverReplacedDirectory(tmp / "V01"), c.outcome);
        EXPECT_EQ(GenerationOf(tmp / "V01"), c.expected);
        std::set<std::string> expectedNames{"V011"};
        if (c.expected >= 0) expectedNames.insert("V01");
        EXPECT_EQ(Names(tmp.Path()), expectedNames);
    }
}

TEST(ReplaceDirectoryTest, AKillAtAnyMomentLeavesOneCompleteGeneration) {
    qor::test::TempDir tmp;
    path target = tmp / "V01";
    FillGeneration(target, 0, 40);
    int lastSeen = 0;
    for (int round = 1; round <= 40; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child only ever writes until it is killed; it must never return into the test runner.
            try {
                for (int generation = round * 1000;; ++generation) {
                    ReplaceDirectory(target,
                                     [&](const path& staging) { FillGeneration(staging, generation, 40); });
                }
            } catch (...) {
            }
            ::_exit(1);
        }
        // Spread the kills over the first swaps: filling, flushing, the renames, removing the old copy.
        ::usleep(static_cast<useconds_t>(200 + (round * 7919) % 40000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        RecoverReplacedDirectory(target);
        int generation = GenerationOf(target, 40);
        ASSERT_GE(generation, 0) << "round " << round << " left no complete directory";
        EXPECT_TRUE(generation == lastSeen || generation >= round * 1000) << generation;
        lastSeen = generation;
        EXPECT_EQ(Names(tmp.Path()), std::set<std::string>{"V01"});
    }
}

// A kill right after each rename and each flush of the swap, in turn: recovery (of the one target, or of
// every target a starting program finds in the parent) leaves the old or the new copy whole, never
// neither, and nothing beside it. Once the new copy is marked complete it is the one kept.
TEST(ReplaceDirectoryTest, AKillAfterEachStepOfTheSwapIsRecovered) {
    for (bool scanParent : {false, true}) {
        for (std::size_t step = 0; step < kReplaceDirectorySteps.size(); ++step) {
            const std::string_view name = kReplaceDirectorySteps[step];
            SCOPED_TRACE(std::string(name) + (scanParent ? ", found by the start-up scan" : ""));
            qor::test::TempDir tmp;
            path target = tmp / "01_00_00";
            FillGeneration(target, 1);
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                SetStepObserver([name](std::string_view done) {
                    if (done == name) ::raise(SIGKILL);
                });
                try {
                    ReplaceDirectory(target, [](const path& staging) { FillGeneration(staging, 2); });
                } catch (...) {
                }
                ::_exit(3);  // the step was never reached
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not stop at the step";

            const bool traces = HasReplacementTraces(target);
            EXPECT_EQ(traces, name != kOldRemoved);
            if (scanParent)
                EXPECT_EQ(RecoverReplacedDirectoriesIn(tmp.Path()), traces ? 1 : 0);
            else
                RecoverReplacedDirectory(target);
            EXPECT_EQ(GenerationOf(target), step == 0 ? 1 : 2);
            EXPECT_EQ(Names(tmp.Path()), std::set<std::string>{"01_00_00"});
            EXPECT_FALSE(HasReplacementTraces(target));
        }
    }
}

}  // namespace
}  // namespace qor::fs
