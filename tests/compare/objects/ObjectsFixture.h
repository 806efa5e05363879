// What the compared objects' tests share beside the engine's fixture: a master and a compare project made
// from the installation's skeleton tables in a test's own directory, a comparison of the two run the way
// the comparison run drives it, and the rows of the result file read back with SQL.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "compare/engine/Catalogues.h"
#include "compare/engine/CompareFixture.h"
#include "core/Subsystems.h"
#include "platform/db/Value.h"

namespace qor::compare::test {

// The DOV code of a zone group object.
inline constexpr int kZoneDov = 12;

// An OBJECT.DB row; the message texts go into the "Message" blob (none: a null blob).
struct ObjectRow {
    int cabinet = 0;
    int slot = 0;
    int address = 0;
    std::string flag = "L";
    int dov = 0;
    int tavIndex = 0;
    std::string label;
    std::vector<std::string> message;
    int routing = 0;
    int annunciationRoute = 0;
};
ObjectRow Object(int cabinet, int slot, int address, const std::string& flag, int dov, int tavIndex,
                 const std::string& label);
void AddObject(const std::filesystem::path& dir, const ObjectRow& row);

// The result file's rows of a query, each value as its text ("null" for NULL).
std::vector<std::vector<std::string>> Rows(const std::string& sql, const std::vector<db::Value>& params = {});

class ObjectsTest : public CompareTest {
  protected:
    ObjectsTest();
    ~ObjectsTest() override;

    // Loads both projects, pairs and compares them into a fresh result file; false at the first failure.
    bool RunComparison();

    std::filesystem::path master;
    std::filesystem::path compare;
    // The dialer service the decompiler takes the message substitutions from.
    core::SubsystemRegistry program;
    TDeviceTypesColl deviceTypes;
    // Where the decompiler reads the keyword tables; empty: the installation's library.
    std::filesystem::path decompilerLibrary;
};

}  // namespace qor::compare::test
