// Export and import of project archives (zip files through libzip).
#include "workspace/ProjectArchive.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <system_error>
#include <vector>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/InstallationFiles.h"
#include "core/Preferences.h"
#include "core/RuleCompileOutput.h"
#include "core/market/MarketDefinition.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableFile.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/ReplaceDirectory.h"
#include "platform/fs/SafeRemove.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/Utf8.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/ui/Prompt.h"
#include "workspace/ArchiveMemberFile.h"
#include "workspace/ForeignTables.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/ProjectNames.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectRows.h"
#include "workspace/WorkspaceInternal.h"

namespace qor::workspace {

namespace fsys = std::filesystem;
using ui::ModalResult;
using ui::MsgButton;
using ui::MsgKind;

// An open archive, discarded (never written) when it goes.
struct ArchiveZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};
using ArchiveZip = std::unique_ptr<zip_t, ArchiveZipCloser>;

namespace {

constexpr const char* kGlobal = "TAV_GLOBAL";
constexpr std::string_view kHeader = "\r\nTAV ";
constexpr std::string_view kCrLf = "\r\n";
constexpr int kPasswordAttempts = 3;  // further attempts after the first

// A fresh directory below `parent`, removed (with what it holds) when the object goes.
class ScratchDir {
  public:
    explicit ScratchDir(const fsys::path& parent, const std::string& prefix) : parent_(parent) {
        std::string tmpl = (parent / (prefix + "XXXXXX")).string();
        if (!::mkdtemp(tmpl.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!fs::RemoveTree(path_, fs::SafeRoots::Inside(parent_))) fsys::remove_all(path_, ec);
    }
    const fsys::path& Path() const { return path_; }

  private:
    fsys::path parent_, path_;
};

std::string DbVersionNumber(db::Session& session) {
    db::Table t(kGlobal, "ULCER.DB", session);
    if (!t.OpenReadOnlyIfExists()) return "";
    t.First();
    std::string v = t.Eof() ? "" : t.FieldByName("DB Version Number").AsString();
    t.Close();
    return v;
}

bool EndsWithWav(const fsys::path& p) { return helper::EndsWithNoCase(p.filename().string(), ".WAV"); }

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads member `index` of `zip` from its start in pieces of at most `piece` bytes, each given to `take`,
// until `take` says it has seen enough or the member ends; false when the member cannot be read.
bool ReadMember(zip_t* zip, zip_uint64_t index, std::size_t piece,
                const std::function<bool(std::span<const unsigned char>)>& take) {
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    if (!file) return false;
    std::vector<unsigned char> buffer(piece);
    bool read = true;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        if (got < 0) read = false;
        if (got <= 0 || !take({buffer.data(), static_cast<std::size_t>(got)})) break;
    }
    zip_fclose(file);
    return read;
}

// The first `count` bytes of member `index` (fewer when it is shorter).
std::vector<unsigned char> MemberHead(zip_t* zip, zip_uint64_t index, std::size_t count) {
    std::vector<unsigned char> head;
    if (!ReadMember(zip, index, count, [&](std::span<const unsigned char> bytes) {
            head.insert(head.end(), bytes.begin(), bytes.end());
            return head.size() < count;
        }))
        head.clear();
    if (head.size() > count) head.resize(count);
    return head;
}

std::uint64_t BigEndianAt(const std::vector<unsigned char>& bytes, std::size_t at, std::size_t count) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < count; ++i) v = v << 8 | bytes[at + i];
    return v;
}

// Whether member `index` of `zip`, of `size` bytes, begins as every recording does: "RIFF", the size of
// the rest of the file (little-endian; a pad byte after odd data may follow it), "WAVE".
bool IsWaveMember(zip_t* zip, zip_uint64_t index, zip_uint64_t size) {
    if (size < 12) return false;
    const std::vector<unsigned char> head = MemberHead(zip, index, 12);
    if (head.size() != 12) return false;
    const std::uint64_t told = std::uint64_t{head[4]} | std::uint64_t{head[5]} << 8 |
                               std::uint64_t{head[6]} << 16 | std::uint64_t{head[7]} << 24;
    return std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WAVE", 4) == 0 &&
           (told + 8 == size || told + 9 == size);
}

// Why member `index` of `zip` (`upper` its name in capitals, `size` its bytes) does not hold what the
// program writes under that name, in a few words for the user; empty when it may. The built files say their
// own size where the builders write it (a card reader's file, 178 bytes, in its bytes 2 and 3; a keypad
// display's in its bytes 2 to 5), a CPU image and the access controller's file are at least their header
// long, and a link's trace and log are lines of text.
std::string NoBuiltContent(zip_t* zip, zip_uint64_t index, std::string_view upper, zip_uint64_t size) {
    const std::string_view file =
        upper.substr(upper.rfind('/') == std::string_view::npos ? 0 : upper.rfind('/') + 1);
    const bool moduleFile = file.size() == 9 && file.ends_with(".BIN") && AllDigits(file.substr(1, 4));
    constexpr std::string_view kNotBuilt = "no file the program builds";
    if (moduleFile && file.front() == 'C') {
        constexpr std::uint64_t kCardReaderFileSize = 178;
        const std::vector<unsigned char> head = MemberHead(zip, index, 4);
        return size == kCardReaderFileSize && head.size() == 4 && BigEndianAt(head, 2, 2) == size
                   ? ""
                   : std::string(kNotBuilt);
    }
    if (moduleFile && file.front() == 'K') {
        const std::vector<unsigned char> head = MemberHead(zip, index, 6);
        return head.size() == 6 && BigEndianAt(head, 2, 4) == size ? "" : std::string(kNotBuilt);
    }
    if (file == "KEL.BIN") return size >= 98 ? "" : std::string(kNotBuilt);
    if (upper.find('/') == std::string_view::npos && upper.starts_with("CAB") && upper.ends_with(".BIN"))
        return size >= 154 ? "" : std::string(kNotBuilt);
    if (upper.find('/') == std::string_view::npos && upper.starts_with("XCP")) {
        bool text = true;
        const bool read = ReadMember(zip, index, 1 << 16, [&](std::span<const unsigned char> bytes) {
            text = std::all_of(bytes.begin(), bytes.end(), [](unsigned char c) {
                return c >= 0x20 || c == '\n' || c == '\r' || c == '\t';
            });
            return text;
        });
        return read && text ? "" : "no trace of the program's link";
    }
    return "";
}

// The values of the first row of a table, by field name.
std::map<std::string, db::Value> FirstRow(const fsys::path& dir, const std::string& table,
                                          db::Session& session) {
    std::map<std::string, db::Value> row;
    db::Table t(dir.string(), table, session);
    t.SetReadOnly(true);
    t.Open();
    t.First();
    if (!t.Eof())
        for (int i = 0; i < t.FieldCount(); ++i) row[t.Fields(i).FieldName()] = t.Fields(i).AsValue();
    t.Close();
    return row;
}

std::vector<std::map<std::string, db::Value>> AllRows(const fsys::path& dir, const std::string& table,
                                                      db::Session& session) {
    std::vector<std::map<std::string, db::Value>> rows;
    db::Table t(dir.string(), table, session);
    t.SetReadOnly(true);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        auto& row = rows.emplace_back();
        for (int i = 0; i < t.FieldCount(); ++i) row[t.Fields(i).FieldName()] = t.Fields(i).AsValue();
    }
    t.Close();
    return rows;
}

