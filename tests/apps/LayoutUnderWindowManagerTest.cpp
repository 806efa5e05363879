// Every window of the program as a new user meets it on a real X display with a window manager: opened at
// its opening size through the program's own menus and the cabinet window's module buttons, each must
// show every caption, heading, button and list box whole, no part of it of no size or out of its parent,
// and fit the smallest screen; every report preview opens with its first page as wide as the preview. The
// companions' windows (the comparison with its run, preview and saved reports, Ulodesk, the audio message
// recorder) are walked too, each in the modal loops the companion runs them in.
// Under the offscreen platform (no window manager, windows shrunk) there is nothing to see: it is skipped.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "EveryModuleType.h"
#include "LayoutFaults.h"
#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "cabinet/forms/CompanyForms.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "loopdevices/forms/TolkEditorForm.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "platform/ui/QtPrompt.h"
#include "reports/forms/ReportPreview.h"
#include "workspace/InstallationSettings.h"
#include "workspace/MainMenu.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::apps {
namespace {

using namespace road;

// Where a window stands (its own area).
QRect Where(const QWidget& window) { return window.geometry(); }

// A window opened again stands where it was left, as large; one the program leaves to the desktop to
// place (it keeps no placement) is placed where the desktop finds room, as large.
bool StandsAsLeft(const std::vector<std::pair<std::string, QRect>>& opened, const std::vector<bool>& placed,
                  const std::vector<std::pair<std::string, QRect>>& left) {
    if (opened.size() != left.size()) return false;
    for (std::size_t i = 0; i < opened.size(); ++i) {
        const auto& [name, at] = opened[i];
        if (name != left[i].first || at.size() != left[i].second.size() ||
            (placed[i] && at.topLeft() != left[i].second.topLeft()))
            return false;
    }
    return true;
}

// Framed by the window manager: a title bar above the window's own area.
bool Framed(const QWidget& window) { return window.geometry().top() - window.frameGeometry().top() > 4; }

// Shown for real, and waited for until the window manager has framed it (and perhaps moved or resized
// it): what is looked at then is what the user sees.
bool ShowOnScreen(QWidget& window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 30000)) return false;
    // A window the manager leaves unframed (a tool window) is looked at as it stands; another once it has
    // its title bar.
    (void)QTest::qWaitFor([&window] { return Framed(window); }, 2000);
    // The manager may move or size it once more, and the window grow for its content once laid out: it
    // is looked at once its place, as the manager shows it, has held for a few turns of the event loop.
    QRect last;
    int held = 0;
    (void)QTest::qWaitFor(
        [&] {
            const QRect now = ShownFrame(window);
            held = now == last ? held + 1 : 0;
            last = now;
            return held >= 3;
        },
        1000);
    QApplication::processEvents();
    return true;
}

// A window by its class and title: "qor::core::TReportPreview: ULO ALLOCATIONS".
std::string Titled(const QWidget& w) {
    return w.metaObject()->className() + std::string(": ") + w.windowTitle().toStdString();
}

// The room a scroll area gives its page, and the page drawn in it.
struct PageInRoom {
    int room = 0;
    int page = 0;
    int shadow = 0;  // drawn beside the page, within its bounds
};

// A report preview's first page fills the width the preview gives it.
std::vector<std::string> PreviewFaults(QWidget& preview) {
    PageInRoom drawn;
    if (auto* report = qobject_cast<reports::TReportPreview*>(&preview)) {
        auto* area = report->findChild<QScrollArea*>();
        if (!area) return {"TQRPreview has no page area"};
        drawn = {area->viewport()->width(), report->PageImage().width()};
    } else if (preview.inherits("QPrintPreviewDialog")) {
        // The standard preview draws its pages as items of a graphics view: the first is the topmost.
        auto* view = preview.findChild<QGraphicsView*>();
        if (!view || !view->scene() || view->scene()->items().isEmpty())
            return {preview.windowTitle().toStdString() + " has no page"};
        QRectF first;
        for (const QGraphicsItem* item : view->scene()->items())
            if (first.isNull() || item->sceneBoundingRect().top() < first.top())
                first = item->sceneBoundingRect();
        drawn = {view->viewport()->width(), view->mapFromScene(first).boundingRect().width(), 4};
    } else {
        return {};
    }
    if (drawn.page < drawn.room - 40 || drawn.page > drawn.room + drawn.shadow)
        return {preview.metaObject()->className() + std::string(" \"") + preview.windowTitle().toStdString() +
                "\" draws its first page " + std::to_string(drawn.page) + " px wide in " +
                std::to_string(drawn.room) + " px"};
    return {};
}

// Each tab of every tab widget of `scope` in turn, and the tabs of the pages it shows, with `look` called
// on each page shown; every tab widget is left on the page it showed.
void WalkPages(QWidget& scope, const std::function<void()>& look) {
    std::vector<QPointer<QTabWidget>> outer;
    for (QTabWidget* tabs : scope.findChildren<QTabWidget*>()) {
        bool nested = false;
        for (QWidget* p = tabs->parentWidget(); p && p != &scope && !nested; p = p->parentWidget())
            nested = qobject_cast<QTabWidget*>(p) != nullptr;
        if (!nested && tabs->isVisible()) outer.emplace_back(tabs);
    }
    for (const QPointer<QTabWidget>& tabs : outer) {
        if (!tabs) continue;
        const int shown = tabs->currentIndex();
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            if (i != shown) {
                if (!tabs->isTabEnabled(i) || !tabs->isTabVisible(i)) continue;
                tabs->setCurrentIndex(i);
                // What the page's showing set off (a grid made for it, its window grown) is done first.
                Settle();
                look();
            }
            if (QWidget* page = tabs ? tabs->widget(i) : nullptr) WalkPages(*page, look);
        }
        if (tabs) tabs->setCurrentIndex(shown);
        Settle();
    }
}

