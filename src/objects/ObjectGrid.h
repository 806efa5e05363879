// The object grid of the object window over OBJECT.DB: the objects of the current filter in the order of
// the index "FixAnnoyance", read a page at a time with their look-ups (cabinet and module labels, device
// type, serial number, loop-device model, routes), so only the rows in view are ever read. Picks, route
// assignment and Msg = Label are one statement each, in one transaction; the window refreshes once after.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Filter.h"
#include "platform/db/Session.h"
#include "platform/helper/MessageList.h"

namespace qor::objects {

enum class ObjectColumn {
    Pick,
    CabinetLabel,
    DovLabel,
    DeviceType,
    Address,
    LabelText,
    Abbreviation,
    Coder,
    Message,
    SerialNumber,
    Module,
    Personality,
    Sensor,
    Base,
    RoutingLabel,
    AltRoutingLabel,
    MaRoutingLabel,
    AltMaRoutingLabel,
};
inline constexpr int kObjectColumnCount = 18;
// The column titles, in column order.
const char* ObjectColumnTitle(ObjectColumn column);
// The route field of a route column's tag: 1 "Routing Index", 2 "Alt Routing Index", 3
// "AnnunciationRouteID", 4 "AltAnnunciationRouteID"; 0 for any other column.
int RouteTagOf(ObjectColumn column);
const char* RouteFieldOfTag(int tag);

// The object fields the find dialog may search and their columns.
std::optional<ObjectColumn> SearchColumnOfField(std::string_view fieldName);

struct ObjectRow {
    std::int64_t rowid = 0;
    int cabinet = 0;
    int slot = 0;
    int address = 0;
    std::string functionFlag;
    std::optional<int> dovAddress;
    int ccuIndex = 0;
    int tavIndex = 0;
    std::string label;
    bool labelEdit = false;
    bool picked = false;
    int routes[4] = {0, 0, 0, 0};
    int textEdited = 0;
    helper::MsgStringList message;
    // Look-ups of the page read.
    std::string moduleModel, personality, moduleSerial;
    std::optional<std::string> sensorModel;
    std::string sensorBase, sensorSerial;
    std::optional<std::int64_t> loopModelId;
    // Computed on first use (the sounder-base inquiry reads a property text).
    mutable std::optional<std::string> base;
};

// A label as typed into a label cell: blank to "_", "#" "%" "*" to "@", apostrophe and backquote to ".",
// "<" "{" to "(", ">" "}" to ")".
std::string TypedLabelText(std::string_view typed);

class TObjectGrid {
  public:
    explicit TObjectGrid(db::Session& session = db::Session::Default(), std::string database = "TAV_WORK");
    ~TObjectGrid();
    TObjectGrid(const TObjectGrid&) = delete;
    TObjectGrid& operator=(const TObjectGrid&) = delete;

    // Makes sure of the index "FixAnnoyance" of OBJECT.DB and "ByCabSlotDevFunc" of MODULE.DB and
    // SENSOR.DB (each file must be free: it is rewritten when an index is missing or differs).
    void EnsureIndexes();
    // Deletes the rows with an empty cabinet, slot or address at the front of the table's order, reads
    // the look-up tables and shows every object.
    void Open(bool isMarket12or13 = false);
    // Reads the look-up tables again (routes edited elsewhere) and the rows of the current filter.
    void Reopen();
    // Clears every pick mark of the table.
    void ClearAllPicks();

    // Shows the objects of a filter text; false (and nothing read) when it is the current one.
    bool SetFilter(const std::string& filterText);
    const std::string& Filter() const { return filter_; }
    // Re-reads the rows of the current filter and forgets the pages read.
    void Refresh();
    std::size_t RowCount() const { return ids_.size(); }
    // The row at a position of the current filter (read with its page on first use).
    const ObjectRow& Row(std::size_t index);
    std::string CellText(std::size_t index, ObjectColumn column);
    // The texts the library can put in a column (every device type, model and base of the library); none
    // for a column of the project's or the user's texts.
    std::vector<std::string> LibraryTexts(ObjectColumn column) const;
    // Which cells the user may change.
    bool IsCellEditable(std::size_t index, ObjectColumn column);
    // The position of a row identity in the current filter.
    std::optional<std::size_t> IndexOf(std::int64_t rowid) const;

    // Picks.
    void SetPick(std::size_t index, bool picked);
    void TogglePick(std::size_t index);
    // Pick All / Un-Pick All: every object of the current filter.
    void SetPicksShown(bool picked);
    std::int64_t PickedCountShown();
    // The row ids of the picked objects of the current filter, in grid order.
    std::vector<std::int64_t> PickedRowIdsShown();

    // A label typed into the grid: the safe-name conversion, and "Text Edited" bit 1 when the label of
    // a point with a generated text changed, unless the one-shot suppress flag is set (cleared by
    // every changed label).
    void SetLabel(std::size_t index, std::string_view label);
    void SuppressTextEditedMark() { suppressTextEdited_ = true; }
    bool TextEditedMarkSuppressed() const { return suppressTextEdited_; }
    void ClearTextEditedSuppress() { suppressTextEdited_ = false; }

    // Routes: `tag` as RouteTagOf. The current row's own cell; then every picked object of the current
    // filter. Route id 0 is a route of its own (a new project's "All_Cabinets" or "All_Groups").
    void SetRoute(std::size_t index, int tag, int routeId);
    std::int64_t AssignRouteToPicked(int tag, int routeId);
    struct RouteChoice {
        int id = 0;
        std::string label;
    };
    // The network routes (tags 1, 2) or the message-annunciation routes (3, 4).
    std::vector<RouteChoice> Routes(int tag) const;

    // Msg = Label: the picked objects of the current filter when the current one is picked, else the
    // current one; only objects with a user label ("Label Edit") or module objects (address 0, cabinet
    // 1 to 254). The number of objects changed.
    std::int64_t MessageEqualsLabel(std::size_t current);

    // Find: the first row from `start` (inclusive) whose text in one of `columns` (label, address, device
    // type, module, sensor) contains `text`, as the grid shows it; `cancelled` is asked before each block
    // of rows and stops the search at the row reached (its position is then in `stoppedAt`).
    std::optional<std::size_t> Find(std::size_t start, const std::vector<ObjectColumn>& columns,
                                    const std::string& text, bool matchCase,
                                    const std::function<bool()>& cancelled, std::size_t* stoppedAt = nullptr);

    db::Session& GetSession() const { return session_; }
    const std::string& Database() const { return database_; }

  private:
    struct Lookups;
    void LoadLookups();
    void LoadPage(std::size_t page);
    void ReadIds();
    ObjectRow& MutableRow(std::size_t index);
    void AfterChange();
    // The compiled current filter as an SQL condition with its values.
    db::CompiledFilter CompiledCurrentFilter() const;

    db::Session& session_;
    std::string database_;
    std::string filter_;
    bool opened_ = false;
    bool isMarket12or13_ = false;
    bool suppressTextEdited_ = false;
    std::vector<std::int64_t> ids_;
    std::map<std::size_t, std::vector<ObjectRow>> pages_;
    std::unique_ptr<Lookups> lookups_;
};

}  // namespace qor::objects