void CopyFieldsByName(const std::map<std::string, db::Value>& from, db::Table& to) {
    for (const auto& [name, value] : from)
        if (db::Field* f = to.FindField(name)) f->SetValue(value);
}

// The fields of a table, in its order.
std::vector<std::string> FieldNamesOf(const fsys::path& file) {
    std::vector<std::string> names;
    for (const db::FieldDef& f : db::ReadLayout(file).fields) names.push_back(f.name);
    return names;
}

// Those of `fields` that `table` has no place for, which a copy by field name leaves behind.
std::vector<db::FieldChange> LeftOut(const std::vector<std::string>& fields, db::Table& table) {
    std::vector<db::FieldChange> left;
    for (const std::string& name : fields)
        if (!table.FindField(name)) left.push_back({name, "not in the layout"});
    return left;
}

// The table's file in `dir` when one exists under any letter case.
std::optional<fsys::path> FindTableFile(const fsys::path& dir, std::string_view name) {
    std::error_code ec;
    for (const auto& e : fsys::directory_iterator(dir, ec))
        if (helper::EqualsNoCase(e.path().filename().string(), name)) return e.path();
    return std::nullopt;
}

}  // namespace

// ------------------------------------------------------------------------------------ names and comments

std::string ArchiveFileName(std::string_view name, std::string_view version, std::int64_t revision) {
    return std::string(name.substr(0, 25)) + "_" + VersionDirectoryName(version.substr(0, 25)) + "_" +
           std::to_string(revision) + ".TAV";
}

std::string ArchiveComment(std::string_view dbVersion, std::string_view name, std::string_view version,
                           std::string_view passwordHash) {
    std::string c(kHeader);
    std::string db(dbVersion.substr(0, 8));
    db.resize(8, ' ');  // the import reads the name from a fixed place
    c += db;
    c += kCrLf;
    c += name;
    c += ' ';
    c += version;
    if (!passwordHash.empty()) {
        c += kCrLf;
        c += kArchiveHashMarker;
        c += passwordHash;
    }
    return c;
}

std::optional<ParsedArchiveComment> ParseArchiveComment(std::string_view comment) {
    comment = comment.substr(0, 254);
    if (comment.size() <= 16 || !comment.starts_with(kHeader) || comment.substr(14, 2) != kCrLf)
        return std::nullopt;
    std::string_view rest = comment.substr(16);
    std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    ParsedArchiveComment parsed;
    parsed.name = helper::UpperAscii(rest.substr(0, blank));
    std::string_view after = rest.substr(blank + 1);
    if (after.size() < 9) {
        parsed.version = std::string(after);
    } else {
        parsed.version = std::string(after.substr(0, 8));
        std::string_view tail = after.substr(8);
        if (tail.starts_with(kCrLf))
            tail.remove_prefix(2);
        else
            tail = {};
        if (tail.starts_with(kArchiveHashMarker)) {
            parsed.password = ParsedArchiveComment::Password::kHashed;
            parsed.secret = std::string(tail.substr(kArchiveHashMarker.size()));
            if (!IsHashedProjectPassword(parsed.secret)) return std::nullopt;
        } else if (tail.starts_with(kArchiveScrambledMarker)) {
            parsed.password = ParsedArchiveComment::Password::kScrambled;
            parsed.secret = core::ScrambleText(tail.substr(kArchiveScrambledMarker.size(), 12));
        }
    }
    if (!IsValidProjectName(parsed.name) || !IsValidVersionText(parsed.version)) return std::nullopt;
    return parsed;
}

std::string ShownMemberName(std::string_view name) {
    constexpr std::size_t kShown = 60;
    if (name.size() <= kShown) return helper::VisibleText(name);
    // Cut between characters: a byte that continues one is left with it.
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return helper::VisibleText(name.substr(0, cut)) + "...";
}

CheckedName CheckMemberName(std::string_view raw) {
    CheckedName checked;
    std::string name(raw);
    for (char& ch : name)
        if (ch == '\\') ch = '/';
    const auto refused = [&](const std::string& why) {
        checked.problem = why;
        return checked;
    };
    const std::string shown = ShownMemberName(raw);
    if (name.empty()) return refused("A member of the archive has no name.");
    if (name.front() == '/' || (name.size() >= 2 && name[1] == ':'))
        return refused("The member " + shown + " names a place outside the project's folder.");
    for (unsigned char ch : name)
        if (ch < 0x20 || ch == 0x7F)
            return refused("The member name " + shown + " holds a control character.");
    bool directory = name.back() == '/';
    std::string_view body(name);
    if (directory) body.remove_suffix(1);
    int parts = 0;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('/', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view part = body.substr(start, end - start);
        if (part == "..")
            return refused("The member " + shown + " names a place outside the project's folder.");
        if (part.empty() || part == ".")
            return refused("The member name " + shown + " is no plain name of a file.");
        // What no file system here takes is no file of a project either.
        if (part.size() > kMaxMemberNamePart)
            return refused("A member's name is " + std::to_string(raw.size()) + " bytes long: " + shown +
                           "; no file of a project has a name of more than " +
                           std::to_string(kMaxMemberNamePart) + " bytes.");
        ++parts;
        start = end + 1;
    }
    if (parts > 2 || (directory && parts > 1))
        return refused("The member " + shown +
                       " lies in a folder within a folder; a project's files lie at most one folder deep.");
    checked.name = std::move(name);
    return checked;
}

std::optional<std::string> CheckedMemberName(std::string_view raw) {
    CheckedName checked = CheckMemberName(raw);
    if (!checked.problem.empty()) return std::nullopt;
    return std::move(checked.name);
}

