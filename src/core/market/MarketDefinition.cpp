/*
 * Holds a market definition as a fixed byte image, reads it from and writes it to a file, and
 * gives typed access to its fields. For a project, the market name leads to its MARKET.DB row, the
 * row's device bit to a compatible data version, and directory, version and file name together to
 * the file to load. Loading also decides the code version and how the bin table is packed, which
 * the later bin look-ups depend on. Device type bins are cached from DEV_TYPE.DB on first use, and
 * a change to the table's bytes drops that cache. Values of several bytes are stored high byte
 * first.
 */
#include "core/market/MarketDefinition.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/VersionCompatibility.h"
#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FsError.h"
#include "platform/helper/TextFit.h"
#include "platform/helper/VersionText.h"
#include "platform/paths/Paths.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

bool MarketFileFound = false;

namespace {

constexpr const char* kGlobal = "TAV_GLOBAL";
constexpr const char* kWork = "TAV_WORK";
// The directory form that means no version was found; LoadForProject loads no file for it.
constexpr const char* kNoDataVersion = "00_00_00";

std::string Cut10(std::string text) { return helper::FitText(text, 10); }

// The directory form ("03_50_00") of a version text, cut as the version folders are named.
std::string DirectoryForm(const std::string& version) {
    return Cut10(helper::VersionFormat(Cut10(version), 1, 2));
}

// 1 shifted left by (bit - 1), the shift taken modulo 32 as the panel's 32-bit masks wrap.
std::int64_t MaskOfBit(std::int64_t bit) {
    // Bit 1 gives 1 and bit 3 gives 4. Bit 0, which a market without a row yields, wraps to a
    // shift of 31 and gives 2147483648; the shift is unsigned, so the widened result stays
    // positive.
    return static_cast<std::int64_t>(1u << static_cast<unsigned>((bit - 1) & 31));
}

// A file name as the program spells it, found on disk without regard to letter case.
std::filesystem::path FindFile(const std::string& fileName) {
    const std::filesystem::path p(fileName);
    // An empty name or an exact match needs no search of the directories.
    if (fileName.empty() || std::filesystem::exists(p)) return p;
    try {
        if (p.is_absolute()) return fs::ResolvePathNoCase(p.root_path(), p.relative_path().string());
        return fs::ResolvePathNoCase(".", fileName);
    } catch (const fs::FsError&) {
        // An unresolved name is returned as it was given, so that LoadFile's own test for
        // existence decides what happens.
        return p;
    }
}

}  // namespace

std::filesystem::path MarketDefinitionFile(const std::filesystem::path& rootDir, std::string_view directory,
                                           std::string_view dataVersion, std::string_view fileName) {
    const std::string relative = std::string(paths::kMarketDir) + "/" + std::string(directory) + "/" +
                                 std::string(dataVersion) + "/" + std::string(fileName);
    return fs::ResolvePathNoCase(rootDir, relative);
}

// ---------------------------------------------------------------------------------------------------

TMarketPlaceDefinition::TMarketPlaceDefinition(std::string rootDir) : rootDir_(std::move(rootDir)) {
    // The root must be settled before Reset, which derives the folder of the object table from it.
    if (rootDir_.empty()) rootDir_ = GetAliasPath("TAV");
    Reset();
}

std::unique_ptr<TMarketPlaceDefinition> TMarketPlaceDefinition::CreateDefault() {
    return std::make_unique<TMarketPlaceDefinition>(GetAliasPath("TAV"));
}

TMarketPlaceDefinition::~TMarketPlaceDefinition() = default;

void TMarketPlaceDefinition::Reset() {
    codeVersion_ = kCodeVersion;
    mirrorKeyPressures_ = true;
    marketID_ = 0;
    marketName_.clear();
    image_.fill(0);
    typeCache_.fill(0);
    typeCacheBuilt_ = false;
    image_[kByte170] = 1;
    image_[kByte171] = 1;
    image_[kPhysicalCfgGroup] = 1;
    image_[kPhysicalCfgIndex] = 1;
    // Stored as a two-byte word: 0 in the first byte and 1 in the second.
    SetWordValue(kWord344, 1);
    SetWordValue(kTestTimeout, 1);
    if (!objectTable_) objectTable_ = std::make_unique<db::Table>();
    // Closed before its database and table name are set again, since Reset may run on a table
    // already in use.
    objectTable_->Close();
    objectTable_->SetDatabaseName(GetInstallSubdir(rootDir_, kInstallWork));
    objectTable_->SetTableName("OBJECT.DB");
}

