// The definition of a market (edition): its MARKET.DB row, its four event queues from QUEUES.DB, and
// the binary definition file GLOBAL/MARKET/<directory>/<CPU data version>/<file name> that carries the
// panel defaults of the market: the bin of every device type, date format, timers, keypad key functions
// and access levels, and option bits that the rule compiler and the panel database builders read.
//
// The file is an image of at most 1024 bytes; multi-byte values are big-endian. Its length tells which
// CPU code it was made for: 404 bytes or less is the older layout (code version 33537), anything longer
// the newer one (33539). Only the offsets below are interpreted; every other byte is kept as read and
// written back unchanged.
//
//   offset  width  meaning
//     4     16     two-stage time
//     8     table  device-type bin table: one byte per entry (byte mode, 128 entries) when byte 8 is
//                  below 16, else two entries per byte, the odd one in the low nibble (nibble mode)
//   168/169  8     buzzer reminder on / off time
//   170, 171 8     option bytes (171 is written together with 391)
//   173      8     compile flags, bits 0..3
//   177..183 8     older place of key functions 1..4 (every other byte), mirrored by SetKeyPressure1..4
//   341      8     date format 0 MMDDYYYY, 1 DDMMYYYY, 2 YYYYMMDD
//   344     16     option word
//   346     16     test time-out in seconds
//   350/351  8     panel flags B (bits 0..3) and A (bits 0..7)
//   356..362 8     key functions 1..7
//   363..366 8     key access levels 1..4
//   388/389  8     zone resound inhibit (388 written 0, 389 the flag)
//   390/391  8     physical configuration group / index
//   396     32     AS cancel delay timer
//
// Each user (rule compiler, builders, reports, the project-parameters form) creates its own instance,
// loads it, reads it and frees it. The CPU database builder derives from this class, applies the
// project's parameters through the setters and writes the first Size() bytes of the image.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qor::db {
class Table;
}

namespace qor::core {

// Set by the project-parameters form before it loads a definition; a load that misses its file
// without reporting it clears it.
extern bool MarketFileFound;

// The definition file of a market: root/GLOBAL/MARKET/<directory>/<data version>/<file name>, each
// component found without regard to case. Texts from the library tables cannot leave the root: a ".."
// component throws fs::FsError.
std::filesystem::path MarketDefinitionFile(const std::filesystem::path& rootDir, std::string_view directory,
                                           std::string_view dataVersion, std::string_view fileName);

struct TMarketQueue {
    std::string Name;  // "Q" + number + " - " + the queue's name
    std::int32_t CCUIndex = 0;
    bool ValidActivationEvent = false;
};

class TMarketPlaceDefinition {
  public:
    static constexpr int kImageSize = 1024;
    static constexpr int kOlderLayoutMaxSize = 404;
    static constexpr std::int32_t kOlderCodeVersion = 33537;
    static constexpr std::int32_t kCodeVersion = 33539;
    static constexpr int kQueueCount = 4;
    static constexpr int kTypeCacheSize = 255;
    // The market whose newer files do not mirror the key functions into their older place.
    static constexpr std::int32_t kUnmirroredMarketID = 10;

    // Offsets of the image.
    static constexpr int kTwoStageTime = 4;
    static constexpr int kBinTable = 8;
    static constexpr int kBuzzerReminderHi = 168;
    static constexpr int kBuzzerReminderLo = 169;
    static constexpr int kByte170 = 170;
    static constexpr int kByte171 = 171;
    static constexpr int kCompileFlags = 173;
    static constexpr int kOldKeyPressure1 = 177;  // 177, 179, 181, 183
    static constexpr int kDateFormat = 341;
    static constexpr int kWord344 = 344;
    static constexpr int kTestTimeout = 346;
    static constexpr int kPanelFlagsB = 350;
    static constexpr int kPanelFlagsA = 351;
    static constexpr int kKeyPressure1 = 356;        // 356..362
    static constexpr int kKeyAccessLevel1 = 363;     // 363..366
    static constexpr int kZoneResoundInhibit = 388;  // 388, 389
    static constexpr int kPhysicalCfgGroup = 390;
    static constexpr int kPhysicalCfgIndex = 391;
    static constexpr int kASCancelDelay = 396;