namespace {

// A name the system the program came from gives a device, whatever follows its first dot: no file of a
// project can bear one.
bool IsDeviceName(std::string_view part) {
    std::string stem = helper::UpperAscii(part.substr(0, part.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (stem == device) return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
           stem[3] <= '9';
}

// The folders of a version: its recordings, its resource allocation, its reports, and the built files of
// each loop card ("L01061") and access or dialer module ("S0116").
bool IsProjectFolder(std::string_view upper) {
    return upper == "SOUND" || upper == "ULO" || upper == "REPORTS" ||
           ((upper.front() == 'L' || upper.front() == 'S') && AllDigits(upper.substr(1)));
}

// Why `file` (capitals; empty for the folder itself) is no file a build writes in the module folder
// `folder`, empty when it is one: a loop controller's or dialer's folder "L<cc><ss>1" holds its tables as
// sent
// (<table>.TRN) and as uploaded (<table>.RCV), an access controller's "S<cc><ss>" its KEL.BIN and a file per
// card reader (C<aaaa>.BIN) and keypad display (K<aaaa>.BIN). Neither holds a folder.
std::string NoModuleFile(std::string_view folder, std::string_view file) {
    const bool loop = folder.front() == 'L';
    if (folder.size() != (loop ? 6u : 5u) || (loop && folder.back() != '1'))
        return "in no folder of a project";
    if (file.empty()) return "";
    if (file.find('/') != std::string_view::npos) return "in no folder of a project";
    const std::size_t dot = file.rfind('.');
    const std::string_view stem = file.substr(0, dot),
                           ending = dot == std::string_view::npos ? "" : file.substr(dot);
    if (loop) {
        const bool name =
            !stem.empty() && stem.size() <= 32 && std::all_of(stem.begin(), stem.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            });
        return name && (ending == ".TRN" || ending == ".RCV") ? "" : "no table of a module";
    }
    const bool device =
        stem.size() == 5 && (stem.front() == 'C' || stem.front() == 'K') && AllDigits(stem.substr(1));
    return ending == ".BIN" && (stem == "KEL" || device) ? "" : "no database of a module";
}

// What the files of a version's reports end in: the comparison's reports and its result database, and a
// report kept as text.
constexpr std::array<std::string_view, 4> kReportEndings = {".HTML", ".HTM", ".MDB", ".TXT"};

// The files other than tables a version holds at its top: the rules and what their compile marks, the
// built CPU images with their set's mark and the keypads' image, the link traces, the market definition
// an export of the library edition carries, and recordings.
bool IsProjectTopFile(std::string_view upper) {
    for (std::string_view name :
         {core::kRulesTextFile, std::string_view("PROJRULE.BAK"), core::kCompiledRulesFile,
          core::kCompileUnderWayFile, std::string_view("CABIMAGES.SET"), std::string_view("KUI.BIN"),
          std::string_view("XCP.TRC"), std::string_view("XCP.LOG"), std::string_view("XCP1.TRC"),
          std::string_view("XCP1.LOG")})
        if (upper == name) return true;
    if (upper.starts_with("CAB") && upper.ends_with(".BIN") && AllDigits(upper.substr(3, upper.size() - 7)))
        return true;
    return upper.ends_with(".MKT") || upper.ends_with(".WAV");
}

// The table files directly in `dir`, by their upper-case names.
std::set<std::string> UpperTableNames(const fsys::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fsys::directory_iterator(dir, ec)) {
        std::error_code fec;
        const std::string name = helper::UpperAscii(e.path().filename().string());
        if (name.ends_with(".DB") && e.is_regular_file(fec)) names.insert(name);
    }
    return names;
}

}  // namespace

ProjectTableNames InstalledProjectTables(const fsys::path& globalDirectory) {
    ProjectTableNames tables;
    const fsys::path skeleton = fs::ResolveNoCase(globalDirectory, "SKELETON");
    tables.top = UpperTableNames(skeleton);
    tables.ulo = UpperTableNames(fs::ResolveNoCase(skeleton, "ULO"));
    for (const char* name : {"PROJECT.DB", "PREVENT.DB"}) tables.top.insert(name);
    for (const char* name : kEditionLibraryTables) tables.top.insert(name);
    return tables;
}

std::string NoProjectFile(std::string_view name, const ProjectTableNames& tables) {
    const bool directory = name.ends_with('/');
    const std::string_view body = directory ? name.substr(0, name.size() - 1) : name;
    const std::size_t slash = body.find('/');
    const std::string_view first = body.substr(0, slash);
    if (IsDeviceName(first) || (slash != std::string_view::npos && IsDeviceName(body.substr(slash + 1))))
        return "the name of a device";
    const std::string upper = helper::UpperAscii(body);
    const bool table = upper.ends_with(".DB");
    if (slash == std::string_view::npos && !directory) {
        if (table) return tables.top.count(upper) ? "" : "no table of a project";
        return IsProjectTopFile(upper) ? "" : "no file of a project";
    }
    const std::string folder = upper.substr(0, slash);
    if (!IsProjectFolder(folder)) return "in no folder of a project";
    // The recordings' folder holds recordings and nothing else; the reports' folder the comparison's reports
    // and its result database, and reports as text.
    if (!directory && folder == "SOUND" && !upper.ends_with(".WAV")) return "no recording of a project";
    if (!directory && folder == "REPORTS" &&
        !std::any_of(kReportEndings.begin(), kReportEndings.end(),
                     [&upper](std::string_view ending) { return upper.ends_with(ending); }))
        return "no report of the program";
    if ((folder.front() == 'L' || folder.front() == 'S') && AllDigits(folder.substr(1)))
        return NoModuleFile(folder, directory ? "" : upper.substr(slash + 1));
    if (directory || !table) return "";
    return folder == "ULO" && tables.ulo.count(upper.substr(slash + 1)) ? "" : "no table of a project";
}

std::uint64_t UnpackedBound(const ArchiveLimits& limits, std::uint64_t archiveBytes) {
    const std::uint64_t byRatio =
        archiveBytes > limits.maxTotalBytes / std::max<std::uint64_t>(limits.maxRatio, 1)
            ? limits.maxTotalBytes
            : archiveBytes * limits.maxRatio;
    return std::min(limits.maxTotalBytes, std::max(limits.totalFloorBytes, byRatio));
}

fsys::path DefaultExportDirectory() { return paths::DocumentsDirectory(); }

ProjectArchive::ProjectArchive(fsys::path projectsDirectory, db::Session& session)
    : projectsDirectory_(std::move(projectsDirectory)), session_(session) {}

// ------------------------------------------------------------------------------------ export

void ProjectArchive::SetStatus(const std::string& text) {
    status_ = text;
    if (observer_.status) observer_.status(text);
}

bool ProjectArchive::CancelPending() {
    if (!cancelled_ && observer_.cancelPending && observer_.cancelPending()) cancelled_ = true;
    return cancelled_;
}

bool ProjectArchive::CheckExportTarget(const fsys::path& destinationDir) {
    std::error_code ec;
    const std::string target = destinationDir.string();
    if (!target.empty() && fsys::is_directory(destinationDir, ec)) return true;
    ShowError("Directory " + target + " does not exist." + "\r" + "Project Export Aborted!");
    return false;
}

std::optional<fsys::path> ProjectArchive::Export(const ExportRequest& request) {
    cancelled_ = false;
    if (!CheckExportTarget(request.destinationDir)) {
        status_ = "Last export attempt failed";
        return std::nullopt;
    }
    std::optional<fsys::path> archive = ExportVersion(request);
    if (archive)
        Inform("Project " + request.name + " " + request.version + " has " + "been exported successfully.");
    return archive;
}

std::optional<fsys::path> ProjectArchive::ExportVersion(const ExportRequest& request) {
    cancelled_ = false;
    std::optional<ProjectRow> row;
    if (IsValidProjectName(request.name) && IsValidVersionText(request.version))
        row = ProjectRows(session_).Find(request.name, request.version);
    if (!row || !IsValidProjectName(row->projectName) || !IsValidVersionText(row->versionNumber)) {
        ShowError("An error was encountered while attempting to extract global information for project " +
                  request.name + " " + request.version + ".\r\r" + "Export aborted.");
        status_ = "Last export attempt failed";
        return std::nullopt;
    }
    const fsys::path archive = request.destinationDir / ArchiveFileName(row->projectName, row->versionNumber,
                                                                        row->revision.value_or(0));
    bool ok = false;
    try {
        ok = RunExport(request, archive);
    } catch (const std::exception& e) {
        log::Warning("Export to " + archive.string() + ": " + e.what());
        ShowError("An error was encountered while attempting to export project files to " +
                  archive.filename().string() + "\r\rExport aborted.");
    }
    if (ok) {
        status_ = "Project exported successfully";
        return archive;
    }
    status_ = cancelled_ ? "Export of project files canceled by user" : "Last export attempt failed";
    return std::nullopt;
}

