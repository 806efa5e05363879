// A table cursor in the manner of the old engine's table component: open by alias and file name, fields
// by name, order by the primary key or a named index, key look-up, ranges, filters, master/detail links,
// bookmarks, append/insert/edit/post/cancel/delete.
//
// Rows are fetched in batches by key; a filtered table collects the identities of the rows that pass once,
// at First or Last, by the plan SQLite finds best for the filter, and reads them in batches. A change made
// through the session (any Table or Query) is seen at the next move. A change made by another process is
// seen by every call that reads anew (First, Last, FindKey, FindNearest, Locate, Refresh, and a move past
// the rows already fetched). No call leaves a read lock behind unless the session's ReadScope holds one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Errors.h"
#include "platform/db/Filter.h"
#include "platform/db/Schema.h"
#include "platform/db/Session.h"
#include "platform/db/TableOwners.h"
#include "platform/db/Value.h"

namespace qor::db {

enum class DataSetState { Inactive, Browse, Edit, Insert };

// Brings a value to the field's stored form, or refuses it with EFieldValueError naming the table and
// the field: what every post and insert of the table layer checks. For writers that bind values to
// statements of their own.
Value NormalizeForField(const std::string& table, const FieldDef& f, const Value& in);

class RecordSource;

// A field of the current record of a Table or Query.
class Field {
  public:
    const FieldDef& Def() const { return *def_; }
    const std::string& FieldName() const { return def_->name; }
    FieldType DataType() const { return def_->type; }
    int Size() const { return def_->size; }
    int Index() const { return index_; }

    bool IsNull() const;
    const Value& AsValue() const;
    std::string AsString() const;  // NULL reads as ""; logical as "True"/"False"
    std::int64_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    Date AsDate() const;  // NULL reads as a zero Date
    Time AsTime() const;
    TimeStamp AsDateTime() const;
    Bytes AsBytes() const;

    // Setters check the value against the field (range, size, type) and raise EFieldValueError.
    void SetValue(const Value& value);
    void SetAsString(std::string_view value);  // converted by the field's type
    void SetAsInteger(std::int64_t value);
    void SetAsFloat(double value);
    void SetAsBoolean(bool value);
    void SetAsDate(const Date& value);
    void SetAsTime(const Time& value);
    void SetAsDateTime(const TimeStamp& value);
    void SetAsBytes(const Bytes& value);
    void Clear();

    // Blobs and memos as byte streams.
    void SaveToStream(std::ostream& out) const;
    void LoadFromStream(std::istream& in);

  private:
    friend class RecordSource;
    Field(RecordSource* owner, const FieldDef* def, int index) : owner_(owner), def_(def), index_(index) {}
    RecordSource* owner_;
    const FieldDef* def_;
    int index_;
};

// What Table and Query share: the fields of a current record.
class RecordSource {
  public:
    virtual ~RecordSource();
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    Field& Fields(int index);
    Field& FieldByName(std::string_view name);  // without regard to case; EDatabaseError when absent
    Field* FindField(std::string_view name);
    virtual const std::string& Name() const = 0;

  protected:
    friend class Field;
    void BuildFields(const std::vector<FieldDef>& defs);
    virtual const Value& CurrentValue(int index) const = 0;
    virtual void StoreValue(int index, Value value);
    std::vector<FieldDef> fieldDefs_;
    std::vector<std::unique_ptr<Field>> fields_;
};

using Bookmark = std::int64_t;

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;  // text values compare as prefixes
};                            // a row's identity; 0 is none

class Table : public RecordSource {
  public:
    explicit Table(Session& session = Session::Default());
    Table(std::string_view databaseName, std::string_view tableName, Session& session = Session::Default());
    ~Table() override;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Where the table is: an alias or a directory, and a file name (".DB" optional, any letter case).
    void SetDatabaseName(std::string_view aliasOrDirectory);
    void SetTableName(std::string_view fileName);
    const std::string& DatabaseName() const { return databaseName_; }
    const std::string& TableName() const { return tableName_; }
    void SetReadOnly(bool readOnly);
    void SetExclusive(bool exclusive);
    bool ReadOnly() const { return readOnly_; }
    bool Exclusive() const { return exclusive_; }

    bool Exists() const;
    std::filesystem::path FilePath() const;
    void Open();
    // Opens the table read-only; false, and nothing opened, when its file is missing (a table a
    // project may not have).
    bool OpenReadOnlyIfExists();
    void Close();
    bool Active() const { return state_ != DataSetState::Inactive; }
    DataSetState State() const { return state_; }
    const TableDef& Def() const;  // the layout read from the file
    const std::string& Name() const override;

