// The rule compiler's tables: the compiled rule tables of a project (skeletons), the keyword and
// message tables of the library, and the scratch tables the pre-compile run fills for the compiler.
#pragma once

#include "platform/db/TableDefs.h"

namespace qor::rules {

db::TableDef RuleTableDef();      // RULE.DB
db::TableDef RuleInTableDef();    // RULE_IN.DB
db::TableDef RoDevTableDef();     // RO_DEV.DB
db::TableDef RoPatrnTableDef();   // RO_PATRN.DB
db::TableDef MessageTableDef();   // MESSAGE.DB
db::TableDef InpStateTableDef();  // INPSTATE.DB
db::TableDef OCommandTableDef();  // OCOMMAND.DB
db::TableDef ProfileTableDef();   // PROFILE.DB: the response bit of each event per device profile

// The scratch tables of TAV_TEMP whose layout is the compiler's own (the others are copies of the
// project's tables). Made by the pre-compile run, not by the installation: OBJECT.DB shares its name
// with the project's object table.
db::TableDef TempObjectTableDef();   // OBJECT.DB in TAV_TEMP
db::TableDef TempChannelTableDef();  // CHANNEL.DB in TAV_TEMP

void RegisterRuleTables(db::TableRegistry& registry);

}  // namespace qor::rules
