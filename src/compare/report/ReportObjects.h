// The report objects: each lists the result rows of one kind of thing (project data, route, logic group,
// group member, cabinet, module, point) and one difference type under its subtitle, and nests below a
// changed thing its property changes, responses, members or lower-level objects. A report group bundles
// the addition, deletion and change objects of one kind under an optional heading.
//
// The objects select from a TResultSet read beforehand; they append their text to the document.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "compare/report/ResultSet.h"
#include "compare/report/TagBuilder.h"

namespace qor::compare::report {

// The detail levels of a report; any other value nests as deep as the device level.
inline constexpr std::uint8_t kDeviceLevel = 0;
inline constexpr std::uint8_t kDovLevel = 1;
inline constexpr std::uint8_t kCabinetLevel = 2;

// The comparison information: eight facts of the open project and eight of the version compared with it.
struct TCompareSide {
    std::string ProjectName;
    std::string ProjectVersion;
    std::string Revision;
    std::string Conversion;
    std::string LastUpdate;
    std::string UserLabel1;
    std::string UserLabel2;
    std::string Description;
};

class TCompareInfo : public TTagBuilder {
  public:
    TCompareSide Open;      // "Currently Open"
    TCompareSide Compared;  // "Compared To"

    // The information block: its heading and a table of the facts side by side, one row each.
    void GetHTML(std::string& text) const;
    static void GetCurRec(std::size_t index, std::string_view caption, std::string_view openValue,
                          std::string_view comparedValue, std::string& row);
    static constexpr std::size_t kRows = 8;
};

// The one comparison information of the library, filled by the compare form.
TCompareInfo& CompareInfo();

class TDataObj : public TTagBuilder {
  public:
    TDataObj(const TResultSet& db, int category, int differenceType);
    virtual ~TDataObj() = default;
    TDataObj(const TDataObj&) = delete;
    TDataObj& operator=(const TDataObj&) = delete;

    // The property table of change rows: wrapped in `tableTag`, or the bare header and rows without one.
    virtual void GetProperty(const ChangeList& rows, std::string_view tableTag, std::string& text);
    // The rows of the object's main query.
    virtual const RowList& GetSQL();
    // One row; an empty cell tag takes the class of its place among the listed rows.
    virtual void GetCurRec(const ResultRow& row, std::size_t index, std::string& text,
                           std::string_view cellTag);
    virtual void GetHeader(std::string& text);
    virtual void GetPropertyHeader(std::string& text);
    // The header and rows of the plain list; nothing without rows.
    virtual void GetData(std::string& text);
    virtual void GetSubTitle(std::string& text) = 0;
    virtual void GetHTML(std::string& text);

    int Level() const { return level_; }
    void SetLevel(int level) { level_ = level; }
    std::size_t Count() const { return count_; }

  protected:
    // `title` with "s" when more than one row is listed.
    std::string SetPlural(std::string_view title) const;
    // The subtitle styles of the object kinds.
    void ListSubTitle(std::string& text, std::string_view title) const;     // plural, black on white
    void CabinetSubTitle(std::string& text, std::string_view title) const;  // white on black
    void DovSubTitle(std::string& text, std::string_view title) const;      // black on silver
    void MemberSubTitle(std::string& text, std::string_view title) const;   // plural, on silver, indented
    // A row in a table of its own under the object's header.
    void RowTable(const ResultRow& row, std::size_t index, std::string& text, std::string_view cellTag);
    // The changed rows of the object's query under one subtitle: each in its table (cells tagged
    // `cellTag`) with its changed properties, then what `follow` adds for it, then the gap before the next.
    void ChangedRowsHTML(std::string& text, std::string_view cellTag,
                         const std::function<void(const ResultRow&)>& follow);
    // The property table with the plain header; `dynamicCaptions` lets a row name its own property.
    void PropertyTable(const ChangeList& rows, std::string_view tableTag, std::string& text,
                       bool dynamicCaptions);
    void GetResponse(std::int32_t objectID, std::string_view tableTag, std::string& text);
    // The type text of a row's type, from the library table of the row's kind, followed by a blank.
    void AppendDeviceType(std::string& text, const ResultRow& row) const;
    void AppendPropertyName(std::string& text, std::int32_t id) const;

