// A user who does anything at all, on a real X display with a window manager: every window the program's
// menus open (the companions' too) meets, first, a paste with an emptied clipboard into each of its
// multi-line boxes on every road a user has to one, then a run of random keys and clicks (printable and
// non-Latin characters, Tab, arrows, Enter, Escape, Delete, Ctrl+A/C/V/X/Z, F-keys) into whatever window
// is on top, modal boxes and menus included, and is then left. The program must live through it, and no box
// may show a text of the table engine. The seed of each menu entry is printed, so that a failure replays:
// QOR_RANDOM_SEED (the walk's seed), QOR_RANDOM_EVENTS (events per entry) and QOR_RANDOM_ENTRY (one entry
// alone) choose the run; scripts/random-input.sh runs longer walks.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "EveryModuleType.h"
#include "ProgramRoad.h"
#include "platform/ui/QtPrompt.h"
#include "workspace/MainMenu.h"

namespace qor::apps {
namespace {

using namespace road;

// A text of the table engine, which a user must never be shown: "Table CABINET.DB: Table does not exist
// in WORK", SQLite's own words.
bool IsEngineText(const QString& text) {
    static const QRegularExpression engine(
        R"(Table [A-Za-z0-9_]+\.DB: |no such (table|column)|SQL logic error|SQLITE_|constraint failed|)"
        R"(database is locked|database disk image)",
        QRegularExpression::CaseInsensitiveOption);
    return engine.match(text).hasMatch();
}

std::string WindowName(const QWidget& w) {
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
    std::optional<fsys::path> OpenFileName(const ui::FileDialog&) override { return std::nullopt; }
    std::optional<fsys::path> SaveFileName(const ui::FileDialog&) override { return std::nullopt; }
    std::optional<fsys::path> SelectDirectory(const std::string&, const fsys::path&) override {
        return std::nullopt;
    }
};

// The pastes of one multi-line box: Ctrl+V, Shift+Insert, Ctrl+Shift+Insert and a middle click, each with
// both clipboards emptied first (as the rules editor empties it as it opens).
struct Paste {
    std::string window;
    std::string box;
    bool editable = false;
};

// Drives the program from a timer, inside whatever modal loop runs: a window on top seen for the first time
// gets its pastes, then random input while the entry's budget lasts, then it is left (Escape, its
// rejection, its frame closed). Boxes are answered at random while the budget lasts, cautiously (No, Cancel,
// OK) afterwards. Each step is queued, so that a window a step opens runs its loop from the event loop,
// where the timer goes on.
class RandomUser {
  public:
    explicit RandomUser(TMainForm& main) : main_(main) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }

    // One menu entry: `budget` random events from `seed`; `before` the windows open before it.
    void Start(const std::string& entry, unsigned seed, int budget) {
        entry_ = entry;
        random_.seed(seed);
        budget_ = budget;
        closing_ = 0;
        before_.clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) before_.insert(w);
        for (QMdiSubWindow* sub : main_.MdiArea()->subWindowList()) before_.insert(sub);
        timer_.start(1);
    }
    void Stop() { timer_.stop(); }

    // True when the entry's windows are all gone again.
    bool Left() const { return !Target() && !QApplication::activePopupWidget(); }

    std::vector<Paste> pastes;
    std::vector<std::string> faults;
    std::vector<std::string> boxes;
    // The last steps, said with a fault.
    std::deque<std::string> recent;

