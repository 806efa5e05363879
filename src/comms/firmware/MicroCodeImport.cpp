// The checks, the copy and the version rows of a firmware import.
#include "comms/firmware/MicroCodeImport.h"

#include <chrono>
#include <ctime>
#include <regex>

#include "core/ModuleTypes.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/VersionText.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::comms {

namespace {

constexpr const char* kCrcError = "CRC Error.  File may be corrupt!";
constexpr const char* kNotCompatible =
    "The selected MicroCode file is not compatible with this version of the Q-Tav.";

bool SixDigits(std::string_view v) {
    return v.size() == 6 && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives the file's last write time as local date and time. The file clock may count from another
// epoch than the system clock, hence the conversion before to_time_t. tm counts years from 1900
// and months from 0, so 124 and 0 mean January 2024.
db::TimeStamp ModificationTime(const std::filesystem::path& file) {
    const auto ft = std::filesystem::last_write_time(file);
    const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(ft));
    const std::time_t t = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, {tm.tm_hour, tm.tm_min, tm.tm_sec, 0}};
}

}  // namespace

TfmMicroCodeLogic::TfmMicroCodeLogic(std::filesystem::path installationRoot, SingleLoopNames names,
                                     db::Session& session)
    : root_(std::move(installationRoot)), names_(std::move(names)), session_(session) {}

// Collects what can be shown about a chosen file and stops at the first thing that is absent,
// leaving the later fields at their defaults. It changes neither files nor tables; Import repeats
// the checks for itself, since the file may change in between.
MicroCodeInfo TfmMicroCodeLogic::Examine(const std::filesystem::path& file) {
    MicroCodeInfo info;
    std::error_code ec;
    // A path with a wildcard counts as no file. The error_code overload makes a failed lookup
    // answer false instead of throwing.
    if (file.string().find('*') != std::string::npos || !std::filesystem::is_regular_file(file, ec))
        return info;
    info.exists = true;
    TQorMemoryStream stream;
    // Only an oversized file ends here. After any other read failure the stream is empty, so
    // hasHeader becomes false and the function returns a little further down with exists set.
    if (!stream.LoadFile(file) && stream.TooLarge()) {
        ui::Prompt().MessageDlg(FirmwareTooLargeText(file, std::filesystem::file_size(file, ec)),
                                ui::MsgKind::Error, ui::MsgButton::OK);
        return info;
    }
    info.hasHeader = stream.HeaderPresent();
    info.crcCorrect = stream.CrcCorrect();
    // A wrong CRC is reported, but the fields are still filled in for display; it is Import that
    // refuses such a file.
    if (info.hasHeader && !info.crcCorrect)
        ui::Prompt().MessageDlg(kCrcError, ui::MsgKind::Error, ui::MsgButton::OK);
    if (!info.hasHeader) return info;
    const auto& h = stream.Header();
    info.device = h.Association;
    namespace mt = core::moduletype;
    // Three families get a display text; any other keeps the association as the file gives it.
    if (h.Association == mt::kDialerFamily)
        info.device = "Q-PARLON(P)";
    else if (h.Association == mt::kCorvelFamily)
        info.device = names_.names[0] + "(1)/" + names_.names[1] + "(1)";
    else if (h.Association == mt::kVunFamily)
        info.device = "Q-VUNS/Q-VUND";
    info.type = h.DataType == 0 ? "Application Code" : h.DataType == 2 ? "Bootloader Code" : "";
    info.version = helper::VersionFormat(h.Version, 3, 1);
    return info;
}

// Returns false so that each check in Import can show its message and leave in one statement.
bool TfmMicroCodeLogic::Refuse(const std::string& text) {
    ui::Prompt().MessageDlg(text, ui::MsgKind::Error, ui::MsgButton::OK);
    return false;
}

