// The allocation data module's start-up, opening, closing and table housekeeping.
#include <sys/stat.h>

#include <system_error>

#include "platform/db/TableDefs.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "resources/AllocationTables.h"
#include "resources/UloTables.h"

namespace qor::resources {

namespace fsys = std::filesystem;

namespace {

// Prepares the allocation folder and manages access to its tables. dmULOTablesCreate fills the
// folder from skeletons and project tables and sets ImportNeeded when the data must be imported
// again. Tbl opens tables on demand and keeps them in tables_, which CloseAllTables empties. The
// connection to the export database is kept apart in export_ and has to be dropped before that
// file is replaced.
constexpr const char* kSettingUp = "Setting Up Databases.";

// The folder and its files hold the devices' working keys: nobody but the user may read them.
void MakePrivate(const fsys::path& path, bool directory) {
    std::error_code ec;
    // Replaces the mode outright: 0700 for a folder, 0600 for a file. A failure is only logged,
    // and the work goes on.
    fsys::permissions(
        path, directory ? fsys::perms::owner_all : (fsys::perms::owner_read | fsys::perms::owner_write),
        fsys::perm_options::replace, ec);
    if (ec) log::Warning("allocation: cannot make private: " + path.string() + ": " + ec.message());
}

// Strictly newer: a file of the same age is not.
bool Newer(const fsys::path& a, const fsys::path& b) {
    std::error_code ea, eb;
    const auto ta = fsys::last_write_time(a, ea);
    const auto tb = fsys::last_write_time(b, eb);
    // If either time cannot be read, as with a missing file, the answer is false and no import or
    // copy is started by it.
    return !ea && !eb && ta > tb;
}

}  // namespace

TdmULOTables::TdmULOTables(UloContext& context, ILoadStatus& loadStatus, db::Session& session)
    : ctx_(context), load_(loadStatus), session_(session) {
    SetUpAliases();
}

// An exception leaving a destructor would end the program, so it stops here in the log.
TdmULOTables::~TdmULOTables() {
    try {
        CloseAllTables();
    } catch (const std::exception& e) {
        log::Warning(std::string("allocation: closing the tables: ") + e.what());
    }
}

// Called by the constructor and again by dmULOTablesCreate, so the aliases then follow the
// context's current folders.
void TdmULOTables::SetUpAliases() {
    session_.SetAlias(kUloGlobal, ctx_.GlobalDirectory());
    session_.SetAlias(kUloWork, ctx_.WorkDirectory());
    session_.SetAlias(kUloFolder, ctx_.UloDirectory());
}

void TdmULOTables::SetLoadStatus(int position, const std::string& text) {
    load_.SetLoadStatus(position, text);
}
void TdmULOTables::SetLoadSubStatus(int position, const std::string& text) {
    load_.SetLoadSubStatus(position, text);
}

fsys::path TdmULOTables::UloFile(std::string_view fileName) const {
    return fs::ResolvePathNoCase(ctx_.UloDirectory(), fileName);
}

// Puts the prefix above the error text and turns any standard exception into an AllocationError.
void TdmULOTables::Step(const char* prefix, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        throw AllocationError(std::string(prefix) + "\n\r" + e.what());
    }
}

