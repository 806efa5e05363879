// TMekObject: the base of every compared object that stands as a row of a project's OBJECT.DB (points,
// modules, groups, pseudo points, logical outputs, command lists, time controls). It reads the fields
// such rows share, its message texts and its four route references, compares them with its counterpart
// property by property, fills its result row, and compares its rule responses (Responses.h).
//
// A concrete class sets OwnTable to the cursor its rows come from (nullptr: the objects of the current
// rail module) and, for a logic object, RulesTables to the rule cursors chained to that cursor; it
// overrides the three handlers and calls the base's first. The handlers are bound to the framework's
// events here and dispatch virtually, so every override is reached.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compare/engine/Architecture.h"
#include "compare/engine/RuleRows.h"
#include "platform/helper/MessageList.h"

namespace qor::db {
class Field;
class Value;
class RecordSource;
class Table;
}  // namespace qor::db

namespace qor::compare {

class TMekMessage;
class TMekNetRoute;
class TMekNetAnnunciationRoute;
class TMekStaticType;
class TResponsesColl;
struct TResponseRun;

// The field of `name` in the layout of `table`, found by its name once for each table and name (callers
// pass names that live as long as the program); nullptr when the layout has none.
db::Field* LocatedField(db::RecordSource& table, std::string_view name);

// While it lasts, the objects read from `rows` find the fields every object reads where the first of them
// found them: the rows of one walk share one layout, which a look-up by name for every field of every
// object would only find again. Scopes nest; the innermost one is used.
class TObjectRowsScope {
  public:
    explicit TObjectRowsScope(const db::RecordSource& rows);
    ~TObjectRowsScope();
    TObjectRowsScope(const TObjectRowsScope&) = delete;
    TObjectRowsScope& operator=(const TObjectRowsScope&) = delete;

    // The scope whose rows `rows` are; nullptr when none is.
    static TObjectRowsScope* Of(const db::RecordSource& rows);

    // The common fields, in TMekObject's order of reading; found in `rows` on first use.
    static constexpr std::size_t kFields = 11;
    const std::array<db::Field*, kFields>& Fields(db::RecordSource& rows);

  private:
    const db::RecordSource* rows_;
    TObjectRowsScope* outer_;
    std::array<db::Field*, kFields> fields_{};
    bool found_ = false;
};

// The rule cursors an object's responses are read from; all nullptr: the project's rule cursors of the
// objects of the current rail module.
struct TRulesTables {
    db::Table* RulesInputTable = nullptr;
    db::Table* RulesDeviceTable = nullptr;
    db::Table* RulesPatternTable = nullptr;
    db::Table* RulesObjectTable = nullptr;
};

// Where a message reads its "Message" field: the owner's current row.
class IMessageSource {
  public:
    virtual db::RecordSource* MessageTable() = 0;
    virtual std::string MessageLabel() const = 0;

  protected:
    ~IMessageSource() = default;
};

// The four message texts of one object row: instruction, location, abbreviation and card-reader code.
class TMekMessage final : public TArchitectureObject {
  public:
    TMekMessage(TArchitectureObject* owner, IMessageSource* source);
    std::string_view ClassName() const override { return "TMekMessage"; }

    bool InitializeHandler() { return true; }
    // No entries for a null field; otherwise four. A message that cannot be decoded is logged and read
    // as four empty texts; the load goes on.
    bool SetDataHandler();

    const std::string& GetInstructionText() const;
    const std::string& GetLocationText() const;
    const std::string& GetAbbreviationText() const;
    // The card-reader code as the values of its characters joined by "-".
    std::string GetWox3Text() const;

    const helper::MsgStringList& Texts() const { return shared_ ? *shared_ : own_; }

  private:
    IMessageSource* source_;
    // The texts read for this object alone, or those of a stored row, shared with the other objects that
    // read the row.
    helper::MsgStringList own_;
    std::shared_ptr<const helper::MsgStringList> shared_;
};

class TMekObject : public TArchitectureObject, public IMessageSource {
  public:
    explicit TMekObject(TArchitectureObject* owner);
    ~TMekObject() override;
    std::string_view ClassName() const override { return "TMekObject"; }

