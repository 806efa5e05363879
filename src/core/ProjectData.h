// The settings of the open project, held in the one global TProjectData: name, version and revision,
// the market (edition) the project is built for with its key bit and reference data, the primary and
// secondary languages with their LCD fonts, the time-synchronisation settings, a few project options
// and the working marks of the open project (modified, compile required).
//
// The main window creates the instance at start-up and frees it at close; opening, creating,
// converting or re-parameterising a project reloads it from the project's tables (LoadFromProject).
// Every subsystem reads it; the configuration forms set Modified. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/market/Marketplace.h"

namespace qor::core {

// The font a language's panel texts are shown and edited with.
struct TLCDFont {
    std::string Name = "Arial";
    std::int32_t Size = 9;
    std::int32_t Charset = 1;  // the character set number of FONT.DB "Font Charset" (1: the default)
};

struct TProjectLanguage {
    std::string Name;  // LANGINFO.DB "LanguageName"
    std::int32_t LGID = 0;
    TLCDFont Font;
    bool BiDi = false;
    bool PrependAddress = true;
};

class TProjectData {
  public:
    // Port types whose change never touches the time-synchronisation port.
    static bool IsTimeNeutralPortType(std::int32_t portType);

    // Creates the two languages and an empty marketplace, EditionNumber 0, then Clear.
    TProjectData();
    ~TProjectData();
    TProjectData(const TProjectData&) = delete;
    TProjectData& operator=(const TProjectData&) = delete;

    // Back to the defaults of "no project". The languages, the marketplace and the fields that are not
    // the open project's (AllowDBConversion, AllowDisables, AppTitle, ProjectIdentifier, VunTestTime,
    // EditionNumber) keep their values.
    void Clear();

    // A bit of 0 or less counts as 1; the mask is 1 shifted left by (bit - 1) modulo 32.
    void SetDeviceBit(std::int32_t bit);
    std::int32_t DeviceBit() const { return deviceBit_; }
    std::uint32_t MarketKeyMask() const { return marketKeyMask_; }

    // Reloads the settings from the project tables in `projectDir` (normally the path of TAV_WORK) and
    // the library tables of the installation `rootDir` (the path of TAV). Without PV_PROJ.DB nothing
    // changes. Rows that are missing leave their fields as they were; a missing table or field raises,
    // with the fields read so far already changed. `reportMissing` is handed to the market definition
    // loader: a missing definition file then writes the market's recommended code versions into the
    // cabinets.
    void LoadFromProject(const std::filesystem::path& rootDir, const std::filesystem::path& projectDir,
                         bool reportMissing);

    // Replaces the marketplace by market `marketID` (0 counts as 1), loaded, with the project's
    // languages set and the LCD models in use by the project (TAV_WORK) marked. False after any failure,
    // with the old marketplace already gone.
    bool SetMarketplace(std::int32_t marketID);

    // Called before a cabinet port's type changes. True when the change must be undone: the port is
    // the project's time-synchronisation port and the user declined to give it up. Giving it up makes
    // the panel display the time source again, here and in PV_PROJ.DB of TAV_WORK.
    bool ConfirmTimePortChange(std::int32_t portType, std::int32_t portAddress);

    // The market kinds, by the marketplace's MARKET.DB "Market Place ID".
    bool IsMarket3or4() const { return MarketIs(3) || MarketIs(4); }
    bool IsMarket5() const { return MarketIs(5); }
    bool IsMarket6or7() const { return MarketIs(6) || MarketIs(7); }
    bool IsMarket10() const { return MarketIs(10); }
    bool IsMarket11() const { return MarketIs(11); }
    bool IsMarket12or13() const { return MarketIs(12) || MarketIs(13); }

    // The market's reference data; never null.
    TMarketplace& Marketplace() const { return *marketplace_; }
    // Frees the reference data of the closed project: an empty marketplace takes its place, so the
    // next load reads the market again whatever its name.
    void FreeCollections();

    TProjectLanguage PrimaryLanguage;
    TProjectLanguage SecondaryLanguage;

    bool AllowSoftShort = false;
    std::int32_t LOID = 0;
    bool Bilingual = false;
    bool Modified = false;
    bool CompileRequired = false;
    // The next Compile runs the pre-compile checks first (the main window's mark, which the compile
    // command reads and clears); true again after Clear.
    bool PrecompileRequired = true;
    bool AllowDBConversion = false;  // not reset by Clear
    bool ConversionFlag = false;
    bool AutoTroubleZones = false;
    bool AllowDisables = false;  // not reset by Clear
    bool PostCommTimeCheck = false;
    bool MarketOption = false;
    std::string AppTitle;  // not reset by Clear
    std::string ProjectName;
    std::string VersionNumber;
    std::string ProjectDir;
    std::string Password;
    std::string ProjectIdentifier;  // not reset by Clear
    std::string TimeZoneName;
    std::uint8_t SystemTimeSource = 0;  // 0: the panel display is the time source
    std::int32_t FeedbackResponse = 10;
    std::int32_t TimeZoneBias = 0;
    std::int32_t TimePortAddress = 0;  // cabinet * 100 + port; 0 none
    std::int32_t IgnoreTimeDifference = 10;
    std::int32_t Revision = 1;
    bool TimeDifferenceFound = false;
    bool SkipTimeSynch = false;
    std::int32_t VunTestTime = 0;    // not reset by Clear
    std::int32_t EditionNumber = 0;  // set once at start-up; not reset by Clear
    // Identifies the installation to the modules it downloads to (the installation number); set once at
    // start-up, not reset by Clear.
    std::uint32_t DownloadProgramNumber = 0;

  private:
    bool MarketIs(std::int32_t id) const { return marketplace_->MarketplaceID == id; }
    // A fresh marketplace of that market, loaded, with the project's languages set.
    void LoadMarketplace(std::int32_t marketID);

    std::int32_t deviceBit_ = 1;
    std::uint32_t marketKeyMask_ = 1;
    std::unique_ptr<TMarketplace> marketplace_;
};

// The one global instance: created by the main window at start-up, freed when it closes.
TProjectData& CreateProjectData();
void FreeProjectData();
bool ProjectDataExists();
// Throws std::logic_error while there is none.
TProjectData& ProjectData();

}  // namespace qor::core
