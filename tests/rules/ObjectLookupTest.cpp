// Rule labels find scratch objects through a bound LIKE value: quotes and SQL in a label are only text.
#include <gtest/gtest.h>

#include "rules/ObjectLookup.h"
#include "rules/RuleLanguage.h"
#include "rules/RulesFixture.h"

namespace qor::rules {
namespace {

using ObjectLookupTest = test::RulesFixture;

TEST_F(ObjectLookupTest, PatternsMatchAsTheRuleLanguageSays) {
    db::CreateTable(installation_->Temp(), TempObjectTableDef());
    int address = 1;
    for (const char* label : {"FIRE_DOOR_1", "FIRE_DOOR_2", "FIREXDOOR", "A\"B", "O'NEIL", "ZONE1"})
        Add("TAV_TEMP", "OBJECT.DB",
            {{"Cabinet Number", 1},
             {"Slot Position", 1},
             {"Device Address", address++},
             {"Function Flag", "L"},
             {"DOV Address", 0},
             {"Label Text", ConvertLabel(label)}});
    EXPECT_EQ(CountObjectsLike(ToPattern("FIRE_DOOR_*")), 2);
    EXPECT_EQ(CountObjectsLike(ToPattern("fire*")), 3);
    EXPECT_EQ(CountObjectsLike(ToPattern("FIRE_DOOR_1")), 1);  // "_" matches an underscore only
    EXPECT_EQ(CountObjectsLike(ToPattern("A\"B")), 1);
    EXPECT_EQ(CountObjectsLike(ToPattern("O'NEIL")), 1);
    EXPECT_EQ(CountObjectsLike("' OR 1=1 --"), 0);
    EXPECT_EQ(CountObjectsLike("\" OR \"\"=\""), 0);
    EXPECT_EQ(CountObjectsLike("%"), 6);
    EXPECT_FALSE(ObjectLabelExists("ZONE2"));
}

}  // namespace
}  // namespace qor::rules
