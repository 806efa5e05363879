#include "workspace/ProjectVerify.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

#include "core/LoopDeviceFields.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/SharedTableFields.h"
#include "core/TextOutsideCodePage.h"
#include "core/TypedText.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/db/ValueMending.h"
#include "platform/fs/FileNames.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/MessageList.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "workspace/ProjectTableCheck.h"
#include "workspace/ResultsAhead.h"

namespace qor::workspace {

namespace loopfield = core::loopfield;

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace fsys = std::filesystem;

const std::array<std::string_view, 61> kVerifiedTables = {"ACTMOD.DB",
                                                          "ACTSENS.DB",
                                                          "ACTVERS.DB",
                                                          "AND.DB",
                                                          "ASM.DB",
                                                          "BASELOOPDEFS.DB",
                                                          "LOOPDEVICE.DB",
                                                          "CABINET.DB",
                                                          "CHECKDEV.DB",
                                                          "CHECKIN.DB",
                                                          "CL_CMDLIST.DB",
                                                          "COEVENT.DB",
                                                          "CURMAP.DB",
                                                          "DISPLAY.DB",
                                                          "ECP.DB",
                                                          "FIREPHON.DB",
                                                          "GUARD.DB",
                                                          "GUARDDEV.DB",
                                                          "HARDZONE.DB",
                                                          "LOGICDEV.DB",
                                                          "LOOPDEFS.DB",
                                                          "LPC.DB",
                                                          "DOV.DB",
                                                          "MATRX.DB",
                                                          "MATRXDEV.DB",
                                                          "MC_ACCOUNT.DB",
                                                          "MC_ACCT_TAP_DTL.DB",
                                                          "MC_CO_ACCT.DB",
                                                          "MC_DEF_MSG.DB",
                                                          "MC_DOV_SEQ.DB",
                                                          "MC_OPTIONS.DB",
                                                          "LOOPDEVICEDEFAULT.DB",
                                                          "MC_RECEIVER.DB",
                                                          "MODULE.DB",
                                                          "OBJECT.DB",
                                                          "PART_ROUTING.DB",
                                                          "PARTITION.DB",
                                                          "PV_PROJ.DB",
                                                          "RO_DEV.DB",
                                                          "RO_PATRN.DB",
                                                          "ROUTING.DB",
                                                          "RULE.DB",
                                                          "RULE_IN.DB",
                                                          "KEL_3.DB",
                                                          "KEL_VYRO_CMDLIST.DB",
                                                          "KEL_VYRO_DTL.DB",
                                                          "KEL_VYRO_LOOP_DTL.DB",
                                                          "KEL_DEVICE.DB",
                                                          "KEL_PLX_DTL.DB",
                                                          "KEL_PLX_TONES.DB",
                                                          "TAV_COMPANY.DB",
                                                          "TAV_COMPANY_CONTACT.DB",
                                                          "TAV_COMPANY_PARLON.DB",
                                                          "TAV_CONTACT.DB",
                                                          "SENSOR.DB",
                                                          "SERVICE.DB",
                                                          "CORVELGROUPS.DB",
                                                          "SOUNDMSG.DB",
                                                          "TEXT.DB",
                                                          "TIMECONT.DB",
                                                          "ZONE.DB"};

namespace {

using Pair = std::pair<std::int64_t, std::int64_t>;

struct GroupKind {
    const char* table;
    int address;
    const char* members;  // nullptr: members not checked
    bool logicFiltered;
};

const GroupKind kGroupKinds[10] = {
    {"CL_CMDLIST.DB", 22, nullptr, false},   {"PARTITION.DB", 23, "LOGICDEV.DB", true},
    {"TEXT.DB", 24, "LOGICDEV.DB", true},    {"ZONE.DB", 25, "LOGICDEV.DB", true},
    {"SERVICE.DB", 26, "LOGICDEV.DB", true}, {"AND.DB", 27, "LOGICDEV.DB", true},
    {"MATRX.DB", 28, "MATRXDEV.DB", false},  {"CHECKIN.DB", 29, "CHECKDEV.DB", false},
    {"TIMECONT.DB", 30, nullptr, false},     {"GUARD.DB", 31, "GUARDDEV.DB", false},
};

std::string Q(std::string_view ident) { return db::QuoteIdent(ident); }

// A table file cut short still says in its header how many pages it had, and the engine refuses to read
// any of it then. Cutting that count (and the file) down to the whole pages really there lets the rebuild
// copy every row that survived; the pages beyond are simply gone.
void MendPageCount(const fsys::path& file) {
    std::error_code ec;
    const auto size = fsys::file_size(file, ec);
    if (ec || size < 100) return;
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[100];
    if (!f.read(reinterpret_cast<char*>(header), sizeof header)) return;
    std::uint32_t pageSize = (std::uint32_t{header[16]} << 8) | header[17];
    if (pageSize == 1) pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return;
    const std::uint32_t pages = static_cast<std::uint32_t>(size / pageSize);
    if (pages == 0) return;
    const unsigned char count[4] = {
        static_cast<unsigned char>(pages >> 24), static_cast<unsigned char>(pages >> 16),
        static_cast<unsigned char>(pages >> 8), static_cast<unsigned char>(pages)};
    f.seekp(28);
    f.write(reinterpret_cast<const char*>(count), 4);
    f.close();
    fsys::resize_file(file, std::uintmax_t{pages} * pageSize, ec);
}

std::uint32_t BigEndianAt(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

void PutBigEndian(unsigned char* p, int bytes, std::uint32_t v) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v & 0xFF);
}

// Whether the first page, read as `pageSize` bytes, is the root page of a table file's schema: its page
// header (after the file header) is a b-tree page's, and every cell it points at lies inside the page.
bool SchemaPageFits(const std::vector<unsigned char>& page, std::uint32_t pageSize) {
    constexpr std::size_t at = 100;
    if (page.size() < pageSize || pageSize < 512) return false;
    const unsigned char type = page[at];
    if (type != 0x0D && type != 0x05) return false;
    const std::size_t headerSize = type == 0x0D ? 8 : 12;
    const std::uint32_t cells = BigEndianAt(&page[at + 3], 2);
    std::uint32_t content = BigEndianAt(&page[at + 5], 2);
    if (content == 0) content = 65536;
    const std::size_t pointers = at + headerSize;
    if (content > pageSize || pointers + 2 * std::size_t{cells} > content) return false;
    for (std::uint32_t i = 0; i < cells; ++i) {
        const std::uint32_t cell = BigEndianAt(&page[pointers + 2 * i], 2);
        if (cell < content || cell >= pageSize) return false;
    }
    return true;
}

// A table file whose header no longer says it is one (overwritten, zeroed, flipped) still holds every page
// of rows. The engine sets nothing of its own in the header (it takes SQLite's defaults: text in UTF-8, no
// vacuum pages, no user version), so a header made anew around the page size the schema page fits lets the
// rebuild read every row; free pages the old header listed are simply not reused. True when one was made.
bool MendHeader(const fsys::path& file) {
    std::error_code ec;
    const auto size = fsys::file_size(file, ec);
    if (ec || size < 512) return false;
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<unsigned char> page(std::min<std::uintmax_t>(size, 65536));
    if (!f.read(reinterpret_cast<char*>(page.data()), static_cast<std::streamsize>(page.size())))
        return false;
    static const char kMagic[] = "SQLite format 3";
    std::uint32_t stated = BigEndianAt(&page[16], 2);
    if (stated == 1) stated = 65536;
    if (std::memcmp(page.data(), kMagic, sizeof kMagic) == 0 && stated >= 512 && stated <= 65536 &&
        (stated & (stated - 1)) == 0)
        return false;
    // The engine's own size first, then the others SQLite allows.
    for (std::uint32_t pageSize : {4096u, 1024u, 2048u, 8192u, 16384u, 32768u, 65536u, 512u}) {
        if (size % pageSize != 0 || !SchemaPageFits(page, pageSize)) continue;
        unsigned char header[100] = {};
        std::memcpy(header, kMagic, sizeof kMagic);
        PutBigEndian(header + 16, 2, pageSize == 65536 ? 1 : pageSize);
        header[18] = 1;  // rollback journal, as the engine writes
        header[19] = 1;
        header[21] = 64;
        header[22] = 32;
        header[23] = 32;
        PutBigEndian(header + 24, 4, 1);  // change counter
        PutBigEndian(header + 28, 4, static_cast<std::uint32_t>(size / pageSize));
        PutBigEndian(header + 40, 4, 1);  // schema cookie
        PutBigEndian(header + 44, 4, 4);  // schema format
        PutBigEndian(header + 56, 4, 1);  // UTF-8
        PutBigEndian(header + 92, 4, 1);  // the page count is valid for this change counter
        f.seekp(0);
        f.write(reinterpret_cast<const char*>(header), sizeof header);
        return static_cast<bool>(f.flush());
    }
    return false;
}

}  // namespace

