// A user who does anything at all, on a real X display with a window manager: every window the program's
// menus open (the companions' too) meets, first, a paste with an emptied clipboard into each of its
// multi-line boxes on every road a user has to one and Enter on a cell that can be edited of each of its
// grids, then a run of random keys and clicks (printable and non-Latin characters, characters outside the
// basic plane, Tab, arrows, Enter, Escape, Delete, Ctrl+A/C/V/X/Z, F-keys) into whatever window is on top,
// modal boxes and menus included, and is then left. The program must live through it and keep answering (a
// main thread silent for some seconds ends the run at once, naming the window and the seed), and every box
// must be the program's own refusal or question: none without a text, none with a text of the table engine or
// a path into the installation, none with the text of an unexpected error. The seed of each menu entry is
// printed, so that a failure replays: QOR_RANDOM_SEED (the walk's seed), QOR_RANDOM_EVENTS (events per entry)
// and QOR_RANDOM_ENTRY (one entry alone) choose the run; QOR_RANDOM_HANG_SECONDS how long a silence is a
// hang; scripts/random-input.sh runs longer walks.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <vector>

#include "CompanionPrompt.h"
#include "EveryModuleType.h"
#include "ModalWindowCloser.h"
#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "ThrownExceptions.h"
#include "UloRoad.h"
#include "core/CompanionLibraries.h"
#include "core/controls/MessageDlg.h"
#include "core/forms/FieldBoxes.h"
#include "core/forms/WindowHabits.h"
#include "platform/db/FieldValues.h"
#include "platform/ui/QtPrompt.h"
#include "workspace/MainMenu.h"

namespace qor::apps {
namespace {

using namespace road;

// A text of the table engine or the library beneath, which a user must never be shown: "Table CABINET.DB:
// Table does not exist in WORK", "An error (-1) occurred", SQLite's own words, a statement's text, a C++
// library's exception text.
bool IsEngineText(const QString& text) {
    static const QRegularExpression engine(
        R"(Table [A-Za-z0-9_]+\.DB: |Table does not exist|An error \(-?\d+\) occurred|no such (table|column)|)"
        R"(SQL logic error|SQLITE_|constraint failed|database is locked|database disk image|)"
        R"(\b(SELECT\b.+\bFROM|INSERT INTO|DELETE FROM|UPDATE\b.+\bSET)\b|)"
        R"(std::|_M_range_check|basic_string|bad_alloc|bad_optional_access|\bsto(i|l|ll|d)\b)");
    return engine.match(text).hasMatch();
}

// The installation the walk runs on: a box names a file of it by its name and its folder's, as the user
// knows them, never by the machine's path to it. (A folder the user typed or chose, an export's, is his own
// word.)
std::string& WalkedInstallationRoot() {
    static std::string root;
    return root;
}
bool HoldsMachinePath(const QString& text) {
    const std::string& root = WalkedInstallationRoot();
    return !root.empty() && text.contains(QString::fromStdString(root + "/"));
}

// An exception of the layers beneath the program's windows and logic (the C++ library's, the table
// engine's, the file and text helpers'): its text is no word the program chose for the user, and a box
// that shows it is a box for an unexpected error. The program's own exceptions carry its words.
bool LowerLayerException(const std::string& type) {
    for (const char* layer : {"std::", "qor::db::", "qor::fs::", "qor::helper::"})
        if (type.rfind(layer, 0) == 0) return true;
    return false;
}

// A type's name as its source spells it.
std::string Demangled(const std::string& mangled) {
    int status = 0;
    char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    std::string readable = name && status == 0 ? name : mangled;
    std::free(name);
    return readable;
}

// Why a box the user meets is not the program's own refusal or question; empty when it is: a box with no
// text, a text of the engine or the library beneath, or the text of an exception of a lower layer thrown
// while the step ran (an unexpected error, whatever words it holds).
std::string UnexpectedBox(const QString& text, const std::vector<thrown::Thrown>& thrownInStep) {
    if (text.trimmed().isEmpty()) return "a box without a text";
    if (IsEngineText(text)) return "a box shows the engine's text";
    if (HoldsMachinePath(text)) return "a box shows a path into the installation";
    for (const thrown::Thrown& t : thrownInStep) {
        const QString what = QString::fromStdString(t.what).trimmed();
        const std::string type = Demangled(t.type);
        if (what.size() < 4 || !LowerLayerException(type)) continue;
        QString shown = text;
        shown.remove('\r');
        QString thrownText = what;
        thrownText.remove('\r');
        if (shown.contains(thrownText)) return "a box shows an unexpected error (" + type + ")";
    }
    return {};
}

// The program's table layouts, as its installation is made from them.
const db::TableRegistry& ProgramTables() {
    static const db::TableRegistry tables = road::ProductTables();
    return tables;
}

// A window by the name the program gives it (a modal form's own), else its class and object name.
std::string WindowName(const QWidget& w) {
    if (const auto* form = dynamic_cast<const ui::IModalForm*>(&w)) return form->FormName();
    const std::string_view type = w.metaObject()->className();
    const std::string cls(type.substr(type.rfind(':') == std::string_view::npos ? 0 : type.rfind(':') + 1));
    return w.objectName().isEmpty() ? cls : cls + " " + w.objectName().toStdString();
}

// The user of this test: the program's prompts are real boxes and windows in their own modal loops (those the
// user answers), except the file and folder choices, which the user always cancels (nothing is written
// where a user's files are).
class RealBoxes final : public ForwardingPrompt {
  public:
    explicit RealBoxes(ui::IPrompt& real) : ForwardingPrompt(real) {}
    // The notices told beside the fields, kept instead of shown when `notices` is given.
    std::vector<std::string>* notices = nullptr;
    void Notice(const std::string& text, ui::MsgKind kind) override {
        if (notices)
            notices->push_back(text);
        else
            ForwardingPrompt::Notice(text, kind);
    }
    std::optional<fsys::path> OpenFileName(const ui::FileDialog&) override { return std::nullopt; }
    std::optional<fsys::path> SaveFileName(const ui::FileDialog&) override { return std::nullopt; }
    std::optional<fsys::path> SelectDirectory(const std::string&, const fsys::path&) override {
        return std::nullopt;
    }
};

// Widgets held by identity rather than by address: one destroyed drops out, so that another the program
// makes at the same address later is a new one (a box asked after another is often at the address of the
// one before it).
class WidgetSet {
  public:
    bool Insert(QWidget* w) {
        if (Has(w)) return false;
        std::erase_if(items_, [](const QPointer<QWidget>& p) { return p.isNull(); });
        items_.emplace_back(w);
        return true;
    }
    bool Has(const QWidget* w) const {
        return std::any_of(items_.begin(), items_.end(), [w](const QPointer<QWidget>& p) { return p == w; });
    }
    void Erase(const QWidget* w) {
        std::erase_if(items_, [w](const QPointer<QWidget>& p) { return p.isNull() || p == w; });
    }
    void Clear() { items_.clear(); }

  private:
    std::vector<QPointer<QWidget>> items_;
};

// Widgets, each with what the user knows of it, held by identity as a WidgetSet holds them.
template <class T>
class WidgetMap {
  public:
    T* Find(const QWidget* w) {
        for (auto& [widget, value] : items_)
            if (widget && widget == w) return &value;
        return nullptr;
    }
    T& Add(QWidget* w, T value) {
        std::erase_if(items_, [](const auto& item) { return item.first.isNull(); });
        return items_.emplace_back(w, std::move(value)).second;
    }
    void Erase(const QWidget* w) {
        std::erase_if(items_, [w](const auto& item) { return item.first.isNull() || item.first == w; });
    }
    void Clear() { items_.clear(); }

