#include "workspace/forms/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/HelperLibraryBinding.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/WindowHabits.h"
#include "platform/db/MemoryRelease.h"
#include "platform/db/Session.h"
#include "workspace/MainMenu.h"
#include "workspace/forms/FormsInternal.h"

namespace qor::workspace {

namespace {

QString QView(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
constexpr int kGreetingWidth = 373;
constexpr int kGreetingHeight = 205;
constexpr int kAutoOpenDelayMs = 50;

}  // namespace

TMainForm::TMainForm(MainFormLogic::Options options, QWidget* parent) : QMainWindow(parent) {
    setObjectName("MainForm");
    resize(618, 433);
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName("MdiArea");
    setCentralWidget(mdiArea_);
    logic_ = std::make_unique<MainFormLogic>(std::move(options), *this);
    core::LoadComWelFn();
    BuildMenus();
    BindCommands();
    BuildGreeting();
    autoOpenTimer_.setSingleShot(true);
    autoOpenTimer_.setInterval(kAutoOpenDelayMs);
    connect(&autoOpenTimer_, &QTimer::timeout, this, [this] { Guard([this] { logic_->AutoOpen(); }); });
    previousHost_ = ui::SetMdiHost(this);
    // A change to any table may change what the Project menu offers (Save once the project is modified,
    // Open once a version is stored); its rules follow, so the shortcuts work before the menu is opened.
    changeListener_ = db::Session::Default().AddChangeListener(
        [this](const std::filesystem::path&) { ScheduleMenuRefresh(); });
}

void TMainForm::ScheduleMenuRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPending_ = false;
            // Under a command's modal window the menus can be neither seen nor reached, while its run may
            // write tables many times a second: the command's end refreshes them once.
            if (commandDepth_ > 0 && QApplication::activeModalWidget()) return;
            try {
                logic_->ProjectMenuDropDown();
            } catch (...) {
                logic_->ExceptionHandler().Handle(std::current_exception());
            }
        },
        Qt::QueuedConnection);
}

TMainForm::~TMainForm() {
    db::Session::Default().RemoveChangeListener(changeListener_);
    // The children go while the window and its logic still stand: their destructors may still write
    // their tables, and the project store hears of every write.
    for (QMdiSubWindow* sub : mdiArea_->subWindowList()) delete sub;
    if (ui::MdiHost() == this) ui::SetMdiHost(previousHost_);
    while (busyDepth_ > 0) SetBusyCursor(false);
    logic_->Destroy();
    core::UnloadComWelFn();
}

bool TMainForm::Initialize() {
    greetingMemo_->clear();
    greetingMemo_->appendPlainText(
        "Projects are kept in the installation's PROJECT directory; the open project is worked on in a "
        "copy, so nothing is stored until you save it.");
    if (!logic_->Create()) return false;
    customerLabel_->setText(Q(logic_->CustomerName()));
    companyLabel_->setText(Q(logic_->CompanyName()));
    return true;
}

void TMainForm::BuildMenus() {
    for (const auto& entry : MainMenuEntries()) {
        QString name = QView(entry.name);
        QMenu* parentMenu = entry.parent.empty() ? nullptr : menus_.value(QView(entry.parent));
        QAction* action = nullptr;
        if (entry.isMenu) {
            QMenu* menu = parentMenu ? parentMenu->addMenu(QView(entry.caption))
                                     : menuBar()->addMenu(QView(entry.caption));
            menu->setObjectName(name);
            menu->setToolTipsVisible(true);
            menus_.insert(name, menu);
            action = menu->menuAction();
            connect(menu, &QMenu::aboutToShow, this, [this, name] { OnDropDown(name); });
            // What changed while it was open is shown once it has gone.
            connect(
                menu, &QMenu::aboutToHide, this,
                [this] {
                    if (menusDeferred_) MenusChanged();
                },
                Qt::QueuedConnection);
        } else {
            action = parentMenu->addAction(QView(entry.caption));
        }
        action->setObjectName(name);
        // F1 is served by the help hook when the key is released (the topic of the window in use); as
        // the Help Topics shortcut it would open the help a second time.
        if (entry.shortcut == "F1")
            action->setText(action->text() + "\t" + QView(entry.shortcut));
        else if (!entry.shortcut.empty())
            action->setShortcut(QKeySequence(QView(entry.shortcut)));
        if (!entry.hint.empty()) {
            action->setToolTip(QView(entry.hint));
            action->setStatusTip(QView(entry.hint));
        }
        actions_.insert(name, action);
        if (entry.separatorAfter && parentMenu) parentMenu->addSeparator();
    }
}