    const TResultSet& db_;
    int category_;
    int differenceType_;
    std::string_view tableTag_ = kMainTable;
    std::size_t count_ = 0;
    int level_ = 0;
};

// Rows of cabinet 255 (the project's pseudo points) and, in the changes, the project's own record.
class TProjObj : public TDataObj {
  public:
    TProjObj(const TResultSet& db, int differenceType) : TDataObj(db, 0, differenceType) {}
    const RowList& GetSQL() override;
};
class TProjAddObj final : public TProjObj {
  public:
    explicit TProjAddObj(const TResultSet& db) : TProjObj(db, 0) {}
    void GetSubTitle(std::string& text) override { ListSubTitle(text, "Project Data Addition"); }
};
class TProjDelObj final : public TProjObj {
  public:
    explicit TProjDelObj(const TResultSet& db) : TProjObj(db, 1) {}
    void GetSubTitle(std::string& text) override { ListSubTitle(text, "Project Data Deletion"); }
};
class TProjChgObj final : public TProjObj {
  public:
    explicit TProjChgObj(const TResultSet& db) : TProjObj(db, 2) { tableTag_ = kPropTable; }
    void GetSubTitle(std::string& text) override { ListSubTitle(text, "Project Data Change"); }
    void GetData(std::string& text) override;
    void GetHTML(std::string& text) override;
};

class TRouteObj : public TDataObj {
  public:
    TRouteObj(const TResultSet& db, int differenceType) : TDataObj(db, 4, differenceType) {}
    void GetCurRec(const ResultRow& row, std::size_t index, std::string& text,
                   std::string_view cellTag) override;
    void GetHeader(std::string& text) override;
};
class TRouteAddObj final : public TRouteObj {
  public:
    explicit TRouteAddObj(const TResultSet& db) : TRouteObj(db, 0) {}
    void GetSubTitle(std::string& text) override { ListSubTitle(text, "Routing Addition"); }
};
class TRouteDelObj final : public TRouteObj {
  public:
    explicit TRouteDelObj(const TResultSet& db) : TRouteObj(db, 1) {}
    void GetSubTitle(std::string& text) override { ListSubTitle(text, "Routing Deletion"); }
};
class TRouteChgObj final : public TRouteObj {
  public:
    explicit TRouteChgObj(const TResultSet& db) : TRouteObj(db, 2) {}
    void GetSubTitle(std::string& text) override { ListSubTitle(text, "Routing Change"); }
    void GetProperty(const ChangeList& rows, std::string_view tableTag, std::string& text) override;
    void GetPropertyHeader(std::string& text) override;
    void GetHTML(std::string& text) override;
    // The cabinet, partition or annunciation group members of the route.
    void GetMembers(std::int32_t routeID, std::string_view tableTag, std::string& text);
    int RouteKind() const { return routeKind_; }

  private:
    int routeKind_ = 167;
};

class TLogicObj : public TDataObj {
  public:
    TLogicObj(const TResultSet& db, int differenceType) : TDataObj(db, 5, differenceType) {}
    // An added or a deleted group: its row, then its members.
    void GetHTML(std::string& text) override;

  protected:
    // The member lists of the group a row stands for.
    void AppendMembers(const ResultRow& row, std::string& text);
};
class TLogicAddObj final : public TLogicObj {
  public:
    explicit TLogicAddObj(const TResultSet& db) : TLogicObj(db, 0) {}
    void GetSubTitle(std::string& text) override { ListSubTitle(text, "Logic Group Addition"); }
};
class TLogicDelObj final : public TLogicObj {
  public:
    explicit TLogicDelObj(const TResultSet& db) : TLogicObj(db, 1) {}
    void GetSubTitle(std::string& text) override { ListSubTitle(text, "Logic Group Deletion"); }
};
class TLogicChgObj final : public TLogicObj {
  public:
    explicit TLogicChgObj(const TResultSet& db) : TLogicObj(db, 2) {}
    void GetSubTitle(std::string& text) override { ListSubTitle(text, "Logic Group Change"); }
    void GetHTML(std::string& text) override;
};

// The members of one logic group; a guard-patrol group (module address 31) lists each member's route.
class TMemberObj : public TDataObj {
  public:
    TMemberObj(const TResultSet& db, int differenceType) : TDataObj(db, 5, differenceType) {
        tableTag_ = kPropTable;
    }
    const RowList& GetSQL() override;
    void GetData(std::string& text) override;
    void SetGroup(std::int32_t groupID, std::int32_t groupDOVAddress) {
        groupID_ = groupID;
        groupDOVAddress_ = groupDOVAddress;
    }

