// Typed text through the project's code page, for the windows.
#include "core/forms/TypedTextGuard.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>
#include <algorithm>
#include <memory>

#include "core/ProjectCodePage.h"
#include "core/TypedText.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace {

// A refusal told beside the field, once the event being handled is done: for what a window does with a
// cell's new text, which runs inside the grid's closing of its editor, so that the notice stands beside
// the grid the keyboard goes back to.
void TellWhenHandled(std::string message, ui::MsgKind kind) {
    auto tell = [message = std::move(message), kind] { ui::Prompt().Notice(message, kind); };
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(tell), Qt::QueuedConnection);
    else
        tell();
}

// `at`, or the character before it where `at` would split a surrogate pair.
int PairStart(const QString& text, int at) {
    return at > 0 && at < text.size() && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate() ? at - 1
                                                                                                     : at;
}

// Typed and pasted text goes through validate(), which may change it: characters the code page cannot
// hold are taken out (the rest is kept), and of a change that makes the text too long the characters
// typed or pasted last are taken back until it fits, as if the keys had been typed one by one. Either is
// told beside the field, which keeps the keyboard: the keys that follow go on into it.
class CodePageValidator final : public QValidator {
  public:
    CodePageValidator(std::size_t maxLength, QString held, QObject* parent)
        : QValidator(parent), maxLength_(maxLength), held_(std::move(held)) {}

    State validate(QString& input, int& pos) const override {
        const std::string codePage = ProjectCodePageName();
        std::string told;
        HeldText held = core::HoldInCodePage(input.toStdString(), codePage);
        if (!held.refused.empty()) {
            const QString kept = QString::fromStdString(held.kept);
            pos = std::max(0, pos - static_cast<int>(input.size() - kept.size()));
            input = kept;
            told = UnholdableCharacterMessage(held.refused, codePage);
        }
        if (held.length > maxLength_) {
            // What this change added lies just before the cursor; the text held before it fitted.
            const int added = pos - InsertedFrom(input, pos);
            const auto fits = [&](int taken) {
                QString rest = input;
                rest.remove(pos - taken, taken);
                return core::HoldInCodePage(rest.toStdString(), codePage).length <= maxLength_;
            };
            if (added <= 0 || !fits(added)) {
                if (!told.empty()) Tell(told);
                Tell(TooLongTextMessage(maxLength_));
                return Invalid;
            }
            // The fewest characters taken back that make it fit.
            int low = 1, high = added;
            while (low < high) {
                const int mid = low + (high - low) / 2;
                if (fits(mid))
                    high = mid;
                else
                    low = mid + 1;
            }
            const int from = PairStart(input, pos - low);
            const QString refused = input.mid(from, pos - from);
            const bool whole = from <= pos - added;
            input.remove(from, pos - from);
            pos = from;
            if (!told.empty()) told += "\n";
            // A hidden text's characters are not shown beside it.
            const auto* edit = qobject_cast<const QLineEdit*>(parent());
            const bool hidden = edit && edit->echoMode() != QLineEdit::Normal;
            told += whole    ? TooLongTextMessage(maxLength_)
                    : hidden ? CutTextMessage(maxLength_, {})
                             : CutTextMessage(maxLength_, refused.toStdString());
        }
        if (!told.empty()) Tell(told);
        held_ = input;
        return Acceptable;
    }

  private:
    // Where the text the change put before the cursor begins: what follows the cursor is the end of the
    // text held before, and what comes before the change is the start they share. A selection typed or
    // pasted over is so told apart from the text kept.
    int InsertedFrom(const QString& input, int pos) const {
        const QString after = input.mid(pos);
        if (!held_.endsWith(after)) return std::max(0, pos - static_cast<int>(input.size() - held_.size()));
        const qsizetype before = held_.size() - after.size();
        int from = 0;
        while (from < before && from < pos && held_[from] == input[from]) ++from;
        return from;
    }

    static void Tell(const std::string& message) { ui::Prompt().Notice(message, ui::MsgKind::Warning); }

    std::size_t maxLength_;
    // The text last accepted, to tell what a change added.
    mutable QString held_;
};

class CodePageCellDelegate final : public QStyledItemDelegate {
  public:
    CodePageCellDelegate(std::size_t maxLength, QAbstractItemView* view)
        : QStyledItemDelegate(view), maxLength_(maxLength), view_(view) {}
    // The cells are painted as the grid paints its others (its title row in the title colours).
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (QAbstractItemDelegate* own = view_->itemDelegate(); own && own != this)
            own->paint(painter, option, index);
        else
            QStyledItemDelegate::paint(painter, option, index);
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) HoldInCodePage(*edit, maxLength_);
        return editor;
    }

  private:
    std::size_t maxLength_;
    QAbstractItemView* view_;
};

}  // namespace

void HoldInCodePage(QLineEdit& edit, std::size_t maxLength) {
    edit.setMaxLength(32767);
    edit.setValidator(new CodePageValidator(maxLength, edit.text(), &edit));
}

void HoldCellsInCodePage(QAbstractItemView& view, int column, std::size_t maxLength) {
    view.setItemDelegateForColumn(column, new CodePageCellDelegate(maxLength, &view));
}

void HoldInCodePage(QPlainTextEdit& edit, bool keepingBytes) {
    QPointer<QPlainTextEdit> guarded(&edit);
    auto busy = std::make_shared<bool>(false);
    QObject::connect(
        edit.document(), &QTextDocument::contentsChange, &edit,
        [guarded, busy, keepingBytes](int position, int, int added) {
            if (*busy || !guarded || added <= 0) return;
            QTextCursor range(guarded->document());
            range.setPosition(position);
            const int end = std::min(position + added, guarded->document()->characterCount() - 1);
            range.setPosition(end, QTextCursor::KeepAnchor);
            // The document's own separators stand for line breaks.
            QString inserted = range.selectedText();
            inserted.replace(QChar::ParagraphSeparator, '\n');
            inserted.replace(QChar::LineSeparator, '\n');
            const std::string codePage = ProjectCodePageName();
            const HeldText held = core::HoldInCodePage(inserted.toStdString(), codePage, keepingBytes);
            if (held.refused.empty()) return;
            *busy = true;
            range.insertText(QString::fromStdString(held.kept));
            *busy = false;
            ui::Prompt().Notice(UnholdableCharacterMessage(held.refused, codePage), ui::MsgKind::Warning);
        });
}

std::optional<std::string> AcceptTypedText(const QString& text, std::size_t maxLength) {
    const std::string utf8 = text.toStdString();
    if (const std::string problem = TypedTextProblem(utf8, maxLength, ProjectCodePageName());
        !problem.empty()) {
        TellWhenHandled(problem, ui::MsgKind::Warning);
        return std::nullopt;
    }
    return utf8;
}

void ShowWhenHandled(const std::string& message, ui::MsgKind kind) { TellWhenHandled(message, kind); }

}  // namespace qor::core
