// The report objects and report groups.
#include "compare/report/ReportObjects.h"

#include "compare/engine/Converters.h"
#include "compare/engine/ResultDatabase.h"

namespace qor::compare::report {

namespace {

// A text column: escaped, or "&nbsp;" when it holds nothing.
void AppendOr(std::string& out, const std::optional<std::string>& value) {
    if (value)
        AppendEscaped(out, *value);
    else
        out += kNbsp;
}

std::int32_t Num(const std::optional<std::int32_t>& value) { return value.value_or(0); }

constexpr TTagBuilder::HeaderCell kDataHeader[] = {{"Item", 5},          {"Cab", 5},   {"Address", 12},
                                                   {"Slot", 5},          {"Type", 15}, {"Label", 29},
                                                   {"Location Text", 29}};
constexpr TTagBuilder::HeaderCell kGuardHeader[] = {{"Item", 5},   {"Cab", 5},           {"Address", 12},
                                                    {"Slot", 5},   {"Route", 6},         {"Type", 17},
                                                    {"Label", 21}, {"Location Text", 29}};
constexpr TTagBuilder::HeaderCell kRouteHeader[] = {
    {"Item", 5}, {"Address", 10}, {"Type", 25}, {"Label", 30}};
constexpr TTagBuilder::HeaderCell kCabinetHeader[] = {{"Item", 5}, {"Cab", 5}, {"Type", 45}, {"Label", 45}};
constexpr TTagBuilder::HeaderCell kPropertyHeader[] = {
    {"Property", 30}, {"Currently Open", 35}, {"Compared To", 35}};
constexpr TTagBuilder::HeaderCell kResponseHeader[] = {
    {"Response", 10}, {"Action", 10}, {"Currently Open", 40}, {"Compared To", 40}};
constexpr TTagBuilder::HeaderCell kCabinetMembersHeader[] = {
    {"Membership", 30}, {"Cabinet Number", 35}, {"Cabinet Label", 35}};
constexpr TTagBuilder::HeaderCell kPartitionMembersHeader[] = {
    {"Property", 30}, {"Partition Number", 35}, {"Partion Label", 35}};
constexpr TTagBuilder::HeaderCell kAnnunciationMembersHeader[] = {
    {"Property", 30}, {"Annunciation Group", 35}, {"Annunciation Group Label", 35}};

std::string_view ResponseTypeText(const std::optional<std::int32_t>& type) {
    switch (type.value_or(-1)) {
        case 0:
            return "Added";
        case 1:
            return "Deleted";
        case 2:
            return "Changed";
        default:
            return kNbsp;
    }
}

}  // namespace

// ---- TCompareInfo

TCompareInfo& CompareInfo() {
    static TCompareInfo info;
    return info;
}

void TCompareInfo::GetCurRec(std::size_t index, std::string_view caption, std::string_view openValue,
                             std::string_view comparedValue, std::string& row) {
    const std::string_view tag = GetTDTag(kRows, index);
    row += kRowTag;
    DataCell(row, tag, caption);
    DataCell(row, tag, openValue);
    DataCell(row, tag, comparedValue);
    row += kRowEnd;
}

void TCompareInfo::GetHTML(std::string& text) const {
    Heading(text, "Compare Project Information", kMainTable, kBlackRowTag, "WHITE");
    text += kMainTable;
    constexpr HeaderCell header[] = {{"Property", 20}, {"Currently Open", 40}, {"Compared To", 40}};
    HeaderRow(text, header);
    const auto row = [&](std::size_t index, std::string_view caption, const std::string& open,
                         const std::string& compared) {
        GetCurRec(index, caption, EscapeHtml(open), EscapeHtml(compared), text);
    };
    row(1, "Project Name", Open.ProjectName, Compared.ProjectName);
    row(2, "Project Version", Open.ProjectVersion, Compared.ProjectVersion);
    row(3, "Revision", Open.Revision, Compared.Revision);
    row(4, "Conversion", Open.Conversion, Compared.Conversion);
    row(5, "Last Update", Open.LastUpdate, Compared.LastUpdate);
    // Each label line under its own caption: a changed second line must not read as the first one.
    row(6, "User Label 1", Open.UserLabel1, Compared.UserLabel1);
    row(7, "User Label 2", Open.UserLabel2, Compared.UserLabel2);
    row(kRows, "Description", Open.Description, Compared.Description);
    text += kTableEnd;
    GenSpacer(text, 10);
}

// ---- TDataObj

TDataObj::TDataObj(const TResultSet& db, int category, int differenceType)
    : db_(db), category_(category), differenceType_(differenceType) {}

const RowList& TDataObj::GetSQL() { return db_.ByCategory(category_, differenceType_); }

std::string TDataObj::SetPlural(std::string_view title) const {
    std::string t(title);
    if (count_ > 1) t += 's';
    return t;
}

void TDataObj::ListSubTitle(std::string& text, std::string_view title) const {
    Heading(text, SetPlural(title), kMainTable, kRowTag, "Black");
}
void TDataObj::CabinetSubTitle(std::string& text, std::string_view title) const {
    Heading(text, title, kMainTable, kBlackRowTag, "WHITE");
}
void TDataObj::DovSubTitle(std::string& text, std::string_view title) const {
    Heading(text, title, kMainTable, kSilverRowTag, "Black");
}
void TDataObj::MemberSubTitle(std::string& text, std::string_view title) const {
    Heading(text, SetPlural(title), kPropTable, kSilverRowTag, "Black");
}

void TDataObj::AppendDeviceType(std::string& text, const ResultRow& row) const {
    const auto* type = db_.DeviceTypeText(row.DeviceCategory, row.DeviceTypeID);
    if (type && *type)
        AppendEscaped(text, **type);
    else
        text += kNbsp;
    text += kNbsp;
}

void TDataObj::AppendPropertyName(std::string& text, std::int32_t id) const {
    const auto* name = db_.PropertyText(id);
    if (name && *name)
        AppendEscaped(text, **name);
    else
        text += kNbsp;
}

void TDataObj::GetHeader(std::string& text) { HeaderRow(text, kDataHeader); }

void TDataObj::GetPropertyHeader(std::string& text) { HeaderRow(text, kPropertyHeader); }

void TDataObj::GetCurRec(const ResultRow& row, std::size_t index, std::string& text,
                         std::string_view cellTag) {
    const std::string_view tag = cellTag.empty() ? GetTDTag(count_, index) : cellTag;
    text += kRowTag;
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { o += std::to_string(index); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendPadded(o, Num(row.CabinetNumber), 2); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) {
        AppendPadded(o, Num(row.CabinetNumber), 2);
        AppendPadded(o, Num(row.DOVAddress), 2);
        AppendPadded(o, Num(row.DeviceAddress), 4);
    });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendPadded(o, Num(row.SlotPosition), 2); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendDeviceType(o, row); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendOr(o, row.LabelText); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendOr(o, row.LocationText); });
    text += kRowEnd;
}

