// A generated installation with the core's and the rule compiler's tables (no library rows), the
// skeleton tables copied into WORK and the compiler message log, and a scripted prompt service.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CoreTables.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/MessageList.h"
#include "platform/ui/ScriptedPrompt.h"
#include "rules/RuleCompileRun.h"
#include "rules/RuleFile.h"
#include "rules/RuleTables.h"
#include "rules/RuleTestKeywords.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::rules::test {

using Row = std::vector<std::pair<std::string, db::Value>>;

// Sets up the ground that rule compile tests run on: a temporary installation with empty work
// tables, and a scripted prompt in place of a user. A test writes its rules text and table rows,
// queues the answers to expected boxes, then runs a compile with the given settings. The messages
// logged to COEVENT.DB are read back as plain rows for comparison. Every table must be registered
// before the installation is built from the registry, and answers must be queued before the run
// that asks for them.
inline db::TableDef CoEventDef() {
    return db::MakeTable(
        "COEVENT.DB", {db::MakeField("Date", db::FieldType::Date), db::MakeField("Time", db::FieldType::Time),
                       db::Short("Priority"), db::Alpha("Type", 20), db::Memo("Description", 240),
                       db::Short("Message Number")});
}

// One COEVENT.DB row without its Date and Time.
struct LogRow {
    int priority;
    std::string type;
    int number;
    std::string description;
};

class RulesFixture : public ::testing::Test {
  protected:
    RulesFixture() {
        core::RegisterCoreTables(registry_);
        RegisterRuleTables(registry_);
        registry_.Add(db::TableHome::Skeleton, CoEventDef());
        installation_ = std::make_unique<qor::test::TestInstallation>(registry_, data_.Path());
        // Only tables with a Skeleton home get a copy in the work directory.
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
    }
    // The body runs before members are destroyed, so prompt_ is still alive to report expected
    // boxes that did not appear.
    ~RulesFixture() override { prompt_.VerifyDone(); }

    RuleCompileSettings Settings() {
        RuleCompileSettings s;
        // Without keywords set here, the run would read INPSTATE.DB and OCOMMAND.DB, which start
        // without rows in this installation.
        s.keywords = std::make_shared<TableRuleKeywords>(SampleKeywords());
        s.skipLabelCheck = false;
        s.marketCompileFlags = [] { return 15; };
        s.isMarket3or4 = [] { return false; };
        s.allowDbConversion = [] { return false; };
        return s;
    }

    void WriteRules(const std::string& text) {
        // Binary mode keeps CR LF as given, and the temporary stream closes at the end of the
        // statement, so the file is complete before a compile reads it.
        std::ofstream(installation_->Work() / "PROJRULE.TXT", std::ios::binary) << text;
    }

  public:
    static void Add(const std::string& alias, const std::string& table, const Row& row) {
        db::Table t(alias, table);
        t.Open();
        t.Append();
        // Fields the row does not name are left unset.
        for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
        t.Post();
    }
    // The object at cabinet 1, slot 2, device 3 (hardware layer, DOV address `dov`) with its label and its
    // message list.
    static void AddObjectWithMessage(int dov, const std::string& label, const helper::MsgStringList& list) {
        std::vector<std::uint8_t> blob;
        helper::SaveQTavMsgStringList(list, blob);
        Add("TAV_WORK", "OBJECT.DB",
            {{"Cabinet Number", 1},
             {"Slot Position", 2},
             {"Device Address", 3},
             {"Function Flag", "L"},
             {"DOV Address", dov},
             {"Tav Index", 0},
             {"Label Text", label},
             {"Message", db::Bytes(blob)}});
    }

  protected:
    static std::vector<LogRow> Log() {
        std::vector<LogRow> rows;
        db::Table t("TAV_WORK", "COEVENT.DB");
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            rows.push_back(LogRow{static_cast<int>(t.FieldByName("Priority").AsInteger()),
                                  t.FieldByName("Type").AsString(),
                                  static_cast<int>(t.FieldByName("Message Number").AsInteger()),
                                  t.FieldByName("Description").AsString()});
        return rows;
    }

    // Keeps table order and duplicates: two rules that each warn with 501 give {501, 501}.
    static std::vector<int> LoggedNumbers() {
        std::vector<int> n;
        for (const auto& r : Log()) n.push_back(r.number);
        return n;
    }

    // The program's message box answered with `answer` after checking its text starts with `text`.
    void ExpectQorMessage(std::string text, int answer, int seconds = -1) {
        // The lambda runs later, when the box opens, so it captures by value. A negative `seconds`
        // skips the timeout check.
        prompt_.ExpectModal("TfMsgDlg", [text, answer, seconds](ui::IModalForm& f) {
            auto& q = dynamic_cast<QorMessageRequest&>(f);
            EXPECT_EQ(q.text.substr(0, text.size()), text);
            if (seconds >= 0) {
                EXPECT_EQ(q.seconds, seconds);
            }
            return static_cast<ui::ModalResult>(answer);
        });
    }

    // Declaration order matters: installation_ is built from registry_ and data_ and goes before
    // them, and scoped_ is released before the prompt_ it refers to.
    db::TableRegistry registry_;
    qor::test::TempDir data_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
    ui::ScriptedPrompt prompt_;
    ui::ScopedPrompt scoped_{prompt_};
};

// A compile whose every rule warns once ("careful", 501) from its input side.
class OneWarningStages final : public NoCompilerStages {
  public:
    // Returning false does not end the run: a file of two rules still compiles and logs both
    // warnings.
    bool CompileInputs(RuleCompileRun& run, const ParsedRule&) override {
        run.ReportWarning(501, "careful");
        return false;
    }
};

}  // namespace qor::rules::test
