// The base of the loop-table builders: the converter fields every loop-controller family shares
// (level, cabinet, slot, cancel query, mapping flags), and for the Corvel line the services its two
// converters build on: the project settings they read, the module folder and its table files, the
// market tables copied into it, the clearing of a controller's installed devices before an upload is
// read back, the models of uploaded devices found by serial number, and the packing of one map entry.
// The converters themselves belong to the panel database builder, which registers a factory here so
// that the loop-controller windows and the diagnostics can make one without depending on it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>

#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::loopdevices {

// A loop table that cannot be built: a value with no place in its table, a market file that is not
// there, a file that cannot be written. The controller's build stops; the older files stay.
class ELoopTableError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TMarketReads;

// What the converters take from the open project; a test or a benchmark gives its own.
struct TConversionContext {
    std::string projectName;     // upper case
    std::string versionNumber;   // "01.02.03"
    std::string programVersion;  // the program's own version text, "03.84.01"
    std::string marketName;      // PV_PROJ.DB "Market Place Name"
    std::int32_t marketID = 0;   // MARKET.DB "Market Place ID" of that market
    std::uint32_t marketKeyMask = 1;
    std::int32_t brandCode = 0;  // 2 selects the second brand's tables
    std::int32_t feedbackResponse = 10;
    std::int32_t vunTestTime = 0;
    std::function<db::TimeStamp()> now;  // the build stamps; empty: the clock
    db::Session* session = nullptr;      // empty: the default session
    // Shared by the converters of one build, which read the same market library: empty, each reads
    // its own.
    std::shared_ptr<TMarketReads> marketReads;

    // The open project's settings (PV_PROJ.DB read for the market name and test time).
    static TConversionContext FromProject();
    db::Session& Session() const { return session ? *session : db::Session::Default(); }
    db::TimeStamp Now() const;
    bool IsMarket10() const { return marketID == 10; }
    bool IsMarket12or13() const { return marketID == 12 || marketID == 13; }
};

// The folder of the market library (below MARKET/<market directory>) whose files go with a loop
// controller's code version: the newest CPU data version compatible with the cabinet's code version of
// the family (`codeName` "LPC", "ZAS", "VUNX", ...), in its folder form ("03_50_00"). A code version
// that is not released for the project's market, or that no CPU data version goes with, raises
// ELoopTableError naming the controller's module and that version: there is no folder to look in.
std::string MarketVersionFolder(const TConversionContext& context, int cabinet, int slot,
                                std::string_view association, const char* codeName);

// The project's MARKET.DB row, as the converters read it.
struct TMarketRow {
    bool found = false;
    std::int32_t id = 0;
    std::string directory, sensitivityTable, devPerTable, cardStatTable;
    bool securityAsAlarm = false;
    std::int32_t resetTime = 0, retardTime = 0;
};
// The row of that market name, bound as a value; `found` false when there is none.
TMarketRow ReadMarketRow(const std::string& marketName, db::Session& session);
// The row of the context's market, read once for the converters sharing its market reads.
TMarketRow ReadMarketRow(const TConversionContext& context);

// The market library as the converters of one build found it, each read made once for the build: the
// market rows, the cabinets' code versions, the market version folder of each code version and where
// the market files really are. Neither the library nor the cabinets' code versions change while a build
// runs.
struct TMarketReads {
    std::map<std::string, TMarketRow> rows;  // by market name
    // By code name: each cabinet's code version of that name, as CABINET.DB holds it.
    std::map<std::string, std::map<int, std::string>> cabinetVersions;
    // By association, code name and code version; only folders found (a refusal names its controller).
    std::map<std::tuple<std::string, std::string, std::string>, std::string> folders;
    // The market files' paths and the MARKET folder's, with every link followed.
    std::map<std::filesystem::path, std::filesystem::path> canonical;
};

class TConversion {
  public:
    explicit TConversion(int level) : Level(level) {}
    virtual ~TConversion() = default;
    TConversion(const TConversion&) = delete;
    TConversion& operator=(const TConversion&) = delete;

    // Builds every table of the controller.
    virtual void Convert() = 0;

