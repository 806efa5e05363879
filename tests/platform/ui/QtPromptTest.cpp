// The Qt service shown offscreen: each dialog is answered from the event loop it runs, the way a user
// would answer it, and what it showed is checked against what was asked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/ui/QtPrompt.h"
#include "support/QtApp.h"
#include "support/TempDir.h"

// Readable QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qor::ui {
namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        qor::test::QtApp();
        QApplication::setApplicationDisplayName("Q-Tav Test");
    }
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs `answer` on the modal window as soon as it is up (from inside its own event loop). A window
// the answer leaves open is closed and reported, so a wrong answer fails instead of hanging.
// Types the path into the dialog's name box, as a user does: selectFile leaves that box alone once it has
// the focus, which a dialog opened again in the same folder may already have given it.
void TypeFileName(QFileDialog* dialog, const std::filesystem::path& path) {
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
        name->setText(QString::fromStdString(path.string()));
    else
        dialog->selectFile(QString::fromStdString(path.string()));
}

void WhenModal(std::function<void(QWidget*)> answer, int triesLeft = 500) {
    QTimer::singleShot(triesLeft == 500 ? 0 : 10, [answer = std::move(answer), triesLeft]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            if (triesLeft > 0) {
                WhenModal(std::move(answer), triesLeft - 1);
            } else {
                ADD_FAILURE() << "no modal window appeared";
            }
            return;
        }
        answer(modal);
        if (QApplication::activeModalWidget() == modal) {
            ADD_FAILURE() << "the answer left " << modal->metaObject()->className() << " open";
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->done(0);
            } else {
                modal->close();
            }
        }
    });
}

struct BoxCase {
    const char* name;
    std::function<ModalResult(QtPrompt&)> show;
    QString text;
    QString title;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons standard;
    QMessageBox::StandardButton defaultButton;
    std::function<void(QMessageBox*)> press;
    ModalResult result;
};

QAbstractButton* ButtonWithText(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

TEST(QtPromptTest, MessageBoxesShowWhatWasAskedAndReturnTheButtonPressed) {
    const auto click = [](QMessageBox::StandardButton b) {
        return [b](QMessageBox* box) { box->button(b)->click(); };
    };
    const BoxCase cases[] = {
        {"confirmation",
         [](QtPrompt& p) {
             return p.MessageDlg("Save changes?\r\nUnsaved work is lost.", MsgKind::Confirmation,
                                 MsgButton::YesNoCancel);
         },
         "Save changes?\nUnsaved work is lost.", "Confirm", QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes, click(QMessageBox::No),
         ModalResult::No},
        {"named default",
         [](QtPrompt& p) {
             return p.MessageDlg("Overwrite?", MsgKind::Warning, MsgButton::YesNo, MsgButton::No);
         },
         "Overwrite?", "Warning", QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
         click(QMessageBox::Yes), ModalResult::Yes},
        {"escape presses No",
         [](QtPrompt& p) { return p.MessageDlg("Continue?", MsgKind::Information, MsgButton::YesNo); },
         "Continue?", "Information", QMessageBox::Information, QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Yes, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, ModalResult::No},
        {"box with caption",
         [](QtPrompt& p) {
             return p.MessageBox("Copy failed.", "Export", MsgKind::Error, MsgButton::AbortRetryIgnore);
         },
         "Copy failed.", "Export", QMessageBox::Critical,
         QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort,
         click(QMessageBox::Retry), ModalResult::Retry},
        {"box without caption",
         [](QtPrompt& p) { return p.MessageBox("Ready.", "", MsgKind::Information, MsgButton::OK); },
         "Ready.", "Q-Tav Test", QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok,
         click(QMessageBox::Ok), ModalResult::OK},
        {"all button",
         [](QtPrompt& p) {
             return p.MessageDlg("Replace file?", MsgKind::Confirmation, MsgButton::YesNo | MsgButton::All);
         },
         "Replace file?", "Confirm", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Yes, [](QMessageBox* box) { ButtonWithText(box, "&All")->click(); }, ModalResult::All},
        {"plain message",
         [](QtPrompt& p) {
             p.ShowMessage("<b>1 & 2</b>");
             return ModalResult::OK;
         },
         "<b>1 & 2</b>", "Q-Tav Test", QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok,
         click(QMessageBox::Ok), ModalResult::OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QtPrompt prompt;
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), c.text);
            EXPECT_EQ(box->windowTitle(), c.title);
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->standardButtons(), c.standard);
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            ASSERT_NE(box->defaultButton(), nullptr);
            EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton);
            c.press(box);
        });
        EXPECT_EQ(c.show(prompt), c.result);
    }
}