  private:
    std::vector<std::pair<QPointer<QWidget>, T>> items_;
};

// A widget inside `window` itself, not inside a window of its own within it.
bool Inside(const QWidget& widget, const QWidget& window) {
    for (const QWidget* w = &widget; w; w = w->parentWidget()) {
        if (w == &window) return true;
        if (w->isWindow()) return false;
    }
    return false;
}

// A caption that leaves its window rather than opening another.
bool Leaves(QString caption) {
    static const QRegularExpression closing(R"(^(OK|Cancel|Close|Exit|Done|Yes|No|Quit|Abort)$)",
                                            QRegularExpression::CaseInsensitiveOption);
    return closing.match(caption.remove('&').trimmed()).hasMatch();
}

// A message box, the toolkit's or the program's own: its text and its buttons.
struct Box {
    QString text;
    std::vector<QAbstractButton*> buttons;
    QAbstractButton* Button(const char* caption) const {
        for (QAbstractButton* b : buttons)
            if (b->text().remove('&').compare(caption, Qt::CaseInsensitive) == 0) return b;
        return nullptr;
    }
};

std::optional<Box> BoxOf(QWidget& window) {
    if (auto* box = qobject_cast<QMessageBox*>(&window)) {
        Box b{box->text() + "\n" + box->informativeText(), {}};
        for (QAbstractButton* button : box->buttons()) b.buttons.push_back(button);
        return b;
    }
    if (auto* dlg = qobject_cast<core::TfMsgDlg*>(&window))
        return Box{QString::fromStdString(dlg->Text()), {dlg->Buttons().begin(), dlg->Buttons().end()}};
    return std::nullopt;
}

// What a user can give a window besides typing: a button (on a page of its tabs, perhaps) or an entry of
// its menu bar, known by the window's name for it.
struct Command {
    std::string key;
    QPointer<QTabWidget> tabs;
    int page = -1;
    QPointer<QAbstractButton> button;
    QPointer<QAction> action;
};

void AddMenuCommands(const QList<QAction*>& actions, std::vector<Command>& commands) {
    for (QAction* a : actions) {
        if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
        if (a->menu()) {
            AddMenuCommands(a->menu()->actions(), commands);
            continue;
        }
        if (Leaves(a->text())) continue;
        Command c;
        c.key = "menu " + (a->objectName().isEmpty() ? a->text() : a->objectName()).toStdString();
        c.action = a;
        commands.push_back(std::move(c));
    }
}

// The page of tabs a widget of the window lies on (the innermost), or none.
std::pair<QTabWidget*, int> PageOf(QWidget& widget, const QWidget& window) {
    for (QWidget* w = &widget; w && w != &window; w = w->parentWidget()) {
        QWidget* stack = w->parentWidget();
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->indexOf(w) >= 0) return {tabs, tabs->indexOf(w)};
    }
    return {nullptr, -1};
}

// The commands of a window that open something rather than leave it: its push and tool buttons other than
// its OK, Cancel, Close and the like, on every enabled page of its tabs, and its menu bar's entries.
std::vector<Command> Commands(QWidget& window) {
    std::vector<Command> commands;
    std::map<std::string, int> same;
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        const QString type = b->metaObject()->className();
        if (!Inside(*b, window) || !b->isEnabled() || Leaves(b->text()) ||
            b->objectName().startsWith("qt_") || qobject_cast<QTabBar*>(b->parentWidget()) ||
            (type.startsWith('Q') && type != "QPushButton" && type != "QToolButton"))
            continue;
        Command c;
        const auto [tabs, page] = PageOf(*b, window);
        if (tabs) {
            if (!tabs->isVisible() || !tabs->isTabEnabled(page) || !b->isVisibleTo(tabs->widget(page)))
                continue;
            c.tabs = tabs;
            c.page = page;
        } else if (!b->isVisible()) {
            continue;
        }
        const std::string name =
            (b->objectName().isEmpty() ? "\"" + b->text() + "\"" : b->objectName()).toStdString();
        c.key = (tabs ? "page " + std::to_string(page) + " " : std::string()) + name;
        if (const int n = same[c.key]++; n > 0) c.key += " #" + std::to_string(n + 1);
        c.button = b;
        commands.push_back(std::move(c));
    }
    for (QMenuBar* bar : window.findChildren<QMenuBar*>())
        if (Inside(*bar, window)) AddMenuCommands(bar->actions(), commands);
    return commands;
}

// The pastes of one multi-line box: Ctrl+V, Shift+Insert, Ctrl+Shift+Insert and a middle click, each with
// both clipboards emptied first (as the rules editor empties it as it opens).
struct Paste {
    std::string window;
    std::string box;
    bool editable = false;
};

// Watches the main thread answer from a thread of its own: a timer of the main thread beats a few times a
// second in whatever modal loop runs, and a main thread that gives no beat for some seconds (a window
// frozen in a loop of its own) ends the run at once, naming the menu entry, the window on top, the seed
// and the last steps, instead of leaving the run to the test's time limit.
class HangWatch {
  public:
    explicit HangWatch(std::chrono::milliseconds limit) : limit_(limit) {
        beat_.setInterval(100);
        QObject::connect(&beat_, &QTimer::timeout, [this] { Beat(); });
        Beat();
        beat_.start();
        watcher_ = std::thread([this] { Watch(); });
    }
    ~HangWatch() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        watcher_.join();
    }
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

    // What the user does now, said when the main thread stops answering.
    void Doing(std::string what) {
        const std::lock_guard lock(mutex_);
        doing_ = std::move(what);
    }

  private:
    void Beat() { last_.store(Now()); }
    static std::int64_t Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Watch() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(250));
            if (stop_) break;
            const std::int64_t silent = Now() - last_.load();
            if (silent < limit_.count()) continue;
            std::fprintf(stderr, "random input: the program stopped answering for %lld s: %s\n",
                         static_cast<long long>(silent / 1000), doing_.c_str());
            std::fflush(stderr);
            std::_Exit(4);  // the main thread cannot be unwound
        }
    }

    const std::chrono::milliseconds limit_;
    QTimer beat_;
    std::atomic<std::int64_t> last_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::string doing_;
    std::thread watcher_;
};

// `walk` over `window` as it shows, then again on each page of its tabs, each shown in turn.
void OnEveryPage(QWidget& window, const std::function<void()>& walk) {
    std::vector<std::pair<QPointer<QTabWidget>, int>> pages;
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabEnabled(i)) pages.emplace_back(tabs, i);
    walk();
    for (const auto& [tabs, index] : pages) {
        if (!tabs || !tabs->isVisible()) continue;
        tabs->setCurrentIndex(index);
        QApplication::processEvents();
        walk();
    }
}