    // `rootDir` is the installation root; empty takes the path of the alias TAV.
    explicit TMarketPlaceDefinition(std::string rootDir);
    // On the installation the alias TAV points at.
    static std::unique_ptr<TMarketPlaceDefinition> CreateDefault();
    virtual ~TMarketPlaceDefinition();
    TMarketPlaceDefinition(const TMarketPlaceDefinition&) = delete;
    TMarketPlaceDefinition& operator=(const TMarketPlaceDefinition&) = delete;
    TMarketPlaceDefinition(TMarketPlaceDefinition&&) = default;

    // Back to the defaults of a definition without a file: code version 33539, mirroring on, no market,
    // a zero image with the option bytes 170, 171, 390, 391 and the words 344, 346 at 1. Size, byte mode,
    // the default bin mask, the queues and the MARKET.DB texts stay.
    void Reset();

    // Finds the open project's market (PV_PROJ.DB of TAV_WORK) and the CPU data version of its cabinet 1
    // and loads that definition file. Without a market nothing is loaded; without a compatible data
    // version the user is told and nothing is loaded.
    void LoadForProject();

    // Reads one definition file (up to 1024 bytes; bytes past a shorter file keep what they held) and
    // the market's queues. A missing file leaves the image as it was and either writes the market's
    // recommended code versions into the project's cabinets (reportMissing) or clears MarketFileFound.
    void LoadFile(const std::string& fileName, const std::string& marketName, std::int32_t marketID,
                  std::int64_t marketKey, bool reportMissing);

    // Writes the first `size` bytes of the image (1..1024) as a whole: the file is complete or untouched.
    void SaveFile(const std::filesystem::path& fileName, int size) const;
    // The same with Size(). A definition that holds no bytes (its file was empty, or none was read) is
    // refused with an error naming the file it came from.
    void SaveFile(const std::filesystem::path& fileName) const;

    // --- bin table ---
    static bool TestBit(int value, int bit);
    // The entry at a 1-based position; 0 outside the table.
    int GetTypeEntry(int position) const;
    // The bin mask of a bin: 1 -> 8, 2 -> 4, 3 -> 2, 4 -> 1, anything else 0.
    static std::uint8_t BinMask(int bin);
    void BuildTypeCache();
    // The bin of a device type (Tav Index 2..254; 0 otherwise), through DEV_TYPE.DB's CCU Index.
    int GetTypeBin(int tavIndex);
    std::uint8_t GetTypeBinMask(int tavIndex) { return BinMask(GetTypeBin(tavIndex)); }
    // The Tav Index of a point in the project's OBJECT.DB; 0 when the row or the field is missing.
    int LookupTavIndex(int cabinet, int slot, int address, std::string_view functionFlag);
    std::uint8_t GetDeviceTypeBinMask(int cabinet, int slot, int address, std::string_view functionFlag) {
        return GetTypeBinMask(LookupTavIndex(cabinet, slot, address, functionFlag));
    }

