// A large project in the program's windows: made by the benches' generator (cabinets, loop controllers and
// points through the program's own routines) in a project the user created, then compiled from the menu
// while an event-loop watchdog looks on. Every step of the pre-compile run and of the compile window keeps
// the event loop running (so the windows repaint), and Cancel pressed in any step is answered promptly.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LargeProject.h"
#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "core/RuleCompileOutput.h"
#include "objects/forms/ObjectCfgForm.h"
#include "platform/fs/SafeRemove.h"
#include "rules/PreCompileChecks.h"
#include "rules/forms/RuleCompileForm.h"

namespace qor::apps {
namespace {

using namespace road;
// What the clocks of the window's thread below share: nanoseconds, counted from a start of their own.
template <class Clock>
struct ThreadClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, std::chrono::nanoseconds>;
    static constexpr bool is_steady = true;
};

// The work the window's thread does between two passes of its event loop, not the wall time: on a machine
// busy with other tests (CI runs them side by side on two cores) the wall time between passes grows with
// the load, while a step that holds the loop for one long piece of work stays just as long in this clock.
// The tests' files are in memory, so no wait for a disk hides in a step.
struct WatchClock : ThreadClock<WatchClock> {
    static time_point now() {
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return time_point(std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec));
    }
};

// The time the window's thread spent neither working nor waiting for a processor: asleep or blocked, when
// no pass of its event loop can run. Unlike the wall time it does not grow with the machine's load.
struct AsleepClock : ThreadClock<AsleepClock> {
    static time_point now() {
        std::int64_t running = 0, waiting = 0;
        std::ifstream("/proc/thread-self/schedstat") >> running >> waiting;
        const auto wall = std::chrono::steady_clock::now().time_since_epoch();
        return time_point(std::chrono::duration_cast<duration>(wall) - duration(running + waiting));
    }
};

// The time the window's thread held its event loop up, working or blocked (on a disk, say), less the time
// it waited for a processor: neither a busy machine nor a memory file system hides a step that holds the
// loop, and the load of other tests adds nothing.
struct HeldClock : ThreadClock<HeldClock> {
    static time_point now() {
        std::int64_t running = 0, waiting = 0;
        std::ifstream("/proc/thread-self/schedstat") >> running >> waiting;
        const auto wall = std::chrono::steady_clock::now().time_since_epoch();
        return time_point(std::chrono::duration_cast<duration>(wall) - duration(waiting));
    }
};

// The longest time the window's thread held its event loop up (HeldClock) while the watch runs: a timer
// that fires whenever the loop runs.
class StandStillWatch {
  public:
    StandStillWatch() {
        beat_.setInterval(5);
        QObject::connect(&beat_, &QTimer::timeout, [this] {
            const auto now = HeldClock::now();
            if (beats_++ > 0)
                longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
            last_ = now;
        });
        beat_.start();
    }
    // The timer fired once more from now on (the first firing starts the count).
    bool Beaten() {
        const int before = beats_;
        return QTest::qWaitFor([&] { return beats_ > before; }, 10000);
    }
    // Seconds.
    double Stop() {
        beat_.stop();
        return longest_;
    }

  private:
    QTimer beat_;
    int beats_ = 0;
    HeldClock::time_point last_ = HeldClock::now();
    double longest_ = 0;
};

constexpr const char* kLargePassword = "Large1";
// The size installers build, 100,000 objects (five smoke detectors and five signals a rule): a step that
// holds the window for one piece of work over every object shows here, and the road still takes well
// under a minute.
constexpr int kLargeRules = 10000;
// The most work the window's thread may do at any step without a pass of the event loop.
constexpr double kLongestWaitSeconds = 0.5;