void TDataObj::GetData(std::string& text) {
    const RowList& rows = GetSQL();
    if (rows.empty()) return;
    count_ = rows.size();
    GetHeader(text);
    for (std::size_t i = 0; i < rows.size(); ++i) GetCurRec(*rows[i], i + 1, text, {});
}

void TDataObj::GetHTML(std::string& text) {
    std::string data;
    GetData(data);
    if (data.empty()) return;
    GetSubTitle(text);
    text += kCrLf;
    text += tableTag_;
    text += data;
    text += kTableEnd;
    GenSpacer(text, 5);
}

void TDataObj::RowTable(const ResultRow& row, std::size_t index, std::string& text,
                        std::string_view cellTag) {
    text += kCrLf;
    text += kMainTable;
    GetHeader(text);
    GetCurRec(row, index, text, cellTag);
    text += kTableEnd;
}

void TDataObj::ChangedRowsHTML(std::string& text, std::string_view cellTag,
                               const std::function<void(const ResultRow&)>& follow) {
    const RowList& rows = GetSQL();
    if (rows.empty()) return;
    count_ = rows.size();
    GetSubTitle(text);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ResultRow& row = *rows[i];
        RowTable(row, i + 1, text, cellTag);
        GetProperty(db_.Changes(row.ID), kPropTable, text);
        follow(row);
        GenSpacer(text, 5);
    }
}

void TDataObj::PropertyTable(const ChangeList& rows, std::string_view tableTag, std::string& text,
                             bool dynamicCaptions) {
    if (rows.empty()) return;
    text += tableTag;
    TDataObj::GetPropertyHeader(text);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ChangeRow& c = *rows[i];
        const std::string_view tag = GetTDTag(rows.size(), i + 1);
        text += kRowTag;
        GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) {
            if (dynamicCaptions && c.PropertyID == kDynamicProperty)
                AppendOr(o, c.DynamicVerbiageStr);
            else
                AppendPropertyName(o, c.PropertyID);
        });
        TextCell(text, tag, c.MasterValue);
        TextCell(text, tag, c.CompareValue);
        text += kRowEnd;
    }
    if (!tableTag.empty()) text += kTableEnd;
}

