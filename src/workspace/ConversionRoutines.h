// What the conversion routines of the three eras share: SQL on the work directory with bound values,
// tables opened there, and the registration of each era's routines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/MessageList.h"
#include "workspace/ProjectConversion.h"

namespace qor::workspace::conversion {

// A statement on the work directory; values are bound by position (?1, ?2, ...). The rows changed.
std::int64_t Exec(TProjectConversion& c, const std::string& sql, const std::vector<db::Value>& params = {});
// The first column of the first row; NULL when there is none.
db::Value Scalar(TProjectConversion& c, const std::string& sql, const std::vector<db::Value>& params = {});
// A table of the work directory, filtered when a filter is given, opened and on its first row.
std::unique_ptr<db::Table> OpenWork(TProjectConversion& c, std::string_view table,
                                    const std::string& filter = {});
bool WorkTableExists(TProjectConversion& c, std::string_view table);
bool HasField(TProjectConversion& c, std::string_view table, std::string_view field);
// The work directory as the table layer names its database.
inline std::string WorkDb(TProjectConversion& c) { return c.WorkDirectory().string(); }

// The detectors 03.40.00 gives the default personality code 1.
inline constexpr const char* kNoPersonalityCode =
    "(\"Personality Code\" IS NULL OR \"Personality Code\" = 0)";

// Each name in turn while every one before succeeded; false at the first that fails.
bool RestructureChain(TProjectConversion& c, const std::vector<std::string>& tables);

// Changes the type (and size) of one field, converting its values through their text (a BLOB takes the
// text's bytes); the table is built aside and swapped in whole. Nothing happens when the field has that
// type already or does not exist.
void ChangeFieldType(TProjectConversion& c, std::string_view table, std::string_view field,
                     db::FieldType type, int size);

// A field's new definition: an empty name, no type or a size of 0 leave that property as it is.
struct FieldRedefinition {
    std::string name;
    std::optional<db::FieldType> type;
    int size = 0;
};
// Changes one field of an open table in place, values carried through their text; the table ends
// closed. Raises "Table must be opened to restructure" for a closed table and "Table must be opened
// exclusively to restructure" for a shared one, before anything changes.
void ChangeField(db::Table& table, std::string_view field, const FieldRedefinition& change,
                 db::Session& session = db::Session::Default());

// The Corvel groups and group objects of every card brought up to date in one transaction.
void UpdateCorvelCards(TProjectConversion& c, const std::vector<std::pair<int, int>>& cards);

// The edition's names of the loop-controller device types 93, 89, 68 and 69.
std::string LoopControllerModelName(int devTypeIndex, int editionNumber);

// Reloads the open project's settings when the program holds them.
void ReloadProjectSettings(TProjectConversion& c);

// The single text of an older program's location message as the entries of a message list: entry 3 the
// four-character code after a leading '#', entry 1 the two display lines, entry 0 what follows them.
helper::MsgStringList ConvertLocationMessage(std::string text);

void RegisterEarlySteps(ConversionRoutineRegistry& routines);   // up to 01.50.51
void RegisterAccessSteps(ConversionRoutineRegistry& routines);  // 03.00.00 to 03.40.00
void RegisterLateSteps(ConversionRoutineRegistry& routines);    // 03.50.00 to 03.83.00

}  // namespace qor::workspace::conversion
