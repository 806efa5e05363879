/*
 * Works as a Qt event filter that answers the F1 key and marked tooltips; what it handles goes no
 * further, and the rest passes to the base class. F1 leads to ShowHelp, which turns the current
 * help context into a page, while a tooltip's text is parsed for a marker that decides where it
 * appears.
 */
#include "workspace/forms/HelpHook.h"

#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QWidget>

#include "core/controls/HelpViewer.h"
#include "platform/ui/Prompt.h"
#include "workspace/ContextHelp.h"

namespace qor::workspace {

HelpHook::HelpHook(std::function<std::filesystem::path()> installation, QObject* parent)
    : QObject(parent), installation_(std::move(installation)), open_(core::DesktopHelpOpener()) {}

void HelpHook::ShowHelp(bool shiftDown) {
    const HelpRequest request = NextHelpRequest(CurrentHelpContext, shiftDown);
    // A request that is not context sensitive passes -1 in place of a context.
    core::ShowHelpPage(installation_(), request.contextSensitive ? request.context : -1, open_);
}

bool HelpHook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // One key release reaches several objects on its way; answer it once, at the focus widget.
        if (key->key() == Qt::Key_F1 && !key->isAutoRepeat() && watched->isWidgetType()) {
            ShowHelp((key->modifiers() & Qt::ShiftModifier) != 0);
            return true;
        }
    } else if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        Hint hint = ParseHint(widget->toolTip().toStdString());
        if (hint.placement != HintPlacement::Normal) {
            auto* help = static_cast<QHelpEvent*>(event);
            QPoint at = help->globalPos();
            // Screen y grows downwards: with the mouse at 200 the hint goes to 210 for
            // BelowAtMouse and to 170 otherwise.
            at.ry() += hint.placement == HintPlacement::BelowAtMouse ? 10 : -30;
            QToolTip::showText(at, QString::fromStdString(hint.text), widget);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qor::workspace
