// Project > Save and Project > Save As... of a built large project as the user runs them, against a
// durable copy of the same files measured in the same run:
//
//   Save and Save As: in the program started offscreen (where every window shown is drawn, the copy's
//   progress window among them), a new project of 64 cabinets and 100,000 objects made through the New
//   form and filled by the large-project generator, compiled from the menu, every database built from the
//   menu (thousands of files in the work folder) and saved once. Then in each round: the project
//   parameters confirmed (a change, so Save is offered), Project > Save timed from the menu pick to its
//   end (the version replaced holds its databases), and Project > Save As... to the next version timed
//   alike.
//   Durable copy: the same files (the work folder and its subfolders) copied by hand into a fresh folder
//   beside the version folders, flushed to the disk with one sync of the file system, and swapped in
//   whole for an earlier copy (two renames and the folder above flushed): what a save must do before it
//   may say it is done, written as plainly as it can be.
//
// Before each timed step the file system is synced, untimed, the removal of a version that a save
// replaced is let finish, so that no step pays for the one before, and a scratch file a quarter larger
// than the copy is written and removed, so that no step's copy meets memory the machine's host has taken
// back (see FreeMemoryJustNow). Each figure is the median of its rounds,
// the copy and the saves taking turns at going first. Save and Save As must stay within 1.5 times the durable
// copy; each also says how long its progress window stood at its end before the command returned. The bench
// exits 1 when a bound is broken, 2 when a run did not finish.
//   QT_QPA_PLATFORM=offscreen ./build/release/bench/workspace/qor_save_menu_bench [rules]
#include <fcntl.h>
#include <unistd.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "LargeProject.h"
#include "ProgramSession.h"
#include "platform/ui/ForwardingPrompt.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/ProjectParametersForm.h"
#include "workspace/forms/ProjectStoreForms.h"

using namespace qor;
namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kName = "SAVE";
constexpr double kBound = 1.5;

// Syncs the file system that holds `dir`: what is dirty from one step is not left to the next.
void SyncFileSystem(const fsys::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) throw std::runtime_error("cannot sync " + dir.string());
    ::close(fd);
}

// The files a save copies: those directly in `from` and in its direct subfolders.
void CopyFolderByHand(const fsys::path& from, const fsys::path& to) {
    fsys::create_directory(to);
    for (const auto& entry : fsys::directory_iterator(from)) {
        if (entry.is_directory()) {
            fsys::create_directory(to / entry.path().filename());
            for (const auto& inner : fsys::directory_iterator(entry.path()))
                if (inner.is_regular_file())
                    fsys::copy_file(inner.path(), to / entry.path().filename() / inner.path().filename());
        } else if (entry.is_regular_file()) {
            fsys::copy_file(entry.path(), to / entry.path().filename());
        }
    }
}

void FlushFolder(const fsys::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot flush " + dir.string());
    ::close(fd);
}

// The floor: `work` copied into a fresh folder beside `target`, synced, and swapped in for `target`.
// Seconds; the copy it replaced is removed afterwards, untimed.
double DurableCopy(const fsys::path& work, const fsys::path& target) {
    const fsys::path fresh = target.string() + ".fresh", old = target.string() + ".old";
    fsys::remove_all(fresh);
    const auto start = Clock::now();
    CopyFolderByHand(work, fresh);
    SyncFileSystem(fresh);
    const bool had = fsys::exists(target);
    if (had) fsys::rename(target, old);
    fsys::rename(fresh, target);
    FlushFolder(target.parent_path());
    const double took = bench::SecondsSince(start);
    if (had) fsys::remove_all(old);
    return took;
}

// The program's progress windows, each remembered by when it reached its end and when it closed.
class WatchedProgress final : public ui::IProgress {
  public:
    struct Times {
        std::string caption;
        Clock::time_point full, closed;
        bool reachedFull = false;
        int updates = 0;
    };
    WatchedProgress(std::unique_ptr<ui::IProgress> shown, int max, Times& times)
        : shown_(std::move(shown)), max_(max), times_(times) {}
    ~WatchedProgress() override { Close(); }
    void SetPosition(int position) override {
        shown_->SetPosition(position);
        ++times_.updates;
        if (!times_.reachedFull && max_ > 0 && position >= max_) {
            times_.reachedFull = true;
            times_.full = Clock::now();
        }
    }
    void Step(int by) override { SetPosition(shown_->Position() + by); }
    void SetText(const std::string& text) override { shown_->SetText(text); }
    void SetMax(int max) override {
        max_ = max;
        shown_->SetMax(max);
    }
    int Position() const override { return shown_->Position(); }
    bool Cancelled() override { return shown_->Cancelled(); }
    void Close() override {
        if (closed_) return;
        closed_ = true;
        shown_->Close();
        times_.closed = Clock::now();
    }

  private:
    std::unique_ptr<ui::IProgress> shown_;
    int max_;
    Times& times_;
    bool closed_ = false;
};