// Drives the program from a timer, inside whatever modal loop runs. A window on top seen for the first time
// gets its pastes; then random input while the entry's budget lasts; then, when the user explores, each of
// its commands that opens something (one at a time, the entry opened anew where one closed the window), in
// the entry's own windows, whose commands' windows are looked at in turn; then it is left (Escape, its
// rejection, its frame closed). Boxes are answered at random while the budget lasts, cautiously (No,
// Cancel, OK) afterwards. Each step is queued, so that a window a step opens runs its loop from the event
// loop, where the timer goes on.
class RandomUser {
  public:
    explicit RandomUser(TMainForm& main) : main_(main) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        clock_.start();
    }

    // The user who walks every text box of each window met at its field's size and one past it instead of
    // pasting nothing into its multi-line boxes; the notices told meanwhile are read from `notices`.
    void WalkFieldSizes(const std::vector<std::string>* notices) { notices_ = notices; }

    // Told what the user does at each step, to name it should the program stop answering.
    void Watch(HangWatch* watch, unsigned walkSeed) {
        watch_ = watch;
        walkSeed_ = walkSeed;
    }

    // One menu entry: `budget` random events from `seed`, over as many openings of it as they take; the
    // commands of its windows given when it is `explored`.
    void Start(const std::string& entry, unsigned seed, int budget, bool explored) {
        entry_ = entry;
        random_.seed(seed);
        budget_ = budget;
        explore_ = explored;
    }
    // One opening of the entry; `before` the windows open before it.
    void Open() {
        before_.Clear();
        met_.Clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) before_.Insert(w);
        for (QMdiSubWindow* sub : main_.MdiArea()->subWindowList()) before_.Insert(sub);
        stepsThisOpening_ = 0;
        givenThisOpening_ = 0;
        unexplored_ = false;
        openedDepth_ = 0;
        timer_.start(1);
    }
    void Stop() { timer_.stop(); }

    // True when the entry's windows are all gone again.
    bool Left() const { return !Target() && !QApplication::activePopupWidget(); }
    // The entry is opened again while random events are left and the last opening took some, or while
    // commands of its windows are left (one closed its window) and the last opening gave some.
    bool WantsAnotherOpening() const {
        return (budget_ > 0 && stepsThisOpening_ > 0) || (unexplored_ && givenThisOpening_ > 0);
    }
    // What is on top, said when the program stops answering.
    std::string OnTop() const {
        const QWidget* top = Target();
        return top ? WindowName(*top) : "nothing";
    }

    std::vector<Paste> pastes;
    // Each grid Enter was pressed in ("window grid").
    std::vector<std::string> entered;
    // Each text box walked at its field's size ("window box table field size"), and those whose text is
    // stored in no field.
    std::vector<std::string> sized;
    std::vector<std::string> fieldless;
    std::vector<std::string> faults;
    std::vector<std::string> boxes;
    // The commands given, by the name of their window.
    std::map<std::string, std::set<std::string>> given;
    // The last steps, said with a fault.
    std::deque<std::string> recent;

  private:
    // What the user knows of a window met: how far below the entry's own windows it opened, and how long
    // it has been left.
    struct Met {
        int depth = 0;
        qint64 seen = 0;      // since when (ms)
        qint64 leaving = -1;  // since when (ms), -1: not yet
        qint64 attempts = -1;
        bool explained = false;  // a box said why it stays as the user left it
    };
    // Commands are given in the entry's own windows (depth 0); the windows they open are looked at.
    static constexpr int kExploredDepth = 1;
    static constexpr qint64 kBusyMs = 1000;
    static constexpr qint64 kLeaveAgainMs = 300;
    static constexpr qint64 kLeavingMs = 60000;
    static constexpr qint64 kWorkMs = 60000;
    static constexpr qint64 kRefusedMs = 5000;

    // The window the user works in: a menu or list that popped up, a modal window, else the newest window
    // the entry opened (an MDI child's form, or a window of its own).
    QWidget* Target() const {
        if (QWidget* popup = QApplication::activePopupWidget()) return popup;
        if (QWidget* modal = QApplication::activeModalWidget()) return modal;
        const auto subs = main_.MdiArea()->subWindowList(QMdiArea::CreationOrder);
        for (auto it = subs.crbegin(); it != subs.crend(); ++it)
            if (!before_.Has(*it) && (*it)->widget()) return (*it)->widget();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before_.Has(w) && w != &main_ && !qobject_cast<QMenu*>(w)) return w;
        return nullptr;
    }

    void Note(std::string step) {
        if (trace_)
            std::fprintf(stderr, "  %6.1f s  %s\n", static_cast<double>(clock_.elapsed()) / 1000,
                         step.c_str());
        recent.push_back(std::move(step));
        if (recent.size() > 25) recent.pop_front();
        if (watch_) {
            std::string doing = entry_ + " (QOR_RANDOM_SEED=" + std::to_string(walkSeed_) +
                                " QOR_RANDOM_ENTRY=" + entry_ + "), " + OnTop() + " on top; the last steps:";
            for (const std::string& s : recent) doing += "\n    " + s;
            watch_->Doing(std::move(doing));
        }
    }

    void Fault(const std::string& what) {
        std::string steps;
        for (const std::string& s : recent) steps += "\n    " + s;
        faults.push_back(entry_ + " (QOR_RANDOM_ENTRY=" + entry_ + "): " + what +
                         "; the last steps:" + steps);
    }

    void Tick() {
        QWidget* target = Target();
        if (!target) return;
        // A window at work on a step (a test that plays until stopped, a run that looks at the events) is
        // worked in again after a while, as a user does.
        if (const qint64* since = busy_.Find(target); since && clock_.elapsed() - *since < kBusyMs) return;
        // The user's own pastes are one act, however long a loaded machine makes them take: the events they
        // let through between keys are not a turn for keys typed into the very box whose text they watch.
        if (pasting_.Has(target)) return;
        QPointer<QWidget> w = target;
        Met* met = met_.Find(target);
        const bool first = !met;
        if (first) {
            met = &met_.Add(target, {openedDepth_, clock_.elapsed()});
            Note("on top: " + WindowName(*target));
        }
        if (const std::optional<Box> box = BoxOf(*target)) {
            if (first) {
                // Shown as the user leaves a window: the window says why it stays.
                if (Met* left = leaving_ > 0 ? met_.Find(leavingWindow_) : nullptr) left->explained = true;
                boxes.push_back(entry_ + ": " + box->text.toStdString());
                const std::vector<thrown::Thrown> thrownSoFar = thrown::Take();
                thrownInStep_.insert(thrownInStep_.end(), thrownSoFar.begin(), thrownSoFar.end());
                if (const std::string why = UnexpectedBox(box->text, thrownInStep_); !why.empty())
                    Fault(why + ": \"" + box->text.toStdString() + "\"");
            }
            return Queue(w, [this, w] {
                if (const std::optional<Box> b = w ? BoxOf(*w) : std::nullopt) Answer(*w, *b);
            });
        }
        if (qobject_cast<QFileDialog*>(target) || qobject_cast<QPrintDialog*>(target) ||
            qobject_cast<QPageSetupDialog*>(target) || qobject_cast<QFontDialog*>(target) ||
            qobject_cast<QColorDialog*>(target))
            return Queue(w, [w] {
                if (auto* d = qobject_cast<QDialog*>(w.data())) d->reject();
            });
        // Work with a progress of its own is let run, unless the user works at random.
        if (qobject_cast<QProgressDialog*>(target) && budget_ == 0 && clock_.elapsed() - met->seen < kWorkMs)
            return;
        const bool menu = qobject_cast<QMenu*>(target) != nullptr;
        if (first && !menu)
            return Queue(w, [this, w] {
                if (!w) return;
                pasting_.Insert(w);
                if (notices_) {
                    WalkFieldBoxes(*w);
                } else {
                    PasteEverywhere(*w);
                    if (w) EnterInEveryGrid(*w);
                }
                pasting_.Erase(w);
            });
        if (budget_ > 0) {
            --budget_;
            ++stepsThisOpening_;
            return Queue(w, [this, w] {
                if (w) RandomStep(*w);
            });
        }
        if (explore_ && !menu && met->depth < kExploredDepth) {
            std::set<std::string>& done = given[WindowName(*target)];
            const std::vector<Command> commands = Commands(*target);
            const auto left = [&done](const Command& c) { return !done.count(c.key); };
            if (const auto next = std::find_if(commands.begin(), commands.end(), left);
                next != commands.end()) {
                done.insert(next->key);
                ++givenThisOpening_;
                unexplored_ = std::any_of(commands.begin(), commands.end(), left);
                openedDepth_ = met->depth + 1;
                return Queue(w, [this, w, command = *next] {
                    if (w) Give(*w, command);
                });
            }
        }
        Queue(w, [this, w] {
            ++leaving_;
            leavingWindow_ = w;
            if (Met* m = w ? met_.Find(w) : nullptr) Leave(*w, *m);
            --leaving_;
        });
    }

    void Queue(QPointer<QWidget> w, std::function<void()> step) {
        if (!busy_.Find(w.data())) busy_.Add(w.data(), clock_.elapsed());
        QTimer::singleShot(0, &main_, [this, w, step = std::move(step)] {
            // What the step throws is its own: a box it brings up is judged by it.
            thrown::Take();
            thrownInStep_.clear();
            step();
            busy_.Erase(w.data());
        });
    }

    // Random among the box's buttons while the budget lasts; then Yes where the user means it, else No,
    // Cancel, OK.
    void Answer(QWidget& window, const Box& box) {
        const auto click = [this, &box](QAbstractButton& b, const char* how) {
            Note("answered \"" + b.text().toStdString() + "\"" + how + " to \"" + box.text.toStdString() +
                 "\"");
            b.click();
        };
        if (budget_ > 0 && !box.buttons.empty())
            return click(*box.buttons[random_() % box.buttons.size()], " at random");
        // Asked whether to go on with what the user asked for, or, while leaving a window, whether to stop
        // what it does: the user means it.
        static const QRegularExpression goOn(R"(\b(continue|proceed)\b)",
                                             QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression stop(R"(\b(cancel|quit|exit|stop|abandon)\b)",
                                             QRegularExpression::CaseInsensitiveOption);
        if (QAbstractButton* yes = box.Button("Yes");
            yes && (leaving_ > 0 ? stop : goOn).match(box.text).hasMatch())
            return click(*yes, "");
        for (const char* caption : {"No", "Cancel", "OK"})
            if (QAbstractButton* b = box.Button(caption)) return click(*b, " cautiously");
        if (!box.buttons.empty()) return click(*box.buttons.front(), " cautiously");
        if (auto* dialog = qobject_cast<QDialog*>(&window)) dialog->reject();
    }

    // A button clicked (its page of tabs shown first), or a menu entry picked.
    void Give(QWidget& window, const Command& command) {
        if (command.tabs) {
            command.tabs->setCurrentIndex(command.page);
            QApplication::processEvents();
        }
        if (command.action) {
            Note("picked " + command.key + " in " + WindowName(window));
            return command.action->trigger();
        }
        QAbstractButton* b = command.button;
        if (!b || !b->isVisible() || !b->isEnabled()) return;
        Note("clicked " + command.key + " in " + WindowName(window));
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }

    // Each multi-line box of the window, on every page of its tabs: its pastes, and its text unchanged.
    void PasteEverywhere(QWidget& window) {
        std::set<QWidget*> done;
        OnEveryPage(window, [&] {
            std::vector<QAbstractScrollArea*> found;
            for (QPlainTextEdit* e : window.findChildren<QPlainTextEdit*>()) found.push_back(e);
            for (QTextEdit* e : window.findChildren<QTextEdit*>()) found.push_back(e);
            for (QAbstractScrollArea* box : found) {
                if (!box->isVisible() || !box->isEnabled() || !done.insert(box).second) continue;
                PasteInto(window, *box);
            }
        });
    }

    // Each grid of the window, on every page of its tabs: Enter on its first cell the user edits, then Enter
    // again. Enter starts the cell's edit (or moves on, in a grid whose window does so) and commits it;
    // neither closes the window, takes its default button nor brings up a box.
    void EnterInEveryGrid(QWidget& window) {
        QPointer<QWidget> w = &window;
        WidgetSet done;
        OnEveryPage(window, [&] {
            std::vector<QPointer<QAbstractItemView>> grids;
            for (QAbstractItemView* grid : window.findChildren<QAbstractItemView*>())
                if (!qobject_cast<QHeaderView*>(grid) && grid->isVisible() && grid->isEnabled() &&
                    Inside(*grid, window) && grid->model() &&
                    !grid->property("qorEnterChoosesRow").toBool() && done.Insert(grid))
                    grids.emplace_back(grid);
            for (const QPointer<QAbstractItemView>& grid : grids)
                if (w && w->isVisible() && grid && grid->isVisible()) EnterInTheGrid(window, *grid);
        });
    }

    void EnterInTheGrid(QWidget& window, QAbstractItemView& grid) {
        const QModelIndex cell = CellTheUserEdits(grid);
        if (!cell.isValid()) return;
        const std::string name =
            WindowName(window) + " " +
            (grid.objectName().isEmpty() ? grid.metaObject()->className() : grid.objectName().toStdString());
        entered.push_back(name);
        Note("Enter in " + name);
        QPointer<QWidget> w = &window;
        QPointer<QAbstractItemView> alive = &grid;
        grid.setFocus();
        grid.setCurrentIndex(cell);
        QApplication::processEvents();
        const std::size_t boxesBefore = boxes.size();
        for (const char* which : {"on", "in the editor of"}) {
            if (!alive || !w) return;
            QWidget* keyboard = QApplication::focusWidget();
            if (!keyboard || keyboard->window() != grid.window()) keyboard = &grid;
            QTest::keyClick(keyboard, Qt::Key_Return);
            QApplication::processEvents();
            if (!w || !w->isVisible())
                return Fault("Enter " + std::string(which) + " a cell of " + name + " closed its window");
            if (boxes.size() != boxesBefore)
                return Fault("Enter " + std::string(which) + " a cell of " + name +
                             " brought up a box: " + boxes.back());
        }
    }

    // The first cell of `grid` the user edits, in the rows shown first: one that opens an editor, or one of a
    // column whose window types the keys into it itself. None when the grid edits nothing.
    static QModelIndex CellTheUserEdits(const QAbstractItemView& grid) {
        const QAbstractItemModel& model = *grid.model();
        const QVariant typed = grid.property("qorTypedColumns");
        const QList<int> typedColumns = typed.isValid() ? typed.value<QList<int>>() : QList<int>{};
        const bool opens = grid.editTriggers() != QAbstractItemView::NoEditTriggers;
        auto* table = qobject_cast<const QTableView*>(&grid);
        for (int r = 0; r < std::min(model.rowCount(), 100); ++r) {
            if (table && table->isRowHidden(r)) continue;
            for (int c = 0; c < model.columnCount(); ++c) {
                if (table && table->isColumnHidden(c)) continue;
                const QModelIndex at = model.index(r, c);
                if ((opens && (model.flags(at) & Qt::ItemIsEditable)) || typedColumns.contains(-1) ||
                    typedColumns.contains(c))
                    return at;
            }
        }
        return {};
    }

    // Each text box of the window the user can type in, on every page of its tabs, at its field's size and
    // one past it.
    void WalkFieldBoxes(QWidget& window) {
        WidgetSet done;
        OnEveryPage(window, [&] {
            std::vector<QPointer<QWidget>> boxes;
            for (QLineEdit* line : window.findChildren<QLineEdit*>())
                // A spin box's or list's own line holds what they hold; a masked line, its mask's shape; the
                // prompt service's question hands its answer to the caller, which holds it to the field.
                if (!qobject_cast<QInputDialog*>(&window) &&
                    !qobject_cast<QAbstractSpinBox*>(line->parentWidget()) &&
                    !qobject_cast<QComboBox*>(line->parentWidget()) && line->inputMask().isEmpty() &&
                    !line->isReadOnly())
                    boxes.emplace_back(line);
            for (QPlainTextEdit* memo : window.findChildren<QPlainTextEdit*>())
                if (!memo->isReadOnly()) boxes.emplace_back(memo);
            for (const QPointer<QWidget>& box : boxes)
                if (box && Inside(*box, window) && box->isVisible() && box->isEnabled() && done.Insert(box))
                    WalkFieldBox(window, *box);
        });
    }

    // One box: its size against its field's, then a paste of its size (taken whole, nothing told) and one of
    // a character more (told beside it, and nothing past the size taken); then it gets its text back.
    void WalkFieldBox(QWidget& window, QWidget& box) {
        const std::string name =
            WindowName(window) + " " +
            (box.objectName().isEmpty() ? box.metaObject()->className() : box.objectName().toStdString());
        // A box stored in no field, or whose value its window checks whole against its field's form (a
        // serial number, an hour), which refuses any other.
        if (box.property(core::kHoldsNoField).toBool() || box.property(core::kHeldWhole).toBool()) {
            fieldless.push_back(name);
            return;
        }
        const QVariant held = box.property(core::kFieldLimit);
        if (!held.isValid()) {
            Fault(name + " holds its text to no size");
            return;
        }
        const auto limit = static_cast<std::size_t>(held.toULongLong());
        const bool bytes = box.property(core::kFieldLimitBytes).toBool();
        const std::string table = box.property(core::kFieldTable).toString().toStdString();
        const std::string field = box.property(core::kFieldName).toString().toStdString();
        if (!table.empty()) {
            const db::TableDef* def = ProgramTables().Find(table);
            const db::FieldDef* f = def ? def->FindField(field) : nullptr;
            if (!f)
                Fault(name + " is stored in " + table + " " + field + ", which no table of the program has");
            else if (bytes ? limit > db::MaxValueBytes(*f)
                           : limit > (f->type == db::FieldType::Alpha ? static_cast<std::size_t>(f->size)
                                                                      : db::MaxValueBytes(*f) / 4))
                Fault(name + " takes " + std::to_string(limit) + " where " + table + " " + field +
                      " holds less");
        }
        sized.push_back(name + " " + table + " " + field + " " + std::to_string(limit));
        Note("walks " + name + " at " + std::to_string(limit));
        QPointer<QWidget> alive = &box;
        auto* line = qobject_cast<QLineEdit*>(&box);
        auto* memo = qobject_cast<QPlainTextEdit*>(&box);
        const auto text = [line, memo] { return line ? line->text() : memo->toPlainText(); };
        const auto paste = [&](const QString& pasted) {
            QApplication::clipboard()->setText(pasted);
            QApplication::processEvents();
            if (!alive) return;
            box.setFocus();
            if (line)
                line->selectAll();
            else
                memo->selectAll();
            QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
            QApplication::processEvents();
        };
        // Digits, which every field's own rule takes, of `n` bytes as the box stores them; a multi-line box's
        // in lines.
        const auto digits = [memo](std::size_t n) {
            QString t(static_cast<qsizetype>(n), '1');
            if (!memo) return t;
            for (qsizetype at = 80; at < t.size(); at += 81) t[at] = '\n';
            // The longest start of it that the box stores in no more than n bytes, a digit more where a
            // line break of more bytes than a digit would have gone past.
            qsizetype low = 0, high = t.size();
            while (low < high) {
                const qsizetype mid = (low + high + 1) / 2;
                if (core::StoredTextBytes(*memo, t.left(mid)) <= n)
                    low = mid;
                else
                    high = mid - 1;
            }
            QString start = t.left(low);
            while (core::StoredTextBytes(*memo, start) < n) start += '1';
            return start;
        };
        const QString before = text();
        const QString atSize = digits(limit);
        const std::size_t told = notices_->size();
        paste(atSize);
        if (!alive) return;
        if (text() != atSize)
            Fault(name + " took " + std::to_string(text().size()) + " of the " + std::to_string(limit) +
                  " characters of its size");
        if (notices_->size() != told)
            Fault(name + " told \"" + notices_->back() + "\" of a text of its size");
        const std::size_t toldAtSize = notices_->size();
        paste(digits(limit + 1));
        if (!alive) return;
        if (notices_->size() == toldAtSize) Fault(name + " took a paste one past its size without a word");
        if (static_cast<std::size_t>(text().toUtf8().size()) > limit)
            Fault(name + " holds " + std::to_string(text().toUtf8().size()) + " bytes, past its size of " +
                  std::to_string(limit));
        if (before.isEmpty()) {
            if (line)
                line->selectAll();
            else
                memo->selectAll();
            QTest::keyClick(&box, Qt::Key_Delete);
        } else {
            paste(before);
        }
        QApplication::processEvents();
    }

    void PasteInto(QWidget& window, QAbstractScrollArea& box) {
        auto text = [&box] {
            if (auto* p = qobject_cast<QPlainTextEdit*>(&box)) return p->toPlainText();
            return static_cast<QTextEdit&>(box).toPlainText();
        };
        const bool editable = qobject_cast<QPlainTextEdit*>(&box)
                                  ? !static_cast<QPlainTextEdit&>(box).isReadOnly()
                                  : !static_cast<QTextEdit&>(box).isReadOnly();
        pastes.push_back({WindowName(window), box.objectName().toStdString(), editable});
        Note("pastes into " + WindowName(window) + " " + box.objectName().toStdString());
        QPointer<QAbstractScrollArea> alive = &box;
        const QString held = text();
        box.setFocus();
        const auto empty = [] {
            QApplication::clipboard()->clear(QClipboard::Clipboard);
            QApplication::clipboard()->clear(QClipboard::Selection);
            QApplication::processEvents();
        };
        struct Key {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        };
        for (const Key k : {Key{Qt::Key_V, Qt::ControlModifier}, Key{Qt::Key_Insert, Qt::ShiftModifier},
                            Key{Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier}}) {
            empty();
            if (!alive) return;
            QTest::keyClick(&box, k.key, k.modifiers);
        }
        empty();
        if (!alive) return;
        QTest::mouseClick(box.viewport(), Qt::MiddleButton, {}, QPoint(5, 5));
        QApplication::processEvents();
        // A read-only box may be written by the window meanwhile (a run's log): only what the user can
        // change is held to be unchanged.
        if (alive && editable && text() != held)
            Fault("the paste of nothing changed " + WindowName(window) + " " +
                  box.objectName().toStdString());
        // Tab moves on from every multi-line box (but the rules' own text, which takes their indentation),
        // leaving its text as it was.
        if (!alive || !editable || box.property(core::kTypesTabs).toBool()) return;
        box.setFocus();
        QApplication::processEvents();
        if (!alive || !box.hasFocus()) return;
        QTest::keyClick(&box, Qt::Key_Tab);
        QApplication::processEvents();
        if (!alive) return;
        if (box.hasFocus() || text() != held)
            Fault("Tab typed a tab into " + WindowName(window) + " " + box.objectName().toStdString() +
                  " instead of moving on");
    }

    // One random key or click into the window on top.
    void RandomStep(QWidget& window) {
        const unsigned roll = random_() % 100;
        if (roll < 25) return RandomClick(window);
        QWidget* keyboard = QApplication::focusWidget();
        if (!keyboard || keyboard->window() != window.window()) keyboard = &window;
        QPointer<QWidget> alive = keyboard;
        static const QString printable =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,-_/\\'\"#*&%<>[]{}():;!?@=+";
        // Characters of other scripts, and outside the basic plane (two halves of UTF-16, one key).
        static const std::vector<QString> foreign = {
            QString::fromUtf8("\xE4\xB8\xAD"),     QString::fromUtf8("\xD0\x94"),
            QString::fromUtf8("\xC3\xA9"),         QString::fromUtf8("\xC3\x9F"),
            QString::fromUtf8("\xD0\xB6"),         QString::fromUtf8("\xC3\xBC"),
            QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9D\x84\x9E"),
            QString::fromUtf8("\xF0\xA0\x80\x8B")};
        struct NamedKey {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* text;
        };
        static const std::vector<NamedKey> keys = {
            {Qt::Key_Tab, {}, "\t"},
            {Qt::Key_Backtab, Qt::ShiftModifier, ""},
            {Qt::Key_Left, {}, ""},
            {Qt::Key_Right, {}, ""},
            {Qt::Key_Up, {}, ""},
            {Qt::Key_Down, {}, ""},
            {Qt::Key_Return, {}, "\r"},
            {Qt::Key_Escape, {}, "\x1b"},
            {Qt::Key_Delete, {}, ""},
            {Qt::Key_Backspace, {}, "\b"},
            {Qt::Key_Home, {}, ""},
            {Qt::Key_End, {}, ""},
            {Qt::Key_Space, {}, " "},
            {Qt::Key_A, Qt::ControlModifier, ""},
            {Qt::Key_C, Qt::ControlModifier, ""},
            {Qt::Key_V, Qt::ControlModifier, ""},
            {Qt::Key_X, Qt::ControlModifier, ""},
            {Qt::Key_Z, Qt::ControlModifier, ""},
        };
        if (roll < 60) {
            const QChar c = printable[static_cast<qsizetype>(random_() % printable.size())];
            Note("typed '" + QString(c).toStdString() + "' into " + WindowName(*keyboard));
            QTest::sendKeyEvent(QTest::Click, keyboard, static_cast<Qt::Key>(c.toUpper().unicode()),
                                QString(c), {});
        } else if (roll < 66) {
            const QString& c = foreign[random_() % foreign.size()];
            Note("typed '" + c.toStdString() + "' into " + WindowName(*keyboard));
            QTest::sendKeyEvent(
                QTest::Click, keyboard,
                c.size() == 1 ? static_cast<Qt::Key>(c[0].toUpper().unicode()) : Qt::Key_unknown, c, {});
        } else if (roll < 97) {
            const NamedKey& k = keys[random_() % keys.size()];
            Note("pressed " + QKeySequence(k.modifiers | k.key).toString().toStdString() + " in " +
                 WindowName(*keyboard));
            QTest::sendKeyEvent(QTest::Click, keyboard, k.key, QString::fromLatin1(k.text), k.modifiers);
        } else {
            const auto f = static_cast<Qt::Key>(Qt::Key_F1 + static_cast<int>(random_() % 12));
            Note("pressed " + QKeySequence(f).toString().toStdString() + " in " + WindowName(*keyboard));
            QTest::keyClick(keyboard, f);
        }
    }

    void RandomClick(QWidget& window) {
        std::vector<QWidget*> targets{&window};
        for (QWidget* w : window.findChildren<QWidget*>())
            if (w->isVisible() && w->isEnabled() && !w->isWindow() && w->width() > 0 && w->height() > 0)
                targets.push_back(w);
        QWidget* w = targets[random_() % targets.size()];
        const QPoint at(static_cast<int>(random_() % static_cast<unsigned>(w->width())),
                        static_cast<int>(random_() % static_cast<unsigned>(w->height())));
        const unsigned how = random_() % 10;
        Note(std::string(how < 6   ? "clicked"
                         : how < 8 ? "double-clicked"
                         : how < 9 ? "right-clicked"
                                   : "middle-clicked") +
             " " + WindowName(*w) + " \"" +
             (qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text().toStdString()
                                                : "") +
             "\"");
        if (how < 6)
            QTest::mouseClick(w, Qt::LeftButton, {}, at);
        else if (how < 8)
            QTest::mouseDClick(w, Qt::LeftButton, {}, at);
        else if (how < 9)
            QTest::mouseClick(w, Qt::RightButton, {}, at);
        else
            QTest::mouseClick(w, Qt::MiddleButton, {}, at);
    }

    // The window is left: Escape, then (a window that keeps itself open) its rejection or its frame closed,
    // again every so often while it stays (a run asked whether to stop, told No, ends in its time). One
    // that stays a minute without saying why is a fault; one that says why (a label it will not have blank)
    // is taken at its word for a few seconds. Either is hidden then, so that the walk goes on.
    void Leave(QWidget& window, Met& met) {
        const qint64 now = clock_.elapsed();
        if (met.leaving < 0) met.leaving = now;
        const qint64 since = now - met.leaving;
        if (since > (met.explained ? kRefusedMs : kLeavingMs)) {
            if (met.explained)
                Note(WindowName(window) + " keeps itself open, saying why: hidden to go on");
            else
                Fault(WindowName(window) + " stayed open after the user left it");
            if (auto* dialog = qobject_cast<QDialog*>(&window)) dialog->done(QDialog::Rejected);
            window.hide();
            if (auto* sub = qobject_cast<QMdiSubWindow*>(window.parentWidget()))
                sub->hide(), sub->deleteLater();
            met.leaving = -1;
            return;
        }
        const qint64 attempt = since / kLeaveAgainMs;
        if (attempt == met.attempts && !qobject_cast<QMenu*>(&window)) return;
        met.attempts = attempt;
        if (qobject_cast<QMenu*>(&window) || attempt % 2 == 0) {
            Note("pressed Escape to leave " + WindowName(window));
            QWidget* keyboard = QApplication::focusWidget();
            QTest::keyClick(keyboard && Inside(*keyboard, window) ? keyboard : &window, Qt::Key_Escape);
            return;
        }
        Note("closed " + WindowName(window));
        if (auto* dialog = qobject_cast<QDialog*>(&window))
            dialog->reject();
        else if (auto* sub = qobject_cast<QMdiSubWindow*>(window.parentWidget()))
            sub->close();
        else
            window.close();
    }

    TMainForm& main_;
    bool explore_ = false;
    const bool trace_ = std::getenv("QOR_RANDOM_TRACE") != nullptr;
    QTimer timer_;
    std::mt19937 random_;
    std::string entry_;
    int budget_ = 0;
    int stepsThisOpening_ = 0;
    int givenThisOpening_ = 0;
    bool unexplored_ = false;
    // The depth of the windows that open now: below the window whose command was given last.
    int openedDepth_ = 0;
    // Steps that leave a window, under way, and the window left last.
    int leaving_ = 0;
    QPointer<QWidget> leavingWindow_;
    WidgetSet before_;
    // The windows a step works in, since when.
    WidgetMap<qint64> busy_;
    // The windows the user pastes into now.
    WidgetSet pasting_;
    QElapsedTimer clock_;
    WidgetMap<Met> met_;
    // The exceptions thrown since the step at work began.
    std::vector<thrown::Thrown> thrownInStep_;
    HangWatch* watch_ = nullptr;
    unsigned walkSeed_ = 0;
    // The notices told, when the user walks the text boxes at their fields' sizes.
    const std::vector<std::string>* notices_ = nullptr;
};