bool ProjectArchive::CopyEditionTables(const ExportRequest& request, const fsys::path& versionDir) {
    struct Copy {
        const char* table;
        const char* status;
        const char* error;
    };
    static const Copy kCopies[] = {
        {kEditionLibraryTables[0], "Copying Device Type table for Glendor Zub",
         "An error was encountered while attempting to copy Device Type table for project "},
        {kEditionLibraryTables[1], "Copying Market Place table for Glendor Zub",
         "An error was encountered while attempting to copy Market Place table for project "},
        {kEditionLibraryTables[2], "Copying Output Command table for Glendor Zub",
         "An error was encountered while attempting to copy Output Command table for project "},
    };
    const fsys::path globalDir = session_.ResolveDirectory(kGlobal);
    for (const Copy& c : kCopies) {
        SetStatus(c.status);
        try {
            std::optional<fsys::path> source = FindTableFile(globalDir, c.table);
            if (!source) throw std::runtime_error(std::string(c.table) + " is missing");
            // A copy of an earlier export is replaced under the name it already has.
            const fsys::path target = FindTableFile(versionDir, c.table).value_or(versionDir / c.table);
            db::CopyTable(*source, target, session_);
            session_.ReleaseFile(target);
        } catch (const std::exception& e) {
            log::Warning(std::string("Export: copy of ") + c.table + ": " + e.what());
            ShowError(std::string(c.error) + request.name + " " + request.version + ".\r\r" +
                      "Export aborted.");
            return false;
        }
    }
    // The version's market definition file: its market's directory, the CPU data version of its own
    // cabinet 1 and the market's file name.
    fsys::path definition;
    try {
        std::optional<fsys::path> pv = FindTableFile(versionDir, "PV_PROJ.DB");
        std::string marketName;
        if (pv) {
            std::map<std::string, db::Value> project =
                FirstRow(versionDir, pv->filename().string(), session_);
            if (auto it = project.find("Market Place Name"); it != project.end() && !it->second.IsNull())
                marketName = it->second.AsText();
        }
        if (!marketName.empty()) {
            db::Table market(kGlobal, "MARKET.DB", session_);
            market.SetReadOnly(true);
            market.Open();
            if (market.FindKey({db::Value(marketName)})) {
                const std::int64_t bit = market.FieldByName("Device Bit").AsInteger();
                const std::int64_t mask = bit <= 0 ? 1 : std::int64_t{1} << ((bit - 1) % 32);
                const std::string directory = market.FieldByName("Directory").AsString();
                const std::string fileName = market.FieldByName("File Name").AsString();
                market.Close();
                const std::string dataVersion = core::GetCpuDataVersion(mask, versionDir.string());
                definition = core::MarketDefinitionFile(session_.ResolveDirectory("TAV"), directory,
                                                        dataVersion, fileName);
            }
        }
    } catch (const std::exception& e) {
        log::Warning(std::string("Export: market definition of ") + request.name + " " + request.version +
                     ": " + e.what());
        definition.clear();
    }
    if (!definition.empty()) {
        SetStatus("Copying Market Place data for Glendor Zub");
        if (!core::CopyFileTo(definition, versionDir / definition.filename()))
            log::Warning("Export: the market definition " + definition.string() + " was not copied");
    }
    return true;
}

