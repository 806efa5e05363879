// Typed text through the project's code page, for the windows.
#include "core/forms/TypedTextGuard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>
#include <algorithm>
#include <memory>

#include "core/ProjectCodePage.h"
#include "core/TypedText.h"
#include "core/forms/ApplicationFilter.h"
#include "core/forms/FieldBoxes.h"
#include "core/forms/PasteGuard.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/QtPrompt.h"

namespace qor::core {

namespace {

// A refusal told beside the field, once the event being handled is done: for what a window does with a
// cell's new text, which runs inside the grid's closing of its editor, so that the notice stands beside
// the grid the keyboard goes back to.
void TellWhenHandled(std::string message, ui::MsgKind kind, QWidget* about = nullptr) {
    auto tell = [message = std::move(message), kind, about = QPointer<QWidget>(about)] {
        if (!about) {
            ui::Prompt().Notice(message, kind);
            return;
        }
        ui::NoticeField beside(*about);
        ui::Prompt().Notice(message, kind);
    };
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

// --- entries refused whole ---

// A field whose text is a value (a number, a phone number, a message's hex digits) refuses a key it cannot
// take, and tells it at once; the entry then is no value the user typed, and what the other keys left
// ("5551234" of "555X1234", 99 of "9X9") is not taken for one: as the keyboard leaves the field, or Enter
// takes its text, the whole entry is refused and told, the field holding again what it held when the user
// went into it.
constexpr const char* kWholeEntryInstalled = "qorWholeEntryGuard";
constexpr const char* kEntryValue = "qorEntryValue";
// Each refused key as "position<US>characters": where it stood in the text as typed, in the order typed.
constexpr const char* kRefusedKeys = "qorRefusedKeys";
constexpr const char* kRefusedWhy = "qorRefusedWhy";
constexpr QChar kKeySeparator{0x1f};

QLineEdit* LineOf(QSpinBox& box);

QString EntryText(QWidget& field) {
    if (auto* box = qobject_cast<QSpinBox*>(&field)) {
        QLineEdit* line = LineOf(*box);
        return line ? line->text() : box->text();
    }
    if (auto* line = qobject_cast<QLineEdit*>(&field)) return line->text();
    return {};
}

QVariant EntryValue(QWidget& field) {
    if (auto* box = qobject_cast<QSpinBox*>(&field)) return box->value();
    return EntryText(field);
}

// The refused keys forgotten: the entry goes on as the user begins it again.
void ForgetRefusedKeys(QWidget& field) {
    field.setProperty(kRefusedKeys, QVariant());
    field.setProperty(kRefusedWhy, QVariant());
}

void StartEntry(QWidget& field) {
    field.setProperty(kEntryValue, EntryValue(field));
    ForgetRefusedKeys(field);
}

// `characters` refused at `position` of the text typed so far; `before` is the field's value before the
// change, where the field was never entered (a window put the keyboard there without a focus event).
void RefuseEntryKey(QWidget& field, const QVariant& before, int position, const QString& characters,
                    const std::string& why) {
    if (!field.property(kEntryValue).isValid()) field.setProperty(kEntryValue, before);
    QStringList keys = field.property(kRefusedKeys).toStringList();
    // Where the key stood among the keys typed, the refused ones before it counted in.
    for (const QString& key : keys)
        position += static_cast<int>(key.mid(key.indexOf(kKeySeparator) + 1).size());
    keys.append(QString::number(position) + kKeySeparator + characters);
    field.setProperty(kRefusedKeys, keys);
    if (!field.property(kRefusedWhy).isValid()) field.setProperty(kRefusedWhy, QString::fromStdString(why));
}

// The entry refused whole, when a key of it was: the field holds its value from before again, and the user
// is told, beside it. True when it was.
bool RefuseWholeEntry(QWidget& field) {
    const QStringList keys = field.property(kRefusedKeys).toStringList();
    if (keys.isEmpty()) return false;
    QString typed = EntryText(field);
    for (const QString& key : keys) {
        const qsizetype separator = key.indexOf(kKeySeparator);
        const int at = std::clamp(key.left(separator).toInt(), 0, static_cast<int>(typed.size()));
        typed.insert(at, key.mid(separator + 1));
    }
    const std::string why = field.property(kRefusedWhy).toString().toStdString();
    const QVariant entry = field.property(kEntryValue);
    if (auto* box = qobject_cast<QSpinBox*>(&field))
        box->setValue(entry.toInt());
    else if (auto* line = qobject_cast<QLineEdit*>(&field))
        line->setText(entry.toString());
    StartEntry(field);
    ShowWhenHandled(RefusedEntryMessage(typed.toStdString(), EntryText(field).toStdString(), why),
                    ui::MsgKind::Warning, &field);
    return true;
}

// The field a key or the keyboard's leaving is about: a line or a number field, a number field's own line
// standing for it.
QWidget* EntryField(QObject* watched) {
    if (auto* box = qobject_cast<QSpinBox*>(watched)) return box;
    auto* line = qobject_cast<QLineEdit*>(watched);
    if (!line) return nullptr;
    if (auto* box = qobject_cast<QSpinBox*>(line->parentWidget()); box && LineOf(*box) == line) return box;
    return line;
}

class WholeEntryFilter final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::KeyPress &&
            type != QEvent::KeyRelease)
            return false;
        QWidget* field = EntryField(watched);
        if (!field) return false;
        if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
            // A notice or a menu over the window, or another window taking the keyboard, leaves the user in
            // the field and the entry going on.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::PopupFocusReason) return false;
            const bool pending = field->property(kRefusedKeys).isValid();
            if (reason == Qt::ActiveWindowFocusReason) {
                // Back in the window: an entry under way goes on; otherwise one begins with what it holds.
                if (type == QEvent::FocusIn && !pending) StartEntry(*field);
                return false;
            }
            if (type == QEvent::FocusIn)
                StartEntry(*field);
            else
                RefuseWholeEntry(*field);
            return false;
        }
        if (!field->property(kRefusedKeys).isValid()) return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (type == QEvent::KeyRelease) {
            // Deleted back past the first refused key, the text is an entry begun again.
            const QStringList keys = field->property(kRefusedKeys).toStringList();
            if (!keys.isEmpty() &&
                EntryText(*field).size() < keys.front().section(kKeySeparator, 0, 0).toInt())
                ForgetRefusedKeys(*field);
            return false;
        }
        if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
            // Enter takes the field's text: the entry is refused first, so that nothing takes what is left.
            RefuseWholeEntry(*field);
            return false;
        }
        // The whole text typed over is an entry begun again.
        QLineEdit* line = qobject_cast<QLineEdit*>(field);
        if (auto* box = qobject_cast<QSpinBox*>(field)) line = LineOf(*box);
        if (line && !key.text().isEmpty() && line->hasSelectedText() && line->selectedText() == line->text())
            ForgetRefusedKeys(*field);
        return false;
    }
};