// The entries the walk leaves out: those that leave the project or the program (their abandonment has a
// road of its own), and the database builds over every module, which take long and are built again by the
// selected builds' windows.
const std::set<std::string_view> kNotWalkedByTheUser = {"CloseMenuItem",
                                                        "Exit1",
                                                        "muCreateAllDatabases",
                                                        "muCreateQCPUDatabases",
                                                        "muCreateAllLoopControllerDatabases",
                                                        "miParlonCreateDbAll",
                                                        "CreateQKEL1"};
// The entries that replace or remove the project once their window is answered: walked by the user who
// pastes and leaves (No to saving the project, then the window left), whose commands are not given.
const std::set<std::string_view> kOnlyLookedInto = {"New1", "Open1", "Delete1"};

unsigned EnvNumber(const char* name, unsigned fallback) {
    const char* value = std::getenv(name);
    return value && *value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

class RandomInputUnderWindowManagerTest : public ProgramTest {
  protected:
    // A project of every module type with two companies, compiled, saved once and saved as its next version
    // (so that the comparison has an earlier version): the program on the real display, maximised.
    void MakeProject(Program& p) {
        p.Window().showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.Window(), 5000));
        ASSERT_NO_FATAL_FAILURE(
            MakeEveryModuleProjectSaved(p, prompt, looking, "RANDOM", "Random1", "every module"));
        SaveAsNextVersion(prompt, p, "walked");
        // Rules typed since, so that Save and the compile have their windows too.
        TypeRules(prompt, p, "[R1] SYSTEMRESET: SILENCE;\n");
        ASSERT_TRUE(p.Logic().Settings().Modified());
    }

    // Every entry of the main menu the walk takes, enabled, in the menus' order, the user of `user`
    // doing what it does in the windows each opens. A program that stops answering ends the run, saying
    // where.
    void Walk(Program& p, RandomUser& user, unsigned seed, int budget) {
        const char* only = std::getenv("QOR_RANDOM_ENTRY");
        unsigned n = 0;
        for (const workspace::MenuEntry& entry : workspace::MainMenuEntries()) {
            ++n;
            if (entry.isMenu || kNotWalkedByTheUser.count(entry.name)) continue;
            const bool onlyLooked = kOnlyLookedInto.count(entry.name) > 0;
            if (onlyLooked && budget > 0) continue;
            const std::string name(entry.name);
            if (only && *only && ("," + std::string(only) + ",").find("," + name + ",") == std::string::npos)
                continue;
            QAction* action = p.Window().Action(QString::fromStdString(name));
            if (WalkInto(p, user, name, seed * 1000 + n, budget, !onlyLooked, [action] {
                    if (action && action->isEnabled()) action->trigger();
                }))
                ++walked;
        }
    }

    // The user in what `open` opens (a menu entry picked, a button clicked), opened again while the user
    // wants it and `open` is there to give; false when it was never opened.
    bool WalkInto(Program& p, RandomUser& user, const std::string& name, unsigned seed, int budget,
                  bool explore, const std::function<void()>& open) {
        QAction* action = p.Window().Action(QString::fromStdString(name));
        bool opened = false;
        for (int opening = 0; opening < kOpeningsAnEntry; ++opening) {
            // A step may have changed the menus' state (a project closed): they are applied first.
            p.Window().MenusChanged();
            if (action && !action->isEnabled()) break;
            if (!opened) {
                std::fprintf(stderr, "random input: %s, QOR_RANDOM_SEED=%u QOR_RANDOM_ENTRY=%s\n",
                             name.c_str(), seed / 1000, name.c_str());
                std::fflush(stderr);
                user.Start(name, seed, budget, explore);
            }
            opened = true;
            user.Open();
            bool returned = false;
            QTimer::singleShot(0, &p.Window(), [&open, &returned] {
                open();
                returned = true;
            });
            const bool left = QTest::qWaitFor([&] { return returned && user.Left(); }, kEntryDeadlineMs);
            user.Stop();
            Settle();
            if (!left) {
                for (const std::string& f : user.faults) std::fprintf(stderr, "%s\n", f.c_str());
                std::string steps;
                for (const std::string& s : user.recent) steps += "\n    " + s;
                std::fprintf(stderr,
                             "random input: %s did not come back within %d seconds (QOR_RANDOM_SEED=%u "
                             "QOR_RANDOM_ENTRY=%s), %s on top; the last steps:%s\n",
                             name.c_str(), kEntryDeadlineMs / 1000, seed / 1000, name.c_str(),
                             user.OnTop().c_str(), steps.c_str());
                std::fflush(stderr);
                std::_Exit(3);  // the modal loops still running cannot be unwound
            }
            if (!user.WantsAnotherOpening()) break;
        }
        return opened;
    }
    static constexpr int kOpeningsAnEntry = 40;
    // A main thread silent this long has stopped answering: the longest step of the walk (a compile of the
    // walk's project on a loaded machine) answers many times a second.
    static constexpr unsigned kHangSeconds = 30;
    static constexpr int kEntryDeadlineMs = 120000;
    int walked = 0;

    // The walk on the real display over a fresh project, the program's boxes real; `check` looks at what
    // the user met besides the faults.
    void WalkTheProgram(unsigned seed, int budget, const std::function<void(Program&, RandomUser&)>& check,
                        bool fieldSizes = false) {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_FAIL() << "run on a real X display only (platform "
                         << QGuiApplication::platformName().toStdString() << ")";
        // The walk, then the user's end of the program (Project > Exit, the changes not saved), in a process
        // of its own that ends as the program's main ends: its exit status is the verdict.
        RoadEndsAsMainEnds([&] {
            // What the program writes into the user's home (an export's default folder, the allocation's data
            // source, the file dialogs' settings) goes into a home of the test's own.
            OdbcHome home;
            ProgramInstallation installation;
            WalkedInstallationRoot() = installation.inst.Root().string();
            Program p(installation);
            ASSERT_NO_FATAL_FAILURE(MakeProject(p));
            ui::QtPrompt real("", &p.Window());
            RealBoxes boxes(real);
            ui::ScopedPrompt scopedReal(boxes);
            RandomUser user(p.Window());
            std::vector<std::string> notices;
            // The companions tell the user through the program's prompt service too, so that what they tell
            // beside their boxes is heard.
            std::vector<std::unique_ptr<CompanionPrompt>> companions;
            if (fieldSizes) {
                boxes.notices = &notices;
                user.WalkFieldSizes(&notices);
                const fsys::path bin = installation.inst.Root() / core::kCompanionDirectory;
                for (const auto& [file, entry] : {std::pair{core::kMekFile, "CompareUsePrompt"},
                                                  std::pair{core::kUlokitFile, "UloUsePrompt"},
                                                  std::pair{core::kSonvicFile, "SonvicUsePrompt"}})
                    companions.push_back(std::make_unique<CompanionPrompt>(bin / file, entry, boxes));
            }
            HangWatch watch(std::chrono::seconds(EnvNumber("QOR_RANDOM_HANG_SECONDS", kHangSeconds)));
            user.Watch(&watch, seed);
            thrown::Record(true);
            Walk(p, user, seed, budget);
            thrown::Record(false);
            check(p, user);
            for (const std::string& f : user.faults) ADD_FAILURE() << f;
            Forgive();
            {
                ModalWindowCloser answering;
                p.Pick("Exit1");
            }
            EXPECT_FALSE(p.Window().isVisible()) << "Project > Exit left the program running";
        });
    }

    // Here the program must live and show no engine text; what it logs and how the windows it opened
    // are laid out are the other roads' business (the layout walk looks at every window).
    void Forgive() {
        alsoShown.push_back({});
        looking.faults.clear();
    }
};

