// The diagnostics' view of the open project: the table catalogue, the task list, the cabinet's version
// ranks, the NACK texts and the controller's module folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "comms/diagnostics/DiagnosticTables.h"
#include "comms/diagnostics/TroubleTable.h"
#include "comms/diagnostics/XcpManager.h"

namespace qor::db {
class Session;
}  // namespace qor::db

namespace qor::comms::diag {

class ProjectDiagnosticsStore final : public IDiagnosticsStore {
  public:
    explicit ProjectDiagnosticsStore(db::Session& session);
    std::vector<TBABItem> SelectTables(const std::string& filter) override;
    std::string StoreVersion(int cabinet, int slot, std::span<const std::uint8_t, 21> reply) override;
    std::int64_t CabinetVersionRank(int cabinet, const std::string& codeName) override;
    int KindOfDovType(const std::string& dovType) override;
    std::string NackDescription(int code) override;
    DownloadHeader DownloadHeaderFields(int cabinet, int slot) override;
    std::filesystem::path TransmitFile(int cabinet, int slot, const std::string& table) override;
    std::filesystem::path ReceiveFile(int cabinet, int slot, const std::string& table) override;
    // The work folder while the user's "Trace On" is ticked.
    std::filesystem::path TraceDirectory() override;

  private:
    db::Session& session_;
};

// The receive file a status page finds by its catalogue index: the "Table Name" of the row with that
// index of the database type the upload of `kind` at `level` fetched (LPC10 at level 0 and LPC20 at
// levels 1 to 5 for the Corvel line, TOLK for the Velsor controller, VUN for the Vun family); "" when
// the catalogue has no such row or cannot be read. The catalogue is a library table: each database
// type is read once.
class PageTableNames {
  public:
    explicit PageTableNames(db::Session& session) : session_(session) {}
    std::string Name(int kind, std::int32_t level, int index);

  private:
    db::Session& session_;
    std::map<std::string, std::map<int, std::string>> byType_;
};

}  // namespace qor::comms::diag