    // Order: "" is the primary key (entry order for an unkeyed table); otherwise a secondary index.
    void SetIndexName(std::string_view indexName);
    // Order by fields ("A;B"), which need not form an index; clears the index name.
    void SetIndexFieldNames(std::string_view fieldNames);
    std::vector<std::string> IndexFields() const;

    // Navigation
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty();
    std::int64_t RecordCount();  // rows that pass the filters, range and master link
    void Refresh();

    // Keys: values for the leading fields of the current order.
    bool FindKey(const std::vector<Value>& keyValues);
    void FindNearest(const std::vector<Value>& keyValues);
    // Locate by any fields ("A;B"), in the current order's sequence.
    bool Locate(std::string_view fieldNames, const std::vector<Value>& values, LocateOptions options = {});
    void SetRange(const std::vector<Value>& start, const std::vector<Value>& end);
    void CancelRange();

    // Filters: a filter text in the old engine's syntax, applied while Filtered is set, and a record
    // filter predicate applied on top.
    void SetFilter(std::string_view filterText);
    const std::string& Filter() const { return filterText_; }
    void SetFiltered(bool filtered);
    bool Filtered() const { return filtered_; }
    void SetFilterOptions(FilterOptions options);
    void SetOnFilterRecord(std::function<bool(Table&)> predicate);

    // Master/detail: this table shows only rows whose IndexFieldNames match the master's MasterFields.
    // A detail follows its master to its first matching row when it is next used (a field, Eof, a move),
    // not at every move of the master, so walking a master past rows whose details nobody reads costs no
    // read of them. A detail with an AfterScroll handler (or with one further down its chain) follows at
    // once, so the handler still runs at each move of the master.
    void SetMasterSource(Table* master, std::string_view masterFields);
    Table* MasterSource() const;  // the master this table follows (nullptr: none)

    // Editing. A change of rows names its caller's source file (`site`, TableOwners.h): a row appended,
    // inserted or edited counts as written by the caller that started it, whoever posts it.
    void Append(WriterSite site = QOR_WRITER_SITE);
    void Insert(WriterSite site = QOR_WRITER_SITE);
    void Edit(WriterSite site = QOR_WRITER_SITE);
    void Post();
    // Appends `count` rows through one prepared insert, as Append and Post would row by row but without
    // moving the cursor for each: `fill` sets row `row`'s values by field index (all null at first).
    // Every value is checked against its field as Post checks it. The cursor ends on the last row. The
    // row events (OnNewRecord, BeforePost, AfterPost) are not raised, so a detail table of a master,
    // whose rows take the master's key on Insert, is refused.
    void AppendRows(std::size_t count,
                    const std::function<void(std::size_t row, std::vector<Value>& values)>& fill,
                    WriterSite site = QOR_WRITER_SITE);
    void Cancel();
    void Delete(WriterSite site = QOR_WRITER_SITE);
    // Removes every row, filters notwithstanding.
    void EmptyTable(WriterSite site = QOR_WRITER_SITE);

    Bookmark GetBookmark() const;
    void GotoBookmark(Bookmark bookmark);
    bool BookmarkValid(Bookmark bookmark);

    // Event hooks.
    std::function<void(Table&)> OnNewRecord;
    std::function<void(Table&)> BeforePost;
    std::function<void(Table&)> AfterPost;
    std::function<void(Table&)> BeforeDelete;
    std::function<void(Table&)> AfterDelete;
    std::function<void(Table&)> AfterScroll;

    Session& GetSession() const { return session_; }

  protected:
    const Value& CurrentValue(int index) const override;
    void StoreValue(int index, Value value) override;

  private:
    struct Impl;
    friend struct Impl;
    std::unique_ptr<Impl> impl_;
    Session& session_;
    // Who started the row being edited or inserted: the caller of Append, Insert or Edit, whoever posts it
    // (TableOwners.h).
    WriterSite editSite_{static_cast<const char*>(nullptr)};
    std::string databaseName_;
    std::string tableName_;
    bool readOnly_ = false;
    bool exclusive_ = false;
    DataSetState state_ = DataSetState::Inactive;
    bool eof_ = true;
    bool bof_ = true;
    std::string filterText_;
    bool filtered_ = false;
};

}  // namespace qor::db
