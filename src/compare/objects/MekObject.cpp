// The compared object base and its message texts.
#include "compare/objects/MekObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <variant>

#include "compare/engine/CabinetRows.h"
#include "compare/engine/Catalogues.h"
#include "compare/engine/Converters.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/RuleRows.h"
#include "compare/objects/CompareServices.h"
#include "compare/objects/MekProject.h"
#include "compare/objects/Responses.h"
#include "compare/objects/Routes.h"
#include "core/CommonRoutines.h"
#include "core/FieldText.h"
#include "core/HelperLibraryBinding.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"

namespace qor::compare {

namespace objectfield = core::objectfield;
namespace dovfield = core::dovfield;

namespace {

const std::string& Entry(const helper::MsgStringList& texts, std::size_t i) {
    static const std::string none;
    return i < texts.size() ? texts[i] : none;
}

// The text row 6 compares: the flag's name, or the stored letter of a flag without one.
std::string FlagText(const TMekObject& o) {
    return o.FunctionFlag <= 2 ? FunctionFlagToStr(o.FunctionFlag) : o.FunctionFlagText;
}

}  // namespace

// ----------------------------------------------------------------------------------- row reading

db::Field* LocatedField(db::RecordSource& table, std::string_view name) {
    struct Place {
        const db::RecordSource* table = nullptr;
        const char* name = nullptr;
        int index = 0;
    };
    constexpr std::size_t kPlaces = 256;
    thread_local std::array<Place, kPlaces> places;
    const auto owner = reinterpret_cast<std::uintptr_t>(&table);
    const auto text = reinterpret_cast<std::uintptr_t>(name.data());
    Place& place = places[((owner >> 4) * 31 + text) % kPlaces];
    if (place.table == &table && place.name == name.data() && place.index < table.FieldCount()) {
        // Names never differ by case alone, so this is the field a search would find. Callers mostly spell
        // the name as the layout does.
        db::Field& f = table.Fields(place.index);
        if (f.FieldName() == name || helper::EqualsNoCase(f.FieldName(), name)) return &f;
    }
    db::Field* f = table.FindField(name);
    if (f) place = {&table, name.data(), f->Index()};
    return f;
}

namespace {

// The field of `name`, raising as FieldByName does when the layout has none.
db::Field& NamedField(db::RecordSource& table, std::string_view name) {
    db::Field* f = LocatedField(table, name);
    return f ? *f : table.FieldByName(name);
}

}  // namespace

// --------------------------------------------------------------------------- the common fields

namespace {

thread_local TObjectRowsScope* g_innermostRows = nullptr;

enum CommonField : std::size_t {
    kCabinetField,
    kSlotField,
    kAddressField,
    kDovAddressField,
    kFlagField,
    kTavIndexField,
    kLabelField,
    kRouteField,
    kAltRouteField,
    kAnnunciationRouteField,
    kAltAnnunciationRouteField,
};

// The names of the fields every object reads, by CommonField, in the order SetDataHandler reads them.
const std::array<std::string_view, TObjectRowsScope::kFields> kCommonFields = {
    objectfield::kCabinetNumber,       objectfield::kSlotPosition,          objectfield::kDeviceAddress,
    objectfield::kDovAddress,          objectfield::kFunctionFlag,          objectfield::kTavIndex,
    objectfield::kLabelText,           objectfield::kRoutingIndex,          objectfield::kAltRoutingIndex,
    objectfield::kAnnunciationRouteId, objectfield::kAltAnnunciationRouteId};

}  // namespace

TObjectRowsScope::TObjectRowsScope(const db::RecordSource& rows) : rows_(&rows), outer_(g_innermostRows) {
    g_innermostRows = this;
}

TObjectRowsScope::~TObjectRowsScope() { g_innermostRows = outer_; }

TObjectRowsScope* TObjectRowsScope::Of(const db::RecordSource& rows) {
    TObjectRowsScope* scope = g_innermostRows;
    return scope && scope->rows_ == &rows ? scope : nullptr;
}

const std::array<db::Field*, TObjectRowsScope::kFields>& TObjectRowsScope::Fields(db::RecordSource& rows) {
    if (!found_) {
        for (std::size_t i = 0; i < kFields; ++i) fields_[i] = &NamedField(rows, kCommonFields[i]);
        found_ = true;
    }
    return fields_;
}

// ------------------------------------------------------------------------------------ the message

TMekMessage::TMekMessage(TArchitectureObject* owner, IMessageSource* source)
    : TArchitectureObject(owner), source_(source) {
    OnInitialize = [this] { return InitializeHandler(); };
    OnSetData = [this] { return SetDataHandler(); };
}

bool TMekMessage::SetDataHandler() {
    constexpr const char* routine = "TMekMessage.SetDataHandler";
    TraceScope trace(routine, kTraceLoad);
    try {
        own_.clear();
        shared_.reset();
        db::RecordSource* table = source_ ? source_->MessageTable() : nullptr;
        if (!table) return true;
        db::Field* field = LocatedField(*table, objectfield::kMessage);
        if (!field || field->IsNull()) return true;
        // A row of the expanded cabinet is decoded once for all the objects that read it.
        bool decoded = false;
        if (auto* stored = dynamic_cast<TStoredRow*>(table))
            shared_ = stored->DecodedMessage(*field, decoded);
        else
            decoded = core::LoadQTavMsgStringList(own_, *field);
        if (!decoded) {
            ReportError(routine, "Could not parse the message BLOB for: " + source_->MessageLabel(), false);
            shared_.reset();
            own_.assign(helper::kObjectMessageEntries, std::string());
        }
        if (!shared_ && own_.size() < helper::kObjectMessageEntries)
            own_.resize(helper::kObjectMessageEntries);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, false);
        return false;
    }
}

