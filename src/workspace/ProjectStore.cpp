#include "workspace/ProjectStore.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "core/FmxUtils.h"
#include "core/PRJPWDLG.h"
#include "core/ProjectData.h"
#include "core/RowMaintenance.h"
#include "platform/db/Errors.h"
#include "platform/db/Filter.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/fs/FsError.h"
#include "platform/fs/SafeRemove.h"
#include "platform/log/Log.h"
#include "workspace/ProjectIdentifiers.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/RecentProjects.h"
#include "workspace/StartupRepairs.h"

namespace qor::workspace {

namespace fsys = std::filesystem;

namespace {

// While it lives, the store's own table writes do not mark the project modified.
class QuietScope {
  public:
    explicit QuietScope(int& depth) : depth_(depth) { ++depth_; }
    ~QuietScope() { --depth_; }
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

  private:
    int& depth_;
};

using ui::ModalResult;
using ui::MsgButton;
using ui::MsgKind;

void Inform(const std::string& text) { ui::Prompt().MessageDlg(text, MsgKind::Information, MsgButton::OK); }
void Fail(const std::string& text) { ui::Prompt().MessageDlg(text, MsgKind::Error, MsgButton::OK); }

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string Upper(std::string_view s) { return db::UpperAscii(s); }

std::string RowFilter(std::string_view name, std::string_view version) {
    return "[Project Name] = " + db::QuoteFilterText(name) +
           " AND [Version Number] = " + db::QuoteFilterText(version);
}

bool ProjectRowExists(db::Session& session, std::string_view name, std::optional<std::string_view> version,
                      bool ignoreCase = false) {
    std::string sql = ignoreCase ? "SELECT 1 FROM \"PROJECT.DB\" WHERE upper(\"Project Name\") = upper(?)"
                                 : "SELECT 1 FROM \"PROJECT.DB\" WHERE \"Project Name\" = ?";
    if (version) sql += " AND \"Version Number\" = ?";
    db::Query q("TAV_GLOBAL", sql, session);
    q.SetParam(1, std::string(name));
    if (version) q.SetParam(2, std::string(*version));
    q.Open();
    bool any = !q.IsEmpty();
    q.Close();
    return any;
}

std::vector<std::string> VersionsOf(db::Session& session, std::string_view name) {
    db::Query q("TAV_GLOBAL", "SELECT \"Version Number\" FROM \"PROJECT.DB\" WHERE \"Project Name\" = ?", session);
    q.SetParam(1, std::string(name));
    q.Open();
    std::vector<std::string> versions;
    for (q.First(); !q.Eof(); q.Next()) versions.push_back(q.Fields(0).AsString());
    q.Close();
    std::sort(versions.begin(), versions.end());
    return versions;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool HasText(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.find_first_not_of(" \t") != std::string::npos; });
}

int PartOf(std::string_view version, int i) {
    if (version.size() < static_cast<std::size_t>(i * 3 + 2)) return 0;
    std::string_view d = version.substr(i * 3, 2);
    if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9') return 0;
    return (d[0] - '0') * 10 + (d[1] - '0');
}

std::string TwoDigits(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// ------------------------------------------------------------------------------------ names, versions

bool IsValidProjectName(std::string_view name) {
    return !name.empty() && name.size() <= static_cast<std::size_t>(kMaxNameLength) &&
           std::all_of(name.begin(), name.end(), IsNameChar);
}

bool IsValidVersionText(std::string_view v) {
    if (v.size() != 8 || v[2] != '.' || v[5] != '.') return false;
    for (int i : {0, 1, 3, 4, 6, 7})
        if (v[i] < '0' || v[i] > '9') return false;
    return true;
}

std::string VersionDirectoryName(std::string_view version) {
    std::string s(version);
    std::replace(s.begin(), s.end(), '.', '_');
    return s;
}

fsys::path VersionDirectory(const fsys::path& projectsDirectory, std::string_view name, std::string_view version) {
    if (!IsValidProjectName(name)) throw std::invalid_argument("This is not a valid project name.");
    if (!IsValidVersionText(version)) throw std::invalid_argument("This is not a valid project version.");
    return projectsDirectory / std::string(name) / VersionDirectoryName(version);
}

std::string ProjectNameAndPasswordError(std::string_view name, std::string_view password) {
    name = name.substr(0, kMaxNameLength);
    password = password.substr(0, kMaxPasswordLength);
    if (name.find('\\') != std::string_view::npos || password.find('\\') != std::string_view::npos)
        return "Invalid character in project name or password.";
    if (!std::all_of(name.begin(), name.end(), IsNameChar)) return "This is not a valid project name.";
    if (name.empty() || password.empty()) return "A Project name and password are required.";
    return {};
}

std::string FilterTypedName(std::string_view typed) { return core::ProjectPWFilterText(typed, false); }

db::TableDef RoutingTableDef() {
    return db::MakeTable("ROUTING.DB",
                         {db::Short("Routing ID"), db::Alpha("Routing Label", 40),
                          db::MakeField("Routing Matrix", db::FieldType::Blob)},
                         {"Routing ID"});
}

void RegisterProjectStoreTables(db::TableRegistry& registry) {
    if (!registry.Find(db::TableHome::Skeleton, "ROUTING.DB"))
        registry.Add(db::TableHome::Skeleton, RoutingTableDef());
}

void ProjectSession::Clear() {
    LocalProjectSettings::Clear();
    if (core::ProjectDataExists()) core::ProjectData().Clear();
    passwordHash.clear();
    panelPassword.clear();
    revision = 0;
    projectDir.clear();
    projectIdentifier.clear();
    compileRequired = true;
}

void ProjectSession::FreeCollections() {
    if (core::ProjectDataExists()) core::ProjectData().FreeCollections();
}

void ProjectSession::LoadFromProject(const std::filesystem::path& appDirectory,
                                     const std::filesystem::path& workDirectory) {
    if (!core::ProjectDataExists()) return;
    core::TProjectData& data = core::ProjectData();
    data.LoadFromProject(appDirectory, workDirectory, true);
    orvaneMarket = data.IsMarket5() || data.IsMarket10() || data.IsMarket11();
    if (data.ProjectName.empty()) data.ProjectName = projectName;
    if (data.VersionNumber.empty()) data.VersionNumber = versionNumber;
}

std::optional<std::string> IProjectStoreForms::AskProjectPassword() {
    std::string value;
    if (!ui::Prompt().InputQuery("Enter Project Password", "", value, true)) return std::nullopt;
    return FilterTypedName(value);
}

// ------------------------------------------------------------------------------------ new project form

bool NewProjectModel::OkClick() {
    name_ = name_.substr(0, kMaxNameLength);
    password_ = password_.substr(0, kMaxPasswordLength);
    std::string error = ProjectNameAndPasswordError(name_, password_);
    if (error.empty() && ProjectRowExists(session_, name_, std::nullopt, true))
        error = "The project " + name_ + " is already in use.  Please choose a different name.";
    if (!error.empty()) {
        Inform(error);
        return false;
    }
    for (;;) {
        std::optional<std::string> confirmation = askPassword_ ? askPassword_() : std::nullopt;
        if (!confirmation) return false;
        if (*confirmation == password_) return true;
        Inform("This is not your orginal password.  Please try again.");
    }
}

// ------------------------------------------------------------------------------------ open/delete form

OpenDeleteModel::OpenDeleteModel(int mode, db::Session& session) : mode_(mode), session_(session) {
    LoadNames();
}

void OpenDeleteModel::LoadNames() {
    names_.clear();
    db::Query q("TAV_GLOBAL", "SELECT DISTINCT \"Project Name\" FROM \"PROJECT.DB\"", session_);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) names_.push_back(q.Fields(0).AsString());
    q.Close();
    std::sort(names_.begin(), names_.end());
    name_.clear();
    if (!names_.empty()) SelectName(names_.front());
    else LoadVersions();
}

void OpenDeleteModel::LoadVersions() {
    versions_ = name_.empty() ? std::vector<std::string>{} : VersionsOf(session_, name_);
    std::reverse(versions_.begin(), versions_.end());
    version_ = versions_.empty() ? std::string() : versions_.front();
    LoadDetails();
}

void OpenDeleteModel::SelectName(std::string_view name) {
    if (name == name_) return;
    name_ = std::string(name);
    password_.clear();
    LoadVersions();
}

void OpenDeleteModel::SelectVersion(std::string_view version) {
    version_ = std::string(version);
    LoadDetails();
}

void OpenDeleteModel::SelectEntry(std::string_view entry) {
    auto slash = entry.find('\\');
    std::string name(entry.substr(0, slash));
    std::string version = slash == std::string_view::npos ? std::string() : std::string(entry.substr(slash + 1));
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) return;
    SelectName(name);
    if (std::find(versions_.begin(), versions_.end(), version) != versions_.end()) SelectVersion(version);
}

