// The access-control module's window, offscreen, with the user played through the prompt service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "cabinet/AccessControlFixture.h"
#include "cabinet/forms/FormsRegistration.h"
#include "cabinet/forms/VrinConfigForm.h"
#include "core/HelpContext.h"
#include "core/TypedText.h"
#include "core/controls/NumberBox.h"
#include "core/controls/SpinEdit.h"
#include "core/forms/WindowHabits.h"
#include "loopdevices/forms/SerialNumberWarning.h"
#include "platform/db/Errors.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::cabinet::test {
namespace {

// Runs the access-control window against a generated database, calling its widgets directly and
// answering its questions from a script. A test opens the window on one cabinet slot, selects a
// device, and then picks a type or types into a field through helpers that also raise the signals
// a real user would cause. Results are read from the widgets, from the module object behind the
// window and from the tables. Expected dialogs must be queued before the action that raises them,
// because they are answered inside that action; the destructor then checks that the script was
// used up.
class VrinConfigFormTest : public AccessControlFixture {
  protected:
    VrinConfigFormTest() { qor::test::QtApp(); }
    ~VrinConfigFormTest() override { prompt.VerifyDone(); }

    std::unique_ptr<TfmVrinConfig> Open(bool kelOverride = false, AccessControlSettings s = {}) {
        return std::make_unique<TfmVrinConfig>(kCab, kSlot, kDovAddress, kelOverride, nullptr, std::move(s));
    }
    // Picks the type in the lookup as the user does.
    static void Pick(TfmVrinConfig& f, int type) {
        // findData gives -1 for a type the lookup does not offer. The assertion leaves only Pick
        // in that case, so the calling test carries on with the failure recorded.
        const int index = f.lcbDeviceType->findData(type);
        ASSERT_GE(index, 0) << type;
        f.lcbDeviceType->setCurrentIndex(index);
        // Qt raises activated only for a user's choice, not for setCurrentIndex, so it is raised
        // by hand for the window to react.
        emit f.lcbDeviceType->activated(index);
    }
    // Answers the number box "Add Multiple" shows, remembering the most it allowed.
    void AnswerNumberBox(TfmVrinConfig& f, int value) {
        // Must be called before Pick: the timer waits in the queue and fires once an event loop
        // runs, which happens while the box is open inside Pick. The box is looked up under the
        // grid's viewport.
        QTimer::singleShot(0, [&f, value, this] {
            auto* box = f.grdDevices->viewport()->findChild<core::TNumberBox*>();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->Caption()->text().toStdString(), "Number To Add:");
            // Read while the box is still open, before the click on OK ends it. Tests compare it
            // after Pick returns.
            mostAllowed = box->SpinEdit()->MaxValue();
            box->SpinEdit()->SetValue(value);
            box->OKButton()->click();
        });
    }
    static void TypeSerial(QLineEdit* field, const std::string& text) {
        // setText does not raise editingFinished, so the signal that leaving the field would give
        // is sent separately. Tests that call setText alone therefore leave an entry uncommitted
        // on purpose.
        field->setText(QString::fromStdString(text));
        emit field->editingFinished();
    }
    int mostAllowed = 0;
    // Declared before scope, which refers to it: members are destroyed in reverse, so the scope
    // ends while the prompt still exists.
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scope{prompt};
};

