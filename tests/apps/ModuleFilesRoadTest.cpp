// The built files of a module met as a user meets them: a project of two cabinets built with Build > All
// Databases, then its modules leaving on every road a module leaves by (removed in the cabinet window,
// dropped by a market change, gone with their cabinet): each module's databases leave the work folder with
// it, and those of the cabinet that takes a deleted cabinet's number go too (they name their old number
// inside) and are left to a build, so that nothing is sent to a module that is not the one it was built for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "cabinet/forms/CabinetForm.h"
#include "core/PanelBuildOutput.h"
#include "platform/fs/FileNames.h"
#include "workspace/forms/ProjectParametersForm.h"

namespace qor::apps {
namespace {

namespace fsys = std::filesystem;
using namespace road;

class ModuleFilesRoadTest : public ProgramTest {};

// The bytes of a built file, empty when there is none.
std::string BuiltBytes(const fsys::path& work, const std::string& relative) {
    std::ifstream in(fs::ResolvePathNoCase(work, relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool Built(const fsys::path& work, const std::string& folder) {
    std::error_code ec;
    return fsys::is_directory(fs::ResolveNoCase(work, folder), ec);
}

TEST_F(ModuleFilesRoadTest, AModulesBuiltFilesLeaveWithItOnEveryRoad) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectModulesPage(prompt, p, "LEAVING", "Leave1", kVunMarket);
    ASSERT_NE(cabinets, nullptr);
    Place(*cabinets, 4, "Q-FREL", "LOOPS_1");
    Place(*cabinets, 5, "Q-VUND", "VUN_1");
    Place(*cabinets, 9, "Q-KEL", "DOORS_1");
    Place(*cabinets, 10, "Q-PARLON", "DIALER_1");
    prompt.VerifyDone();
    // Cabinet 2, its own loop controller in slot 4.
    ASSERT_NO_FATAL_FAILURE(AddCabinet(prompt, *cabinets, 2));
    Place(*cabinets, 4, "Q-FREL", "LOOPS_2");
    prompt.VerifyDone();
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    CompileWithoutRules(prompt, p, false);
    ASSERT_EQ(BuildEveryDatabase(prompt, p), "Conversion Complete");

    const fsys::path work = installation.inst.Work();
    for (const char* folder : {"L01041", "L01051", "S0109", "L01101", "L02041"})
        ASSERT_TRUE(Built(work, folder)) << folder;
    const std::string secondLoops = BuiltBytes(work, "L02041/EECRDINF.TRN");
    const std::string secondImage = BuiltBytes(work, "Cab2.bin");
    ASSERT_FALSE(secondLoops.empty());
    ASSERT_FALSE(secondImage.empty());

    // Removed in the cabinet window: its tables go, the other modules' stay.
    p.Pick("Cabinet1");
    cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->dbgdCabinet->setCurrentCell(0, 1);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    SelectSlot(*cabinets, 4);
    ChooseFrom(*cabinets->cbDOVType, "None");
    prompt.VerifyDone();
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_FALSE(Built(work, "L01041"));
    for (const char* folder : {"L01051", "S0109", "L01101", "L02041"})
        EXPECT_TRUE(Built(work, folder)) << folder;

    // Dropped by a market without its family: the Vun controller's tables go with it.
    p.Pick("Project2");
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    ASSERT_NE(parameters, nullptr);
    ChooseMarket(prompt, *parameters, "US Market Local");
    parameters->btnOk->click();
    Settle();
    prompt.VerifyDone();
    ASSERT_EQ(Count("SELECT COUNT(*) FROM \"DOV.DB\" WHERE \"DOV Type\" = 'Q-VUND'"), 0);
    EXPECT_FALSE(Built(work, "L01051"));
    for (const char* folder : {"S0109", "L01101", "L02041"}) EXPECT_TRUE(Built(work, folder)) << folder;

    // Cabinet 1 deleted: its modules' databases go with it, and cabinet 2's, built for number 2, go as well
    // until a build makes them for number 1.
    p.Pick("Cabinet1");
    cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    ASSERT_NO_FATAL_FAILURE(DeleteCabinet(prompt, *cabinets, 1));
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    for (const char* folder : {"S0109", "L01101", "L02041", "L01041"})
        EXPECT_FALSE(Built(work, folder)) << folder;
    EXPECT_TRUE(BuiltBytes(work, "Cab1.bin").empty());
    EXPECT_TRUE(BuiltBytes(work, "Cab2.bin").empty());
    EXPECT_EQ(core::UnfinishedBuildParts(work), (std::set<core::BuildPart>{core::kCpuImagesPart, {1, 4}}));
    ASSERT_EQ(BuildEveryDatabase(prompt, p), "Conversion Complete");
    EXPECT_TRUE(core::PanelBuildWhole(work));
    EXPECT_NE(BuiltBytes(work, "L01041/EECRDINF.TRN"), secondLoops);
    EXPECT_NE(BuiltBytes(work, "Cab1.bin"), secondImage);
    EXPECT_TRUE(BuiltBytes(work, "Cab2.bin").empty());
}

}  // namespace
}  // namespace qor::apps