const std::string& TMekMessage::GetInstructionText() const {
    return Entry(Texts(), helper::kInstructionTextEntry);
}
const std::string& TMekMessage::GetLocationText() const { return Entry(Texts(), helper::kLocationTextEntry); }
const std::string& TMekMessage::GetAbbreviationText() const {
    return Entry(Texts(), helper::kAbbreviationEntry);
}
std::string TMekMessage::GetWox3Text() const {
    return core::FormatCoderText(Entry(Texts(), helper::kCardReaderCodeEntry));
}

// ------------------------------------------------------------------------------------- the object

TMekObject::TMekObject(TArchitectureObject* owner) : TArchitectureObject(owner), message_(this, this) {
    OnSetData = [this] { return SetDataHandler(); };
    OnCompareProps = [this] { return ComparePropsHandler(); };
    OnInitDevRec = [this](TDataDeviceRec& rec) { return InitDevRecHandler(rec); };
}

TMekObject::~TMekObject() = default;

db::Table* TMekObject::SourceTable() const {
    if (OwnTable) return OwnTable;
    return Tables ? Tables->moObjectTable.get() : nullptr;
}

db::RecordSource* TMekObject::MessageTable() {
    db::Table* cursor = SourceTable();
    db::RecordSource* stored = Tables && cursor ? Tables->StoredRowOf(cursor) : nullptr;
    return stored ? stored : cursor;
}

TMekMessage* TMekObject::GetMessage() { return &message_; }

void TMekObject::SetDeviceType(std::int32_t tavIndex) {
    TavIndex = tavIndex;
    TDeviceTypesColl* types = CompareServices().DeviceTypes;
    DeviceType = types ? types->ItemByID(tavIndex) : nullptr;
}

void TMekObject::SetRoute(std::int32_t index) {
    RoutingIndex = index;
    routeRef_ =
        OwningProject && OwningProject->NetRoutes() ? OwningProject->NetRoutes()->ItemByID(index) : nullptr;
}

void TMekObject::SetAltRoute(std::int32_t index) {
    AltRoutingIndex = index;
    altRouteRef_ =
        OwningProject && OwningProject->NetRoutes() ? OwningProject->NetRoutes()->ItemByID(index) : nullptr;
}

void TMekObject::SetAnnunciationRoute(std::int32_t index) {
    AnnunciationRouteID = index;
    annunciationRouteRef_ = OwningProject && OwningProject->AnnunciationRoutes()
                                ? OwningProject->AnnunciationRoutes()->ItemByID(index)
                                : nullptr;
}

void TMekObject::SetAltAnnunciationRoute(std::int32_t index) {
    AltAnnunciationRouteID = index;
    altAnnunciationRouteRef_ = OwningProject && OwningProject->AnnunciationRoutes()
                                   ? OwningProject->AnnunciationRoutes()->ItemByID(index)
                                   : nullptr;
}

struct TMekObject::MadeOnDemand {
    std::unique_ptr<TMekNetRoute> route, altRoute;
    std::unique_ptr<TMekNetAnnunciationRoute> annunciationRoute, altAnnunciationRoute;
    std::unique_ptr<TResponsesColl> responses;
};