  private:
    // The window the user works in: a menu or list that popped up, a modal window, else the newest window
    // the entry opened (an MDI child's form, or a window of its own).
    QWidget* Target() const {
        if (QWidget* popup = QApplication::activePopupWidget()) return popup;
        if (QWidget* modal = QApplication::activeModalWidget()) return modal;
        const auto subs = main_.MdiArea()->subWindowList(QMdiArea::CreationOrder);
        for (auto it = subs.crbegin(); it != subs.crend(); ++it)
            if (!before_.count(*it) && (*it)->widget()) return (*it)->widget();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before_.count(w) && w != &main_ && !qobject_cast<QMenu*>(w)) return w;
        return nullptr;
    }

    void Note(std::string step) {
        if (trace_) std::fprintf(stderr, "  %s\n", step.c_str());
        recent.push_back(std::move(step));
        if (recent.size() > 25) recent.pop_front();
    }

    void Fault(const std::string& what) {
        std::string steps;
        for (const std::string& s : recent) steps += "\n    " + s;
        faults.push_back(entry_ + ": " + what + "; the last steps:" + steps);
    }

    void Tick() {
        QWidget* target = Target();
        if (!target || busy_.count(target)) return;
        if (trace_ && target != lastTraced_) {
            lastTraced_ = target;
            std::fprintf(stderr, "  on top: %s\n", WindowName(*target).c_str());
        }
        QPointer<QWidget> w = target;
        if (auto* box = qobject_cast<QMessageBox*>(target)) {
            if (!seenBoxes_.insert(box).second) return Queue(w, [] {});  // being answered
            const QString text = box->text() + "\n" + box->informativeText();
            boxes.push_back(entry_ + ": " + text.toStdString());
            if (IsEngineText(text)) Fault("a box shows the engine's text \"" + text.toStdString() + "\"");
            return Queue(w, [this, w] {
                if (auto* b = qobject_cast<QMessageBox*>(w.data())) Answer(*b);
            });
        }
        if (qobject_cast<QFileDialog*>(target) || qobject_cast<QPrintDialog*>(target) ||
            qobject_cast<QPageSetupDialog*>(target) || qobject_cast<QFontDialog*>(target) ||
            qobject_cast<QColorDialog*>(target))
            return Queue(w, [w] {
                if (auto* d = qobject_cast<QDialog*>(w.data())) d->reject();
            });
        if (!qobject_cast<QMenu*>(target) && swept_.insert(target).second)
            return Queue(w, [this, w] {
                if (w) PasteEverywhere(*w);
            });
        if (budget_ > 0) {
            --budget_;
            return Queue(w, [this, w] {
                if (w) RandomStep(*w);
            });
        }
        Queue(w, [this, w] {
            if (w) Leave(*w);
        });
    }

    void Queue(QPointer<QWidget> w, std::function<void()> step) {
        busy_.insert(w.data());
        QTimer::singleShot(0, &main_, [this, w, raw = w.data(), step = std::move(step)] {
            step();
            busy_.erase(raw);
        });
    }

    // Random among the box's buttons while the budget lasts; then No, Cancel, OK.
    void Answer(QMessageBox& box) {
        const auto buttons = box.buttons();
        if (budget_ > 0 && !buttons.isEmpty()) {
            QAbstractButton* b = buttons[static_cast<int>(random_() % static_cast<unsigned>(buttons.size()))];
            Note("answered \"" + b->text().toStdString() + "\" to \"" + box.text().toStdString() + "\"");
            return b->click();
        }
        for (QMessageBox::StandardButton b : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
            if (QAbstractButton* button = box.button(b)) return button->click();
        if (!buttons.isEmpty()) return buttons.front()->click();
        box.reject();
    }

    // Each multi-line box of the window, on every page of its tabs: its pastes, and its text unchanged.
    void PasteEverywhere(QWidget& window) {
        std::vector<std::pair<QTabWidget*, int>> pages{{nullptr, 0}};
        for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabEnabled(i)) pages.emplace_back(tabs, i);
        std::set<QWidget*> done;
        for (const auto& [tabs, index] : pages) {
            if (tabs) {
                if (!tabs->isVisible()) continue;
                tabs->setCurrentIndex(index);
                QApplication::processEvents();
            }
            std::vector<QAbstractScrollArea*> found;
            for (QPlainTextEdit* e : window.findChildren<QPlainTextEdit*>()) found.push_back(e);
            for (QTextEdit* e : window.findChildren<QTextEdit*>()) found.push_back(e);
            for (QAbstractScrollArea* box : found) {
                if (!box->isVisible() || !box->isEnabled() || !done.insert(box).second) continue;
                PasteInto(window, *box);
            }
        }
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
        if (alive && text() != held)
            Fault("the paste of nothing changed " + WindowName(window) + " " +
                  box.objectName().toStdString());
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
        static const QString foreign =
            QString::fromUtf8("\xE4\xB8\xAD\xD0\x94\xC3\xA9\xC3\x9F\xD0\xB6\xC3\xBC");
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
            const QChar c = foreign[static_cast<qsizetype>(random_() % foreign.size())];
            Note("typed '" + QString(c).toStdString() + "' into " + WindowName(*keyboard));
            QTest::sendKeyEvent(QTest::Click, keyboard, static_cast<Qt::Key>(c.toUpper().unicode()),
                                QString(c), {});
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

    // The window is left: Escape first, then (a window that keeps itself open) its rejection or its frame
    // closed; one that stays is said and hidden.
    void Leave(QWidget& window) {
        ++closing_;
        if (closing_ > 1000) {
            Fault(WindowName(window) + " stayed open after the user left it");
            if (auto* dialog = qobject_cast<QDialog*>(&window)) dialog->done(QDialog::Rejected);
            window.hide();
            if (auto* sub = qobject_cast<QMdiSubWindow*>(window.parentWidget()))
                sub->hide(), sub->deleteLater();
            closing_ = 0;
            return;
        }
        if (qobject_cast<QMenu*>(&window) || closing_ % 50 == 1) {
            Note("pressed Escape to leave " + WindowName(window));
            QWidget* keyboard = QApplication::focusWidget();
            QTest::keyClick(keyboard && keyboard->window() == window.window() ? keyboard : &window,
                            Qt::Key_Escape);
            return;
        }
        if (closing_ % 50 == 2) {
            Note("closed " + WindowName(window));
            if (auto* dialog = qobject_cast<QDialog*>(&window))
                dialog->reject();
            else if (auto* sub = qobject_cast<QMdiSubWindow*>(window.parentWidget()))
                sub->close();
            else
                window.close();
            return;
        }
    }

    TMainForm& main_;
    const bool trace_ = std::getenv("QOR_RANDOM_TRACE") != nullptr;
    QTimer timer_;
    std::mt19937 random_;
    std::string entry_;
    int budget_ = 0;
    int closing_ = 0;
    std::set<const QWidget*> before_;
    std::set<const QWidget*> busy_;
    std::set<const QWidget*> swept_;
    std::set<const QMessageBox*> seenBoxes_;
    const QWidget* lastTraced_ = nullptr;
};

