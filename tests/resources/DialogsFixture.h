// A small allocation for the dialogs: three companies, one access-control module with card readers
// (one of them a muster station, one shared by two companies), an XM reader, two keypads, a building,
// partitions and a dialer's translation rows; door rows are added by each test.
#pragma once

#include <map>
#include <string>

#include "resources/AllocationFixture.h"
#include "resources/CompanyTreeMarks.h"

namespace qor::resources::test {

// The company tree's door nodes as the dialogs leave their texts.
struct RecordingTree final : ICompanyTreeMarks {
    std::map<DoorKey, std::string> texts;
    void SetDoorPrimary(const DoorKey& door, bool primary) override {
        texts[door] = WithPrimaryMark(texts[door], primary);
    }
};

inline constexpr std::int64_t kReaderA = 1;     // Vyro
inline constexpr std::int64_t kReaderXm = 2;    // Vyro-XM
inline constexpr std::int64_t kKeypadA = 3;     // keypad
inline constexpr std::int64_t kKeypadB = 4;     // keypad
inline constexpr std::int64_t kMusterDoor = 5;  // Vyro, muster station
inline constexpr std::int64_t kShared = 7;      // Vyro

struct DialogsFixture : AllocationFixture {
    void StartAllocation() {
        Start(false);
        Ulo("INSERT INTO \"ULO_COMPANY.DB\" (COMPANY_INDEX_NO, COMPANY_LABEL_STR, UPDATE_FLAG) VALUES (1, "
            "'Acme', 0), "
            "(2, 'Beta', 0), (3, 'Cora', 0)");
        const std::tuple<std::int64_t, int, const char*> devices[] = {
            {kReaderA, kVyro, "Door A"},         {kReaderXm, kVyroXm, "Door B"},
            {kKeypadA, kKeypad, "Keypad 1"},     {kKeypadB, kKeypad, "Keypad 2"},
            {kMusterDoor, kVyro, "Muster door"}, {kShared, kVyro, "Shared door"}};
        for (const auto& [index, type, label] : devices)
            Ulo("INSERT INTO \"ULO_KEL_DEVICE.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, DEV_LABEL_STR, "
                "DEV_PARTITION_INDEX_NO) VALUES (10, ?, ?, ?, ?)",
                {index, type, label, std::int64_t{32000 + index}});
        Ulo("INSERT INTO \"ULO_KEL_VYRO_DTL.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, VYRO_MUSTER_STATION) VALUES (10, "
            "1, 0), "
            "(10, 2, 0), (10, 5, 1), (10, 7, 0)");
        Ulo("INSERT INTO \"ULO_BUILDING.DB\" (BUILDING_LABEL_STR, BUILDING_DESC_STR, BUILDING_INDEX_NO) "
            "VALUES "
            "('Main', 'Main building', 1)");
        Ulo("INSERT INTO \"ULO_PARTITION.DB\" (PARTITION_LABEL_STR, PARTITION_INDEX_NO) VALUES ('Lobby', 1)");
        for (std::int64_t company : {1, 2, 3}) {
            Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (?, 1, 'Main', 'Main building')", {company});
            Ulo("INSERT INTO \"ULO_BUILDING_PARTITION.DB\" VALUES (?, 1, 1, 'Lobby', '')", {company});
        }
    }

    static void Door(std::int64_t company, std::int64_t device, int type, std::int64_t cardholders,
                     std::int64_t others = 0, bool primary = false, bool manual = false,
                     std::int64_t partition = 1) {
        Ulo("INSERT INTO \"ULO_BUILDING_DOOR.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, "
            "DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, "
            "PRIMARY_COMPANY, MANUAL_UPDATE, PLAVEX_PRIVILEGES, PRIMARY_PARTITION) VALUES (?, 1, ?, 10, ?, "
            "?, ?, ?, ?, "
            "?, ?, ?, 0, 0)",
            {company, partition, device, type, cardholders, others, others, others, primary, manual});
    }

    // Cardholders, schedules, holidays, access levels and the primary flag of a door row.
    static Row DoorValues(std::int64_t company, std::int64_t device) {
        const auto rows = UloRows(
            "SELECT CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, PRIMARY_COMPANY FROM "
            "\"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO = ? AND DOV_SEQ_NO = 10 AND DEV_INDEX_NO = ?",
            {company, device});
        return rows.empty() ? Row{} : rows[0];
    }

    static std::vector<Row> AllDoors() {
        return UloRows(
            "SELECT * FROM \"ULO_BUILDING_DOOR.DB\" ORDER BY COMPANY_INDEX_NO, PARTITION_INDEX_NO, "
            "DOV_SEQ_NO, DEV_INDEX_NO");
    }
};

inline Row Values(std::int64_t c, std::int64_t s, std::int64_t h, std::int64_t a, bool primary) {
    return {c, s, h, a, std::int64_t{primary ? 1 : 0}};
}

}  // namespace qor::resources::test