// Typed and pasted text goes through validate(), which may change it: characters the code page cannot
// hold are taken out (the rest is kept), and of a change that makes the text too long the characters
// typed or pasted last are taken back until it fits, as if the keys had been typed one by one. Either is
// told beside the field, which keeps the keyboard: the keys that follow go on into it.
//
// Without a code page (`holding` false) it only keeps a one-line field to one line: the guard every line
// the program does not hold otherwise gets (file names, numbers typed as text, a search's words).
class CodePageValidator final : public QValidator {
  public:
    CodePageValidator(std::size_t maxLength, CharacterRule rule, QString held, QObject* parent,
                      bool holding = true)
        : QValidator(parent),
          maxLength_(maxLength),
          rule_(std::move(rule)),
          held_(std::move(held)),
          holding_(holding) {}

    State validate(QString& input, int& pos) const override {
        // A text the form sets (the edit then counts as unmodified) is the form's business, and so is what
        // InsertAsTyped has already held.
        if (const auto* edit = qobject_cast<const QLineEdit*>(parent());
            passing_ || (edit && !edit->isModified())) {
            held_ = input;
            return Acceptable;
        }
        return Check(input, pos);
    }

    // The text the field now holds, set by the form or accepted from the user.
    void Hold(const QString& text) const { held_ = text; }

    // `inserted` typed or pasted into `edit` as its keys would put it: over the selection, at the cursor.
    // When the guard takes less than all of it, what it takes is inserted as the field's own change, which
    // the field's undo takes back (a text the validator rewrites would empty the field's undo history);
    // true then, the event that brought it being handled. False when the field takes it all as it comes.
    bool InsertAsTyped(QLineEdit& edit, const QString& inserted) const {
        if (inserted.isEmpty() || edit.isReadOnly()) return false;
        const QString before = edit.text();
        const int from = edit.hasSelectedText() ? edit.selectionStart() : edit.cursorPosition();
        const int replaced = edit.hasSelectedText() ? static_cast<int>(edit.selectedText().size()) : 0;
        QString text = before;
        text.replace(from, replaced, inserted);
        int pos = from + static_cast<int>(inserted.size());
        held_ = before;
        if (Check(text, pos) == Invalid) return true;
        const QString prefix = before.left(from);
        const QString suffix = before.mid(from + replaced);
        if (!text.startsWith(prefix) || !text.endsWith(suffix) || text.size() < prefix.size() + suffix.size())
            return false;
        const QString taken = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
        if (taken == inserted) return false;
        passing_ = true;
        edit.insert(taken);
        passing_ = false;
        return true;
    }

