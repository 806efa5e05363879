// The rows the module families' tests build their two versions from: a cabinet, a rail module with its
// own object row, the points of a module, and the change and object rows of the result read back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ObjectsFixture.h"

namespace qor::compare::test {

using ResultRows = std::vector<std::vector<std::string>>;

class ModulesTest : public ObjectsTest {
  protected:
    static void Cabinet(const std::filesystem::path& dir, int n, const std::string& label) {
        Exec(
            dir,
            "INSERT INTO CABINET (\"Cabinet Number\", \"Cabinet Label\", \"Cabinet Type\", \"Rail Baud\", "
            "\"Rail1 Type\", \"Port 1 Type\", \"Port 2 Type\", \"CCU Code Version\") VALUES (?, ?, 'Q-CAB7', "
            "1, 'Q-CHAS7', 0, 0, 'V1')",
            {n, label});
    }
    static void Module(const std::filesystem::path& dir, int cabinet, int slot, int tav,
                       const std::string& type, const std::string& label, int param1 = 0, int param2 = 0) {
        Exec(dir,
             "INSERT INTO DOV (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail Segment\", "
             "\"DOV Type\", \"DOV Label\", \"Param 1\", \"Param 2\") VALUES (?, ?, 'L', 1, ?, ?, ?, ?)",
             {cabinet, slot, type, label, param1, param2});
        AddObject(dir, Object(cabinet, slot, 0, "L", 0, tav, label));
    }
    // A point the user labelled (the rows the program makes itself are the module's pseudo points).
    static void Point(const std::filesystem::path& dir, int cabinet, int slot, int address, int tav,
                      const std::string& label) {
        AddObject(dir, Object(cabinet, slot, address, "L", 0, tav, label));
        Exec(
            dir,
            "UPDATE OBJECT SET \"Label Edit\" = 1 WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ? AND "
            "\"Device Address\" = ?",
            {cabinet, slot, address});
    }

    static ResultRows Changes() {
        return Rows("SELECT PropertyID, MasterValue, CompareValue FROM MekChanges ORDER BY ID");
    }
    static ResultRows Devices() {
        return Rows(
            "SELECT DeviceCategory, DifferenceType, CabinetNumber, SlotPosition, FunctionFlag, DeviceAddress "
            "FROM MekDevices ORDER BY ID");
    }
};

// One setting changed in the compare version and the change rows it must give, in order.
struct OneChange {
    const char* name;
    const char* sql;  // run on the compare version
    ResultRows changes;
};

}  // namespace qor::compare::test