TEST_F(VrinConfigFormTest, TheCabinetWindowsDispatchOpensItWithTheOverride) {
    core::SubsystemRegistry registry;
    RegisterCabinetForms(registry);
    const auto* open = registry.ModuleSettingsWindow("AccessControl");
    ASSERT_NE(open, nullptr);
    // The lambda stands in for the user while the window is modal: it inspects the window and its
    // return value becomes the answer. The window is created by the registered function, so the
    // cast also proves its class.
    prompt.ExpectModal("TfmVrinConfig", [](ui::IModalForm& form) {
        auto& f = dynamic_cast<TfmVrinConfig&>(form);
        EXPECT_EQ(f.windowTitle().toStdString(), "Q-KEL and Vrin Configuration");
        EXPECT_FALSE(f.btEncryptionKeys->isHidden());
        EXPECT_EQ(f.grdDevices->rowCount(), 62);
        EXPECT_EQ(f.lblCabinetNumber->text().toStdString(), "1");
        EXPECT_EQ(core::CurrentHelpContext, TfmVrinConfig::kHelpNoType);
        return ui::ModalResult::OK;
    });
    (*open)({kCab, kSlot, true});
    // Without the box the keys cannot be set from the window.
    EXPECT_TRUE(Open(false)->btEncryptionKeys->isHidden());
}

TEST_F(VrinConfigFormTest, TypeChangesAskWhereTheyDeleteAndShowThePagesOfTheType) {
    auto f = Open();
    // Device 4 appears under three numbers: address 400 (device times 100), grid row 3 (rows count
    // from 0) and device number 4 in the detail tables.
    f->SelectDevice(4);
    Pick(*f, kKelVyro);
    EXPECT_FALSE(f->pcPages->isHidden());
    EXPECT_TRUE(f->pcPages->isTabVisible(0));
    EXPECT_FALSE(f->pcPages->isTabVisible(3));
    EXPECT_EQ(f->pcPages->currentIndex(), 0);
    EXPECT_EQ(core::CurrentHelpContext, TfmVrinConfig::kHelpReaderConfig);
    EXPECT_EQ(f->lblVyroAddress->text().toStdString(), "400");
    EXPECT_EQ(f->grdDevices->item(3, 2)->text().toStdString(), "Vyro");

    const std::string question =
        "Changing this device type to Plavex will delete all of the information for the existing "
        "Vyro.\r\n\r\n"
        "Are you sure that you want to change this Vyro to Plavex?";
    // The same change is tried twice. No must leave both the stored type and the lookup as they
    // were; Yes must go through and replace the Vyro detail row with a Plavex one.
    prompt.ExpectMessage(question, ui::ModalResult::No);
    Pick(*f, kKelPlavex);
    EXPECT_EQ(f->Module().Device(4)->type, kKelVyro);
    EXPECT_EQ(f->lcbDeviceType->currentData().toInt(), kKelVyro);  // the lookup shows the old type again

    prompt.ExpectMessage(question, ui::ModalResult::Yes);
    Pick(*f, kKelPlavex);
    EXPECT_EQ(f->Module().Device(4)->type, kKelPlavex);
    EXPECT_TRUE(f->pcPages->isTabVisible(3));
    EXPECT_FALSE(f->pcPages->isTabVisible(0));
    EXPECT_EQ(core::CurrentHelpContext, TfmVrinConfig::kHelpKeypadConfig);
    // Exactly one detail row may remain, in the table of the new type; a row left in the old table
    // would still describe a Vyro.
    EXPECT_EQ(Details("KEL_VYRO_DTL.DB", 4), 0);
    EXPECT_EQ(Details("KEL_PLX_DTL.DB", 4), 1);
}

// Shown on the smallest screen, the window keeps within it whatever page the device's type brings up,
// its buttons in reach.
TEST_F(VrinConfigFormTest, TheWindowStaysWithinTheSmallestScreen) {
    // A desktop's larger font than the offscreen one, as a laptop scaled up for reading has.
    const QFont before = QApplication::font();
    // The application font is shared by every test in the process, so the old one is kept and put
    // back at the end, after the window is gone.
    QFont font = before;
    font.setPointSizeF(14);
    QApplication::setFont(font);
    // Opened with the override so that the encryption keys button takes up its room too.
    auto f = Open(true);
    core::PrepareWindow(*f);
    f->show();
    QApplication::processEvents();
    for (const int type : {kKelVyro, kKelPlavex}) {
        SCOPED_TRACE(type);
        // Each type gets a device of its own, 4 or 5, so that neither pick replaces an existing
        // type and raises the delete question.
        f->SelectDevice(type == kKelVyro ? 4 : 5);
        Pick(*f, type);
        QApplication::processEvents();
        const QSize size = f->frameGeometry().size();
        EXPECT_LE(size.width(), core::kSmallestScreen.width());
        // Room left for the desktop's panel.
        EXPECT_LE(size.height(), core::kSmallestScreen.height() - 48);
        EXPECT_TRUE(f->rect().contains(f->bnOK->geometry())) << "OK is out of reach";
    }
    f.reset();
    QApplication::setFont(before);
}