// The pre-compile window's progress as the test sees it: its label, and a Cancel the watchdog presses.
class WatchedProgress final : public ui::IProgress {
  public:
    WatchedProgress(std::unique_ptr<ui::IProgress> inner, std::string& text, bool& cancel,
                    std::optional<WatchClock::time_point>& answered)
        : inner_(std::move(inner)), text_(text), cancel_(cancel), answered_(answered) {}
    ~WatchedProgress() override { text_.clear(); }
    void SetPosition(int position) override { inner_->SetPosition(position); }
    void Step(int by) override { inner_->Step(by); }
    void SetText(const std::string& text) override {
        text_ = text;
        inner_->SetText(text);
    }
    void SetMax(int max) override { inner_->SetMax(max); }
    int Position() const override { return inner_->Position(); }
    bool Cancelled() override {
        if (cancel_ && !answered_) answered_ = WatchClock::now();
        return cancel_ || inner_->Cancelled();
    }
    void Close() override {
        text_.clear();
        inner_->Close();
    }

  private:
    std::unique_ptr<ui::IProgress> inner_;
    std::string& text_;
    bool& cancel_;
    std::optional<WatchClock::time_point>& answered_;
};

// The scripted user, whose progress windows the watchdog can read and cancel.
class WatchedPrompt final : public ForwardingPrompt {
  public:
    explicit WatchedPrompt(ui::IPrompt& user) : ForwardingPrompt(user) {}
    ModalResult MessageDlg(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons,
                           ui::MsgButton defaultButton) override {
        // The box of a compile the user stopped, acknowledged; any other box is the scripted user's.
        if (compileWindow && text == "User Aborted Rules Compile!" && kind == ui::MsgKind::Error) {
            aborted = true;
            return ModalResult::OK;
        }
        return ForwardingPrompt::MessageDlg(text, kind, buttons, defaultButton);
    }
    std::unique_ptr<ui::IProgress> CreateProgress(const std::string& caption, const std::string& text,
                                                  int max, bool cancellable) override {
        progressText = caption;
        return std::make_unique<WatchedProgress>(
            ForwardingPrompt::CreateProgress(caption, text, max, cancellable), progressText, cancel,
            answered);
    }
    ModalResult RunModal(ui::IModalForm& form) override {
        if (compileWindow && form.FormName() == "TfmRuleCompile") return compileWindow(form);
        return ForwardingPrompt::RunModal(form);
    }

    std::string progressText;  // the open progress window's label; empty when none is open
    bool cancel = false;
    std::optional<WatchClock::time_point> answered;  // when the pre-compile run first saw the Cancel
    // When set, the compile window is played here whenever it opens (the test cannot know beforehand
    // whether a Cancel lands before it or in it), and its abort box is acknowledged.
    std::function<ModalResult(ui::IModalForm&)> compileWindow;
    std::optional<WatchClock::time_point> compileEnded;
    bool aborted = false;
};

// What the user sees of the run: the pre-compile window's label, or the compile window's stage (its rule
// line, the rule's own label left out).
std::string CompileStageOf(const rules::TfmRuleCompile* compile, const std::string& progressText) {
    if (!compile) return progressText.empty() ? "" : "Precompile: " + progressText;
    const std::string ruleId = compile->lblRuleId->text().toStdString();
    if (ruleId.find("(Input)") != std::string::npos) return "Compile: inputs";
    if (ruleId.find("(Cmd") != std::string::npos) return "Compile: outputs";
    return "Compile: " + ruleId;
}

// A timer that fires whenever the event loop runs: the longest wait between two firings, by the stage
// under way when the wait ended, and, when asked, Cancel pressed at the first firing in one stage.
class EventLoopWatchdog {
  public:
    EventLoopWatchdog(WatchedPrompt& prompt, QPointer<rules::TfmRuleCompile>& compile)
        : prompt_(prompt), compile_(compile) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Beat(); });
        last_ = WatchClock::now();
        timer_.start();
    }
    // Cancel pressed at the first firing in stages[target] or a stage after it (a stage named by the start
    // of its text).
    void CancelIn(std::vector<std::string> stages, std::size_t target) {
        stages_ = std::move(stages);
        target_ = target;
    }

    std::map<std::string, double> longest;  // seconds, by stage
    std::optional<WatchClock::time_point> pressed;
    std::string pressedIn;

  private:
    void Beat() {
        const auto now = WatchClock::now();
        const std::string stage = CompileStageOf(compile_.data(), prompt_.progressText);
        double& worst = longest[stage];
        worst = std::max(worst, std::chrono::duration<double>(now - last_).count());
        last_ = now;
        const auto at = std::find_if(stages_.begin(), stages_.end(),
                                     [&stage](const std::string& s) { return stage.starts_with(s); });
        if (!pressed && at != stages_.end() && static_cast<std::size_t>(at - stages_.begin()) >= target_) {
            pressed = now;
            pressedIn = stage;
            if (compile_)
                compile_->btbnCancel->click();
            else
                prompt_.cancel = true;
        }
    }
    WatchedPrompt& prompt_;
    QPointer<rules::TfmRuleCompile>& compile_;
    QTimer timer_;
    WatchClock::time_point last_;
    std::vector<std::string> stages_;
    std::size_t target_ = 0;
};

