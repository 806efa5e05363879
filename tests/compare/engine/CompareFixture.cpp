// The comparison engine's test fixture.
#include "CompareFixture.h"

#include <memory>

#include "apps/ProductSubsystems.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "platform/db/Query.h"

namespace qor::compare::test {

namespace fs = std::filesystem;

// Provides the shared set-up of the comparison tests. Installation builds one set of product
// tables on first use, MakeProject copies its skeleton files, Exec changes rows in a directory's
// tables, and Events reads the log back. The fixture resets the library's shared values before
// each test, and on the way out closes the output database before idle files are released.
const qor::test::TestInstallation& Installation() {
    // The static is initialised once, on the first call. The tables have to be registered before
    // the installation is made from the registry.
    static const std::unique_ptr<qor::test::TestInstallation> installation = [] {
        db::TableRegistry registry;
        apps::RegisterProductTables(registry);
        return std::make_unique<qor::test::TestInstallation>(registry);
    }();
    return *installation;
}

void MakeProject(const fs::path& dir) {
    fs::create_directories(dir);
    // copy_file throws when the target exists, so the directory must not already hold files of
    // these names.
    for (const auto& entry : fs::directory_iterator(Installation().Skeleton()))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), dir / entry.path().filename());
}

void Exec(const fs::path& dir, const std::string& sql, const std::vector<db::Value>& params) {
    db::Query q(dir.string(), sql);
    // Parameters count from 1, so params[0] fills the first question mark.
    for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
    q.ExecSQL();
}

std::vector<std::string> Events(const log::CaptureSink& sink) {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start, so a prefix further inside
    // a text does not count.
    for (const auto& e : sink.Entries())
        if (e.text.rfind(kEventSource, 0) == 0) out.push_back(e.text.substr(kEventSource.size()));
    return out;
}

CompareTest::CompareTest() {
    // The whole object is replaced first; done after SetAppDir, this would wipe out the
    // directories.
    Values() = MekValues{};
    Values().SetAppDir(Installation().Root());
    Values().CompareCancelled = false;
    ErrorHandler().SetTraceMask(0);
    Library().SetMessagePump({});
    Library().SetStatusBar(nullptr);
}

CompareTest::~CompareTest() {
    DataUtility().CloseOutputDB();
    Values().CompareCancelled = false;
    Library().SetMessagePump({});
    db::Session::Default().ReleaseIdleFiles();
}

}  // namespace qor::compare::test