void TDataObj::GetProperty(const ChangeList& rows, std::string_view tableTag, std::string& text) {
    PropertyTable(rows, tableTag, text, true);
}

void TDataObj::GetResponse(std::int32_t objectID, std::string_view tableTag, std::string& text) {
    const ResponseList& rows = db_.Responses(objectID);
    if (rows.empty()) return;
    text += tableTag;
    HeaderRow(text, kResponseHeader);
    std::string_view previous;
    std::string_view shownTag;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ResponseRow& r = *rows[i];
        const std::string_view tag = GetTDTag(rows.size(), i + 1);
        text += kRowTag;
        // An action is named once for the run of rows that share it.
        if (r.Action != previous) {
            TextCell(text, tag, r.Action);
            shownTag = tag;
        } else {
            DataCell(text, shownTag.empty() ? tag : shownTag, kNbsp);
        }
        previous = r.Action;
        DataCell(text, kLastOddCell, ResponseTypeText(r.DifferenceType));
        GenCell(text, 2, kLastOddCell, "BLACK", 1, [&](std::string& o) { AppendOr(o, r.MasterValue); });
        GenCell(text, 2, kLastOddCell, "BLACK", 1, [&](std::string& o) { AppendOr(o, r.CompareValue); });
        text += kRowEnd;
    }
    text += kTableEnd;
}

// ---- Project data

const RowList& TProjObj::GetSQL() { return db_.ProjectRows(differenceType_); }

void TProjChgObj::GetData(std::string& text) { GetProperty(db_.ProjectRecordChanges(), {}, text); }

void TProjChgObj::GetHTML(std::string& text) {
    // The project's own record first, under a subtitle that counts nothing.
    TDataObj::GetHTML(text);
    const RowList& rows = GetSQL();
    if (rows.empty()) return;
    count_ = rows.size();
    ListSubTitle(text, "Device Change");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ResultRow& row = *rows[i];
        RowTable(row, i + 1, text, kOddCell);
        GetProperty(db_.Changes(row.ID), kPropTable, text);
        GetResponse(row.ID, kPropTable, text);
        GenSpacer(text, 16);
        TDeviceGrp devices(db_);
        devices.SetCabinetNumber(kProjectPointsCabinet);
        devices.SetSlotPosition(0);
        devices.SetDOVAddress(0);
        devices.SetFunctionFlag({});
        devices.GetHTML(text);
        GenSpacer(text, 5);
    }
}

// ---- Routes

void TRouteObj::GetHeader(std::string& text) { HeaderRow(text, kRouteHeader); }

void TRouteObj::GetCurRec(const ResultRow& row, std::size_t index, std::string& text,
                          std::string_view cellTag) {
    std::string_view tag = cellTag;
    if (differenceType_ == kChange)
        tag = kLastOddCell;
    else if (tag.empty())
        tag = GetTDTag(count_, index);
    text += kRowTag;
    DataCell(text, tag, std::to_string(index));
    DataCell(text, tag, std::to_string(Num(row.DeviceAddress)));
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendDeviceType(o, row); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendOr(o, row.LabelText); });
    text += kRowEnd;
}

void TRouteChgObj::GetProperty(const ChangeList& rows, std::string_view tableTag, std::string& text) {
    PropertyTable(rows, tableTag, text, false);
}

void TRouteChgObj::GetPropertyHeader(std::string& text) {
    switch (routeKind_) {
        case 167:
            HeaderRow(text, kCabinetMembersHeader);
            break;
        case 168:
            HeaderRow(text, kPartitionMembersHeader);
            break;
        case 185:
            HeaderRow(text, kAnnunciationMembersHeader);
            break;
        default:
            break;  // a route of another kind has no caption for its members
    }
}

void TRouteChgObj::GetMembers(std::int32_t routeID, std::string_view tableTag, std::string& text) {
    const RowList& rows = db_.RouteMembers(routeID);
    if (rows.empty()) return;
    text += tableTag;
    GetPropertyHeader(text);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ResultRow& m = *rows[i];
        const std::string_view tag = GetTDTag(rows.size(), i + 1);
        text += kRowTag;
        DataCell(text, tag, DiffTypeToStr(static_cast<std::uint8_t>(m.DifferenceType)));
        DataCell(text, tag, std::to_string(Num(m.CabinetNumber)));
        GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendOr(o, m.LabelText); });
        text += kRowEnd;
    }
    if (!tableTag.empty()) text += kTableEnd;
}