class LargeProjectRoadTest : public ProgramTest {
  protected:
    // A new project made by the generator (64 cabinets and kLargeRules rules unless said otherwise); the
    // windows the new project opened are closed.
    void MakeProject(Program& p, const ProgramInstallation& installation,
                     const bench::LargeProjectShape& shape = {.cabinets = 64, .rules = kLargeRules}) {
        NewProject(prompt, p, "LARGE", kLargePassword);
        p.Child<workspace::TfmProjectParameters>()->btnOk->click();
        Settle();
        if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();
        const bench::LargeProjectMade made = bench::MakeLargeProject(shape, installation.inst.Work());
        ASSERT_EQ(made.cabinets, shape.cabinets);
        ASSERT_EQ(made.points, shape.rules * shape.pointsPerRule * 2);
    }

    // The compile window as the user meets it, its run started.
    void ExpectCompileRun() {
        prompt.ExpectModal("TfmRuleCompile", [this](ui::IModalForm& f) {
            auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
            compile_ = &form;
            form.Timer1Timer();
            compile_ = nullptr;
            return static_cast<ModalResult>(form.result());
        });
    }
    // The compile run to its end, with its success question.
    void ExpectCompileWindow() {
        ExpectCompileRun();
        ExpectMessageBox(prompt, "Rule Compilation has completed successfully!", "&No");
    }

    // The compile window while its run goes on.
    QPointer<rules::TfmRuleCompile> compile_;
};

TEST_F(LargeProjectRoadTest, EveryStepOfACompileFromTheMenuKeepsTheEventLoopRunning) {
    ProgramInstallation installation;
    Program p(installation);
    MakeProject(p, installation);
    WatchedPrompt watched(looking);
    ui::ScopedPrompt scopedWatch(watched);
    EventLoopWatchdog watchdog(watched, compile_);
    ExpectCompileWindow();
    p.Pick("Compile1");
    prompt.VerifyDone();
    // The watchdog ran in both windows, and no step left the loop waiting long.
    bool inPrecompile = false, inCompile = false;
    for (const auto& [stage, seconds] : watchdog.longest) {
        inPrecompile = inPrecompile || stage.starts_with("Precompile: ");
        inCompile = inCompile || stage.starts_with("Compile: ");
    }
    EXPECT_TRUE(inPrecompile);
    EXPECT_TRUE(inCompile);
    for (const auto& [stage, seconds] : watchdog.longest)
        EXPECT_LT(seconds, kLongestWaitSeconds) << "the event loop waited " << seconds << " s in " << stage;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"RULE.DB\""), kLargeRules);
}