TProjectVerify::TProjectVerify(fsys::path workDirectory, fsys::path globalDirectory, db::Session& session)
    : work_(std::move(workDirectory)), global_(std::move(globalDirectory)), session_(session) {}

void TProjectVerify::ListWorkFiles() {
    // One look at the directory per pass instead of a case-insensitive search per table and step.
    files_.clear();
    std::error_code ec;
    for (const auto& e : fsys::directory_iterator(work_, ec))
        if (e.is_regular_file(ec)) files_.emplace(helper::UpperAscii(e.path().filename().string()), e.path());
}

fsys::path TProjectVerify::WorkFile(std::string_view name) const {
    auto it = files_.find(helper::UpperAscii(name));
    return it != files_.end() ? it->second : work_ / std::string(name);
}

bool TProjectVerify::Exists(std::string_view name) const {
    return files_.count(helper::UpperAscii(name)) > 0;
}

void TProjectVerify::AddLog(const std::string& line) {
    log_.push_back(line);
    view_->AddLogLine(line);
}

void TProjectVerify::ReportError(const std::string& message) {
    // Every problem of a run goes to its one log, which the verify window shows and keeps until Close: a
    // box per problem would stop the run dozens of times for what the list says at one look.
    errorFound_ = true;
    AddLog(" * ERROR * " + message);
}

bool TProjectVerify::Messages() {
    if (!cancelled_ && view_->ProcessMessages()) {
        cancelled_ = true;
        AddLog("Project Verify and Repair cancelled!");
    }
    return !cancelled_;
}

void TProjectVerify::RunPass(int pass) {
    cancelled_ = false;
    ListWorkFiles();
    if (pass != 1) {
        VerifyTableIntegrity();
        return;
    }
    view_->ShowPhaseBars(false);
    dataPosition_ = 0;
    view_->SetDataProgress(0, 71);
    std::exception_ptr failure;
    try {
        StartCodePageScan();
        VerifyTableStructures();
        if (Messages()) CrossReferenceGroups();
        AwaitCodePageScan();
        if (Messages()) SyncTavIndex("SENSOR.DB");
        if (Messages()) SyncTavIndex("MODULE.DB");
        if (Messages()) CheckNoneModules();
        if (Messages()) CheckCodePageTexts();
    } catch (...) {
        failure = std::current_exception();
    }
    AwaitCodePageScan();
    view_->ShowPhaseBars(true);
    view_->SetCaption("Status:  Checks Complete!");
    AddLog("");
    AddLog(errorFound_ ? "Project Verify and Repair completed with ERRORs!"
                       : "Project Verify and Repair completed successfully!");
    view_->WaitForClose();
    if (failure) std::rethrow_exception(failure);
}

// ------------------------------------------------------------------------------------ pass 0

// A table's check as pass 0 takes it: the file's state before the check, and what the check found or
// what it raised.
struct TProjectVerify::TableCheck {
    std::optional<TableFileStamp> state;
    db::VerifyResult verify;
    std::exception_ptr failure;
};

void TProjectVerify::VerifyTableIntegrity() {
    AddLog("Verifying the database table integrity...");
    std::set<std::string> visited;
    std::vector<std::string> names;
    for (std::string_view name : kVerifiedTables) {
        visited.insert(helper::UpperAscii(name));
        names.emplace_back(name);
    }
    // Every other project table too (the skeleton has it), after them: the routing of the message
    // annunciation, the loop families' tables and whatever tables came since the list was made. One list,
    // so that the checks of the largest tables begin first whichever part they are in.
    std::error_code ec;
    const fsys::path skeleton = global_ / "SKELETON";
    for (const auto& [upper, file] : files_) {
        if (visited.count(upper) || !helper::EndsWithNoCase(upper, ".DB")) continue;
        if (!fsys::exists(fs::ResolveNoCase(skeleton, file.filename().string()), ec)) continue;
        names.push_back(file.filename().string());
    }
    VerifyTables(names);
    view_->SetCaption("Status: ");
}