  protected:
    // Typed and pasted text reaches the field through InsertAsTyped: what it refuses never stands in the
    // field, and the field's undo keeps its history.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = qobject_cast<QLineEdit*>(parent());
        if (watched != edit || event->type() != QEvent::KeyPress || !edit->isEnabled()) return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.matches(QKeySequence::Paste)) {
            const QClipboard* clipboard = QGuiApplication::clipboard();
            const QClipboard::Mode mode = clipboard && clipboard->supportsSelection() &&
                                                  key.key() == Qt::Key_Insert &&
                                                  key.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)
                                              ? QClipboard::Selection
                                              : QClipboard::Clipboard;
            return clipboard && InsertAsTyped(*edit, clipboard->text(mode));
        }
        const QString typed = key.text();
        if (typed.isEmpty() || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        if (!typed[0].isPrint() && !typed[0].isHighSurrogate()) return false;
        return InsertAsTyped(*edit, typed);
    }

  private:
    State Check(QString& input, int& pos) const {
        bool nothingTaken = false;
        std::string told = ApplyRule(input, pos, nothingTaken);
        // A change the rule takes nothing of leaves the field as it was: a refused key typed over a selection
        // does not delete it.
        if (nothingTaken) {
            if (!told.empty()) Tell(told);
            return Invalid;
        }
        if (!holding_) {
            // A value checked whole is never cut: a change past its room is refused as it is.
            if (maxLength_ > 0 && static_cast<std::size_t>(input.size()) > maxLength_) {
                if (!told.empty()) Tell(told);
                Tell(TooLongTextMessage(maxLength_));
                return Invalid;
            }
            if (!told.empty()) Tell(told);
            held_ = input;
            return Acceptable;
        }
        const std::string codePage = ProjectCodePageName();
        HeldText held = core::HoldInCodePage(input.toStdString(), codePage);
        if (!held.refused.empty()) {
            const QString kept = QString::fromStdString(held.kept);
            pos = std::max(0, pos - static_cast<int>(input.size() - kept.size()));
            input = kept;
            if (!told.empty()) told += "\n";
            told += UnholdableCharacterMessage(held.refused, codePage);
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

    // The field's own rule over the characters this change put before the cursor, once the tab and the line
    // ends (of a paste: no key types them into one line) are left out: each taken as the rule takes it, or
    // left out. What the user is told of those left out; empty when none was. `nothingTaken`: the change
    // brought characters and none of them was taken.
    std::string ApplyRule(QString& input, int& pos, bool& nothingTaken) const {
        const int from = InsertedFrom(input, pos);
        const QString added = input.mid(from, pos - from);
        QString taken;
        std::string lineEnds, refused;
        for (int i = 0; i < added.size(); ++i) {
            const int n = added[i].isHighSurrogate() && i + 1 < added.size() ? 2 : 1;
            const std::string character = added.mid(i, n).toStdString();
            i += n - 1;
            if (IsOneLineRefused(character)) {
                lineEnds += character;
                continue;
            }
            if (!rule_.take) {
                taken += QString::fromStdString(character);
                continue;
            }
            const std::string kept = rule_.take(character);
            if (kept.empty())
                refused += character;
            else
                taken += QString::fromStdString(kept);
        }
        if (taken != added) {
            input.replace(from, static_cast<int>(added.size()), taken);
            pos = from + static_cast<int>(taken.size());
        }
        nothingTaken = !added.isEmpty() && taken.isEmpty();
        std::string told = OneLineRefusalMessage(lineEnds);
        if (!refused.empty() && rule_.refusal) {
            if (!told.empty()) told += "\n";
            told += rule_.refusal(refused);
        }
        if (!refused.empty() && rule_.wholeValue)
            if (auto* edit = qobject_cast<QLineEdit*>(parent()))
                RefuseEntryKey(*edit, held_, pos, QString::fromStdString(refused),
                               rule_.refusal ? rule_.refusal(refused) : std::string());
        return told;
    }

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
    CharacterRule rule_;
    // The text last accepted, to tell what a change added.
    mutable QString held_;
    bool holding_;
    // While InsertAsTyped puts in what it has held.
    mutable bool passing_ = false;
};

class CodePageCellDelegate final : public QStyledItemDelegate {
  public:
    CodePageCellDelegate(std::size_t maxLength, CharacterRule rule, QAbstractItemView* view)
        : QStyledItemDelegate(view), maxLength_(maxLength), rule_(std::move(rule)), view_(view) {}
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
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) HoldInCodePage(*edit, maxLength_, rule_);
        return editor;
    }

  private:
    std::size_t maxLength_;
    CharacterRule rule_;
    QAbstractItemView* view_;
};