TEST_F(LargeProjectRoadTest, CancelIsAnsweredInEveryLongStepOfACompileFromTheMenu) {
    ProgramInstallation installation;
    Program p(installation);
    MakeProject(p, installation);
    WatchedPrompt watched(looking);
    ui::ScopedPrompt scopedWatch(watched);
    // The steps in the order they run (the compile window's as one); Cancel is pressed at the first pass
    // of the event loop in the step or, for a step over before the loop ran in it, in a later one.
    const std::vector<std::string> stages = {
        "Precompile: Numbering the modules...",        "Precompile: Numbering the objects...",
        "Precompile: Copying the objects...",          "Precompile: Setting the object flags...",
        "Precompile: Checking the object messages...", "Precompile: Checking the object labels...",
        "Precompile: Checking the alarm routing...",   "Precompile: Checking the project parameters...",
        "Precompile: Writing the address texts...",    "Compile: "};
    for (std::size_t target = 0; target < stages.size(); ++target) {
        SCOPED_TRACE(stages[target]);
        watched.cancel = false;
        watched.answered.reset();
        watched.compileEnded.reset();
        watched.aborted = false;
        watched.compileWindow = [this, &watched](ui::IModalForm& f) {
            auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
            compile_ = &form;
            form.Timer1Timer();
            watched.compileEnded = WatchClock::now();
            compile_ = nullptr;
            return static_cast<ModalResult>(form.result());
        };
        EventLoopWatchdog watchdog(watched, compile_);
        watchdog.CancelIn(stages, target);
        p.Pick("Compile1");
        prompt.VerifyDone();
        ASSERT_TRUE(watchdog.pressed);
        // Pressed in the compile window, Cancel ends its run with the user's abort; in the pre-compile
        // window, the run stops before the compile window opens.
        const bool inCompile = watchdog.pressedIn.starts_with("Compile: ");
        EXPECT_EQ(watched.aborted, inCompile) << watchdog.pressedIn;
        if (!inCompile) {
            EXPECT_FALSE(watched.compileEnded) << watchdog.pressedIn;
        }
        const auto answered = inCompile ? watched.compileEnded : watched.answered;
        ASSERT_TRUE(answered) << watchdog.pressedIn;
        EXPECT_LT(std::chrono::duration<double>(*answered - *watchdog.pressed).count(), kLongestWaitSeconds)
            << "Cancel pressed in " << watchdog.pressedIn;
    }
    watched.compileWindow = nullptr;
}

TEST_F(LargeProjectRoadTest, RulesPastTheHighestRuleIdAreRefusedByNameWhenCompiledFromTheMenu) {
    ProgramInstallation installation;
    Program p(installation);
    // One Rule ID a rule: the 10,001st rule (R10000) is one past what a CPU database holds.
    MakeProject(p, installation, {.cabinets = 16, .pointsPerRule = 1, .rules = core::kMaxRuleId + 1});
    ExpectCompileRun();
    prompt
        .ExpectMessage(
            "The rules need 10001 Rule IDs; a CPU database holds at most 10000 (one for each rule, and "
            "one for each object of a rule with an N statement).\r\nRules past the limit: "
            "[R10000].\r\nRemove or combine rules until they need no more than 10000 Rule IDs, "
            "then compile again.")
        .Kind(ui::MsgKind::Error);
    p.Pick("Compile1");
    prompt.VerifyDone();
    // Nothing is built from rules the panel cannot hold.
    EXPECT_FALSE(core::RuleCompileOutputWhole(installation.inst.Work()));
}

TEST_F(LargeProjectRoadTest, CloseRightAfterSaveAsAsksNothing) {
    ProgramInstallation installation;
    Program p(installation);
    MakeProject(p, installation, {.cabinets = 4, .rules = 100});
    ExpectCompileWindow();
    p.Pick("Compile1");
    SaveAsNextVersion(prompt, p, "the next version");
    EXPECT_FALSE(p.Logic().Settings().Modified());
    // Nothing changed since the save: Close asks no question.
    p.Pick("CloseMenuItem");
    prompt.VerifyDone();
    EXPECT_FALSE(p.Logic().ProjectOpen());
}