// The checks come first, then the question about overwriting, then the copy and the table rows. Up
// to that question nothing is written, so each refusal before it leaves the library as it was.
// True comes back only after both the copy and the transaction have been committed.
bool TfmMicroCodeLogic::Import(const std::filesystem::path& file) {
    std::error_code ec;
    // Removed or renamed since it was chosen: the user is told, not left with a button that did nothing.
    if (!std::filesystem::is_regular_file(file, ec))
        return Refuse("The file " + file.string() + " no longer exists.");
    TQorMemoryStream stream;
    if (!stream.LoadFile(file))
        return Refuse(stream.TooLarge() ? FirmwareTooLargeText(file, std::filesystem::file_size(file, ec)) +
                                              "\r\nNothing was imported."
                                        : "The file " + file.string() + " cannot be read.");
    // Nothing is imported from a file whose header is missing or damaged: its family, version and
    // limits would be guesses.
    if (!stream.HeaderPresent()) return Refuse(kNotCompatible);
    if (!stream.CrcCorrect()) return Refuse(kCrcError);
    const TQorFileHeader& h = stream.Header();
    // The association becomes a directory name below, so the pattern admits no dots, slashes or
    // blanks, and an empty name fails too. Read has already removed trailing blanks.
    static const std::regex kAssociation("[A-Z0-9-]{1,6}");
    if (!std::regex_match(h.Association, kAssociation))
        return Refuse("The MicroCode file names no known module family.");
    if (!SixDigits(h.Version)) return Refuse("The MicroCode file's version is not six digits.");
    if (h.DataType != 0 && h.DataType != 2)
        return Refuse("The MicroCode file is neither application nor bootloader code.");
    // A limit names a version, or for data type 19 a hardware code ("FFF001"): six digits of either kind.
    static const std::regex kLimit("[0-9A-F]{6}");
    for (const auto& b : h.Blocks)
        if (!std::regex_match(b.Version, kLimit) || !std::regex_match(b.Association, kAssociation))
            return Refuse("The MicroCode file's compatibility limits are damaged.");
    try {
        // The family must already have a row in MVERSION.DB, so an import adds versions to known
        // families but never a new family.
        db::Query known("TAV_GLOBAL", "SELECT 1 FROM \"MVERSION.DB\" WHERE \"Association\" = ? LIMIT 1",
                        session_);
        known.SetParam(1, h.Association);
        known.Open();
        if (known.IsEmpty()) return Refuse("The MicroCode file names no known module family.");

        // The version is written in two forms, one for the table and one for the file name. The
        // data type is known to be 0 or 2 here, so the else branch of the extension means
        // bootloader code.
        const std::string versionText = helper::VersionFormat(h.Version, 3, 1);
        const std::string newName =
            helper::VersionFormat(h.Version, 3, 2) + (h.DataType == 0 ? ".APP" : ".BOT");
        db::Query existing(
            "TAV_GLOBAL",
            "SELECT 1 FROM \"MVERSION.DB\" WHERE \"Association\" = ? AND \"Data Type\" = ? AND "
            "\"Version\" = ?",
            session_);
        db::BindValues(existing, {h.Association, h.DataType, versionText});
        existing.Open();
        // The question appears only when this family, data type and version are already listed.
        // Any answer but Yes ends the import without a further message.
        if (!existing.IsEmpty() &&
            ui::Prompt().MessageDlg("Do you want to overwrite current version of Microcode?",
                                    ui::MsgKind::Confirmation, ui::MsgButton::YesNo) != ui::ModalResult::Yes)
            return false;

        const std::filesystem::path targetDir = MicroDirectory() / h.Association;
        const std::filesystem::path target = targetDir / newName;
        // After normalising, the target must still lie directly in the family's directory; a file
        // name that added a path step would fail here.
        if (target.lexically_normal().parent_path() != (MicroDirectory() / h.Association).lexically_normal())
            return Refuse("The MicroCode file names no known module family.");
        // The user may pick the file that already sits in the library. Then copy stays null, the
        // file is not written onto itself, and only its rows are renewed. A target that does not
        // exist yet gives false.
        const bool inPlace = std::filesystem::equivalent(file, target, ec);
        std::unique_ptr<fs::AtomicFile> copy;
        if (!inPlace) {
            std::filesystem::create_directories(targetDir);
            // The file is read again because the stream's data has lost its header, and the
            // library copy must keep it to be checked later.
            const std::vector<std::uint8_t> bytes = fs::ReadFileBytes(file, kMaxFirmwareBytes);
            copy = std::make_unique<fs::AtomicFile>(target, 0644);
            copy->Write(bytes);
        }
        // The stamp comes from the chosen file, not from the copy, whose time would be that of the
        // import.
        const db::TimeStamp stamp = ModificationTime(file);

        // Both tables are named because the version row and its compatibility rows have to change
        // together. An exception before tx.Commit skips that commit.
        db::Transaction tx(session_, {session_.ResolveTablePath("TAV_GLOBAL", "MVERSION.DB"),
                                      session_.ResolveTablePath("TAV_GLOBAL", "COMPAT.DB")});
        db::Query del(
            "TAV_GLOBAL",
            "DELETE FROM \"MVERSION.DB\" WHERE \"Association\" = ? AND \"Data Type\" = ? AND \"Version\" = ?",
            session_);
        // Deleting first makes the insert serve new and repeated imports alike; for a new version
        // it matches nothing.
        db::BindValues(del, {h.Association, h.DataType, versionText});
        del.ExecSQL();
        db::Query ins(
            "TAV_GLOBAL",
            "INSERT INTO \"MVERSION.DB\" (\"Association\", \"Version\", \"Data Type\", \"Date\", \"Time\", "
            "\"Base Address\", \"Recommended\", \"Compatible with\", \"Market Key\") VALUES (?, ?, ?, ?, ?, "
            "?, "
            "?, ?, ?)",
            session_);
        // The 32-bit values pass through a signed type, so 0x80000000 is stored as -2147483648
        // while small values stay as they are. A market key of 0 is stored as 255; a key of 3
        // stays 3.
        db::BindValues(ins, {h.Association, versionText, h.DataType, stamp.date, stamp.time,
                             static_cast<std::int64_t>(static_cast<std::int32_t>(h.BaseAddress)),
                             static_cast<std::int64_t>(static_cast<std::int32_t>(h.Recommended)),
                             static_cast<std::int64_t>(static_cast<std::int32_t>(h.CompatibleWith)),
                             static_cast<std::int64_t>(h.MarketKey == 0 ? 255 : h.MarketKey)});
        ins.ExecSQL();
        WriteCompatRows(h);
        // The copy is committed after all statements have run and before the transaction, so a
        // failing statement or a failing copy commit reaches the catch with the rows uncommitted.
        if (copy) copy->Commit();
        tx.Commit();
    } catch (const std::exception& e) {
        log::Warning(std::string("MicroCode import: ") + e.what());
        return Refuse(std::string("The MicroCode file could not be imported: ") + e.what());
    }
    ui::Prompt().MessageDlg("Import Successful!", ui::MsgKind::Information, ui::MsgButton::OK);
    return true;
}

