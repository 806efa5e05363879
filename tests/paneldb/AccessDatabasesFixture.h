// A project for the access-controller, card-reader and dialer databases: the product's layouts of their
// tables on the panel database fixture, a module in cabinet 1 slot 3, a fixed build clock and the
// expected-bytes helper of the data sections.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "DataSectionsFixture.h"
#include "PanelDbFixture.h"
#include "paneldb/access/AccessFiles.h"

namespace qor::paneldb::test {

// Seeds the tables that the access builders read and offers the tools to check their output. A
// test normally calls AddAccessModule first, then adds devices and points, builds with Clock, and
// compares ReadBytes of the result with expected bytes. The module's row in KEL_3 carries kSeq,
// and the device rows refer to the module by that number rather than by cabinet and slot.
class AccessDatabasesFixture : public PanelDbFixture {
  protected:
    static constexpr std::int64_t kSeq = 500;
    // Section addresses in KEL.BIN are this base plus the offset in the file: offset 98 is stored
    // as 0x100062.
    static constexpr std::uint32_t kKelBase = 0x100000;

    // Static because the constructor calls it to feed the base class, before this object's own
    // part exists. It extends a copy of the base set, and a name already present is simply kept
    // once.
    static std::set<std::string> AccessTables() {
        std::set<std::string> tables = PanelDbFixture::kTables;
        for (const char* t :
             {"KEL_VYRO_DTL.DB", "KEL_VYRO_CMDLIST.DB", "KEL_PLX_DTL.DB", "ECP.DB", "PROFILE.DB",
              "MC_DOV_SEQ.DB", "MC_OPTIONS.DB", "MC_RECEIVER.DB", "MC_DEF_MSG.DB", "MC_ACCOUNT.DB",
              "MC_DEF_MSG_TYPE.DB", "TAV_COMPANY_PARLON.DB", "ULCER.DB", "MC_KEY_SEQ.DB"})
            tables.insert(t);
        return tables;
    }

    AccessDatabasesFixture() : PanelDbFixture(AccessTables()) {}
    explicit AccessDatabasesFixture(const std::set<std::string>& tables) : PanelDbFixture(tables) {}

    // Fixed so that the stamps in the files can be compared byte for byte: the date appears as
    // 0x00031526, that is month 03, day 15, year 26.
    static db::TimeStamp Clock() { return db::TimeStamp{db::Date{2026, 3, 15}, db::Time{10, 20, 30, 0}}; }

    // Cabinet 1 whose access controllers and card readers run the code versions given, the module in
    // slot 3 at rail address 7.
    static void AddAccessModule(const std::string& kelVersion = "01.00.00",
                                const std::string& vyroVersion = "02.00.00") {
        // The tests also seed an MVERSION row with the same version text, so the two must be
        // changed together.
        AddWork("CABINET.DB", {{"Cabinet Number", 1},
                               {"Cabinet Label", "Main"},
                               {"KEL Code Version", kelVersion},
                               {"Vyro Code Version", vyroVersion}});
        AddWork("DOV.DB", {{"Cabinet Number", 1},
                           {"Slot Position", 3},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", "Q-KEL"},
                           {"DOV Label", "Doors"},
                           {"CCU DOV Value", 2816},
                           {"DOV Address", 7}});
        AddWork("KEL_3.DB", {{"CABINET_NO", 1},
                             {"SLOT_NO", 3},
                             {"DOV_SEQ_NO", kSeq},
                             {"COMM_CLASS_CD", 1},
                             {"BAUD_RATE_CD", 3}});
    }
    // The defaults are two keys of 16 hex digits, 8 bytes each, in line with DEV_KEY_SIZE. An
    // empty serial is a valid case with its own result in KEL.BIN.
    static void AddDevice(int index, int type, const std::string& serial = "", int partition = 0,
                          const std::string& master = "0123456789ABCDEF",
                          const std::string& working = "FEDCBA9876543210") {
        AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", kSeq},
                                  {"DEV_INDEX_NO", index},
                                  {"DEV_TYPE_CD", type},
                                  {"DEV_SERIAL_NO", serial},
                                  {"DEV_PARTITION_INDEX_NO", partition},
                                  {"DEV_KEY_SIZE", 8},
                                  {"DEV_MASTER_KEY", master},
                                  {"DEV_WORKING_KEY", working}});
    }
    // Cabinet and slot default to the module under test; other values make a point that its build
    // must leave out.
    static void AddPoint(int address, const std::string& flag, int tavIndex, int ccuIndex, int cabinet = 1,
                         int slot = 3) {
        AddWork("OBJECT.DB", {{"Cabinet Number", cabinet},
                              {"Slot Position", slot},
                              {"Device Address", address},
                              {"Function Flag", flag},
                              {"Tav Index", tavIndex},
                              {"CCU Index", ccuIndex}});
    }

    std::filesystem::path ModuleFolder() const { return Work() / "S0103"; }
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
    // so it shows up as a failed comparison and not as an exception.
    static std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The mask drops the file type bits, so folders and files both compare with plain octal
    // permissions.
    static unsigned Mode(const std::filesystem::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }
    // 65535 minus the sum of the bytes (or big-endian words) from offset 2.
    static std::uint16_t Checksum(const std::vector<std::uint8_t>& b, bool words) {
        std::uint32_t sum = 0;
        // Starts at 2 because the checksum itself fills the first two bytes. Word mode also reads
        // b[i + 1], so it needs an even size. Bytes 01 02 add 3 in byte mode but 0x0102 in word
        // mode.
        for (std::size_t i = 2; i < b.size(); i += words ? 2 : 1)
            sum += words ? (b[i] << 8 | b[i + 1]) : b[i];
        // Just the low 16 bits of the sum count: a sum of 0x10003 gives 0xFFFC.
        return static_cast<std::uint16_t>(0xFFFF - (sum & 0xFFFF));
    }
};

}  // namespace qor::paneldb::test