// The user who looks at every window as it opens on the screen and leaves it again: with Cancel, or for a
// report's criteria with OK so that its preview opens too. Messages are answered the cautious way (No to a
// question, OK to a notice) and kept.
class LayoutUser final : public ForwardingPrompt {
  public:
    explicit LayoutUser(ui::IPrompt& inner) : ForwardingPrompt(inner) {}
    ModalResult MessageDlg(const std::string& text, ui::MsgKind, ui::MsgButton buttons,
                           ui::MsgButton) override {
        messages.push_back(text);
        return agree ? Agreeing(buttons) : Cautious(buttons);
    }
    ModalResult MessageBox(const std::string& text, const std::string&, ui::MsgKind,
                           ui::MsgButton buttons) override {
        messages.push_back(text);
        return agree ? Agreeing(buttons) : Cautious(buttons);
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void Beep() override {}
    bool InputQuery(const std::string&, const std::string&, std::string&, bool) override { return false; }
    std::optional<fsys::path> OpenFileName(const ui::FileDialog&) override { return std::nullopt; }
    std::optional<fsys::path> SaveFileName(const ui::FileDialog&) override { return std::nullopt; }
    std::optional<fsys::path> SelectDirectory(const std::string&, const fsys::path&) override {
        return std::nullopt;
    }
    ModalResult RunModal(ui::IModalForm& form) override {
        auto* window = dynamic_cast<QWidget*>(&form);
        if (!window) return ModalResult::Cancel;
        Look(*window, form.FormName());
        // Where the user leaves it.
        left.emplace_back(form.FormName(), Where(*window));
        ModalResult result = ModalResult::Cancel;
        if (IsPreview(*window)) {
            previewed.push_back(Titled(*window));
            if (!openingAgain)
                for (std::string& f : PreviewFaults(*window)) faults.push_back(std::move(f));
        } else if (acceptReports) {
            // A pick list looked at again with everything picked, as its picked rows show (in bold).
            if (QAbstractButton* all = Button(*window, "Pick All")) {
                all->click();
                Settle();
                if (!openingAgain) Inspect(*window, form.FormName() + " all picked", *window);
            }
            if (QAbstractButton* ok = Button(*window, "OK")) {
                ok->click();
                QApplication::processEvents();
                result = ModalResult::OK;
            }
        }
        // Left kept wide, the window is closed as the user closes it, which keeps its place and size.
        if (window->isVisible()) {
            if (keepWide)
                window->close();
            else
                window->hide();
        }
        return result;
    }

    // Shows the window and notes what it shows cut short (only where it stands, when opened again).
    void Look(QWidget& window, const std::string& name, const QWidget* top = nullptr) {
        if (!ShowOnScreen(window)) {
            opened.push_back(name);
            faults.push_back(name + " never showed on the screen");
            return;
        }
        // The window's own area: a window that closes by itself may go before the desktop frames it.
        framed.emplace_back(name, Where(top ? *top : window));
        placedByProgram.push_back((top ? *top : window).testAttribute(Qt::WA_Moved));
        const QWidget& placed = top ? *top : window;
        if (!openingAgain) Inspect(window, name, placed);
    }
    // Notes what a window already on the screen shows cut short, on each page of its tabs; the window keeps
    // its place and size from page to page.
    void Inspect(QWidget& window, const std::string& name, const QWidget& top, bool opening = true) {
        opened.push_back(name);
        if (keepWide) return keepWide(window);
        QPointer<QWidget> alive(&window);
        QPointer<const QWidget> aliveTop(&top);
        std::set<std::string> found;
        int page = 0;
        const Placement first = PlacementOf(window, top);
        const auto look = [&] {
            if (!alive || !aliveTop) return;
            Shot(name + (page ? "-" + std::to_string(page) : std::string()));
            std::vector<std::string> now = LayoutFaults(*alive, name, top, opening);
            if (page > 0) {
                Placement shown = PlacementOf(*alive, top);
                shown.controls.clear();
                Placement frameOnly = first;
                frameOnly.controls.clear();
                for (std::string& f :
                     MovedFaults(frameOnly, shown, *alive, name, "showing its page " + std::to_string(page)))
                    now.push_back(std::move(f));
            }
            ++page;
            for (std::string& f : now)
                if (found.insert(f).second) faults.push_back(std::move(f));
        };
        look();
        WalkPages(window, look);
    }
    // The screen as it stands, saved when QOR_LAYOUT_SHOTS names a folder: what the walk saw, to look at.
    void Shot(const std::string& name) {
        const char* dir = std::getenv("QOR_LAYOUT_SHOTS");
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!dir || !screen) return;
        QString file = QString::fromStdString(name);
        file.replace(QRegularExpression("[^A-Za-z0-9_-]"), "_");
        screen->grabWindow(0).save(
            QString("%1/%2-%3.png").arg(dir).arg(++shots, 3, 10, QChar('0')).arg(file));
    }

    bool acceptReports = false;
    // Set, each window is not looked at but left as this makes it (as large as a wide screen, say), and
    // closed as the user closes it.
    std::function<void(QWidget&)> keepWide;
    // Questions answered Yes (or OK) instead of the cautious way.
    bool agree = false;
    // The windows are being opened again: each is placed and left, not looked at anew.
    bool openingAgain = false;
    // Each window shown, by name, with where it stood (its own area, or its MDI sub-window's place), and
    // where it stood when the user left it.
    std::vector<std::pair<std::string, QRect>> framed;
    std::vector<bool> placedByProgram;
    std::vector<std::pair<std::string, QRect>> left;
    int shots = 0;
    // The titles of the previews looked at.
    std::vector<std::string> previewed;
    std::vector<std::string> opened;
    std::vector<std::string> faults;
    std::vector<std::string> messages;

  private:
    static bool Offers(ui::MsgButton buttons, ui::MsgButton b) {
        return (static_cast<std::uint32_t>(buttons) & static_cast<std::uint32_t>(b)) != 0;
    }
    static ModalResult Cautious(ui::MsgButton buttons) {
        if (Offers(buttons, ui::MsgButton::No)) return ModalResult::No;
        if (Offers(buttons, ui::MsgButton::Cancel)) return ModalResult::Cancel;
        return ModalResult::OK;
    }
    static ModalResult Agreeing(ui::MsgButton buttons) {
        return Offers(buttons, ui::MsgButton::Yes) ? ModalResult::Yes : ModalResult::OK;
    }
    static QAbstractButton* Button(QWidget& window, const QString& caption) {
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
            if (b->isVisible() && b->isEnabled() &&
                b->text().remove('&').compare(caption, Qt::CaseInsensitive) == 0)
                return b;
        return nullptr;
    }
};

// The windows an entry opened, each with where it stood.
std::string Framed(const std::vector<std::pair<std::string, QRect>>& windows) {
    std::string all;
    for (const auto& [name, frame] : windows) all += (all.empty() ? "" : ", ") + name + " " + Shown(frame);
    return all.empty() ? "nothing" : all;
}

// The comparison's preview opens at Fit To Page: its first page fills the room the preview gives it in
// the direction that binds (less the margin of 10 px around it), and stays inside the other.
std::vector<std::string> FittedPageFaults(QWidget& preview) {
    auto* area = preview.findChild<QScrollArea*>();
    QWidget* container = area ? area->widget() : nullptr;
    QWidget* page =
        container ? container->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!page) return {preview.windowTitle().toStdString() + " has no page area"};
    const QSize room = area->viewport()->size() - QSize(20, 20);
    const QSize drawn = page->size();
    const bool fitsHeight =
        std::abs(drawn.height() - room.height()) <= 2 && drawn.width() <= room.width() + 2;
    const bool fitsWidth = std::abs(drawn.width() - room.width()) <= 2 && drawn.height() <= room.height() + 2;
    if (fitsHeight || fitsWidth) return {};
    return {preview.windowTitle().toStdString() + " draws its first page " + std::to_string(drawn.width()) +
            " x " + std::to_string(drawn.height()) + " px in " + std::to_string(room.width()) + " x " +
            std::to_string(room.height()) + " px"};
}

// The companions (the comparison, the allocation, the audio message editor) show their windows through
// prompt services of their own, each window a modal loop of its own on the real display. This user watches
// the window on top from a timer: once the window manager has framed it (and the window has done the work
// it opens with) it is looked at, then the window's plan is carried out, one step each time the window is
// on top again. A step is queued rather than run from the watch, so that a window it opens runs its loop
// from the event loop, under which the watch goes on. Message boxes are read and answered the cautious
// way; a window that does not close after its last step is said and closed.
class CompanionUser {
  public:
    struct Plan {
        // The window is looked at once this holds; null: as soon as it is framed.
        std::function<bool(QWidget&)> ready;
        std::vector<std::function<void(QWidget&)>> steps;
    };
    using Planner = std::function<Plan(QWidget&)>;

    CompanionUser(LayoutUser& looker, Planner planner) : looker_(looker), planner_(std::move(planner)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(10);
    }
    // "title: text" of each message box the companions showed.
    std::vector<std::string> boxes;