void TfmMicroCodeLogic::WriteCompatRows(const TQorFileHeader& h) {
    db::Query del("TAV_GLOBAL",
                  "DELETE FROM \"COMPAT.DB\" WHERE \"MC Association\" = ? AND \"MC Data Type\" = ? AND \"MC "
                  "Version\" = ?",
                  session_);
    db::BindValues(del, {h.Association, h.DataType, h.Version});
    del.ExecSQL();
    std::vector<TCompatBlock> rows = h.Blocks;
    // Two application versions of the Corvel family get their limits adjusted. For 014000 with a
    // single Corvel block of type 13 and limiter '<', three rows result: that block with '=', the
    // type 19 default, and the type 2 row with "030000" and '<'.
    const bool oldBemr = h.Association == core::moduletype::kCorvelFamily && h.DataType == 0 &&
                         (h.Version == "014000" || h.Version == "015000");
    if (oldBemr)
        for (auto& r : rows)
            if (r.Association == core::moduletype::kCorvelFamily && r.DataType == 13) r.Limiter = '=';
    // Application code that sets no limit of type 19 gets a default one. A type 19 block for any
    // association prevents it, and bootloader code never gets it.
    if (h.DataType == 0 && std::none_of(h.Blocks.begin(), h.Blocks.end(),
                                        [](const TCompatBlock& b) { return b.DataType == 19; }))
        rows.push_back({h.Association, 19, "FFF001", '='});
    if (oldBemr) rows.push_back({h.Association, 2, "030000", '<'});
    db::Query ins(
        "TAV_GLOBAL",
        "INSERT INTO \"COMPAT.DB\" (\"MC Association\", \"MC Data Type\", \"MC Version\", \"Association\", "
        "\"Data Type\", \"Version\", \"Limiter\") VALUES (?, ?, ?, ?, ?, ?, ?)",
        session_);
    // The values must keep the order of the column list above, since they are bound by position.
    ins.ExecSQLForEach(rows.size(), [&](std::size_t i, std::vector<db::Value>& v) {
        v = {h.Association,
             h.DataType,
             h.Version,
             rows[i].Association,
             rows[i].DataType,
             rows[i].Version,
             std::string(1, rows[i].Limiter)};
    });
}

}  // namespace qor::comms