TMekObject::MadeOnDemand& TMekObject::Made() {
    if (!made_) made_ = std::make_unique<MadeOnDemand>();
    return *made_;
}

namespace {

// The object's own empty route, for an index that names none.
template <typename Route>
Route* EmptyRoute(std::unique_ptr<Route>& own) {
    if (!own) {
        try {
            own = std::make_unique<Route>(nullptr);
        } catch (const std::exception&) {
            ReportError("TMekObject.GetRoute", "Cannot instantiate a TMekNetRoute object.", false);
            return nullptr;
        }
    }
    return own.get();
}

}  // namespace

TMekNetRoute* TMekObject::GetRoute() { return routeRef_ ? routeRef_ : EmptyRoute(Made().route); }
TMekNetRoute* TMekObject::GetAltRoute() { return altRouteRef_ ? altRouteRef_ : EmptyRoute(Made().altRoute); }
TMekNetAnnunciationRoute* TMekObject::GetAnnunciationRoute() {
    return annunciationRouteRef_ ? annunciationRouteRef_ : EmptyRoute(Made().annunciationRoute);
}
TMekNetAnnunciationRoute* TMekObject::GetAltAnnunciationRoute() {
    return altAnnunciationRouteRef_ ? altAnnunciationRouteRef_ : EmptyRoute(Made().altAnnunciationRoute);
}

