// What the two Corvel converters share: the controller's rows read once (configured modules and
// detectors, installed devices, groups, partition memberships, interlocks, the LPC.DB row and the
// library's model types), the fixed-size table images with their bounds checks, the card information
// table, the purge files and the date refresh of the card information.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "loopdevices/CrvaConv.h"

namespace qor::paneldb {

using loopdevices::ELoopTableError;

// A table image of a fixed size; every write outside it is an error naming the table.
class TTableImage {
  public:
    TTableImage(std::string name, std::size_t size, std::uint8_t fill = 0)
        : name_(std::move(name)), bytes_(size, fill) {}
    const std::string& Name() const { return name_; }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }
    void Put(std::size_t offset, std::uint8_t value, const std::string& what);
    void PutBE16(std::size_t offset, std::uint16_t value, const std::string& what);
    // Bit `bit` of the row at `rowOffset`, most significant bit first; `rowBytes` bounds the row.
    void SetBit(std::size_t rowOffset, std::size_t rowBytes, std::size_t bit, const std::string& what);

  private:
    void Check(std::size_t offset, std::size_t width, const std::string& what) const;
    std::string name_;
    std::vector<std::uint8_t> bytes_;
};

// The library's model types of MODTYPE.DB and SENSTYPE.DB, read once.
struct TModelTypes {
    struct Type {
        std::int32_t family = 0, familyOutput = 0, hardware = 0;
    };
    std::map<std::string, Type> modules, sensors;
    static std::shared_ptr<const TModelTypes> Read(db::Session& session);
    Type Module(const std::string& model) const;
    Type Sensor(const std::string& model) const;
};

struct TCfgModule {
    std::int32_t address = 0, loop = 0;
    std::string serial, model;
    std::int32_t personality = 0, tav = 0, ccu = 0, timer = 0, maxDelta = 0, dualAddress = 0;
    bool alarmVfy = false, altAlarmVfy = false, standalone = false, dualPrimary = false;
};

struct TCfgSensor {
    std::int32_t address = 0, loop = 0;
    std::string serial, model;
    std::int32_t base = 0, sens = 0, altSens = 0, vfy = 0, altVfy = 0, pre = 0, altPre = 0;
    std::int32_t group = 0, personality = 0, tav = 0, ccu = 0;
    bool overrides = false, followAlarm = false, followPre = false, followVfy = false;
    bool saAlarm = false, saPre = false, saVfy = false;
};

// An installed device found by an upload (ACTMOD.DB or ACTSENS.DB).
struct TActDevice {
    std::int32_t loop = 0, address = 0, shortAddress = 0;
    std::string serial;
    bool balance = false;
    std::int32_t map = 0, chainLevel = 0, chainNext = 0;
};

struct TCorvelGroup {
    std::int32_t loop = 0, index = 0, outputType = 0, unique = 0;
    bool standAlone = false;
    bool own = false;  // of this controller
};

struct TPartitionRow {
    std::int32_t address = 0, group = 0, queueFirstByte = 0;
};

struct TLpcRow {
    bool found = false;
    std::string loop1Class, loop2Class, version, xml;
    bool loop1Balanced = false, loop2Balanced = false, loop1Mapping = false, loop2Mapping = false;
    bool dualLoop = false;
};

// The controller's rows, read with one query per table.
struct TCorvelRows {
    std::vector<TCfgModule> modules;  // table order
    std::vector<TCfgSensor> sensors;
    std::vector<TActDevice> actModules, actSensors;       // key order
    std::map<std::int32_t, TCorvelGroup> groupsByUnique;  // every group of the project, by UniqueIndex
    std::vector<TPartitionRow> partitions;                // LOGICDEV.DB rows with Group DOV 23
    std::vector<std::pair<std::int32_t, std::int32_t>> interlocks;  // (Device Address, Assigned)
    TLpcRow lpc;
    std::int32_t dovAddress = 0;
    bool hasDov = false;
    std::int32_t silence = 0, drill = 0;  // PV_PROJ.DB "Alarm Silence Response", "Drill Response"

    // `allLoops` false: loop 1 only. Devices at addresses of 1000 and more are not the card's.
    static TCorvelRows Read(int cabinet, int slot, bool allLoops, db::Session& session);
};

// The base of the two Corvel converters.
class TCorvelConverter : public loopdevices::TCrvaConv {
  public:
    TCorvelConverter(int level, loopdevices::TConversionContext context);

    // The library's model types may be shared between converters of one run.
    void SetModelTypes(std::shared_ptr<const TModelTypes> types) { types_ = std::move(types); }
    // The run asked this converter to match the devices just before it converts, with nothing changed
    // in between: the conversion goes on from that match instead of reading the rows and matching again.
    void KeepMatch() { keepMatch_ = true; }

    void BuildCardInfo();
    void RefreshCardInfoDate();
    // ISTTOCS, the card-status table the converters build anew over the market's copy.
    void BuildStatusTable();

  protected:
    virtual bool TwoLoop() const = 0;
    // The controller's rows, read on first use after the cabinet and slot are set.
    TCorvelRows& Rows();
    const TModelTypes& Types();
    void ReloadRows() { rows_.reset(); }
    // The rows read and the devices matched for the conversion: the kept match, once, or a new one.
    void MatchForConversion() {
        if (std::exchange(keepMatch_, false) && rows_) return;
        ReloadRows();
        MatchActualDevices();
    }
    void Write(const TTableImage& image) const { WriteTable(image.Name(), image.Bytes()); }
    // The project's version into the LPC.DB row, as its card information carries it.
    void StampControllerVersion();
    // Writes the purge files of the selected catalogue rows.
    void WritePurgeFiles(const std::string& filter, bool loop1Only, bool loop2Only);
    // The serial entry: the family (for a detector with its base in bits 6-7) and the 24-bit number.
    static std::array<std::uint8_t, 4> SerialEntry(const std::string& serial, std::int32_t base = -1);

  private:
    std::unique_ptr<TCorvelRows> rows_;
    std::shared_ptr<const TModelTypes> types_;
    bool keepMatch_ = false;
};

// Copies market files (name, extension TRN) from a market version folder into the controller's module
// folder under their download names; a file that is not there or cannot be copied is an error.
void CopyMarketFiles(int cabinet, int slot, const std::filesystem::path& source,
                     const std::vector<std::pair<std::string, std::string>>& files, db::Session& session);

// The purge content of a catalogue table.
std::vector<std::uint8_t> PurgeContent(const std::string& tableName, std::size_t size);

// Offsets of the card information table's fields that the date refresh rewrites.
inline constexpr std::size_t kCardInfoRefreshLength = 59;

}  // namespace qor::paneldb