void TMainForm::BindCommands() {
    QSet<QString> own{"Exit1"};
    auto bind = [this, &own](const char* name, void (MainFormLogic::*command)()) {
        own.insert(name);
        connect(actions_.value(name), &QAction::triggered, this, [this, command, asked = MenuPath(name)] {
            Guard([this, command] { (logic_.get()->*command)(); }, asked);
        });
    };
    bind("New1", &MainFormLogic::NewCommand);
    bind("Open1", &MainFormLogic::OpenCommand);
    bind("Save1", &MainFormLogic::SaveCommand);
    bind("SaveAs1", &MainFormLogic::SaveAsCommand);
    bind("CloseMenuItem", &MainFormLogic::CloseCommand);
    bind("Delete1", &MainFormLogic::DeleteCommand);
    bind("miImport", &MainFormLogic::ImportCommand);
    bind("miExport", &MainFormLogic::ExportCommand);
    bind("ChangePassword1", &MainFormLogic::ChangePasswordCommand);
    connect(actions_.value("Exit1"), &QAction::triggered, this, &QWidget::close);
    // Every other entry runs what a subsystem registered for it (core/Subsystems.h).
    for (const auto& entry : MainMenuEntries()) {
        QAction* action = actions_.value(QView(entry.name));
        if (entry.isMenu || !action || own.contains(QView(entry.name))) continue;
        std::string name(entry.name);
        connect(action, &QAction::triggered, this, [this, name, asked = MenuPath(name)] {
            Guard([this, &name] { logic_->RunMenuCommand(name); }, asked);
        });
    }
}

void TMainForm::OnDropDown(const QString& menuName) {
    try {
        if (menuName == QView(kProjectMenu))
            logic_->ProjectMenuDropDown();
        else if (menuName == QView(kConfigureMenu))
            logic_->ConfigureMenuDropDown();
        else if (menuName == QView(kToolsMenu))
            logic_->ToolsMenuDropDown();
        else if (menuName == QView(kReportsMenu))
            logic_->ReportsMenuDropDown();
        else if (menuName == "muCorvelSeries")
            logic_->CorvelSeriesDropDown();
        else if (menuName == "muVelsor")
            logic_->VelsorDropDown();
        else if (menuName == "mnuOrvaneAnalog")
            logic_->OrvaneAnalogDropDown();
    } catch (...) {
        // A box shown while the menu opens would run under the open menu, which the user's next keys
        // then work on: the menus close first, and the failure is shown from the event loop.
        QMetaObject::invokeMethod(
            this,
            [this, error = std::current_exception()] {
                for (QMenu* menu : menus_)
                    if (menu->isVisible()) menu->close();
                logic_->ExceptionHandler().Handle(error);
            },
            Qt::QueuedConnection);
    }
}

void TMainForm::BuildGreeting() {
    greetingShadow_ = new QFrame(this);
    greetingShadow_->setObjectName("GreetingShadow");
    greetingShadow_->setFixedSize(kGreetingWidth, kGreetingHeight);
    greetingShadow_->setAutoFillBackground(true);
    QPalette shadow = greetingShadow_->palette();
    shadow.setColor(QPalette::Window, palette().color(QPalette::Shadow));
    greetingShadow_->setPalette(shadow);

    greeting_ = new QFrame(this);
    greeting_->setObjectName("GreetingPanel");
    greeting_->setFixedSize(kGreetingWidth, kGreetingHeight);
    greeting_->setFrameShape(QFrame::Panel);
    greeting_->setFrameShadow(QFrame::Raised);
    greeting_->setLineWidth(2);
    greeting_->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(greeting_);
    auto* welcome = new QLabel("Welcome", greeting_);
    QFont big = welcome->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    welcome->setFont(big);
    welcome->setAlignment(Qt::AlignHCenter);
    // Plain text: an ampersand in the owner's name shows as itself.
    customerLabel_ = new QLabel(greeting_);
    customerLabel_->setObjectName("CustomerLabel");
    customerLabel_->setTextFormat(Qt::PlainText);
    customerLabel_->setAlignment(Qt::AlignHCenter);
    auto* of = new QLabel("of", greeting_);
    of->setAlignment(Qt::AlignHCenter);
    companyLabel_ = new QLabel(greeting_);
    companyLabel_->setObjectName("CompanyLabel");
    companyLabel_->setTextFormat(Qt::PlainText);
    companyLabel_->setAlignment(Qt::AlignHCenter);
    greetingMemo_ = new QPlainTextEdit(greeting_);
    greetingMemo_->setReadOnly(true);
    auto* ok = new QPushButton("OK", greeting_);
    ok->setObjectName("bnWelcome");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { HideGreeting(); });
    layout->addWidget(welcome);
    layout->addWidget(customerLabel_);
    layout->addWidget(of);
    layout->addWidget(companyLabel_);
    layout->addWidget(greetingMemo_);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    greeting_->raise();
    // The keyboard on OK, so Enter closes the panel as it closes a message box.
    greetingMemo_->setFocusPolicy(Qt::ClickFocus);
    ok->setFocus();
    CentreGreeting();
}