bool TProjectVerify::VerifyTables(const std::vector<std::string>& names) {
    std::vector<std::size_t> present;
    std::vector<fsys::path> files;
    std::vector<bool> released;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (Exists(names[i])) {
            present.push_back(i);
            files.push_back(WorkFile(names[i]));
            released.push_back(session_.ReleaseFile(files.back()));
        }
    // The largest files' checks begin first: begun in the list's order, the object table's check, two
    // thirds down the list, began after most of the others and the pass waited for it alone.
    std::vector<std::size_t> largestFirst(files.size());
    std::vector<std::uintmax_t> sizes(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        largestFirst[i] = i;
        sizes[i] = fsys::file_size(files[i], ec);
        if (ec) sizes[i] = 0;
    }
    std::stable_sort(largestFirst.begin(), largestFirst.end(),
                     [&sizes](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    // The checks on four threads; the pass let go of every file in its session first, and a file it could
    // not let go of is in use, as the check would find it.
    ResultsAhead<TableCheck> checks(
        files.size(), 4,
        [&files, &released](std::size_t i) {
            TableCheck c;
            // Taken before the check: a change while it runs makes pass 1 read the layout anew.
            c.state = StampOfTableFile(files[i]);
            try {
                if (!released[i]) throw db::ETableInUse(files[i].filename().string(), "the table is in use");
                c.verify = db::VerifyReleasedTable(files[i]);
            } catch (...) {
                c.failure = std::current_exception();
            }
            return c;
        },
        std::move(largestFirst));
    std::size_t next = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        view_->SetCaption("Status:  Checking " + names[i]);
        if (next < present.size() && present[next] == i) {
            VerifyAndRebuildTable(files[next], names[i], checks.Take(next));
            ++next;
        }
        if (!Messages()) return false;
    }
    return true;
}

void TProjectVerify::VerifyAndRebuildTable(const fsys::path& file, std::string_view name, TableCheck check) {
    view_->ResetProgressBars();
    const std::string upper = helper::UpperAscii(name);
    seenLayouts_.erase(upper);
    const std::optional<TableFileStamp>& state = check.state;
    db::VerifyResult& verify = check.verify;
    try {
        if (check.failure) std::rethrow_exception(check.failure);
    } catch (const std::exception& e) {
        AddLog(" * ERROR * " + std::string(name) + ": " + e.what());
        return;
    }
    view_->SetPhaseProgress(0, 100);
    view_->SetPhaseProgress(1, 100);
    view_->SetPhaseProgress(2, 100);
    if (verify.ok) {
        if (verify.layout && state) seenLayouts_[upper] = SeenLayout{*state, std::move(*verify.layout)};
        view_->SetPhaseProgress(8, 100);
        return;
    }
    // The integrity check can name every broken cell; the first lines tell enough.
    std::vector<std::string> lines;
    for (const auto& p : verify.problems) {
        std::size_t at = 0;
        while (at <= p.size()) {
            auto end = p.find('\n', at);
            if (end == std::string::npos) end = p.size();
            if (end > at) lines.push_back(p.substr(at, end - at));
            at = end + 1;
        }
    }
    constexpr std::size_t kShown = 10;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i)
        AddLog(" * ERROR * " + std::string(name) + ": " + lines[i]);
    if (lines.size() > kShown)
        AddLog(" * ERROR * " + std::string(name) + ": ... and " + std::to_string(lines.size() - kShown) +
               " more problems");
    // The skeleton's layout serves when the damage reached the table's own.
    std::optional<db::TableDef> layout;
    try {
        db::Table skeleton((global_ / "SKELETON").string(), name, session_);
        if (skeleton.Exists()) {
            skeleton.SetReadOnly(true);
            skeleton.Open();
            layout = skeleton.Def();
            skeleton.Close();
        }
    } catch (const std::exception&) {
    }
    // A value no window writes (a day there is none of, bytes that are no characters) is mended as the
    // rows are copied, each named below: kept, the project's every save and export would carry it.
    const db::ValueMending mending{core::ProjectCodePageName()};
    std::vector<std::string> mended;
    db::RebuildResult rebuilt;
    try {
        rebuilt = db::RebuildTable(file, nullptr, mending, mended, session_);
    } catch (const std::exception& first) {
        // The damaged file is kept for whoever wants to look at it; the salvage works on the table itself.
        std::error_code ec;
        fsys::path kept = file;
        kept += ".damaged";
        fsys::copy_file(file, kept, fsys::copy_options::overwrite_existing, ec);
        if (MendHeader(file)) AddLog("    " + std::string(name) + " was given a new header.");
        MendPageCount(file);
        try {
            try {
                rebuilt = db::RebuildTable(file, nullptr, mending, mended, session_);
            } catch (const std::exception&) {
                if (!layout) throw;
                rebuilt = db::RebuildTable(file, &*layout, mending, mended, session_);
            }
        } catch (const std::exception& e) {
            AddLog(" * ERROR * Rebuild of " + std::string(name) + " failed. RC:" + e.what());
            if (!layout) return;
            try {
                db::CreateTable(file, *layout, true, session_);
            } catch (const std::exception& e2) {
                AddLog(" * ERROR * " + std::string(name) + " could not be replaced: " + e2.what());
                return;
            }
            AddLog(" * ERROR * " + std::string(name) +
                   " could not be read at all; it was replaced by an empty " +
                   "table (the damaged file is kept as " + kept.filename().string() +
                   "): all of its rows are lost.");
            return;
        }
        AddLog("    The damaged file is kept as " + kept.filename().string() + ".");
    }
    view_->SetPhaseProgress(8, 100);
    std::string line =
        "Rebuilt " + std::string(name) + ": " + std::to_string(rebuilt.rowsCopied) + " rows kept";
    if (rebuilt.rowsLost) line += ", " + std::to_string(rebuilt.rowsLost) + " rows lost to the damage";
    AddLog(line + ".");
    for (const auto& p : rebuilt.problems) AddLog("    " + p);
    for (const auto& m : mended) AddLog("    Mended " + m + ".");
    if (rebuilt.keyViolations)
        AddLog("    " + std::to_string(rebuilt.keyViolations) + " rows with duplicate keys moved to " +
               rebuilt.keyViolTable.value_or(fsys::path("KEYVIOL.DB")).filename().string() + ".");
}

// ------------------------------------------------------------------------------------ pass 1