bool ProjectArchive::RunExport(const ExportRequest& request, const fsys::path& archive) {
    const std::string& name = request.name;
    const std::string& version = request.version;
    if (observer_.progress) observer_.progress(0, "");
    SetStatus("Verifying project status");
    const fsys::path versionDir = VersionDirectory(projectsDirectory_, name, version);
    std::error_code ec;
    if (!fsys::is_directory(versionDir, ec)) {
        ShowError("An error was encountered while attempting to export project files to " +
                  archive.filename().string() + "\r\rExport aborted.");
        return false;
    }
    if (CancelPending()) return false;
    // An archive the import would refuse is of no use to anyone: a value no window writes (a day there is
    // none of, bytes that are no characters) is named, and mended first by the verify.
    if (auto refused = FirstRefusedTableFile(versionDir, ForeignCheck::Written)) {
        log::Info("Export of " + name + " " + version + " refused: " + *refused);
        ShowError(UnimportableValueMessage(name, version, *refused) + "\r\rExport aborted.");
        return false;
    }
    if (CancelPending()) return false;

    // The two global tables are reduced to this version in a scratch directory, never in the version's
    // own directory, so a failed export leaves nothing behind there.
    ScratchDir scratch(fsys::temp_directory_path(), "tavexport-");
    const fsys::path globalDir = session_.ResolveDirectory(kGlobal);
    struct Extract {
        const char* table;
        const char* what;
        const char* status;
    };
    for (Extract e :
         {Extract{"PROJECT.DB", "global information", "Extracting global project information"},
          Extract{"PREVENT.DB", "global event information", "Extracting global project event information"}}) {
        SetStatus(e.status);
        try {
            std::optional<fsys::path> source = FindTableFile(globalDir, e.table);
            if (!source) throw std::runtime_error(std::string(e.table) + " is missing");
            db::CopyTable(*source, scratch.Path() / e.table, session_);
            db::Query q(
                scratch.Path().string(),
                std::string(e.table) == "PROJECT.DB"
                    ? "DELETE FROM \"PROJECT.DB\" WHERE NOT (upper(\"Project Name\") = upper(?) AND "
                      "upper(\"Version Number\") = upper(?))"
                    : "DELETE FROM \"PREVENT.DB\" WHERE NOT (\"Project Name\" IS ? AND \"Version\" IS ?)",
                session_);
            db::BindValues(q, {db::Value(name), db::Value(version)});
            q.ExecSQL();
            if (std::string(e.table) == "PREVENT.DB") db::PackTable(scratch.Path() / e.table, session_);
            session_.ReleaseFile(scratch.Path() / e.table);
        } catch (const std::exception& ex) {
            log::Warning(std::string("Export: ") + e.table + ": " + ex.what());
            ShowError(std::string("An error was encountered while attempting to extract ") + e.what +
                      " for project " + name + " " + version + ".\r\r" + "Export aborted.");
            return false;
        }
        if (CancelPending()) return false;
    }
    std::string hash;
    if (request.passwordRequired) hash = ProjectPasswordStore(session_).StoredValue(name, version);
    const std::string comment = ArchiveComment(DbVersionNumber(session_), name, version, hash);

    if (request.editionNumber == kEditionWithLibraryCopies && !CopyEditionTables(request, versionDir))
        return false;
    if (CancelPending()) return false;

    SetStatus("About to export project...");
    bool warn = true;
    try {
        warn = core::TPreference(session_).GetBoolPreference("WarnAboutWipedDisks");
    } catch (const std::exception& e) {
        log::Warning(std::string("Export: preference WarnAboutWipedDisks: ") + e.what());
    }
    if (warn && fsys::exists(archive, ec) &&
        ui::Prompt().MessageDlg(
            "An exported project of this name already exists.\r\nDo you want to overwrite this file?",
            MsgKind::Confirmation, MsgButton::YesNo) != ModalResult::Yes)
        return false;

    auto failArchive = [&](const std::string& why) {
        if (cancelled_) return false;
        log::Warning("Export to " + archive.string() + ": " + why);
        ShowError("An error was encountered while attempting to export project files to " +
                  archive.filename().string() + "\r\rExport aborted.");
        return false;
    };
    // libzip writes the archive beside its final name and renames it into place on close, so a failed
    // or cancelled export never leaves a half-written file under the archive's name (and an older
    // archive of that name stays as it was).
    int error = 0;
    ArchiveZip zip(zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!zip) return failArchive("zip_open error " + std::to_string(error));
    std::vector<std::string> members;  // in the order they are written
    auto addFile = [&](const fsys::path& file, const std::string& member) {
        zip_source_t* src = zip_source_file(zip.get(), file.c_str(), 0, -1);
        if (!src) return false;
        zip_int64_t index = zip_file_add(zip.get(), member.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(src);
            return false;
        }
        zip_file_set_external_attributes(zip.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFREG | 0644) << 16);
        members.push_back(member);
        return true;
    };
    std::set<std::string> taken;
    for (const char* table : {"PROJECT.DB", "PREVENT.DB"}) {
        if (!addFile(scratch.Path() / table, table)) return failArchive(zip_strerror(zip.get()));
        taken.insert(table);
    }
    // The version's files and its subdirectories' files (one level: nothing deeper is part of a version).
    auto addLevel = [&](const fsys::path& dir, const std::string& prefix, bool top) -> bool {
        std::vector<fsys::directory_entry> entries;
        for (const auto& e : fsys::directory_iterator(dir, ec)) entries.push_back(e);
        if (ec) return failArchive(ec.message());
        for (const auto& entry : entries) {
            std::error_code sec;
            if (entry.is_symlink(sec)) continue;
            std::string member = prefix + entry.path().filename().string();
            if (entry.is_directory(sec)) {
                if (!top) continue;
                if (zip_dir_add(zip.get(), (member + "/").c_str(), ZIP_FL_ENC_UTF_8) < 0)
                    return failArchive(zip_strerror(zip.get()));
                members.push_back(member + "/");
                continue;
            }
            if (!entry.is_regular_file(sec)) continue;
            if (!request.withAudio && EndsWithWav(entry.path())) continue;
            if (top && taken.count(helper::UpperAscii(member)))
                continue;  // stale copies of the global tables
            if (!addFile(entry.path(), member)) return failArchive(zip_strerror(zip.get()));
        }
        return true;
    };
    if (!addLevel(versionDir, "", true)) return false;
    for (const auto& e : fsys::directory_iterator(versionDir, ec)) {
        std::error_code sec;
        if (!e.is_symlink(sec) && e.is_directory(sec) &&
            !addLevel(e.path(), e.path().filename().string() + "/", false))
            return false;
    }
    if (ec) return failArchive(ec.message());
    if (zip_set_archive_comment(zip.get(), comment.data(), static_cast<zip_uint16_t>(comment.size())) < 0)
        return failArchive(zip_strerror(zip.get()));

    // The members are read and compressed while the archive closes; that is where the time goes, so
    // progress and cancel are served from there.
    struct Watch {
        ProjectArchive* self;
        const std::vector<std::string>* members;
    } watch{this, &members};
    zip_register_progress_callback_with_state(
        zip.get(), 0.01,
        [](zip_t*, double done, void* state) {
            auto* w = static_cast<Watch*>(state);
            if (!w->self->observer_.progress || w->members->empty()) return;
            const auto count = w->members->size();
            const auto at = std::min(count - 1, static_cast<std::size_t>(done * static_cast<double>(count)));
            w->self->observer_.progress(static_cast<int>(done * 100.0), (*w->members)[at]);
        },
        nullptr, &watch);
    zip_register_cancel_callback_with_state(
        zip.get(),
        [](zip_t*, void* state) { return static_cast<Watch*>(state)->self->CancelPending() ? 1 : 0; },
        nullptr, &watch);
    zip_t* raw = zip.release();
    if (zip_close(raw) < 0) {
        std::string why = zip_strerror(raw);
        zip_discard(raw);
        return failArchive(why);
    }
    SetStatus("Deleting temporary copies of global tables");
    if (observer_.progress) observer_.progress(100, "");
    return true;
}

// ------------------------------------------------------------------------------------ import

bool ProjectArchive::Import(const fsys::path& archive) {
    cancelled_ = false;
    if (observer_.progress) observer_.progress(0, "");
    importedName_.clear();
    importedVersion_.clear();
    bool ok = false;
    try {
        ok = RunImport(archive);
    } catch (const std::exception& e) {
        log::Warning("Import of " + archive.string() + ": " + e.what());
        ShowError("An error (-1) occurred while extracting the project files from " + archive.string() + "." +
                  "\r" + "\r" + "Import aborted.");
        ok = false;
    }
    status_ = ok ? "Project imported successfully" : "Last import attempt failed";
    if (observer_.progress) observer_.progress(ok ? 100 : 0, "");
    if (!ok) {
        importedName_.clear();
        importedVersion_.clear();
    }
    return ok;
}

bool ProjectArchive::AskPassword(const std::function<bool(const std::string&)>& matches, std::string& typed) {
    int further = kPasswordAttempts;
    for (;;) {
        std::string value;
        const bool entered = observer_.askPassword ? observer_.askPassword(value)
                                                   : ui::Prompt().InputQuery("Project Password",
                                                                             "Enter password:", value, true);
        if (!entered) return false;
        // No entry is no attempt: the password dialog offers OK only for one.
        if (value.empty()) continue;
        if (matches(value)) {
            typed = value;
            return true;
        }
        if (further == 0) {
            ShowError("The entered password is invalid.\r\rNumber of attempts exceeded.  Import abandonded!");
            return false;
        }
        --further;
        ShowError("The entered password is invalid.\r\rEnter a valid password.");
    }
}

// ------------------------------------------------------------------------------------ the import's steps

// A member as the archive's directory announces it.
struct ArchiveMember {
    zip_uint64_t index;
    std::string name;
    bool directory;
    std::uint64_t size;  // as the archive announces it
};

// What one import knows from step to step.
struct ProjectArchive::ImportRun {
    fsys::path archive;
    std::string path;  // the archive's, as the messages name it
    ArchiveZip zip;
    ParsedArchiveComment comment;
    std::uint64_t unpackedBound = 0;
    std::vector<ArchiveMember> members;  // those taken
    // The members that are no part of a project, with why, left in the archive.
    std::vector<std::pair<std::string, std::string>> leftOut;
    // The password the user typed for the archive, when it asked for one.
    std::optional<std::string> typed;
    // The error libzip gave for a member that could not be read, shown with the generic refusal.
    int extractError = 0;
    std::vector<DroppedFields> dropped;
};