// The window opens at the same size whatever labels are stored: a label longer than the list's label
// column shows whole where the mouse rests on it.
TEST_F(VrinConfigFormTest, AStoredLongLabelLeavesTheWindowItsSize) {
    core::InstallWindowHabits();
    // The longest label allowed, made of a wide letter, to press hardest on the column's width.
    const std::string label(kKelLabelLength, 'W');
    QSize opened;
    // The first round notes the size before any label exists, then stores one; the second opens a
    // new window that loads it from the start. The order matters, as the second round depends on
    // what the first stored.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "with the label stored" : "without");
        auto f = Open();
        f->show();
        QApplication::processEvents();
        if (!stored) {
            opened = f->size();
            f->SelectDevice(3);
            Pick(*f, kKelVyro);
            f->edVyroLabel->setText(QString::fromStdString(label));
            emit f->edVyroLabel->editingFinished();
        } else {
            EXPECT_EQ(f->size(), opened);
            // Row 2 is device 3 and column 1 holds the label.
            const QModelIndex cell = f->grdDevices->model()->index(2, 1);
            EXPECT_EQ(cell.data().toString().toStdString(), label);
            EXPECT_EQ(core::CutCellText(*f->grdDevices, cell).toStdString(), label);
        }
        f->close();
    }
}

TEST_F(VrinConfigFormTest, AddMultipleOffersNoMoreThanTheClassHasLeft) {
    auto f = Open();
    f->cbAddMultiple->setChecked(true);
    // The default class ends at device 62, so from 60 there are 62 - 60 + 1 = 3 places left.
    // Asking for all three must fill 60 to 62 and leave 59 untouched.
    f->SelectDevice(60);
    AnswerNumberBox(*f, 3);
    Pick(*f, kKelVyro);
    EXPECT_EQ(mostAllowed, 3);
    for (int n : {59, 60, 61, 62}) EXPECT_EQ(f->Module().Device(n)->type, n >= 60 ? kKelVyro : 0) << n;

    f->SelectDevice(62);
    AnswerNumberBox(*f, 1);
    Pick(*f, kKelVyroXm);
    EXPECT_EQ(mostAllowed, 1);

    // In Class A the last device is 30: the box stops there and devices above it are gone.
    f->ChooseClass(kKelClassA);
    // Objects are numbered by device times 100, so 3100 to 6299 covers devices 31 to 62. Neither
    // count can be negative, so a sum of 0 means that both are 0.
    EXPECT_EQ(f->grdDevices->rowCount(), 30);
    EXPECT_EQ(Rows("OBJECT.DB", 3100, 6299) + Details("KEL_VYRO_DTL.DB", 60), 0);
    // The limit follows the new class: 30 - 28 + 1 = 3.
    f->SelectDevice(28);
    AnswerNumberBox(*f, 3);
    Pick(*f, kKelPlavex);
    EXPECT_EQ(mostAllowed, 3);
    EXPECT_EQ(f->Module().Device(30)->type, kKelPlavex);
    EXPECT_EQ(f->Module().Device(31)->type, kKelNoDevice);
}