  private:
    struct Watched {
        QPointer<QWidget> window;
        int ticks = 0;   // on top since it showed
        int framed = 0;  // ticks in a row it has been framed
        bool looked = false;
        bool busy = false;  // a step of it runs (a window it opened is on top meanwhile)
        std::size_t next = 0;
        int idle = 0;  // ticks on top after its last step
        Plan plan;
        QRect frame;  // where it stood when looked at (and since)
        std::string key;
    };
    // Where each window (by name and title) stood when the user last left it.
    std::map<std::string, QRect> leftAt_;

    void Tick() {
        // A window left is forgotten: shown again (a dialog a window keeps), it is looked at and left anew.
        std::erase_if(watched_, [this](const auto& entry) {
            const Watched& s = entry.second;
            const bool gone = !s.busy && (!s.window || !s.window->isVisible());
            if (gone && s.looked && !s.key.empty()) leftAt_[s.key] = s.frame;
            return gone;
        });
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        Watched& s = watched_[w];
        if (s.window != w) {
            s = Watched();
            s.window = w;
        }
        if (s.busy) return;
        ++s.ticks;
        if (!s.looked) {
            // Framed by the window manager, twice in a row (it may move or size the window once more); a
            // window it leaves unframed is looked at after two seconds.
            const bool exposed = w->windowHandle() && w->windowHandle()->isExposed();
            s.framed = exposed && Framed(*w) ? s.framed + 1 : 0;
            if (s.framed < 2 && !(exposed && s.ticks > 200)) return;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                boxes.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
                s.plan.steps.push_back(AnswerCautiously);
            } else {
                s.plan = planner_(*w);
                // Its work may take a while (the comparison's run): up to a minute.
                if (s.plan.ready && !s.plan.ready(*w) && s.ticks < 6000) return;
            }
            const std::string_view type = w->metaObject()->className();
            const std::string name = w->objectName().isEmpty() ? std::string(type.substr(type.rfind(':') + 1))
                                                               : w->objectName().toStdString();
            // A window opened again opens where it stood, as large (a box is as large as its text).
            s.frame = Where(*w);
            // By its name and title: one window class may serve several purposes.
            s.key = name + " \"" + w->windowTitle().toStdString() + "\"";
            if (const auto last = leftAt_.find(s.key);
                last != leftAt_.end() && !qobject_cast<QMessageBox*>(w) &&
                !StandsAsLeft({{s.key, s.frame}}, {w->testAttribute(Qt::WA_Moved)}, {{s.key, last->second}}))
                looker_.faults.push_back(name + " opened again at " + Shown(s.frame) + ", left at " +
                                         Shown(last->second));
            looker_.Inspect(*w, name, *w);
            if (std::string_view(w->metaObject()->className()).ends_with("TPreviewForm")) {
                looker_.previewed.push_back(Titled(*w));
                for (std::string& f : FittedPageFaults(*w)) looker_.faults.push_back(std::move(f));
            } else if (IsPreview(*w)) {
                looker_.previewed.push_back(Titled(*w));
                for (std::string& f : PreviewFaults(*w)) looker_.faults.push_back(std::move(f));
            }
            s.looked = true;
            return;
        }
        // Back on top after a step (and the windows it opened closed), the window stands as it stood.
        if (s.next > 0 && Where(*w) != s.frame && !qobject_cast<QMessageBox*>(w)) {
            looker_.faults.push_back(w->objectName().toStdString() + " went from " + Shown(s.frame) + " to " +
                                     Shown(Where(*w)) + " after the user's step " + std::to_string(s.next));
            s.frame = Where(*w);
        }
        if (s.next < s.plan.steps.size()) {
            s.busy = true;
            const auto step = s.plan.steps[s.next++];
            QTimer::singleShot(0, w, [this, w, step] {
                step(*w);
                auto it = watched_.find(w);
                if (it != watched_.end() && it->second.window == w) it->second.busy = false;
            });
            return;
        }
        if (++s.idle % 3000 == 0) {
            looker_.faults.push_back(w->windowTitle().toStdString() + " stayed open after the user left it");
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->done(QDialog::Rejected);
        }
    }

    static void AnswerCautiously(QWidget& w) {
        auto& box = static_cast<QMessageBox&>(w);
        for (QMessageBox::StandardButton b : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
            if (QAbstractButton* button = box.button(b)) return button->click();
        box.close();
    }

    LayoutUser& looker_;
    Planner planner_;
    std::map<QWidget*, Watched> watched_;
    QTimer timer_;
};

// The button of a window captioned `caption` (its accelerator mark aside), clicked when it is enabled.
void ClickButton(QWidget& window, const QString& caption) {
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text().remove('&').compare(caption, Qt::CaseInsensitive) == 0) {
            if (b->isEnabled()) return b->click();
            ADD_FAILURE() << window.windowTitle().toStdString() << ": " << caption.toStdString()
                          << " is disabled";
            return;
        }
    ADD_FAILURE() << window.windowTitle().toStdString() << " has no " << caption.toStdString();
}

// The menu command of a window named `name` (its object name, or its caption without the accelerator
// mark), picked when the window offers it.
void PickCommand(QWidget& window, const QString& name) {
    for (QAction* a : window.findChildren<QAction*>())
        if (a->objectName() == name || a->text().remove('&') == name) {
            if (a->isEnabled() && a->isVisible()) a->trigger();
            return;
        }
    ADD_FAILURE() << window.windowTitle().toStdString() << " has no command " << name.toStdString();
}