    std::int32_t CabinetNumber = 0;
    std::int32_t SlotPosition = 0;
    std::int32_t DeviceAddress = 0;
    std::int32_t DovAddress = 0;
    // "L" 0, "A" 1, "G" 2, any other letter 3; FunctionFlagText keeps the letter as stored.
    std::uint8_t FunctionFlag = 0;
    std::string FunctionFlagText;
    std::string LabelText;
    std::int32_t TavIndex = 0;
    std::int32_t RoutingIndex = 0;
    std::int32_t AltRoutingIndex = 0;
    std::int32_t AnnunciationRouteID = 0;
    std::int32_t AltAnnunciationRouteID = 0;
    TMekStaticType* DeviceType = nullptr;

    // The cursor this object's row comes from; nullptr: the objects of the current rail module.
    db::Table* OwnTable = nullptr;
    TRulesTables RulesTables;

    // Slot 5: the common fields of the current row of the object's cursor, its routes and its message.
    virtual bool SetDataHandler();
    // Slot 6: the common properties against the counterpart, then the responses when they are compared.
    virtual bool ComparePropsHandler();
    // Slot 7: the common columns of the object's MekDevices row.
    virtual bool InitDevRecHandler(TDataDeviceRec& rec);

    void SetRoute(std::int32_t index);
    void SetAltRoute(std::int32_t index);
    void SetAnnunciationRoute(std::int32_t index);
    void SetAltAnnunciationRoute(std::int32_t index);
    // The route of the index; an empty route (no ID, no label) when the project has none.
    TMekNetRoute* GetRoute();
    TMekNetRoute* GetAltRoute();
    TMekNetAnnunciationRoute* GetAnnunciationRoute();
    TMekNetAnnunciationRoute* GetAltAnnunciationRoute();

    TMekMessage* GetMessage();
    void SetDeviceType(std::int32_t tavIndex);

    // The responses, created on first use with this object's rule cursors.
    TResponsesColl* GetResponses();
    // Places the rule cursors on this object and loads its responses.
    bool FillResponses();
    // This object's responses as the rule rows give them, without loading them (ListRuleResponses).
    bool ListResponses(TResponseRun& run);
    bool SyncResponses();
    // Master side: loads both objects' responses, pairs and compares them, then frees them again (they
    // live only while their object is compared).
    bool CompareResponses();

    // The cursor the row was read from.
    db::Table* SourceTable() const;
    db::RecordSource* MessageTable() override;
    std::string MessageLabel() const override { return LabelText; }

  private:
    // The key the object's row was read with: cabinet, slot, address, flag and DOV address.
    TObjectKey OwnKey() const;
    // Moves `table` to the object's row; false when it is not there.
    bool FindOwnRow(db::Table& table) const;
    // Whether a rule input of the object's version may name its row.
    bool MayHaveRuleInputs() const;
    // Moves the rule cursors' masters to the object's row; false when it has no rule inputs to show (no
    // rule names it, or its row is not where it was read). Raises when the object table is not open.
    bool PlaceRuleCursors();
    // Whether `table` still shows the row this object was read from with the key it was read with: read
    // from that cursor, its key stored plainly, and the object's key fields as they were read.
    bool ShowsOwnRowUnmoved(const db::Table& table) const;
    // The cursor PlaceRuleCursors would find this object's row in, when that can be told without moving a
    // cursor (the row still shown, and neither filter to switch); nullptr otherwise.
    db::Table* PlacedWithoutMoving() const;
    // When both objects' responses are alike output by output, does what comparing them would: draws
    // their row IDs and writes nothing. False when that cannot be told without loading them.
    bool SkipAlikeResponses(TMekObject& other);
    void FreeResponses();

    TMekNetRoute* routeRef_ = nullptr;
    TMekNetRoute* altRouteRef_ = nullptr;
    TMekNetAnnunciationRoute* annunciationRouteRef_ = nullptr;
    TMekNetAnnunciationRoute* altAnnunciationRouteRef_ = nullptr;
    // Every object has its message: kept within the object, not allocated on its own.
    TMekMessage message_;
    // What few objects ever make (the empty routes of indexes that name no route, and the responses while
    // they are compared), apart: an object small enough for the allocator's quick sizes is made and freed
    // by the hundred thousand.
    struct MadeOnDemand;
    std::unique_ptr<MadeOnDemand> made_;
    MadeOnDemand& Made();
    // The cursor the row was read from when its key was stored plainly (nullptr otherwise), and the key
    // fields as read.
    db::Table* keyTable_ = nullptr;
    std::array<std::int32_t, 4> keyRead_{};
    std::string flagRead_;
    // Read plainly from the rail module's objects while the module cursor showed the same flag.
    bool readUnderModule_ = false;
};

}  // namespace qor::compare