void OpenDeleteModel::LoadDetails() {
    description_.clear();
    revision_.clear();
    conversion_ = "Conversion: ";
    conversionEnabled_ = false;
    if (name_.empty() || version_.empty()) return;
    db::Table t("TAV_GLOBAL", "PROJECT.DB", session_);
    t.SetReadOnly(true);
    t.SetFilter(RowFilter(name_, version_));
    t.SetFiltered(true);
    t.Open();
    t.First();
    if (!t.Eof()) {
        revision_ = t.FieldByName("Revision").AsString();
        if (!t.FieldByName("Conversion Date").IsNull()) {
            conversionEnabled_ = true;
            conversion_ += t.FieldByName("Conversion Date").AsString() + " " +
                           t.FieldByName("Conversion Time").AsString();
        }
    }
    t.Close();
    if (!db::Table("TAV_GLOBAL", "PREVENT.DB", session_).Exists()) return;
    db::Query q("TAV_GLOBAL",
                "SELECT \"Description\" FROM \"PREVENT.DB\" WHERE \"Project Name\" = ? AND \"Version\" = ? "
                "AND \"Type\" IN ('SAVE', 'SAVEAS') ORDER BY \"Date\" DESC, \"Time\" DESC LIMIT 1",
                session_);
    q.SetParam(1, name_);
    q.SetParam(2, version_);
    q.Open();
    if (!q.IsEmpty()) description_ = SplitLines(q.Fields(0).AsString());
    q.Close();
}