// Answers false as soon as a table cannot be copied; the steps after it are then not done.
bool TdmULOTables::dmULOTablesCreate() {
    progress_ = 2;
    load_.Show(true);
    DisconnectExport();
    SetLoadStatus(1, kSettingUp);
    SetUpAliases();
    const fsys::path ulo = ctx_.UloDirectory();
    fs::EnsureDirectory(ulo);
    MakePrivate(ulo, true);
    const fsys::path skeleton = ctx_.UloSkeletonDirectory();
    const fsys::path exportSkeleton = fs::ResolvePathNoCase(skeleton, kExportDatabaseFile);
    // The export skeleton is made from the tables' layouts the first time it is needed.
    if (!fsys::exists(exportSkeleton)) CreateExportDatabase(exportSkeleton);

    ImportNeeded = false;
    FirstRun = false;
    SetLoadStatus(progress_, kSettingUp);
    // Has to be tested before the loop below creates missing tables, or a first run could no
    // longer be recognised.
    if (!fsys::exists(UloFile("ULO_KEL_PARTITION.DB"))) {
        ImportNeeded = true;
        FirstRun = true;
        load_.SetMax(90);
    }
    // An import that did not run to its end is done again.
    if (fsys::exists(ulo / kImportPendingFile)) ImportNeeded = true;

    for (const std::string& name : AllocationTableNames()) {
        SetLoadStatus(++progress_, kSettingUp);
        const fsys::path target = UloFile(name);
        // Existing tables are left as they are; the skeleton only fills gaps.
        if (fsys::exists(target)) continue;
        if (!CopyTable(fs::ResolvePathNoCase(skeleton, name), ulo / name)) return false;
    }
    for (const ProjectCopy& c : ProjectCopies()) {
        SetLoadStatus(++progress_, kSettingUp);
        const fsys::path copy = UloFile(c.copy);
        if (!fsys::exists(copy)) continue;
        const fsys::path source =
            fs::ResolvePathNoCase(c.inGlobal ? ctx_.GlobalDirectory() : ctx_.WorkDirectory(), c.source);
        if (!fsys::exists(source)) continue;  // a table the project does not have: the copy stays
        // On a first run the times prove nothing, since the copies may just have come from the
        // skeletons and look newer than the project. The sources are then taken whatever their
        // age.
        if (!FirstRun && !Newer(source, copy)) continue;
        ImportNeeded = true;
        // A rebuilt table asks for the import but is not copied here, which is why the flag is set
        // before this line.
        if (c.rebuilt) continue;
        if (!CopyTable(source, copy)) return false;
        // A copy keeps the fields the allocation adds to its source (the dialers' card numbers).
        const db::TableDef& layout = AllocationTableDef(c.copy);
        bool differs = false;
        {
            // Opened read-only just to compare its fields with the allocation's layout, and closed
            // again before the file is restructured.
            db::Table t(kUloFolder, c.copy, session_);
            t.SetReadOnly(true);
            t.Open();
            differs = t.Def().fields != layout.fields;
            t.Close();
        }
        if (differs) {
            session_.ReleaseFile(copy);
            db::RestructureTable(copy, layout, session_);
        }
    }
    SetLoadStatus(++progress_, kSettingUp);
    // The working export database is replaced at each start, which is why the connection was
    // dropped at the top.
    CopyWholeFile(exportSkeleton, ulo / kExportDatabaseFile);
    const fsys::path objects = fs::ResolvePathNoCase(ctx_.WorkDirectory(), "OBJECT.DB");
    if (Newer(objects, UloFile("ULO_KEL_DEVICE.DB"))) ImportNeeded = true;
    CloseAllTables();
    try {
        // Must follow CloseAllTables, which drops the export connection as well.
        ExportConnection();
    } catch (const OdbcError& e) {
        // Reported again when the export needs the connection.
        log::Warning(std::string("allocation: export database not connected: ") + e.what());
    }
    return true;
}

void TdmULOTables::OpenAllTables() {
    ctx_.cardholderLimit = kDefaultCardholderLimit;
    try {
        // Tbl is called for its side effect of opening the table. If one fails, those already open
        // are closed again before the error goes up.
        for (const std::string& name : AllocationTableNames()) Tbl(name);
    } catch (const db::EDatabaseError& e) {
        load_.Show(false);
        CloseAllTables();
        throw AllocationError(std::string("Database Error In Opening All Tables: ") + e.what());
    }
    tablesOpen_ = true;
}

