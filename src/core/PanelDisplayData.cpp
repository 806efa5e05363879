// Panel data types, user-interface images and message-id ranges.
#include "core/PanelDisplayData.h"

#include <algorithm>
#include <ostream>

#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "core/market/DosTranslations.h"
#include "core/market/Languages.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace {

// Structures nest a few levels; anything deeper is a structure that contains itself.
constexpr int kMaxStructDepth = 32;

// The caller must have checked that four bytes exist from `at`. The casts come before the shifts
// so that a high top byte does not run into the sign bit of an int. The bytes 10 01 00 00 (hex)
// give 0x110 = 272.
std::uint32_t LittleEndian32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The Windows code page a language's panel texts are written in: its own, else the default one.
std::int32_t PanelCodePage(const TLanguage& language) {
    return language.CodePageID != 0 ? language.CodePageID : kDefaultCodePageID;
}

void Error(const std::string& text) { ui::Prompt().MessageDlg(text, ui::MsgKind::Error, ui::MsgButton::OK); }

}  // namespace

// ------------------------------------------------------------------------------------ data types

T_UIDATATYPES::T_UIDATATYPES(std::string databaseName, db::Session& session)
    : databaseName_(std::move(databaseName)) {
    // This table is opened unconditionally, while STRUCTS.DB below may be absent. Without it
    // structs_ stays empty, so a structure type has size 0 and none of its fields has an offset.
    db::Table types(databaseName_, "DTYPES.DB", session);
    types.SetReadOnly(true);
    types.Open();
    for (types.First(); !types.Eof(); types.Next()) {
        T_DATATYPE t;
        t.Name = types.FieldByName("Datatype Name").AsString();
        t.ID = static_cast<std::uint8_t>(types.FieldByName("Datatype ID").AsInteger());
        t.Size = static_cast<std::int32_t>(types.FieldByName("Size").AsInteger());
        t.Signed = types.FieldByName("Signed").AsBoolean();
        types_.push_back(std::move(t));
    }
    types.Close();
    db::Table structs(databaseName_, "STRUCTS.DB", session);
    if (!structs.OpenReadOnlyIfExists()) return;
    // Fields are appended in the order the rows are read. GetFieldOffset adds up sizes in that
    // same order, so the row order is the memory layout of the structure.
    for (structs.First(); !structs.Eof(); structs.Next())
        structs_[structs.FieldByName("Name").AsString()].push_back(
            {structs.FieldByName("Field").AsString(), structs.FieldByName("Datatype").AsString(),
             structs.FieldByName("Quantity").AsInteger()});
    structs.Close();
}

// Names are compared exactly, case included, and the first of two equal names wins. The pointer
// leads into types_ and holds only as long as that vector is unchanged.
const T_DATATYPE* T_UIDATATYPES::Find(std::string_view name) const {
    for (const auto& t : types_)
        if (t.Name == name) return &t;
    return nullptr;
}

// 255 means an unknown name.
std::uint8_t T_UIDATATYPES::GetDatatypeID(std::string_view name) const {
    const T_DATATYPE* t = Find(name);
    return t ? t->ID : 255;
}

// A plain type is count times its size; a structure is count times the sum of its fields, each of
// which may be a structure again. With fields of 3 two-byte items and 1 four-byte item, one
// structure takes 6 + 4 = 10 bytes and five take 50. An unknown type adds 0 without an error.
std::int64_t T_UIDATATYPES::SizeOf(std::string_view name, std::int64_t count, int depth) const {
    const T_DATATYPE* t = Find(name);
    if (!t) return 0;
    if (t->ID != kStructureTypeID) return count * t->Size;
    // The outermost call has depth 0, so structures down to depth 32 are measured and depth 33
    // throws. Without this limit a structure that contains itself would recurse until the stack
    // ran out.
    if (depth > kMaxStructDepth)
        throw EDisplayDataError("Structure " + std::string(name) + " contains itself");
    std::int64_t sum = 0;
    auto it = structs_.find(name);
    if (it != structs_.end())
        for (const auto& f : it->second) sum += SizeOf(f.datatype, f.quantity, depth + 1);
    return count * sum;
}

