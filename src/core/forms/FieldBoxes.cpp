// Text boxes held to the size of the table field they are stored in.
#include "core/forms/FieldBoxes.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVariant>
#include <algorithm>

#include "core/TypedText.h"
#include "platform/db/Errors.h"
#include "platform/db/FieldValues.h"
#include "platform/db/Session.h"
#include "platform/db/TableFile.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace {

// A text as the box would hold it once taken: each kind of line break one break.
QString AsHeld(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace('\r', '\n');
    text.replace(QChar::ParagraphSeparator, '\n');
    text.replace(QChar::LineSeparator, '\n');
    return text;
}

// What a text's size is told as: the bytes the user typed, against what the field leaves for them once
// the line ends the text is stored with are counted (a one-line text stored with CR LF after it has two
// bytes less room than the field), so that a text of the field's size is never told as longer than typed.
struct ToldSize {
    std::size_t bytes, limit;
};
ToldSize TypedSize(const QString& text, std::size_t stored, std::size_t limit) {
    const auto typed = static_cast<std::size_t>(text.toUtf8().size());
    const std::size_t added = stored - std::min(stored, typed);
    return {typed, limit - std::min(limit, added)};
}

std::size_t StoredBytes(const QString& text, StoredLineBreaks breaks) {
    std::size_t bytes = static_cast<std::size_t>(text.toUtf8().size());
    // Each break becomes two bytes, and the last line gets one too.
    if (breaks == StoredLineBreaks::CrLfEachLine && !text.isEmpty())
        bytes += static_cast<std::size_t>(text.count('\n')) + 2;
    return bytes;
}

// The guard of a multi-line box: it looks at each change before the box takes it (a key typed, a paste by
// key or middle click, a drop, an input method's text), and refuses one that would take the stored text
// past the field's bytes.
class FieldTextGuard final : public QObject {
  public:
    FieldTextGuard(QPlainTextEdit& edit, std::string what, std::size_t limit, StoredLineBreaks breaks)
        : QObject(&edit), edit_(edit), what_(std::move(what)), limit_(limit), breaks_(breaks) {
        edit.installEventFilter(this);
        edit.viewport()->installEventFilter(this);
    }

    std::size_t Limit() const { return limit_; }
    StoredLineBreaks Breaks() const { return breaks_; }
    const std::string& What() const { return what_; }
    std::size_t Bytes() const { return StoredBytes(edit_.toPlainText(), breaks_); }

    // Whether `incoming` put in place of the selection (`replacing`) keeps the text within the field; the
    // user is told when it does not.
    bool Takes(const QString& incoming, bool replacing = true) const {
        const QString added = AsHeld(incoming);
        // A text whose every character takes the most bytes a character takes, line breaks too, fits
        // without being measured: so is a box far from its limit typed in without a cost.
        constexpr std::size_t kMostBytes = 4;
        const auto held = static_cast<std::size_t>(edit_.document()->characterCount());
        if ((held + static_cast<std::size_t>(added.size())) * kMostBytes + 2 <= limit_) return true;
        QString text = edit_.toPlainText();
        const QTextCursor cursor = edit_.textCursor();
        if (replacing && cursor.hasSelection())
            text.replace(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), added);
        else
            text += added;
        const std::size_t after = StoredBytes(text, breaks_);
        if (after <= limit_) return true;
        const ToldSize told = TypedSize(text, after, limit_);
        ui::Prompt().Notice(PastFieldSizeMessage(what_, told.bytes, told.limit, false), ui::MsgKind::Warning);
        return false;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The box's own events reach here while it is being destroyed too (its viewport goes after it):
        // the box is looked at only for the events that can change its text.
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::InputMethod:
            case QEvent::MouseButtonRelease:
            case QEvent::Drop:
                break;
            default:
                return false;
        }
        if (edit_.isReadOnly()) return false;
        const bool viewport = watched == edit_.viewport();
        switch (event->type()) {
            case QEvent::KeyPress: {
                if (viewport) return false;
                const auto& key = static_cast<const QKeyEvent&>(*event);
                if (key.matches(QKeySequence::Paste)) {
                    const QClipboard* clipboard = QGuiApplication::clipboard();
                    const bool selection = clipboard && clipboard->supportsSelection() &&
                                           key.key() == Qt::Key_Insert &&
                                           key.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
                    return clipboard &&
                           !Takes(clipboard->text(selection ? QClipboard::Selection : QClipboard::Clipboard));
                }
                if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
                // Tab moves on where the box lets it, whatever the box holds.
                if ((key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) && edit_.tabChangesFocus())
                    return false;
                QString typed = key.text();
                if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) typed = "\n";
                if (typed.isEmpty() || (!typed[0].isPrint() && typed != "\n" && typed != "\t")) return false;
                return !Takes(typed);
            }
            case QEvent::InputMethod: {
                const auto& input = static_cast<const QInputMethodEvent&>(*event);
                return !input.commitString().isEmpty() && !Takes(input.commitString());
            }
            case QEvent::MouseButtonRelease: {
                const auto& mouse = static_cast<const QMouseEvent&>(*event);
                const QClipboard* clipboard = QGuiApplication::clipboard();
                return viewport && mouse.button() == Qt::MiddleButton && clipboard &&
                       clipboard->supportsSelection() &&
                       !Takes(clipboard->text(QClipboard::Selection), false);
            }
            case QEvent::Drop: {
                auto& drop = static_cast<QDropEvent&>(*event);
                // Text moved within the box takes no more room.
                const QObject* from = drop.source();
                const bool own = from == &edit_ || from == edit_.viewport();
                if (!drop.mimeData() || (own && drop.dropAction() == Qt::MoveAction)) return false;
                if (Takes(drop.mimeData()->text(), false)) return false;
                drop.ignore();
                return true;
            }
            default:
                return false;
        }
    }

  private:
    QPlainTextEdit& edit_;
    std::string what_;
    std::size_t limit_;
    StoredLineBreaks breaks_;
};

