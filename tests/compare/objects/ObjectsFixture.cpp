// The compared objects' test fixture.
#include "ObjectsFixture.h"

#include "apps/ProductSubsystems.h"
#include "compare/engine/DataUtility.h"
#include "compare/objects/CompareServices.h"
#include "compare/objects/MekProject.h"
#include "platform/db/DatabaseFile.h"
#include "platform/helper/MessageList.h"

namespace qor::compare::test {

namespace fs = std::filesystem;

// Sets up two projects on disk, compares them and reads the result back as text. The constructor
// points the shared settings at the test's directories and makes both projects; a test then adds
// rows to either directory and calls RunComparison, which loads them, so rows added later are not
// seen. Rows queries the output database that RunComparison opened and left open, so it works only
// after a run.
ObjectRow Object(int cabinet, int slot, int address, const std::string& flag, int dov, int tavIndex,
                 const std::string& label) {
    ObjectRow r;
    r.cabinet = cabinet;
    r.slot = slot;
    r.address = address;
    r.flag = flag;
    r.dov = dov;
    r.tavIndex = tavIndex;
    r.label = label;
    return r;
}

void AddObject(const fs::path& dir, const ObjectRow& r) {
    // Stays a null value when the list is empty. A list of empty texts is not empty and still
    // becomes a blob.
    db::Value message;
    if (!r.message.empty()) {
        std::vector<std::uint8_t> blob;
        helper::SaveQTavMsgStringList(r.message, blob);
        message = db::Value(db::Bytes(blob.begin(), blob.end()));
    }
    Exec(dir,
         "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
         "\"DOV Address\", \"Tav Index\", \"Label Text\", \"Label Edit\", \"Message\", \"Routing Index\", "
         "\"Alt Routing Index\", \"AnnunciationRouteID\", \"AltAnnunciationRouteID\") "
         "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 0, ?, 0)",
         {r.cabinet, r.slot, r.address, r.flag, r.dov, r.tavIndex, r.label, message, r.routing,
          r.annunciationRoute});
}

std::vector<std::vector<std::string>> Rows(const std::string& sql, const std::vector<db::Value>& params) {
    std::vector<std::vector<std::string>> rows;
    DataUtility().OutputDatabase()->ForEach(sql, params, [&](db::DatabaseFile::Statement& st) {
        std::vector<std::string> row;
        for (int c = 0; c < st.ColumnCount(); ++c) {
            const db::Value v = st.Column(c);
            row.push_back(v.IsNull() ? "null" : v.AsText());
        }
        rows.push_back(std::move(row));
    });
    return rows;
}

ObjectsTest::ObjectsTest() {
    // The projects and the result file are the test's own; the library stays the shared installation's.
    Values().WorkDir = temp / "WORK";
    Values().ConvertDir = temp / "CONVERT";
    Values().OutputDBPath = temp / "compareoutput.mdb";
    Values().CompareWithResponses = true;
    master = Values().WorkDir;
    compare = Values().ConvertDir;
    MakeProject(master);
    MakeProject(compare);
    apps::RegisterProductSubsystems(program);
    program.StartProgram();
    // The shared services keep a plain pointer to this fixture's member, so the destructor has to
    // clear it before the member is gone.
    CompareServices().DeviceTypes = &deviceTypes;
}

ObjectsTest::~ObjectsTest() {
    CompareServices().FreeRuleDecompiler();
    CompareServices().FreeCatalogues();
    CompareServices().DeviceTypes = nullptr;
    program.StopProgram();
}

bool ObjectsTest::RunComparison() {
    auto& du = DataUtility();
    if (!du.CreateOutputDB() || !du.OpenOutputDB() || !du.ResetBaseDevRecID()) return false;
    if (!deviceTypes.SetData()) return false;
    if (!CompareServices().LoadCatalogues(Values().GlobalDir)) return false;
    const fs::path library = decompilerLibrary.empty() ? Values().GlobalDir : decompilerLibrary;
    if (!CompareServices().CreateRuleDecompiler(library, "", "")) return false;
    // Each project points at the other, so both live in this scope until the two passes are over.
    TMekProject masterProject, compareProject;
    masterProject.Counterpart = &compareProject;
    compareProject.Counterpart = &masterProject;
    if (!masterProject.SetData(0) || !compareProject.SetData(1) || !masterProject.Syncopate()) return false;
    if (!du.BeginPass()) return false;
    // Reset on every run, because a completed run leaves it true and a test may compare twice.
    Values().ComparingComparePass = false;
    // The comma expression raises the flag only after the master's pass succeeded; if that pass
    // fails, the compare pass is skipped.
    const bool ok =
        masterProject.Compare() && (Values().ComparingComparePass = true, compareProject.Compare());
    // EndPass stands first so that a begun pass is ended even when a comparison failed.
    return du.EndPass() && ok;
}

}  // namespace qor::compare::test