// What the user does in each companion window: the comparison run against the earlier version and its
// report previewed, the saved reports listed; in Ulodesk and the recorder the commands that open a window
// of their own, each window left again; every other window left with its Close (or Cancel).
CompanionUser::Plan CompanionPlan(QWidget& w, LayoutUser& looker) {
    const auto click = [](const char* caption) {
        return [caption](QWidget& window) { ClickButton(window, caption); };
    };
    const auto pick = [](const char* command) {
        return [command](QWidget& window) { PickCommand(window, command); };
    };
    const std::string name = w.objectName().toStdString();
    if (name == "TFormCompare")
        return {{}, {click("Start compare"), click("Manage existing reports"), click("Close")}};
    if (name == "TfrmStatus")
        return {[](QWidget& status) {
                    auto* show = status.findChild<QPushButton*>("btnShowReport");
                    return show && show->isEnabled();
                },
                {click("View Report"), click("Close")}};
    // The node of the company tree at `path` (child indexes from a company down) made the current one.
    const auto select = [](std::vector<int> path) {
        return [path](QWidget& window) {
            auto* tree = window.findChild<QTreeWidget*>("fcTV_Company");
            QTreeWidgetItem* item = nullptr;
            for (int i : path) {
                item = item ? item->child(i) : tree ? tree->topLevelItem(i) : nullptr;
                if (!item) return ADD_FAILURE() << "the company tree has no node at " << i;
            }
            tree->setCurrentItem(item);
        };
    };
    const auto typeIn = [](const char* field, const char* text) {
        return [field, text](QWidget& window) {
            auto* edit = window.findChild<QLineEdit*>(field);
            if (!edit) return ADD_FAILURE() << window.objectName().toStdString() << " has no " << field;
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
        };
    };
    // The window looked at again as it stands now, under `name`.
    const auto lookAgain = [&looker](const char* name) {
        return [&looker, name](QWidget& window) { looker.Inspect(window, name, window); };
    };
    // Ulodesk's texts' columns share its grid's room: nothing of the grid hides behind a sideways scroll,
    // down to the smallest screen.
    const auto wholeAcross = [&looker](QWidget& window) {
        auto* grid = window.findChild<QTableView*>("QordbGrid1");
        if (!grid) return ADD_FAILURE() << "Ulodesk has no grid";
        if (const int hidden = grid->horizontalHeader()->length() - grid->viewport()->width(); hidden > 0)
            looker.faults.push_back("Ulodesk's grid hides " + std::to_string(hidden) +
                                    " px of its columns behind a sideways scroll");
    };
    // In Ulodesk the first company gets a building (named and described, Enter pressing OK), the
    // building a card reader and a keypad display of the project, which have no labels (the window with
    // the building's doors looked at again); the second company the building and the reader too, so that
    // the summary has rows to print and the first company's export meets the correction screen of the
    // shared reader.
    if (name == "TfrmMainUloWindow")
        return {[](QWidget& window) {
                    auto* tree = window.findChild<QTreeWidget*>("fcTV_Company");
                    return tree && tree->isEnabled();
                },
                {select({0}),
                 pick("DataSource1"),
                 pick("AddressandContact1"),
                 pick("CommandList1"),
                 pick("ListCompaniesnotexported1"),
                 pick("mnMenuCreateBldg"),
                 select({0, 0}),
                 pick("Vyro3"),
                 pick("Plavex2"),
                 lookAgain("TfrmMainUloWindow with doors"),
                 wholeAcross,
                 select({1}),
                 pick("AssignBldg1"),
                 select({1, 0}),
                 pick("Vyro3"),
                 pick("Assign1"),
                 pick("mnMenuSummary"),
                 select({0}),
                 pick("TlB_ExportOne"),
                 pick("mnMenuHelpAbout"),
                 pick("mnMenuFormExit")}};
    if (name == "TfrmCreateBuildings")
        return {{}, {typeIn("DBE_BuildingLabel", "HQ"), typeIn("DBE_BuildingDesc", "Head office")}};
    // A list to pick from: everything in it chosen; a list of what is wrong is read and closed.
    if (name == "TfrmSelectObjects")
        return {{}, {[](QWidget& list) {
                    auto* ok = list.findChild<QPushButton*>("bmpBtnOk");
                    if (ok && ok->isVisible()) {
                        if (auto* all = list.findChild<QPushButton*>("bmpBtnSelectAll");
                            all && all->isVisible())
                            all->click();
                        return ok->click();
                    }
                    ClickButton(list, "Close");
                }}};
    if (name == "TfrmSummary") return {{}, {click("Print Preview"), click("Close")}};
    if (name == "fmAudioRecorder")
        return {{}, {pick("Memory Usage"), pick("New Message"), pick("New Library"), click("Close")}};
    const std::string_view type = w.metaObject()->className();
    if (type.ends_with("TPreviewForm")) return {{}, {click("Close")}};
    // A progress window closes by itself when its work is done.
    if (type.ends_with("TPrnStatusForm") || type.ends_with("ProjectConversionForm")) return {};
    return {{}, {[](QWidget& window) {
                for (const char* caption : {"Close", "Cancel"})
                    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
                        if (b->isVisible() && b->isEnabled() &&
                            b->text().remove('&').compare(caption, Qt::CaseInsensitive) == 0)
                            return b->click();
                if (auto* dialog = qobject_cast<QDialog*>(&window)) dialog->reject();
            }}};
}

// The task list's port box shows a device path the user types whole; what it held before is typed back.
std::vector<std::string> TypedPortFaults(comms::TfmXCPUI& list) {
    QComboBox* ports = list.Ports();
    QLineEdit* edit = ports ? ports->lineEdit() : nullptr;
    if (!edit) return {"the task list's port box takes no typed path"};
    const QString held = edit->text();
    const auto type = [edit](const QString& text) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    };
    const QString path = "/dev/ttyUSB10";
    type(path);
    std::vector<std::string> faults;
    // The line edit keeps 2 px of its own on each side of the text.
    const int room = edit->contentsRect().width() - 4;
    const int needed = edit->fontMetrics().horizontalAdvance(edit->text());
    if (edit->text() != path || needed > room)
        faults.push_back("the task list's port box shows " + std::to_string(room) + " px of the " +
                         std::to_string(needed) + " px of \"" + edit->text().toStdString() + "\"");
    type(held);
    return faults;
}

// The cabinet window's module list, filled for each slot in turn, shows every entry it offers whole.
std::vector<std::string> ModuleListFaults(cabinet::TfmMainCabCfg& cabinets, const std::string& name) {
    std::set<std::string> found;
    cabinets.nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    Settle();
    // The window and its controls keep still as the slots are chosen and the list refilled for each.
    const QWidget& top = cabinets.parentWidget() ? *cabinets.parentWidget() : cabinets;
    cabinets.gdHardware->setCurrentCell(0, 2);
    Settle();
    const Placement first = PlacementOf(cabinets, top);
    for (int r = 0; r < cabinets.gdHardware->rowCount(); ++r) {
        cabinets.gdHardware->setCurrentCell(r, 2);
        Settle();
        for (std::string& f : ComboFaults(*cabinets.cbDOVType)) found.insert(name + ": " + f);
        for (std::string& f : MovedFaults(first, PlacementOf(cabinets, top), cabinets, name,
                                          "choosing the slot of row " + std::to_string(r + 1)))
            found.insert(std::move(f));
    }
    cabinets.gdHardware->setCurrentCell(0, 2);
    return {found.begin(), found.end()};
}

// The cabinet window after each rail type the user chooses. In each cabinet every type each rail offers is
// chosen in turn with the arrow keys, as the lists stand after the choice before (the user agrees to what
// is asked); after each choice the window shows every caption and entry whole, its rail lists and its module
// list filled for every slot of the cabinet included. `chosen` gathers the types chosen, `offered` every
// type a rail list offered meanwhile.
std::vector<std::string> RailChoiceFaults(cabinet::TfmMainCabCfg& cabinets, const QWidget& top,
                                          std::set<std::string>& chosen, std::set<std::string>& offered) {
    std::set<std::string> found;
    const auto cabinetPage = [&cabinets] {
        cabinets.nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
        Settle();
    };
    // The window and its controls keep still whatever cabinet and rails are chosen.
    cabinetPage();
    const Placement first = PlacementOf(cabinets, top);
    for (int row = 0; row < cabinets.dbgdCabinet->rowCount(); ++row) {
        cabinetPage();
        cabinets.dbgdCabinet->setCurrentCell(row, 1);
        Settle();
        for (QComboBox* rail : cabinets.cbRail) {
            if (!rail->isEnabled()) continue;
            rail->setFocus();
            QTest::keyClick(rail, Qt::Key_Home);
            Settle();
            // Down moves to the next type and chooses it; on the last it moves no more.
            for (int before = -1; rail->currentIndex() > before;) {
                const std::string name = "TfmMainCabCfg cabinet " + std::to_string(row + 1) + " " +
                                         rail->objectName().toStdString() + " " +
                                         rail->currentText().toStdString();
                chosen.insert(rail->currentText().toStdString());
                for (QComboBox* list : cabinets.cbRail)
                    for (int i = 0; i < list->count(); ++i) offered.insert(list->itemText(i).toStdString());
                for (std::string& f : LayoutFaults(cabinets, name, top)) found.insert(std::move(f));
                for (std::string& f : MovedFaults(first, PlacementOf(cabinets, top), cabinets,
                                                  "TfmMainCabCfg", "choosing " + name))
                    found.insert(std::move(f));
                for (std::string& f : ModuleListFaults(cabinets, name)) found.insert(std::move(f));
                cabinetPage();
                before = rail->currentIndex();
                rail->setFocus();
                QTest::keyClick(rail, Qt::Key_Down);
                Settle();
            }
        }
    }
    return {found.begin(), found.end()};
}