void TMarketPlaceDefinition::LoadForProject() {
    codeVersion_ = static_cast<std::int32_t>(GetCpuCodeVersionNumber(1));
    const std::string workDir = GetInstallSubdir(rootDir_, kInstallWork);
    // The mask 255 covers the low eight device bits. This first version only tells whether the
    // project has one at all; the market's own device bit gives the version used for the folder.
    std::string version =
        DirectoryForm(GetMVersionText(1, 255, workDir, "Version", moduletype::kCpuFamily, "CCU"));

    db::Table project(kWork, "PV_PROJ.DB");
    project.SetReadOnly(true);
    project.Open();
    project.First();
    if (project.Eof()) return;
    const bool skip = project.FieldByName("Market Place Name").IsNull();
    // Without a project row or a market name nothing is loaded, and the image stays as it was.
    if (skip) return;
    const std::string name = project.FieldByName("Market Place Name").AsString();
    project.Close();

    std::string fileName;
    std::int32_t marketID = 0;
    if (version != kNoDataVersion) {
        db::Table market(kGlobal, "MARKET.DB");
        market.SetReadOnly(true);
        market.Open();
        // A market without a row reads as empty texts and zeros: its file name then names no file.
        const bool found = market.FindKey({db::Value(name)});
        auto text = [&](const char* field) {
            return found ? market.FieldByName(field).AsString() : std::string();
        };
        auto number = [&](const char* field) { return found ? market.FieldByName(field).AsInteger() : 0; };
        // The device bit is a position, not a mask: 3 in the row becomes the mask 4 for the
        // version query.
        const std::int64_t mask = MaskOfBit(number("Device Bit"));
        const std::string mcVersion =
            Cut10(GetMVersionText(1, mask, workDir, "Version", moduletype::kCpuFamily, "CCU"));
        // The project's version is replaced by the compatible data version, whose directory form
        // names the folder below the market's directory.
        version = DirectoryForm(TVersionControl().GetCompatibleVersion(moduletype::kCpuFamily, 0, 13,
                                                                       moduletype::kCpuFamily, mcVersion));
        marketID = static_cast<std::int32_t>(number("Market Place ID"));
        marketDirectory_ = MarketDefinitionFile(rootDir_, text("Directory"), version, "").string();
        const std::filesystem::path file =
            MarketDefinitionFile(rootDir_, text("Directory"), version, text("File Name"));
        fileName = file.string();
        sensitivityTable_ = text("Sensitivity Table");
        devPerTable_ = text("DevPer Table");
        cardStatTable_ = text("Card Stat Table");
        evacToneTable_ = text("Evac Tone Table");
        contactStateTable_ = text("Contact State Table");
        plavexType2BinFile_ = text("Plavex Type2Bin File");
    }
    // Tested again because the look-up of the compatible version can also end in 00_00_00. In the
    // other case, where the project had no version from the start, fileName is still empty in the
    // message.
    if (version == kNoDataVersion) {
        ui::Prompt().MessageDlg("The selected marketplace version folder does not exsit!\r\n" + fileName +
                                    "\r\nPlease choose a different Application Codes for this marketplace",
                                ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    LoadFile(fileName, name, marketID, 1, true);
}

void TMarketPlaceDefinition::LoadFile(const std::string& fileName, const std::string& marketName,
                                      std::int32_t marketID, std::int64_t marketKey, bool reportMissing) {
    // Name and ID are kept even when the file turns out to be missing.
    marketName_ = marketName;
    marketID_ = marketID;

    const std::filesystem::path file = FindFile(fileName);
    std::error_code ec;
    const bool exists = !fileName.empty() && std::filesystem::is_regular_file(file, ec);
    if (exists) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw fs::FsError("Cannot open the market definition file", file);
        in.read(reinterpret_cast<char*>(image_.data()), kImageSize);
        // A file shorter than the image sets the end and fail bits but not bad, so it is accepted,
        // and the bytes after its end keep their former content.
        if (in.bad()) throw fs::FsError("Cannot read the market definition file", file);
        loadedFrom_ = file;
        const auto length = std::filesystem::file_size(file);
        // Capped at the image size: a file of 3000 bytes counts as 1024, one of 600 bytes as 600.
        // This is also the length that SaveFile writes when none is given.
        size_ = static_cast<std::int32_t>(std::min<std::uintmax_t>(length, kImageSize));
        // The length alone tells the older layout from the current one, and it overrides the code
        // version set earlier.
        codeVersion_ = size_ <= kOlderLayoutMaxSize ? kOlderCodeVersion : kCodeVersion;
        // Mirroring is off only for this one market in the current layout; with the older layout
        // it keeps the mirror.
        mirrorKeyPressures_ = !(marketID == kUnmirroredMarketID && codeVersion_ == kCodeVersion);
        // The bins may differ from the image the cache was built on.
        typeCacheBuilt_ = false;
    }

    {
        db::Table queues(kGlobal, "QUEUES.DB");
        queues.SetReadOnly(true);
        queues.Open();
        for (int q = 1; q <= kQueueCount; ++q) {
            // The key is the market ID followed by the queue number; a queue without a row is left
            // as it is.
            if (!queues.FindKey({db::Value(std::int64_t{marketID}), db::Value(std::int64_t{q})})) continue;
            TMarketQueue& queue = queues_[q - 1];
            queue.Name = "Q" + std::to_string(q) + " - " + queues.FieldByName("Name").AsString();
            queue.CCUIndex = static_cast<std::int32_t>(queues.FieldByName("CCU Index").AsInteger());
            queue.ValidActivationEvent = queues.FieldByName("Valid Activation Event").AsBoolean();
        }
    }

    // The first byte of the bin table decides the packing: below 16 each entry takes a whole byte,
    // otherwise two entries share one. A first byte of 0x21 thus means packed entries, 1 at
    // position 1 and 2 at position 2. This must be settled before GetTypeEntry is called on the
    // next line.
    byteMode_ = image_[kBinTable] < 16;
    defaultBinMask_ = BinMask(GetTypeEntry(31));

    if (!exists) {
        if (reportMissing)
            SetRecommendedCodeVersions(marketKey);
        else
            MarketFileFound = false;
    }
}

void TMarketPlaceDefinition::SaveFile(const std::filesystem::path& fileName, int size) const {
    // Checked before the span is formed, which would otherwise reach past the image.
    if (size < 1 || size > kImageSize)
        throw std::out_of_range("A market definition holds 1 to 1024 bytes, not " + std::to_string(size));
    fs::WriteFileAtomic(fileName,
                        std::span<const std::uint8_t>(image_.data(), static_cast<std::size_t>(size)));
}

void TMarketPlaceDefinition::SaveFile(const std::filesystem::path& fileName) const {
    // size_ is set by reading a file, so a definition with nothing read, or read from an empty
    // file, has no length to save. The two cases get different texts.
    if (size_ < 1) {
        const std::string source = loadedFrom_.empty() ? std::string("no file was read")
                                                       : "the file '" + loadedFrom_.string() + "' is empty";
        throw std::runtime_error("The market definition" + (marketName_.empty() ? "" : " of " + marketName_) +
                                 " holds nothing to save to '" + fileName.string() + "': " + source + ".");
    }
    SaveFile(fileName, size_);
}

bool TMarketPlaceDefinition::TestBit(int value, int bit) {
    // The value is cut to eight bits, so bit 8 is accepted but yields false. For the value 5, bits
    // 0 and 2 are set.
    return bit >= 0 && bit <= 8 && ((value & 0xFF) >> bit & 1) != 0;
}

// Positions start at 1, and one outside the table gives 0. The limits work out to 128 entries of a
// byte each, or 263 packed ones.
int TMarketPlaceDefinition::GetTypeEntry(int position) const {
    if (position < 1) return 0;
    if (byteMode_) {
        if (position + 7 <= 135) return image_[kBinTable + position - 1];
        return 0;
    }
    if (position + 7 > 270) return 0;
    // Positions 7 and 8 both fall on byte 3 of the table, since 6 / 2 and 7 / 2 are both 3; the
    // odd position takes the low half and the even one the high half.
    const std::uint8_t b = image_[kBinTable + (position - 1) / 2];
    return position % 2 == 1 ? (b & 0x0F) : (b >> 4);
}

// The bins run against the bit order: bin 1 is the highest of four bits and bin 4 the lowest. Any
// other bin gives an empty mask.
std::uint8_t TMarketPlaceDefinition::BinMask(int bin) {
    switch (bin) {
        case 1:
            return 8;
        case 2:
            return 4;
        case 3:
            return 2;
        case 4:
            return 1;
        default:
            return 0;
    }
}

void TMarketPlaceDefinition::BuildTypeCache() {
    db::Table types(kGlobal, "DEV_TYPE.DB");
    types.SetReadOnly(true);
    types.Open();
    for (types.First(); !types.Eof(); types.Next()) {
        const std::int64_t tav = types.FieldByName("Tav Index").AsInteger();
        if (tav < 1 || tav > kTypeCacheSize) continue;
        const std::int64_t ccu = types.FieldByName("CCU Index").AsInteger();
        // CCU Index counts from 0 and table positions from 1, hence the + 1. The range is tested
        // before the narrowing to int, so a huge index cannot wrap onto a valid position.
        const int entry = ccu < 0 || ccu >= kImageSize ? 0 : GetTypeEntry(static_cast<int>(ccu) + 1);
        // When several rows share a Tav Index, the last one read decides the bin.
        typeCache_[static_cast<std::size_t>(tav)] = static_cast<std::uint8_t>(entry);
    }
    typeCacheBuilt_ = true;
}

int TMarketPlaceDefinition::GetTypeBin(int tavIndex) {
    // Built once: a definition whose bins are all 0 would otherwise walk DEV_TYPE.DB on every call.
    if (!typeCacheBuilt_) BuildTypeCache();
    // Only 2 to 254 have a bin; the values at both ends give 0 even if DEV_TYPE.DB has a row for
    // them.
    if (tavIndex < 2 || tavIndex > 254) return 0;
    return typeCache_[static_cast<std::size_t>(tavIndex)];
}

int TMarketPlaceDefinition::LookupTavIndex(int cabinet, int slot, int address,
                                           std::string_view functionFlag) {
    db::Table& t = *objectTable_;
    // The table object is reused between calls, so a filter left on it could hide the row sought.
    t.SetFiltered(false);
    t.SetFilter("");
    t.Open();
    int result = 0;
    try {
        t.First();
        // The result stays 0 when the table lacks the field or no row has this cabinet, slot,
        // address and function flag.
        if (t.FindField("Tav Index") &&
            t.FindKey({db::Value(std::int64_t{cabinet}), db::Value(std::int64_t{slot}),
                       db::Value(std::int64_t{address}), db::Value(std::string(functionFlag))}))
            result = static_cast<int>(t.FieldByName("Tav Index").AsInteger());
    } catch (...) {
        // Closed on the failing path too, so that the table is not left open between calls.
        t.Close();
        throw;
    }
    t.Close();
    return result;
}

void TMarketPlaceDefinition::SetByte171And391(std::int64_t value) {
    // Both bytes take the same value and must stay equal; a negative value changes neither.
    SetByteValue(kByte171, value);
    SetByteValue(kPhysicalCfgIndex, value);
}

void TMarketPlaceDefinition::SetDateFormat(std::int64_t value) {
    // Together with SetByteValue, which ignores negatives, this admits 0, 1 and 2; other values
    // leave the format unchanged.
    if (value > 2) return;
    SetByteValue(kDateFormat, value);
}

int TMarketPlaceDefinition::GetKeyPressure(int key) const {
    if (key < 1 || key > 7) return 0;
    return image_[kKeyPressure1 + key - 1];
}

void TMarketPlaceDefinition::SetKeyPressure(int key, std::int64_t value) {
    if (key < 1 || key > 7 || value < 0) return;
    SetByteValue(kKeyPressure1 + key - 1, value);
    // Keys 1 to 4 also have an older place, where they stand on every second byte: key 3 goes to
    // offset 4 from the first. Keys 5 to 7 have no such copy.
    if (key <= 4 && mirrorKeyPressures_) SetByteValue(kOldKeyPressure1 + 2 * (key - 1), value);
}

int TMarketPlaceDefinition::GetKeyAccessLevel(int key) const {
    if (key < 1 || key > 4) return 0;
    return image_[kKeyAccessLevel1 + key - 1];
}

void TMarketPlaceDefinition::SetKeyAccessLevel(int key, std::int64_t value) {
    if (key < 1 || key > 4) return;
    SetByteValue(kKeyAccessLevel1 + key - 1, value);
}

bool TMarketPlaceDefinition::GetZoneResoundInhibit() const {
    // The bytes are added as ints, so 255 and 1 make 256 and do not wrap to 0; either byte alone
    // is enough for true.
    return image_[kZoneResoundInhibit] + image_[kZoneResoundInhibit + 1] != 0;
}

void TMarketPlaceDefinition::SetZoneResoundInhibit(bool flag) {
    image_[kZoneResoundInhibit] = 0;
    image_[kZoneResoundInhibit + 1] = flag ? 1 : 0;
}

std::uint32_t TMarketPlaceDefinition::GetASCancelDelay() const {
    // Each byte is widened before its shift, because a byte of 128 or more shifted by 24 as a
    // signed int would reach the sign bit.
    return static_cast<std::uint32_t>(image_[kASCancelDelay]) << 24 |
           static_cast<std::uint32_t>(image_[kASCancelDelay + 1]) << 16 |
           static_cast<std::uint32_t>(image_[kASCancelDelay + 2]) << 8 | image_[kASCancelDelay + 3];
}

void TMarketPlaceDefinition::SetASCancelDelay(std::int64_t value) {
    if (value < 0) return;
    // Only the low 32 bits are kept. A delay of 300 is stored as the bytes 0, 0, 1, 44.
    const auto v = static_cast<std::uint32_t>(value);
    image_[kASCancelDelay] = static_cast<std::uint8_t>(v >> 24);
    image_[kASCancelDelay + 1] = static_cast<std::uint8_t>(v >> 16);
    image_[kASCancelDelay + 2] = static_cast<std::uint8_t>(v >> 8);
    image_[kASCancelDelay + 3] = static_cast<std::uint8_t>(v);
}

void TMarketPlaceDefinition::SetImageByte(int offset, std::uint8_t value) {
    if (offset < 0 || offset >= kImageSize)
        throw std::out_of_range("No byte " + std::to_string(offset) + " in a market definition");
    image_[static_cast<std::size_t>(offset)] = value;
    // A write inside the bin table makes the cached bins stale; the next GetTypeBin call builds
    // them again. The byte at kBuzzerReminderHi is already outside the table.
    if (offset >= kBinTable && offset < kBuzzerReminderHi) typeCacheBuilt_ = false;
}

const TMarketQueue& TMarketPlaceDefinition::Queue(int number) const {
    // Queue numbers run from 1, as in QUEUES.DB, while the array starts at 0.
    if (number < 1 || number > kQueueCount)
        throw std::out_of_range("No queue " + std::to_string(number) + " in a market definition");
    return queues_[static_cast<std::size_t>(number - 1)];
}

void TMarketPlaceDefinition::SetByteValue(int offset, std::int64_t value) {
    // A negative value means no change. A value above 255 keeps its low byte, so 300 is stored as
    // 44. The offset is not checked here, so callers must pass one inside the image.
    if (value < 0) return;
    image_[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(value);
}

void TMarketPlaceDefinition::SetWordValue(int offset, std::int64_t value) {
    if (value < 0) return;
    // High byte first: 300 becomes 1 and 44. The word also uses offset + 1, which must lie inside
    // the image too.
    image_[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(value >> 8);
    image_[static_cast<std::size_t>(offset) + 1] = static_cast<std::uint8_t>(value);
}

}  // namespace qor::core