TEST(QtPromptTest, InputQueryTakesTheTypedTextOnlyOnOk) {
    QtPrompt prompt;
    WhenModal([](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Project Password");
        EXPECT_EQ(dialog->labelText(), "Enter the password");
        EXPECT_EQ(dialog->textValue(), "OLD");
        EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Password);
        dialog->setTextValue("S3CRET");
        dialog->accept();
    });
    std::string value = "OLD";
    EXPECT_TRUE(prompt.InputQuery("Project Password", "Enter the password", value, true));
    EXPECT_EQ(value, "S3CRET");

    WhenModal([](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Normal);
        dialog->setTextValue("typed, then cancelled");
        dialog->reject();
    });
    EXPECT_FALSE(prompt.InputQuery("Label", "Enter label", value));
    EXPECT_EQ(value, "S3CRET");
}

TEST(QtPromptTest, FileDialogsUseTheConvertedFiltersAndReturnTheChosenFile) {
    test::TempDir dir;
    std::ofstream(dir / "DEMO.TAV") << "archive";
    QtPrompt prompt;

    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Select TAV Import File");
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog->nameFilters(), (QStringList{"TAV files (*.TAV)", "All files (*)"}));
        EXPECT_EQ(dialog->selectedNameFilter(), "All files (*)");
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), dir.Path().string());
        TypeFileName(dialog, dir / "DEMO.TAV");
        static_cast<QDialog*>(dialog)->accept();
    });
    const auto opened = prompt.OpenFileName({.caption = "Select TAV Import File",
                                             .dir = dir.Path(),
                                             .filter = "TAV files (*.TAV)|*.TAV|All files (*.*)|*.*",
                                             .filterIndex = 2,
                                             .fileMustExist = true});
    EXPECT_EQ(opened, dir / "DEMO.TAV");

    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->defaultSuffix(), "BRC");
        TypeFileName(dialog, dir / "backup");
        static_cast<QDialog*>(dialog)->accept();
    });
    const auto saved = prompt.SaveFileName(
        {.caption = "Select Folder for Export", .dir = dir.Path(), .filter = "*.BRC", .defaultExt = "BRC"});
    EXPECT_EQ(saved, dir / "backup.BRC");

    WhenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(prompt.OpenFileName({.caption = "Choose Rule File to Import", .dir = dir.Path()}),
              std::nullopt);
}

TEST(QtPromptTest, SelectDirectoryReturnsTheChosenFolder) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "EXPORT");
    QtPrompt prompt;
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Select Directory");
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        dialog->setDirectory(QString::fromStdString((dir / "EXPORT").string()));
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(prompt.SelectDirectory("Select Directory", dir.Path()), dir / "EXPORT");
}

QProgressDialog* ShownProgress() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) return p;
    }
    return nullptr;
}

TEST(QtPromptTest, ProgressSeesACancelClickOnItsNextUpdate) {
    QtPrompt prompt;
    auto progress = prompt.CreateProgress("Project Export", "Exporting DEMO", 10, true);
    QProgressDialog* dialog = ShownProgress();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Project Export");
    EXPECT_EQ(dialog->labelText(), "Exporting DEMO");
    EXPECT_EQ(dialog->maximum(), 10);
    // Its caption shows whole in its frame, the program's name after it, however short its label.
    EXPECT_GT(dialog->minimumWidth(),
              dialog->fontMetrics().horizontalAdvance(QStringLiteral("Project Export \u2014 Q-Tav Test")));

    progress->Step(2);
    EXPECT_EQ(dialog->value(), 2);
    EXPECT_FALSE(progress->Cancelled());
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    QTimer::singleShot(0, cancel, &QPushButton::click);
    int steps = 0;
    while (steps < 8 && !progress->Cancelled()) {
        progress->Step();
        ++steps;
    }
    EXPECT_TRUE(progress->Cancelled());
    EXPECT_LT(steps, 8);
    progress->Close();
    EXPECT_EQ(ShownProgress(), nullptr);
}