// The clipboard emptied, then a paste into every multi-line box of every window the menus open (on every
// page of their tabs), and of the windows their buttons and menus open. No random input.
TEST_F(RandomInputUnderWindowManagerTest, APasteOfNothingIntoEveryMultiLineBoxLeavesTheProgramRunning) {
    WalkTheProgram(0, 0, [this](Program& p, RandomUser& user) {
        EXPECT_GT(walked, 30);
        // The session window opens only over marked tasks, which the walk's commands in the task list unmark
        // as often as they mark them: the user asks every module's versions, then Download / Upload.
        if (!std::getenv("QOR_RANDOM_ENTRY")) {
            p.Window().Action("muDownload")->trigger();
            Settle();
            auto* list = p.Child<comms::TfmXCPUI>();
            ASSERT_NE(list, nullptr);
            list->Network()->click();
            list->BulkButton(comms::BulkAction::AllVersionRequest)->click();
            WalkInto(p, user, "muDownload", 0, 0, false, [list] { list->DownloadButton()->click(); });
            if ((list = p.Child<comms::TfmXCPUI>())) list->parentWidget()->close();
            Settle();
        }
        std::set<std::string> pasted;
        for (const Paste& paste : user.pastes) pasted.insert(paste.window);
        std::string all;
        for (const std::string& w : pasted) all += w + "; ";
        RecordProperty("windows pasted into", all);
        std::string grids;
        for (const std::string& g : user.entered) grids += g + "; ";
        RecordProperty("grids Enter was pressed in", grids);
        std::string explored;
        for (const auto& [window, commands] : user.given)
            explored += window + " (" + std::to_string(commands.size()) + "); ";
        RecordProperty("commands given", explored);
        if (std::getenv("QOR_RANDOM_ENTRY")) return;
        // Those the menus open, and those only a window's button or menu opens: the time control of the
        // time controls' list, an object's message, Ulodesk's address and contact, the market description
        // of the project parameters, the session window of the task list.
        // Grids whose cells open an editor (the cabinets', the objects') and one whose window types the
        // keys into its cells itself (Ulodesk's assignments).
        for (const char* grid :
             {"TfmMainCabCfg fmMainCabCfg dbgdCabinet", "TfmObjectCfg", "TfrmAssignments StrGrdAssignments"})
            EXPECT_TRUE(std::any_of(user.entered.begin(), user.entered.end(),
                                    [grid](const std::string& g) { return g.starts_with(grid); }))
                << "no Enter in a grid of " << grid << " (pressed in: " << grids << ")";
        for (const char* window :
             {"TfmRulesEditor", "TfmProjectParameters", "TfmSaveProject", "TfmSaveAs", "TfmOpenDeleteProject",
              "TFormCompare", "TfmAudioRecorder", "TfmRuleCompile", "TfmTimeCtrl", "TfmMessage",
              "TfrmCompanyContact", "TfmMarketPlaceDescription", "TfmCFStat"})
            EXPECT_TRUE(std::any_of(pasted.begin(), pasted.end(),
                                    [window](const std::string& w) { return w.starts_with(window); }))
                << "no paste into a multi-line box of " << window << " (pasted: " << all << ")";
    });
}