void TMainForm::CentreGreeting() {
    if (!greeting_) return;
    int left = (width() - greeting_->width()) / 2;
    int top = (height() - greeting_->height()) / 2 - 20;
    greeting_->move(left, top);
    greetingShadow_->move(left + 4, top + 4);
}

bool TMainForm::MenuOpen() const {
    for (const QMenu* menu : menus_)
        if (menu->isVisible()) return true;
    return false;
}

bool TMainForm::RebuildRecentMenu() {
    QMenu* project = menus_.value(QView(kProjectMenu));
    QStringList captions;
    for (const auto& caption : logic_->RecentMenuCaptions()) captions.append(Q(caption));
    const bool canOpen = logic_->Available("Open1");
    if (captions == recentShown_ && canOpen == recentEnabled_) return true;
    if (project->isVisible()) return false;
    for (QAction* a : recentActions_) {
        project->removeAction(a);
        a->deleteLater();
    }
    recentActions_.clear();
    recentShown_ = captions;
    recentEnabled_ = canOpen;
    if (captions.empty()) return true;
    recentActions_.append(project->addSeparator());
    for (const QString& text : captions) {
        QAction* a = project->addAction(text);
        a->setEnabled(canOpen);
        connect(a, &QAction::triggered, this, [this, text] {
            Guard([this, text] { logic_->RecentProjectClick(text.toStdString()); }, "Project > Open");
        });
        recentActions_.append(a);
    }
    return true;
}

void TMainForm::MenusChanged() {
    // A menu is changed only while it is closed (an entry of the menu bar while none of its menus is
    // open): a menu opening is filled in as it is about to show, before the user can reach it.
    bool deferred = false;
    const bool barBusy = MenuOpen();
    for (const auto& entry : MainMenuEntries()) {
        QAction* a = actions_.value(QView(entry.name));
        if (!a) continue;
        const bool enabled = logic_->EffectiveEnabled(entry.name);
        const bool visible = logic_->State(entry.name).visible;
        if (a->isEnabled() == enabled && a->isVisible() == visible) continue;
        const QMenu* holder = entry.parent.empty() ? nullptr : menus_.value(QView(entry.parent));
        if (holder ? holder->isVisible() : barBusy) {
            deferred = true;
            continue;
        }
        a->setEnabled(enabled);
        a->setVisible(visible);
    }
    if (!RebuildRecentMenu()) deferred = true;
    menusDeferred_ = deferred;
}

int TMainForm::ChildWindowCount() const { return static_cast<int>(mdiArea_->subWindowList().size()); }

std::vector<std::string> TMainForm::ChildWindowTitles() const {
    std::vector<std::string> titles;
    for (QMdiSubWindow* w : mdiArea_->subWindowList()) titles.push_back(w->windowTitle().toStdString());
    return titles;
}

void TMainForm::SetCaption(const std::string& caption) {
    // The desktop shows the program's name after every window's title: the caption of an open project
    // does not say it a second time in front.
    QString title = Q(caption);
    const QString product = QGuiApplication::applicationDisplayName();
    if (!product.isEmpty() && title.startsWith(product + " - ")) title.remove(0, product.size() + 3);
    setWindowTitle(title);
}

void TMainForm::HideGreeting() {
    greeting_->hide();
    greetingShadow_->hide();
}

void TMainForm::SetBusyCursor(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++busyDepth_;
    } else if (busyDepth_ > 0) {
        QApplication::restoreOverrideCursor();
        --busyDepth_;
    }
}

