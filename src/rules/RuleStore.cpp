// Loading the rules file into RULE.DB.
#include "rules/RuleStore.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "core/RuleCompileOutput.h"
#include "platform/db/Table.h"
#include "platform/ini/IniFile.h"
#include "platform/paths/Paths.h"

namespace qor::rules {

// The rules text is read whole, fingerprinted, cut into rules and appended to the rule table in
// one transaction. The cut's outcome and diagnostics settle the status only after storing, so a
// failed load can still leave the rules that were cut in the table. The label check setting is
// read separately and reaches the loader as a plain argument.
bool ReadSkipLabelCheck() {
    const auto file = paths::ConfigFile("TAV.INI");
    if (!std::filesystem::exists(file)) return false;
    return ini::IniFile(file).ReadBool("Rules Compile", "SkipLabelCheck", false);
}

void StoreRules(const std::vector<CutRule>& rules, int firstSequence, std::string_view workDatabase,
                db::Session& session) {
    // With no rules the table is not even opened, and a load without diagnostics still counts as
    // stored.
    if (rules.empty()) return;
    db::Table table(workDatabase, "RULE.DB", session);
    db::Transaction tx(session, {table.FilePath()});
    table.Open();
    // Field positions are looked up once here, so the row callback can fill values by index
    // instead of searching names for each row.
    const auto sequence = static_cast<std::size_t>(table.FieldByName("Rule Sequence").Index());
    const auto label = static_cast<std::size_t>(table.FieldByName("Rule Label").Index());
    const auto text = static_cast<std::size_t>(table.FieldByName("Rule Text").Index());
    // A large rules file is many thousands of rows: they go through one prepared insert.
    table.AppendRows(rules.size(), [&](std::size_t i, std::vector<db::Value>& values) {
        // Starting from 1, rows 0, 1 and 2 get the numbers 1, 2 and 3.
        values[sequence] = firstSequence + static_cast<int>(i);
        values[label] = rules[i].label;
        values[text] = rules[i].text;
    });
    table.Close();
    tx.Commit();
}

RuleLoadResult LoadRuleFile(const std::filesystem::path& file, bool skipLabelCheck,
                            std::string_view workDatabase, db::Session& session) {
    RuleLoadResult result;
    // Binary mode keeps line endings as they are on disk, so the digest and the cutter work on the
    // file's own bytes.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        result.status = RuleLoadResult::Status::NoFile;
        return result;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    result.textDigest = core::RulesTextDigest(text);
    result.cut = CutRuleFile(text, skipLabelCheck);
    StoreRules(result.cut.rules, 1, workDatabase, session);
    if (result.cut.outcome != CutResult::Outcome::Complete || !result.cut.diagnostics.empty())
        result.status = RuleLoadResult::Status::Failed;
    return result;
}

}  // namespace qor::rules