namespace {

// The archive is refused, the cause `why` logged and, when `shown`, told to the user as well.
class RefusedArchive : public std::runtime_error {
  public:
    explicit RefusedArchive(const std::string& why, bool shown = false)
        : std::runtime_error(why), shown_(shown) {}
    bool Shown() const { return shown_; }

  private:
    bool shown_;
};

// The members left out, a line each ("AUX.DB: the name of a device"); after the first twenty, how many
// more there are.
std::string LeftOutLines(const std::vector<std::pair<std::string, std::string>>& leftOut) {
    constexpr std::size_t kNamed = 20;
    std::string lines;
    for (std::size_t i = 0; i < leftOut.size() && i < kNamed; ++i)
        lines += ShownMemberName(leftOut[i].first) + ": " + leftOut[i].second + "\r\n";
    if (leftOut.size() > kNamed) lines += "and " + std::to_string(leftOut.size() - kNamed) + " more\r\n";
    return lines;
}

}  // namespace

bool ProjectArchive::RunImport(const fsys::path& archive) {
    ImportRun run;
    run.archive = archive;
    run.path = archive.string();
    try {
        SetStatus("Validating import file");
        OpenArchive(run);
        ListMembers(run);
    } catch (const RefusedArchive& e) {
        return RefuseArchive(run, e.what(), e.Shown());
    }
    if (!run.leftOut.empty())
        log::Info("Import of " + run.path + " leaves out: " + LeftOutLines(run.leftOut));
    importedName_ = run.comment.name;
    importedVersion_ = run.comment.version;
    if (!ProveArchivePassword(run) || !ChooseVersion(run) || !ProveStoredPassword(run)) return false;

    SetStatus("Creating directory structure for project");
    const fsys::path target = VersionDirectory(projectsDirectory_, importedName_, importedVersion_);
    std::error_code exists;
    const bool madeProjectDir = !fsys::exists(target.parent_path(), exists);
    fsys::create_directories(target.parent_path());
    const auto forgetProjectDir = [&] {
        std::error_code ec;
        if (madeProjectDir) fsys::remove(target.parent_path(), ec);  // only while it is empty
    };

    SetStatus("Extracting project files");
    try {
        fs::ReplaceDirectory(target, [&](const fsys::path& staging) {
            ExtractMembers(run, staging);
            CheckTableFiles(run, staging);
            ConformTables(run, staging);
            SetStatus("Updating global tables");
            StoreGlobalRows(run, staging);
        });
    } catch (const RefusedArchive& e) {
        forgetProjectDir();
        return RefuseArchive(run, e.what(), true);
    } catch (const std::exception& e) {
        log::Warning("Import of " + run.path + ": " + e.what());
        forgetProjectDir();
        if (!cancelled_)
            ShowError("An error (" + std::to_string(run.extractError ? run.extractError : -1) +
                      ") occurred while extracting " + "the project files from " + run.path + "." + "\r" +
                      "\r" + "Import aborted.");
        return false;
    }
    if (!run.leftOut.empty())
        ui::Prompt().MessageDlg("Project " + importedName_ + " " + importedVersion_ +
                                    " was imported without these files of the archive, which are no part of "
                                    "a project:\r\n\r\n" +
                                    LeftOutLines(run.leftOut),
                                MsgKind::Warning, MsgButton::OK);
    if (!run.dropped.empty())
        ui::Prompt().MessageDlg("Project " + importedName_ + " " + importedVersion_ +
                                    " was imported with this installation's table layouts. These fields of "
                                    "the archive's tables are not part of them and were dropped, with their "
                                    "values:\r\n\r\n" +
                                    DroppedFieldLines(run.dropped),
                                MsgKind::Warning, MsgButton::OK);
    return true;
}

bool ProjectArchive::RefuseArchive(const ImportRun& run, const std::string& why, bool shown) {
    log::Warning("Import refused " + run.path + ": " + why);
    ShowError("\"" + run.path + "\" is not a valid TAV project import file." + "\r" + "\r" +
              (shown ? why + "\r" + "\r" : std::string()) + "Import aborted.");
    return false;
}

void ProjectArchive::OpenArchive(ImportRun& run) {
    int error = 0;
    run.zip.reset(zip_open(run.path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!run.zip)
        throw RefusedArchive("The file is no zip archive (error " + std::to_string(error) + ").", true);
    int commentLength = 0;
    const char* rawComment = zip_get_archive_comment(run.zip.get(), &commentLength, ZIP_FL_ENC_RAW);
    if (!rawComment) throw RefusedArchive("The archive has no comment naming the project it holds.", true);
    std::optional<ParsedArchiveComment> comment =
        ParseArchiveComment(std::string_view(rawComment, static_cast<std::size_t>(commentLength)));
    if (!comment)
        throw RefusedArchive("The archive's comment does not name a project as this program's export does.",
                             true);
    run.comment = std::move(*comment);
    std::error_code sizeError;
    run.unpackedBound = UnpackedBound(limits_, fsys::file_size(run.archive, sizeError));
    if (sizeError) throw RefusedArchive("The archive's size cannot be read: " + sizeError.message(), true);
}

void ProjectArchive::ListMembers(ImportRun& run) {
    // Every member is checked before anything is written.
    zip_t* zip = run.zip.get();
    zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits_.maxMembers)
        throw RefusedArchive("The archive holds " + std::to_string(count) +
                                 " members; a project has at most " + std::to_string(limits_.maxMembers) +
                                 " files.",
                             true);
    const ProjectTableNames tables = InstalledProjectTables(session_.ResolveDirectory(kGlobal));
    std::uint64_t total = 0;
    std::map<std::string, std::string> seen;  // each member's name, by the file it names here
    bool hasProjectTable = false;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, i, ZIP_FL_ENC_RAW, &st) < 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            throw RefusedArchive("Member " + std::to_string(i + 1) + " of the archive cannot be read.", true);
        CheckedName checked = CheckMemberName(st.name);
        if (!checked.problem.empty()) throw RefusedArchive(checked.problem, true);
        const std::string& name = checked.name;
        const std::string shown = ShownMemberName(name);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw RefusedArchive("The member " + shown + " is encrypted.", true);
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
            throw RefusedArchive("The member " + shown + " is packed in a way this program cannot unpack.",
                                 true);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip, i, 0, &opsys, &attributes) < 0)
            throw RefusedArchive("The member " + shown + " cannot be read.", true);
        bool directory = name.back() == '/';
        if (opsys == ZIP_OPSYS_UNIX) {
            mode_t mode = static_cast<mode_t>(attributes >> 16);
            mode_t type = mode & S_IFMT;
            if (type != 0 && type != S_IFREG && !(directory && type == S_IFDIR))
                throw RefusedArchive("The member " + shown + " is " +
                                         (type == S_IFLNK                      ? "a symbolic link"
                                          : type == S_IFCHR || type == S_IFBLK ? "a device"
                                          : type == S_IFDIR ? "a folder under a file's name"
                                                            : "no plain file") +
                                         ", not a file of a project.",
                                     true);
        }
        if (directory && st.size != 0)
            throw RefusedArchive("The member " + shown + " is a folder that holds data.", true);
        if (st.size > limits_.maxMemberBytes)
            throw RefusedArchive("The member " + shown + " unpacks to " + std::to_string(st.size) +
                                     " bytes; a project's file takes at most " +
                                     std::to_string(limits_.maxMemberBytes) + ".",
                                 true);
        if (st.size > limits_.ratioFloorBytes &&
            (!(st.valid & ZIP_STAT_COMP_SIZE) ||
             st.size / std::max<zip_uint64_t>(st.comp_size, 1) >= limits_.maxRatio))
            throw RefusedArchive("The member " + shown + " unpacks to " + std::to_string(st.size) + " bytes" +
                                     ((st.valid & ZIP_STAT_COMP_SIZE)
                                          ? " from " + std::to_string(st.comp_size)
                                          : std::string(" from a size the archive does not give")) +
                                     ": packed " + std::to_string(limits_.maxRatio) +
                                     " times over or more, as no file of a project packs.",
                                 true);
        total += st.size;
        if (total > run.unpackedBound)
            throw RefusedArchive("The archive's members unpack to more than " +
                                     std::to_string(run.unpackedBound) +
                                     " bytes, far more than an archive of its size holds of a project.",
                                 true);
        std::string key = helper::UpperAscii(directory ? name.substr(0, name.size() - 1) : name);
        // File names are found here without regard to case: two members that differ in case alone would
        // be one file, whichever came last.
        if (const auto [at, added] = seen.emplace(key, name); !added)
            throw RefusedArchive(at->second == name
                                     ? "The archive holds " + shown + " twice."
                                     : "The archive holds both " + ShownMemberName(at->second) + " and " +
                                           shown + ", which name one file here.",
                                 true);
        // What is no part of a project stays in the archive, and the user is told which.
        if (std::string why = NoProjectFile(name, tables); !why.empty()) {
            run.leftOut.push_back({name, std::move(why)});
            continue;
        }
        // A recording is one only as a RIFF file of wave data that says its own size: another file under
        // its name is left in the archive as well.
        if (!directory && EndsWithWav(fsys::path(name)) && !IsWaveMember(zip, i, st.size)) {
            run.leftOut.push_back({name, "no recording the program reads"});
            continue;
        }
        if (std::string why = directory ? "" : NoBuiltContent(zip, i, key, st.size); !why.empty()) {
            run.leftOut.push_back({name, std::move(why)});
            continue;
        }
        if (key == "PROJECT.DB") hasProjectTable = true;
        run.members.push_back({i, name, directory, st.size});
    }
    // A file member inside a subdirectory needs that directory not to be a file member too; both are
    // keyed without case above, so "SUB" and "SUB/X" cannot both be files.
    for (const auto& [key, name] : seen) {
        const std::size_t slash = key.find('/');
        if (slash == std::string::npos) continue;
        if (const auto at = seen.find(key.substr(0, slash)); at != seen.end() && at->second.back() != '/')
            throw RefusedArchive(
                "The archive holds " + ShownMemberName(at->second) + " both as a file and as a folder.",
                true);
    }
    if (!hasProjectTable) throw RefusedArchive("The archive holds no PROJECT.DB.", true);
}