ModalResult OpenDeleteModel::OkClick() {
    if (!ProjectPasswordStore(session_).Prove(name_, version_, password_)) {
        Inform("Project password is invalid.");
        password_.clear();
        return ModalResult::None;
    }
    if (mode_ != kDelete) return ModalResult::OK;
    auto answer = ui::Prompt().MessageDlg("Do you want delete project - \"" + name_ + "\", version - \"" +
                                              version_ + "\" ?",
                                          MsgKind::Confirmation, MsgButton::YesNo);
    return answer == ModalResult::Yes ? ModalResult::Yes : ModalResult::No;
}

ModalResult OpenDeleteModel::DeleteAllClick() {
    if (!ProjectPasswordStore(session_).Prove(name_, version_, password_)) {
        Inform("Project password is invalid.");
        password_.clear();
        return ModalResult::Cancel;
    }
    auto answer = ui::Prompt().MessageDlg("Do you want delete all versions of project - \"" + name_ + "\" ?",
                                          MsgKind::Confirmation, MsgButton::YesNo);
    return answer == ModalResult::Yes ? ModalResult::All : ModalResult::No;
}

// ------------------------------------------------------------------------------------ save forms

bool SaveModel::OkClick() {
    if (!HasText(description_)) {
        Inform("Please enter a description.");
        return false;
    }
    return true;
}

SaveAsModel::SaveAsModel(std::string openName, std::string openVersion, fsys::path workDirectory,
                         std::string appTitle, db::Session& session)
    : openName_(std::move(openName)),
      openVersion_(std::move(openVersion)),
      work_(std::move(workDirectory)),
      appTitle_(std::move(appTitle)),
      session_(session),
      name_(openName_) {
    LoadReference(openName_);
    for (int i = 0; i < 3; ++i) parts_[i] = lowest_[i];
}

void SaveAsModel::LoadReference(std::string_view name) {
    std::vector<std::string> versions =
        IsValidProjectName(name) ? VersionsOf(session_, name) : std::vector<std::string>{};
    std::string reference = versions.empty() ? std::string(kNewVersion) : versions.back();
    for (int i = 0; i < 3; ++i) {
        lowest_[i] = PartOf(reference, i);
        minimum_[i] = lowest_[i];
        parts_[i] = std::max(parts_[i], minimum_[i]);
    }
    SetPart(0, parts_[0]);
}

void SaveAsModel::SetName(std::string_view typed) {
    name_ = Upper(FilterTypedName(typed)).substr(0, kMaxNameLength);
    nameChanged_ = name_ != openName_;
    LoadReference(name_);
}