// The choices a click on cell (row, col) of the add window offers in its pop-up (a module's types under
// their classes), in order; none where the click opens no pop-up.
std::vector<QAction*> Offered(loopdevices::TAddDevicesForm& add, int row, int col) {
    const QPointer<QMenu> before = add.choiceMenu;
    add.CellClick(row, col);
    std::vector<QAction*> choices;
    if (!add.choiceMenu || (before && add.choiceMenu == before.data())) return choices;
    for (QAction* a : add.choiceMenu->actions()) {
        if (a->menu())
            for (QAction* sub : a->menu()->actions()) choices.push_back(sub);
        else
            choices.push_back(a);
    }
    return choices;
}

// The add window of a Corvel loop, each of its rows given one device of another kind: a detector of each
// model, or a module of each type (its first model and personality), as many as it has rows; a kind
// whose row cannot be completed so is cleared again.
void FillEveryKind(loopdevices::TAddDevicesForm& add) {
    const bool detectors = add.FormName() == "TAddSensors";
    for (int row = 1, kind = 0; row < add.grid->rowCount(); ++row, ++kind) {
        const std::vector<QAction*> kinds = Offered(add, row, detectors ? 2 : 1);
        if (kind >= static_cast<int>(kinds.size())) break;
        kinds[static_cast<std::size_t>(kind)]->trigger();
        add.seQuantity->SetValue(1);
        // The first choice of every further cell that offers some.
        for (int col = detectors ? 3 : 2; col < add.QuantityColumn(); ++col)
            if (const std::vector<QAction*> first = Offered(add, row, col); !first.empty())
                first.front()->trigger();
        bool whole = true;
        for (int col = 1; col <= add.QuantityColumn(); ++col)
            whole = whole && add.grid->item(row, col) && !add.grid->item(row, col)->text().isEmpty();
        if (!whole) {
            add.grid->setCurrentCell(row, 1);
            add.btnClearRow->click();
            --row;
        }
    }
    if (add.choiceMenu) add.choiceMenu->hide();
    Settle();
}

// The texts the list laid over a cell offers (its blank entry aside); none while no list is shown.
QStringList ListedTexts(const QComboBox* list) {
    QStringList texts;
    if (!list || !list->isVisibleTo(list->parentWidget())) return texts;
    for (int i = 0; i < list->count(); ++i)
        if (!list->itemText(i).trimmed().isEmpty()) texts << list->itemText(i);
    return texts;
}

// An editor's device grid filled as a user fills it: on the next free rows a device of each model the
// grid offers, each given a device type its list offers that no device shows yet, more devices of a
// model added while it offers such a type.
// A device the editor would place over others is not placed (the user answers No), and is tried on the
// next rows.
class NoOverPlacingUser final : public ForwardingPrompt {
  public:
    using ForwardingPrompt::ForwardingPrompt;
    ModalResult MessageDlg(const std::string&, ui::MsgKind, ui::MsgButton buttons, ui::MsgButton) override {
        return (static_cast<std::uint32_t>(buttons) & static_cast<std::uint32_t>(ui::MsgButton::No)) != 0
                   ? ModalResult::No
                   : ModalResult::OK;
    }
};

template <class Editor>
void FillDeviceGrid(Editor& add, int rows) {
    NoOverPlacingUser answering(ui::Prompt());
    ui::ScopedPrompt scoped(answering);
    const QStringList models = add.Models();
    std::set<QString> typesShown;
    int row = 1;
    for (const QString& model : models)
        for (int copy = 0; copy < 20; ++copy) {
            bool placed = false;
            for (int tries = 0; tries < 4 && !placed; ++tries, ++row) {
                while (row <= rows && add.InUse(row)) ++row;
                if (row > rows) return;
                add.Place(row, model);
                placed = add.InUse(row);
            }
            --row;
            if (!placed) break;
            QString next;
            for (const QString& type : add.Types(row))
                if (!typesShown.count(type)) {
                    next = type;
                    break;
                }
            if (next.isEmpty()) break;
            add.Type(row, next);
            typesShown.insert(next);
        }
}

void FillTolkGrid(loopdevices::TfmVelsor& d, loopdevices::TolkGrid grid) {
    namespace col = loopdevices::tolkcol;
    d.ShowPage(grid == loopdevices::TolkGrid::Sensors ? 1 : 2);
    Settle();
    struct Analog {
        loopdevices::TfmVelsor& d;
        loopdevices::TolkGrid grid;
        QStringList Models() {
            d.SelectCell(grid, 1, col::kModel);
            return ListedTexts(d.CellList(grid));
        }
        bool InUse(int row) { return d.Editor().InUse(grid, row); }
        void Place(int row, const QString& model) {
            d.SelectCell(grid, row, col::kModel);
            d.ChooseInCell(grid, model.toStdString());
        }
        QStringList Types(int row) {
            d.SelectCell(grid, row, col::kDeviceType);
            return ListedTexts(d.CellList(grid));
        }
        void Type(int row, const QString& type) {
            d.SelectCell(grid, row, col::kDeviceType);
            d.ChooseInCell(grid, type.toStdString());
        }
    } analog{d, grid};
    FillDeviceGrid(analog, loopdevices::kTolkRows);
    d.SelectCell(grid, 1, col::kLabel);
    Settle();
}

void FillVunGrid(loopdevices::TfmVunSensor& d) {
    d.ShowPage(1);
    Settle();
    struct Orvane {
        loopdevices::TfmVunSensor& d;
        QStringList Models() {
            d.SelectCell(1, 1, 3);
            return ListedTexts(d.cbLoopList[0]);
        }
        bool InUse(int row) { return !d.gridLoop[0]->Cell(3, row).empty(); }
        void Place(int row, const QString& model) {
            d.SelectCell(1, row, 3);
            d.ChooseInLoopList(1, model.toStdString());
        }
        QStringList Types(int row) {
            d.SelectCell(1, row, 4);
            return ListedTexts(d.cbLoopList[0]);
        }
        void Type(int row, const QString& type) {
            d.SelectCell(1, row, 4);
            d.ChooseInLoopList(1, type.toStdString());
        }
    } orvane{d};
    FillDeviceGrid(orvane, d.gridLoop[0]->rowCount() - 1);
    d.SelectCell(1, 1, 2);
    Settle();
}

// The entries not walked: those that leave the project or the program, or write files (the export window
// is walked: it is left with Cancel); and the database builds, which run at once over every module (their
// progress window is the one they share with the selected builds, which are walked).
const std::set<std::string_view> kNotWalked = {"New1",
                                               "Open1",
                                               "Save1",
                                               "SaveAs1",
                                               "CloseMenuItem",
                                               "miImport",
                                               "Delete1",
                                               "Exit1",
                                               "Contents1",
                                               "muCreateAllDatabases",
                                               "muCreateQCPUDatabases",
                                               "muCreateAllLoopControllerDatabases",
                                               "miParlonCreateDbAll",
                                               "CreateQKEL1"};

