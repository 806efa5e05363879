// What the comparison engine's tests share: one generated installation of the product's tables (made
// once per test program), the library's values pointed at it, and a project directory made from the
// installation's skeleton tables.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "compare/engine/MekValues.h"
#include "platform/db/Value.h"
#include "platform/log/Log.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::db {
// Values print as their text in failures (NULL as "null").
inline void PrintTo(const Value& v, std::ostream* os) {
    *os << (v.IsNull() ? std::string("null") : v.AsText());
}
}  // namespace qor::db

namespace qor::compare::test {

// The installation every test of this program reads (GLOBAL library rows, SKELETON project tables).
const qor::test::TestInstallation& Installation();

// A copy of the skeleton's project tables in `dir`.
void MakeProject(const std::filesystem::path& dir);

// Runs one statement with bound values on the tables of `dir`.
void Exec(const std::filesystem::path& dir, const std::string& sql,
          const std::vector<db::Value>& params = {});

// The texts logged under the library's event source, in order, without the source prefix.
std::vector<std::string> Events(const log::CaptureSink& sink);

// Each test starts with fresh library values pointing at the installation, a scripted user and a
// captured log; CompareCancelled is cleared at both ends.
class CompareTest : public ::testing::Test {
  protected:
    CompareTest();
    ~CompareTest() override;

    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scopedPrompt{prompt};
    log::CaptureSink log;
    qor::test::TempDir temp;
};

}  // namespace qor::compare::test
