// What the project-store tests share: the rows they read back and the user's part in the new-project
// form.
#pragma once

#include <string>
#include <vector>

#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/ProjectStore.h"

namespace qor::workspace::test {

// "TYPE NAME VERSION" of every PREVENT.DB row, in the order written.
inline std::vector<std::string> HistoryRows() {
    std::vector<std::string> rows;
    db::Table t("TAV_GLOBAL", "PREVENT.DB");
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
        rows.push_back(t.FieldByName("Type").AsString() + " " + t.FieldByName("Project Name").AsString() +
                       " " + t.FieldByName("Version").AsString());
    t.Close();
    return rows;
}

// A field of a version's PROJECT.DB row as text; "<none>" without a row.
inline std::string ProjectRowField(const std::string& name, const std::string& version,
                                   const std::string& field) {
    db::Query q(
        "TAV_GLOBAL",
        "SELECT \"" + field + "\" FROM \"PROJECT.DB\" WHERE \"Project Name\" = ? AND \"Version Number\" = ?");
    q.SetParam(1, name);
    q.SetParam(2, version);
    q.Open();
    std::string v = q.IsEmpty() ? "<none>" : q.Fields(0).AsString();
    q.Close();
    return v;
}

// The user fills the new-project form with `name` and `password` and presses OK.
inline void ExpectNewProject(ui::ScriptedPrompt& prompt, const std::string& name,
                             const std::string& password) {
    prompt.ExpectModal("TfmNewProject", [=](ui::IModalForm& f) {
        auto& m = dynamic_cast<NewProjectModel&>(f);
        m.SetName(name);
        m.SetPassword(password);
        return m.OkClick() ? ui::ModalResult::OK : ui::ModalResult::Cancel;
    });
}

}  // namespace qor::workspace::test
