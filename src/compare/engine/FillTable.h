// The fillers of the result file's three lookup tables: at the start of every comparison each empties
// its table and fills it anew from the installation's library tables, so the report can turn the type,
// action and property identifiers of the result rows into texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qor::db {
class DatabaseFile;
class Table;
}  // namespace qor::db

namespace qor::compare {

class TConvert {
  public:
    TConvert() = default;
    virtual ~TConvert() = default;
    TConvert(const TConvert&) = delete;
    TConvert& operator=(const TConvert&) = delete;

    virtual bool Add(std::int32_t id, const std::string& text) = 0;
    virtual bool Output() = 0;

    // Opens a library table of the installation's GLOBAL directory read-only.
    static bool OpenTable(std::unique_ptr<db::Table>& table, std::string_view tableName);
    // Adds a row per library row from the current one on (ID from `idField`, or the running count
    // when it is empty), then frees the table.
    void FillTable(std::unique_ptr<db::Table>& table, std::string_view idField, std::string_view textField);

  protected:
    // Takes the session's open result file and empties `lookupTable`; false when there is none.
    bool Start(std::string_view lookupTable, const char* routine);

    db::DatabaseFile* FDatabase = nullptr;
    std::string FTable;
    std::int32_t FCount = 0;
};

class TDeviceConvert final : public TConvert {
  public:
    bool Add(std::int32_t id, const std::string& text) override;
    bool Output() override;

  private:
    // The library table of the rows being added: the report looks a type up in the table of its row's kind.
    int FTypeTable = 0;
};

class TActionConvert final : public TConvert {
  public:
    bool Add(std::int32_t id, const std::string& text) override;
    bool Output() override;
};

class TPropertyConvert final : public TConvert {
  public:
    bool Add(std::int32_t id, const std::string& text) override;
    bool Output() override;
};

}  // namespace qor::compare
