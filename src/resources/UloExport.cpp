// The company export.
#include "resources/UloExport.h"

#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/fs/FileNames.h"
#include "platform/helper/AsciiText.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/ui/Prompt.h"
#include "resources/AllocationTables.h"
#include "resources/ResourcesInternal.h"
#include "resources/UloSql.h"

namespace qor::resources {

namespace fsys = std::filesystem;
using db::BoolOr;
using sql::Int;
using sql::IntOr0;
using sql::Row;
using sql::Text;

namespace {

// Runs the company export, from the checks on the allocation tables to the finished zip archive.
// ExportOne and ExportAll both hand their work to Guarded, which first repairs building indexes
// and stops on unassigned devices. The checks leave their findings in ULO_OVER.DB, and OverEmpty
// reads that table to decide whether writing may start, so it is cleared and checked anew before
// each decision. WriteExportFile then asks for a destination, compiles one company into the export
// database and passes that file to WriteArchive. Finished archives collect in written_, from which
// Guarded builds the closing message.
constexpr const char* kExportSection = "Ulo Export";
constexpr const char* kArchiveMember = "ulodb.mdb";
constexpr const char* kArchiveFailed = "An error was encountered while attempting to export files to NelB";
constexpr const char* kExportComplete = "Company export complete:";

// The day is the UTC one, because system_clock counts UTC and no time zone is applied; around
// midnight it can differ from the local date.
db::Date Today() {
    const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd(days);
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// Deleter for an archive still being built: zip_discard frees the handle without writing, so an
// exception on the way leaves no half-made zip file behind.
struct ZipDiscard {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};

}  // namespace

// An unreadable TAV.INI is logged and not fatal: the encryption text then stays empty, which
// selects Traditional, and the password can still come from the second file.
ArchiveSettings ReadArchiveSettings(const UloContext& ctx) {
    ArchiveSettings s;
    std::string encryption;
    try {
        ini::IniFile tav(paths::ConfigFile("TAV.INI"));
        s.password = tav.ReadString(kExportSection, "Password", "");
        encryption = helper::UpperAscii(tav.ReadString(kExportSection, "Encryption", "PKWARE"));
    } catch (const std::exception& e) {
        log::Warning(std::string("allocation: TAV.INI unreadable, the export's defaults used: ") + e.what());
    }
    // Other values keep the Traditional default of the struct: "aes256" was upper-cased and
    // selects Aes256, while "AES128" matches neither test and stays Traditional.
    if (encryption == "AES256")
        s.encryption = ArchiveEncryption::Aes256;
    else if (encryption == "NONE")
        s.encryption = ArchiveEncryption::None;
    // Only the password falls back to this file, never the encryption. The read is outside the try
    // above, so an error in it goes to the caller.
    if (s.password.empty()) {
        const fsys::path defaults = fs::ResolvePathNoCase(ctx.GlobalDirectory(), "ULOEXPORT.INI");
        std::error_code ec;
        if (fsys::exists(defaults, ec))
            s.password = ini::IniFile(defaults).ReadString("Archive", "Password", "");
    }
    return s;
}

std::string ProposedArchiveName(const std::string& companyLabel) {
    std::string name;
    for (std::size_t i = 0; i < companyLabel.size(); ++i) {
        // Taken as unsigned, so that bytes from 0x80 up, as in UTF-8 letters, are not negative and
        // do not fall under the test for control characters.
        const unsigned char c = static_cast<unsigned char>(companyLabel[i]);
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':')
            name += '_';
        else if (c == '.' && i + 1 < companyLabel.size() && companyLabel[i + 1] == '.') {
            // Both dots are replaced at once and the second is skipped, so the length stays the
            // same: "A/B..C" becomes "A_B__C.ZIP". A single dot is kept, so "A..." gives
            // "A__..ZIP".
            name += "__";
            ++i;
        } else
            name += static_cast<char>(c);
    }
    // Reached only with an empty label, since any character adds at least one to the name.
    // WriteExportFile passes an empty label when the company has no row.
    if (name.empty()) name = "_";
    return name + ".ZIP";
}

// libzip reads the source file when the archive is closed, not when it is added, so the source
// must stay in place and unchanged until zip_close returns.
void WriteArchive(const fsys::path& source, const std::string& member, const fsys::path& archive,
                  const ArchiveSettings& settings) {
    // Tested before the first file is touched, so a missing password leaves nothing on disk.
    if (settings.encryption != ArchiveEncryption::None && settings.password.empty())
        throw std::runtime_error("No archive password is configured ([Ulo Export] Password of TAV.INI).");
    // The temporary file lies in the target's own folder, so the final rename stays within one
    // file system. The process id keeps two running programs apart: ACME.ZIP written by process
    // 4711 is built as ACME.ZIP.part4711.
    const fsys::path aside =
        archive.parent_path() / (archive.filename().string() + ".part" + std::to_string(::getpid()));
    std::error_code ec;
    // ZIP_EXCL refuses an existing file, so a leftover of the same name has to go first. That
    // there is none is no error.
    fsys::remove(aside, ec);
    int error = 0;
    std::unique_ptr<zip_t, ZipDiscard> zip(zip_open(aside.c_str(), ZIP_CREATE | ZIP_EXCL, &error));
    if (!zip)
        throw std::runtime_error("The archive " + aside.string() + " cannot be created (libzip error " +
                                 std::to_string(error) + ").");
    // The message is built before the reset, because zip_strerror reads it from the handle that
    // the reset frees. The lambda always throws, so the code after a call of it runs only on
    // success.
    auto fail = [&](const std::string& what) {
        const std::string text = what + ": " + zip_strerror(zip.get());
        zip.reset();
        fsys::remove(aside, ec);
        throw std::runtime_error(text);
    };
    // Start 0 and length -1 take the file from its beginning to its end.
    zip_source_t* src = zip_source_file(zip.get(), source.c_str(), 0, -1);
    if (!src) fail("The export database cannot be read");
    const zip_int64_t index =
        zip_file_add(zip.get(), member.c_str(), src, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // A successful zip_file_add hands the source over to the archive; after a failed one it
        // still belongs to this function and must be freed here, before fail discards the archive.
        zip_source_free(src);
        fail("The export database cannot be archived");
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(zip.get(), at, ZIP_CM_DEFLATE, 7) < 0) fail("Compression refused");
    if (settings.encryption != ArchiveEncryption::None) {
        const zip_uint16_t method =
            settings.encryption == ArchiveEncryption::Aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
        if (zip_file_set_encryption(zip.get(), at, method, settings.password.c_str()) < 0)
            fail("Encryption refused");
    }
    // zip_close frees the handle when it succeeds and leaves it valid when it fails. The
    // unique_ptr gives it up first, as it would otherwise free it a second time; the failure
    // branch discards it by hand.
    zip_t* raw = zip.release();
    if (zip_close(raw) < 0) {
        const std::string text = zip_strerror(raw);
        zip_discard(raw);
        fsys::remove(aside, ec);
        throw std::runtime_error("The archive cannot be written: " + text);
    }
    // Only a completely written archive gets this far. The rename puts it in place of an existing
    // file of that name in one step.
    fsys::rename(aside, archive, ec);
    if (ec) {
        fsys::remove(aside, ec);
        throw std::runtime_error("The archive " + archive.string() + " cannot be replaced.");
    }
}

// The condition is the one ZeroCardholderAdvisory uses for its list, with the company bound to the
// question mark. Change both together, or the print shows other doors than the window.
TfrmUloReports ZeroCardholderReport(std::int64_t company) {
    TfrmUloReports r;
    r.Title = "DEVICES WITH ZERO CARDHOLDERS";
    r.Headings = {"BUILDING", "DEVICE", "CARDHOLDERS", "", "", ""};
    r.Where = "CARDHOLDER_QTY = 0 AND PRIMARY_COMPANY = 0 AND COMPANY_INDEX_NO = ?";
    r.Params = {company};
    return r;
}

TUloExport::TUloExport(TdmULOTables& tables, IExportStatus& status, ExportHooks hooks)
    : tables_(tables), status_(status), hooks_(std::move(hooks)) {}

// Tells only what the last check left in the table, so ClearOverAllocations and the checks have to
// run before it. One row is enough to answer.
bool TUloExport::OverEmpty() {
    return sql::Read(tables_.GetSession(), kUloFolder, "SELECT 1 FROM \"ULO_OVER.DB\" LIMIT 1").empty();
}

// Does nothing unless the first building in rowid order has a NULL, zero or negative index. The
// new index is one above that of the last row: with NULL first and 7 last it is 8, and with a
// single unnumbered building it is 0 + 1 = 1.
void TUloExport::RepairBuildingIndexes() {
    auto& s = tables_.GetSession();
    const auto first =
        sql::Read(s, kUloFolder, "SELECT BUILDING_INDEX_NO FROM \"ULO_BUILDING.DB\" ORDER BY rowid LIMIT 1");
    // An empty table also ends here, which is what makes reading last[0][0] below valid.
    if (first.empty() || IntOr0(first[0][0]) > 0) return;
    const auto last = sql::Read(
        s, kUloFolder, "SELECT BUILDING_INDEX_NO FROM \"ULO_BUILDING.DB\" ORDER BY rowid DESC LIMIT 1");
    const std::int64_t index = IntOr0(last[0][0]) + 1;
    // The four tables refer to buildings by the same number, so they are renumbered in one
    // transaction and not one by one.
    db::Transaction tx(
        s, {tables_.UloFile("ULO_BUILDING.DB"), tables_.UloFile("ULO_COMPANY_BUILDING.DB"),
            tables_.UloFile("ULO_BUILDING_PARTITION.DB"), tables_.UloFile("ULO_BUILDING_DOOR.DB")});
    for (const char* t : {"ULO_BUILDING.DB", "ULO_COMPANY_BUILDING.DB", "ULO_BUILDING_PARTITION.DB",
                          "ULO_BUILDING_DOOR.DB"}) {
        // NULL < 1 is not true in SQL, so two statements are needed: this one fills the NULLs, and
        // FillBuildingIndex the values below 1.
        sql::Exec(
            s, kUloFolder,
            std::string("UPDATE \"") + t + "\" SET BUILDING_INDEX_NO = ? WHERE BUILDING_INDEX_NO IS NULL",
            {index});
        tables_.FillBuildingIndex(t, index);
    }
    tx.Commit();
}

bool TUloExport::UnassignedDevices() {
    status_.SetExportStatus(0, "Status:  Checking assignments");
    // The test goes by partition: the inner query collects the partitions in which at least one
    // device has a door row, and the outer one lists the devices of the other partitions.
    const ListSource unassigned{
        "SELECT k.DEV_LABEL_STR, k.DEV_PARTITION_INDEX_NO, k.DOV_SEQ_NO, k.DEV_INDEX_NO, k.DEV_SERIAL_NO, "
        "p.PARTITION_LABEL_STR FROM \"ULO_KEL_DEVICE.DB\" k LEFT JOIN \"ULO_PARTITION.DB\" p ON "
        "p.PARTITION_INDEX_NO = k.DEV_PARTITION_INDEX_NO WHERE k.DEV_PARTITION_INDEX_NO NOT IN (SELECT "
        "A.DEV_PARTITION_INDEX_NO FROM \"ULO_KEL_DEVICE.DB\" A, \"ULO_BUILDING_DOOR.DB\" B WHERE "
        "A.DOV_SEQ_NO = "
        "B.DOV_SEQ_NO AND A.DEV_INDEX_NO = B.DEV_INDEX_NO) ORDER BY k.DOV_SEQ_NO, k.DEV_INDEX_NO",
        {},
        {"DOV_SEQ_NO", "DEV_INDEX_NO"}};
    const auto rows = sql::Read(tables_.GetSession(), kUloFolder, unassigned.sql);
    tables_.ClearOverAllocations();
    if (rows.empty()) return false;
    ListReports reports;
    const DeviceNames names(tables_);
    // The indexes follow the column order of the query above: 0 is the label, 2 and 3 the device
    // key, 4 the serial number and 5 the partition label. A change to the query must be followed
    // here.
    for (const Row& r : rows)
        reports.notAssigned.Rows.push_back(
            {names.Name(Text(r[0]), IntOr0(r[2]), IntOr0(r[3])), Text(r[5]), Text(r[4])});
    // Without a hook no list appears, but the answer is still true and the export stops all the
    // same.
    if (hooks_.showList) hooks_.showList(SelectionKind::NotAssigned, unassigned, reports);
    return true;
}

// Only informs: it returns nothing, and both exports go on after it. The LEFT JOIN keeps devices
// that have no Vyro detail row, with a NULL muster flag.
void TUloExport::ZeroCardholderAdvisory(std::int64_t company) {
    status_.SetExportStatus(0, "Checking for zero card-holders.");
    const ListSource zero{
        "SELECT DISTINCT A.DEV_LABEL_STR, A.DOV_SEQ_NO, A.DEV_INDEX_NO, A.DEV_TYPE_CD, V.VYRO_MUSTER_STATION "
        "FROM "
        "\"ULO_KEL_DEVICE.DB\" A JOIN \"ULO_BUILDING_DOOR.DB\" B ON A.DOV_SEQ_NO = B.DOV_SEQ_NO AND "
        "A.DEV_INDEX_NO = B.DEV_INDEX_NO LEFT JOIN \"ULO_KEL_VYRO_DTL.DB\" V ON V.DOV_SEQ_NO = A.DOV_SEQ_NO "
        "AND "
        "V.DEV_INDEX_NO = A.DEV_INDEX_NO WHERE B.CARDHOLDER_QTY = 0 AND B.COMPANY_INDEX_NO = ? AND "
        "B.PRIMARY_COMPANY = 0 ORDER BY A.DOV_SEQ_NO, A.DEV_INDEX_NO",
        {company},
        {"DOV_SEQ_NO", "DEV_INDEX_NO", "DEV_TYPE_CD", "VYRO_MUSTER_STATION"}};
    const auto rows = ReadList(tables_, zero);
    std::size_t muster = 0;
    // key holds the key columns in the order named in the ListSource, so 2 is the device type and
    // 3 the muster flag.
    for (const ListRow& r : rows) {
        const std::int64_t type = IntOr0(r.key[2]);
        if ((type == kVyro || type == kVyroXm) && BoolOr(r.key[3])) ++muster;
    }
    // Shown as soon as one device is not a Vyro muster station: with three rows and two musters
    // the whole list of three appears, with three musters nothing does.
    if (!rows.empty() && muster < rows.size() && hooks_.showList)
        hooks_.showList(SelectionKind::ZeroCardholders, zero, {ZeroCardholderReport(company), {}});
}

// The number rises only when the project has caught up with the stored one and some company is
// flagged. With 5 stored, a project at 4 gives 5; a project at 5 gives 6 with a flag set and 5
// without. In Export All the first company stores 6, and while the project still holds 5 the
// following ones get 6 too.
std::int64_t TUloExport::NextContentVersion() {
    auto& s = tables_.GetSession();
    const auto info = sql::Read(s, kUloFolder, "SELECT CONTENT_VERSION FROM \"ULO_INFO.DB\" LIMIT 1");
    const std::int64_t v = info.empty() ? 0 : IntOr0(info[0][0]);
    // Starts equal to the stored version, so that an unreadable or empty project table leaves the
    // decision to the flags.
    std::int64_t handed = v;
    try {
        const auto pv = sql::Read(s, kUloWork, "SELECT \"ULO Content Version\" FROM \"PV_PROJ.DB\" LIMIT 1");
        if (!pv.empty()) handed = IntOr0(pv[0][0]);
    } catch (const std::exception& e) {
        log::Warning(std::string("allocation: the project's content version cannot be read: ") + e.what());
    }
    if (handed < v) return v;
    // Looks at the flags of all companies, not just the one being exported.
    const bool changed =
        !sql::Read(s, kUloFolder, "SELECT 1 FROM \"ULO_COMPANY.DB\" WHERE UPDATE_FLAG = 1 LIMIT 1").empty();
    return changed ? v + 1 : v;
}

// Cancelling either question returns before any table is changed. An archive error is reported
// here and answers false, so Export All moves on to the next company; an error in the steps before
// it goes up to Guarded and ends the export.
bool TUloExport::WriteExportFile(std::int64_t company) {
    auto& s = tables_.GetSession();
    tables_.Context().statusLineText.clear();
    const auto labels =
        sql::Read(s, kUloFolder,
                  "SELECT COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO = ?", {company});
    const std::string label = labels.empty() ? std::string() : Text(labels[0][0]);
    const auto chosen = ui::Prompt().SaveFileName({.caption = "Select File Destination.  Exporting: " + label,
                                                   .fileName = ProposedArchiveName(label),
                                                   .filter = "Zipped Files|*.ZIP",
                                                   .defaultExt = "ZIP"});
    if (!chosen) return false;
    std::error_code ec;
    if (fsys::exists(*chosen, ec) &&
        ui::Prompt().MessageDlg("Overwrite Existing File?", ui::MsgKind::Confirmation,
                                ui::MsgButton::OK | ui::MsgButton::Cancel) != ui::ModalResult::OK)
        return false;
    const ArchiveSettings settings = ReadArchiveSettings(tables_.Context());
    if (settings.encryption == ArchiveEncryption::None) {
        log::Warning("allocation: the company archive is written without encryption, as configured");
        Tell(
            "The archive is written WITHOUT encryption, as configured: the devices' keys in it can be read "
            "by "
            "anyone who gets the file.");
    }
    tables_.DisconnectExport();
    status_.SetExportStatus(0, "Exporting ULO data files.");
    const std::int64_t version = NextContentVersion();
    {
        db::Transaction tx(s, {tables_.UloFile("ULO_INFO.DB")});
        // The UPDATE below has no WHERE and would change nothing in an empty table, so a row is
        // put there first.
        if (sql::Read(s, kUloFolder, "SELECT 1 FROM \"ULO_INFO.DB\" LIMIT 1").empty())
            sql::Exec(s, kUloFolder, "INSERT INTO \"ULO_INFO.DB\" (CONTENT_VERSION) VALUES (0)");
        sql::Exec(s, kUloFolder, "UPDATE \"ULO_INFO.DB\" SET DATE_CREATED = ?, CONTENT_VERSION = ?",
                  {Today(), version});
        tx.Commit();
    }
    try {
        // Starting from the skeleton keeps rows compiled for an earlier company out of this
        // archive.
        tables_.ResetExportDatabase();
    } catch (const std::exception&) {
        throw AllocationError("Unable To Create Work File " +
                              (tables_.Context().UloDirectory() / kExportDatabaseFile).string());
    }
    tables_.ExportConnection();
    tables_.CompileTables(company, status_);
    // The connection is dropped before the file is archived, so that no open connection still
    // works on it while it is read.
    tables_.DisconnectExport();
    // The working keys leave the allocation folder only inside the archive: it is made straight from the
    // export database, without a transfer copy beside it.
    try {
        WriteArchive(ExportDatabasePath(tables_.Context().appDir), kArchiveMember, *chosen, settings);
    } catch (const std::exception& e) {
        log::Warning(std::string("allocation: export archive: ") + e.what());
        ui::Prompt().MessageDlg(std::string(kArchiveFailed) + "\r\n" + e.what(), ui::MsgKind::Error,
                                ui::MsgButton::OK);
        return false;
    }
    // Comes last, after the archive is in place: a failure further up leaves the company flagged
    // as changed.
    sql::Exec(s, kUloFolder, "UPDATE \"ULO_COMPANY.DB\" SET UPDATE_FLAG = 0 WHERE COMPANY_INDEX_NO = ?",
              {company});
    written_.push_back(label + ": " + chosen->string());
    return true;
}

// The frame takes the building repair and the device check before the body, and the body must
// return 0 or the number of archives. Exceptions end here as a message box and do not reach the
// caller.
int TUloExport::Guarded(const std::function<int()>& body) {
    UloContext& ctx = tables_.Context();
    ctx.statusLineText = "Exporting";
    // The list is a member and outlives one export, so the previous one's lines are removed first.
    written_.clear();
    int written = 0;
    try {
        RepairBuildingIndexes();
        if (!UnassignedDevices()) written = body();
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(std::string("Error In ULO Export: ") + e.what(), ui::MsgKind::Error,
                                ui::MsgButton::OK);
    }
    // Placed after the catch, so the status line is emptied after a failure too. The message below
    // reads written_ and therefore also names archives finished before an exception.
    ctx.statusLineText.clear();
    // The user is told which archives were written: the end of an export is otherwise silent.
    if (!written_.empty()) {
        std::string text = kExportComplete;
        for (const std::string& line : written_) text += "\r\n" + line;
        Tell(text, ui::MsgKind::Information);
    }
    return written;
}

// A single-company installation skips the door allocation checks but still has its primary
// companies checked.
int TUloExport::ExportOne(std::int64_t company) {
    return Guarded([&] {
        const bool single = tables_.Context().singleCompany;
        ZeroCardholderAdvisory(company);
        tables_.ClearOverAllocations();
        if (!single) {
            tables_.CheckDoorAllocations();
            tables_.FillOverAllocations();
        }
        status_.SetExportStatus(0, "Checking Vyros for Primary Company.");
        tables_.CheckPrimaryCompanies();
        if (!OverEmpty()) {
            // The hook returns nothing, so the tables are checked again from an emptied list. It
            // must not return before the corrections are stored, or the second check misses them.
            if (hooks_.correct) hooks_.correct("Correction Screen - Correct highlighted areas.");
            tables_.ClearOverAllocations();
            if (!single) {
                tables_.CheckDoorAllocations();
                tables_.CheckPrimaryCompanies();
            }
            if (!OverEmpty()) {
                Tell("Discrepancies still exsist.\rReattempt Company Export to correct.");
                return 0;
            }
            // The screen left nothing to correct: the export goes on, as Export All's does. Stopping
            // here wrote nothing and said nothing, so the user believed the company exported.
        }
        if (TranslationExceeded()) return 0;
        return WriteExportFile(company) ? 1 : 0;
    });
}

bool TUloExport::TranslationExceeded() {
    if (!tables_.CheckTranslationSpace(true)) return false;
    Tell("Monitoring Station User ID's exceeded.\rCheck Monitoring Station User ID's assigned.");
    return true;
}

// The companies are read into memory before the loop, so clearing their flags during the writing
// does not disturb it. Cancelling one save question skips that company alone.
int TUloExport::WriteCompanies() {
    if (TranslationExceeded()) return 0;
    int written = 0;
    for (const Row& c :
         sql::Read(tables_.GetSession(), kUloFolder,
                   "SELECT COMPANY_INDEX_NO FROM \"ULO_COMPANY.DB\" ORDER BY COMPANY_INDEX_NO")) {
        ZeroCardholderAdvisory(Int(c[0]));
        // The flag is cleared by the writing only: a company whose archive was not written stays listed.
        if (WriteExportFile(Int(c[0]))) ++written;
    }
    return written;
}

// Runs the door checks whatever singleCompany says. The companies are written either straight
// after the first check or after one round of correction; a second failure ends with a message and
// 0.
int TUloExport::ExportAll() {
    return Guarded([&] {
        tables_.ClearOverAllocations();
        status_.SetExportStatus(0, "Checking for Over Allocations.");
        tables_.CheckDoorAllocations();
        status_.SetExportStatus(0, "Building Over Alloction List.");
        tables_.FillOverAllocations();
        status_.SetExportStatus(0, "Checking Vyros for Primary Company.");
        tables_.CheckPrimaryCompanies();
        if (OverEmpty()) return WriteCompanies();
        Tell(
            "Warning: A shared device is over allocated\ror a Vyro has not been assigned a Primary Company.");
        if (hooks_.correct) hooks_.correct("Mass Assign Correction Screen - Correct highlighted areas.");
        tables_.ClearOverAllocations();
        tables_.CheckDoorAllocations();
        tables_.CheckPrimaryCompanies();
        if (OverEmpty()) return WriteCompanies();
        Tell(
            "Overages or Vyro has not been assigned a Primary Company.\rPlease correct and attempt Company "
            "Export "
            "again.");
        return 0;
    });
}

}  // namespace qor::resources