class WatchingPrompt final : public ui::ForwardingPrompt {
  public:
    explicit WatchingPrompt(ui::IPrompt& inner) : ForwardingPrompt(inner) {}
    std::unique_ptr<ui::IProgress> CreateProgress(const std::string& caption, const std::string& text,
                                                  int max, bool cancellable) override {
        windows_.push_back(std::make_unique<WatchedProgress::Times>());
        windows_.back()->caption = caption;
        return std::make_unique<WatchedProgress>(
            ForwardingPrompt::CreateProgress(caption, text, max, cancellable), max, *windows_.back());
    }
    // The last window of that caption's beginning.
    const WatchedProgress::Times* Last(const std::string& captionStart) const {
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            if ((*it)->caption.starts_with(captionStart)) return it->get();
        return nullptr;
    }

  private:
    std::vector<std::unique_ptr<WatchedProgress::Times>> windows_;
};

struct Step {
    double seconds = 0, atEnd = 0;
    int updates = 0;
    void Take(double took, const WatchedProgress::Times* window, Clock::time_point end) {
        seconds = took;
        atEnd =
            window && window->reachedFull ? std::chrono::duration<double>(end - window->full).count() : -1;
        updates = window ? window->updates : 0;
    }
};

std::size_t CountFiles(const fsys::path& dir, std::uintmax_t& bytes) {
    std::size_t files = 0;
    for (const auto& entry : fsys::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) {
            ++files;
            bytes += entry.file_size();
        }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const int rules = argc > 1 ? std::atoi(argv[1]) : 10000;
    int argcQt = 1;
    bench::ProgramSession session(argcQt, argv, "qor-save-menu-bench", QOR_TAV_PROGRAM);
    ui::ScriptedPrompt& prompt = session.Prompt();
    WatchingPrompt watching(ui::Prompt());
    ui::ScopedPrompt scoped(watching);
    workspace::TMainForm& window = session.Window();
    const fsys::path projects = session.Root() / "PROJECT" / kName;

    const bench::LargeProjectMade made =
        session.NewLargeProject(kName, "Saving1", {.cabinets = 64, .rules = rules});
    session.CompileFromMenu();
    if (!session.BuildEveryDatabase()) {
        bench::FailRun("the databases were not built");
        return bench::BenchExitStatus();
    }

    auto expectSave = [&](const std::string& description) {
        prompt.ExpectModal("TfmSaveProject", [description](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
            d.moDescription->setPlainText(QString::fromStdString(description));
            d.btnOK->click();
            return static_cast<ui::ModalResult>(d.result());
        });
    };
    std::uintmax_t bytes = 0;
    const std::size_t files = CountFiles(session.Work(), bytes);
    // Before each timed step: nothing left dirty or being removed from the step before, and memory for the
    // copy's files freed just now.
    auto quiet = [&] {
        window.Logic().WaitForWorkRemoval(Clock::now() + std::chrono::minutes(10));
        bench::Settle();
        SyncFileSystem(session.Root());
        bench::FreeMemoryJustNow(session.Root(), bytes + bytes / 4);
    };
    auto timed = [&](const char* entry, const char* caption, Step& step) {
        quiet();
        const auto start = Clock::now();
        session.Pick(entry);
        const auto end = Clock::now();
        step.Take(std::chrono::duration<double>(end - start).count(), watching.Last(caption), end);
        if (!prompt.Failure().empty()) throw std::runtime_error(prompt.Failure());
    };
    // The first save writes the databases into the version made by New.
    Step first;
    expectSave("built");
    timed("Save1", "Saving Project - ", first);

    std::printf("%d cabinets, %d objects, %d rules, every database built: %zu files, %.1f MB\n",
                made.cabinets, made.points, made.rules, files, static_cast<double>(bytes) / (1024 * 1024));
    std::printf(
        "  first Save (the databases new to the version) %.3f s; progress window at its end %.3f s, %d "
        "updates\n",
        first.seconds, first.atEnd, first.updates);
    Step save, saveAs;
    auto floor = [&] {
        quiet();
        fsys::create_directories(projects);
        return DurableCopy(session.Work(), projects / "FLOOR");
    };
    auto saves = [&](int round) {
        // A change the user makes, so that Save is offered.
        session.Pick("Project2");
        for (QMdiSubWindow* sub : window.MdiArea()->subWindowList())
            if (auto* parameters = qobject_cast<workspace::TfmProjectParameters*>(sub->widget()))
                parameters->btnOk->click();
        bench::Settle();
        expectSave("round " + std::to_string(round));
        timed("Save1", "Saving Project - ", save);
        session.ExpectSaveAs(round, "next version");
        timed("SaveAs1", "Saving As - ", saveAs);
        std::printf(
            "  round %d: progress window at the end of Save %.3f s (%d updates), of Save As %.3f s (%d "
            "updates)\n",
            round, save.atEnd, save.updates, saveAs.atEnd, saveAs.updates);
    };
    bench::KeepBoundsInRounds({{"Save of the built project against its durable copy", 0, 2, kBound},
                               {"Save As of the built project against its durable copy", 1, 2, kBound}},
                              [&](int round) {
                                  // The copy and the saves take turns at going first.
                                  double copy = 0;
                                  if (round % 2 == 1) copy = floor();
                                  saves(round + 1);
                                  if (round % 2 == 0) copy = floor();
                                  return std::vector<double>{save.seconds, saveAs.seconds, copy};
                              });
    quiet();
    session.Pick("CloseMenuItem");
    return bench::BenchExitStatus();
}
