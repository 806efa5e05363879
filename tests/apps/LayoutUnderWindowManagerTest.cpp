// Every window of the program as a new user meets it on a real X display with a window manager: opened at
// its opening size through the program's own menus and the cabinet window's module buttons, each must
// show every caption, heading, button and list box whole, no part of it of no size or out of its parent,
// and fit the smallest screen; every report preview opens with its first page as wide as the preview.
// Under the offscreen platform (no window manager, windows shrunk) there is nothing to see: it is skipped.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "EveryModuleType.h"
#include "LayoutFaults.h"
#include "ProgramRoad.h"
#include "reports/forms/ReportPreview.h"
#include "workspace/MainMenu.h"

namespace qor::apps {
namespace {

using namespace road;

// Shown for real, and waited for until the window manager has framed it (and perhaps moved or resized
// it): what is looked at then is what the user sees.
bool ShowOnScreen(QWidget& window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 5000)) return false;
    // A window the manager leaves unframed (a tool window) is looked at as it stands.
    (void)QTest::qWaitFor([&window] { return window.frameGeometry().size() != window.size(); }, 2000);
    QApplication::processEvents();
    return true;
}

// A report preview's first page fills the width the preview gives it.
std::vector<std::string> PreviewFaults(reports::TReportPreview& preview) {
    auto* area = preview.findChild<QScrollArea*>();
    if (!area) return {"TQRPreview has no page area"};
    const int room = area->viewport()->width();
    const int page = preview.PageImage().width();
    if (page < room - 40 || page > room)
        return {"TQRPreview \"" + preview.windowTitle().toStdString() + "\" draws its first page " +
                std::to_string(page) + " px wide in " + std::to_string(room) + " px"};
    return {};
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
        return Cautious(buttons);
    }
    ModalResult MessageBox(const std::string& text, const std::string&, ui::MsgKind,
                           ui::MsgButton buttons) override {
        messages.push_back(text);
        return Cautious(buttons);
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
        ModalResult result = ModalResult::Cancel;
        if (auto* preview = dynamic_cast<reports::TReportPreview*>(window)) {
            ++previews;
            for (std::string& f : PreviewFaults(*preview)) faults.push_back(std::move(f));
        } else if (acceptReports) {
            if (QAbstractButton* ok = Button(*window, "OK")) {
                ok->click();
                QApplication::processEvents();
                result = ModalResult::OK;
            }
        }
        if (window->isVisible()) window->hide();
        return result;
    }

    // Shows the window and notes what it shows cut short.
    void Look(QWidget& window, const std::string& name, const QWidget* top = nullptr) {
        opened.push_back(name);
        if (!ShowOnScreen(window)) {
            faults.push_back(name + " never showed on the screen");
            return;
        }
        for (std::string& f : LayoutFaults(window, name, top ? *top : window)) faults.push_back(std::move(f));
    }

    bool acceptReports = false;
    int previews = 0;
    std::vector<std::string> opened;
    std::vector<std::string> faults;
    std::vector<std::string> messages;

  private:
    static ModalResult Cautious(ui::MsgButton buttons) {
        const auto has = [buttons](ui::MsgButton b) {
            return (static_cast<std::uint32_t>(buttons) & static_cast<std::uint32_t>(b)) != 0;
        };
        if (has(ui::MsgButton::No)) return ModalResult::No;
        if (has(ui::MsgButton::Cancel)) return ModalResult::Cancel;
        return ModalResult::OK;
    }
    static QAbstractButton* Button(QWidget& window, const QString& caption) {
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
            if (b->isVisible() && b->isEnabled() &&
                b->text().remove('&').compare(caption, Qt::CaseInsensitive) == 0)
                return b;
        return nullptr;
    }
};

// The entries not walked: those that leave the project or the program, or write files; the database
// builds, which run at once over every module (their progress window is the one they share with the
// selected builds, which are walked); and the companions' windows (the comparison, the allocation, the
// audio editor), which run as their own programs' windows and are walked by their own roads.
const std::set<std::string_view> kNotWalked = {"New1",
                                               "Open1",
                                               "Save1",
                                               "SaveAs1",
                                               "CloseMenuItem",
                                               "miExport",
                                               "miImport",
                                               "Delete1",
                                               "Exit1",
                                               "Contents1",
                                               "miProject_Compare",
                                               "muUlo",
                                               "Audio1",
                                               "muCreateAllDatabases",
                                               "muCreateQCPUDatabases",
                                               "muCreateAllLoopControllerDatabases",
                                               "miParlonCreateDbAll",
                                               "CreateQKEL1"};

bool UnderMenu(const workspace::MenuEntry& entry, std::string_view menu) {
    for (const workspace::MenuEntry* e = &entry; e && !e->parent.empty();
         e = workspace::FindMenuEntry(e->parent))
        if (e->parent == menu) return true;
    return false;
}

class LayoutUnderWindowManagerTest : public ProgramTest {};

TEST_F(LayoutUnderWindowManagerTest, EveryWindowShowsItsWholeTextAtItsOpeningSize) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "windows are looked at on a real X display only (platform "
                     << QGuiApplication::platformName().toStdString() << ")";
    ProgramInstallation installation;
    Program p(installation);
    p.Window().showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.Window(), 5000));
    ASSERT_TRUE(
        QTest::qWaitFor([&p] { return p.Window().frameGeometry().size() != p.Window().size(); }, 5000))
        << "no window manager frames the main window";

    LayoutUser user(looking);
    // A project of every module type, each module's settings window looked at as its button opens it.
    const EveryModuleProject made = MakeEveryModuleProject(
        p, prompt, looking, "LAYOUT", "Layout1",
        [&user](QWidget& window, const std::string& name) { user.Look(window, name); });
    EXPECT_EQ(made.notPlaced, std::vector<std::string>{});
    prompt.VerifyDone();

    ui::ScopedPrompt scoped(user);
    std::vector<std::string> disabled;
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
        action->trigger();
        Settle();
        for (QMdiSubWindow* sub : area->subWindowList()) {
            if (before.count(sub) || !sub->widget()) continue;
            user.Look(*sub->widget(), sub->widget()->metaObject()->className(), sub);
        }
        // Every window the entry opened closes again before the next entry.
        for (QMdiSubWindow* sub : area->subWindowList())
            if (!before.count(sub)) sub->close();
        Settle();
    }
    user.acceptReports = false;

    for (const std::string& f : user.faults) ADD_FAILURE() << f;
    EXPECT_GT(user.previews, 0) << "no report preview opened";
    std::string walked;
    for (const std::string& w : user.opened) walked += w + " ";
    RecordProperty("windows", walked);
    RecordProperty("disabled", [&] {
        std::string all;
        for (const std::string& d : disabled) all += d + " ";
        return all;
    }());
}

}  // namespace
}  // namespace qor::apps
