// What the "Customize Q-Tav Environment" dialog edits: the installation's preferences of NEWPREFS.DB
// (read when the dialog opens, written by OK only), the user's own choice of an outside rules editor,
// the serial ports of this machine for the default port, and the reset of the saved window placements.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "platform/ini/IniFile.h"
#include "workspace/OutsideEditor.h"

namespace qor::workspace {

inline constexpr int kPreferencesHelpContext = 141;

// The check boxes' preferences.
inline constexpr std::array<std::string_view, 23> kPreferenceFlags = {"AutoLoadLastProject",
                                                                      "IgnoreRuleWarnings",
                                                                      "WarnAboutLoopMismatch",
                                                                      "SelectLoopStayResident",
                                                                      "WarnAboutWipedDisks",
                                                                      "AudioDeleteWarning",
                                                                      "ClearCommActions",
                                                                      "IgnoreCorrelationWarnings",
                                                                      "IgnoreTAPWarnings",
                                                                      "DOVTreeView",
                                                                      "FillRails",
                                                                      "AutoConfigTOLK",
                                                                      "AutoConfigBEMR",
                                                                      "AutoConfigIDC84",
                                                                      "AutoConfigOPS",
                                                                      "AutoConfigAMP",
                                                                      "AutoConfigDisplay",
                                                                      "AUTOCONFIGPARLON",
                                                                      "AutoConfigVUND",
                                                                      "AutoStartEnabled",
                                                                      "UploadBEMROnMapping",
                                                                      "ComTraceOn",
                                                                      "LowBattery"};
// The radio groups and the auto-continue list: an item index, -1 for none.
inline constexpr std::array<std::string_view, 5> kPreferenceChoices = {
    "UpdateMicroCode", "AfterMicroCodeUpdate", "AfterRuleSpecial", "AutoContinueNextModule", "DOVLabels"};

inline constexpr std::array<std::string_view, 6> kBaudRates = {"1200", "2400",  "4800",
                                                               "9600", "19200", "38400"};

// FONT.DB (TAV_GLOBAL): one row per panel language, with the language's name (LANGINFO.DB of TAV_MLS).
struct LanguageFont {
    int languageId = 0;
    std::string language;
    core::TLCDFont font;
};
std::vector<LanguageFont> ReadLanguageFonts(db::Session& session = db::Session::Default());

struct PreferenceValues {
    std::map<std::string, bool, std::less<>> flags;   // every check box
    std::map<std::string, int, std::less<>> choices;  // item indexes, -1 for none
    int changedPseudoColor = 0;                       // a colour value (0xBBGGRR); -1 when missing
    std::string defaultComPort, defaultBaudRate, defaultCabinet;  // "" when none is chosen
    RulesEditorChoice rulesEditor;
    bool useDefaultEditor = true;  // no usable outside editor is chosen

    bool Flag(std::string_view key) const;
    int Choice(std::string_view key) const;
};

class PreferenceSettings {
  public:
    // `userIni`: the user's TAV.INI (the outside editor's choice).
    PreferenceSettings(ini::IniFile& userIni, db::Session& session = db::Session::Default());

    // LoadSettings: the stored values with the dialog's defaults for missing ones.
    PreferenceValues Load() const;
    // SaveSettings (OK): every preference; the outside editor only when it names a usable program,
    // else both of its values empty. With `shown` (the values as the dialog showed them on opening),
    // only the preferences that differ from it are written.
    void Save(const PreferenceValues& values, const PreferenceValues* shown = nullptr) const;
    // The "Cabinet Type" of every CABTYPE.DB row in table order.
    std::vector<std::string> CabinetTypes() const;
    // The cabinet type a new project's first cabinet gets while no "DefaultCabinet" is stored: the first
    // by "View Order"; "" without cabinet types.
    std::string ProgramDefaultCabinet() const;

    using LanguageFont = workspace::LanguageFont;
    std::vector<LanguageFont> LanguageFonts() const { return ReadLanguageFonts(session_); }
    // Writes the font into the language's row at once (whatever button ends the dialog); when it is the
    // open project's primary language, the project's font follows.
    void SetLanguageFont(int languageId, const core::TLCDFont& font) const;

  private:
    ini::IniFile& userIni_;
    db::Session& session_;
};

// The font page's character grid: the character code of cell (column, row), 32 columns and 7 rows
// from 33; 0 (an empty cell) from 253 on.
int FontGridCharacter(int column, int row);

// "Reset default window sizes & positions": removes the placement store; false when it was not there.
bool ResetFormPlacements(const std::filesystem::path& formsIni);

}  // namespace qor::workspace
