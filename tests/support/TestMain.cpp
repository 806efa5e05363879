// The main of every test program: GoogleTest's own, and a test during which the engine refused a write of
// a shared table fails, whatever caught the refusal, as does a test whose suite's set-up failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/db/TableOwners.h"

namespace {

// A refusal raises an error that the code under test may catch and report as any other failure, so a test
// that walks a road where a write of a shared table is refused could pass all the same; the engine records
// each refusal (platform/db/TableOwners.h), and the running test fails on it here.
class RefusedWritesFailTheirTest : public testing::EmptyTestEventListener {
  public:
    // Run before the result printer's own OnTestEnd (listeners hear the end of a test in reverse order), so
    // the test is reported failed.
    void OnTestEnd(const testing::TestInfo&) override {
        for (const std::string& why : qor::db::TakeRecordedRefusals())
            ADD_FAILURE() << "the engine refused a write of a shared table during this test: " << why;
        // GoogleTest reports the tests of a suite whose set-up failed as skipped, and CTest counts a test
        // whose output says "SKIPPED" as skipped whatever its exit code: such a test fails here instead.
        const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
        if (suite != nullptr && suite->ad_hoc_test_result().Failed())
            ADD_FAILURE() << "the set-up of test suite " << suite->name() << " failed";
    }
    void OnTestStart(const testing::TestInfo&) override {
        // Refused outside any test (a suite's set-up or tear-down): the test that follows is told.
        for (const std::string& why : qor::db::TakeRecordedRefusals())
            ADD_FAILURE() << "the engine refused a write of a shared table before this test: " << why;
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new RefusedWritesFailTheirTest);
    int result = RUN_ALL_TESTS();
    const std::vector<std::string> late = qor::db::TakeRecordedRefusals();
    for (const std::string& why : late)
        std::fprintf(stderr, "the engine refused a write of a shared table after the last test: %s\n",
                     why.c_str());
    if (!late.empty()) result = 1;
    return result;
}