bool TMekObject::SetDataHandler() {
    constexpr const char* routine = "TMekObject.SetDataHandler";
    TraceScope trace(routine, kTraceLoad, [&] { return TraceDetail(); });
    try {
        db::Table* cursor = SourceTable();
        if (!cursor) throw db::EDatabaseError("OBJECT.DB", "the object table is not open");
        // The row a walk over the cabinet's stored rows shows in the cursor's place, else the cursor's.
        TStoredWalk* walk = Tables ? Tables->StoredWalkOf(cursor) : nullptr;
        db::RecordSource* table = walk ? &walk->Row() : cursor;
        // A null column keeps the field as it was: a member row without its object row stays all zero.
        // Whether the row's key was stored as four whole numbers and a text, which the fields then hold
        // as they are.
        TObjectRowsScope* scope = TObjectRowsScope::Of(*table);
        const auto* known = scope ? &scope->Fields(*table) : nullptr;
        auto field = [&](CommonField i) -> const db::Field& {
            return known ? *(*known)[i] : NamedField(*table, kCommonFields[i]);
        };
        bool plain = true;
        auto readKey = [&](CommonField name, std::int32_t& into) {
            const db::Field& f = field(name);
            const auto* n = std::get_if<std::int64_t>(&f.AsValue().Raw());
            plain = plain && n && *n >= std::numeric_limits<std::int32_t>::min() &&
                    *n <= std::numeric_limits<std::int32_t>::max();
            if (!f.IsNull()) into = static_cast<std::int32_t>(f.AsInteger());
        };
        readKey(kCabinetField, CabinetNumber);
        readKey(kSlotField, SlotPosition);
        readKey(kAddressField, DeviceAddress);
        readKey(kDovAddressField, DovAddress);
        if (const db::Field& f = field(kFlagField); !f.IsNull()) {
            plain = plain && std::holds_alternative<std::string>(f.AsValue().Raw());
            FunctionFlagText = f.AsString();
            FunctionFlag = static_cast<std::uint8_t>(ResolveFunctionFlag(FunctionFlagText));
        } else {
            plain = false;
        }
        keyTable_ = plain ? cursor : nullptr;
        // A point of a rail module read while both module cursors showed one flag: its module's row is
        // where it was read, and stays there.
        const db::Table* dov = Tables ? Tables->moCabinetDovTable.get() : nullptr;
        const bool filtered = walk ? true : cursor->Filtered();
        const std::string& filter = walk ? walk->Filter() : cursor->Filter();
        readUnderModule_ =
            plain && !OwnTable && dov && dov->Filtered() == filtered && dov->Filter() == filter;
        keyRead_ = {CabinetNumber, SlotPosition, DeviceAddress, DovAddress};
        flagRead_ = FunctionFlagText;
        if (const db::Field& f = field(kTavIndexField); !f.IsNull())
            SetDeviceType(static_cast<std::int32_t>(f.AsInteger()));
        if (const db::Field& f = field(kLabelField); !f.IsNull()) LabelText = f.AsString();
        auto route = [&](CommonField name) {
            const db::Field& f = field(name);
            return f.IsNull() ? 0 : static_cast<std::int32_t>(f.AsInteger());
        };
        SetRoute(route(kRouteField));
        SetAltRoute(route(kAltRouteField));
        SetAnnunciationRoute(route(kAnnunciationRouteField));
        SetAltAnnunciationRoute(route(kAltAnnunciationRouteField));
        TMekMessage* message = GetMessage();
        if (!message || !message->InitializeHandler()) return false;
        return message->SetData();
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekObject::ComparePropsHandler() {
    constexpr const char* routine = "TMekObject.ComparePropsHandler";
    TraceScope trace(routine, kTraceCompare, [&] { return TraceDetail(); });
    try {
        auto* other = dynamic_cast<TMekObject*>(Counterpart);
        if (!other) throw std::logic_error("the object has no counterpart to compare with");
        auto& du = DataUtility();
        auto text = [&](std::int32_t property, std::string_view mine, std::string_view theirs) {
            if (du.CompareProperty1(OutputID, property, mine, theirs, {}, {})) Changed = true;
        };
        auto number = [&](std::int32_t property, std::int32_t mine, std::int32_t theirs) {
            if (du.CompareNumberProperty(OutputID, property, mine, theirs)) Changed = true;
        };
        static const std::string noText;
        auto described = [](const TMekStaticType* t) -> const std::string& {
            return t ? t->Get_Description() : noText;
        };
        number(207, CabinetNumber, other->CabinetNumber);
        text(201, LabelText, other->LabelText);
        number(206, SlotPosition, other->SlotPosition);
        if (du.CompareProperty2(OutputID, 203, TavIndex, other->TavIndex, described(DeviceType),
                                described(other->DeviceType)))
            Changed = true;
        number(202, DeviceAddress, other->DeviceAddress);
        text(204, FlagText(*this), FlagText(*other));
        TMekMessage* mine = GetMessage();
        TMekMessage* theirs = other->GetMessage();
        if (!mine || !theirs) throw std::runtime_error("Cannot instantiate a TMekMessage object.");
        text(208, mine->GetInstructionText(), theirs->GetInstructionText());
        text(209, mine->GetLocationText(), theirs->GetLocationText());
        text(212, mine->GetAbbreviationText(), theirs->GetAbbreviationText());
        // Like codes give like texts: the one text is made once.
        if (Entry(mine->Texts(), helper::kCardReaderCodeEntry) ==
            Entry(theirs->Texts(), helper::kCardReaderCodeEntry)) {
            const std::string code = mine->GetWox3Text();
            text(213, code, code);
        } else {
            text(213, mine->GetWox3Text(), theirs->GetWox3Text());
        }
        // An index that names no route compares as the empty route (no ID, no label), without making one.
        auto route = [&](std::int32_t property, const TMekRoute* a, const TMekRoute* b) {
            if (du.CompareProperty2(OutputID, property, a ? a->ID : 0, b ? b->ID : 0, a ? a->Label : noText,
                                    b ? b->Label : noText))
                Changed = true;
        };
        route(210, routeRef_, other->routeRef_);
        route(211, altRouteRef_, other->altRouteRef_);
        route(214, annunciationRouteRef_, other->annunciationRouteRef_);
        route(215, altAnnunciationRouteRef_, other->altAnnunciationRouteRef_);
        if (Values().CompareWithResponses && !CompareResponses()) return false;
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekObject::InitDevRecHandler(TDataDeviceRec& rec) {
    try {
        rec.DeviceCategory = Category;
        rec.DeviceTypeID = TavIndex;
        rec.CabinetNumber = CabinetNumber;
        rec.SlotPosition = SlotPosition;
        rec.FunctionFlag = ResolveFunctionFlag(FunctionFlag);
        rec.DOVAddress = DovAddress;
        rec.DeviceAddress = DeviceAddress;
        rec.LabelText = LabelText;
        TMekMessage* message = GetMessage();
        rec.LocationText = message ? message->GetLocationText() : std::string();
        return true;
    } catch (const std::exception& e) {
        ReportError("TMekObject.InitDevRecHandler", e, true);
        return false;
    }
}

// -------------------------------------------------------------------------------- the responses

TResponsesColl* TMekObject::GetResponses() {
    std::unique_ptr<TResponsesColl>& responses = Made().responses;
    if (!responses) {
        try {
            responses = std::make_unique<TResponsesColl>(this);
            *responses->GetRulesTables() = RulesTables;
        } catch (const std::exception&) {
            ReportError("TMekObject.GetResponses", "Cannot instantiate a TResponsesColl object.", false);
            return nullptr;
        }
    }
    return responses.get();
}

void TMekObject::FreeResponses() {
    if (made_) made_->responses.reset();
}

TObjectKey TMekObject::OwnKey() const {
    return {CabinetNumber, SlotPosition, DeviceAddress, FunctionFlagText, DovAddress};
}

bool TMekObject::FindOwnRow(db::Table& table) const {
    const std::string& letter = FunctionFlagText;
    return table.FindKey({db::Value(CabinetNumber), db::Value(SlotPosition), db::Value(DeviceAddress),
                          db::Value(letter), db::Value(DovAddress)});
}

bool TMekObject::MayHaveRuleInputs() const {
    // The rule rows group the inputs by object as the input cursor matches them: no group, no input
    // the cursor would show. Rows that cannot be read leave it to the cabinet's inputs read anew.
    TRuleRows* rows = nullptr;
    try {
        rows = &Tables->RuleRows();
    } catch (const std::exception&) {
        return Tables->MayHaveRuleInputs(CabinetNumber, SlotPosition, DeviceAddress, FunctionFlagText,
                                         DovAddress);
    }
    return rows->Inputs.FindObject(OwnKey()) != nullptr;
}

bool TMekObject::PlaceRuleCursors() {
    // No rule names the object: its collection stays empty, as the rule cursors would leave it, and the
    // cursors are not moved (which would re-read every table that follows them).
    if (Tables && !MayHaveRuleInputs()) return false;
    if (OwnTable) return FindOwnRow(*OwnTable);
    if (!Tables || !Tables->moCabinetDovTable || !Tables->moObjectTable)
        throw db::EDatabaseError("OBJECT.DB", "the object table is not open");
    // The module cursors show one function flag at a time; switch one only when it shows another.
    const std::string filter =
        core::FilterField(objectfield::kFunctionFlag) + " = '" + ResolveFunctionFlag(FunctionFlag) + "'";
    auto show = [&](db::Table& t, std::uint8_t highestFlag) {
        if (FunctionFlag > highestFlag || t.Filter() == filter) return;
        SwitchFilter(t, filter);
    };
    db::Table& dov = *Tables->moCabinetDovTable;
    show(dov, 1);
    // Moving the module cursor re-reads every table that follows it; the points of one module are
    // compared one after another, so it mostly stands on the module's row already.
    const bool onModule = !dov.Eof() &&
                          NamedField(dov, dovfield::kCabinetNumber).AsInteger() == CabinetNumber &&
                          NamedField(dov, dovfield::kSlotPosition).AsInteger() == SlotPosition;
    const bool placed = onModule || dov.FindKey({db::Value(CabinetNumber), db::Value(SlotPosition)});
    db::Table& objects = *Tables->moObjectTable;
    show(objects, 2);
    // An object no longer found where it was read has no rules to show; the rule cursors would otherwise
    // show another object's.
    return placed && FindOwnRow(objects);
}

bool TMekObject::FillResponses() {
    constexpr const char* routine = "TMekObject.FillResponses";
    TraceScope trace(routine, kTraceCompare, [&] { return TraceDetail(); });
    try {
        TResponsesColl* responses = GetResponses();
        if (!responses) return false;
        // Where the object's row is still shown, its rule inputs are those of the key it was read with
        // (ListResponses): the cursors need not be placed.
        db::Table* shown = PlacedWithoutMoving();
        db::Table* inputs = Tables ? RuleInputCursor(*Tables, RulesTables) : nullptr;
        if (shown && inputs && inputs->MasterSource() == shown)
            responses->OwnKey = OwnKey();
        else if (!PlaceRuleCursors())
            return true;
        if (!responses->SetData()) {
            ReportError(routine, "Could not fill Responses collection.", true);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true, " >> " + LabelText);
        return false;
    }
}

bool TMekObject::ShowsOwnRowUnmoved(const db::Table& table) const {
    return keyTable_ == &table && table.Active() &&
           keyRead_ == std::array<std::int32_t, 4>{CabinetNumber, SlotPosition, DeviceAddress, DovAddress} &&
           flagRead_ == FunctionFlagText;
}

db::Table* TMekObject::PlacedWithoutMoving() const {
    if (!Tables) return nullptr;
    db::Table* dov = Tables->moCabinetDovTable.get();
    // The module cursor stands on this object's module: its objects are the rows its details show.
    auto onModule = [&] {
        return dov && !dov->Eof() &&
               NamedField(*dov, dovfield::kCabinetNumber).AsInteger() == CabinetNumber &&
               NamedField(*dov, dovfield::kSlotPosition).AsInteger() == SlotPosition;
    };
    if (OwnTable) {
        if (!ShowsOwnRowUnmoved(*OwnTable)) return nullptr;
        db::Table* master = OwnTable->MasterSource();
        if (!master) return OwnTable;
        // The module pseudo points follow the module cursor by cabinet and slot.
        return OwnTable == Tables->moPseudoPointsObjectTable.get() && master == dov && onModule() ? OwnTable
                                                                                                  : nullptr;
    }
    db::Table* objects = Tables->moObjectTable.get();
    if (!objects || !ShowsOwnRowUnmoved(*objects) || FunctionFlag > 2 ||
        FunctionFlagText != ResolveFunctionFlag(FunctionFlag))
        return nullptr;
    // A point read under its module with the flag 'L' or 'A': placing the cursors shows that flag on both,
    // finds the module's row it was read under, then its own row, wherever they stand now.
    if (FunctionFlag <= 1 && readUnderModule_) return objects;
    // Both cursors show the object's flag already (PlaceRuleCursors would switch neither filter), and the
    // module cursor stands on its module.
    const std::string filter =
        core::FilterField(objectfield::kFunctionFlag) + " = '" + FunctionFlagText + "'";
    if ((FunctionFlag <= 1 && dov->Filter() != filter) || objects->Filter() != filter) return nullptr;
    return onModule() ? objects : nullptr;
}

bool TMekObject::ListResponses(TResponseRun& run) {
    run.Inputs.clear();
    run.Count = 0;
    if (!Tables) return false;
    // Where the object's row is still shown, placing the cursors would find a row of the very key the
    // object was read with (the key is the table's primary key): the rule inputs are those of that key.
    // None of them when no rule input names the object in its cabinet, so that question need not be
    // asked first.
    db::Table* shown = PlacedWithoutMoving();
    db::Table* inputs = RuleInputCursor(*Tables, RulesTables);
    if (shown && inputs && inputs->MasterSource() == shown) {
        const TObjectKey key = OwnKey();
        return ListRuleResponses(*Tables, RulesTables, run, &key);
    }
    if (!PlaceRuleCursors()) return true;
    return ListRuleResponses(*Tables, RulesTables, run);
}

bool TMekObject::SkipAlikeResponses(TMekObject& other) {
    // Loading reports as it goes, and a trace shows every step: both are left to the loading.
    if (Values().CompareCancelled || ErrorHandler().TraceMask() != 0) return false;
    try {
        // Lists of the call's own: a list of the thread's own would keep the library loaded once the
        // program lets it go (what a thread keeps with a destructor holds its library until the thread
        // ends, and the window's thread ends with the program). Most objects have no response to list.
        TResponseRun mine, theirs;
        if (!ListResponses(mine) || !other.ListResponses(theirs) || !(mine == theirs)) return false;
        // Loaded, each response would pair with its twin, draw a row ID and be found unchanged.
        return DataUtility().SkipDevRecIDs(mine.Count);
    } catch (const std::exception&) {
        // Whatever raised raises again when the responses are loaded, and is reported there.
        return false;
    }
}

bool TMekObject::SyncResponses() {
    constexpr const char* routine = "TMekObject.SyncResponses";
    try {
        TResponsesColl* responses = GetResponses();
        if (!responses || !responses->Syncopate()) {
            ReportError(routine, "Could not syncronize Responses collection.", true);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true, " >> " + LabelText);
        return false;
    }
}

bool TMekObject::CompareResponses() {
    constexpr const char* routine = "TMekObject.CompareResponses";
    TraceScope trace(routine, kTraceCompare, [&] { return TraceDetail(); });
    if (SyncMode != kSyncMaster) return true;
    auto* other = dynamic_cast<TMekObject*>(Counterpart);
    // Most objects' responses are alike in both versions: found so from the rule rows alone, nothing of
    // them need be loaded.
    if (other && SkipAlikeResponses(*other)) return true;
    bool ok = false;
    try {
        ok = other && FillResponses() && other->FillResponses() && SyncResponses() &&
             GetResponses()->Compare();
        if (ok && GetResponses()->Changed) Changed = true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true, " >> " + LabelText);
        ok = false;
    }
    FreeResponses();
    if (other) other->FreeResponses();
    return ok;
}

}  // namespace qor::compare
