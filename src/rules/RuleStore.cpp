// Loading the rules file into RULE.DB.
#include "rules/RuleStore.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/db/Table.h"
#include "platform/ini/IniFile.h"
#include "platform/paths/Paths.h"

namespace qor::rules {

bool ReadSkipLabelCheck() {
    const auto file = paths::ConfigFile("TAV.INI");
    if (!std::filesystem::exists(file)) return false;
    return ini::IniFile(file).ReadBool("Rules Compile", "SkipLabelCheck", false);
}

void StoreRules(const std::vector<CutRule>& rules, int firstSequence, std::string_view workDatabase,
                db::Session& session) {
    if (rules.empty()) return;
    db::Table table(workDatabase, "RULE.DB", session);
    db::Transaction tx(session, {table.FilePath()});
    table.Open();
    auto& sequence = table.FieldByName("Rule Sequence");
    auto& label = table.FieldByName("Rule Label");
    auto& text = table.FieldByName("Rule Text");
    int next = firstSequence;
    for (const CutRule& rule : rules) {
        table.Append();
        sequence.SetAsInteger(next++);
        label.SetAsString(rule.label);
        text.SetAsString(rule.text);
        table.Post();
    }
    table.Close();
    tx.Commit();
}

RuleLoadResult LoadRuleFile(const std::filesystem::path& file, bool skipLabelCheck,
                            std::string_view workDatabase, db::Session& session) {
    RuleLoadResult result;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        result.status = RuleLoadResult::Status::NoFile;
        return result;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    result.cut = CutRuleFile(text, skipLabelCheck);
    StoreRules(result.cut.rules, 1, workDatabase, session);
    if (result.cut.outcome != CutResult::Outcome::Complete || !result.cut.diagnostics.empty())
        result.status = RuleLoadResult::Status::Failed;
    return result;
}

}  // namespace qor::rules