  protected:
    bool GuardLayout() const { return groupDOVAddress_ == kGuardPatrolGroup; }
    void GetGuardHeader(std::string& text);
    void GetGuardCurRec(const ResultRow& row, std::size_t index, std::string& text);
    static constexpr std::int32_t kGuardPatrolGroup = 31;

    std::int32_t groupID_ = 0;
    std::int32_t groupDOVAddress_ = 0;
};
class TMemberAddObj final : public TMemberObj {
  public:
    explicit TMemberAddObj(const TResultSet& db) : TMemberObj(db, 0) {}
    void GetSubTitle(std::string& text) override { MemberSubTitle(text, "Member Addition"); }
};
class TMemberDelObj final : public TMemberObj {
  public:
    explicit TMemberDelObj(const TResultSet& db) : TMemberObj(db, 1) {}
    void GetSubTitle(std::string& text) override { MemberSubTitle(text, "Member Deletion"); }
};
class TMemberChgObj final : public TMemberObj {
  public:
    explicit TMemberChgObj(const TResultSet& db) : TMemberObj(db, 2) {}
    void GetSubTitle(std::string& text) override { MemberSubTitle(text, "Member Change"); }
    void GetHTML(std::string& text) override;
};

// Cabinets and modules: objects that may nest the next level's lists below each row.
class TCabinetBase : public TDataObj {
  public:
    using TDataObj::TDataObj;
    void GetHTML(std::string& text) override;
    // Appends the nested lists of the current row; false (and nothing) when the level nests no deeper.
    virtual bool GetSubItem(std::string& text) = 0;
    void SetCabinet(std::int32_t cabinet, std::int32_t dovAddress, std::int32_t slot,
                    std::string functionFlag) {
        cabinetNumber_ = cabinet;
        dovAddress_ = dovAddress;
        slotPosition_ = slot;
        functionFlag_ = std::move(functionFlag);
    }

  protected:
    // Whether the rows of this object nest at its level.
    virtual bool Nests() const = 0;
    void TakeRow(const ResultRow& row);

    std::int32_t cabinetNumber_ = 0;
    std::int32_t dovAddress_ = 0;
    std::int32_t slotPosition_ = 0;
    std::string functionFlag_;
};

class TCabinetObj : public TCabinetBase {
  public:
    TCabinetObj(const TResultSet& db, int differenceType) : TCabinetBase(db, 1, differenceType) {}
    void GetCurRec(const ResultRow& row, std::size_t index, std::string& text,
                   std::string_view cellTag) override;
    void GetHeader(std::string& text) override;

  protected:
    bool Nests() const override { return level_ != kCabinetLevel; }
};
class TCabinetAddObj final : public TCabinetObj {
  public:
    explicit TCabinetAddObj(const TResultSet& db) : TCabinetObj(db, 0) {}
    void GetSubTitle(std::string& text) override { CabinetSubTitle(text, "Cabinet Addition"); }
    bool GetSubItem(std::string& text) override;
};
class TCabinetDelObj final : public TCabinetObj {
  public:
    explicit TCabinetDelObj(const TResultSet& db) : TCabinetObj(db, 1) {}
    void GetSubTitle(std::string& text) override { CabinetSubTitle(text, "Cabinet Deletion"); }
    bool GetSubItem(std::string& text) override;
};
class TCabinetChgObj final : public TCabinetObj {
  public:
    explicit TCabinetChgObj(const TResultSet& db) : TCabinetObj(db, 2) {}
    void GetSubTitle(std::string& text) override { CabinetSubTitle(text, "Cabinet Change"); }
    bool GetSubItem(std::string& text) override;
    void GetHTML(std::string& text) override;
};

class TDOVObj : public TCabinetBase {
  public:
    TDOVObj(const TResultSet& db, int differenceType) : TCabinetBase(db, 2, differenceType) {}
    const RowList& GetSQL() override;