// The entries that open a companion's window, which runs modal loops of its own.
const std::set<std::string_view> kCompanionEntries = {"miProject_Compare", "muUlo", "Audio1"};

bool UnderMenu(const workspace::MenuEntry& entry, std::string_view menu) {
    for (const workspace::MenuEntry* e = &entry; e && !e->parent.empty();
         e = workspace::FindMenuEntry(e->parent))
        if (e->parent == menu) return true;
    return false;
}

class LayoutUnderWindowManagerTest : public ProgramTest {
  protected:
    // The program's name follows each window's title in its title bar, as the program's main names it.
    void GiveTheProgramItsName(const ProgramInstallation& installation) {
        QGuiApplication::setApplicationDisplayName(QString::fromStdString(
            workspace::EditionTitle(workspace::EditionNumber(ini::IniFile(installation.tavIni)))));
    }
    void TearDown() override {
        QGuiApplication::setApplicationDisplayName(QCoreApplication::applicationName());
        ProgramTest::TearDown();
    }
    // The main window maximised on the screen, once the window manager has framed it (on a busy machine the
    // display server and the manager may take some seconds to come to it).
    static void ShowFramed(Program& p) {
        p.Window().showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.Window(), 30000));
        ASSERT_TRUE(
            QTest::qWaitFor([&p] { return p.Window().frameGeometry().size() != p.Window().size(); }, 30000))
            << "no window manager frames the main window";
    }
};

// The tests are registered only as the Xvfb entries: run anywhere else, a test has nothing to look at, which
// is a fault of how it was started. Why it cannot run here; empty on a real X display.
std::string NotOnAnXDisplay() {
    if (QGuiApplication::platformName() == "xcb") return {};
    return "windows are looked at on a real X display only (platform " +
           QGuiApplication::platformName().toStdString() + ")";
}

TEST_F(LayoutUnderWindowManagerTest, EveryWindowShowsItsWholeTextAtItsOpeningSize) {
    if (const std::string why = NotOnAnXDisplay(); !why.empty()) GTEST_FAIL() << why;
    ProgramInstallation installation;
    GiveTheProgramItsName(installation);
    Program p(installation);
    ASSERT_NO_FATAL_FAILURE(ShowFramed(p));

    LayoutUser user(looking);
    // A project of every module type, each module's settings window looked at as its button opens it; in
    // the access controller's, a card reader and a keypad display are given (without labels) and their
    // settings looked at too.
    // The first Corvel loop controller's editor also gets a detector of every model and a module of every
    // type on its first loop, and is looked at with them: their rows show the library's texts.
    bool corvelFilled = false;
    MakeEveryModuleProjectSaved(
        p, prompt, looking, "LAYOUT", "Layout1", "every module",
        [&user, &corvelFilled](QWidget& window, const std::string& name) {
            user.Look(window, name);
            if (auto* add = dynamic_cast<loopdevices::TAddDevicesForm*>(&window)) {
                FillEveryKind(*add);
                user.Inspect(window, name + " filled", window);
            }
            if (auto* loops = dynamic_cast<loopdevices::TfmLPCCfg*>(&window); loops && !corvelFilled) {
                corvelFilled = true;
                for (int page : {1, 2}) {
                    loops->ShowPage(page);
                    Settle();
                    loops->btnAdd->click();
                    Settle();
                    user.Inspect(window, name + (page == 1 ? " with detectors" : " with modules"), window);
                }
            }
            if (auto* kel = dynamic_cast<cabinet::TfmVrinConfig*>(&window)) {
                // The window keeps still as the types are chosen.
                const Placement before = PlacementOf(window, window);
                for (const auto& [device, type] :
                     {std::pair{1, cabinet::kKelVyro}, std::pair{2, cabinet::kKelPlavex}}) {
                    kel->SelectDevice(device);
                    const int index = kel->lcbDeviceType->findData(type);
                    ASSERT_GE(index, 0) << type;
                    kel->lcbDeviceType->setCurrentIndex(index);
                    emit kel->lcbDeviceType->activated(index);
                    Settle();
                    const std::string chosen = type == cabinet::kKelVyro ? "card reader" : "keypad";
                    Placement after = PlacementOf(window, window);
                    after.controls.clear();
                    Placement frame = before;
                    frame.controls.clear();
                    for (std::string& f : MovedFaults(frame, after, window, name, "choosing a " + chosen))
                        user.faults.push_back(std::move(f));
                    user.Inspect(window, name + " " + chosen, window);
                }
            }
            // The analog and Orvane editors' device grids, a device of every model and type in them.
            if (auto* analog = dynamic_cast<loopdevices::TfmVelsor*>(&window)) {
                for (const auto grid : {loopdevices::TolkGrid::Sensors, loopdevices::TolkGrid::Modules})
                    FillTolkGrid(*analog, grid);
                user.Inspect(window, name + " filled", window, false);
            }
            if (auto* orvane = dynamic_cast<loopdevices::TfmVunSensor*>(&window)) {
                FillVunGrid(*orvane);
                user.Inspect(window, name + " filled", window, false);
            }
        });
    // An earlier version for the comparison: the project saved as its next version.
    SaveAsNextVersion(prompt, p, "looked at");

    ui::ScopedPrompt scoped(user);
    std::vector<std::string> disabled;
    std::string companionBoxes;
    QMdiArea* area = p.Window().MdiArea();
    for (const workspace::MenuEntry& entry : workspace::MainMenuEntries()) {
        if (entry.isMenu || kNotWalked.count(entry.name)) continue;
        const QString name = QString::fromUtf8(entry.name.data(), static_cast<int>(entry.name.size()));
        QAction* action = p.Window().Action(name);
        if (!action || !action->isEnabled()) {
            disabled.push_back(name.toStdString());
            continue;
        }
        SCOPED_TRACE(name.toStdString());
        std::set<QMdiSubWindow*> before;
        for (QMdiSubWindow* sub : area->subWindowList()) before.insert(sub);
        user.acceptReports = UnderMenu(entry, workspace::kReportsMenu);
        if (kCompanionEntries.count(entry.name)) {
            const auto said = static_cast<std::ptrdiff_t>(user.messages.size());
            CompanionUser companion(user, [&user](QWidget& w) { return CompanionPlan(w, user); });
            action->trigger();
            Settle();
            // The program let the companion start, saying nothing.
            EXPECT_EQ(std::vector<std::string>(user.messages.begin() + said, user.messages.end()),
                      std::vector<std::string>{});
            for (std::string& b : companion.boxes) companionBoxes += b + " | ";
            for (QMdiSubWindow* sub : area->subWindowList())
                if (!before.count(sub)) sub->close();
            Settle();
            continue;
        }
        // The entry picked three times, each window it opens left each time: opened again, each opens where
        // it stood, as large.
        std::vector<std::pair<std::string, QRect>> leftBefore;
        for (int opening = 0; opening < 3; ++opening) {
            user.openingAgain = opening > 0;
            user.framed.clear();
            user.placedByProgram.clear();
            user.left.clear();
            action->trigger();
            Settle();
            for (QMdiSubWindow* sub : area->subWindowList()) {
                if (before.count(sub) || !sub->widget()) continue;
                user.Look(*sub->widget(), sub->widget()->metaObject()->className(), sub);
                if (opening > 0) continue;
                if (auto* list = qobject_cast<comms::TfmXCPUI*>(sub->widget()))
                    for (std::string& f : TypedPortFaults(*list)) user.faults.push_back(std::move(f));
                if (auto* cabinets = dynamic_cast<cabinet::TfmMainCabCfg*>(sub->widget()))
                    for (std::string& f : ModuleListFaults(*cabinets, "TfmMainCabCfg"))
                        user.faults.push_back(std::move(f));
            }
            // Every window the entry opened closes again before the next entry.
            for (QMdiSubWindow* sub : area->subWindowList())
                if (!before.count(sub) && sub->widget()) {
                    user.left.emplace_back(sub->widget()->metaObject()->className(), Where(*sub));
                    sub->close();
                }
            Settle();
            if (opening > 0 && !StandsAsLeft(user.framed, user.placedByProgram, leftBefore))
                user.faults.push_back(name.toStdString() + " opened " + Framed(user.framed) +
                                      " at its opening " + std::to_string(opening + 1) + ", left " +
                                      Framed(leftBefore) + " the time before");
            leftBefore = user.left;
        }
        user.openingAgain = false;
    }
    user.acceptReports = false;

    // Every other window looked at, the project may change: the cabinet window opened again and its rails
    // chosen.
    {
        user.agree = true;
        p.Window().Action("Cabinet1")->trigger();
        Settle();
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        QMdiSubWindow* sub = nullptr;
        for (QMdiSubWindow* s : area->subWindowList())
            if (s->widget() == cabinets) sub = s;
        ASSERT_NE(sub, nullptr) << "the cabinet window did not open again";
        ASSERT_TRUE(ShowOnScreen(*sub));
        std::set<std::string> chosen, offered;
        for (std::string& f : RailChoiceFaults(*cabinets, *sub, chosen, offered))
            user.faults.push_back(std::move(f));
        EXPECT_EQ(chosen, offered) << "a rail type offered was never chosen";
        EXPECT_TRUE(chosen.count(std::string(core::moduletype::kAudioChassis)));
        sub->close();
        Settle();
        user.agree = false;
    }

    // The program's own message boxes of every kind, as its prompt shows them on the desktop: each is at
    // least as wide as its title with the program's name after it.
    {
        ui::QtPrompt boxes(QGuiApplication::applicationDisplayName().toStdString(), &p.Window());
        CompanionUser answering(user, [](QWidget&) { return CompanionUser::Plan{}; });
        for (const ui::MsgKind kind : {ui::MsgKind::Information, ui::MsgKind::Warning, ui::MsgKind::Error,
                                       ui::MsgKind::Confirmation, ui::MsgKind::Custom})
            boxes.MessageDlg("Saved.", kind, ui::MsgButton::OK);
        boxes.ShowMessage("Saved.");
        EXPECT_EQ(answering.boxes.size(), 6u);
    }

    for (const std::string& f : user.faults) ADD_FAILURE() << f;
    // The companions' windows, and the comparison's run with its report's preview and its saved reports.
    for (const char* window : {"TFormCompare", "TfrmStatus", "TPreviewForm", "TformManageReports",
                               "TfrmMainUloWindow", "fmAudioRecorder"})
        EXPECT_NE(std::find(user.opened.begin(), user.opened.end(), window), user.opened.end())
            << window << " was not looked at";
    // Every kind of preview the program opens, each looked at: the reports', the banded reports' of the
    // message-annunciation routing and of the allocation, and the comparison's.
    for (const char* preview : {"qor::reports::TReportPreview: ", "qor::core::TReportPreview: Annunciation",
                                "qor::core::TReportPreview: ULO ALLOCATIONS", "TPreviewForm: "})
        EXPECT_TRUE(std::any_of(
            user.previewed.begin(), user.previewed.end(),
            [preview](const std::string& seen) { return seen.find(preview) != std::string::npos; }))
            << preview << " was not previewed";
    RecordProperty("companion boxes", companionBoxes);
    std::string walked;
    for (const std::string& w : user.opened) walked += w + " ";
    RecordProperty("windows", walked);
    RecordProperty("disabled", [&] {
        std::string all;
        for (const std::string& d : disabled) all += d + " ";
        return all;
    }());
}

