// Pieces of the panel display data: the data types and structures of the panel's data (sizes and
// field offsets by name), the user-interface images prepared for each layout and version, and the
// message-id ranges that select a layout's texts.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/PanelTextTables.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"

namespace qor::core {

class EDisplayDataError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct T_DATATYPE {
    std::string Name;
    std::uint8_t ID = 0;  // 100 ('d') marks a structure
    std::int32_t Size = 0;
    bool Signed = false;
};

inline constexpr std::uint8_t kStructureTypeID = 100;

// DTYPES.DB and STRUCTS.DB of a database (alias TAV_MLS), read once.
class T_UIDATATYPES {
  public:
    explicit T_UIDATATYPES(std::string databaseName = "TAV_MLS",
                           db::Session& session = db::Session::Default());

    std::int32_t Count() const { return static_cast<std::int32_t>(types_.size()); }
    const T_DATATYPE& At(std::int32_t i) const { return types_.at(static_cast<std::size_t>(i)); }
    // The ID of the first type of that exact name, 255 when none.
    std::uint8_t GetDatatypeID(std::string_view name) const;
    // Count x the type's size (a structure: the sum of its fields); 0 for an unknown name. A structure
    // that contains itself raises EDisplayDataError.
    std::int64_t GetTypeSize(std::string_view name, std::int64_t count) const;
    // The offset of a field in a structure; -1 when it is not a structure or has no such field.
    std::int64_t GetFieldOffset(std::string_view structName, std::string_view fieldName) const;

  private:
    struct StructField {
        std::string field, datatype;
        std::int64_t quantity = 0;
    };
    const T_DATATYPE* Find(std::string_view name) const;
    std::int64_t SizeOf(std::string_view name, std::int64_t count, int depth) const;

    std::string databaseName_;
    std::vector<T_DATATYPE> types_;
    std::map<std::string, std::vector<StructField>, std::less<>> structs_;
};

// One user-interface image ("Contents" of UICFG.DB): records of kind, name and data; kind 9 with data
// marks an entry whose data offset and name are kept.
class T_RELOCOBJ {
  public:
    // Raises EDisplayDataError for a record that runs past the end of the object.
    explicit T_RELOCOBJ(const std::vector<std::uint8_t>& contents);

    const std::vector<std::uint8_t>& Image() const { return image_; }
    std::int32_t GetEntryCount() const { return static_cast<std::int32_t>(offsets_.size()); }
    std::int64_t GetEntryOffset(std::int32_t index) const;
    const std::string& GetEntryName(std::int32_t index) const {
        return names_.at(static_cast<std::size_t>(index));
    }
    // The 32-bit big-endian value at the entry's offset; 0 for no such entry or fewer than 4 bytes there.
    std::uint32_t GetEntryValue(std::int32_t index) const;
    // Writes the image at the stream's end rounded up to 2 (4) bytes, zero-filled; returns that position.
    std::int64_t AppendWordAligned(std::iostream& stream) const { return AppendAligned(stream, 2); }
    std::int64_t AppendDWordAligned(std::iostream& stream) const { return AppendAligned(stream, 4); }

  private:
    std::int64_t AppendAligned(std::iostream& stream, int alignment) const;
    std::vector<std::uint8_t> image_;
    std::vector<std::int64_t> offsets_;
    std::vector<std::string> names_;
};

// The message-id ranges of a UI version and layout (VersionAlias.DB and MsgIDMap.DB of `databaseName`).
// nullopt after the error box "Missing VersionAlias" or "Missing MsgIDMap": the texts are then
// selected without ranges.
using MsgIDRanges = std::vector<std::pair<std::int64_t, std::int64_t>>;
std::optional<MsgIDRanges> BuildMsgIDRanges(std::string_view uiVersion, std::int64_t loid,
                                            std::string_view databaseName = "TAV_MLS",
                                            db::Session& session = db::Session::Default());

// The UICFG.DB version text an LCD model's images are stored under: "X" + version for models 179 and 186.
std::string UIConfigVersion(std::int32_t displayModel, std::string_view uiVersion);
// The model a display data describes: 65 when given as 0.
inline std::int32_t DisplayModelOf(std::int32_t model) { return model == 0 ? 65 : model; }
// After which image rows the progress handler is called: every multiple of rowCount div 10 (every row
// when that is 0).
bool IsImageProgressRow(std::int64_t rowsRead, std::int64_t rowCount);

// The cabinets of the open project (DOV.DB of `workDatabase`) grouped by the LCD model of their
// display at address 32 ("Param 1"), in the order met; cabinets without such a display but with the
// slot-1 row of function flag 'A' join the first group. `stop`, when given, is asked once the displays
// are grouped and again at the end; true leaves the remaining cabinets out.
struct DisplayGroup {
    std::int32_t displayModel = 0;
    T_ValueList cabinets{};
};
std::vector<DisplayGroup> GroupCabinetsByDisplay(std::string_view workDatabase = "TAV_WORK",
                                                 const std::function<bool()>& stop = {},
                                                 db::Session& session = db::Session::Default());

// The message type of the panel display's texts in Translat.DB.
inline constexpr std::int32_t kDisplayTextsMsgType = 4;

// The texts of one message type (the panel display's by default), layout and language from Translat.DB
// (`table`, open, or closed to be opened for this read only), within the message-id ranges when there are
// any, in table order, encoded in Windows code page `codePageID`.
void LoadDisplayTexts(T_TextStringTable& texts, db::Table& table, std::int64_t loid, std::int32_t lgid,
                      const std::optional<MsgIDRanges>& ranges, std::int32_t codePageID = 0,
                      std::int32_t msgType = kDisplayTextsMsgType);

// The user-interface images of a layout, UI version and LCD model (UICFG.DB of `databaseName`). No
// row: the error box "Error: Unable to locate UICFG data for ..." and no images. `progress` is called
// after every tenth part of the rows; true stops the reading.
std::vector<std::unique_ptr<T_RELOCOBJ>> LoadUIImages(std::int64_t loid, std::string_view uiVersion,
                                                      std::int32_t displayModel,
                                                      const std::function<bool()>& progress = {},
                                                      std::string_view databaseName = "TAV_MLS",
                                                      db::Session& session = db::Session::Default());

class TLanguage;

struct DisplayDataRequest {
    std::string uiVersion{};
    std::int32_t displayModel = 0;  // as given: 0 stands for 65, 179 and 186 take the "X" images
    std::int32_t cabinet = 0;
    std::int64_t loid = 0;
    const TLanguage* primary = nullptr;
    const TLanguage* secondary = nullptr;
    bool bilingual = false;
    std::function<bool()> onProgress{};     // true asks to stop reading images
    std::string mlsDatabase = "TAV_MLS";    // Translat, VersionAlias, MsgIDMap, UICFG
    std::string workDatabase = "TAV_WORK";  // OBJECT.DB of the project
};

// What one LCD model of the project's cabinets needs: its texts in one or two languages, the font
// they are drawn with (double-byte characters re-encoded) or the Windows-to-DOS map, and the images.
class T_UIDisplayData {
  public:
    // Raises EFontTableError when the primary language has no glyph set for the model.
    explicit T_UIDisplayData(const DisplayDataRequest& request,
                             db::Session& session = db::Session::Default());
    ~T_UIDisplayData();