TEST_F(VrinConfigFormTest, SerialEntriesGoThroughTheWarningTheChecksAndTheDuplicateQuestion) {
    // A second module, in cabinet 2 slot 4, holds the serial that the duplicate question further
    // down is about.
    AccessControlModule other(2, 4, 3);
    other.ChangeDeviceType(9, kKelVyro);
    other.StoreSerial(9, "1000000018");
    auto f = Open();
    f->SelectDevice(5);
    Pick(*f, kKelVyro);

    // Fewer than ten digits brings up the warning. For 123 it offers the number padded with zeros,
    // 0000000123, or the number with its check digit 6 added and then padded, 0000001236. Yes
    // takes the second here.
    prompt.ExpectModal("TfmSerialNumberWarning", [](ui::IModalForm& form) {
        auto& w = dynamic_cast<loopdevices::TfmSerialNumberWarning&>(form);
        EXPECT_EQ(w.windowTitle().toStdString(), "Warning: Incorrect Serial Number Format");
        EXPECT_FALSE(w.pnlOption1->isHidden());
        EXPECT_EQ(w.btnOption1->text().toStdString(), "0000000123");
        EXPECT_EQ(w.btnOption2->text().toStdString(), "0000001236");
        return ui::ModalResult::Yes;
    });
    TypeSerial(f->edVyroSerial, "123");
    EXPECT_EQ(f->Module().Device(5)->serial, "0000001236");

    prompt.ExpectModal("TfmSerialNumberWarning", [](ui::IModalForm& form) {
        auto& w = dynamic_cast<loopdevices::TfmSerialNumberWarning&>(form);
        EXPECT_TRUE(w.pnlOption1->isHidden());
        EXPECT_EQ(w.btnOption2->text().toStdString(), "0000000017");
        return ui::ModalResult::Cancel;
    });
    TypeSerial(f->edVyroSerial, "1");
    EXPECT_EQ(f->Module().Device(5)->serial, "0000001236");
    // Cancel also puts the stored serial back into the field, unlike the refused entries below,
    // which stay as typed.
    EXPECT_EQ(f->edVyroSerial->text().toStdString(), "0000001236");

    // The digits check comes before the length check: 000000a1236 has eleven characters, yet it is
    // reported for its letter. 0000000018 has the right length but ends in 8, where the warning
    // above worked out 7 for the same number.
    const struct {
        const char* typed;
        const char* message;
    } refused[] = {// A letter is never dropped on the way: "000000a1236" would leave 0000001236, valid.
                   {"000000a1236", kSerialDigitsMessage},
                   {"0000-01236", kSerialDigitsMessage},
                   {"0000000018", kSerialCheckDigitMessage},
                   {"12345678901", kSerialLengthMessage}};
    // Refused beside the field, without a box that would take the keys typed after it: the entry stays in
    // the field to be mended.
    for (const auto& r : refused) {
        // Notices pile up over the whole test, so only those added after this point are compared;
        // the entry must give exactly one.
        const std::size_t told = prompt.Notices().size();
        TypeSerial(f->edVyroSerial, r.typed);
        QApplication::processEvents();
        EXPECT_EQ(f->Module().Device(5)->serial, "0000001236") << r.typed;
        EXPECT_EQ(f->edVyroSerial->text().toStdString(), r.typed);
        const std::vector<std::string> notices = prompt.Notices();
        EXPECT_EQ(
            std::vector<std::string>(notices.begin() + static_cast<std::ptrdiff_t>(told), notices.end()),
            std::vector<std::string>{r.message})
            << r.typed;
    }
    // OK with a refused entry in the field keeps the window open and says why again.
    f->bnOK->click();
    QApplication::processEvents();
    // The window was never shown, so its staying open is judged by the result, still 0. The field
    // holds the last refused entry, 12345678901, hence the length message.
    EXPECT_EQ(f->result(), 0);
    EXPECT_EQ(prompt.Notices().back(), kSerialLengthMessage);
    // A paste stands as it comes, for the check to judge whole.
    f->edVyroSerial->selectAll();
    QApplication::clipboard()->setText("10ab00000018");
    f->edVyroSerial->paste();
    EXPECT_EQ(f->edVyroSerial->text().toStdString(), "10ab00000018");

    const std::string question =
        "The Serial Number - 1000000018 - is currently assigned to the Vyro\r\n at Device No. 9 on the Q-KEL "
        "located "
        "in Cabinet 2 Slot 4.\r\nAssign Serial Number to current device?";
    prompt.ExpectMessage(question, ui::ModalResult::No);
    TypeSerial(f->edVyroSerial, "1000000018");
    EXPECT_EQ(f->Module().Device(5)->serial, "0000001236");
    prompt.ExpectMessage(question, ui::ModalResult::Yes);
    TypeSerial(f->edVyroSerial, "1000000018");
    EXPECT_EQ(f->Module().Device(5)->serial, "1000000018");
    // Yes moves the serial instead of copying it: the other module's device loses it, so no two
    // devices share one.
    EXPECT_EQ(other.Device(9)->serial, "");

    // A scanned address code of a typed device of this module selects it and empties its serial.
    TypeSerial(f->edVyroSerial, "01080059");
    EXPECT_EQ(f->CurrentDevice(), 5);
    EXPECT_EQ(f->Module().Device(5)->serial, "");

    // OK pressed from the keyboard, the fields never left: what was typed is taken all the same.
    f->edVyroSerial->setText("1999999999");
    f->edVyroLabel->setText("BACK_DOOR");
    f->bnOK->click();
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_EQ(f->Module().Device(5)->serial, "1999999999");
    EXPECT_EQ(f->Module().Device(5)->label, "BACK_DOOR");
}