// The window made as large as the room the screen gives it (for a window inside the main window, the room
// of the main window's working area), as far as it may grow, and placed in the room's bottom-right corner:
// where a user of a wide screen leaves it. It is left once its place has held for a few turns.
void LeaveAsLargeAsTheRoom(QWidget& window) {
    QWidget* top = window.isWindow() ? &window : nullptr;
    QMdiSubWindow* sub = nullptr;
    for (QWidget* w = &window; w && !top; w = w->parentWidget())
        if ((sub = qobject_cast<QMdiSubWindow*>(w))) top = sub;
    if (!top || top->isMaximized()) return;
    if (sub && sub->parentWidget()) {
        const QSize room = sub->parentWidget()->size();
        const QSize size = room.boundedTo(sub->maximumSize());
        sub->setGeometry(QRect(QPoint(room.width() - size.width(), room.height() - size.height()), size));
    } else {
        const QMargins frame = top->windowHandle() ? top->windowHandle()->frameMargins() : QMargins();
        const QRect room = ScreenRoom().marginsRemoved(frame);
        const QSize size = room.size().boundedTo(top->maximumSize());
        top->setGeometry(QRect(room.bottomRight() - QPoint(size.width() - 1, size.height() - 1), size));
    }
    QRect last;
    int held = 0;
    (void)QTest::qWaitFor(
        [&] {
            const QRect now = top->geometry();
            held = now == last ? held + 1 : 0;
            last = now;
            return held >= 3;
        },
        1000);
}

// How the user leaves a companion's window (it is looked at first, once loaded): with its exit command, or
// its Close (or Cancel).
CompanionUser::Plan LeavingPlan(QWidget& w) {
    const auto leave = [](QWidget& window) {
        for (QAction* a : window.findChildren<QAction*>())
            if (a->objectName() == "mnMenuFormExit" && a->isEnabled()) return a->trigger();
        for (const char* caption : {"Close", "Cancel"})
            for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
                if (b->isVisible() && b->isEnabled() &&
                    b->text().remove('&').compare(caption, Qt::CaseInsensitive) == 0)
                    return b->click();
        if (auto* dialog = qobject_cast<QDialog*>(&window)) dialog->reject();
    };
    if (w.objectName() == "TfrmMainUloWindow")
        return {[](QWidget& window) {
                    auto* tree = window.findChild<QTreeWidget*>("fcTV_Company");
                    return tree && tree->isEnabled();
                },
                {leave}};
    const std::string_view type = w.metaObject()->className();
    // A progress window closes by itself when its work is done.
    if (type.ends_with("TPrnStatusForm") || type.ends_with("ProjectConversionForm")) return {};
    return {{}, {leave}};
}

// The main window brought forward, as the user clicks it: the keys the user types go to its windows.
void ActivateMainWindow(Program& p) {
    p.Window().activateWindow();
    (void)QTest::qWaitForWindowActive(&p.Window(), 2000);
}

