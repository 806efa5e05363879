// The keypad user-interface image KUI.bin in the WORK folder: the menus and texts of the keypad
// displays, built once for the project's keypad layout (display model 65) in the form of the CPU image's
// user-interface configuration (cpuimage/UIConfigHeader.h). The keypad-display databases copy it
// unchanged at a fixed address of their files, so every address inside is absolute, computed from the
// start address the caller gives.
//
// What differs from the CPU's: one layout for the whole project (the market's LOID; a market of LOID 3
// uses layout 1 in one language), the keypad texts (TRANSLAT.DB message type 5, no message-id ranges),
// the images stored under the version text "K" + the keypad data version (UICFG.DB "UI Version"), and
// the count of the character translation, which is doubled for a single-byte font.
//
// The image is written aside and replaces the old KUI.bin only when whole: missing UICFG.DB rows, a bad
// structure index or a file that cannot be created stop the build with their message, and a cancel
// (the progress callback answering true) leaves the old file as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/PanelTextTables.h"
#include "platform/db/Session.h"

namespace qor::core {
class T_RELOCOBJ;
class T_UIDATATYPES;
class TLanguage;
class TProjectData;
}  // namespace qor::core

namespace qor::fs {
class AtomicFile;
}

namespace qor::paneldb {

inline constexpr const char* kKuiFileName = "KUI.bin";
inline constexpr std::int32_t kKeypadDisplayModel = 65;
inline constexpr std::int32_t kKeypadTextsMsgType = 5;

// Asked while the image is built; true asks the build to stop.
using KuiProgress = std::function<bool()>;

// "K" + the newest keypad user-interface data version (data type 18) compatible with cabinet 1's keypad
// display code; "K01.00.00" when none is.
std::string GetKuiVersionText(db::Session& session = db::Session::Default());
// KUI.bin of the WORK folder (found without regard to case; this spelling when there is none).
std::filesystem::path KuiImagePath(db::Session& session = db::Session::Default());

// What the image takes of the open project.
struct KUISettings {
    std::string projectName;
    std::string marketName;
    std::int32_t marketID = 0;
    bool bilingual = false;
    std::int32_t primaryLGID = 0;
    std::int32_t secondaryLGID = 0;
    std::int64_t loid = 0;
    const core::TLanguage* primary = nullptr;
    const core::TLanguage* secondary = nullptr;
};
KUISettings KUISettingsOf(const core::TProjectData& project);

// The layout's texts, font, character translation and structure images.
class T_KUIDisplayData {
  public:
    // Raises when the layout has no images under the version text, or when the primary language has
    // no font for the keypad display. A progress answer of true while the images are read stops the
    // reading: Cancelled() is then true.
    T_KUIDisplayData(std::int64_t layout, bool bilingual, const core::TLanguage& primary,
                     const core::TLanguage* secondary, const std::string& versionText,
                     const KuiProgress& progress, db::Session& session);
    ~T_KUIDisplayData();

    std::int64_t Layout() const { return layout_; }
    bool Bilingual() const { return bilingual_; }
    const core::T_TextStringTable& PrimaryTexts() const { return primaryTexts_; }
    const core::T_TextStringTable& SecondaryTexts() const { return secondaryTexts_; }
    const core::T_WORDArray& Translation() const { return translation_; }
    const core::T_FontTable& FontTable() const { return *fontTable_; }
    const std::vector<std::unique_ptr<core::T_RELOCOBJ>>& Images() const { return images_; }
    bool Cancelled() const { return cancelled_; }

  private:
    std::int64_t layout_;
    bool bilingual_;
    core::T_TextStringTable primaryTexts_, secondaryTexts_;
    core::T_WORDArray translation_;
    std::unique_ptr<core::T_FontTable> fontTable_;
    std::vector<std::unique_ptr<core::T_RELOCOBJ>> images_;
    bool cancelled_ = false;
};

class T_KUICommonData {
  public:
    T_KUICommonData(const KUISettings& settings, const std::string& versionText, const KuiProgress& progress,
                    db::Session& session = db::Session::Default());
    ~T_KUICommonData();

    std::int64_t Layout() const { return layout_; }
    bool Bilingual() const { return bilingual_; }
    const core::TLanguage* PrimaryLanguage() const { return primary_; }
    const core::TLanguage* SecondaryLanguage() const { return bilingual_ ? secondary_ : nullptr; }
    const core::T_UIDATATYPES& DataTypes() const { return *dataTypes_; }
    const T_KUIDisplayData& DisplayData() const { return *displayData_; }
    bool Cancelled() const { return cancelled_; }

  private:
    std::int64_t layout_ = 0;
    bool bilingual_ = false;
    const core::TLanguage* primary_ = nullptr;
    const core::TLanguage* secondary_ = nullptr;
    std::unique_ptr<core::T_UIDATATYPES> dataTypes_;
    std::unique_ptr<T_KUIDisplayData> displayData_;
    bool cancelled_ = false;
};

class T_KUIConfigHeader {
  public:
    T_KUIConfigHeader(const T_KUICommonData& commonData, const std::string& versionText, std::uint32_t start);
    // The image's bytes, its first byte at the start address; nothing when the progress callback asks
    // to stop first.
    std::optional<std::vector<std::uint8_t>> WriteToOutput(const KuiProgress& progress) const;

  private:
    const T_KUICommonData& commonData_;
    std::uint32_t version_;
    std::uint32_t start_;
};

// The file and its build.
class T_KUIStrm {
  public:
    // Reads the version text, prepares the file aside and the common data. A file that cannot be created
    // raises "Unable to proceed. The Tav is unable to create file: \r" + path.
    T_KUIStrm(const KUISettings& settings, KuiProgress progress,
              db::Session& session = db::Session::Default());
    ~T_KUIStrm();

    const std::string& VersionText() const { return versionText_; }
    // Writes the image for panel address `start` and puts it in place; false when the build was
    // cancelled (the old file stays).
    bool WriteImage(std::uint32_t start);

  private:
    KuiProgress progress_;
    std::string versionText_;
    std::unique_ptr<fs::AtomicFile> file_;
    std::unique_ptr<T_KUICommonData> commonData_;
};

// Builds KUI.bin for the open project with its first byte at panel address `start`: what the
// keypad-display databases call before they copy it. False when cancelled.
bool BuildKuiImage(std::uint32_t start, KuiProgress progress, db::Session& session = db::Session::Default());

}  // namespace qor::paneldb