void SaveAsModel::SetPart(int i, int value) {
    parts_[i] = std::clamp(value, minimum_[i], 99);
    if (i == 0) {
        if (parts_[0] > lowest_[0]) {
            minimum_[1] = minimum_[2] = 0;
        } else {
            minimum_[1] = lowest_[1];
            minimum_[2] = lowest_[2];
            parts_[1] = std::max(parts_[1], minimum_[1]);
            parts_[2] = std::max(parts_[2], minimum_[2]);
        }
    }
    if (i <= 1) {
        if (parts_[1] > lowest_[1] || parts_[0] > lowest_[0]) {
            if (parts_[1] > lowest_[1]) minimum_[2] = 0;
        } else {
            minimum_[2] = lowest_[2];
            parts_[2] = std::max(parts_[2], minimum_[2]);
        }
    }
}

std::string SaveAsModel::NewVersion() const {
    return TwoDigits(parts_[0]) + "." + TwoDigits(parts_[1]) + "." + TwoDigits(parts_[2]);
}

void SaveAsModel::EnterNameField() {
    db::Table kel("TAV_WORK", "KEL_3.DB", session_);
    if (!kel.Exists()) return;
    kel.SetReadOnly(true);
    kel.Open();
    bool any = !kel.IsEmpty();
    kel.Close();
    if (!any) return;
    std::string text;
    if (HasUloKelDeviceTable(work_))
        text = "There are security access controllers in the current project.\r\rDO NOT change the Project "
               "Name.\r\rRenaming the project will alter security information and,\rmay prevent successful "
               "communications between the NelB and\rQ-KEL devices and between the " +
               appTitle_ + "\r" + "and Q-KEL devices.\r\r" + "Incrementing the version of the project is acceptable.";
    else
        text = "There are security access controllers in the current project.\r\rDO NOT change the Project "
               "Name.\r\rRenaming the project will alter security information and,\rmay prevent successful "
               "communications between the\r" +
               appTitle_ + " and Q-KEL devices.\r\r" + "Incrementing the version of the project is acceptable.";
    ui::Prompt().MessageDlg(text, MsgKind::Warning, MsgButton::OK);
}

bool SaveAsModel::OkClick() {
    std::string version = NewVersion();
    if (!IsValidProjectName(name_)) {
        Inform("This is not a valid project name.");
        return false;
    }
    if (version == openVersion_ && name_ == openName_) {
        Inform("Save the project " + name_ + " with a new version number.");
        return false;
    }
    if (!HasText(description_)) {
        Inform("Please enter a description.");
        return false;
    }
    if (ProjectRowExists(session_, name_, std::string_view(version))) {
        Inform("The project " + name_ + " " + version + " already exisits.  Choose a new version number.");
        return false;
    }
    return true;
}

// ------------------------------------------------------------------------------------ the store

ProjectStore::ProjectStore(MainFormLogic& main, IMainFormView& view, ProjectSession& project, db::Session& session)
    : main_(main), view_(view), project_(project), session_(session) {
    listener_ = session_.AddChangeListener([this](const fsys::path& file) {
        if (quiet_ > 0 || !main_.ProjectOpen()) return;
        if (file.parent_path().lexically_normal() == Dirs().workDirectory.lexically_normal())
            project_.modified = true;
    });
}

ProjectStore::~ProjectStore() { session_.RemoveChangeListener(listener_); }

bool ProjectStore::Offers(Operation operation) const {
    switch (operation) {
        case Operation::New:
        case Operation::Open:
        case Operation::Save:
        case Operation::SaveAs:
        case Operation::Delete:
            return true;
        default:
            return false;
    }
}

CopyResult ProjectStore::Copy(CopyOperation operation, const fsys::path& source, const fsys::path& destination,
                              const std::string& caption) {
    ProjectCopyEngine engine(session_);
    if (copier_) engine.SetFileCopier(copier_);
    return engine.Run({operation, source, destination, caption});
}

void ProjectStore::SetProjectCaption() {
    view_.SetCaption(main_.AppTitle() + " - " + project_.projectName + " v. " + project_.versionNumber);
}

void ProjectStore::AddRecent() {
    RecentProjectList recent(main_.TavIni());
    if (recent.Add(RecentEntryOf(project_.projectName, project_.versionNumber))) view_.MenusChanged();
}

void ProjectStore::RemoveRecent(const std::string& name, const std::string& version) {
    main_.RemoveRecentProject(RecentEntryOf(name, version));
}

// --- new