std::int64_t T_UIDATATYPES::GetTypeSize(std::string_view name, std::int64_t count) const {
    return SizeOf(name, count, 0);
}

// The offset is the sum of the sizes of the fields before the wanted one, with no padding added:
// after fields of 6 and 4 bytes the third starts at 10. The result is -1 when the name is not a
// structure, has no field rows or lacks the field; 0 is a valid answer, that of the first field.
std::int64_t T_UIDATATYPES::GetFieldOffset(std::string_view structName, std::string_view fieldName) const {
    if (GetDatatypeID(structName) != kStructureTypeID) return -1;
    auto it = structs_.find(structName);
    if (it == structs_.end()) return -1;
    std::int64_t offset = 0;
    for (const auto& f : it->second) {
        if (f.field == fieldName) return offset;
        offset += GetTypeSize(f.datatype, f.quantity);
    }
    return -1;
}

// ------------------------------------------------------------------------------------ images

T_RELOCOBJ::T_RELOCOBJ(const std::vector<std::uint8_t>& b) {
    // The image is a run of records: a kind byte, a four-byte name length, the name, a four-byte
    // data length, the data. Both lengths are little-endian. The data parts are joined into
    // image_, and the records of kind 9 also become entries with a name and an offset.
    std::size_t at = 0;
    // `at` never passes the end of b, so the subtraction cannot wrap. Comparing with the bytes
    // that remain, rather than adding n to `at`, keeps a huge length from overflowing the sum.
    // Each read below relies on the check made just before it.
    auto need = [&](std::uint64_t n) {
        if (n > b.size() - at) throw EDisplayDataError("User-interface image ends inside a record");
    };
    while (at < b.size()) {
        const std::uint8_t kind = b[at++];
        need(4);
        const std::uint32_t nameLength = LittleEndian32(b, at);
        at += 4;
        need(nameLength);
        std::string name(b.begin() + static_cast<std::ptrdiff_t>(at),
                         b.begin() + static_cast<std::ptrdiff_t>(at + nameLength));
        at += nameLength;
        need(4);
        const std::uint32_t dataLength = LittleEndian32(b, at);
        at += 4;
        need(dataLength);
        // A record without data leaves nothing behind, not even an entry when its kind is 9, so
        // entry indexes count only the kind 9 records that have data.
        if (dataLength > 0) {
            if (kind == 9) {
                // Taken before the data is appended, so it is where this record's data will start.
                // If 10 bytes of other records came first, the entry's offset is 10. names_ and
                // offsets_ grow together and share their index.
                offsets_.push_back(static_cast<std::int64_t>(image_.size()));
                names_.push_back(std::move(name));
            }
            image_.insert(image_.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                          b.begin() + static_cast<std::ptrdiff_t>(at + dataLength));
        }
        at += dataLength;
    }
}

std::int64_t T_RELOCOBJ::GetEntryOffset(std::int32_t index) const {
    if (index < 0 || index >= GetEntryCount()) return -1;
    return offsets_[static_cast<std::size_t>(index)];
}

// Reads the first four bytes of the entry's data, most significant first, unlike the lengths in
// the records: 00 00 01 2C (hex) gives 300. A bad index, or an entry with fewer than four bytes up
// to the end of the image, gives 0, which looks the same as a stored zero.
std::uint32_t T_RELOCOBJ::GetEntryValue(std::int32_t index) const {
    std::int64_t at = GetEntryOffset(index);
    if (at < 0 || static_cast<std::uint64_t>(at) + 4 > image_.size()) return 0;
    auto p = static_cast<std::size_t>(at);
    return static_cast<std::uint32_t>(image_[p]) << 24 | static_cast<std::uint32_t>(image_[p + 1]) << 16 |
           static_cast<std::uint32_t>(image_[p + 2]) << 8 | image_[p + 3];
}

