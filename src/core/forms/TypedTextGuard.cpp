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

// `busy`, when given, is true from the moment the message is queued until the user has acknowledged it:
// whoever queued it tells nothing more meanwhile. It outlives the edit that refused the key.
void TellWhenHandled(std::string message, ui::MsgKind kind, std::shared_ptr<bool> busy = nullptr) {
    if (busy) *busy = true;
    auto tell = [message = std::move(message), kind, busy] {
        struct Done {
            std::shared_ptr<bool> flag;
            ~Done() {
                if (flag) *flag = false;
            }
        } done{busy};
        ui::Prompt().MessageDlg(message, kind, ui::MsgButton::OK);
    };
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(tell), Qt::QueuedConnection);
    else
        tell();
}

// Typed and pasted text goes through validate(), which may change it: characters the code page cannot
// hold are taken out (the rest is kept), and a change that makes the text too long is refused whole,
// which the edit undoes: what was typed before the refused key stays.
class CodePageValidator final : public QValidator {
  public:
    CodePageValidator(std::size_t maxLength, QObject* parent) : QValidator(parent), maxLength_(maxLength) {}

    State validate(QString& input, int& pos) const override {
        const std::string codePage = ProjectCodePageName();
        const HeldText held = core::HoldInCodePage(input.toStdString(), codePage);
        if (held.length > maxLength_) {
            TellOnce(TooLongTextMessage(maxLength_));
            return Invalid;
        }
        if (!held.refused.empty()) {
            const QString kept = QString::fromStdString(held.kept);
            pos = std::max(0, pos - static_cast<int>(input.size() - kept.size()));
            input = kept;
            TellOnce(UnholdableCharacterMessage(held.refused, codePage));
        }
        return Acceptable;
    }

  private:
    // One refusal is one message, although the edit asks again while it waits or shows (the box takes
    // the keyboard from it, and the edit checks its text as it loses it).
    void TellOnce(const std::string& message) const {
        if (*telling_) return;
        TellWhenHandled(message, ui::MsgKind::Warning, telling_);
    }

    std::size_t maxLength_;
    std::shared_ptr<bool> telling_ = std::make_shared<bool>(false);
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
    edit.setValidator(new CodePageValidator(maxLength, &edit));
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
            TellWhenHandled(UnholdableCharacterMessage(held.refused, codePage), ui::MsgKind::Warning);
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
