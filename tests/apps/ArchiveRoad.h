// The roads of a project carried between installations, shared by the whole-program tests: a new project
// saved, exported through Project > Export, an archive changed as another program or a user would change
// it, and imported through Project > Import.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ProgramRoad.h"
#include "cabinet/forms/CabinetForm.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableFile.h"
#include "workspace/forms/ProjectParametersForm.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::apps::road {

inline constexpr const char* kRoadProjectPassword = "Road1";

// New project `name` with its defaults (the parameters window closed with OK, the cabinet window it goes
// on to closed), saved and closed.
inline void SavedNewProject(ui::ScriptedPrompt& prompt, Program& p, const std::string& name) {
    NewProject(prompt, p, name, kRoadProjectPassword);
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();
    prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
        d.moDescription->setPlainText("as made");
        d.btnOK->click();
        return static_cast<ui::ModalResult>(d.result());
    });
    p.Pick("Save1");
    p.Pick("CloseMenuItem");
    prompt.VerifyDone();
    ASSERT_FALSE(p.Logic().ProjectOpen());
}

// The open dialog, the version chosen already, answered with the password (the road's unless given) and
// without the repair.
inline void ExpectOpenDialog(ui::ScriptedPrompt& prompt, const std::string& name,
                             const std::string& password = kRoadProjectPassword) {
    prompt.ExpectModal("TfmOpenDeleteProject", [name, password](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmOpenDeleteProject&>(f);
        EXPECT_EQ(d.cbProjectName1->currentText().toStdString(), name);
        d.EditBoxUserPassword->setText(QString::fromStdString(password));
        d.btnOK->click();
        return static_cast<ui::ModalResult>(d.result());
    });
}

// The member `name` of `archive` replaced by what `change` makes of it (taken out to `scratch` first), or,
// when `twin` is given, joined by a second member of that name with the same bytes.
inline void ChangeArchiveMember(const std::filesystem::path& archive, const std::string& name,
                                const std::filesystem::path& scratch,
                                const std::function<void(const std::filesystem::path&)>& change,
                                const std::string& twin = "") {
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), 0, &err);
    ASSERT_TRUE(z);
    const zip_int64_t index = zip_name_locate(z, name.c_str(), ZIP_FL_NOCASE);
    ASSERT_GE(index, 0) << name;
    const std::filesystem::path file = scratch / name;
    {
        zip_file_t* member = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
        ASSERT_TRUE(member);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        char buffer[1 << 16];
        for (zip_int64_t n; (n = zip_fread(member, buffer, sizeof buffer)) > 0;) out.write(buffer, n);
        zip_fclose(member);
    }
    if (change) change(file);
    zip_source_t* source = zip_source_file(z, file.c_str(), 0, -1);
    ASSERT_TRUE(source);
    if (twin.empty()) {
        ASSERT_EQ(zip_file_replace(z, static_cast<zip_uint64_t>(index), source, 0), 0);
    } else {
        const zip_int64_t added = zip_file_add(z, twin.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(added, 0);
        zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(added), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFREG | 0644) << 16);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// `archive` joined by members of these names and contents, plain files as a user's zip tool adds them.
inline void AddArchiveMembers(const std::filesystem::path& archive,
                              const std::vector<std::pair<std::string, std::string>>& members) {
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), 0, &err);
    ASSERT_TRUE(z);
    for (const auto& [name, bytes] : members) {
        // libzip reads the buffers as it closes the archive; the members outlive it.
        zip_source_t* source = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        ASSERT_TRUE(source);
        const zip_int64_t added = zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(added, 0) << name;
        zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(added), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFREG | 0644) << 16);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Makes `table` of the table file `file` as an older release or another program could have kept it:
// without its key, indexes or required fields, its rows as they were; then runs `sql` in it.
inline void KeepWithoutKey(const std::filesystem::path& file, const std::string& table,
                           const std::string& sql) {
    const db::TableDef layout = db::ReadLayout(file);
    std::string fields;
    for (const db::FieldDef& f : layout.fields)
        fields += (fields.empty() ? "" : ", ") + db::QuoteIdent(f.name) + " " + db::DeclaredType(f);
    const std::string quoted = db::QuoteIdent(table);
    ExecOutside(file, "ALTER TABLE " + quoted + " RENAME TO \"SENT\"; CREATE TABLE " + quoted + " (" +
                          fields + "); INSERT INTO " + quoted +
                          " SELECT * FROM \"SENT\"; DROP TABLE \"SENT\"; " + sql);
}

}  // namespace qor::apps::road