// Every window the main menu's entries open, each entry picked once, each window handed to the user as it
// stands on the screen and left again: a companion's windows as LeavingPlan leaves them, a window inside the
// main window with Ctrl+F4 typed where its keyboard is (`ctrlF4`), or else its frame's close.
void WalkTheMenus(Program& p, LayoutUser& user, bool ctrlF4) {
    QMdiArea* area = p.Window().MdiArea();
    for (const workspace::MenuEntry& entry : workspace::MainMenuEntries()) {
        if (entry.isMenu || kNotWalked.count(entry.name)) continue;
        const QString name = QString::fromUtf8(entry.name.data(), static_cast<int>(entry.name.size()));
        QAction* action = p.Window().Action(name);
        if (!action || !action->isEnabled()) continue;
        SCOPED_TRACE(name.toStdString());
        std::set<QMdiSubWindow*> before;
        for (QMdiSubWindow* sub : area->subWindowList()) before.insert(sub);
        std::vector<QPointer<QMdiSubWindow>> opened;
        if (kCompanionEntries.count(entry.name)) {
            CompanionUser companion(user, [](QWidget& w) { return LeavingPlan(w); });
            action->trigger();
            Settle();
        } else {
            action->trigger();
            Settle();
            for (QMdiSubWindow* sub : area->subWindowList()) {
                if (before.count(sub) || !sub->widget()) continue;
                user.Look(*sub->widget(), sub->widget()->metaObject()->className(), sub);
                opened.emplace_back(sub);
            }
        }
        for (QMdiSubWindow* sub : area->subWindowList())
            if (!before.count(sub) && std::find(opened.begin(), opened.end(), sub) == opened.end())
                opened.emplace_back(sub);
        for (const QPointer<QMdiSubWindow>& sub : opened) {
            if (!sub) continue;
            const std::string form = sub->widget() ? sub->widget()->metaObject()->className() : "a window";
            if (ctrlF4) {
                ActivateMainWindow(p);
                area->setActiveSubWindow(sub);
                QWidget* keys = QApplication::focusWidget();
                if (!keys || !sub->isAncestorOf(keys)) keys = sub->widget() ? sub->widget() : sub.data();
                QTest::keyClick(keys, Qt::Key_F4, Qt::ControlModifier);
                Settle();
                if (!sub) continue;
                user.faults.push_back(form + " stayed open after Ctrl+F4");
            }
            sub->close();
            Settle();
        }
    }
}

// The settings window of every module of the project, each opened with the cabinet window's button for
// its slot, handed to the user as it stands on the screen and left again (the loop controller's editor, a
// window inside the main window, with its Close).
void WalkEveryModulesWindow(Program& p, LayoutUser& user) {
    p.Window().Action("Cabinet1")->trigger();
    Settle();
    auto* form = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(form, nullptr) << "the cabinet window did not open";
    ForEachSlot(*form, form->dbgdCabinet->rowCount(), [&](const std::string&, int slot) {
        const std::string type = SlotType(*form, slot);
        if (type == "None" || !form->btnDOVConfigParams->isEnabled()) return;
        SCOPED_TRACE(type);
        form->btnDOVConfigParams->click();
        Settle();
        if (auto* loops = p.Child<loopdevices::TfmLPCCfg>()) {
            user.Look(*loops, "TfmLPCCfg", qobject_cast<QMdiSubWindow*>(loops->parentWidget()));
            loops->btnClose->click();
            Settle();
        }
    });
    form->btnCabCfgClose->click();
    Settle();
}

// Every window the module buttons and the menus open, handed to the user and left (each window inside the
// main window with Ctrl+F4, `ctrlF4`), then the project closed: nothing the walk changed is kept.
void WalkEveryWindowAndClose(Program& p, LayoutUser& user, bool ctrlF4) {
    ui::ScopedPrompt scoped(user);
    WalkEveryModulesWindow(p, user);
    WalkTheMenus(p, user, ctrlF4);
    p.Window().Action("CloseMenuItem")->trigger();
    Settle();
}

// The folder the user's settings and installation are kept in from one start to the next
// (wide-then-narrow.sh gives it).
const char* KeptSettings() { return std::getenv("QOR_KEPT_SETTINGS"); }

// The windows whose place the user on a wide screen keeps, and who starts the program on a narrower one.
constexpr const char* kKeptWide[] = {"TfmObjectCfg", "TfmXCPUI"};
constexpr const char* kWideProject = "WIDE";
constexpr const char* kWidePassword = "Wide1";

// The first start, on a wide screen: a project of every module type, and every window the menus and the
// module buttons open made as large as the screen (the windows inside the main window as large as its
// working area), placed in its bottom-right corner and closed, which keeps each one's place and size.
TEST_F(LayoutUnderWindowManagerTest, WindowsLeftAsLargeAsAWideScreen) {
    if (const std::string why = NotOnAnXDisplay(); !why.empty()) GTEST_FAIL() << why;
    if (!KeptSettings()) GTEST_FAIL() << "QOR_KEPT_SETTINGS names no folder (wide-then-narrow.sh gives it)";
    ProgramInstallation installation{fsys::path(KeptSettings())};
    GiveTheProgramItsName(installation);
    Program p(installation);
    ASSERT_NO_FATAL_FAILURE(ShowFramed(p));
    ASSERT_NO_FATAL_FAILURE(
        MakeEveryModuleProjectSaved(p, prompt, looking, kWideProject, kWidePassword, "left wide"));

    LayoutUser user(looking);
    user.keepWide = LeaveAsLargeAsTheRoom;
    WalkEveryWindowAndClose(p, user, false);
    for (const std::string& f : user.faults) ADD_FAILURE() << f;
    EXPECT_FALSE(p.Logic().ProjectOpen());
    ini::IniFile forms(core::FormsIniPath());
    for (const char* section : kKeptWide)
        EXPECT_GT(forms.ReadInteger(section, "Width", 0), core::kSmallestScreen.width())
            << section << " was not kept as wide as this screen";
}

// The next start, on a narrower screen (or one whose desktop has gained a panel): every window the menus and
// the module buttons open, its place and size kept from the wide screen, opens within the room it has now
// with every button in reach, shows its texts whole (or whole in a tip where the mouse rests on a cut one),
// and each window inside the main window closes with Ctrl+F4.
TEST_F(LayoutUnderWindowManagerTest, EveryWindowOpensWithinANarrowerScreen) {
    if (const std::string why = NotOnAnXDisplay(); !why.empty()) GTEST_FAIL() << why;
    if (!KeptSettings()) GTEST_FAIL() << "QOR_KEPT_SETTINGS names no folder (wide-then-narrow.sh gives it)";
    ProgramInstallation installation{fsys::path(KeptSettings())};
    GiveTheProgramItsName(installation);
    Program p(installation);
    ASSERT_NO_FATAL_FAILURE(ShowFramed(p));
    {
        // Kept wider than the room this screen gives (its desktop's panels known once the window manager
        // has framed a window).
        ini::IniFile forms(core::FormsIniPath());
        for (const char* section : kKeptWide)
            ASSERT_GT(forms.ReadInteger(section, "Width", 0), ScreenRoom().width()) << section;
    }
    prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmOpenDeleteProject&>(f);
        ChooseFrom(*d.cbProjectName1, kWideProject);
        d.EditBoxUserPassword->setText(kWidePassword);
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    p.Pick("Open1");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());

    LayoutUser user(looking);
    WalkEveryWindowAndClose(p, user, true);
    for (const std::string& f : user.faults) ADD_FAILURE() << f;
    for (const char* window : {"qor::objects::TfmObjectCfg", "qor::comms::TfmXCPUI", "TfmVunSensor",
                               "TfmVelsor", "TfmLPCCfg", "TfrmMainUloWindow"})
        EXPECT_NE(std::find(user.opened.begin(), user.opened.end(), window), user.opened.end())
            << window << " was not looked at";
}

}  // namespace
}  // namespace qor::apps
