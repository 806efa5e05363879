// A generated installation with the tables of the subsystems the reports read, the skeleton tables
// copied into WORK, a scripted prompt service and helpers that add project rows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cabinet/Registration.h"
#include "core/Registration.h"
#include "core/Subsystems.h"
#include "objects/ObjectTables.h"
#include "objects/Registration.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/MessageList.h"
#include "platform/ui/ScriptedPrompt.h"
#include "reports/Registration.h"
#include "reports/ReportFrame.h"
#include "rules/Registration.h"
#include "rules/RuleTables.h"
#include "support/TestInstallation.h"
#include "workspace/Registration.h"

namespace qor::reports::test {

using Row = std::vector<std::pair<std::string, db::Value>>;

// Writes one row through a db::Table of its own, opened just for this call. Values are set in list
// order, so a field named twice ends with its later value; the helpers below rely on that to let
// `extra` override their defaults. A field the row doesn't name gets no value here.
inline void Add(const std::string& alias, const std::string& table, const Row& row) {
    db::Table t(alias, table);
    t.Open();
    t.Append();
    for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
    t.Post();
}

// A row too short for the column gives "", so the result keeps one entry per row and its indices
// match those of Rows().
inline std::vector<std::string> Column(const ReportDocument& d, std::size_t column) {
    std::vector<std::string> texts;
    for (const auto& row : d.Rows()) texts.push_back(column < row.size() ? row[column] : "");
    return texts;
}

inline db::Bytes MessageBlob(const helper::MsgStringList& list) {
    std::vector<std::uint8_t> blob;
    helper::SaveQTavMsgStringList(list, blob);
    return db::Bytes(blob.begin(), blob.end());
}

// Base for report tests that need real tables. By the time a derived constructor runs, the tables
// stand in WORK and the scripted prompt is installed, so it can add its rows straight away.
class ReportsFixture : public ::testing::Test {
  protected:
    ReportsFixture() {
        core::SubsystemRegistry subsystems;
        core::RegisterCore(subsystems);
        workspace::RegisterWorkspace(subsystems);
        cabinet::RegisterCabinet(subsystems);
        objects::RegisterObjects(subsystems);
        rules::RegisterRules(subsystems);
        RegisterReports(subsystems);
        // Must come before the installation is built and before the copy loop: both work from what
        // the subsystems put into registry_.
        subsystems.RegisterTables(registry_);
        installation_ = std::make_unique<qor::test::TestInstallation>(registry_, qor::test::DataSourceDir());
        // Copies only the tables whose home is Skeleton. The helpers below open their tables
        // through TAV_WORK, so this has to be done before the first row is added.
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
        // Fixed values, the print time among them, keep a report's text the same from run to run.
        context_.projectName = "DEMO";
        context_.projectVersion = "V1";
        context_.appTitle = "Tav";
        context_.programVersion = "03.02.01";
        context_.printedAt = "12/14/2026 10:00:00 AM";
    }
    // Runs after each test body, so expectations left over are checked even in a test that doesn't
    // call VerifyDone itself.
    ~ReportsFixture() override { prompt_.VerifyDone(); }

    static void AddCabinet(int number, const std::string& label, Row extra = {}) {
        Row row{{"Cabinet Number", number}, {"Cabinet Label", label}, {"Port 1 Type", 0}, {"Port 2 Type", 0}};
        row.insert(row.end(), extra.begin(), extra.end());
        Add("TAV_WORK", "CABINET.DB", row);
    }
    // Sets no "DOV Address"; a test that looks a module up by it passes the field in `extra`.
    static void AddModule(int cabinet, int slot, const std::string& type, const std::string& label,
                          Row extra = {}) {
        Row row{{"Cabinet Number", cabinet}, {"Slot Position", slot}, {"Function Flag", "L"},
                {"Rail Segment", 1},         {"DOV Type", type},      {"DOV Label", label}};
        row.insert(row.end(), extra.begin(), extra.end());
        Add("TAV_WORK", "DOV.DB", row);
    }
    // Mind the order of the integers: AddObject(1, 6, 5, "L", 4, 33, "Bell") is cabinet 1, slot 6,
    // device 5, DOV address 4 and Tav index 33.
    static void AddObject(int cabinet, int slot, int device, const std::string& flag, int dovAddress, int tav,
                          const std::string& label, Row extra = {}) {
        Row row{{"Cabinet Number", cabinet}, {"Slot Position", slot},     {"Device Address", device},
                {"Function Flag", flag},     {"DOV Address", dovAddress}, {"Tav Index", tav},
                {"Label Text", label}};
        row.insert(row.end(), extra.begin(), extra.end());
        Add("TAV_WORK", "OBJECT.DB", row);
    }
    static void AddRule(int sequence, const std::string& label, const std::string& text) {
        Add("TAV_WORK", "RULE.DB", {{"Rule Sequence", sequence}, {"Rule Label", label}, {"Rule Text", text}});
    }
    // `table` chooses the side of the rule, such as RULE_IN.DB or RO_DEV.DB. The sequence also
    // serves as the Rule ID, unless `extra` gives another.
    static void AddRuleObject(const std::string& table, int sequence, int cabinet, int slot, int device,
                              const std::string& flag, int dovAddress, Row extra = {}) {
        Row row{{"Rule Sequence", sequence}, {"Rule ID", sequence},      {"Cabinet Number", cabinet},
                {"Slot Position", slot},     {"Device Address", device}, {"Function Flag", flag},
                {"DOV Address", dovAddress}};
        row.insert(row.end(), extra.begin(), extra.end());
        Add("TAV_WORK", table, row);
    }

    db::TableRegistry registry_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
    ReportContext context_;
    // Declared before scoped_, which refers to it: members are destroyed in reverse order, so the
    // scope ends while the prompt still exists.
    ui::ScriptedPrompt prompt_;
    ui::ScopedPrompt scoped_{prompt_};
};

}  // namespace qor::reports::test