TEST_F(VrinConfigFormTest, TheDefaultDeviceIsCopiedWithoutLabelSerialOrKeys) {
    auto f = Open();
    f->SelectDevice(2);
    Pick(*f, kKelVyro);
    f->edVyroLabel->setText("Lobby");
    emit f->edVyroLabel->editingFinished();
    EXPECT_FALSE(f->bnCopyDefault->isEnabled());
    f->bnMakeDefault->click();
    EXPECT_EQ(f->lblDefaultAddress->text().toStdString(), "2");
    EXPECT_EQ(f->bnMakeDefault->text().toStdString(), "Remo&ve as Default");
    // Copying is disabled in two cases: while no default is set, and while the default device
    // itself is selected.
    EXPECT_FALSE(f->bnCopyDefault->isEnabled());

    f->SelectDevice(6);
    EXPECT_TRUE(f->bnCopyDefault->isEnabled());
    EXPECT_FALSE(f->bnCopyCmdLists->isEnabled());  // a device without type has no command lists
    f->bnCopyDefault->click();
    EXPECT_EQ(f->Module().Device(6)->type, kKelVyro);
    EXPECT_EQ(f->Module().Device(6)->label, "");
    // Device 6 keeps the master key it started with; taking over the key of device 2 would show
    // here.
    EXPECT_EQ(Text("SELECT DEV_MASTER_KEY FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = 1 AND DEV_INDEX_NO = 6"),
              KeyOf('M', 1, 6));
    EXPECT_TRUE(f->bnCopyCmdLists->isEnabled());

    f->SelectDevice(2);
    // The same button works both ways: pressed on the device that is already the default, it
    // removes the default.
    f->bnMakeDefault->click();
    EXPECT_EQ(f->lblDefaultAddress->text().toStdString(), "None");
}