namespace {

// A skeleton table's layout as read ahead, with what failed where: the pass meets each failure at the
// point it would have met it reading there itself.
struct SkeletonRead {
    std::exception_ptr resolveError, readError;
    fsys::path file;
    bool regular = false;
    db::TableDef layout;
};

SkeletonRead ReadSkeleton(const fsys::path& skeletonDir, const std::string& name) {
    SkeletonRead r;
    try {
        r.file = fs::ResolveNoCase(skeletonDir, name);
        std::error_code ec;
        r.regular = fsys::is_regular_file(r.file, ec);
        if (r.regular) {
            try {
                r.layout = db::ReadLayout(r.file);
            } catch (...) {
                r.readError = std::current_exception();
            }
        }
    } catch (...) {
        r.resolveError = std::current_exception();
    }
    return r;
}

}  // namespace

void TProjectVerify::VerifyTableStructures() {
    AddLog("Verifying the database table structures...");
    const fsys::path skeletonDir = global_ / "SKELETON";
    // The skeletons of the tables the work directory has, by their place in the list.
    std::vector<std::string> present;
    constexpr std::size_t kNotAhead = static_cast<std::size_t>(-1);
    std::vector<std::size_t> readIndex(kVerifiedTables.size(), kNotAhead);
    for (std::size_t i = 0; i < kVerifiedTables.size(); ++i)
        if (Exists(kVerifiedTables[i])) {
            readIndex[i] = present.size();
            present.emplace_back(kVerifiedTables[i]);
        }
    // Read on three threads beside the cross checks, which then never wait for a later table's: each read
    // is a file opened and its schema parsed, a third of a millisecond sixty-odd times. Read beside any
    // session, as the pass reads them.
    ResultsAhead<SkeletonRead> skeletons(present.size(), 3, [&skeletonDir, &present](std::size_t i) {
        return ReadSkeleton(skeletonDir, present[i]);
    });
    for (int i = 1; i <= static_cast<int>(kVerifiedTables.size()); ++i) {
        const std::string name(kVerifiedTables[i - 1]);
        if (!Messages()) return;
        if (!Exists(name)) {
            ReportError("*** Table " + name + " NOT Found in WORK Directory ***");
            // Made anew, empty, so the project's windows find the table; the rows it had are gone and the
            // line says so.
            std::error_code ec;
            if (fsys::is_regular_file(fs::ResolveNoCase(skeletonDir, name), ec)) {
                AwaitCodePageScan();
                AddLog("    " + RestoreEmptyTable(work_, skeletonDir, name, session_));
                const fsys::path made = fs::ResolveNoCase(work_, name);
                if (fsys::is_regular_file(made, ec)) files_.emplace(helper::UpperAscii(name), made);
            }
            continue;
        }
        dataPosition_ = i;
        view_->SetDataProgress(dataPosition_, 71);
        // The layouts are read beside the session: attaching a hundred-odd work and skeleton files only
        // to compare their fields pushed out the files the cross checks read, to be attached again.
        db::TableDef workDef;
        try {
            workDef = LayoutOf(name);
        } catch (const std::exception&) {
            AwaitCodePageScan();
            RepairIndexes(WorkFile(name), name);
            try {
                workDef = db::ReadLayout(WorkFile(name));
            } catch (const std::exception& e) {
                ReportError("*** Table " + name + " cannot be opened: " + e.what() + " ***");
                continue;
            }
        }
        // A table that appeared since the pass began has no layout read ahead: it is read now.
        const std::size_t ahead = readIndex[static_cast<std::size_t>(i - 1)];
        SkeletonRead read = ahead != kNotAhead ? skeletons.Take(ahead) : ReadSkeleton(skeletonDir, name);
        if (read.resolveError) std::rethrow_exception(read.resolveError);
        if (!read.regular) {
            ReportError("*** Table " + name + " NOT Found in SKELETON Directory ***");
            continue;
        }
        if (read.readError) std::rethrow_exception(read.readError);
        const db::TableDef skel = std::move(read.layout);

        try {
            CrossCheck(i, name);
        } catch (const std::exception& e) {
            ReportError("*** Table " + name + " could not be cross checked: " + e.what() + " ***");
        }

        const std::size_t keyCount = skel.primaryKey.size();
        if (workDef.primaryKey.size() != keyCount)
            ReportError("*** Error in the Number of Index fields in " + name + " ***");
        view_->SetCaption("Status:  Checking Index Fields in " + name);
        if (keyCount > 0) {
            bool mismatch = false;
            for (std::size_t k = 0; k < keyCount; ++k) {
                // A work table with fewer fields than the key has nothing to compare there: a mismatch.
                if (k >= workDef.fields.size() || k >= skel.fields.size() ||
                    workDef.fields[k].name != skel.fields[k].name) {
                    ReportError("*** < KEY INDEX FIELD MISMATCH > in - " + name + ". ***");
                    mismatch = true;
                }
            }
            if (!mismatch) {
                if (workDef.fields.size() < skel.fields.size())
                    ReportError("*** FIELDS missing in the " + name + " Table *** ");
                else if (workDef.fields.size() > skel.fields.size())
                    ReportError("*** EXTRA FIELDS in the " + name + " Table *** ");
                else
                    for (std::size_t k = keyCount; k < skel.fields.size(); ++k)
                        if (workDef.fields[k].name != skel.fields[k].name)
                            ReportError("*** The " + name + " table is missing the " + skel.fields[k].name +
                                        " field *** ");
            }
        }
    }
}

db::TableDef TProjectVerify::LayoutOf(std::string_view name) const {
    const fsys::path file = WorkFile(name);
    auto seen = seenLayouts_.find(helper::UpperAscii(name));
    if (seen != seenLayouts_.end() && StampOfTableFile(file) == seen->second.state)
        return seen->second.layout;
    return db::ReadLayout(file);
}

void TProjectVerify::RepairIndexes(const fsys::path& file, std::string_view name) {
    AddLog("Verifying the database table indices...");
    db::Table skeleton((global_ / "SKELETON").string(), name, session_);
    std::optional<db::TableDef> layout;
    if (skeleton.Exists()) {
        skeleton.SetReadOnly(true);
        skeleton.Open();
        layout = skeleton.Def();
        skeleton.Close();
    }
    try {
        db::RebuildResult r = db::RebuildTable(file, layout ? &*layout : nullptr, session_);
        AddLog("Rebuilt " + std::string(name) + ": " + std::to_string(r.rowsCopied) + " rows kept" +
               (r.rowsLost ? ", " + std::to_string(r.rowsLost) + " rows lost to the damage." : "."));
    } catch (const std::exception& e) {
        AddLog(" * ERROR * Rebuild of " + std::string(name) + " failed. RC:" + e.what());
    }
}