    // --- typed fields of the image ---
    int GetTwoStageTime() const { return Word(kTwoStageTime); }
    void SetTwoStageTime(std::int64_t value) { SetWordValue(kTwoStageTime, value); }
    int GetBuzzerReminderHi() const { return image_[kBuzzerReminderHi]; }
    void SetBuzzerReminderHi(std::int64_t value) { SetByteValue(kBuzzerReminderHi, value); }
    int GetBuzzerReminderLo() const { return image_[kBuzzerReminderLo]; }
    void SetBuzzerReminderLo(std::int64_t value) { SetByteValue(kBuzzerReminderLo, value); }
    void SetByte170(std::int64_t value) { SetByteValue(kByte170, value); }
    void SetByte171And391(std::int64_t value);
    bool GetCompileFlag(int bit) const { return bit >= 0 && bit <= 3 && TestBit(image_[kCompileFlags], bit); }
    bool GetCompileFlag0() const { return GetCompileFlag(0); }
    bool GetCompileFlag1() const { return GetCompileFlag(1); }
    bool GetCompileFlag2() const { return GetCompileFlag(2); }
    bool GetCompileFlag3() const { return GetCompileFlag(3); }
    int GetDateFormat() const { return image_[kDateFormat]; }
    void SetDateFormat(std::int64_t value);  // 0..2; anything else changes nothing
    void SetWord344(std::int64_t value) { SetWordValue(kWord344, value); }
    int GetTestTimeout() const { return Word(kTestTimeout); }
    void SetTestTimeout(std::int64_t value) { SetWordValue(kTestTimeout, value); }

    bool GetPanelFlagB(int bit) const { return bit >= 0 && bit <= 3 && TestBit(image_[kPanelFlagsB], bit); }
    bool GetPanelFlagB0() const { return GetPanelFlagB(0); }
    bool GetPanelFlagB1() const { return GetPanelFlagB(1); }
    bool GetPanelFlagB2() const { return GetPanelFlagB(2); }
    bool GetPanelFlagB3() const { return GetPanelFlagB(3); }
    bool GetPanelFlagA(int bit) const { return bit >= 0 && bit <= 7 && TestBit(image_[kPanelFlagsA], bit); }
    bool GetPanelFlagA0() const { return GetPanelFlagA(0); }
    bool GetPanelFlagA1() const { return GetPanelFlagA(1); }
    bool GetPanelFlagA2() const { return GetPanelFlagA(2); }
    bool GetPanelFlagA3() const { return GetPanelFlagA(3); }
    bool GetPanelFlagA4() const { return GetPanelFlagA(4); }
    bool GetPanelFlagA5() const { return GetPanelFlagA(5); }
    bool GetPanelFlagA6() const { return GetPanelFlagA(6); }
    bool GetPanelFlagA7() const { return GetPanelFlagA(7); }

    // Key functions 1..7 (0 for another key). Keys 1..4 are also written to their older place while
    // MirrorKeyPressures() holds.
    int GetKeyPressure(int key) const;
    void SetKeyPressure(int key, std::int64_t value);
    int GetKeyPressure1() const { return GetKeyPressure(1); }
    int GetKeyPressure2() const { return GetKeyPressure(2); }
    int GetKeyPressure3() const { return GetKeyPressure(3); }
    int GetKeyPressure4() const { return GetKeyPressure(4); }
    int GetKeyPressure5() const { return GetKeyPressure(5); }
    int GetKeyPressure6() const { return GetKeyPressure(6); }
    int GetKeyPressure7() const { return GetKeyPressure(7); }
    void SetKeyPressure1(std::int64_t value) { SetKeyPressure(1, value); }
    void SetKeyPressure2(std::int64_t value) { SetKeyPressure(2, value); }
    void SetKeyPressure3(std::int64_t value) { SetKeyPressure(3, value); }
    void SetKeyPressure4(std::int64_t value) { SetKeyPressure(4, value); }
    void SetKeyPressure5(std::int64_t value) { SetKeyPressure(5, value); }
    void SetKeyPressure6(std::int64_t value) { SetKeyPressure(6, value); }
    void SetKeyPressure7(std::int64_t value) { SetKeyPressure(7, value); }

