// TMainForm: the program's main window, an MDI frame with the menu bar from which all work starts, the
// greeting panel, and the one-shot auto-open timer. Its logic lives in MainFormLogic; this class
// shows the logic's state and forwards the window's events to it.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui/MdiHost.h"
#include "workspace/MainFormLogic.h"

class QAction;
class QMdiSubWindow;
class QMenu;

namespace qor::workspace {

// While it lives it is the program's MDI host (platform/ui/MdiHost.h): the subsystems' windows open in
// its MDI area and their modal forms take it as parent.
class TMainForm : public QMainWindow, public IMainFormView, public ui::IMdiHost {
    Q_OBJECT

  public:
    explicit TMainForm(MainFormLogic::Options options, QWidget* parent = nullptr);
    ~TMainForm() override;

    MainFormLogic& Logic() { return *logic_; }
    QMdiArea* MdiArea() const { return mdiArea_; }
    // FormCreate; false when the program must end (no installation in TAV.INI).
    bool Initialize();

    // The action or submenu of a menu entry by component name (nullptr when unknown).
    QAction* Action(const QString& name) const { return actions_.value(name); }
    QMenu* Menu(const QString& name) const { return menus_.value(name); }
    // The recent-project entries now in the Project menu.
    QList<QAction*> RecentActions() const { return recentActions_; }
    QFrame* GreetingPanel() const { return greeting_; }
    QTimer* AutoOpenTimer() { return &autoOpenTimer_; }

    // Brings an open child window of that class to the front (the last one opened first); false when
    // none is open.
    bool ShowExistingChild(const QMetaObject& formClass) override;

    // IMdiHost
    QWidget* Window() override { return this; }
    void AddChild(QWidget* child) override;
    // Gives the window the focus: a second start handed over to this one.
    void BringToFront();

    // The window operations (no menu entry calls them).
    void Tile1Click();
    void Cascade1Click();
    void Minimize1Click();
    void ArrangeIconsMenuItemClick();
    void CloseAll1Click() {}

    // IMainFormView
    int ChildWindowCount() const override;
    std::vector<std::string> ChildWindowTitles() const override;
    void SetCaption(const std::string& caption) override;
    void MenusChanged() override;
    void HideGreeting() override;
    void SetBusyCursor(bool busy) override;
    void PassTime(std::chrono::milliseconds span) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The frame's Close takes Ctrl+F4 too.
    static void CloseWithCtrlF4(QMdiSubWindow& sub);
    void BuildMenus();
    void BindCommands();
    void BuildGreeting();
    void CentreGreeting();
    // The recent-project entries as the logic has them; false (nothing changed) while the Project menu
    // is open.
    bool RebuildRecentMenu();
    // True while the menu bar or one of its menus shows a popup: no entry changes under the user's keys.
    bool MenuOpen() const;
    // Runs a command; what it throws goes to the application's exception handler, `asked` saying in the
    // log what the user asked for ("Build > All Databases").
    void Guard(const std::function<void()>& command, std::string_view asked = {});
    void OnDropDown(const QString& menuName);
    // Applies the Project menu's enable rules from the event loop, once for any number of requests.
    void ScheduleMenuRefresh();

    std::unique_ptr<MainFormLogic> logic_;
    QMdiArea* mdiArea_ = nullptr;
    QMap<QString, QAction*> actions_;
    QMap<QString, QMenu*> menus_;
    QList<QAction*> recentActions_;
    QFrame* greeting_ = nullptr;
    QFrame* greetingShadow_ = nullptr;
    QLabel* customerLabel_ = nullptr;
    QLabel* companyLabel_ = nullptr;
    QPlainTextEdit* greetingMemo_ = nullptr;
    QTimer autoOpenTimer_;
    bool shown_ = false;
    int busyDepth_ = 0;
    int changeListener_ = 0;
    bool refreshPending_ = false;
    int commandDepth_ = 0;  // commands under way (a command's modal window may run another)
    // Changes held back while a menu was open, applied once it has closed.
    bool menusDeferred_ = false;
    // What the recent-project entries show: their captions and whether they can be picked.
    QStringList recentShown_;
    bool recentEnabled_ = false;
    ui::IMdiHost* previousHost_ = nullptr;
};

}  // namespace qor::workspace