void TProjectVerify::CrossCheck(int i, std::string_view name) {
    switch (i) {
        case 1:
        case 2:
        case 5:
        case 6:
        case 14:
        case 16:
        case 19:
        case 21:
        case 22:
        case 23:
        case 34:
        case 55:
        case 57:
        case 7:
        case 32:
        case 30:
            CheckCabinetSlots(i, name);
            break;
        case 44:
            CheckDetailCount(94, name);
            break;
        case 46:
            CheckDetailCount(95, name);
            break;
        case 49:
            CheckDetailCount(99, name);
            break;
        default:
            break;
    }
}

void TProjectVerify::CheckCabinetSlots(int i, std::string_view name) {
    const char* cabCol = "Cabinet Number";
    const char* slotCol = "Slot Position";
    if (i == 7 || i == 32) {
        cabCol = "CabinetNumber";
        slotCol = "SlotPosition";
    } else if (i == 30) {
        cabCol = "Cabinet_No";
        slotCol = "Slot_No";
    }
    const std::string flag = i == 14 ? "A" : "L";
    // Whether a module has its objects depends on its cabinet and slot alone: the distinct pairs come
    // from one scan of the table (a loop table holds thousands of devices per module), each pair costs
    // one look-up in the object table's key, and only the first orphan in key order comes back. Rows at
    // cabinet 0, slot 0 name no module and are never looked up.
    std::string pairs = "SELECT DISTINCT t." + Q(cabCol) + " AS c, t." + Q(slotCol) + " AS s FROM " +
                        Q(name) + " AS t WHERE NOT (t." + Q(cabCol) + " = 0 AND t." + Q(slotCol) + " = 0)";
    if (i == 23)
        pairs += " AND (t." + dovfield::kDovType + " IS NULL OR t." + dovfield::kDovType + " <> 'None')";
    const std::string sql = "SELECT p.c, p.s FROM (" + pairs +
                            ") AS p WHERE NOT EXISTS (SELECT 1 FROM \"OBJECT.DB\" AS o WHERE o." +
                            ofield::kCabinetNumber + " = p.c AND o." + ofield::kSlotPosition +
                            " = p.s AND o." + ofield::kFunctionFlag + " = ?) ORDER BY p.c, p.s LIMIT 1";
    db::Query rows(work_.string(), sql, session_);
    rows.SetParam(1, flag);
    rows.Open();
    const bool found = rows.Eof();
    const Pair last = found ? Pair{0, 0} : Pair{rows.Fields(0).AsInteger(), rows.Fields(1).AsInteger()};
    rows.Close();
    view_->SetCaption("Status:  ....Checking Cabinet and Slot Position for " + std::string(name) + ".");
    if (!found)
        ReportError("*** The object at Cabinet (" + std::to_string(last.first) + ") and Slot (" +
                    std::to_string(last.second) + ") in the " + std::string(name) +
                    " table DOES NOT have a matching entry in the OBJECT table. ***");
}