// A changed route: its members' changes right under its properties, captioned after the route's kind.
void TRouteChgObj::GetHTML(std::string& text) {
    ChangedRowsHTML(text, {}, [&](const ResultRow& row) {
        routeKind_ = row.DeviceTypeID;
        GetMembers(row.ID, kPropTable, text);
    });
}

// ---- Logic groups and their members

void TLogicObj::AppendMembers(const ResultRow& row, std::string& text) {
    TMemberGrp members(db_);
    members.SetDeviceID(Num(row.DeviceAddress));
    members.SetDOVAddress(Num(row.DOVAddress));
    members.GetHTML(text);
}

void TLogicObj::GetHTML(std::string& text) {
    const RowList& rows = GetSQL();
    if (rows.empty()) return;
    count_ = rows.size();
    GetSubTitle(text);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        RowTable(*rows[i], i + 1, text, {});
        GenSpacer(text, 5);
        AppendMembers(*rows[i], text);
        GenSpacer(text, 5);
    }
}

// A changed group: its responses right under its properties, then a gap and its members' changes.
void TLogicChgObj::GetHTML(std::string& text) {
    ChangedRowsHTML(text, kLastOddCell, [&](const ResultRow& row) {
        GetResponse(row.ID, kPropTable, text);
        GenSpacer(text, 16);
        AppendMembers(row, text);
    });
}

const RowList& TMemberObj::GetSQL() { return db_.GroupMembers(differenceType_, groupID_, groupDOVAddress_); }

void TMemberObj::GetGuardHeader(std::string& text) { HeaderRow(text, kGuardHeader); }

void TMemberObj::GetGuardCurRec(const ResultRow& row, std::size_t index, std::string& text) {
    const std::string_view tag = kLastOddCell;
    text += kRowTag;
    DataCell(text, tag, std::to_string(index));
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendPadded(o, Num(row.CabinetNumber), 2); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) {
        AppendPadded(o, Num(row.CabinetNumber), 2);
        AppendPadded(o, Num(row.DOVAddress), 2);
        AppendPadded(o, Num(row.DeviceAddress), 4);
    });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendPadded(o, Num(row.SlotPosition), 2); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendPadded(o, row.GuardRouteNumber, 2); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendDeviceType(o, row); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendOr(o, row.LabelText); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendOr(o, row.LocationText); });
    text += kRowEnd;
}

void TMemberObj::GetData(std::string& text) {
    if (!GuardLayout()) {
        TDataObj::GetData(text);
        return;
    }
    const RowList& rows = GetSQL();
    if (rows.empty()) return;
    count_ = rows.size();
    GetGuardHeader(text);
    for (std::size_t i = 0; i < rows.size(); ++i) GetGuardCurRec(*rows[i], i + 1, text);
}

void TMemberChgObj::GetHTML(std::string& text) {
    const RowList& rows = GetSQL();
    if (rows.empty()) return;
    count_ = rows.size();
    GetSubTitle(text);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ResultRow& row = *rows[i];
        text += kCrLf;
        text += kPropTable;
        if (GuardLayout()) {
            GetGuardHeader(text);
            GetGuardCurRec(row, i + 1, text);
        } else {
            GetHeader(text);
            GetCurRec(row, i + 1, text, kLastOddCell);
        }
        text += kTableEnd;
        GetProperty(db_.MemberChanges(row.ID), kProp1Table, text);
        GenSpacer(text, 8);
    }
}

// ---- Cabinets, modules and points

void TCabinetBase::TakeRow(const ResultRow& row) {
    SetCabinet(Num(row.CabinetNumber), Num(row.DOVAddress), Num(row.SlotPosition), row.FunctionFlag);
}

void TCabinetBase::GetHTML(std::string& text) {
    const RowList& rows = GetSQL();
    if (rows.empty()) return;
    count_ = rows.size();
    if (Nests()) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            TakeRow(*rows[i]);
            GetSubTitle(text);
            RowTable(*rows[i], i + 1, text, {});
            GenSpacer(text, 5);
            GetSubItem(text);
            GenSpacer(text, 5);
        }
        return;
    }
    GetSubTitle(text);
    text += kCrLf;
    text += kMainTable;
    GetHeader(text);
    for (std::size_t i = 0; i < rows.size(); ++i) GetCurRec(*rows[i], i + 1, text, {});
    text += kTableEnd;
    GenSpacer(text, 5);
}

