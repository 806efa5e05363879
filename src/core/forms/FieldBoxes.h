// Text boxes held to the size of the table field they are stored in: a box never takes more than its
// field holds, so that what a window stores the program's own import and comparison take again.
//
// The size is the field's own, as its table file declares it (what the table engine holds every write
// to): an ALPHA field's characters, a memo's bytes. A one-line box is held in the project's code page to
// that many characters (or fewer, where the panel shows fewer), as core::HoldInCodePage holds it. A
// multi-line box refuses a change, typed, pasted or dropped, that would take its text past the field's
// bytes, telling the user beside it with the size and how to go on; OK refuses a text past it anyway (one
// the window set itself) with the same words in a box (FieldTextsFit).
//
// Each held box names its table, field and size in properties of its own, which the tests read to walk
// every box of every window at its field's size and one past it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/forms/TypedTextGuard.h"
#include "platform/db/Schema.h"

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace qor::db {
class Session;
}

namespace qor::core {

// The properties a held box carries: the table file and field it is stored in, and the most it takes
// (kFieldLimitBytes: in bytes of the stored text, else in characters).
inline constexpr const char* kFieldTable = "qorFieldTable";
inline constexpr const char* kFieldName = "qorFieldName";
inline constexpr const char* kFieldLimit = "qorFieldLimit";
inline constexpr const char* kFieldLimitBytes = "qorFieldLimitBytes";
// A one-line box whose text is stored in no table field (a search, a file's name, a filter), said so.
inline constexpr const char* kHoldsNoField = "qorHoldsNoField";
// A one-line box whose value its window checks whole against its field's form (core::HoldWhole).
inline constexpr const char* kHeldWhole = "qorHeldWhole";

// Field `field` of table file `table` in `alias` as the file declares it; none when the file or the field
// is not there (the box is then held to nothing of a field, and says so in the log).
std::optional<db::FieldDef> StoredField(std::string_view alias, std::string_view table,
                                        std::string_view field, db::Session& session);

// The most characters (ALPHA) or bytes (memo, blob) the field takes.
std::size_t FieldLimit(const db::FieldDef& field);

// Holds a one-line box to its field: core::HoldInCodePage with the field's characters, or `fewer` where the
// panel shows fewer (0: the field's own). The table is read through `session` (null: the default one).
void HoldToField(QLineEdit& edit, std::string_view alias, std::string_view table, std::string_view field,
                 std::size_t fewer = 0, CharacterRule rule = {}, db::Session* session = nullptr);

// How a multi-line box's text is stored: as the box holds it, or each of its lines ended by CR LF.
enum class StoredLineBreaks { AsTyped, CrLfEachLine };

// Holds a multi-line box to its memo field. `what` names the field in the user's words ("The Project
// Description").
void HoldToField(QPlainTextEdit& edit, std::string_view alias, std::string_view table, std::string_view field,
                 std::string what, StoredLineBreaks breaks = StoredLineBreaks::AsTyped,
                 db::Session* session = nullptr);

// The bytes `text` takes once stored from held box `edit` (its line breaks as the box stores them); the
// text's UTF-8 bytes for a box held to nothing.
std::size_t StoredTextBytes(const QPlainTextEdit& edit, const QString& text);

// Whether a paste of `text` into held box `edit` (over its selection) keeps it within its field; when it
// does not, the user is told. True for a box held to nothing.
bool FieldTakesPaste(QPlainTextEdit& edit, const QString& text);

// At OK: every held multi-line box of `window` keeps within its field. The first that does not is told in a
// box (its size and how to go on) and takes the keyboard; false then, and the window saves nothing.
bool FieldTextsFit(QWidget& window);

// Says that a box's text is stored in no table field (a search, a file's name or its own file, a filter).
void HoldsNoField(QWidget& box);

// Names the table and field a box that holds its text to `limit` by rules of its own is stored in (the
// panel's room for a message, counted as core::HoldInCodePage counts it), for the tests that walk it.
void MarkField(QWidget& box, std::string_view table, std::string_view field, std::size_t limit, bool bytes);

}  // namespace qor::core