// Returns the position where the image starts in the stream; adding GetEntryOffset to it gives an
// entry's place there. The alignment must be above zero, as it is a divisor.
std::int64_t T_RELOCOBJ::AppendAligned(std::iostream& stream, int alignment) const {
    stream.seekp(0, std::ios::end);
    std::int64_t size = static_cast<std::int64_t>(stream.tellp());
    // Rounds up to the next multiple: size 13 with alignment 4 gives 16 / 4 * 4 = 16, so three
    // zero bytes are written. A size that is already a multiple gets none.
    std::int64_t p = (size + alignment - 1) / alignment * alignment;
    for (std::int64_t i = size; i < p; ++i) stream.put('\0');
    stream.write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    return p;
}

// ------------------------------------------------------------------------------------ message ids

std::optional<MsgIDRanges> BuildMsgIDRanges(std::string_view uiVersion, std::int64_t loid,
                                            std::string_view databaseName, db::Session& session) {
    // The ranges take two lookups: the version gives its translate map, and the map with the
    // layout gives the ranges. If either finds nothing, the user sees an error box and the caller
    // gets nullopt, never an empty list. LoadDisplayTexts takes nullopt as no limit, so every
    // message id of the layout and language is then loaded.
    db::Query alias(databaseName,
                    "SELECT \"Translate Map\" FROM \"VersionAlias.DB\" WHERE \"UI Version\" = ?", session);
    alias.SetParam(1, db::Value(uiVersion));
    alias.Open();
    if (alias.IsEmpty()) {
        alias.Close();
        Error("Missing VersionAlias");
        return std::nullopt;
    }
    alias.First();
    // Read before the query is closed, and only from the first row should several match. It stays
    // a db::Value, so it is bound to the second query without passing through text.
    const db::Value map = alias.Fields(0).AsValue();
    alias.Close();
    db::Query ranges(databaseName,
                     "SELECT \"Lower Msg ID Range\", \"Upper Msg ID Range\" FROM \"MsgIDMap.DB\" "
                     "WHERE \"Translate Map\" = ? AND \"LOID\" = ?",
                     session);
    db::BindValues(ranges, {map, db::Value(loid)});
    ranges.Open();
    MsgIDRanges result;
    for (ranges.First(); !ranges.Eof(); ranges.Next())
        result.emplace_back(ranges.Fields(0).AsInteger(), ranges.Fields(1).AsInteger());
    ranges.Close();
    if (result.empty()) {
        Error("Missing MsgIDMap");
        return std::nullopt;
    }
    return result;
}

std::string UIConfigVersion(std::int32_t displayModel, std::string_view uiVersion) {
    // The two large models have their own rows, marked by a leading X: "1.2" is looked up as
    // "X1.2".
    return (displayModel == objectkind::kLargeDisplay || displayModel == objectkind::kLargeDisplay2 ? "X"
                                                                                                    : "") +
           std::string(uiVersion);
}

// Picks about every tenth part of the rows. Of 250 rows the step is 25; with fewer than 20 the
// step is 1 and each row counts. The lower limit of 1 also prevents a division by zero.
bool IsImageProgressRow(std::int64_t rowsRead, std::int64_t rowCount) {
    const std::int64_t step = rowCount / 10 > 0 ? rowCount / 10 : 1;
    return rowsRead > 0 && rowsRead % step == 0;
}

// ------------------------------------------------------------------------------------ loaders