    std::int32_t DisplayModel() const { return displayModel_; }
    bool IsDisplayModel(std::int32_t model) const { return displayModel_ == DisplayModelOf(model); }
    bool HasCabinet(std::int32_t cabinet) const { return cabinets_.Contains(cabinet); }
    void AddCabinet(std::int32_t cabinet) { cabinets_.AddValue(cabinet); }
    bool Bilingual() const { return bilingual_; }
    // 0: the primary texts, 1: the secondary ones (bilingual only), else null.
    T_TextStringTable* GetTextTable(std::int32_t index);
    const T_WORDArray& UsedChars() const { return usedChars_; }
    const T_FontTable& FontTable() const { return *fontTable_; }
    // For the builders that re-encode further texts (object messages) into this display's font: a text
    // re-encoded there may add characters to both.
    T_WORDArray& MutableUsedChars() { return usedChars_; }
    T_FontTable& MutableFontTable() { return *fontTable_; }
    const std::vector<std::unique_ptr<T_RELOCOBJ>>& Images() const { return images_; }

  private:
    std::int32_t displayModel_;
    T_ValueList cabinets_;
    bool bilingual_;
    T_TextStringTable primaryTexts_, secondaryTexts_;
    T_WORDArray usedChars_;
    std::unique_ptr<T_FontTable> fontTable_;
    std::vector<std::unique_ptr<T_RELOCOBJ>> images_;
};

class TMarketplace;
class TProjectData;

// What the common data takes of the open project's settings.
struct UICommonSettings {
    std::string projectName{};
    const TMarketplace* marketplace = nullptr;  // its primary and secondary languages are used
    bool bilingual = false;
    std::int32_t primaryLGID = 0;
    std::int32_t secondaryLGID = 0;
    std::int64_t loid = 0;
};
UICommonSettings UICommonSettingsOf(const TProjectData& project);

// Where the common data reads: the language tables and the project's tables.
struct UIDatabases {
    std::string mls = "TAV_MLS";
    std::string work = "TAV_WORK";
};

// The display data of the open project's CPU databases: one T_UIDisplayData per LCD model of the
// cabinets' displays (DOV.DB at address 32, "Param 1"), cabinets without a display joining the first,
// and the panel's data types. Built once per database conversion; nothing is written to the tables.
class T_UICommonData {
  public:
    // `onProgress` (may be empty) is asked while the display data are built; true stops the reading
    // of images and the assignment of further cabinets. Raises EFontTableError when the primary
    // language has no glyph set for a display's model.
    T_UICommonData(const UICommonSettings& settings, std::string_view uiVersion,
                   std::function<bool()> onProgress = {}, const UIDatabases& databases = UIDatabases(),
                   db::Session& session = db::Session::Default());
    // From the global project settings (TProjectData).
    explicit T_UICommonData(std::string_view uiVersion, std::function<bool()> onProgress = {});
    ~T_UICommonData();

    // The display data serving the cabinet, null when none does.
    T_UIDisplayData* FindDisplayData(std::int32_t cabinet) const;
    const std::vector<std::unique_ptr<T_UIDisplayData>>& DisplayDataList() const { return displayData_; }
    const T_UIDATATYPES& DataTypes() const { return *dataTypes_; }
    const std::string& ProjectName() const { return projectName_; }
    bool Bilingual() const { return bilingual_; }
    std::int32_t PrimaryLGID() const { return primaryLGID_; }
    std::int32_t SecondaryLGID() const { return secondaryLGID_; }
    const TLanguage* PrimaryLanguage() const { return primary_; }
    const TLanguage* SecondaryLanguage() const { return secondary_; }

  private:
    std::string projectName_;
    bool bilingual_ = false;
    std::int32_t primaryLGID_ = 0, secondaryLGID_ = 0;
    const TLanguage* primary_ = nullptr;
    const TLanguage* secondary_ = nullptr;
    std::unique_ptr<T_UIDATATYPES> dataTypes_;
    std::vector<std::unique_ptr<T_UIDisplayData>> displayData_;
};

}  // namespace qor::core