// Unposted edits are cancelled, not saved. An error in one table is shown and the loop goes on to
// the rest. References obtained from Tbl are invalid afterwards.
void TdmULOTables::CloseAllTables() {
    for (auto& [name, table] : tables_) {
        try {
            if (table->State() == db::DataSetState::Edit || table->State() == db::DataSetState::Insert)
                table->Cancel();
            table->Close();
        } catch (const db::EDatabaseError& e) {
            ui::Prompt().MessageDlg("Error: " + name + " " + e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        }
    }
    tables_.clear();
    DisconnectExport();
    tablesOpen_ = false;
}

// The upper-cased key makes different spellings of a name share one table object. The reference
// stays valid until CloseAllTables, and a table closed in between is reopened.
db::Table& TdmULOTables::Tbl(std::string_view fileName) {
    const std::string key = helper::UpperAscii(fileName);
    auto it = tables_.find(key);
    if (it == tables_.end()) {
        auto table = std::make_unique<db::Table>(kUloFolder, fileName, session_);
        it = tables_.emplace(key, std::move(table)).first;
    }
    if (!it->second->Active()) it->second->Open();
    return *it->second;
}

bool TdmULOTables::CopyTable(const fsys::path& source, const fsys::path& dest) {
    const bool copied = db::CopyTable(source, dest, session_);
    if (copied) MakePrivate(dest, false);
    return copied;
}

void TdmULOTables::CopyWholeFile(const fsys::path& source, const fsys::path& dest) {
    fs::CopyFile(source, dest, fs::kFileMode);
}

// Puts the skeleton's content in place of the table's. The table is closed and the file released
// before the copy, and it is reopened only if it was open before.
void TdmULOTables::CopySkeletonTable(std::string_view fileName) {
    const std::string key = helper::UpperAscii(fileName);
    auto it = tables_.find(key);
    const bool wasOpen = it != tables_.end() && it->second->Active();
    if (it != tables_.end()) it->second->Close();
    const fsys::path target = UloFile(fileName);
    session_.ReleaseFile(target);
    CopyTable(fs::ResolvePathNoCase(ctx_.UloSkeletonDirectory(), fileName), target);
    if (wasOpen) Tbl(fileName);
}

// Tbl opens the table when needed, so the caller does not have to; the values must follow the
// order of the table's key.
bool TdmULOTables::LocateKelDevice(std::int64_t dovSeqNo, std::int64_t devIndex) {
    return Tbl("ULO_KEL_DEVICE.DB").FindKey({dovSeqNo, devIndex});
}

bool TdmULOTables::LocateKelPartition(std::int64_t dovSeqNo, std::int64_t devIndex, std::int64_t partition) {
    return Tbl("ULO_KEL_PARTITION.DB").FindKey({dovSeqNo, devIndex, partition});
}

bool TdmULOTables::LocatePlxDetail(std::int64_t dovSeqNo, std::int64_t devIndex) {
    return Tbl("ULO_KEL_PLX_DTL.DB").FindKey({dovSeqNo, devIndex});
}

// Changes 0 and negative indexes and leaves 5 as well as NULL alone. The file name becomes part of
// the SQL text, because a table name cannot be bound as a parameter.
void TdmULOTables::FillBuildingIndex(std::string_view fileName, std::int64_t buildingIndex) {
    db::Query q(
        kUloFolder,
        "UPDATE \"" + std::string(fileName) + "\" SET BUILDING_INDEX_NO = ? WHERE BUILDING_INDEX_NO < 1",
        session_);
    q.SetParam(1, buildingIndex);
    q.ExecSQL();
}

// Connects on first use and then returns the same connection until DisconnectExport, after which
// an earlier reference must not be used.
OdbcConnection& TdmULOTables::ExportConnection() {
    if (!export_)
        export_ = OdbcConnection::ToExportDatabase(ExportDatabasePath(ctx_.appDir), ctx_.odbcDriver);
    return *export_;
}

void TdmULOTables::DisconnectExport() { export_.reset(); }

// Disconnects first, so that the file is not overwritten under an open connection; the next
// ExportConnection opens the fresh copy.
void TdmULOTables::ResetExportDatabase() {
    DisconnectExport();
    CopyWholeFile(fs::ResolvePathNoCase(ctx_.UloSkeletonDirectory(), kExportDatabaseFile),
                  ctx_.UloDirectory() / kExportDatabaseFile);
}

}  // namespace qor::resources