    // Key access levels 1..4 (0 for another key).
    int GetKeyAccessLevel(int key) const;
    void SetKeyAccessLevel(int key, std::int64_t value);
    int GetKeyAccessLevel1() const { return GetKeyAccessLevel(1); }
    int GetKeyAccessLevel2() const { return GetKeyAccessLevel(2); }
    int GetKeyAccessLevel3() const { return GetKeyAccessLevel(3); }
    int GetKeyAccessLevel4() const { return GetKeyAccessLevel(4); }
    void SetKeyAccessLevel1(std::int64_t value) { SetKeyAccessLevel(1, value); }
    void SetKeyAccessLevel2(std::int64_t value) { SetKeyAccessLevel(2, value); }
    void SetKeyAccessLevel3(std::int64_t value) { SetKeyAccessLevel(3, value); }
    void SetKeyAccessLevel4(std::int64_t value) { SetKeyAccessLevel(4, value); }

    bool GetZoneResoundInhibit() const;
    void SetZoneResoundInhibit(bool flag);
    int GetPhysicalCfgGroup() const { return image_[kPhysicalCfgGroup]; }
    void SetPhysicalCfgGroup(std::int64_t value) { SetByteValue(kPhysicalCfgGroup, value); }
    int GetPhysicalCfgIndex() const { return image_[kPhysicalCfgIndex]; }
    void SetPhysicalCfgIndex(std::int64_t value) { SetByteValue(kPhysicalCfgIndex, value); }
    std::uint32_t GetASCancelDelay() const;
    void SetASCancelDelay(std::int64_t value);

    // A byte the definition does not interpret (panel data kept as it is); the writer of definition
    // files sets them. Throws std::out_of_range outside the image.
    void SetImageByte(int offset, std::uint8_t value);

    // --- state ---
    std::int32_t Size() const { return size_; }
    std::span<const std::uint8_t, kImageSize> Image() const { return image_; }
    const std::string& MarketName() const { return marketName_; }
    std::int32_t MarketID() const { return marketID_; }
    // Queues 1..4.
    const TMarketQueue& Queue(int number) const;
    bool ByteMode() const { return byteMode_; }
    std::uint8_t DefaultBinMask() const { return defaultBinMask_; }
    std::int32_t CodeVersion() const { return codeVersion_; }
    bool MirrorKeyPressures() const { return mirrorKeyPressures_; }
    const std::string& RootDir() const { return rootDir_; }
    const std::string& MarketDirectory() const { return marketDirectory_; }
    const std::string& SensitivityTable() const { return sensitivityTable_; }
    const std::string& DevPerTable() const { return devPerTable_; }
    const std::string& CardStatTable() const { return cardStatTable_; }
    const std::string& EvacToneTable() const { return evacToneTable_; }
    const std::string& ContactStateTable() const { return contactStateTable_; }
    const std::string& PlavexType2BinFile() const { return plavexType2BinFile_; }

  protected:
    int Word(int offset) const { return image_[offset] * 256 + image_[offset + 1]; }
    // Negative values are ignored; larger ones keep their low byte / low 16 bits.
    void SetByteValue(int offset, std::int64_t value);
    void SetWordValue(int offset, std::int64_t value);

    std::int32_t size_ = 0;
    std::filesystem::path loadedFrom_;  // the file size_ was read from
    std::array<std::uint8_t, kImageSize> image_{};
    std::string marketName_;
    std::int32_t marketID_ = 0;
    std::array<TMarketQueue, kQueueCount> queues_{};
    std::array<std::uint8_t, kTypeCacheSize + 1> typeCache_{};  // [0] unused
    bool typeCacheBuilt_ = false;
    std::unique_ptr<db::Table> objectTable_;
    bool byteMode_ = false;
    std::string marketDirectory_;
    std::string sensitivityTable_, devPerTable_, cardStatTable_, evacToneTable_, contactStateTable_,
        plavexType2BinFile_;
    std::uint8_t defaultBinMask_ = 0;
    std::int32_t codeVersion_ = kCodeVersion;
    bool mirrorKeyPressures_ = true;
    std::string rootDir_;
};

}  // namespace qor::core
