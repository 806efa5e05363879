// The main window's recent-project list: the captions of the Project menu and opening one of them.
#include "platform/ui/Prompt.h"
#include "workspace/MainFormLogic.h"
#include "workspace/ProjectRows.h"

namespace qor::workspace {

// Numbers the entries from 1 in the list's own order. OpenLastProject relies on this, as it looks
// for the caption numbered 1. Without a list there are no captions.
std::vector<std::string> MainFormLogic::RecentMenuCaptions() const {
    std::vector<std::string> captions;
    if (!recent_) return captions;
    int n = 0;
    for (const auto& entry : recent_->MenuEntries())
        captions.push_back(RecentProjectList::Caption(++n, entry));
    return captions;
}

void MainFormLogic::RemoveRecentProject(std::string_view entry) {
    if (recent_) recent_->Remove(entry);
    view_.MenusChanged();
}

void MainFormLogic::RecentProjectClick(std::string_view caption) {
    DeclinedSaveScope declined(*this);
    if (!SavePrompt(SaveVariant::Open)) return;
    SetPrecompileRequired(true);
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    std::string entry = RecentProjectList::EntryOfCaption(caption);
    // An entry "Plant\3" splits into name "Plant" and version "3". Without a backslash, the whole
    // entry is the name and the version stays empty.
    auto slash = entry.find('\\');
    std::string name = entry.substr(0, slash);
    std::string version = slash == std::string::npos ? std::string() : entry.substr(slash + 1);
    if (!ProjectRows(session_).Exists(name, version)) {
        ui::Prompt().MessageDlg("Project \"" + name + "\" v. " + version + " was not found.",
                                ui::MsgKind::Information, ui::MsgButton::OK);
        ScopedBusyCursor busy(view_);
        RemoveRecentProject(entry);
        return;
    }
    if (!StoreOffers(IProjectStore::Operation::Open)) return;
    int position = recent_ ? recent_->Find(entry) : 0;
    // Positions 1 to 3 become modes 2 to 4, so position 2 gives 3. Anything else, including the 0
    // used when there is no list, gives 5.
    int mode = position >= 1 && position <= 3 ? position + 1 : 5;
    CloseProjectTables();
    store_->OpenProject(mode);
    // Tested again after the open call, so settings are read only if a project is now open.
    if (projectOpen_) settings_->LoadFromProject(dirs_.appDirectory, dirs_.workDirectory);
    ApplyOrvaneVisibility();
}

void MainFormLogic::OpenLastProject() {
    if (!StoreOffers(IProjectStore::Operation::Open)) return;
    // The loop walks its own copy of the captions, so the caption stays valid if the click removes
    // its entry.
    for (const auto& caption : RecentMenuCaptions()) {
        if (caption.starts_with("&1 -")) {
            RecentProjectClick(caption);
            return;
        }
    }
}

}  // namespace qor::workspace