  protected:
    bool Nests() const override { return level_ != kDovLevel; }
};
class TDOVAddObj final : public TDOVObj {
  public:
    explicit TDOVAddObj(const TResultSet& db) : TDOVObj(db, 0) {}
    void GetSubTitle(std::string& text) override { DovSubTitle(text, "DOV Addition"); }
    bool GetSubItem(std::string& text) override;
};
class TDOVDelObj final : public TDOVObj {
  public:
    explicit TDOVDelObj(const TResultSet& db) : TDOVObj(db, 1) {}
    void GetSubTitle(std::string& text) override { DovSubTitle(text, "DOV Deletion"); }
    bool GetSubItem(std::string& text) override;
};
class TDOVChgObj final : public TDOVObj {
  public:
    explicit TDOVChgObj(const TResultSet& db) : TDOVObj(db, 2) {}
    void GetSubTitle(std::string& text) override { DovSubTitle(text, "DOV Change"); }
    bool GetSubItem(std::string&) override { return false; }
    void GetHTML(std::string& text) override;
};

class TDeviceObj : public TDataObj {
  public:
    TDeviceObj(const TResultSet& db, int differenceType) : TDataObj(db, 3, differenceType) {}
    const RowList& GetSQL() override;
    void SetModule(std::int32_t cabinet, std::int32_t dovAddress, std::int32_t slot,
                   const std::string& functionFlag) {
        cabinetNumber_ = cabinet;
        dovAddress_ = dovAddress;
        slotPosition_ = slot;
        functionFlag_ = functionFlag;
    }

  protected:
    std::int32_t cabinetNumber_ = 0;
    std::int32_t dovAddress_ = 0;
    std::int32_t slotPosition_ = 0;
    std::string functionFlag_;
};
class TDeviceAddObj final : public TDeviceObj {
  public:
    explicit TDeviceAddObj(const TResultSet& db) : TDeviceObj(db, 0) {}
    void GetSubTitle(std::string& text) override { ListSubTitle(text, "Device Addition"); }
};
class TDeviceDelObj final : public TDeviceObj {
  public:
    explicit TDeviceDelObj(const TResultSet& db) : TDeviceObj(db, 1) {}
    void GetSubTitle(std::string& text) override { ListSubTitle(text, "Device Deletion"); }
};
class TDeviceChgObj final : public TDeviceObj {
  public:
    explicit TDeviceChgObj(const TResultSet& db) : TDeviceObj(db, 2) {}
    void GetSubTitle(std::string& text) override { ListSubTitle(text, "Device Change"); }
    void GetHTML(std::string& text) override;
};

class TReportGroup : public TTagBuilder {
  public:
    TReportGroup(const TResultSet& db, int category, std::string title);
    virtual ~TReportGroup();
    TReportGroup(const TReportGroup&) = delete;
    TReportGroup& operator=(const TReportGroup&) = delete;
    // Nothing when no row has the group's category; else the heading, the three lists and a spacer.
    virtual void GetHTML(std::string& text);

  protected:
    virtual bool IsCategoryExists() const;

    const TResultSet& db_;
    int category_;
    std::string title_;
    std::unique_ptr<TDataObj> add_;
    std::unique_ptr<TDataObj> del_;
    std::unique_ptr<TDataObj> chg_;
};

class TProjGrp final : public TReportGroup {
  public:
    explicit TProjGrp(const TResultSet& db);

  protected:
    bool IsCategoryExists() const override { return db_.ProjectDataExists(); }
};
class TRouteGrp final : public TReportGroup {
  public:
    explicit TRouteGrp(const TResultSet& db);
};
class TLogicGrp final : public TReportGroup {
  public:
    explicit TLogicGrp(const TResultSet& db);
};
class TMemberGrp final : public TReportGroup {
  public:
    explicit TMemberGrp(const TResultSet& db);
    void SetDeviceID(std::int32_t groupID);
    void SetDOVAddress(std::int32_t groupDOVAddress);

  private:
    std::int32_t groupID_ = 0;
    std::int32_t groupDOVAddress_ = 0;
};
class TCabinetGrp final : public TReportGroup {
  public:
    TCabinetGrp(const TResultSet& db, int level);
};
class TDeviceGrp final : public TReportGroup {
  public:
    explicit TDeviceGrp(const TResultSet& db);
    void SetCabinetNumber(std::int32_t cabinet);
    void SetDOVAddress(std::int32_t dovAddress);
    void SetSlotPosition(std::int32_t slot);
    void SetFunctionFlag(const std::string& functionFlag);

  private:
    void Apply();
    std::int32_t cabinet_ = 0, dovAddress_ = 0, slot_ = 0;
    std::string functionFlag_;
};

}  // namespace qor::compare::report
