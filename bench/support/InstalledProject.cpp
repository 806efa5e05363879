/*
 * Builds a throwaway installation holding one large project, then runs the rule compiler and the
 * loop editor's bulk-add dialogs on it without a user. The constructor prepares the folder, points
 * the default session's aliases at it and fills WORK. The free functions take no project argument:
 * they work on whatever installation the aliases name, so with several projects the right one's
 * Use must be the last one called. Refusals and errors come back as std::runtime_error. Functions
 * that touch tables release the session's idle files when they finish.
 */
#include "InstalledProject.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "apps/tav/Startup.h"
#include "loopdevices/BulkAdd.h"
#include "loopdevices/CorvelEditor.h"
#include "platform/db/Installation.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/ui/Prompt.h"
#include "rules/PreCompileChecks.h"
#include "rules/RuleCompiler.h"
#include "rules/RuleKeywords.h"
#include "workspace/NewProjectSetup.h"

namespace qor::bench {

namespace fsys = std::filesystem;

InstalledLargeProject::InstalledLargeProject(const LargeProjectShape& shape) {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string, and
    // afterwards it holds the folder's real name.
    std::string pattern = (fsys::temp_directory_path() / "qor-bench-project-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    base_ = pattern;
    root_ = base_ / "qor3";
    apps::EnsureInstallation(root_, apps::DataDirectory({}));
    // The aliases must be set before any table is opened, since the steps below find their tables
    // through TAV_GLOBAL and TAV_WORK.
    Use();
    // copy_file without options throws when the target exists, so WORK must not yet hold a table
    // of the skeleton. Subfolders are skipped.
    for (const auto& e : fsys::directory_iterator(root_ / "GLOBAL" / "SKELETON"))
        if (e.is_regular_file()) fsys::copy_file(e.path(), Work() / e.path().filename());
    // What New Project writes besides the skeleton: the parameters row of the installation's database
    // version and the project-wide pseudo points.
    std::string databaseVersion;
    {
        db::Table ulcer("TAV_GLOBAL", "ULCER.DB");
        ulcer.Open();
        ulcer.First();
        // At most the first ten characters are kept. With no row in the table the version stays
        // empty.
        if (!ulcer.Eof()) databaseVersion = ulcer.FieldByName("DB Version Number").AsString().substr(0, 10);
        ulcer.Close();
    }
    workspace::InitNewProjectParameters("BENCH", "01.00.00", databaseVersion);
    workspace::AddNewProjectPseudoPoints();
    // The generator comes last because it writes into the skeleton's tables.
    made_ = MakeLargeProject(shape, Work());
    db::Session::Default().ReleaseIdleFiles();
}

InstalledLargeProject::~InstalledLargeProject() {
    db::Session::Default().ReleaseIdleFiles();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fsys::remove_all(base_, ec);
}

void InstalledLargeProject::Use() const {
    db::SetInstallationAliases(db::Session::Default(), root_);
    db::Session::Default().SetAlias("TAV_WORK", Work());
}

rules::RuleCompilerSettings GoOnCompilerSettings() {
    rules::RuleCompilerSettings cs;
    cs.isMarket11 = [] { return false; };
    cs.allowDisables = [] { return true; };
    cs.typeEntry = [](int) { return 0; };
    cs.setAllowDbConversion = [](bool) {};
    cs.isMarket3or4 = [] { return false; };
    cs.ignoreTapWarnings = [] { return false; };
    return cs;
}

void CompileProjectRules() {
    // Declared before the scope that installs it, so that it is destroyed after it.
    GoOnPrompt goOn;
    ui::ScopedPrompt scoped(goOn);
    GoOnCompileUi ui;
    rules::RuleCompiler compiler(GoOnCompilerSettings());
    int result = 0;
    rules::PreCompileHooks hooks;
    // The pre-compile run calls this back to do the compile. It captures the locals by reference,
    // which holds because RunPreCompile is called from this same function, and it leaves the
    // compile's outcome in result for the check at the end.
    hooks.runCompiler = [&] {
        rules::RuleCompileSettings s;
        s.keywords = std::make_shared<rules::TableRuleKeywords>("TAV_GLOBAL");
        s.skipLabelCheck = false;
        s.marketCompileFlags = [] { return 15; };
        s.isMarket3or4 = [] { return false; };
        s.allowDbConversion = [] { return true; };
        rules::RuleCompileRun run(ui, compiler, s);
        run.Create();
        run.SetIgnoreWarnings(true);
        result = run.RunAndReport();
        return result;
    };
    rules::PreCompileSettings settings;
    settings.projectModified = [] { return true; };
    settings.preparation.queueCcuIndexes = [] { return std::array<int, 4>{0, 11, 20, 1}; };
    int errors = 0, warnings = 0;
    rules::RunPreCompile(settings, hooks, errors, warnings);
    // Pre-compile errors are tested first, so they are reported as such and not as a failed
    // compile.
    if (errors > 0) throw std::runtime_error("the pre-compile run found errors");
    if (result != rules::kResultCompiled) throw std::runtime_error("the rules did not compile");
    db::Session::Default().ReleaseIdleFiles();
}

void AddCorvelDevices(int cabinet, int slot, int loop, int detectors, int modules) {
    GoOnPrompt goOn;
    ui::ScopedPrompt scoped(goOn);
    loopdevices::TCorvelEditor editor(cabinet, slot);
    editor.Open();
    // A count of zero or less skips that dialog altogether.
    if (detectors > 0) {
        loopdevices::TAddSensors add(editor, loop, false);
        add.Choose(0, 2, "CRVA-PS", detectors);
        if (!add.Create()) throw std::runtime_error("the detectors were not added");
    }
    if (modules > 0) {
        loopdevices::TAddModules add(editor, loop, false);
        add.Choose(0, 1, "RELAY", modules);
        // The type alone may leave row 0 incomplete. The model is chosen first, because the list
        // of personalities is asked for with the model the row then holds.
        if (add.HalfFilledRow() >= 0) {
            // A type of several models: the first offered.
            const auto models = add.Models("RELAY");
            if (!models.empty()) add.Choose(0, 2, models.front(), modules);
            const auto personalities = add.Personalities("RELAY", add.Row(0).model);
            if (!personalities.empty()) add.Choose(0, 3, personalities.front(), modules);
        }
        if (!add.Create()) throw std::runtime_error("the modules were not added");
    }
    db::Session::Default().ReleaseIdleFiles();
}

LargeProjectShape ShapeOfObjects(int objects, int cabinets) {
    LargeProjectShape shape;
    shape.cabinets = cabinets;
    // Each rule takes 2 * pointsPerRule objects, 10 by default, and the division rounds down: 1234
    // objects give 123 rules and so 1230 objects. Fewer than 10 still give one rule.
    shape.rules = std::max(1, objects / (2 * shape.pointsPerRule));
    return shape;
}

}  // namespace qor::bench