// The object grid of a large project walked with the mouse and the keys, some objects picked: a route
// changes only when the user takes one from a route cell's list, and only then is it offered to the picked
// objects. Clicking and arrowing through the route cells keeps every route and asks nothing, and a cell's
// list opens on the cell's own route.
TEST_F(LargeProjectRoadTest, RouteCellsChangeOnlyByAChoiceFromTheirList) {
    ProgramInstallation installation;
    Program p(installation);
    MakeProject(p, installation, {.cabinets = 4, .rules = 100});
    p.Pick("Groups");
    auto* window = p.Child<objects::TfmObjectCfg>();
    ASSERT_NE(window, nullptr);
    QTableView* grid = window->grdObjects;
    const int route = static_cast<int>(objects::ObjectColumn::MaRoutingLabel);
    const auto routeAt = [&](int row) { return window->Grid().Row(static_cast<std::size_t>(row)).routes[2]; };
    // Ten rows of points on the first route ("All_Groups"), as the generator makes them.
    int base = 0;
    while (base + 10 < grid->model()->rowCount() && [&] {
        for (int r = base; r < base + 10; ++r)
            if (routeAt(r) != 0) return true;
        return false;
    }())
        ++base;
    ASSERT_LT(base + 10, grid->model()->rowCount());
    const auto cell = [&](int row) { return grid->model()->index(base + row, route); };
    const auto routeOf = [&](int row) { return routeAt(base + row); };
    const auto onRoute = [](int id) {
        return Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"AnnunciationRouteID\" = " +
                     std::to_string(id));
    };
    const std::int64_t onSecond = onRoute(1);
    // The list of the cell the user is in, when its editor is open.
    const auto list = [grid] { return qobject_cast<QComboBox*>(grid->indexWidget(grid->currentIndex())); };
    const auto click = [&](int row) {
        grid->scrollTo(cell(row));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell(row)).center());
        Settle();
    };
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* editor = grid->indexWidget(grid->currentIndex());
        QTest::keyClick(editor ? editor : grid, k, modifiers);
        Settle();
    };
    // The second route ("No_Groups") taken from the list with the keys.
    const auto chooseNextRoute = [&] {
        QComboBox* box = list();
        ASSERT_NE(box, nullptr);
        key(Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(box->view()->isVisible());
        QTest::keyClick(box->view(), Qt::Key_Down);
        QTest::keyClick(box->view(), Qt::Key_Return);
        Settle();
    };
    QApplication::setActiveWindow(&p.Window());
    grid->setFocus();

    click(3);
    ASSERT_NE(list(), nullptr);
    EXPECT_EQ(list()->currentText().toStdString(), "All_Groups");
    chooseNextRoute();
    EXPECT_EQ(routeOf(3), 1);
    EXPECT_EQ(onRoute(1), onSecond + 1);

    window->btnPickAll->click();
    Settle();
    click(3);
    ASSERT_NE(list(), nullptr);
    EXPECT_EQ(list()->currentText().toStdString(), "No_Groups");
    key(Qt::Key_Up);
    EXPECT_EQ(grid->currentIndex(), cell(2));
    click(5);
    click(7);
    key(Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex(), cell(8));
    click(3);
    key(Qt::Key_Down);
    prompt.VerifyDone();
    EXPECT_EQ(routeOf(3), 1);
    EXPECT_EQ(onRoute(1), onSecond + 1);

    // A route taken from the list is offered to the picked objects, once.
    click(7);
    prompt.ExpectMessage("Do you want to assign this Routing to all Checked Objects?", ModalResult::No)
        .Kind(ui::MsgKind::Confirmation);
    chooseNextRoute();
    click(9);
    prompt.VerifyDone();
    EXPECT_EQ(routeOf(7), 1);
    EXPECT_EQ(onRoute(1), onSecond + 2);
    window->btnClose->click();
    Settle();
    prompt.VerifyDone();
}

