// A project with two access-control modules of 62 empty device positions each (cabinet 1 slot 8 and
// cabinet 2 slot 4), every device with keys of its own, and the card-reader and keypad point library.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "CabinetFixture.h"
#include "cabinet/modules/AccessControlModule.h"

namespace qor::cabinet::test {

inline constexpr int kCab = 1;
inline constexpr int kSlot = 8;
// The module passes this address on to its input objects: the first test reads 5 back from "DOV
// Address" at 710, while the device's own object at 700 has none.
inline constexpr int kDovAddress = 5;

// Builds a 16-character key from the kind letter, three digits of module and twelve of device, so
// KeyOf('M', 1, 12) is "M001000000000012". No two devices share a key, which lets a test see
// whether a copy or a reset took the wrong one.
inline std::string KeyOf(char kind, int module, int device) {
    char b[32];
    std::snprintf(b, sizeof b, "%c%03d%012d", kind, module, device);
    return b;
}

class AccessControlFixture : public CabinetFixture {
  protected:
    AccessControlFixture() {
        // The first number is a point's offset from its device's base address of device * 100: for
        // device 7, point 35 lands at 735.
        for (const auto& [id, tav] :
             std::vector<std::pair<int, int>>{{1, 21}, {3, 22}, {10, 23}, {11, 23}, {35, 24}})
            Add("TAV_GLOBAL", "Pseudo.DB",
                {{"DOV Type", db::Value("VYRO")},
                 {"Pseudo Point ID", db::Value(id)},
                 {"Label", db::Value("RDR" + std::to_string(id))},
                 {"CCU Index", db::Value(1)},
                 {"Tav Index", db::Value(tav)}});
        Add("TAV_GLOBAL", "Pseudo.DB",
            {{"DOV Type", db::Value("PLAVEX")},
             {"Pseudo Point ID", db::Value(1)},
             {"Label", db::Value("KPD")},
             {"CCU Index", db::Value(1)},
             {"Tav Index", db::Value(25)}});
        AddModule(1, kCab, kSlot);
        // The second module gives searches across modules something to find, and its devices reuse
        // the numbers 1 to 62. A query on KEL_DEVICE.DB by device number alone therefore matches
        // both modules.
        AddModule(2, 2, 4);
    }

    static void AddModule(int seq, int cabinet, int slot) {
        AddWork("KEL_3.DB", {{"CABINET_NO", db::Value(cabinet)},
                             {"SLOT_NO", db::Value(slot)},
                             {"DOV_SEQ_NO", db::Value(seq)},
                             {"COMM_CLASS_CD", db::Value(0)},
                             {"BAUD_RATE_CD", db::Value(4)}});
        // All 62 rows exist whatever the class, with type 0 and an empty label and serial. Tests
        // update these rows and never insert them.
        for (int i = 1; i <= 62; ++i)
            AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", db::Value(seq)},
                                      {"DEV_INDEX_NO", db::Value(i)},
                                      {"DEV_TYPE_CD", db::Value(0)},
                                      {"DEV_LABEL_STR", db::Value("")},
                                      {"DEV_SERIAL_NO", db::Value("")},
                                      {"DEV_PARTITION_INDEX_NO", db::Value(0)},
                                      {"DEV_KEY_SIZE", db::Value(64)},
                                      {"DEV_MASTER_KEY", db::Value(KeyOf('M', seq, i))},
                                      {"DEV_WORKING_KEY", db::Value(KeyOf('W', seq, i))}});
    }

    AccessControlModule Module(AccessControlSettings s = {}) {
        return AccessControlModule(kCab, kSlot, kDovAddress, std::move(s));
    }

    // Both ends of the address range count. Device n owns n * 100 to n * 100 + 99, so 3100 to 6299
    // covers devices 31 to 62, of cabinet 1 slot 8 only.
    static std::int64_t Rows(const std::string& table, int from, int to) {
        return Count("SELECT COUNT(*) FROM \"" + table +
                         "\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Device Address\" "
                         "BETWEEN ?3 AND ?4",
                     {kCab, kSlot, from, to});
    }
    static std::int64_t Details(const std::string& table, int device, int seq = 1) {
        return Count("SELECT COUNT(*) FROM \"" + table + "\" WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
                     {seq, device});
    }
    static std::string ObjectField(int address, const std::string& field) {
        return Text(
            "SELECT \"" + field +
                "\" FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Device "
                "Address\" = ?3 AND \"Function Flag\" = 'L'",
            {kCab, kSlot, address});
    }
};

}  // namespace qor::cabinet::test