TEST(QtPromptTest, ProgressWithoutCancelIgnoresEscapeAndClose) {
    QtPrompt prompt;
    auto progress = prompt.CreateProgress("Verify", "Checking tables", 3, false);
    QProgressDialog* dialog = ShownProgress();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>(), nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    progress->Step(5);
    EXPECT_FALSE(progress->Cancelled());
    EXPECT_FALSE(dialog->wasCanceled());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(progress->Position(), 3);
    progress.reset();
    EXPECT_EQ(ShownProgress(), nullptr);
}

class TestForm : public QDialog, public IModalForm {
  public:
    std::string FormName() const override { return "TfmTest"; }
};

// A notice stands beside the field that has the keyboard, in a window of its own that takes neither the
// keyboard nor the window's activation: the keys after it go on into the field.
TEST(QtPromptTest, ANoticeStandsBesideTheFieldAndLeavesItTheKeyboard) {
    QtPrompt prompt;
    QWidget window;
    auto* field = new QLineEdit(&window);
    field->setGeometry(10, 20, 200, 24);
    window.resize(400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QTest::keyClicks(field, "AB");
    prompt.Notice("The text is too long.\r\nThe change was not accepted.", MsgKind::Warning);
    auto* notice = window.findChild<QLabel*>("qorNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isWindow()) << "a window of its own takes the clicks on it";
    EXPECT_EQ(notice->text(), "The text is too long.\nThe change was not accepted.");
    const QPoint under = field->mapToGlobal(QPoint(0, field->height()));
    EXPECT_GE(notice->mapToGlobal(QPoint(0, 0)).y(), under.y());
    EXPECT_LE(notice->mapToGlobal(QPoint(0, 0)).y(), under.y() + 10);
    EXPECT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, "C");
    EXPECT_EQ(field->text(), "ABC");
    // The next notice replaces it; the window hidden takes it along.
    prompt.Notice("Again.", MsgKind::Information);
    EXPECT_EQ(window.findChildren<QLabel*>("qorNotice").size(), 1);
    EXPECT_EQ(notice->text(), "Again.");
    window.hide();
    EXPECT_FALSE(notice->isVisible());
}

// A notice naming a long pasted text without a blank wraps inside its width instead of running past its
// edge, and goes with its field when the page of tabs that holds the field is left.
TEST(QtPromptTest, ANoticeWrapsALongWordAndGoesWithItsField) {
    QtPrompt prompt;
    QTabWidget window;
    auto* page = new QWidget;
    auto* field = new QLineEdit(page);
    field->setGeometry(10, 20, 200, 24);
    window.addTab(page, "First");
    window.addTab(new QWidget, "Second");
    window.resize(400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    field->setFocus();
    const std::string pasted(300, 'X');
    prompt.Notice(
        "The text is too long: this field holds at most 40 characters. \"" + pasted + "\" was not accepted.",
        MsgKind::Warning);
    auto* notice = window.findChild<QLabel*>("qorNotice");
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->isVisible());
    EXPECT_LE(notice->width(), notice->maximumWidth());
    // Every line of the text fits the notice's width: no word is wider than the room for it.
    EXPECT_LE(notice->minimumSizeHint().width(), notice->width());
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
    EXPECT_EQ(notice->text().remove(QChar(0x200B)).count('X'), 300);
    window.setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_FALSE(notice->isVisible());
}

// A notice takes no click: one on it reaches the control beneath. It stands where it hides no other control
// of the window (under the field, else above it, else after it), and beside the field a check names when
// that is not the field with the keyboard.
TEST(QtPromptTest, ANoticeTakesNoClickAndStandsWhereItHidesNoOtherControl) {
    QtPrompt prompt;
    QWidget window;
    auto* serial = new QLineEdit(&window);
    serial->setGeometry(10, 20, 150, 24);
    // A value shown just under the field, as the access controller's device address is.
    auto* address = new QLabel("Address: 100", &window);
    address->setGeometry(10, 48, 150, 20);
    auto* number = new QLineEdit(&window);
    number->setGeometry(10, 150, 150, 24);
    window.resize(700, 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    serial->setFocus();
    prompt.Notice("\"a\" was not accepted.", MsgKind::Warning);
    auto* notice = window.findChild<QLabel*>("qorNotice");
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->isVisible());
    const auto at = [](QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); };
    EXPECT_FALSE(at(notice).intersects(at(address))) << "the notice hides the address";
    EXPECT_FALSE(at(notice).intersects(at(serial))) << "the notice hides the field";
    EXPECT_FALSE(at(notice).intersects(at(number)));
    const auto beside = [&](QWidget* field) {
        return at(notice).adjusted(-5, -5, 5, 5).intersects(at(field));
    };
    EXPECT_TRUE(beside(serial));

    // A notice about the empty number while the user stands in the serial field.
    {
        NoticeField about(*number);
        prompt.Notice("Without a number the module cannot be reached.", MsgKind::Warning);
    }
    EXPECT_EQ(QApplication::focusWidget(), serial);
    EXPECT_EQ(at(notice).top(), at(number).bottom() + 3) << "under the number";
    // A click where it stands over the number reaches the number.
    const QPoint over = at(number).center();
    notice->move(over - QPoint(10, 10));
    ASSERT_TRUE(at(notice).contains(over));
    EXPECT_EQ(window.childAt(over), number);
    // Through the window, as the window system hands it a click: the window finds the widget under it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, over);
    EXPECT_EQ(QApplication::focusWidget(), number);
    // The next notice stands by the field with the keyboard.
    serial->setFocus();
    prompt.Notice("Again.", MsgKind::Warning);
    EXPECT_TRUE(beside(serial));
    EXPECT_FALSE(at(notice).intersects(at(address)));
}