void ProjectStore::AddRoutingRows() {
    db::Table t("TAV_WORK", "ROUTING.DB", session_);
    if (!t.Exists()) db::CreateTable(Dirs().workDirectory, RoutingTableDef(), false, session_);
    t.Open();
    struct Route {
        int id;
        const char* label;
        std::uint8_t fill;
    };
    for (const Route& r : {Route{0, "All_Cabinets", 0xFF}, Route{1, "No_Cabinets", 0x00}}) {
        if (t.Locate("Routing ID", {db::Value(static_cast<std::int64_t>(r.id))}))
            t.Edit();
        else
            t.Append();
        t.FieldByName("Routing ID").SetAsInteger(r.id);
        t.FieldByName("Routing Label").SetAsString(r.label);
        t.FieldByName("Routing Matrix").SetAsBytes(db::Bytes(8, r.fill));
        t.Post();
    }
    t.Close();
}

void ProjectStore::SetUserTimeoutPeriod() {
    db::Table t("TAV_WORK", "PV_PROJ.DB", session_);
    if (!t.Exists()) return;
    t.Open();
    t.First();
    if (!t.Eof() && t.FindField("User Timeout Period")) {
        t.Edit();
        t.FieldByName("User Timeout Period").SetAsInteger(300);
        t.Post();
    }
    t.Close();
}

bool ProjectStore::NewProject() {
    CurrentHelpContext = 1;
    struct HelpReset {
        ~HelpReset() { CurrentHelpContext = kNoHelpContext; }
    } helpReset;
    NewProjectModel model(session_, [this] { return forms_->AskProjectPassword(); });
    if (forms_->ShowNewProject(model) != ModalResult::OK) return false;
    const std::string name = Upper(model.Name());
    const std::string version(kNewVersion);

    main_.EmptyWorkDirectory();
    view_.SetCaption(main_.AppTitle());
    main_.EnableProjectMenus(false);

    if (Copy(CopyOperation::Create, Dirs().globalDirectory / "SKELETON", Dirs().workDirectory,
             "Creating Project - " + name + " v. " + version) != CopyResult::Ok)
        return false;

    QuietScope quiet(quiet_);
    ProjectPasswordStore passwords(session_);
    passwords.EnsurePanelField();
    std::string hash = HashProjectPassword(model.Password());
    {
        db::Table t("TAV_GLOBAL", "PROJECT.DB", session_);
        t.Open();
        t.Append();
        t.FieldByName("Project Name").SetAsString(name);
        t.FieldByName("Password").SetAsString(hash);
        t.FieldByName(kPanelPasswordField).SetAsString(PanelPasswordOf(model.Password()));
        t.FieldByName("Version Number").SetAsString(version);
        t.FieldByName("Revision").SetAsInteger(0);
        t.FieldByName("Compile Required").SetAsBoolean(false);
        t.Post();
        t.Close();
    }
    main_.SetProjectOpen(true);
    if (hooks_.initProjectParameters) hooks_.initProjectParameters(name, version);
    AddRoutingRows();

    project_.Clear();
    project_.LoadFromProject(Dirs().appDirectory, Dirs().workDirectory);
    project_.projectName = name;
    project_.versionNumber = version;
    project_.passwordHash = hash;
    project_.panelPassword = PanelPasswordOf(model.Password());
    project_.conversionFlag = false;
    project_.compileRequired = true;
    project_.projectDir = VersionDirectory(Dirs().projectsDirectory, name, version);
    SetProjectCaption();
    if (hooks_.addProjectPseudoPoints) hooks_.addProjectPseudoPoints();
    SetUserTimeoutPeriod();
    main_.EnableProjectMenus(true);
    main_.WriteProjectHistory(kEventCreate, kHistoryPriority);
    AddRecent();
    try {
        project_.projectIdentifier = ProjectIdentifiers(session_).GenerateProjectUpid(name, version);
    } catch (const std::exception& e) {
        Fail(std::string("UPID Error: ") + e.what());
    }
    project_.modified = true;
    if (hooks_.showProjectParameters) hooks_.showProjectParameters();
    return true;
}

// --- open

void ProjectStore::OpenProject(int mode) {
    OpenDeleteModel model(mode, session_);
    CurrentHelpContext = 2;
    struct HelpReset {
        ~HelpReset() { CurrentHelpContext = kNoHelpContext; }
    } helpReset;
    if (mode >= 2 && mode <= 5)
        model.SelectEntry(RecentProjectList(main_.TavIni()).Entry(mode - 1));
    else if (main_.ProjectOpen())
        model.SelectEntry(RecentEntryOf(project_.projectName, project_.versionNumber));
    if (forms_->ShowOpenDelete(model) != ModalResult::OK) return;
    view_.SetBusyCursor(true);
    OpenVersion(model.SelectedName(), model.SelectedVersion(), model.Repair());
    view_.SetBusyCursor(false);
}