bool ProjectArchive::ProveArchivePassword(ImportRun& run) {
    const ParsedArchiveComment& comment = run.comment;
    if (comment.password == ParsedArchiveComment::Password::kNone) return true;
    SetStatus("Validating project password");
    auto matches = [&](const std::string& value) {
        return comment.password == ParsedArchiveComment::Password::kHashed
                   ? ProjectPasswordMatches(comment.secret, value)
                   : helper::EqualsNoCase(comment.secret, value);
    };
    std::string typed;
    if (!AskPassword(matches, typed)) {
        ShowError("A valid project password is required to import " + run.path + "." + "\r" + "\r" +
                  "Import aborted.");
        return false;
    }
    run.typed = std::move(typed);
    return true;
}

bool ProjectArchive::ChooseVersion(const ImportRun& run) {
    SetStatus("Validating project version");
    if (!ProjectRows(session_).Exists(importedName_, importedVersion_)) return true;
    const std::string& archiveVersion = run.comment.version;
    ModalResult answer = ui::Prompt().MessageDlg(
        "Project " + importedName_ + " version " + importedVersion_ +
            " already exists.  To continue with the import process, you must specify" +
            " an equal or higher version number to be assigned to the project." + "\r" + "\r" +
            "Continue with project import?",
        MsgKind::Warning, MsgButton::YesNo);
    std::optional<std::string> entered;
    if (answer == ModalResult::Yes) {
        for (;;) {
            std::string value;
            const bool given =
                observer_.askVersion
                    ? observer_.askVersion(archiveVersion, value)
                    : ui::Prompt().InputQuery("Project Version",
                                              "Enter version (>= " + archiveVersion + "):", value);
            if (!given) break;
            if (IsValidVersionText(value) && value >= archiveVersion) {
                entered = value;
                break;
            }
            ShowError("A version equal to or higher than " + archiveVersion + " is required.");
        }
    }
    if (!entered) {
        Inform("Import cancelled:  Project already exists.");
        return false;
    }
    importedVersion_ = *entered;
    return true;
}

bool ProjectArchive::ProveStoredPassword(const ImportRun& run) {
    // Replacing a stored version takes that version's own password, whatever the archive carries; adding
    // a version to a stored project takes the password of one of its versions, so an archive cannot slip
    // a version into someone else's project.
    ProjectRows rows(session_);
    std::vector<std::string> guarding;
    if (rows.Exists(importedName_, importedVersion_))
        guarding.push_back(importedVersion_);
    else
        guarding = rows.Versions(importedName_);
    if (guarding.empty()) return true;
    ProjectPasswordStore passwords(session_);
    auto proves = [&](const std::string& value) {
        for (const auto& version : guarding)
            if (passwords.Prove(importedName_, version, value)) return true;
        return false;
    };
    std::string ignored;
    if ((run.typed && proves(*run.typed)) || (!run.typed && proves("")) || AskPassword(proves, ignored))
        return true;
    ShowError("A valid project password is required to import " + run.path + "." + "\r" + "\r" +
              "Import aborted.");
    return false;
}

void ProjectArchive::ExtractMembers(ImportRun& run, const fsys::path& staging) {
    std::uint64_t written = 0;
    std::vector<char> buffer(1 << 16);
    std::size_t done = 0;
    for (const ArchiveMember& m : run.members) {
        if (CancelPending()) throw std::runtime_error("cancelled by the user");
        if (observer_.progress)
            observer_.progress(static_cast<int>(done++ * 100 / run.members.size()), m.name);
        fsys::path out = staging / fsys::path(m.name);
        if (m.directory) {
            fsys::create_directories(out);
            continue;
        }
        fsys::create_directories(out.parent_path());
        zip_file_t* zf = zip_fopen_index(run.zip.get(), m.index, 0);
        if (!zf) {
            run.extractError = zip_error_code_zip(zip_get_error(run.zip.get()));
            throw std::runtime_error("cannot read member " + m.name);
        }
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(zf, zip_fclose);
        ArchiveMemberFile file(out);
        std::uint64_t memberBytes = 0;
        for (;;) {
            zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
            if (n < 0) {
                run.extractError = zip_error_code_zip(zip_file_get_error(zf));
                throw std::runtime_error("cannot read member " + m.name);
            }
            if (n == 0) break;
            // The sizes in the directory are the archive's word; the bytes actually read are counted
            // against them as they come.
            memberBytes += static_cast<std::uint64_t>(n);
            written += static_cast<std::uint64_t>(n);
            if (memberBytes > m.size || memberBytes > limits_.maxMemberBytes || written > run.unpackedBound) {
                run.extractError = ZIP_ER_INCONS;
                throw std::runtime_error("member " + m.name + " larger than announced");
            }
            file.Write(buffer.data(), static_cast<std::size_t>(n));
        }
        file.Close();
        if (memberBytes != m.size) {
            run.extractError = ZIP_ER_INCONS;
            throw std::runtime_error("member " + m.name + " smaller than announced");
        }
    }
}