// A notice about a field of a page that scrolls (a page of settings taller than its window) counts the
// page's controls one by one, as far as the page shows them: it hides no control the user sees, never the
// field with the keyboard, and stands where a control scrolled out of sight would be. It goes when the page
// scrolls.
TEST(QtPromptTest, ANoticeInAScrolledPageStandsByItsFieldAsThePageShowsIt) {
    QtPrompt prompt;
    QWidget window;
    auto* area = new QScrollArea(&window);
    area->setFrameShape(QFrame::NoFrame);
    area->setGeometry(0, 60, 600, 200);
    auto* page = new QWidget;
    page->resize(580, 600);
    // Above the number, scrolled out of sight.
    auto* above = new QSpinBox(page);
    above->setGeometry(10, 70, 150, 24);
    auto* number = new QLineEdit(page);
    number->setGeometry(10, 100, 60, 24);
    auto* next = new QLineEdit(page);
    next->setGeometry(10, 130, 50, 24);
    area->setWidget(page);
    window.resize(600, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    area->verticalScrollBar()->setValue(100);
    QApplication::processEvents();
    next->setFocus();
    {
        NoticeField about(*number);
        prompt.Notice("Without a number the module cannot be reached.", MsgKind::Warning);
    }
    auto* notice = window.findChild<QLabel*>("qorNotice");
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->isVisible());
    const auto at = [](QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); };
    ASSERT_EQ(at(number).top(), 60) << "the page is not scrolled as the test expects";
    EXPECT_FALSE(at(notice).intersects(at(next))) << "the notice hides the field with the keyboard";
    EXPECT_FALSE(at(notice).intersects(at(number)));
    EXPECT_TRUE(at(notice).adjusted(-5, -5, 5, 5).intersects(at(number))) << "the notice stands away";
    EXPECT_LT(at(notice).bottom(), at(number).top()) << "not above the number, where nothing is seen";
    EXPECT_EQ(QApplication::focusWidget(), next);
    // The page scrolled: the number is no longer where the notice stands by it.
    area->verticalScrollBar()->setValue(50);
    QApplication::processEvents();
    EXPECT_FALSE(notice->isVisible());
}

TEST(QtPromptTest, RunModalReturnsTheFormsModalResult) {
    QtPrompt prompt;
    TestForm form;
    WhenModal([&](QWidget* w) {
        EXPECT_EQ(w, &form);
        form.done(static_cast<int>(ModalResult::Yes));
    });
    EXPECT_EQ(prompt.RunModal(form), ModalResult::Yes);

    WhenModal([&](QWidget*) { form.reject(); });
    EXPECT_EQ(prompt.RunModal(form), ModalResult::Cancel);

    struct NotADialog : IModalForm {
        std::string FormName() const override { return "TfmPlain"; }
    } plain;
    EXPECT_THROW(prompt.RunModal(plain), std::logic_error);
}

}  // namespace
}  // namespace qor::ui