std::vector<DisplayGroup> GroupCabinetsByDisplay(std::string_view workDatabase,
                                                 const std::function<bool()>& stop, db::Session& session) {
    // Groups stand in the order their display model is first met, and that order matters: the
    // first group also takes the cabinets found by the second query.
    std::vector<DisplayGroup> groups;
    db::Query displays(workDatabase,
                       "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kParam1 +
                           " FROM \"DOV.DB\" WHERE \"Dov Address\" = 32",
                       session);
    displays.Open();
    for (displays.First(); !displays.Eof(); displays.Next()) {
        auto cabinet = static_cast<std::int32_t>(displays.Fields(0).AsInteger());
        auto model = static_cast<std::int32_t>(displays.Fields(1).AsInteger());
        // Both sides of the comparison go through DisplayModelOf, so different model numbers that
        // it maps to one value share a group.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const DisplayGroup& g) {
            return g.displayModel == DisplayModelOf(model);
        });
        // Adding to the vector may move its elements, so `it` is set anew from what insert
        // returns. The cabinet is added right after, which is why no group is ever without one.
        if (it == groups.end()) it = groups.insert(groups.end(), DisplayGroup{DisplayModelOf(model), {}});
        it->cabinets.AddValue(cabinet);
    }
    displays.Close();
    // A stop here returns the groups without the cabinets of the second query.
    if (stop && stop()) return groups;
    // Cabinets without a display of their own need a group to join; when no display exists at all,
    // the result stays empty.
    if (!groups.empty()) {
        db::Query others(workDatabase,
                         "SELECT " + dovfield::kCabinetNumber + " FROM \"DOV.DB\" WHERE " +
                             dovfield::kSlotPosition + " = 1 AND " + dovfield::kFunctionFlag +
                             " = 'A' AND \"Dov Address\" <> 32",
                         session);
        others.Open();
        for (others.First(); !others.Eof(); others.Next())
            groups.front().cabinets.AddValue(static_cast<std::int32_t>(others.Fields(0).AsInteger()));
        others.Close();
    }
    // The answer is ignored because no work is left to skip; the call only gives the caller its
    // second turn.
    if (stop) stop();
    return groups;
}

void LoadDisplayTexts(T_TextStringTable& texts, db::Table& table, std::int64_t loid, std::int32_t lgid,
                      const std::optional<MsgIDRanges>& ranges, std::int32_t codePageID,
                      std::int32_t msgType) {
    // A predicate rather than a filter text: nothing read from the tables becomes filter syntax.
    table.SetOnFilterRecord([&](db::Table& t) {
        // The cheap tests on type, layout and language come first, so the ranges are searched only
        // for rows that pass them.
        if (t.FieldByName("Msg Type").AsInteger() != msgType || t.FieldByName("LOID").AsInteger() != loid ||
            t.FieldByName("LGID").AsInteger() != lgid)
            return false;
        if (!ranges) return true;
        const std::int64_t id = t.FieldByName("Msg ID").AsInteger();
        // Both ends of a range belong to it: 100 to 199 accepts 100 and 199.
        return std::any_of(ranges->begin(), ranges->end(),
                           [id](const auto& r) { return id >= r.first && id <= r.second; });
    });
    // A closed table is filtered before it is opened, so it finds its first row once: each change of an
    // open table's filter finds it again.
    const bool opened = !table.Active();
    table.SetFiltered(true);
    if (opened)
        table.Open();
    else
        table.First();
    texts.AddTexts(table, "Message", lgid, codePageID);
    // The table is left open or closed as it came, so one table object can serve several calls, as
    // it does for the two languages of a display.
    if (opened) table.Close();
    table.SetFiltered(false);
    // The predicate holds references to this call's arguments. It has to be taken off before
    // returning, or a later filtered read would use references that are no longer valid.
    table.SetOnFilterRecord({});
}