void TCabinetObj::GetHeader(std::string& text) { HeaderRow(text, kCabinetHeader); }

void TCabinetObj::GetCurRec(const ResultRow& row, std::size_t index, std::string& text, std::string_view) {
    const std::string_view tag = kLastOddCell;
    text += kRowTag;
    DataCell(text, tag, std::to_string(index));
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendPadded(o, Num(row.CabinetNumber), 2); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendDeviceType(o, row); });
    GenCell(text, 2, tag, "BLACK", 1, [&](std::string& o) { AppendOr(o, row.LabelText); });
    text += kRowEnd;
}

namespace {

template <typename Dov>
void AppendModules(const TResultSet& db, int level, std::int32_t cabinet, std::string& text) {
    Dov modules(db);
    modules.SetLevel(level);
    modules.SetCabinet(cabinet, 0, 0, {});
    modules.GetHTML(text);
}

template <typename Device>
void AppendDevices(const TResultSet& db, std::int32_t cabinet, std::int32_t dovAddress, std::int32_t slot,
                   const std::string& functionFlag, std::string& text) {
    Device devices(db);
    devices.SetModule(cabinet, dovAddress, slot, functionFlag);
    devices.GetHTML(text);
}

}  // namespace

bool TCabinetAddObj::GetSubItem(std::string& text) {
    if (!Nests()) return false;
    AppendModules<TDOVAddObj>(db_, level_, cabinetNumber_, text);
    return true;
}

bool TCabinetDelObj::GetSubItem(std::string& text) {
    if (!Nests()) return false;
    AppendModules<TDOVDelObj>(db_, level_, cabinetNumber_, text);
    return true;
}

bool TCabinetChgObj::GetSubItem(std::string& text) {
    if (!Nests()) return false;
    AppendModules<TDOVAddObj>(db_, level_, cabinetNumber_, text);
    AppendModules<TDOVDelObj>(db_, level_, cabinetNumber_, text);
    AppendModules<TDOVChgObj>(db_, level_, cabinetNumber_, text);
    return true;
}

void TCabinetChgObj::GetHTML(std::string& text) {
    const RowList& rows = GetSQL();
    if (rows.empty()) return;
    count_ = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ResultRow& row = *rows[i];
        TakeRow(row);
        GetSubTitle(text);
        RowTable(row, i + 1, text, {});
        GetProperty(db_.Changes(row.ID), kPropTable, text);
        GenSpacer(text, 16);
        GetSubItem(text);
        GenSpacer(text, 5);
    }
}

const RowList& TDOVObj::GetSQL() { return db_.Modules(cabinetNumber_, differenceType_); }

bool TDOVAddObj::GetSubItem(std::string& text) {
    if (!Nests()) return false;
    AppendDevices<TDeviceAddObj>(db_, cabinetNumber_, dovAddress_, slotPosition_, functionFlag_, text);
    return true;
}

bool TDOVDelObj::GetSubItem(std::string& text) {
    if (!Nests()) return false;
    AppendDevices<TDeviceDelObj>(db_, cabinetNumber_, dovAddress_, slotPosition_, functionFlag_, text);
    return true;
}

void TDOVChgObj::GetHTML(std::string& text) {
    const RowList& rows = GetSQL();
    if (rows.empty()) return;
    count_ = rows.size();
    const std::int32_t cabinet = cabinetNumber_;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ResultRow& row = *rows[i];
        SetCabinet(cabinet, Num(row.DOVAddress), Num(row.SlotPosition), row.FunctionFlag);
        GetSubTitle(text);
        RowTable(row, i + 1, text, kOddCell);
        GetProperty(db_.Changes(row.ID), kPropTable, text);
        GenSpacer(text, 16);
        if (level_ != kDovLevel) {
            TDeviceGrp devices(db_);
            devices.SetCabinetNumber(cabinetNumber_);
            devices.SetDOVAddress(dovAddress_);
            devices.SetSlotPosition(slotPosition_);
            devices.SetFunctionFlag(functionFlag_);
            devices.GetHTML(text);
        }
        GenSpacer(text, 5);
    }
}

const RowList& TDeviceObj::GetSQL() {
    return db_.Devices(differenceType_, cabinetNumber_, slotPosition_, dovAddress_, functionFlag_);
}