void ProjectStore::ReopenCurrent() {
    OpenVersion(project_.projectName, project_.versionNumber, false);
}

bool ProjectStore::OpenVersion(const std::string& name, const std::string& version, bool repair) {
    fsys::path source;
    bool valid = IsValidProjectName(name) && IsValidVersionText(version);
    if (valid) source = VersionDirectory(Dirs().projectsDirectory, name, version);

    main_.EmptyWorkDirectory();
    view_.SetCaption(main_.AppTitle());
    project_.Clear();
    main_.SetProjectOpen(false);
    main_.EnableProjectMenus(false);

    // An interrupted save is finished or rolled back first; a version whose copy could not be put back
    // is not missing, and its row stays.
    std::string why;
    VersionOnDisk onDisk = valid ? RecoverVersionDirectory(source, &why) : VersionOnDisk::kMissing;
    if (onDisk == VersionOnDisk::kUnresolved) {
        Fail("Project " + name + " version " + version +
             " could not be recovered from an interrupted save.\r\n" + why);
        return false;
    }
    if (onDisk == VersionOnDisk::kMissing) {
        ui::Prompt().Beep();
        Fail("Project " + name + " version " + version + " not found.");
        db::Query q("TAV_GLOBAL",
                    "DELETE FROM \"PROJECT.DB\" WHERE \"Project Name\" = ? AND \"Version Number\" = ?", session_);
        q.SetParam(1, name);
        q.SetParam(2, version);
        q.ExecSQL();
        RemoveRecent(name, version);
        return false;
    }
    if (Copy(CopyOperation::Open, source, Dirs().workDirectory, "Opening Project - " + name + " v. " + version) !=
        CopyResult::Ok)
        return false;

    QuietScope quiet(quiet_);
    main_.SetProjectOpen(true);
    project_.projectName = Upper(name);
    project_.versionNumber = version;
    project_.projectDir = source;
    project_.passwordHash = ProjectPasswordStore(session_).StoredValue(name, version);
    {
        db::Table t("TAV_GLOBAL", "PROJECT.DB", session_);
        t.SetReadOnly(true);
        t.SetFilter(RowFilter(name, version));
        t.SetFiltered(true);
        t.Open();
        t.First();
        if (!t.Eof()) {
            project_.revision = t.FieldByName("Revision").AsInteger();
            project_.projectIdentifier = t.FieldByName("UPID_SEQ_NUM_STR").AsString();
            if (auto* panel = t.FindField(kPanelPasswordField)) project_.panelPassword = panel->AsString();
        }
        t.Close();
    }
    main_.WriteProjectHistory(kEventOpen, kHistoryPriority);
    SetProjectCaption();
    AddRecent();

    if (repair) {
        db::Table plx("TAV_WORK", "KEL_PLX_DTL.DB", session_);
        if (plx.Exists()) {
            plx.Open();
            plx.First();
            if (!plx.Eof() && plx.FieldByName("DOV_SEQ_NO").IsNull()) plx.Delete();
            plx.Close();
        }
        if (hooks_.verifyProject) hooks_.verifyProject(0);
    }
    if (hooks_.afterOpen) hooks_.afterOpen();
    if (repair && hooks_.verifyProject) hooks_.verifyProject(1);
    main_.EnableProjectMenus(true);
    project_.modified = false;
    return true;
}

// --- save

void ProjectStore::SaveProject() {
    if (!main_.ProjectOpen()) return;
    CurrentHelpContext = 3;
    struct HelpReset {
        ~HelpReset() { CurrentHelpContext = kNoHelpContext; }
    } helpReset;
    const std::string name = project_.projectName, version = project_.versionNumber;
    std::int64_t revision = project_.revision;
    {
        db::Table t("TAV_GLOBAL", "PROJECT.DB", session_);
        t.SetReadOnly(true);
        t.SetFilter(RowFilter(name, version));
        t.SetFiltered(true);
        t.Open();
        t.First();
        if (!t.Eof()) revision = t.FieldByName("Revision").AsInteger();
        t.Close();
    }
    SaveModel model(name, version, revision + 1);
    if (forms_->ShowSave(model) != ModalResult::OK) return;
    fsys::path target;
    try {
        target = VersionDirectory(Dirs().projectsDirectory, name, version);
    } catch (const std::invalid_argument& e) {
        Fail(e.what());
        return;
    }
    main_.CloseProjectTables();
    if (Copy(CopyOperation::Save, Dirs().workDirectory, target, "Saving Project - " + name + " v. " + version) !=
        CopyResult::Ok)
        return;  // still modified, revision unchanged
    main_.WriteProjectHistory(kEventSave, kHistoryPriority, model.Description());
    project_.modified = false;
    project_.revision = revision + 1;
    project_.projectDir = target;
    db::Query q("TAV_GLOBAL",
                "UPDATE \"PROJECT.DB\" SET \"Revision\" = ? WHERE \"Project Name\" = ? AND \"Version Number\" = ?",
                session_);
    q.SetParam(1, project_.revision);
    q.SetParam(2, name);
    q.SetParam(3, version);
    q.ExecSQL();
}