void TMainForm::PassTime(std::chrono::milliseconds span) {
    // The windows repaint and answer the desktop meanwhile; what the user types or clicks waits for the
    // command under way, which is not yet done.
    QEventLoop wait;
    QTimer::singleShot(span, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
}

bool TMainForm::ShowExistingChild(const QMetaObject& formClass) {
    auto children = mdiArea_->subWindowList();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QMdiSubWindow* sub = *it;
        if (sub->widget() && sub->widget()->inherits(formClass.className())) {
            sub->showNormal();
            mdiArea_->setActiveSubWindow(sub);
            // The keyboard goes back to the field it was in, else to the form's first field.
            QWidget* form = sub->widget();
            core::FocusFirstField(*form);
            if (QWidget* field = form->focusWidget())
                field->setFocus();
            else
                form->setFocus();
            sub->update();
            return true;
        }
    }
    return false;
}

void TMainForm::AddChild(QWidget* child) {
    QMdiSubWindow* sub = mdiArea_->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    CloseWithCtrlF4(*sub);
    // A window that closes itself (its Close or OK button) takes its frame with it: an empty frame would
    // still count as an open window and keep the project from being saved or closed. The frame closes
    // from the event loop, never while it may itself be going.
    child->setAttribute(Qt::WA_DeleteOnClose);
    connect(child, &QObject::destroyed, sub,
            [sub] { QMetaObject::invokeMethod(sub, &QWidget::close, Qt::QueuedConnection); });
    connect(sub, &QObject::destroyed, this, [this] {
        QMetaObject::invokeMethod(this, &TMainForm::MenusChanged, Qt::QueuedConnection);
        // A closed window's rows (a compile's 100,000 messages) go back to the system, not only to the heap.
        QMetaObject::invokeMethod(
            this, [] { db::TrimMemory(); }, Qt::QueuedConnection);
    });
    sub->show();
    // The form restored its own size when it was made; the frame it now stands in takes its place, within
    // the room the main window has now (the place may have been left on a larger screen).
    core::RestoreFormPlacement(*child);
    core::HoldWithinWorkingArea(*sub);
    MenusChanged();
}

void TMainForm::CloseWithCtrlF4(QMdiSubWindow& sub) {
    // Ctrl+F4 closes the window inside the main window that has the keyboard, as in the MDI programs the
    // users know, whatever keys the desktop gives for closing (on X11 desktops the toolkit's are Ctrl+W
    // alone): the frame's own Close takes it too, which asks what the window's Close asks.
    const QKeySequence ctrlF4(Qt::CTRL | Qt::Key_F4);
    const QList<QKeySequence> closing = QKeySequence::keyBindings(QKeySequence::Close);
    if (closing.contains(ctrlF4) || !sub.systemMenu()) return;
    for (QAction* action : sub.systemMenu()->actions())
        if (!action->shortcuts().isEmpty() && action->shortcuts() == closing) {
            action->setShortcuts(closing + QList<QKeySequence>{ctrlF4});
            return;
        }
}

void TMainForm::BringToFront() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void TMainForm::Tile1Click() { mdiArea_->tileSubWindows(); }
void TMainForm::Cascade1Click() { mdiArea_->cascadeSubWindows(); }
void TMainForm::Minimize1Click() {
    auto children = mdiArea_->subWindowList();
    for (auto it = children.crbegin(); it != children.crend(); ++it) (*it)->showMinimized();
}
void TMainForm::ArrangeIconsMenuItemClick() {
    // Minimised children line up along the bottom when tiled by the area.
    for (QMdiSubWindow* sub : mdiArea_->subWindowList())
        if (sub->isMinimized()) sub->showMinimized();
}

void TMainForm::Guard(const std::function<void()>& command, std::string_view asked) {
    ++commandDepth_;
    try {
        command();
    } catch (...) {
        logic_->ExceptionHandler().Handle(std::current_exception(), asked);
    }
    --commandDepth_;
    // What the command changed (a modified project, a closed window) shows in the menus' state at once.
    ScheduleMenuRefresh();
    // The windows a command showed (Open's list, its password, its progress) have closed: the keyboard comes
    // back to the main window, whose keys (F8, F9) then work at once, where the window manager may have
    // given it to no window of the program.
    if (commandDepth_ == 0)
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !QApplication::activeWindow() && !QApplication::activeModalWidget() &&
                !QApplication::activePopupWidget())
                activateWindow();
        });
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    Guard([this] { logic_->Show(); });
    if (!logic_->StartNotice().empty()) statusBar()->showMessage(Q(logic_->StartNotice()));
    autoOpenTimer_.start();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool canClose = false;
    Guard([this, &canClose] { canClose = logic_->CloseQuery(); });
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    CentreGreeting();
}

}  // namespace qor::workspace
