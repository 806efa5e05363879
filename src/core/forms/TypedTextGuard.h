// Typed text through the project's code page, for the windows: a character the code page cannot hold is
// refused with a message naming it, the characters it can hold are kept, and of a change that makes a text
// longer than its field only what fits is taken, with the limit named, never cut without a word.
//
// Every refusal is told as a notice beside the field (ui::IPrompt::Notice), never in a box: a box would
// take the keys the user goes on typing, and a grid would close the cell's editor under it, so that the
// next key replaced the whole cell. The field keeps the keyboard and what was typed.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Prompt.h"

class QAbstractItemView;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace qor::core {

// What a field does with each character typed or pasted into it, besides holding it in the code page: a
// label's key filter changes a blank into "_", a number's refuses a letter. Characters the field already
// held are left alone; a paste goes through it character by character, as the same keys typed would.
struct CharacterRule {
    // The character (UTF-8, one character) as the field takes it; empty when the field refuses it.
    std::function<std::string(std::string_view character)> take;
    // What the user is told of the characters refused by one change (UTF-8, in the order they came).
    std::function<std::string(const std::string& refused)> refusal;
    // The field's text is a value (a number, a phone number, hex digits): a key refused makes the whole
    // entry refused as the keyboard leaves the field or Enter takes it (InstallOneLineGuard), since what the
    // other keys left is no value the user typed.
    bool wholeValue = false;
};

// A rule from a key filter of the old kind, which changes a typed byte or refuses it by making it the null
// character: a character of several bytes is refused when any of its bytes is.
CharacterRule KeyFilterRule(std::function<void(char&)> keyFilter,
                            std::function<std::string(const std::string& refused)> refusal);

// Digits only, the others refused with `refusal`.
CharacterRule DigitsRule(std::function<std::string(const std::string& refused)> refusal);

// Guards the user's edits of `edit` (typing and pasting; texts the form sets are its own business).
// `maxLength` counts bytes of the code page, which is what the panel stores; the edit's own maximum is
// lifted so that it never cuts a paste short silently (a length past 32766, one less than a line can hold,
// is held to 32766). Held again, the new length and rule replace the old.
void HoldInCodePage(QLineEdit& edit, std::size_t maxLength, CharacterRule rule = {});

// A field whose value its window checks whole (a serial number, a time): every character stands as typed
// or pasted, on one line, up to `maxLength` characters (a change past them refused whole, never cut), so
// that the check judges what the user entered. A key dropped on the way, for the code page or a rule of
// the characters, would leave another value, which the check might take for a valid one.
void HoldWhole(QLineEdit& edit, std::size_t maxLength);

// The in-cell editor of a grid's column, held the same way: typing stops at the limit, with the message,
// instead of a longer text being refused whole when the cell is left.
void HoldCellsInCodePage(QAbstractItemView& view, int column, std::size_t maxLength, CharacterRule rule = {});

// The number fields (spin boxes) of every window in the process: a key or a pasted character a number
// field cannot take is told beside it instead of being dropped without a word, and a paste takes the
// characters the same keys typed would take instead of being ignored whole. Once per application.
void InstallNumberFieldGuard();

// A key refused in value field `field` (a line or a number field the window guards itself): told by the
// caller, and the whole entry refused as the keyboard leaves the field (see CharacterRule::wholeValue).
void RefuseEntryKey(QWidget& field, const QString& characters, const std::string& why);

// Every one-line field of every window in the process that holds no other rule of what it takes (a
// file's name, a search's words, an entry of a list): the tab and the line ends of a paste or a drop are
// left out and told beside it, as no key types them there. And a value field's entry of which a key was
// refused is refused whole (CharacterRule::wholeValue, number fields). Once per application.
void InstallOneLineGuard();

// What a number field says of the characters it refused.
std::string RefusedNumberMessage(const std::string& refused, long long minimum, long long maximum);

// The same for a multi-line text without a length limit (the rules); `keepingBytes` as in
// core::HoldInCodePage.
void HoldInCodePage(QPlainTextEdit& edit, bool keepingBytes = false);

// A text typed into a cell, checked before it is stored: the text, or nothing, the user being told why it
// was refused, beside the grid, once the change of the cell has been handled.
std::optional<std::string> AcceptTypedText(const QString& text, std::size_t maxLength);

// A message about what was just typed, told as a notice once the event being handled is done: for a
// window's handling of a cell's new text, which runs inside the grid's closing of its editor. With `about`,
// the notice stands by that field, wherever the keyboard has gone meanwhile (a field left empty).
void ShowWhenHandled(const std::string& message, ui::MsgKind kind, QWidget* about = nullptr);

}  // namespace qor::core