// --- save as

void ProjectStore::SetPvProjNameAndVersion(const std::string& databaseName) {
    db::Table t(databaseName, "PV_PROJ.DB", session_);
    if (!t.Exists()) return;
    t.Open();
    t.First();
    if (!t.Eof()) {
        t.Edit();
        t.FieldByName("Project Name").SetAsString(project_.projectName);
        t.FieldByName("Version Number").SetAsString(project_.versionNumber);
        t.Post();
    }
    t.Close();
}

void ProjectStore::ResetTaskList(const std::string& databaseName) {
    db::Table t(databaseName, "ACTVERS.DB", session_);
    if (!t.Exists()) return;
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        t.FieldByName("Action").SetAsInteger(0);
        for (const char* f : {"Version", "Date Of Download", "Download Pgm Serial No.", "Data Create Serial No.",
                              "Database Size", "Database Status", "Loop1 Mapping", "Loop2 Mapping", "Status"})
            if (auto* field = t.FindField(f)) field->Clear();
        t.Post();
    }
    t.Close();
}

bool ProjectStore::SaveProjectAs(const std::string& projectName) {
    if (!main_.ProjectOpen()) return false;
    CurrentHelpContext = 4;
    struct HelpReset {
        ~HelpReset() { CurrentHelpContext = kNoHelpContext; }
    } helpReset;
    SaveAsModel model(project_.projectName, project_.versionNumber, Dirs().workDirectory, main_.AppTitle(),
                      session_);
    if (!projectName.empty()) model.SetName(projectName);
    if (forms_->ShowSaveAs(model) != ModalResult::OK) return false;
    const std::string name = model.Name(), version = model.NewVersion();
    const bool nameChanged = model.NameChanged();
    fsys::path target;
    try {
        target = VersionDirectory(Dirs().projectsDirectory, name, version);
    } catch (const std::invalid_argument& e) {
        Fail(e.what());
        return false;
    }
    main_.CloseProjectTables();
    if (Copy(CopyOperation::SaveAs, Dirs().workDirectory, target, "Saving As - " + name + " v. " + version) !=
        CopyResult::Ok)
        return false;

    QuietScope quiet(quiet_);
    main_.WriteProjectHistory(kEventClose, kHistoryPriority);
    project_.projectName = name;
    project_.versionNumber = version;
    project_.revision = 0;
    project_.conversionFlag = false;
    project_.compileRequired = true;
    project_.modified = false;
    project_.projectDir = target;
    main_.SetProjectOpen(true);
    SetProjectCaption();

    SetPvProjNameAndVersion("TAV_WORK");
    SetPvProjNameAndVersion(target.string());
    if (db::Table("TAV_WORK", "PV_PROJ.DB", session_).Exists())
        CopyBdeTable(session_.ResolveTablePath("TAV_WORK", "PV_PROJ.DB"), target / "PV_PROJ.DB", session_);
    main_.WriteProjectHistory(kEventCreate, kHistoryPriority);
    {
        ProjectPasswordStore(session_).EnsurePanelField();
        db::Table t("TAV_GLOBAL", "PROJECT.DB", session_);
        t.Open();
        t.Append();
        t.FieldByName("Project Name").SetAsString(name);
        t.FieldByName("Password").SetAsString(project_.passwordHash);
        t.FieldByName(kPanelPasswordField).SetAsString(project_.panelPassword);
        t.FieldByName("Version Number").SetAsString(version);
        t.FieldByName("Revision").SetAsInteger(0);
        t.FieldByName("Compile Required").SetAsBoolean(false);
        t.FieldByName("UPID_SEQ_NUM_STR").SetAsString(project_.projectIdentifier);
        t.Post();
        t.Close();
    }
    main_.WriteProjectHistory(kEventSaveAs, kHistoryPriority, model.Description());
    AddRecent();
    if (nameChanged) {
        ResetTaskList(target.string());
        ResetTaskList("TAV_WORK");
        try {
            project_.projectIdentifier = ProjectIdentifiers(session_).GenerateProjectUpid(name, version);
            RegenerateDeviceKeys(name, version, project_.projectIdentifier, session_);
            if (db::Table("TAV_WORK", "KEL_DEVICE.DB", session_).Exists())
                CopyBdeTable(session_.ResolveTablePath("TAV_WORK", "KEL_DEVICE.DB"), target / "KEL_DEVICE.DB",
                             session_);
        } catch (const std::exception& e) {
            Fail(std::string("UPID Error: ") + e.what());
        }
    }
    core::DeleteCabinetBinaries(target, session_);
    core::DeleteCabinetBinaries(Dirs().workDirectory, session_);
    return true;
}

