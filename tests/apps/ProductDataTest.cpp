// The product's installation: every data file of data/ belongs to a table some subsystem registers, and
// says which of its values are given and which are sample rows, which data/README.md then names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/ProductSubsystems.h"
#include "platform/db/Errors.h"
#include "platform/db/Installation.h"
#include "platform/db/TableDefs.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::apps {
namespace {

TEST(ProductDataTest, EveryDataFileBelongsToARegisteredTableAndLoads) {
    db::TableRegistry registry;
    RegisterProductTables(registry);
    test::TempDir dir;
    // Strict, as the program and the installation tool generate it: a data file of no table is an error.
    db::InstallReport report =
        db::GenerateInstallation(registry, test::ProductDataDirs(), dir.Path() / "inst");
    EXPECT_GT(report.tablesFilled, 0);
    for (const char* table : {"CABTYPE.DB", "RAILTYPE.DB", "Model.DB", "XCHECK.DB", "Convert.DB"})
        EXPECT_NE(registry.Find(table), nullptr) << table;
}

// Each library catalogue has one owner; a second layout of its name, wherever it comes from, stops the
// registration instead of being passed over.
TEST(ProductDataTest, ACatalogueLaidOutDifferentlyElsewhereIsRefused) {
    for (const char* name :
         {"Kel_Dev_Loop_Type.DB", "Kel_Dev_App_Type.DB", "Kel_Dev_Pers_Type.DB", "Kel_Dev_Output_Type.DB",
          "KEL_DEV_TYPE.DB", "CHANNELTYPES.DB", "KeyFunctions.DB", "PropertyVerbiage.DB"}) {
        db::TableRegistry registry;
        registry.Add(db::TableHome::Global,
                     db::MakeTable(name, {db::Short("Other Code", true)}, {"Other Code"}));
        EXPECT_THROW(RegisterProductTables(registry), db::EDatabaseError) << name;
    }
    // The same layouts registered twice stay one entry each.
    db::TableRegistry registry;
    RegisterProductTables(registry);
    const std::size_t once = registry.size();
    RegisterProductTables(registry);
    EXPECT_EQ(registry.size(), once);
}

// Invented rows must be told from given ones: every data file's comment says which of its values are given
// and which are sample, and every file with sample values is named in the README's table of sample data,
// so that nobody takes an invented list entry or default for a model's own.
TEST(ProductDataTest, EveryDataFileSaysWhatIsGivenAndTheReadmeNamesEveryOneWithSampleRows) {
    const std::filesystem::path data = test::DataSourceDir();
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    std::string readme;
    {
        std::ifstream in(data / "README.md");
        ASSERT_TRUE(in.good());
        const std::string whole{std::istreambuf_iterator<char>(in), {}};
        const std::size_t from = whole.find("## Sample data");
        ASSERT_NE(from, std::string::npos);
        readme = lower(whole.substr(from, whole.find("\n## ", from + 1) - from));
    }
    std::vector<std::string> unsaid, unnamed;
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(data)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || !name.ends_with(".DB.csv")) continue;
        ++files;
        std::ifstream in(e.path());
        std::string comment, line;
        while (std::getline(in, line) && line.starts_with("#")) comment += lower(line) + "\n";
        const std::string file = e.path().lexically_relative(data).string();
        const bool sample = comment.find("sample") != std::string::npos;
        if (!sample && comment.find("given") == std::string::npos) unsaid.push_back(file);
        const std::string table = lower(name.substr(0, name.size() - 4));
        if (sample && readme.find(table) == std::string::npos) unnamed.push_back(file);
    }
    EXPECT_GT(files, 50);
    EXPECT_EQ(unsaid, std::vector<std::string>{})
        << "a data file whose comment says nothing of given or sample";
    EXPECT_EQ(unnamed, std::vector<std::string>{})
        << "a data file with sample rows that README.md does not name";
}

}  // namespace
}  // namespace qor::apps