// --- one-line fields ---

constexpr const char* kOneLineGuardInstalled = "qorOneLineGuard";

// Each line is given its guard as it is first shown (its window has set its own rule by then) or, were it
// never shown, as it gets the keyboard.
class OneLineFilter final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Polish && event->type() != QEvent::FocusIn) return false;
        auto* line = qobject_cast<QLineEdit*>(watched);
        if (!line || line->validator()) return false;
        auto* validator = new CodePageValidator(0, {}, line->text(), line, false);
        line->setValidator(validator);
        line->installEventFilter(validator);
        QObject::connect(line, &QLineEdit::textChanged, validator,
                         [validator](const QString& text) { validator->Hold(text); });
        return false;
    }
};

// --- number fields ---

constexpr const char* kNumberGuardInstalled = "qorNumberFieldGuard";

// The line a spin box edits its text in (a child it keeps to itself).
QLineEdit* LineOf(QSpinBox& box) { return box.findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly); }

// Whether the box takes `typed` where a key would put it: at the cursor, over the selection.
bool NumberTakes(QSpinBox& box, QLineEdit& line, const QString& typed) {
    QString text = line.text();
    const bool selected = line.hasSelectedText();
    const int from = selected ? line.selectionStart() : line.cursorPosition();
    text.replace(from, selected ? line.selectedText().size() : 0, typed);
    int pos = from + static_cast<int>(typed.size());
    return static_cast<const QAbstractSpinBox&>(box).validate(text, pos) != QValidator::Invalid;
}

void TellNumberRefused(QSpinBox& box, const QString& refused) {
    const std::string why = RefusedNumberMessage(refused.toStdString(), box.minimum(), box.maximum());
    ui::Prompt().Notice(why, ui::MsgKind::Warning);
    QLineEdit* line = LineOf(box);
    const int at = !line                     ? 0
                   : line->hasSelectedText() ? static_cast<int>(line->selectionStart())
                                             : line->cursorPosition();
    RefuseEntryKey(box, box.value(), at, refused, why);
}

// The clipboard's characters put in one by one, as typed: those a key could not type are left out and
// told, while the box keeps the keyboard.
void PasteNumberAsTyped(QSpinBox& box) {
    QLineEdit* line = LineOf(box);
    if (!line || box.isReadOnly() || !box.isEnabled()) return;
    const QString pasted = QGuiApplication::clipboard()->text();
    QString refused;
    for (int i = 0; i < pasted.size(); ++i) {
        const int n = pasted[i].isHighSurrogate() && i + 1 < pasted.size() ? 2 : 1;
        const QString character = pasted.mid(i, n);
        i += n - 1;
        if (character[0].unicode() < 0x20) continue;  // the line ends and tabs of a copied cell
        if (NumberTakes(box, *line, character)) {
            line->insert(character);
        } else {
            refused += character;
        }
    }
    if (!refused.isEmpty()) TellNumberRefused(box, refused);
}

class NumberFieldFilter final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* menu = qobject_cast<QMenu*>(watched)) RerouteContextPaste(*menu);
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        auto* box = qobject_cast<QSpinBox*>(watched);
        if (!box || box->isReadOnly()) return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.matches(QKeySequence::Paste)) {
            PasteNumberAsTyped(*box);
            return true;
        }
        const QString typed = key.text();
        if (typed.isEmpty() || !typed[0].isPrint() ||
            (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        QLineEdit* line = LineOf(*box);
        if (!line || NumberTakes(*box, *line, typed)) return false;
        TellNumberRefused(*box, typed);
        return true;
    }

  private:
    // A number field's own context menu pastes as Ctrl+V does.
    static void RerouteContextPaste(QMenu& menu) {
        QWidget* line = menu.parentWidget();
        auto* box = line ? qobject_cast<QSpinBox*>(line->parentWidget()) : nullptr;
        if (!box || LineOf(*box) != line) return;
        ReroutePasteEntry(menu, *box, [target = QPointer<QSpinBox>(box)] {
            if (target) PasteNumberAsTyped(*target);
        });
    }
};

}  // namespace