// The guard class has no meta-object of its own, so it is told apart from the box's other children by
// its type.
FieldTextGuard* GuardOf(const QPlainTextEdit& edit) {
    for (QObject* child : edit.children())
        if (auto* guard = dynamic_cast<FieldTextGuard*>(child)) return guard;
    return nullptr;
}

}  // namespace

std::optional<db::FieldDef> StoredField(std::string_view alias, std::string_view table,
                                        std::string_view field, db::Session& session) {
    try {
        const db::TableDef def = db::AttachedLayout(session, session.ResolveTablePath(alias, table));
        if (const db::FieldDef* f = def.FindField(field)) return *f;
        log::Warning("no field " + std::string(field) + " in " + std::string(table) +
                     ": its box is held to no size");
    } catch (const db::EDatabaseError& e) {
        log::Warning("the box of " + std::string(table) + " " + std::string(field) +
                     " is held to no size: " + e.what());
    }
    return std::nullopt;
}

std::size_t FieldLimit(const db::FieldDef& field) {
    if (field.type == db::FieldType::Alpha) return static_cast<std::size_t>(std::max(field.size, 0));
    return static_cast<std::size_t>(db::MaxValueBytes(field));
}

void HoldToField(QLineEdit& edit, std::string_view alias, std::string_view table, std::string_view field,
                 std::size_t fewer, CharacterRule rule, db::Session* session) {
    const std::optional<db::FieldDef> f =
        StoredField(alias, table, field, session ? *session : db::Session::Default());
    // A line is held in characters of the code page: a field of bytes takes as many characters as it takes
    // characters of the most bytes.
    std::size_t limit = fewer;
    if (f) {
        const std::size_t own = f->type == db::FieldType::Alpha ? FieldLimit(*f) : FieldLimit(*f) / 4;
        limit = fewer > 0 ? std::min(fewer, own) : own;
    }
    HoldInCodePage(edit, limit > 0 ? limit : 32767, std::move(rule));
    // Held to what a line can hold, where that is less than the field takes.
    if (f) MarkField(edit, table, f->name, edit.property(kFieldLimit).toULongLong(), false);
}

void HoldToField(QPlainTextEdit& edit, std::string_view alias, std::string_view table, std::string_view field,
                 std::string what, StoredLineBreaks breaks, db::Session* session) {
    const std::optional<db::FieldDef> f =
        StoredField(alias, table, field, session ? *session : db::Session::Default());
    if (!f) return;
    delete GuardOf(edit);
    const std::size_t limit = FieldLimit(*f);
    new FieldTextGuard(edit, std::move(what), limit, breaks);
    MarkField(edit, table, f->name, limit, true);
}

std::size_t StoredTextBytes(const QPlainTextEdit& edit, const QString& text) {
    const FieldTextGuard* guard = GuardOf(edit);
    return StoredBytes(text, guard ? guard->Breaks() : StoredLineBreaks::AsTyped);
}

bool FieldTakesPaste(QPlainTextEdit& edit, const QString& text) {
    const FieldTextGuard* guard = GuardOf(edit);
    return !guard || guard->Takes(text);
}

bool FieldTextsFit(QWidget& window) {
    for (QPlainTextEdit* edit : window.findChildren<QPlainTextEdit*>()) {
        const FieldTextGuard* guard = GuardOf(*edit);
        if (!guard) continue;
        if (const std::size_t bytes = guard->Bytes(); bytes > guard->Limit()) {
            const ToldSize told = TypedSize(edit->toPlainText(), bytes, guard->Limit());
            ui::Prompt().MessageDlg(PastFieldSizeMessage(guard->What(), told.bytes, told.limit, true),
                                    ui::MsgKind::Warning, ui::MsgButton::OK);
            edit->setFocus();
            return false;
        }
    }
    return true;
}

void HoldsNoField(QWidget& box) { box.setProperty(kHoldsNoField, true); }

void MarkField(QWidget& box, std::string_view table, std::string_view field, std::size_t limit, bool bytes) {
    box.setProperty(kFieldTable, QString::fromUtf8(table.data(), static_cast<qsizetype>(table.size())));
    box.setProperty(kFieldName, QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())));
    box.setProperty(kFieldLimit, QVariant::fromValue<qulonglong>(limit));
    box.setProperty(kFieldLimitBytes, bytes);
}

}  // namespace qor::core