// The entries the walk leaves out: those that leave the project or the program (their abandonment has a
// road of its own), and the database builds over every module, which take long and are built again by the
// selected builds' windows.
const std::set<std::string_view> kNotWalkedAtRandom = {"New1",
                                                       "Open1",
                                                       "CloseMenuItem",
                                                       "Delete1",
                                                       "Exit1",
                                                       "muCreateAllDatabases",
                                                       "muCreateQCPUDatabases",
                                                       "muCreateAllLoopControllerDatabases",
                                                       "miParlonCreateDbAll",
                                                       "CreateQKEL1"};

unsigned EnvNumber(const char* name, unsigned fallback) {
    const char* value = std::getenv(name);
    return value && *value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

class RandomInputUnderWindowManagerTest : public ProgramTest {
  protected:
    // A project of every module type with two companies, saved once and saved as its next version (so that
    // the comparison has an earlier version): the program on the real display, maximised.
    void MakeProject(Program& p) {
        p.Window().showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.Window(), 5000));
        const EveryModuleProject made = MakeEveryModuleProject(p, prompt, looking, "RANDOM", "Random1");
        EXPECT_EQ(made.notPlaced, std::vector<std::string>{});
        prompt.VerifyDone();
        p.Child<cabinet::TfmMainCabCfg>()->btnCabCfgClose->click();
        Settle();
        AddCompanies(prompt, p, {"ACME", "BETA"});
        SaveDescribed(prompt, p, "every module");
        SaveAsNextVersion(prompt, p, "walked");
    }

    // Every entry of the main menu the walk takes, enabled, in the menus' order, the user of `user`
    // doing what it does in the windows each opens; false when the program stopped answering.
    void Walk(Program& p, RandomUser& user, unsigned seed, int budget) {
        const char* only = std::getenv("QOR_RANDOM_ENTRY");
        unsigned n = 0;
        for (const workspace::MenuEntry& entry : workspace::MainMenuEntries()) {
            ++n;
            if (entry.isMenu || kNotWalkedAtRandom.count(entry.name)) continue;
            if (only && *only &&
                ("," + std::string(only) + ",").find("," + std::string(entry.name) + ",") ==
                    std::string::npos)
                continue;
            const QString name = QString::fromUtf8(entry.name.data(), static_cast<int>(entry.name.size()));
            // A random step may have changed the menus' state (a project closed): they are applied first.
            p.Window().MenusChanged();
            QAction* action = p.Window().Action(name);
            if (!action || !action->isEnabled()) continue;
            const unsigned entrySeed = seed * 1000 + n;
            std::fprintf(stderr, "random input: %s, QOR_RANDOM_SEED=%u QOR_RANDOM_ENTRY=%s (entry seed %u)\n",
                         std::string(entry.name).c_str(), seed, std::string(entry.name).c_str(), entrySeed);
            std::fflush(stderr);
            bool returned = false;
            user.Start(std::string(entry.name), entrySeed, budget);
            QTimer::singleShot(0, &p.Window(), [action, &returned] {
                action->trigger();
                returned = true;
            });
            const bool left = QTest::qWaitFor([&] { return returned && user.Left(); }, 300000);
            user.Stop();
            Settle();
            if (!left) {
                for (const std::string& f : user.faults) std::fprintf(stderr, "%s\n", f.c_str());
                std::fprintf(stderr, "random input: %s did not come back within five minutes\n",
                             std::string(entry.name).c_str());
                std::fflush(stderr);
                std::_Exit(3);  // the modal loops still running cannot be unwound
            }
            ++walked;
        }
    }
    int walked = 0;

    // The walk on the real display over a fresh project, the program's boxes real; `check` looks at what
    // the user met besides the faults.
    void WalkTheProgram(unsigned seed, int budget, const std::function<void(const RandomUser&)>& check) {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_FAIL() << "run on a real X display only (platform "
                         << QGuiApplication::platformName().toStdString() << ")";
        ProgramInstallation installation;
        Program p(installation);
        ASSERT_NO_FATAL_FAILURE(MakeProject(p));
        ui::QtPrompt real("", &p.Window());
        RealBoxes boxes(real);
        ui::ScopedPrompt scopedReal(boxes);
        RandomUser user(p.Window());
        Walk(p, user, seed, budget);
        for (const std::string& f : user.faults) ADD_FAILURE() << f;
        Forgive();
        check(user);
    }

    // Here the program must live and show no engine text; what it logs and how the windows it opened
    // are laid out are the other roads' business (the layout walk looks at every window).
    void Forgive() {
        alsoShown.push_back({});
        looking.faults.clear();
    }
};