CharacterRule KeyFilterRule(std::function<void(char&)> keyFilter,
                            std::function<std::string(const std::string& refused)> refusal) {
    return {[keyFilter = std::move(keyFilter)](std::string_view character) {
                std::string bytes(character);
                for (char& k : bytes) {
                    keyFilter(k);
                    if (k == '\0') return std::string();
                }
                return bytes;
            },
            std::move(refusal)};
}

CharacterRule DigitsRule(std::function<std::string(const std::string& refused)> refusal) {
    return {[](std::string_view character) {
                return character.size() == 1 && character[0] >= '0' && character[0] <= '9'
                           ? std::string(character)
                           : std::string();
            },
            std::move(refusal), true};
}

void HoldInCodePage(QLineEdit& edit, std::size_t maxLength, CharacterRule rule) {
    // A line holds at most 32767 characters and cuts a longer paste to them before any guard sees it: held
    // to one less, it shows the guard every paste past its size, which is then told.
    constexpr std::size_t kLongestLine = 32767;
    maxLength = std::min(maxLength, kLongestLine - 1);
    edit.setMaxLength(static_cast<int>(kLongestLine));
    // The most the line takes, for the tests that walk every box (HoldToField adds its table and field).
    edit.setProperty(kFieldLimit, QVariant::fromValue<qulonglong>(maxLength));
    edit.setProperty(kFieldLimitBytes, false);
    // Held again with another length or rule (a choice elsewhere in the window changed them): the new guard
    // takes the place of the old one.
    auto* previous = dynamic_cast<CodePageValidator*>(const_cast<QValidator*>(edit.validator()));
    auto* validator = new CodePageValidator(maxLength, std::move(rule), edit.text(), &edit);
    edit.setValidator(validator);
    edit.installEventFilter(validator);
    delete previous;
    // A text the form sets is where the user's next change starts from.
    QObject::connect(&edit, &QLineEdit::textChanged, validator,
                     [validator](const QString& text) { validator->Hold(text); });
}

void HoldWhole(QLineEdit& edit, std::size_t maxLength) {
    edit.setMaxLength(32767);
    // Its window's check holds it to its field's form, whatever its room.
    edit.setProperty(kHeldWhole, true);
    auto* previous = dynamic_cast<CodePageValidator*>(const_cast<QValidator*>(edit.validator()));
    auto* validator = new CodePageValidator(maxLength, {}, edit.text(), &edit, false);
    edit.setValidator(validator);
    edit.installEventFilter(validator);
    delete previous;
    QObject::connect(&edit, &QLineEdit::textChanged, validator,
                     [validator](const QString& text) { validator->Hold(text); });
}

void HoldCellsInCodePage(QAbstractItemView& view, int column, std::size_t maxLength, CharacterRule rule) {
    view.setItemDelegateForColumn(column, new CodePageCellDelegate(maxLength, std::move(rule), &view));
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

void ShowWhenHandled(const std::string& message, ui::MsgKind kind, QWidget* about) {
    TellWhenHandled(message, kind, about);
}

std::string RefusedNumberMessage(const std::string& refused, long long minimum, long long maximum) {
    return Quoted(refused) + " was not accepted: this field takes a number from " + std::to_string(minimum) +
           " to " + std::to_string(maximum) + ".";
}

void InstallOneLineGuard() {
    InstallApplicationFilterOnce<OneLineFilter>(kOneLineGuardInstalled);
    InstallApplicationFilterOnce<WholeEntryFilter>(kWholeEntryInstalled);
}

void InstallNumberFieldGuard() {
    InstallApplicationFilterOnce<NumberFieldFilter>(kNumberGuardInstalled);
    InstallApplicationFilterOnce<WholeEntryFilter>(kWholeEntryInstalled);
}

void RefuseEntryKey(QWidget& field, const QString& characters, const std::string& why) {
    QLineEdit* line = qobject_cast<QLineEdit*>(&field);
    const int at = !line                     ? 0
                   : line->hasSelectedText() ? static_cast<int>(line->selectionStart())
                                             : line->cursorPosition();
    RefuseEntryKey(field, EntryValue(field), at, characters, why);
}

}  // namespace qor::core