    int Level = 0;
    int Cabinet = 0;
    int Slot = 0;
    // Asked before each step; true stops the operation at once.
    std::function<bool()> CancelQuery;
    // Told after each table file is written (the run's loop-table step).
    std::function<void()> OnTableDone;
    bool Loop1Mapping = false;
    bool Loop2Mapping = false;
    bool Mismatch = false;

  protected:
    bool CancelRequested() const { return CancelQuery && CancelQuery(); }
    void TableDone() const {
        if (OnTableDone) OnTableDone();
    }
};

class TCrvaConv : public TConversion {
  public:
    TCrvaConv(int level, TConversionContext context);

    // Reads the market row and copies the sensitivity, card-status and brand tables of the market into
    // the module folder as ALTSENS, ISTTOCS and BRNDCOMP. A file that is not there is an error.
    virtual void LoadMarketSettings();
    // Compares the configured devices with the installed ones; sets and answers Mismatch.
    virtual bool MatchActualDevices() = 0;
    // Reads the tables uploaded from the controller back into the installed-device tables.
    virtual void ConvertUploadedTables() = 0;
    // The card information and the purge files of the loops to reinitialise.
    virtual void ConvertSettings(int cabinet, int slot, bool reinitLoop1, bool reinitLoop2,
                                 bool dualLoop) = 0;

    // The table's download file in the module folder (created when missing). The file itself is left
    // as it is: WriteTable replaces it whole.
    std::filesystem::path GetTableFileName(std::string_view table) const;
    // The uploaded table's file; with `warn`, a missing file is reported (a beep and a box).
    std::filesystem::path GetUploadFileName(std::string_view table, bool warn) const;
    // Writes the table aside and swaps it in; a failure raises ELoopTableError naming the table and
    // keeps the older file.
    void WriteTable(std::string_view table, std::span<const std::uint8_t> bytes) const;

    // Deletes every installed device of that cabinet and slot (both loops). Runs in the caller's
    // transaction when there is one.
    void ClearActualData(int cabinet, int slot);
    // The models of the controller's installed modules by serial and hardware type, with the pair
    // numbers of dual-address modules; the detectors' models likewise.
    void AssignActualModuleModels();
    // Without `byHardwareType` the models are found by serial alone (hardware type 0), as for the
    // single-loop controller, which reports no hardware types.
    void AssignActualSensorModels(bool byHardwareType = true);

    // A map entry from the previous one: byte 0 = bits 3-7 of the previous byte 1 with bits 8-10 of
    // `value`, byte 1 = the low byte of `value`, byte 2 = `b`, byte 3 = the previous byte 0.
    static std::array<std::uint8_t, 4> PackConfigMapEntry(const std::array<std::uint8_t, 4>& previous,
                                                          std::uint16_t value, std::uint8_t b);

    const TConversionContext& Context() const { return context_; }
    const TMarketRow& Market() const { return market_; }

    std::string ModuleDirectory, WorkPath, GlobalPath, MarketDirectory, DevPerTable, CodeVersion;

  protected:
    db::Session& Session() const { return context_.Session(); }
    // Copies `source` (extension TRN) from the market's version folder into the module folder under
    // `target` (extension TRN), replacing an older file only when the copy is whole.
    void CopyMarketFile(const std::string& source, const std::string& target) const;
    std::filesystem::path MarketFolder() const;
    // The path with every link followed (std::filesystem::weakly_canonical), once per build when the
    // converters share their market reads.
    std::filesystem::path Canonical(const std::filesystem::path& path, std::error_code& ec) const;

    TConversionContext context_;
    TMarketRow market_;
};

// The converters of the panel database builder, made by the factory it registers: a Corvel converter
// for a level (below 1 the single-loop one), and any loop-controller converter by work-item kind.
using CorvelConverterFactory = std::function<std::unique_ptr<TCrvaConv>(int level)>;
using LoopConverterFactory = std::function<std::unique_ptr<TConversion>(int kind, int level)>;
void SetLoopConverterFactories(CorvelConverterFactory corvel, LoopConverterFactory any);
// Null when the program has no builder registered.
std::unique_ptr<TCrvaConv> MakeCorvelConverter(int level);
std::unique_ptr<TConversion> MakeLoopConverter(int kind, int level);

}  // namespace qor::loopdevices
