// The loop devices' field constants against the layouts the program registers: the one spelling of each
// field, in the layout's order, with none left out.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/LoopDeviceFields.h"
#include "core/ProjectTables.h"

namespace qor::core {
namespace {

TEST(LoopDeviceFieldsTest, EachRegisteredLayoutIsItsFieldConstantsInOrder) {
    db::TableRegistry registry;
    RegisterProjectTables(registry);
    struct Case {
        const char* table;
        std::span<const std::string_view> constants;
    };
    for (const Case& c : {Case{"SENSOR.DB", kSensorFieldOrder}, Case{"MODULE.DB", kModuleFieldOrder}}) {
        SCOPED_TRACE(c.table);
        const db::TableDef* def = registry.Find(c.table);
        ASSERT_NE(def, nullptr);
        std::vector<std::string> laidOut;
        for (const auto& f : def->fields) laidOut.push_back(f.name);
        const std::vector<std::string> named(c.constants.begin(), c.constants.end());
        EXPECT_EQ(laidOut, named);
        // The key is named through the constants as well.
        const std::vector<std::string> key = {
            std::string(loopfield::kCabinetNumber), std::string(loopfield::kSlotPosition),
            std::string(loopfield::kDeviceAddress), std::string(loopfield::kLoopNumber),
            std::string(loopfield::kFunctionFlag)};
        EXPECT_EQ(def->primaryKey, key);
    }
}

}  // namespace
}  // namespace qor::core