// A changed point: a gap under its properties, then its responses (set apart, unlike a group's, as the
// report has always shown a point).
void TDeviceChgObj::GetHTML(std::string& text) {
    ChangedRowsHTML(text, kOddCell, [&](const ResultRow& row) {
        GenSpacer(text, 16);
        GetResponse(row.ID, kPropTable, text);
    });
}

// ---- Report groups

TReportGroup::TReportGroup(const TResultSet& db, int category, std::string title)
    : db_(db), category_(category), title_(std::move(title)) {}

TReportGroup::~TReportGroup() = default;

bool TReportGroup::IsCategoryExists() const { return db_.CategoryExists(category_); }

void TReportGroup::GetHTML(std::string& text) {
    if (!IsCategoryExists()) return;
    if (!title_.empty()) Heading(text, title_, kMainTable, kBlackRowTag, "WHITE");
    add_->GetHTML(text);
    del_->GetHTML(text);
    chg_->GetHTML(text);
    GenSpacer(text, 5);
}

TProjGrp::TProjGrp(const TResultSet& db) : TReportGroup(db, 0, "Project Data") {
    add_ = std::make_unique<TProjAddObj>(db);
    del_ = std::make_unique<TProjDelObj>(db);
    chg_ = std::make_unique<TProjChgObj>(db);
}

TRouteGrp::TRouteGrp(const TResultSet& db) : TReportGroup(db, 4, "Routings") {
    add_ = std::make_unique<TRouteAddObj>(db);
    del_ = std::make_unique<TRouteDelObj>(db);
    chg_ = std::make_unique<TRouteChgObj>(db);
}

TLogicGrp::TLogicGrp(const TResultSet& db) : TReportGroup(db, 5, "Logic Groups") {
    add_ = std::make_unique<TLogicAddObj>(db);
    del_ = std::make_unique<TLogicDelObj>(db);
    chg_ = std::make_unique<TLogicChgObj>(db);
}

TMemberGrp::TMemberGrp(const TResultSet& db) : TReportGroup(db, 5, {}) {
    add_ = std::make_unique<TMemberAddObj>(db);
    del_ = std::make_unique<TMemberDelObj>(db);
    chg_ = std::make_unique<TMemberChgObj>(db);
}

void TMemberGrp::SetDeviceID(std::int32_t groupID) {
    groupID_ = groupID;
    for (auto* o : {add_.get(), del_.get(), chg_.get()})
        static_cast<TMemberObj*>(o)->SetGroup(groupID_, groupDOVAddress_);
}

void TMemberGrp::SetDOVAddress(std::int32_t groupDOVAddress) {
    groupDOVAddress_ = groupDOVAddress;
    for (auto* o : {add_.get(), del_.get(), chg_.get()})
        static_cast<TMemberObj*>(o)->SetGroup(groupID_, groupDOVAddress_);
}

TCabinetGrp::TCabinetGrp(const TResultSet& db, int level) : TReportGroup(db, 1, {}) {
    add_ = std::make_unique<TCabinetAddObj>(db);
    del_ = std::make_unique<TCabinetDelObj>(db);
    chg_ = std::make_unique<TCabinetChgObj>(db);
    for (auto* o : {add_.get(), del_.get(), chg_.get()}) o->SetLevel(level);
}

TDeviceGrp::TDeviceGrp(const TResultSet& db) : TReportGroup(db, 3, {}) {
    add_ = std::make_unique<TDeviceAddObj>(db);
    del_ = std::make_unique<TDeviceDelObj>(db);
    chg_ = std::make_unique<TDeviceChgObj>(db);
}

void TDeviceGrp::Apply() {
    for (auto* o : {add_.get(), del_.get(), chg_.get()})
        static_cast<TDeviceObj*>(o)->SetModule(cabinet_, dovAddress_, slot_, functionFlag_);
}
void TDeviceGrp::SetCabinetNumber(std::int32_t cabinet) {
    cabinet_ = cabinet;
    Apply();
}
void TDeviceGrp::SetDOVAddress(std::int32_t dovAddress) {
    dovAddress_ = dovAddress;
    Apply();
}
void TDeviceGrp::SetSlotPosition(std::int32_t slot) {
    slot_ = slot;
    Apply();
}
void TDeviceGrp::SetFunctionFlag(const std::string& functionFlag) {
    functionFlag_ = functionFlag;
    Apply();
}

}  // namespace qor::compare::report