void TProjectVerify::CheckDetailCount(int tavIndex, std::string_view name) {
    view_->SetDataProgress(++dataPosition_, 71);
    db::Query objects(work_.string(),
                      "SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " = ?", session_);
    objects.SetParam(1, tavIndex);
    objects.Open();
    const std::int64_t count = objects.Fields(0).AsInteger();
    objects.Close();
    db::Query details(work_.string(), "SELECT COUNT(*) FROM " + Q(name), session_);
    details.Open();
    const std::int64_t rows = details.Fields(0).AsInteger();
    details.Close();
    view_->SetCaption("Status:  ....Checking Details records for " + std::string(name) + ".");
    if (rows != count)
        ReportError("*** OBJECT.DB and " + std::string(name) +
                    " DO NOT contain the same number of records. ***");
}

void TProjectVerify::CrossReferenceGroups() {
    AddLog("Cross referencing Logic Group members with the Object table...");
    // The partition of each KEL device, for the partition check of kind 1.
    std::map<Pair, std::int64_t> kelSequence;
    std::map<Pair, std::int64_t> devicePartition;
    bool kelRead = false;
    auto readKel = [&] {
        kelRead = true;
        if (Exists("KEL_3.DB")) {
            db::Query q(work_.string(), "SELECT CABINET_NO, SLOT_NO, DOV_SEQ_NO FROM \"KEL_3.DB\"", session_);
            q.Open();
            for (q.First(); !q.Eof(); q.Next())
                kelSequence.emplace(Pair{q.Fields(0).AsInteger(), q.Fields(1).AsInteger()},
                                    q.Fields(2).AsInteger());
            q.Close();
        }
        if (Exists("KEL_DEVICE.DB")) {
            db::Query q(work_.string(),
                        "SELECT DOV_SEQ_NO, DEV_INDEX_NO, DEV_PARTITION_INDEX_NO FROM \"KEL_DEVICE.DB\"",
                        session_);
            q.Open();
            for (q.First(); !q.Eof(); q.Next())
                devicePartition.emplace(Pair{q.Fields(0).AsInteger(), q.Fields(1).AsInteger()},
                                        q.Fields(2).AsInteger());
            q.Close();
        }
    };

    // The group objects of every kind in one pass over the object table instead of one pass per kind.
    std::map<std::int64_t, std::vector<std::int64_t>> groupObjectsOf;
    std::optional<db::EDatabaseError> groupObjectsFailure;
    try {
        std::vector<db::Value> addresses;
        for (const GroupKind& kind : kGroupKinds) addresses.emplace_back(kind.address);
        db::Query q(work_.string(),
                    "SELECT " + ofield::kDovAddress + ", " + ofield::kDeviceAddress +
                        " FROM \"OBJECT.DB\" WHERE " + ofield::kDovAddress + " IN (" +
                        db::ParameterMarks(1, addresses.size()) + ") AND " + ofield::kFunctionFlag + " = 'G'",
                    session_);
        db::BindValues(q, addresses);
        q.OpenForEach([&] { groupObjectsOf[q.Fields(0).AsInteger()].push_back(q.Fields(1).AsInteger()); });
    } catch (const db::EDatabaseError& e) {
        groupObjectsFailure = e;  // each kind reports it, as when each read its own
    }

    for (int k = 0; k < 10; ++k) {
        if (!Messages()) return;
        const GroupKind& kind = kGroupKinds[k];
        view_->SetDataProgress(++dataPosition_, 71);
        try {
            if (groupObjectsFailure) throw *groupObjectsFailure;
            const std::vector<std::int64_t>& groupObjects = groupObjectsOf[kind.address];
            std::set<std::int64_t> groupAddresses;
            std::int64_t groupRows = 0;
            if (Exists(kind.table)) {
                db::Query q(work_.string(),
                            std::string("SELECT ") + (k == 0 ? "CL_INDEX_NO" : "\"Group Address\"") +
                                " FROM " + Q(kind.table),
                            session_);
                q.Open();
                for (q.First(); !q.Eof(); q.Next()) {
                    ++groupRows;
                    if (!q.Fields(0).IsNull()) groupAddresses.insert(q.Fields(0).AsInteger());
                }
                q.Close();
            }
            const bool inObjects = !groupObjects.empty();
            const bool inGroups = groupRows > (k == 0 ? 1 : 0);
            view_->SetCaption("Status:  Checking Object to " + std::string(kind.table) + " for existance.");
            if (inObjects != inGroups) {
                ReportError("*** OBJECT.DB and " + std::string(kind.table) +
                            " record does not exist in both. ***");
                continue;
            }
            if (groupRows != static_cast<std::int64_t>(groupObjects.size()) + (k == 0 ? 1 : 0)) {
                ReportError("*** OBJECT.DB and " + std::string(kind.table) +
                            " do NOT contain the same number of records. ***");
                continue;
            }
            for (std::int64_t address : groupObjects)
                if (!groupAddresses.count(address))
                    ReportError("*** Device Address " + std::to_string(address) + " in " + kind.table +
                                " does not exist in both tables. ***");
            view_->SetCaption("Status:  Checking each " + std::string(kind.table) +
                              " for each record in object.");
            if (!kind.members || !Exists(kind.members)) continue;

            // LOGICDEV.DB's fields through their constants; the other member tables name theirs alike.
            std::string sql =
                (kind.logicFiltered
                     ? std::string("SELECT " + core::logicdevfield::kCabinetNumber + ", " +
                                   core::logicdevfield::kSlotPosition + ", " +
                                   core::logicdevfield::kDeviceAddress + ", " +
                                   core::logicdevfield::kGroupAddress + " FROM ")
                     : std::string("SELECT \"Cabinet Number\", \"Slot Position\", \"Device Address\", "
                                   "\"Group Address\" FROM ")) +
                Q(kind.members);
            if (kind.logicFiltered)
                sql += " WHERE " + core::logicdevfield::kGroupDov + " = ? AND " +
                       core::logicdevfield::kFunctionFlag + " = 'L'";
            db::Query m(work_.string(), sql, session_);
            if (kind.logicFiltered) m.SetParam(1, kind.address);
            m.Open();
            for (m.First(); !m.Eof(); m.Next()) {
                const std::int64_t group = m.Fields(3).AsInteger();
                if (!groupAddresses.count(group))
                    ReportError("*** Device Address " + m.Fields(2).AsString() + " has a Group Address of " +
                                m.Fields(3).AsString() + " that does not exist. ***");
            }
            if (k == 1) {
                if (!kelRead) readKel();
                for (m.First(); !m.Eof(); m.Next()) {
                    const std::int64_t cab = m.Fields(0).AsInteger(), slot = m.Fields(1).AsInteger();
                    const std::int64_t address = m.Fields(2).AsInteger();
                    auto seq = kelSequence.find({cab, slot});
                    if (seq != kelSequence.end() && seq->second != 0 && address % 100 == 0) {
                        auto part = devicePartition.find({seq->second, address / 100});
                        const std::int64_t partition = part == devicePartition.end() ? 0 : part->second;
                        if (partition != m.Fields(3).AsInteger())
                            ReportError("*** Cabinet Number " + std::to_string(cab) + " Slot Number " +
                                        std::to_string(slot) + " Device Address " + std::to_string(address) +
                                        " Partition not correct in KEL Device. ***");
                    }
                    view_->SetCaption("Status:  Checking Devices for matching Partition Number.");
                }
            }
            m.Close();
        } catch (const db::EDatabaseError& e) {
            ReportError("*** " + std::string(kind.table) + " could not be cross referenced: " + e.what() +
                        " ***");
        }
    }
}

void TProjectVerify::SyncTavIndex(std::string_view tableName) {
    AddLog(helper::EqualsNoCase(tableName, "SENSOR.DB")
               ? "Cross referencing Sensors with the Object table..."
               : "Cross referencing Modules with the Object table...");
    if (!Exists(tableName) || !Exists("OBJECT.DB")) return;
    using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>;
    // The engine pairs the rows on the object table's key; only the devices whose type differs come back.
    // A device without object keeps its place; nothing is invented for it.
    std::vector<std::pair<Key, std::int64_t>> changes;
    {
        db::Query q(work_.string(),
                    "SELECT d." + loopfield::kCabinetNumber + ", d." + loopfield::kSlotPosition + ", d." +
                        loopfield::kDeviceAddress + ", d." + loopfield::kFunctionFlag + ", d." +
                        loopfield::kTavIndex + " FROM " + Q(tableName) + " d JOIN \"OBJECT.DB\" o ON o." +
                        ofield::kCabinetNumber + " = d." + loopfield::kCabinetNumber + " AND o." +
                        ofield::kSlotPosition + " = d." + loopfield::kSlotPosition + " AND o." +
                        ofield::kDeviceAddress + " = d." + loopfield::kDeviceAddress + " AND o." +
                        ofield::kFunctionFlag + " = d." + loopfield::kFunctionFlag + " WHERE o." +
                        ofield::kTavIndex + " IS NOT d." + loopfield::kTavIndex,
                    session_);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            changes.emplace_back(Key{q.Fields(0).AsInteger(), q.Fields(1).AsInteger(),
                                     q.Fields(2).AsInteger(), q.Fields(3).AsString()},
                                 q.Fields(4).AsInteger());
        q.Close();
    }
    if (changes.empty()) return;
    db::Transaction tx(session_, {WorkFile("OBJECT.DB")});
    for (const auto& [key, tav] : changes) {
        core::ChangeObjects(work_.string(),
                            {.cabinet = static_cast<int>(std::get<0>(key)),
                             .slot = static_cast<int>(std::get<1>(key)),
                             .address = static_cast<int>(std::get<2>(key)),
                             .functionFlag = std::get<3>(key)},
                            {.tavIndex = static_cast<int>(tav)}, session_);
    }
    tx.Commit();
}

// Texts an older project or an import brought with characters the project's code page cannot show: the
// panel database build stops at them, and only the user can say what they should read. Each is named, and
// kept as it is.
namespace {

// Calls `found` with each text of an object the code page cannot show: what it is, its characters, and
// whether it is the label.
template <class Found>
void ForEachTextOutside(helper::MsgStringList& list, db::Field& label, db::Field& message,
                        const std::string& codePage, const Found& found) {
    const std::string text = label.AsString();
    if (const std::string outside = core::CharactersOutsideCodePage(text, codePage); !outside.empty())
        found("The label \"" + text + "\"", outside, true);
    if (message.IsNull() || !helper::LoadQTavMsgStringList(list, message.AsBytes())) return;
    for (std::size_t entry = 0; entry < list.size(); ++entry)
        if (const std::string outside = core::CharactersOutsideCodePage(list[entry], codePage);
            !outside.empty())
            found("The " + helper::MessageEntryName(entry) + " of the message", outside, false);
}

// Whether an object's label or message holds a text the code page cannot show. The rows in the table's
// own order: a walk in key order looks each row up through the key index, which cost most of the check.
bool AnyObjectTextOutside(const fsys::path& work, const std::string& codePage, db::Session& session) {
    helper::MsgStringList list;
    bool any = false;
    db::Query scan(work.string(),
                   "SELECT " + ofield::kLabelText + ", " + ofield::kMessage + " FROM \"OBJECT.DB\"", session);
    scan.OpenForEach([&] {
        if (!any)
            ForEachTextOutside(list, scan.Fields(0), scan.Fields(1), codePage,
                               [&](const std::string&, const std::string&, bool) { any = true; });
    });
    return any;
}

}  // namespace

void TProjectVerify::StartCodePageScan() {
    codePageScanned_.reset();
    if (!Exists("OBJECT.DB")) return;
    // Read on a session of its own: the pass's session stays the pass's alone.
    codePageScan_ = std::async(std::launch::async, [file = WorkFile("OBJECT.DB"), work = work_,
                                                    codePage = core::ProjectCodePageName()] {
        CodePageScan scan;
        scan.state = StampOfTableFile(file);
        try {
            db::Session own;
            scan.anyOutside = AnyObjectTextOutside(work, codePage, own);
        } catch (const std::exception&) {
            // The check reads the table itself and meets the failure there.
        }
        return scan;
    });
}

void TProjectVerify::AwaitCodePageScan() {
    if (codePageScan_.valid()) codePageScanned_ = codePageScan_.get();
}

void TProjectVerify::CheckCodePageTexts() {
    const std::string codePage = core::ProjectCodePageName();
    const std::string unbuilt = "; no panel database can be built with it until it is changed.";
    const std::string exported = "; no gateway export can be made with it until it is changed.";
    // A table without the fields read here is named by the check of the structures already.
    const auto holds = [&](std::string_view table, std::initializer_list<std::string_view> fields) {
        if (!Exists(table)) return false;
        const db::TableDef def = db::ReadLayout(WorkFile(table));
        return std::all_of(fields.begin(), fields.end(),
                           [&](std::string_view f) { return def.FindField(std::string(f)) != nullptr; });
    };
    CheckSettingTextsInCodePage(codePage);
    if (holds("CABINET.DB", {cabinetfield::kCabinetNumber, cabinetfield::kCabinetLabel})) {
        db::Query q(work_.string(),
                    "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel +
                        " FROM \"CABINET.DB\" ORDER BY 1",
                    session_);
        q.OpenForEach([&] {
            const std::string label = q.Fields(1).AsString();
            if (const std::string outside = core::CharactersOutsideCodePage(label, codePage);
                !outside.empty())
                ReportError("The label \"" + label + "\" of Cabinet " + q.Fields(0).AsString() + ": " +
                            outside + unbuilt);
        });
    }
    if (!holds("OBJECT.DB", {ofield::kCabinetNumber, ofield::kSlotPosition, ofield::kDeviceAddress,
                             ofield::kFunctionFlag, ofield::kLabelText, ofield::kMessage}))
        return;
    // The scan ahead serves while the table is as it read it and the code page the one it read with; only a
    // project that holds such a text is read again, in key order, to name them in it.
    AwaitCodePageScan();
    const bool scanHolds = codePageScanned_ && codePageScanned_->anyOutside && codePageScanned_->state &&
                           StampOfTableFile(WorkFile("OBJECT.DB")) == codePageScanned_->state;
    if (!(scanHolds ? *codePageScanned_->anyOutside : AnyObjectTextOutside(work_, codePage, session_)))
        return;
    helper::MsgStringList list;
    db::Query q(work_.string(),
                "SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                    ofield::kDeviceAddress + ", " + ofield::kFunctionFlag + ", " + ofield::kLabelText + ", " +
                    ofield::kMessage + " FROM \"OBJECT.DB\" ORDER BY 1, 2, 3, 4",
                session_);
    q.OpenForEach([&] {
        ForEachTextOutside(list, q.Fields(4), q.Fields(5), codePage,
                           [&](const std::string& what, const std::string& outside, bool label) {
                               // A device's or a module's label goes to no panel database, only to the
                               // gateway export's files; a group's (of cabinet 0) names the group on the
                               // panel when its message has no abbreviation.
                               ReportError(what + " of the object at Cabinet " + q.Fields(0).AsString() +
                                           ", Slot " + q.Fields(1).AsString() + ", Device " +
                                           q.Fields(2).AsString() + ", Function Flag " +
                                           q.Fields(3).AsString() + ": " + outside +
                                           (label && q.Fields(0).AsInteger() != 0 ? exported : unbuilt));
                           });
    });
}

void TProjectVerify::CheckSettingTextsInCodePage(const std::string& codePage) {
    const auto check = [&](std::string_view text, const core::TextHolder& holder) {
        if (std::string problem = core::TextOutsideCodePageProblem(text, codePage, holder); !problem.empty())
            ReportError(problem);
    };
    // A table or field that is not there is named by the check of the structures already.
    const auto rows = [&](const std::string& sql, const std::function<void(db::Query&)>& each) {
        try {
            db::Query q(work_.string(), sql, session_);
            q.OpenForEach([&] { each(q); });
        } catch (const db::EDatabaseError& e) {
            log::Info("verify: texts in the code page: " + std::string(e.what()));
        }
    };
    if (Exists("PV_PROJ.DB"))
        for (int line : {1, 2}) {
            const std::string n = std::to_string(line);
            rows("SELECT COALESCE(CAST(\"New User Label" + n + "\" AS TEXT), \"User Label" + n +
                     "\") FROM \"PV_PROJ.DB\" LIMIT 1",
                 [&](db::Query& q) { check(q.Fields(0).AsString(), core::UserLabelHolder(line)); });
        }
    if (Exists("KEL_PLX_DTL.DB") && Exists("KEL_3.DB"))
        rows(
            "SELECT k.\"CABINET_NO\", k.\"SLOT_NO\", p.\"DEV_INDEX_NO\", p.\"PLX_KEYPAD_LBL1\", "
            "p.\"PLX_KEYPAD_LBL2\" FROM \"KEL_PLX_DTL.DB\" p JOIN \"KEL_3.DB\" k ON k.\"DOV_SEQ_NO\" = "
            "p.\"DOV_SEQ_NO\" ORDER BY 1, 2, 3",
            [&](db::Query& q) {
                const std::string keypad = core::KeypadDisplayOwner(
                    q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger() * 100);
                check(q.Fields(3).AsString(), {"Label 1", keypad});
                check(q.Fields(4).AsString(), {"Label 2", keypad});
            });
    if (!Exists("MC_DOV_SEQ.DB")) return;
    const std::string dialer = "SELECT d.\"CABINET_NO\", d.\"SLOT_NO\", ";
    const std::string of = " JOIN \"MC_DOV_SEQ.DB\" d ON d.\"DOV_SEQ_NO\" = r.\"DOV_SEQ_NO\" ORDER BY 1, 2, ";
    if (Exists("MC_RECEIVER.DB")) {
        rows(dialer +
                 "r.\"RECVR_LABEL_STR\", r.\"PHONE_NUM_1_STR\", r.\"PHONE_NUM_2_STR\" FROM "
                 "\"MC_RECEIVER.DB\" r" +
                 of + "r.\"MC_RECVR_SEQ_NO\"",
             [&](db::Query& q) {
                 const std::string receiver =
                     core::ReceiverOwner(q.Fields(2).AsString(),
                                         core::DialerOwner(q.Fields(0).AsInteger(), q.Fields(1).AsInteger()));
                 check(q.Fields(3).AsString(), {"Phone Number 1", receiver});
                 check(q.Fields(4).AsString(), {"Phone Number 2", receiver});
             });
        if (Exists("MC_DEF_MSG.DB"))
            rows(dialer +
                     "c.\"RECVR_LABEL_STR\", r.\"DEF_MSG_TYPE\", r.\"DEF_MSG_TEXT\" FROM \"MC_DEF_MSG.DB\" r "
                     "JOIN \"MC_RECEIVER.DB\" c ON c.\"DOV_SEQ_NO\" = r.\"DOV_SEQ_NO\" AND "
                     "c.\"MC_RECVR_SEQ_NO\" = "
                     "r.\"MC_RECVR_SEQ_NO\"" +
                     of + "r.\"MC_RECVR_SEQ_NO\", 4",
                 [&](db::Query& q) {
                     const std::string receiver = core::ReceiverOwner(
                         q.Fields(2).AsString(),
                         core::DialerOwner(q.Fields(0).AsInteger(), q.Fields(1).AsInteger()));
                     check(q.Fields(4).AsString(),
                           {"Message Text of type " + q.Fields(3).AsString(), receiver});
                 });
    }
    if (Exists("MC_ACCOUNT.DB"))
        rows(dialer + "r.\"ACCT_LABEL_STR\", r.\"CMS_ACCT_NUM_STR\" FROM \"MC_ACCOUNT.DB\" r" + of +
                 "r.\"MC_ACCT_SEQ_NO\"",
             [&](db::Query& q) {
                 // The account number may be a paging password: named, never quoted.
                 check(q.Fields(3).AsString(),
                       {"CMS Account Number",
                        "the account " + core::Quoted(q.Fields(2).AsString()) + " of " +
                            core::DialerOwner(q.Fields(0).AsInteger(), q.Fields(1).AsInteger()),
                        true});
             });
}

void TProjectVerify::CheckNoneModules() {
    if (!Exists("OBJECT.DB") || !Exists("DOV.DB")) return;
    // The module objects by slot and how many rows each has: their count after the repair below follows
    // from the slots it empties, without a second pass over the object table.
    std::map<std::tuple<std::int64_t, std::int64_t, std::string>, std::int64_t> slotObjects;
    std::int64_t objectRows = 0;
    {
        db::Query q(work_.string(),
                    "SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                        ofield::kFunctionFlag + " FROM \"OBJECT.DB\" WHERE " + ofield::kDeviceAddress +
                        " = 0",
                    session_);
        q.OpenForEach([&] {
            // A row with an empty key field is never among the rows the repair deletes.
            const bool deletable = !q.Fields(0).IsNull() && !q.Fields(1).IsNull() && !q.Fields(2).IsNull();
            slotObjects[{q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsString()}] +=
                deletable ? 1 : 0;
            ++objectRows;
        });
    }
    {
        db::Query none(work_.string(),
                       "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                           dovfield::kFunctionFlag + " FROM \"DOV.DB\" WHERE " + dovfield::kDovType +
                           " = 'None'",
                       session_);
        none.Open();
        for (none.First(); !none.Eof(); none.Next()) {
            const std::int64_t cab = none.Fields(0).AsInteger(), slot = none.Fields(1).AsInteger();
            const std::string flag = none.Fields(2).AsString();
            if (!slotObjects.count({cab, slot, flag})) continue;
            ReportError(
                "*** There an DOV entry in the Object table  at Cabinet (" + std::to_string(cab) +
                ") and Slot (" + std::to_string(slot) +
                ") It is of type NONE in the DOV table, so it will be removed from the OBJECT table. ***");
            const std::int64_t removed = core::RemoveObjects(
                work_.string(),
                {.cabinet = static_cast<int>(cab), .slot = static_cast<int>(slot), .functionFlag = flag},
                session_);
            AddLog("    " + std::to_string(removed) + " rows of OBJECT.DB at Cabinet " + std::to_string(cab) +
                   ", Slot " + std::to_string(slot) + ", Function Flag " + flag + " deleted.");
            objectRows -= slotObjects[{cab, slot, flag}];
            slotObjects.erase({cab, slot, flag});
        }
        none.Close();
    }
    db::Query others(work_.string(),
                     "SELECT COUNT(*) FROM \"DOV.DB\" WHERE " + dovfield::kDovType + " IS NULL OR " +
                         dovfield::kDovType + " <> 'None'",
                     session_);
    others.Open();
    const std::int64_t dovRows = others.Fields(0).AsInteger();
    others.Close();
    if (objectRows != dovRows)
        ReportError("ERROR:  Object table has " + std::to_string(objectRows) + " records and DOV table has " +
                    std::to_string(dovRows) + " records.");
    view_->SetCaption("Status:  ....Checking for valid DOV entries in Object Configuration.");
}

}  // namespace qor::workspace
