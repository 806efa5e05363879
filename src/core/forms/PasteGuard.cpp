// The application's guard against pastes of nothing into text fields.
#include "core/forms/PasteGuard.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "core/TypedText.h"
#include "core/forms/ApplicationFilter.h"
#include "core/forms/FieldBoxes.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace {

constexpr const char* kGuardInstalled = "qorPasteGuard";
constexpr const char* kPasteRerouted = "qorPasteRerouted";

bool Editable(const QAbstractScrollArea& box) {
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&box)) return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(&box)) return !rich->isReadOnly();
    return false;
}

// The editable multi-line text box `object` is; with `viewport`, the one whose viewport it is.
QAbstractScrollArea* EditableBox(QObject* object, bool viewport) {
    QObject* candidate = viewport ? (object ? object->parent() : nullptr) : object;
    auto* box = qobject_cast<QAbstractScrollArea*>(candidate);
    if (!box || (viewport && box->viewport() != object)) return nullptr;
    if (!qobject_cast<QPlainTextEdit*>(box) && !qobject_cast<QTextEdit*>(box)) return nullptr;
    return Editable(*box) ? box : nullptr;
}

// The editable one-line field `object` is, outside a number field (whose own guard pastes as typed).
QLineEdit* EditableLine(QObject* object) {
    // An editable combo box has the keyboard for its line, and hands the keys to the line itself.
    auto* combo = qobject_cast<QComboBox*>(object);
    auto* line = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(object);
    if (!line || line->isReadOnly() || !line->isEnabled()) return nullptr;
    if (qobject_cast<QAbstractSpinBox*>(line->parentWidget())) return nullptr;
    return line;
}

bool ClipboardHoldsText(QClipboard::Mode mode) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || (mode == QClipboard::Selection && !clipboard->supportsSelection())) return false;
    return ClipboardOffersData(mode) && !clipboard->text(mode).isEmpty();
}

// Whether Tab moves on from the box (core::TabMovesOn): a tab has no place in its text.
bool TakesNoTab(const QAbstractScrollArea& box) {
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&box)) return plain->tabChangesFocus();
    if (const auto* rich = qobject_cast<const QTextEdit*>(&box)) return rich->tabChangesFocus();
    return false;
}

void PasteIntoBox(QAbstractScrollArea& box) {
    if (!ClipboardOffersData()) return;
    // A box Tab moves on from takes the clipboard's text as the same keys typed would: its tabs left out,
    // and told beside it.
    QString text = QGuiApplication::clipboard()->text();
    const auto tabs = static_cast<std::size_t>(text.count('\t'));
    if (tabs > 0 && TakesNoTab(box)) {
        text.remove('\t');
        if (auto* plain = qobject_cast<QPlainTextEdit*>(&box)) {
            if (!FieldTakesPaste(*plain, text)) return;
            plain->insertPlainText(text);
        } else if (auto* rich = qobject_cast<QTextEdit*>(&box)) {
            rich->insertPlainText(text);
        }
        ui::Prompt().Notice(PastedTabsMessage(tabs), ui::MsgKind::Warning);
        return;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(&box)) {
        // A box held to its field takes no paste past the field's size.
        if (FieldTakesPaste(*plain, text)) plain->paste();
    } else if (auto* rich = qobject_cast<QTextEdit*>(&box)) {
        rich->paste();
    }
}

// Which clipboard a paste key reads: the selection for Ctrl+Shift+Insert where there is one, as the text
// box itself decides.
QClipboard::Mode PasteKeyMode(const QKeyEvent& key) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsSelection() && key.key() == Qt::Key_Insert &&
        key.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))
        return QClipboard::Selection;
    return QClipboard::Clipboard;
}

class PasteGuardFilter final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress: {
                const auto& key = static_cast<const QKeyEvent&>(*event);
                if (!key.matches(QKeySequence::Paste)) return false;
                if (EditableLine(watched)) return !ClipboardHoldsText(PasteKeyMode(key));
                QAbstractScrollArea* box = EditableBox(watched, false);
                if (!box) return false;
                if (!ClipboardOffersData(PasteKeyMode(key))) return true;
                if (PasteKeyMode(key) == QClipboard::Clipboard && TakesNoTab(*box) &&
                    QGuiApplication::clipboard()->text().contains('\t')) {
                    PasteIntoBox(*box);
                    return true;
                }
                return false;
            }
            case QEvent::MouseButtonRelease: {
                const auto& mouse = static_cast<const QMouseEvent&>(*event);
                const QClipboard* clipboard = QGuiApplication::clipboard();
                return mouse.button() == Qt::MiddleButton && clipboard && clipboard->supportsSelection() &&
                       EditableBox(watched, true) && !ClipboardOffersData(QClipboard::Selection);
            }
            case QEvent::Show:
                if (auto* menu = qobject_cast<QMenu*>(watched)) RerouteContextPaste(*menu);
                return false;
            default:
                return false;
        }
    }

  private:
    // A text box's own context menu pastes through the guard: the clipboard may be emptied while the menu
    // is open, after its Paste entry was enabled. A right click opens the menu on the box's viewport, the
    // box's createStandardContextMenu on the box itself.
    static void RerouteContextPaste(QMenu& menu) {
        if (QLineEdit* line = EditableLine(menu.parentWidget())) {
            ReroutePasteEntry(menu, *line, [target = QPointer<QLineEdit>(line)] {
                if (target) PasteInto(*target);
            });
            return;
        }
        QAbstractScrollArea* box = EditableBox(menu.parentWidget(), true);
        if (!box) box = EditableBox(menu.parentWidget(), false);
        if (!box) return;
        ReroutePasteEntry(menu, *box, [target = QPointer<QAbstractScrollArea>(box)] {
            if (target) PasteIntoBox(*target);
        });
    }
};

}  // namespace

bool ClipboardOffersData(QClipboard::Mode mode) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || (mode == QClipboard::Selection && !clipboard->supportsSelection())) return false;
    const QMimeData* data = clipboard->mimeData(mode);
    return data && !data->formats().isEmpty();
}

void PasteInto(QPlainTextEdit& edit) { PasteIntoBox(edit); }
void PasteInto(QTextEdit& edit) { PasteIntoBox(edit); }

void PasteInto(QLineEdit& edit) {
    if (!ClipboardHoldsText(QClipboard::Clipboard)) return;
    // As the paste key: a line that holds its text by a rule takes what the same keys typed would take,
    // as a change its undo takes back.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    if (!QCoreApplication::sendEvent(&edit, &press) || !press.isAccepted()) edit.paste();
}

namespace {

// The Paste entry of a text field's own menu: a multi-line box names it; a line's entry is known by the
// paste keys it shows after its caption, which no other entry shows.
bool IsPasteEntry(const QAction& action) {
    if (action.objectName() == QLatin1String("edit-paste")) return true;
    const QString text = action.text();
    const qsizetype tab = text.lastIndexOf('\t');
    return tab >= 0 &&
           text.mid(tab + 1) == QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
}

}  // namespace

void ReroutePasteEntry(QMenu& menu, QObject& owner, std::function<void()> paste) {
    for (QAction* action : menu.actions()) {
        if (!IsPasteEntry(*action) || action->property(kPasteRerouted).toBool()) continue;
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        QObject::connect(action, &QAction::triggered, &owner, paste);
        action->setProperty(kPasteRerouted, true);
    }
}

void InstallPasteGuard() { InstallApplicationFilterOnce<PasteGuardFilter>(kGuardInstalled); }

}  // namespace qor::core
