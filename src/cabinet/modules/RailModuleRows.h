// What the settings windows of the rail modules share: the module's own DOV.DB row, the caption made of
// its type and label, the label characters typed into their grids, and bound-value statement helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::cabinet {

// The module row of a slot (DOV.DB) as the settings windows read it.
struct RailModuleRow {
    int cabinet = 0;
    int slot = 0;
    std::string flag;
    std::string type;
    std::string label;
    std::optional<int> param1;  // empty: the field is NULL
    std::optional<int> param2;
};

// The slot's module whose type the predicate accepts (a slot may hold rows of both layers); throws
// std::runtime_error naming the slot when there is none.
RailModuleRow ReadRailModule(int cabinet, int slot, const std::function<bool(std::string_view)>& isType,
                             db::Session& session);
// "Param 1" and "Param 2" of that row; an empty optional writes NULL.
void WriteRailModuleParams(const RailModuleRow& row, std::optional<int> param1, std::optional<int> param2,
                           db::Session& session);

// The type, " - " and the label when the module has one, else the type alone.
std::string RailModuleCaption(std::string_view type, std::string_view label);

// What a character typed into a label cell becomes: blank "_", "#" and "*" "@", "'" and "`" ".", "<", "["
// and "{" "(", ">", "]" and "}" ")"; the others stay.
char RailLabelChar(char c);
std::string RailLabel(std::string_view text);

// The "Device Type" of a (Tav Index, CCU Index) pair: the row of both indexes, else the first row of the
// Tav Index; empty when the library has neither.
std::string DeviceTypeName(int tavIndex, int ccuIndex, db::Session& session);

// Statement helpers with values bound in order (?1, ?2, ...).
std::unique_ptr<db::Query> SelectBound(std::string_view alias, const std::string& sql,
                                       const std::vector<db::Value>& params, db::Session& session);
std::int64_t ExecBoundSql(std::string_view alias, const std::string& sql,
                          const std::vector<db::Value>& params, db::Session& session);
// A field as an integer, 0 for NULL.
int IntField(db::Query& q, int index);
// The work database's table files, for a transaction that names what it writes.
std::vector<std::filesystem::path> WorkTableFiles(std::initializer_list<const char*> tables,
                                                  db::Session& session);

}  // namespace qor::cabinet