// A label typed into the line and the window closed at once, from the keyboard or its close box: the label
// reaches the device and its object alike.
TEST_F(VrinConfigFormTest, ALabelTypedIsKeptWhenTheWindowClosesWithoutLeavingTheLine) {
    struct Way {
        const char* name;
        int device;
        int type;
        std::function<void(TfmVrinConfig&, QLineEdit&)> close;
    };
    // Escape arrives as a key press and the close box as a close event, so the two reach the
    // dialog by different routes. Each way also uses another type, which covers the label fields
    // of both pages.
    const std::vector<Way> ways = {
        {"Escape", 3, kKelVyro,
         [](TfmVrinConfig&, QLineEdit& line) { QTest::keyClick(&line, Qt::Key_Escape); }},
        {"close box", 4, kKelPlavex, [](TfmVrinConfig& f, QLineEdit&) { f.close(); }}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        auto f = Open();
        f->SelectDevice(way.device);
        Pick(*f, way.type);
        f->show();
        // Focus goes to a widget only in the active window, so the window is activated before the
        // line takes the focus.
        QApplication::setActiveWindow(f.get());
        QLineEdit* line = way.type == kKelPlavex ? f->edPlxLabel : f->edVyroLabel;
        line->setFocus();
        QTest::keyClicks(line, "LOBBY");
        way.close(*f, *line);
        EXPECT_FALSE(f->isVisible());
        f.reset();
        // The label is stored twice, in the object numbered device times 100 and in the device's
        // own row, and both must have it.
        EXPECT_EQ(ObjectField(way.device * 100, "Label Text"), "LOBBY");
        EXPECT_EQ(
            Text("SELECT DEV_LABEL_STR FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = 1 AND DEV_INDEX_NO = " +
                 std::to_string(way.device)),
            "LOBBY");
    }
}

TEST_F(VrinConfigFormTest, SetEncryptionKeysAsksFirst) {
    auto f = Open(true);
    prompt.ExpectMessage(kSetKeysQuestion, ui::ModalResult::No);
    f->btEncryptionKeys->click();
    EXPECT_EQ(Text("SELECT DEV_MASTER_KEY FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = 1 AND DEV_INDEX_NO = 1"),
              KeyOf('M', 1, 1));
    prompt.ExpectMessage(kSetKeysQuestion, ui::ModalResult::Yes);
    f->btEncryptionKeys->click();
    // Yes gives all devices of module 1 one common master key, so a single distinct value remains.
    // Module 2 must keep its own.
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT DEV_MASTER_KEY) FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = 1"), 1);
    EXPECT_EQ(Text("SELECT DEV_MASTER_KEY FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = 2 AND DEV_INDEX_NO = 1"),
              KeyOf('M', 2, 1));
}

TEST_F(VrinConfigFormTest, ClosingWritesTheObjectsAndAFailureLeavesEveryTableAsItWas) {
    {
        auto f = Open();
        f->SelectDevice(3);
        Pick(*f, kKelPlavex);
        f->bnOK->click();
        EXPECT_EQ(core::CurrentHelpContext, core::kNoHelpContext);
    }
    EXPECT_EQ(ObjectField(300, "Tav Index"), "99");
    EXPECT_EQ(ObjectField(300, "Label Text"), "");

    {
        // This window is destroyed without being closed, so device 8 has its type stored but no
        // object written yet. That leaves work for the failing close below.
        auto f = Open();
        f->SelectDevice(8);
        Pick(*f, kKelVyro);
    }
    const auto before = Snapshot();
    AccessControlSettings s;
    // Fails once the objects of device 8 have been handled, in the middle of the writing, so that
    // there is something to undo.
    s.afterDeviceObjects = [](int device) {
        if (device == 8) throw db::EDatabaseError("OBJECT.DB", "disk full");
    };
    auto f = Open(false, s);
    try {
        // Called directly instead of through a click on OK, because Qt does not support exceptions
        // passing through its signal and event delivery.
        f->done(QDialog::Accepted);
        ADD_FAILURE() << "no error";
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Database Error In DbAddOrUpdateKelObject: ", 0), 0u)
            << e.what();
    }
    // The whole snapshot is compared, not only the object table, so a partial write to any table
    // it covers shows up.
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ObjectField(800, "Tav Index"), "<none>");
}

}  // namespace
}  // namespace qor::cabinet::test