void ProjectArchive::CheckTableFiles(const ImportRun& run, const fsys::path& staging) {
    // Nothing of the archive is read as a table, let alone changed, before every table file in it is known
    // to hold no SQL of its sender's and to be whole: every page read and each index held against its
    // table's rows, which the quick check of an open does not do. The archive's limits bound what that
    // costs.
    for (const ArchiveMember& m : run.members) {
        if (m.directory || !db::HoldsTableFileHeader(staging / fsys::path(m.name))) continue;
        try {
            RefuseForeignTableFile(staging / fsys::path(m.name), m.name);
        } catch (const db::EDatabaseError& e) {
            throw RefusedArchive(helper::VisibleText(m.name) + ": " + e.Detail());
        }
    }
}

void ProjectArchive::ConformTables(ImportRun& run, const fsys::path& staging) {
    // A table of the archive is taken only with exactly this installation's layout: its rows go field by
    // field into a table made from that layout, and whatever else its fields are is dropped (and named
    // once the import is through). A project of another database version keeps its layouts for the
    // conversion at its opening. The project list's rows join this installation's own tables, field by
    // field (StoreGlobalRows).
    try {
        const fsys::path globalDir = session_.ResolveDirectory(kGlobal);
        const std::string installed = DbVersionNumber(session_).substr(0, 8);
        if (installed.empty() || ReadProjectDBVersion(staging, session_).substr(0, 8) != installed) return;
        run.dropped = ConformProjectTables(staging, globalDir, session_);
        for (auto& d : ConformToLayouts(staging, globalDir, session_, {"PROJECT.DB", "PREVENT.DB"}))
            run.dropped.push_back(std::move(d));
    } catch (const db::EDatabaseError& e) {
        throw RefusedArchive(e.Table() + ": " + e.Detail());
    }
}

void ProjectArchive::StoreGlobalRows(ImportRun& run, const fsys::path& staging) {
    // What the archive's own tables refuse is said with the table's name and the cause.
    const auto fromArchive = [&](const char* table, const auto& read) {
        try {
            return read();
        } catch (const db::EDatabaseError& e) {
            throw RefusedArchive(std::string(table) + ": " + e.Detail());
        }
    };
    std::map<std::string, db::Value> projectRow =
        fromArchive("PROJECT.DB", [&] { return FirstRow(staging, "PROJECT.DB", session_); });
    const std::vector<std::string> projectFields =
        fromArchive("PROJECT.DB", [&] { return FieldNamesOf(*FindTableFile(staging, "PROJECT.DB")); });
    std::vector<std::map<std::string, db::Value>> events;
    std::vector<std::string> eventFields;
    if (std::optional<fsys::path> file = FindTableFile(staging, "PREVENT.DB")) {
        events = fromArchive("PREVENT.DB", [&] { return AllRows(staging, "PREVENT.DB", session_); });
        eventFields = fromArchive("PREVENT.DB", [&] { return FieldNamesOf(*file); });
    }
    if (std::optional<fsys::path> pv = FindTableFile(staging, "PV_PROJ.DB")) {
        fromArchive("PV_PROJ.DB", [&] {
            db::Table t(staging.string(), pv->filename().string(), session_);
            t.Open();
            t.First();
            if (!t.Eof()) {
                t.Edit();
                t.FieldByName("Project Name").SetAsString(importedName_);
                t.FieldByName("Version Number").SetAsString(importedVersion_);
                t.Post();
            }
            t.Close();
            return true;
        });
    }
    SetStatus("Deleting temporary copies of global tables");
    for (const char* table : {"PROJECT.DB", "PREVENT.DB"})
        if (std::optional<fsys::path> f = FindTableFile(staging, table)) {
            session_.ReleaseFile(*f);
            fsys::remove(*f);
        }
    if (importedVersion_ != run.comment.version) core::DeleteCabinetBinaries(staging, session_);
    session_.ReleaseIdleFiles(staging);

    // The global rows last, in one transaction: a failure here leaves the stored version untouched. The
    // version's panel password keeps its field, which the project list gains when it first needs it.
    if (std::any_of(projectFields.begin(), projectFields.end(),
                    [](const std::string& f) { return helper::EqualsNoCase(f, kPanelPasswordField); }))
        ProjectRows(session_).EnsurePanelField();
    const fsys::path globalDir = session_.ResolveDirectory(kGlobal);
    std::optional<fsys::path> projectFile = FindTableFile(globalDir, "PROJECT.DB");
    std::optional<fsys::path> eventFile = FindTableFile(globalDir, "PREVENT.DB");
    if (!projectFile) throw std::runtime_error("PROJECT.DB is missing");
    std::vector<fsys::path> files{*projectFile};
    if (eventFile) files.push_back(*eventFile);
    db::Transaction transaction(session_, files);
    {
        db::Table t(kGlobal, "PROJECT.DB", session_);
        t.Open();
        if (t.FindKey({db::Value(importedName_), db::Value(importedVersion_)}))
            t.Edit();
        else
            t.Append();
        CopyFieldsByName(projectRow, t);
        t.FieldByName("Project Name").SetAsString(importedName_);
        t.FieldByName("Version Number").SetAsString(importedVersion_);
        t.Post();
        if (auto left = LeftOut(projectFields, t); !left.empty())
            run.dropped.push_back({"PROJECT.DB", std::move(left)});
        t.Close();
    }
    if (eventFile) {
        db::Query del(kGlobal, "DELETE FROM \"PREVENT.DB\" WHERE \"Project Name\" = ? AND \"Version\" = ?",
                      session_);
        db::BindValues(del, {db::Value(importedName_), db::Value(importedVersion_)});
        del.ExecSQL();
        db::Table t(kGlobal, "PREVENT.DB", session_);
        t.Open();
        if (auto left = LeftOut(eventFields, t); !left.empty())
            run.dropped.push_back({"PREVENT.DB", std::move(left)});
        for (const auto& row : events) {
            try {
                t.Append();
                CopyFieldsByName(row, t);
                t.FieldByName("Project Name").SetAsString(importedName_);
                t.FieldByName("Version").SetAsString(importedVersion_);
                t.Post();
            } catch (const db::EDatabaseError& e) {
                log::Warning(std::string("Import: history row skipped: ") + e.what());
                if (t.State() != db::DataSetState::Browse) t.Cancel();
            }
        }
        t.Close();
    }
    transaction.Commit();
}

}  // namespace qor::workspace