// --- delete

bool ProjectStore::ProveOtherVersion(const std::string& name, const std::string& version,
                                     const std::string& typed) {
    ProjectPasswordStore passwords(session_);
    if (passwords.Prove(name, version, typed)) return true;
    Inform("Project " + name + " Version " + version + " has a different password from the one specified.\r\n" +
           "Please enter the correct password for this project.");
    for (;;) {
        std::optional<std::string> entered = forms_->AskProjectPassword();
        if (!entered) return false;
        if (passwords.Prove(name, version, *entered)) return true;
        Fail("The password is incorrect.  Please try again!");
    }
}

void ProjectStore::DeleteProject() {
    OpenDeleteModel model(OpenDeleteModel::kDelete, session_);
    CurrentHelpContext = 2;
    struct HelpReset {
        ~HelpReset() { CurrentHelpContext = kNoHelpContext; }
    } helpReset;
    if (main_.ProjectOpen()) model.SelectEntry(RecentEntryOf(project_.projectName, project_.versionNumber));
    ModalResult result = forms_->ShowOpenDelete(model);
    if (result != ModalResult::Yes && result != ModalResult::All) return;
    const std::string name = model.SelectedName();
    std::vector<std::string> versions;
    if (result == ModalResult::Yes) {
        versions.push_back(model.SelectedVersion());
    } else {
        for (const auto& v : VersionsOf(session_, name))
            if (v == model.SelectedVersion() || ProveOtherVersion(name, v, model.Password())) versions.push_back(v);
    }
    view_.SetBusyCursor(true);
    fsys::path projectDir = Dirs().projectsDirectory / name;
    bool validName = IsValidProjectName(name);
    for (const auto& version : versions) {
        if (main_.ProjectOpen() && project_.projectName == name && project_.versionNumber == version &&
            view_.ChildWindowCount() == 0) {
            main_.EmptyWorkDirectory();
            main_.WriteProjectHistory(kEventDelete, kHistoryPriority);
            RemoveRecent(name, version);
            project_.Clear();
            view_.SetCaption(main_.AppTitle());
            main_.SetProjectOpen(false);
            main_.EnableProjectMenus(false);
        }
        if (validName && IsValidVersionText(version)) {
            fsys::path dir = VersionDirectory(Dirs().projectsDirectory, name, version);
            std::string why;
            if (RecoverVersionDirectory(dir, &why) == VersionOnDisk::kUnresolved) {
                Fail("Project " + name + " version " + version +
                     " could not be recovered from an interrupted save.\r\n" + why);
                continue;  // its files are still there: so is its row
            }
            std::error_code ec;
            if (fsys::exists(dir, ec)) {
                try {
                    fs::RemoveTree(dir, fs::SafeRoots::Inside(Dirs().projectsDirectory));
                } catch (const fs::FsError& e) {
                    log::Warning(std::string("Version directory not removed: ") + e.what());
                }
                RemoveRecent(name, version);
            }
        }
        core::DeleteProjectPreventRows(name, version, true);
        db::Query q("TAV_GLOBAL",
                    "DELETE FROM \"PROJECT.DB\" WHERE \"Project Name\" = ? AND \"Version Number\" = ?", session_);
        q.SetParam(1, name);
        q.SetParam(2, version);
        q.ExecSQL();
    }
    if (validName && !ProjectRowExists(session_, name, std::nullopt)) {
        try {
            fs::RemoveTree(projectDir, fs::SafeRoots::Inside(Dirs().projectsDirectory));
        } catch (const fs::FsError& e) {
            log::Warning(std::string("Project directory not removed: ") + e.what());
        }
    }
    view_.SetBusyCursor(false);
}

}  // namespace qor::workspace
