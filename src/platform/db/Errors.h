// The engine's errors. Every message names the table it concerns; an error that SQLite reported keeps
// SQLite's extended result code beside the message, so a caller can tell a busy file from a full disk.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace qor::db {

class EDatabaseError : public std::runtime_error {
  public:
    EDatabaseError(std::string table, const std::string& message, int sqliteCode = 0,
                   std::filesystem::path file = {})
        : std::runtime_error(table.empty() ? message : "Table " + table + ": " + message),
          table_(std::move(table)),
          detail_(message),
          sqliteCode_(sqliteCode),
          file_(std::move(file)) {}
    const std::string& Table() const { return table_; }
    // The table's file, where the engine knows it (a damaged table's, so that whoever tells the user can
    // say whose it is); empty otherwise.
    const std::filesystem::path& File() const { return file_; }
    // The message without the table prefix.
    const std::string& Detail() const { return detail_; }
    // SQLite's extended result code (SQLITE_BUSY_SNAPSHOT, SQLITE_IOERR_WRITE, ...); 0 when the error is
    // the engine's own.
    int SqliteCode() const { return sqliteCode_; }
    // True when SQLite found the file's own bytes damaged (its pages, or not a database at all), rather
    // than refusing what the file holds or failing to reach it.
    bool BytesDamaged() const {
        constexpr int kCorrupt = 11, kNotADatabase = 26;  // SQLITE_CORRUPT, SQLITE_NOTADB
        return (sqliteCode_ & 0xff) == kCorrupt || (sqliteCode_ & 0xff) == kNotADatabase;
    }

  private:
    std::string table_;
    std::string detail_;
    int sqliteCode_ = 0;
    std::filesystem::path file_;
};

// A post or insert would duplicate a primary key or unique index entry.
class EKeyViolation : public EDatabaseError {
  public:
    using EDatabaseError::EDatabaseError;
};

// The table is open exclusively elsewhere, or an exclusive open finds it in use.
class ETableInUse : public EDatabaseError {
  public:
    using EDatabaseError::EDatabaseError;
};

// A value that does not fit its field (range, size, type).
class EFieldValueError : public EDatabaseError {
  public:
    using EDatabaseError::EDatabaseError;
};

// A filter text that cannot be parsed or names an unknown field; the message quotes the filter.
class EFilterError : public EDatabaseError {
  public:
    using EDatabaseError::EDatabaseError;
};

// Where a table file lies, as messages a user may see name it: its directory's own name ("WORK",
// "01_00_00"), never the installation's path.
inline std::string TablePlace(const std::filesystem::path& file) {
    return file.parent_path().filename().string();
}

// A file that is not a table of ours, or is damaged.
class EDamagedTable : public EDatabaseError {
  public:
    using EDatabaseError::EDatabaseError;
};

}  // namespace qor::db