std::vector<std::unique_ptr<T_RELOCOBJ>> LoadUIImages(std::int64_t loid, std::string_view uiVersion,
                                                      std::int32_t displayModel,
                                                      const std::function<bool()>& progress,
                                                      std::string_view databaseName, db::Session& session) {
    // Finding no rows is reported in a box and gives an empty list, not an exception. An image
    // that ends inside a record does throw, from the T_RELOCOBJ constructor, and the exception
    // passes on to the caller.
    std::vector<std::unique_ptr<T_RELOCOBJ>> images;
    db::Query rows(databaseName,
                   "SELECT \"Contents\" FROM \"UICFG.DB\" WHERE \"LOID\" = ? AND \"UI Version\" = ?",
                   session);
    db::BindValues(rows, {db::Value(loid), db::Value(UIConfigVersion(displayModel, uiVersion))});
    rows.Open();
    if (rows.IsEmpty()) {
        rows.Close();
        Error("Error: Unable to locate UICFG data for \rLayout    = " + std::to_string(loid) +
              "\rUIVersion = " + std::string(uiVersion));
        return images;
    }
    const std::int64_t count = rows.RecordCount();
    std::int64_t read = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        images.push_back(std::make_unique<T_RELOCOBJ>(rows.Fields(0).AsBytes()));
        // The row is counted first, whether or not progress is set, and progress is asked only on
        // the chosen rows. A true answer ends the loop with the images read so far, and the list
        // itself does not show that it is incomplete.
        if (IsImageProgressRow(++read, count) && progress && progress()) break;
    }
    rows.Close();
    return images;
}

// ------------------------------------------------------------------------------------ display data

T_UIDisplayData::T_UIDisplayData(const DisplayDataRequest& r, db::Session& session)
    : displayModel_(DisplayModelOf(r.displayModel)),
      bilingual_(r.bilingual && r.secondary != nullptr && r.primary != nullptr &&
                 r.secondary->LGID != r.primary->LGID) {
    // The member initializers run before this check, which is why bilingual_ tests r.primary for
    // null itself. It is true only with two languages whose LGIDs differ.
    if (!r.primary) throw EDisplayDataError("No primary language for the display data");
    cabinets_.AddValue(r.cabinet);
    {
        db::Table translat(r.mlsDatabase, "Translat.DB", session);
        translat.SetReadOnly(true);
        // Looked up once and used for both languages, since the ranges depend on the version and
        // layout only. An error box for a missing range therefore appears once.
        const std::optional<MsgIDRanges> ranges =
            BuildMsgIDRanges(r.uiVersion, r.loid, r.mlsDatabase, session);
        LoadDisplayTexts(primaryTexts_, translat, r.loid, r.primary->LGID, ranges, PanelCodePage(*r.primary));
        if (bilingual_)
            LoadDisplayTexts(secondaryTexts_, translat, r.loid, r.secondary->LGID, ranges,
                             PanelCodePage(*r.secondary));
    }
    // The font is chosen by the primary language alone, and the secondary texts go through the
    // same font table. The texts must be loaded by now, because the double-byte branch collects
    // its characters from them.
    fontTable_ = T_FontTable::Create(*r.primary, displayModel_);
    if (fontTable_->CharacterSize() == 2) {
        // The objects' own texts only serve to collect the double-byte characters the project uses.
        T_TextStringTable objectTexts;
        db::Table objects(r.workDatabase, "OBJECT.DB", session);
        // A project without OBJECT.DB goes on with an empty object text table, so the characters
        // come from the panel texts alone.
        if (objects.Exists()) {
            objects.SetReadOnly(true);
            objects.Open();
            objects.First();
            // In the primary language's code page, as the panel texts are: the double-byte characters
            // collected must be the code-page pairs the font is built from.
            objectTexts.AddTableTexts(objects, objectfield::kMessage, 0, PanelCodePage(*r.primary));
            objects.Close();
        }
        // objectTexts is local, so these pointers are good for this call only. What outlasts the
        // block from the objects' texts is the characters gathered in usedChars_.
        std::vector<T_TextStringTable*> tables{&primaryTexts_};
        if (bilingual_) tables.push_back(&secondaryTexts_);
        tables.push_back(&objectTexts);
        fontTable_->RemapTextTables(tables, usedChars_);
    } else if (TDOSCodePage* dos = r.primary->DOSCodePage()) {
        // In the single-byte case the characters come from the code page's translation map, not
        // from the texts. Without a code page or a map, nothing is added to usedChars_.
        if (std::unique_ptr<T_CharArray> map = dos->Translations()->BuildCharMap())
            usedChars_.AppendArray(map.get());
    }
    // Loaded last, so a stop through onProgress cuts only the images short; texts and fonts are
    // already complete.
    images_ = LoadUIImages(r.loid, r.uiVersion, r.displayModel, r.onProgress, r.mlsDatabase, session);
}

