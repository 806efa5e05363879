// The installation's library against the comparison: every module type a cabinet can hold is compared as
// its family, and no pseudo point looks like a group or a bus device to the object walks.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ObjectsFixture.h"
#include "compare/objects/RailModules.h"
#include "platform/db/Table.h"

namespace qor::compare {
namespace {

using test::Installation;

TEST(LibraryModuleTypesTest, EveryModuleTypeComparesAsItsFamily) {
    Installation();
    // Types a slot holds, by the class their family compares as. A type added to the library fails here
    // until its family is named.
    const std::map<std::string, std::string> family = {
        {"Q-CPU", "TMekCPU"},
        {"Q-CPU3", "TMekCPU"},
        {"Q-ANNCPU", "TMekCPU"},
        {"Q-HEB", "TMekHeb"},
        {"Q-PS/M", "TMekPowerSupply"},
        {"Q-GROD", "TMekGrod"},
        {"Q-OPS", "TMekOPS"},
        {"Q-ZA50", "TMekZoneAmplifier"},
        {"Q-ZA90", "TMekZoneAmplifier"},
        {"Q-IDC8/4", "TMekIDC84"},
        {"XTR-QA90", "TMekMulq"},
        {"Q-ANNSM", "TMekMulq"},
        {"Q-FREL", "TMekCorvelController"},
        {"Q-FREL1", "TMekCorvelController"},
        {"Q-QUIL", "TMekCorvelController"},
        {"Q-QUIL1", "TMekCorvelController"},
        {"Q-TOLK", "TMekAnalogController"},
        {"Q-TOLK1", "TMekAnalogController"},
        {"Q-VUND", "TMekOrvaneController"},
        {"Q-VUNS", "TMekOrvaneController"},
        {"Q-PARLON", "TMekModem"},
        {"Q-PARLONP", "TMekModem"},
        {"Q-PARLONPV", "TMekModem"},
        {"Q-KEL", "TMekSecController"},
        {"Q-LCD", "TMekAnnunciator"},
        {"Q-LCDXL", "TMekAnnunciator"},
        {"Q-LCD-AU", "TMekAnnunciator"},
        {"Q-LCD-AU2", "TMekAnnunciator"},
        {"12SW/24LED", "TMekAnnunciator"},
    };
    db::Table types("TAV_GLOBAL", "DOVTYPE.DB");
    ASSERT_TRUE(types.OpenReadOnlyIfExists());
    std::set<std::string> seen;
    for (types.First(); !types.Eof(); types.Next()) {
        // The bus devices of an access-control module take no slot; the module's own walk finds them.
        if (types.FieldByName("Number of Slots").AsInteger() == 0) continue;
        const std::string type = types.FieldByName("DOV Type").AsString();
        const std::string flag = types.FieldByName("Function Flag").AsString();
        const auto tav = static_cast<std::int32_t>(types.FieldByName("Tav Index").AsInteger());
        SCOPED_TRACE(type + " " + flag + " " + std::to_string(tav));
        seen.insert(type);
        auto it = family.find(type);
        ASSERT_NE(it, family.end()) << "a module type of no known family";
        auto module = MakeModuleObject(flag.empty() ? '?' : flag[0], tav, nullptr);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->ClassName(), it->second);
    }
    EXPECT_EQ(seen.size(), family.size());
}

TEST(LibraryModuleTypesTest, ANumberOfNoFamilyOrOfTheOtherWalkIsNotCompared) {
    // The time control's type, a loop device's type, an operator-layer display on the hardware walk and a
    // hardware module on the operator walk.
    for (auto [walk, tav] : {std::pair{'L', 76}, {'L', 33}, {'L', 65}, {'A', 82}, {'A', 0}})
        EXPECT_EQ(MakeModuleObject(walk, tav, nullptr), nullptr) << walk << " " << tav;
}

TEST(LibraryModuleTypesTest, PseudoPointsTakeACatalogueTypeOfNoGroupOrBusDevice) {
    Installation();
    std::set<std::int64_t> catalogue;
    db::Table types("TAV_GLOBAL", "DEV_TYPE.DB");
    ASSERT_TRUE(types.OpenReadOnlyIfExists());
    for (types.First(); !types.Eof(); types.Next())
        catalogue.insert(types.FieldByName("Tav Index").AsInteger());
    // The object walks take these for group objects, bus devices and audio labels.
    auto reserved = [](std::int64_t t) {
        return (t >= 70 && t <= 78) || (t >= 95 && t <= 99) || t == 113 || t == 184;
    };
    db::Table points("TAV_GLOBAL", "Pseudo.DB");
    ASSERT_TRUE(points.OpenReadOnlyIfExists());
    int rows = 0;
    for (points.First(); !points.Eof(); points.Next(), ++rows) {
        const std::int64_t tav = points.FieldByName("Tav Index").AsInteger();
        SCOPED_TRACE(points.FieldByName("DOV Type").AsString() + " " +
                     points.FieldByName("Pseudo Point ID").AsString());
        EXPECT_FALSE(reserved(tav)) << tav;
        EXPECT_TRUE(catalogue.count(tav)) << tav;
    }
    EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace qor::compare
