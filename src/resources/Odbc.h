// The export database reached through ODBC (unixODBC): the user data source "Ulo Datasource" and a small
// client over the ODBC C interface. Values cross as bound parameters only.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Value.h"
#include "resources/UloContext.h"

namespace qor::resources {

inline constexpr const char* kUloDataSource = "Ulo Datasource";
inline constexpr const char* kUloDataSourceDescription = "ULO Export Datasource";

// An ODBC call that failed, with the driver's diagnostics.
class OdbcError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The ODBC driver named by the setting [Ulo Datasource] Driver of TAV.INI in the configuration
// directory; SQLite3 (the SQLite ODBC driver) when none is set.
std::string OdbcDriverSetting();

// Writes the user data source "Ulo Datasource" through the driver manager's installer library: the
// driver, the export database `database` and the description, and its entry among the user's data
// sources. Other data sources are left as they are. No user name or password is stored.
void RegisterUloDataSource(const std::filesystem::path& database, const std::string& driver);

// The data source of the context's installation, with the context's driver.
void RegisterUloDataSource(const UloContext& context);

// The export database's path under an installation (WORK/ULO/ULODB.MDB, found without regard to case).
std::filesystem::path ExportDatabasePath(const std::filesystem::path& appDir);

class OdbcConnection;

// A prepared statement executed once per row of values.
class OdbcStatement {
  public:
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;
    void Execute(const std::vector<db::Value>& values);

  private:
    friend class OdbcConnection;
    OdbcStatement(OdbcConnection& connection, const std::string& sql);
    OdbcConnection& connection_;
    void* handle_ = nullptr;
    std::string sql_;
    // The bound buffers. A row whose values have the kinds of the row before is executed without binding
    // anew: only the buffers' contents change.
    std::vector<std::int64_t> integers_;
    std::vector<double> reals_;
    std::vector<std::string> texts_;
    std::vector<long> lengths_;
    std::vector<int> kinds_;
    std::vector<const char*> buffers_;
};

class OdbcConnection {
  public:
    // Connects by a connection string ("DSN=Ulo Datasource;Database=/x/ulodb.mdb").
    explicit OdbcConnection(const std::string& connectionString);
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // The export data source, pointed at `database`. When the driver manager does not know the data source
    // (it keeps what it found of the user's data sources for a while, so one written just now may not be
    // seen yet), `driver` is connected directly.
    static std::unique_ptr<OdbcConnection> ToExportDatabase(const std::filesystem::path& database,
                                                            const std::string& driver = kDefaultOdbcDriver);

    void Exec(const std::string& sql);
    std::unique_ptr<OdbcStatement> Prepare(const std::string& sql);
    // Rows of a SELECT, every column read as text (NULL as an empty value).
    std::vector<std::vector<db::Value>> Select(const std::string& sql,
                                               const std::vector<db::Value>& params = {});
    // The columns of a table in their order, as the driver's catalogue reports them.
    std::vector<std::string> Columns(const std::string& table);

    // Off: changes wait for Commit or Rollback.
    void SetAutoCommit(bool on);
    void Commit();
    void Rollback();

    void* Handle() const { return dbc_; }

  private:
    void* env_ = nullptr;
    void* dbc_ = nullptr;
    bool autoCommit_ = true;
};

// The diagnostics of a failed call on an ODBC handle of `type`, as one text.
std::string OdbcDiagnostics(short type, void* handle);

}  // namespace qor::resources