T_UIDisplayData::~T_UIDisplayData() = default;

// Index 0 is the primary language and 1 the secondary, which exists only when bilingual_ is true;
// anything else gives nullptr. The tables belong to this object, so callers must not free them.
T_TextStringTable* T_UIDisplayData::GetTextTable(std::int32_t index) {
    if (index == 0) return &primaryTexts_;
    if (index == 1 && bilingual_) return &secondaryTexts_;
    return nullptr;
}

// ------------------------------------------------------------------------------------ common data

UICommonSettings UICommonSettingsOf(const TProjectData& project) {
    // The marketplace is passed as a pointer into the project, so the project must outlive the
    // settings.
    return {.projectName = project.ProjectName,
            .marketplace = &project.Marketplace(),
            .bilingual = project.Bilingual,
            .primaryLGID = project.PrimaryLanguage.LGID,
            .secondaryLGID = project.SecondaryLanguage.LGID,
            .loid = project.LOID};
}

// Builds one T_UIDisplayData for each display model in use, not for each cabinet, so cabinets with
// the same model share texts, fonts and images. onProgress serves both as the stop test of the
// grouping and as the progress call of the image loading. A true answer ends only the step that
// asked: the groups found so far are still loaded.
T_UICommonData::T_UICommonData(const UICommonSettings& settings, std::string_view uiVersion,
                               std::function<bool()> onProgress, const UIDatabases& databases,
                               db::Session& session)
    : projectName_(settings.projectName),
      bilingual_(settings.bilingual),
      primaryLGID_(settings.primaryLGID),
      secondaryLGID_(settings.secondaryLGID) {
    dataTypes_ = std::make_unique<T_UIDATATYPES>(databases.mls, session);
    if (settings.marketplace) primary_ = settings.marketplace->PrimaryLanguage();
    // Two equal languages count as one. This comes before the secondary language is fetched, so
    // none is fetched in that case.
    if (bilingual_ && primaryLGID_ == secondaryLGID_) bilingual_ = false;
    if (bilingual_ && settings.marketplace) secondary_ = settings.marketplace->SecondaryLanguage();
    const std::vector<DisplayGroup> groups = GroupCabinetsByDisplay(databases.work, onProgress, session);
    for (const DisplayGroup& group : groups) {
        displayData_.push_back(
            std::make_unique<T_UIDisplayData>(DisplayDataRequest{.uiVersion = std::string(uiVersion),
                                                                 .displayModel = group.displayModel,
                                                                 .cabinet = group.cabinets.At(0),
                                                                 .loid = settings.loid,
                                                                 .primary = primary_,
                                                                 .secondary = secondary_,
                                                                 .bilingual = bilingual_,
                                                                 .onProgress = onProgress,
                                                                 .mlsDatabase = databases.mls,
                                                                 .workDatabase = databases.work},
                                              session));
        // Starts at 1 because cabinet 0 of the group went in through the request; At(0) is valid
        // there since each group has at least one cabinet.
        for (std::int32_t i = 1; i < group.cabinets.Count(); ++i)
            displayData_.back()->AddCabinet(group.cabinets.At(i));
    }
}

// Takes the settings from the project that ProjectData() returns and leaves the databases and the
// session at their defaults.
T_UICommonData::T_UICommonData(std::string_view uiVersion, std::function<bool()> onProgress)
    : T_UICommonData(UICommonSettingsOf(ProjectData()), uiVersion, std::move(onProgress)) {}

T_UICommonData::~T_UICommonData() = default;

// Gives the first display data that lists the cabinet, or nullptr when none does. The object stays
// owned by displayData_, so the pointer is good only while this T_UICommonData lives.
T_UIDisplayData* T_UICommonData::FindDisplayData(std::int32_t cabinet) const {
    for (const auto& data : displayData_)
        if (data->HasCabinet(cabinet)) return data.get();
    return nullptr;
}

}  // namespace qor::core
