// The application's guard against pastes of nothing into multi-line text boxes.
#include "core/forms/PasteGuard.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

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

void PasteIntoBox(QAbstractScrollArea& box) {
    if (!ClipboardOffersData()) return;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(&box))
        plain->paste();
    else if (auto* rich = qobject_cast<QTextEdit*>(&box))
        rich->paste();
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
                return key.matches(QKeySequence::Paste) && EditableBox(watched, false) &&
                       !ClipboardOffersData(PasteKeyMode(key));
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

void ReroutePasteEntry(QMenu& menu, QObject& owner, std::function<void()> paste) {
    for (QAction* action : menu.actions()) {
        if (action->objectName() != QLatin1String("edit-paste") || action->property(kPasteRerouted).toBool())
            continue;
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        QObject::connect(action, &QAction::triggered, &owner, paste);
        action->setProperty(kPasteRerouted, true);
    }
}

void InstallPasteGuard() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->property(kGuardInstalled).toBool()) return;
    app->setProperty(kGuardInstalled, true);
    app->installEventFilter(new PasteGuardFilter(app));
}

}  // namespace qor::core
