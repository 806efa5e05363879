// The company export: the checks before it (unassigned devices, zero cardholders, over-allocations,
// primary companies, translation spaces), the compile into the export database and the encrypted archive
// the access-control database program reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "resources/AllocationReports.h"
#include "resources/SelectionLists.h"
#include "resources/UloTables.h"

namespace qor::resources {

enum class ArchiveEncryption { Traditional, Aes256, None };

// The archive's password and encryption. TAV.INI [Ulo Export] Password and Encryption ("PKWARE", the
// default the access-control program reads; "AES256" for readers that take it; "NONE" only as an explicit
// choice). Without a password there, the installation's GLOBAL/ULOEXPORT.INI [Archive] Password.
struct ArchiveSettings {
    std::string password;
    ArchiveEncryption encryption = ArchiveEncryption::Traditional;
};
ArchiveSettings ReadArchiveSettings(const UloContext& ctx);

// The archive name proposed for a company: its label with separators, ".." and control characters
// replaced, and ".ZIP".
std::string ProposedArchiveName(const std::string& companyLabel);

// Writes `source` as the one member `member` of a new archive beside `archive`, then swaps it in: a
// failure leaves an existing archive as it was. Throws std::runtime_error.
void WriteArchive(const std::filesystem::path& source, const std::string& member,
                  const std::filesystem::path& archive, const ArchiveSettings& settings);

// What a list window of the export prints: the zero-cardholder advisory's door rows of the company, or
// the devices without a company.
struct ListReports {
    TfrmUloReports allocations;
    TfrmNotAssigned notAssigned;
};
// The advisory's report: the company's door rows without cardholders that are not its primary ones.
TfrmUloReports ZeroCardholderReport(std::int64_t company);

// What the export shows: a list of devices (the selection dialog as a list window, with what its print
// preview prints) and the correction screen, with the caption given.
struct ExportHooks {
    std::function<void(SelectionKind, const ListSource&, const ListReports&)> showList;
    std::function<void(const std::string& caption)> correct;
};

class TUloExport {
  public:
    TUloExport(TdmULOTables& tables, IExportStatus& status, ExportHooks hooks);

    // Both answer the companies whose archive was written.
    int ExportOne(std::int64_t company);
    int ExportAll();

    void RepairBuildingIndexes();
    // True (after the list) when some device is in no company: the export must stop.
    bool UnassignedDevices();
    void ZeroCardholderAdvisory(std::int64_t company);
    std::int64_t NextContentVersion();
    // The save question, the compile and the archive; true when the archive was written.
    bool WriteExportFile(std::int64_t company);

  private:
    bool OverEmpty();
    int WriteCompanies();
    // The frame of both exports: status line, building indexes, unassigned devices, errors reported.
    int Guarded(const std::function<int()>& body);
    // The dialers' translation spaces, quietly checked; said when exceeded.
    bool TranslationExceeded();
    TdmULOTables& tables_;
    IExportStatus& status_;
    ExportHooks hooks_;
    std::vector<std::string> written_;  // "<company>: <archive>" of this export
};

}  // namespace qor::resources