// Every text box of every window the menus open, and of the windows their buttons and menus open (on every
// page of their tabs): each holds its text to the size of the table field it is stored in (or says it is
// stored in none), takes a paste of that size whole and tells the user of a paste one past it, taking
// nothing past the size.
TEST_F(RandomInputUnderWindowManagerTest, EveryTextBoxOfEveryWindowTakesItsFieldsSizeAndRefusesOnePastIt) {
    WalkTheProgram(
        0, 0,
        [this](Program&, RandomUser& user) {
            EXPECT_GT(walked, 30);
            std::string all;
            for (const std::string& b : user.sized) all += b + "; ";
            RecordProperty("boxes walked", all);
            std::string fieldless;
            for (const std::string& b : user.fieldless) fieldless += b + "; ";
            RecordProperty("boxes of no field", fieldless);
            if (std::getenv("QOR_RANDOM_ENTRY")) return;
            // The memos the user writes, each held to its field (the project's description, a time control's,
            // the description of a save, the address of a company, the recorder's script), and a label.
            for (const auto& [window, box] :
                 {std::pair{"TfmProjectParameters", " PV_PROJ.DB Description 1048576"},
                  std::pair{"TfmSaveProject", " PREVENT.DB Description 1048576"},
                  std::pair{"TfmTimeCtrl", " TIMECONT.DB Description 1048576"},
                  std::pair{"TfrmCompanyContact", " ADDRESS_LINE_2 1048576"},
                  std::pair{"TfmAudioRecorder", " SOUNDCLP.DB Clip Script 1048576"},
                  std::pair{"TfmProjectParameters", " PV_PROJ.DB User Label1 40"}})
                EXPECT_TRUE(std::any_of(user.sized.begin(), user.sized.end(),
                                        [window, box](const std::string& b) {
                                            return b.starts_with(window) && b.ends_with(box);
                                        }))
                    << "no box of " << window << " walked as" << box << " (walked: " << all << ")";
        },
        true);
}

// The random user in every window the menus open, from a fixed seed (QOR_RANDOM_SEED chooses another), a
// few hundred keys and clicks an entry (QOR_RANDOM_EVENTS).
TEST_F(RandomInputUnderWindowManagerTest, RandomKeysAndClicksInEveryWindowLeaveTheProgramRunning) {
    const unsigned seed = EnvNumber("QOR_RANDOM_SEED", 1);
    const int budget = static_cast<int>(EnvNumber("QOR_RANDOM_EVENTS", 300));
    std::fprintf(stderr, "random input: seed %u, %d events a window\n", seed, budget);
    SCOPED_TRACE("replay with QOR_RANDOM_SEED=" + std::to_string(seed) +
                 " QOR_RANDOM_EVENTS=" + std::to_string(budget) + " (scripts/random-input.sh " +
                 std::to_string(seed) + " " + std::to_string(budget) + ")");
    WalkTheProgram(seed, budget, [this, seed](Program&, RandomUser&) {
        EXPECT_GT(walked, 0);
        RecordProperty("seed", static_cast<int>(seed));
    });
}

}  // namespace
}  // namespace qor::apps
