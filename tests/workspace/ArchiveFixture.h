// What the archive tests share: an installation with the project store, a saved version made through
// the menu, and snapshots of directories and archives.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/Subsystems.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/ProjectStore.h"
#include "workspace/StoreFixture.h"
#include "workspace/WorkspaceFixture.h"

namespace qor::workspace::test {

namespace fsys = std::filesystem;
using ui::ModalResult;

// Points the configuration directory (FORMS.INI) at a temporary one for the object's life.
class ScopedConfigDir {
  public:
    ScopedConfigDir() {
        // The old value is copied into a string because setenv may invalidate the pointer getenv
        // gave. An empty optional means the variable was not set, which differs from set but
        // empty.
        if (const char* before = std::getenv("TAV_CONFIG_DIR")) before_ = before;
        ::setenv("TAV_CONFIG_DIR", dir_.Path().c_str(), 1);
    }
    ~ScopedConfigDir() {
        if (before_)
            ::setenv("TAV_CONFIG_DIR", before_->c_str(), 1);
        else
            ::unsetenv("TAV_CONFIG_DIR");
    }
    fsys::path FormsIni() const { return dir_.Path() / "FORMS.INI"; }

  private:
    // The destructor's body puts the variable back before this member goes, so the variable does
    // not name a removed directory.
    qor::test::TempDir dir_;
    std::optional<std::string> before_;
};

// Member order matters here: `inst` is built from `registry` and `emptyData`, and `tavIni` from
// `config`. `store` holds on to nothing longer than `main`, `view` and `project`, since it is
// declared after them and so destroyed first.
struct Installation {
    db::TableRegistry registry = [] {
        auto r = WorkspaceRegistry();
        RegisterProjectStoreTables(r);
        return r;
    }();
    qor::test::TempDir emptyData;
    // An empty data directory replaces the product's, so tests do not start with the product's
    // rows.
    qor::test::TestInstallation inst{registry, emptyData.Path()};
    qor::test::TempDir config;
    fsys::path tavIni = config / "TAV.INI";
    FakeView view;
    ProjectSession project;
    core::SubsystemRegistry subsystems;
    std::unique_ptr<MainFormLogic> main;
    std::unique_ptr<ProjectStore> store;

    Installation() {
        ini::IniFile ini(tavIni);
        // The root is put into TAV.INI before `main` is made, because `main` is given just the
        // path of that file.
        ini.WriteString(kDirectoriesSection, kAppDirectoryKey, inst.Root().string());
        ini.UpdateFile();
        main = std::make_unique<MainFormLogic>(
            MainFormLogic::Options{.tavIniPath = tavIni, .registry = &subsystems}, view);
        // An EXPECT, since GoogleTest's ASSERT macros cannot be used in a constructor. A failure
        // is recorded and the set-up goes on.
        EXPECT_TRUE(main->Create());
        main->SetProjectSettings(&project);
        store = std::make_unique<ProjectStore>(*main, view, project);
        main->SetProjectStore(store.get());
        // With no data to install, the version row is added by hand.
        db::Table u("TAV_GLOBAL", "ULCER.DB");
        u.Open();
        u.Append();
        u.FieldByName("DB Version Number").SetAsString("01.30.00");
        u.Post();
        u.Close();
    }
    // Runs while the store, view and project still exist, as members are destroyed after this
    // body.
    ~Installation() { main->Destroy(); }

    fsys::path Projects() const { return inst.Root() / "PROJECT"; }
    fsys::path VersionDir(const std::string& name, const std::string& version) const {
        return VersionDirectory(Projects(), name, version);
    }
    // A saved version `name` 01.00.00 with `password`, holding a file PROJRULE.TXT with `mark`; closed, and
    // what the work folder held removed, so that the installation stands still for a snapshot.
    void CreateSaved(ui::ScriptedPrompt& prompt, const std::string& name, const std::string& password,
                     const std::string& mark) {
        ExpectNewProject(prompt, name, password);
        // The answers are queued before the command that asks for them.
        prompt.AnswerInput(password);
        main->NewCommand();
        // The unnamed stream closes at the end of the statement, so the text has left its buffer
        // before the save.
        std::ofstream(inst.Work() / "PROJRULE.TXT") << mark;
        // Needed before the next line: an ofstream does not create missing directories.
        fsys::create_directories(inst.Work() / "REPORTS");
        std::ofstream(inst.Work() / "REPORTS" / "R1.TXT") << "report";
        std::ofstream(inst.Work() / "VOICE.WAV") << "audio";
        // Registered now and run when the save dialog is shown. The cast throws if the form is of
        // another type, and a refused OkClick ends the dialog as cancelled.
        prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
            auto& m = dynamic_cast<SaveModel&>(f);
            m.SetDescription({"first"});
            return m.OkClick() ? ModalResult::OK : ModalResult::Cancel;
        });
        main->SaveCommand();
        main->CloseCommand();
        prompt.VerifyDone();
        // Closing can leave the removal of the work folder under way, and a snapshot taken
        // meanwhile could change by itself. The wait ends after 30 seconds with a failed
        // expectation.
        EXPECT_TRUE(main->WaitForWorkRemoval(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    }
    static std::int64_t Count(const char* table) {
        // The table name is quoted because of its dot, as in "ULCER.DB".
        db::Query q("TAV_GLOBAL", std::string("SELECT COUNT(*) FROM \"") + table + "\"");
        q.Open();
        std::int64_t n = q.Fields(0).AsInteger();
        q.Close();
        return n;
    }
};

// Bytes come back unchanged; a file that cannot be opened gives an empty string, the same as an
// empty file.
inline std::string ReadFile(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every path below `root` with its size: what "nothing written" is compared with.
inline std::set<std::string> Snapshot(const fsys::path& root) {
    std::set<std::string> all;
    // A five-byte VOICE.WAV in WORK is listed as "WORK/VOICE.WAV:5". Contents are not read, so a
    // change that keeps the size goes unnoticed. A missing `root` throws.
    for (const auto& e : fsys::recursive_directory_iterator(root))
        all.insert(fsys::relative(e.path(), root).string() + ":" +
                   (e.is_regular_file() ? std::to_string(e.file_size()) : std::string("dir")));
    return all;
}

inline std::string ArchiveCommentOf(const fsys::path& file) {
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
    if (!z) return "<not a zip>";
    int len = 0;
    const char* c = zip_get_archive_comment(z, &len, ZIP_FL_ENC_RAW);
    // Built from the reported length, so a zero byte inside does not cut the comment short. No
    // comment gives an empty string, which differs from the text returned for a file that does not
    // open.
    std::string comment = c ? std::string(c, static_cast<std::size_t>(len)) : "";
    // Closes the archive without writing to it and frees the memory `c` points into, so the copy
    // has to be made first.
    zip_discard(z);
    return comment;
}

inline std::set<std::string> ArchiveMembers(const fsys::path& file) {
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
    std::set<std::string> names;
    // A file that does not open gives the same empty set as an archive without entries.
    if (!z) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.insert(zip_get_name(z, i, 0));
    zip_discard(z);
    return names;
}

}  // namespace qor::workspace::test