// Save As writes the history of the version closed, the version made and the save, one second apart: the
// window's event loop runs on, and the rows that wait for their seconds are written by the window once
// those have come.
TEST_F(LargeProjectRoadTest, SaveAsFromTheMenuKeepsTheEventLoopRunning) {
    ProgramInstallation installation;
    Program p(installation);
    MakeProject(p, installation, {.cabinets = 4, .rules = 100});
    QTimer beat;
    beat.setInterval(5);
    auto last = AsleepClock::now();
    double longest = 0;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const auto now = AsleepClock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    });
    beat.start();
    SaveAsNextVersion(prompt, p, "the next version");
    beat.stop();
    EXPECT_LT(longest, kLongestWaitSeconds) << "the window's thread stood still " << longest << " s";
    // The version made and its save are both in the history, each in a second of its own.
    const auto rowsOfTheNewVersion = [] {
        db::Query history("TAV_GLOBAL",
                          "SELECT COUNT(*), COUNT(DISTINCT \"Time\") FROM PREVENT WHERE "
                          "\"Project Name\" = 'LARGE' AND \"Version\" = '01.01.00'");
        history.Open();
        return std::pair(history.Fields(0).AsInteger(), history.Fields(1).AsInteger());
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowsOfTheNewVersion().first == 2; }, 10000));
    EXPECT_EQ(rowsOfTheNewVersion(), std::pair(std::int64_t{2}, std::int64_t{2}));
}

// A build of the large project leaves thousands of files in the work folder; Close, which empties it,
// hands them to the background and the window goes on being drawn meanwhile.
TEST_F(LargeProjectRoadTest, CloseAfterADatabaseBuildKeepsTheEventLoopRunning) {
    ProgramInstallation installation;
    Program p(installation);
    MakeProject(p, installation);
    ExpectCompileWindow();
    p.Pick("Compile1");
    prompt.VerifyDone();
    ASSERT_EQ(BuildEveryDatabase(prompt, p), "Conversion Complete");
    const fsys::path work = installation.inst.Work();
    std::size_t built = 0;
    for (const auto& entry : fsys::recursive_directory_iterator(work))
        if (entry.is_regular_file()) ++built;
    std::cout << "files in the work folder after the build: " << built << "\n";

    StandStillWatch watch;
    ASSERT_TRUE(watch.Beaten());
    prompt.ExpectMessage("Do you wish to save the project LARGE version 01.00.00?", ModalResult::No);
    p.Pick("CloseMenuItem");
    ASSERT_TRUE(watch.Beaten());
    const double longest = watch.Stop();
    prompt.VerifyDone();
    std::cout << "the window's thread stood still " << longest << " s at most\n";
    EXPECT_LT(longest, kLongestWaitSeconds) << "the window's thread stood still " << longest << " s";
    EXPECT_FALSE(p.Logic().ProjectOpen());
    EXPECT_TRUE(fsys::is_empty(work));
    // What the build wrote goes behind the window, and nothing stays beside the work folder.
    EXPECT_TRUE(p.Logic().WaitForWorkRemoval(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    EXPECT_TRUE(fs::FoldersMovedAside(work).empty());
}

// Project > Exit after a database build, saved: the work folder's thousands of files are removed before the
// program ends, the window drawn meanwhile, instead of being left beside the work folder for the next start.
TEST_F(LargeProjectRoadTest, ExitAfterADatabaseBuildLeavesNothingBesideTheWorkFolder) {
    ProgramInstallation installation;
    Program p(installation);
    MakeProject(p, installation, {.cabinets = 16, .rules = 1000});
    ExpectCompileWindow();
    p.Pick("Compile1");
    ASSERT_EQ(BuildEveryDatabase(prompt, p), "Conversion Complete");
    SaveDescribed(prompt, p, "built");
    prompt.VerifyDone();
    const fsys::path work = installation.inst.Work();
    ASSERT_GT(std::distance(fsys::recursive_directory_iterator(work), fsys::recursive_directory_iterator()),
              1000);

    StandStillWatch watch;
    ASSERT_TRUE(watch.Beaten());
    p.Pick("Exit1");
    const double longest = watch.Stop();
    prompt.VerifyDone();
    EXPECT_FALSE(p.Window().isVisible());
    EXPECT_LT(longest, kLongestWaitSeconds) << "the window's thread stood still " << longest << " s";
    // The program ends with nothing of the project left behind: no folder moved aside, the work folder empty.
    EXPECT_EQ(fs::FoldersMovedAside(work), std::vector<fsys::path>{});
    p.program.reset();
    EXPECT_EQ(fs::FoldersMovedAside(work), std::vector<fsys::path>{});
    EXPECT_TRUE(fsys::is_empty(work));
}

}  // namespace
}  // namespace qor::apps
