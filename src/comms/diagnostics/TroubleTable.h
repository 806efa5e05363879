// The trouble table "trbltbl.db" of TAV_TEMP: one row per device of the last refresh of the status window,
// read back sorted by its grid.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "comms/diagnostics/DiagnosticTables.h"

namespace qor::db {
class Session;
struct TableDef;
}  // namespace qor::db

namespace qor::comms::diag {

db::TableDef TroubleTableDef();

// The grid's text of the rows, in the kind's columns (TroubleColumns): numbers as digits, faults "X" or
// empty, dates and times as text, and an empty calibration (1970-01-01 00:00) as nothing.
using TroubleGrid = std::vector<std::vector<std::string>>;

// The table on a connection of its own, with its statements prepared once: a window keeps one for its
// refreshes, so that neither the table's file nor the project's files it reads the labels from are
// closed and opened again at every upload. The file is rebuilt from every upload, so its commits are
// never flushed and it keeps its journal in memory; the first write of a run makes the file anew, and so
// does a write that finds it damaged, replaced by another layout or gone.
class TroubleTableStore {
  public:
    explicit TroubleTableStore(db::Session& session);
    ~TroubleTableStore();
    TroubleTableStore(const TroubleTableStore&) = delete;
    TroubleTableStore& operator=(const TroubleTableStore&) = delete;

    // Replaces the table's rows by `rows` in one transaction. A value the table cannot hold (a device
    // address above 32767, a serial number longer than ten characters) raises EFieldValueError and
    // leaves the rows as they were.
    void Write(const std::vector<TroubleRow>& rows);
    // The rows sorted by `sortColumn` (one of the kind's columns, else std::invalid_argument); equal
    // keys keep the order they were written in. Empty when the table has never been written.
    TroubleGrid Read(int kind, int level, const std::string& sortColumn, bool ascending);
    // Write, then the rows as Read gives them, worked out from `rows` instead of read back.
    TroubleGrid Replace(const std::vector<TroubleRow>& rows, int kind, int level,
                        const std::string& sortColumn, bool ascending);
    // Lets go of the file (it is opened again when next used).
    void Close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The same through a store of the call's own.
void WriteTroubleTable(const std::vector<TroubleRow>& rows, db::Session& session);
TroubleGrid ReadTroubleTable(int kind, int level, const std::string& sortColumn, bool ascending,
                             db::Session& session);
TroubleGrid ReplaceTroubleTable(const std::vector<TroubleRow>& rows, int kind, int level,
                                const std::string& sortColumn, bool ascending, db::Session& session);

}  // namespace qor::comms::diag