// The clipboard emptied, then a paste into every multi-line box of every window the menus open (on every
// page of their tabs). No random input.
TEST_F(RandomInputUnderWindowManagerTest, APasteOfNothingIntoEveryMultiLineBoxLeavesTheProgramRunning) {
    WalkTheProgram(0, 0, [this](const RandomUser& user) {
        EXPECT_GT(walked, 30);
        std::set<std::string> editable;
        for (const Paste& paste : user.pastes)
            if (paste.editable) editable.insert(paste.window);
        std::string all;
        for (const std::string& w : editable) all += w + "; ";
        RecordProperty("editable boxes pasted into", all);
        for (const char* window : {"TfmRulesEditor", "TfmProjectParameters", "TfmSaveProject", "TfmSaveAs"})
            EXPECT_TRUE(std::any_of(editable.begin(), editable.end(),
                                    [window](const std::string& w) { return w.starts_with(window); }))
                << "no paste into the multi-line box of " << window << " (pasted: " << all << ")";
    });
}

// The random user in every window the menus open, from a fixed seed (QOR_RANDOM_SEED chooses another).
TEST_F(RandomInputUnderWindowManagerTest, RandomKeysAndClicksInEveryWindowLeaveTheProgramRunning) {
    const unsigned seed = EnvNumber("QOR_RANDOM_SEED", 1);
    const int budget = static_cast<int>(EnvNumber("QOR_RANDOM_EVENTS", 150));
    std::fprintf(stderr, "random input: seed %u, %d events a window\n", seed, budget);
    WalkTheProgram(seed, budget, [this, seed](const RandomUser&) {
        EXPECT_GT(walked, 0);
        RecordProperty("seed", static_cast<int>(seed));
    });
}

}  // namespace
}  // namespace qor::apps
