// The shared tables' field constants against the layouts the program registers: the one spelling of each
// field, in the layout's order, with none left out, and the keys and indexes named through them as well.
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/LoopDeviceFields.h"
#include "core/ObjectRows.h"
#include "core/ProjectTables.h"
#include "core/SharedTableFields.h"

namespace qor::core {
namespace {

namespace of = objectfield;
// OBJECT.DB's fields in the layout's order (the other tables keep theirs beside their constants).
constexpr std::string_view kObjectFieldOrder[] = {
    of::kCabinetNumber,  of::kSlotPosition,        of::kDeviceAddress,
    of::kFunctionFlag,   of::kDovAddress,          of::kCcuIndex,
    of::kTavIndex,       of::kLabelText,           of::kLabelEdit,
    of::kMessage,        of::kRoutingIndex,        of::kAltRoutingIndex,
    of::kIsSelectedFlag, of::kAnnunciationRouteId, of::kAltAnnunciationRouteId,
    of::kTextEdited,
};

struct Case {
    const char* table;
    std::span<const std::string_view> constants;
};

const Case kSharedTables[] = {
    {"OBJECT.DB", kObjectFieldOrder},     {"ACTVERS.DB", kActversFieldOrder},
    {"LOGICDEV.DB", kLogicdevFieldOrder}, {"SOUNDMSG.DB", kSoundmsgFieldOrder},
    {"DOV.DB", kDovFieldOrder},           {"CABINET.DB", kCabinetFieldOrder},
    {"ASM.DB", kAsmFieldOrder},           {"SENSOR.DB", kSensorFieldOrder},
    {"MODULE.DB", kModuleFieldOrder},
};

TEST(SharedTableFieldsTest, EachRegisteredLayoutIsItsFieldConstantsInOrder) {
    db::TableRegistry registry;
    RegisterProjectTables(registry);
    for (const Case& c : kSharedTables) {
        SCOPED_TRACE(c.table);
        const db::TableDef* def = registry.Find(c.table);
        ASSERT_NE(def, nullptr);
        std::vector<std::string> laidOut;
        for (const auto& f : def->fields) laidOut.push_back(f.name);
        const std::vector<std::string> named(c.constants.begin(), c.constants.end());
        EXPECT_EQ(laidOut, named);
        // One constant per field: two constants of one spelling would hide a field left out.
        EXPECT_EQ(std::set<std::string>(named.begin(), named.end()).size(), named.size());
        // The key and every index name fields of the table's own, spelled as its constants spell them.
        const std::set<std::string> fields(named.begin(), named.end());
        EXPECT_FALSE(def->primaryKey.empty());
        for (const std::string& k : def->primaryKey) EXPECT_TRUE(fields.count(k)) << "key field " << k;
        for (const auto& index : def->indexes)
            for (const std::string& f : index.fields)
                EXPECT_TRUE(fields.count(f)) << "index " << index.name << " field " << f;
    }
}

TEST(SharedTableFieldsTest, TheLoopDevicesKeyIsTheirCommonFields) {
    db::TableRegistry registry;
    RegisterProjectTables(registry);
    const std::vector<std::string> key = {
        std::string(loopfield::kCabinetNumber), std::string(loopfield::kSlotPosition),
        std::string(loopfield::kDeviceAddress), std::string(loopfield::kLoopNumber),
        std::string(loopfield::kFunctionFlag)};
    for (const char* table : {"SENSOR.DB", "MODULE.DB"}) {
        SCOPED_TRACE(table);
        const db::TableDef* def = registry.Find(table);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->primaryKey, key);
    }
}

}  // namespace
}  // namespace qor::core
