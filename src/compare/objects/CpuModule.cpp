// The CPU module comparison.
#include "compare/objects/CpuModule.h"

#include <exception>
#include <stdexcept>

#include "compare/engine/Converters.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/ProjectTables.h"
#include "compare/objects/CompareServices.h"
#include "compare/objects/MekProject.h"
#include "compare/objects/PartitionRoutes.h"
#include "compare/objects/Routes.h"
#include "core/ModuleTypes.h"
#include "core/SharedTableFields.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// Gives null when there is no project or the project has no network routes, so callers can set a
// route by number without checking either.
TMekNetRoute* NetRoute(TMekProject* project, std::int32_t id) {
    return project && project->NetRoutes() ? project->NetRoutes()->ItemByID(id) : nullptr;
}

// A route that was not found is shown as empty text; its number is still compared beside the
// label.
std::string RouteLabel(const TMekRoute* route) { return route ? route->Label : std::string(); }

// The position in this list is also the index into CodeVersions and the offset of the property
// number, 554 plus the index. The 19 names take 554 to 572, and 573 belongs to the partition
// route, so a name added at the end would collide with it. Reordering the names would change which
// property each number means.
constexpr std::string_view kCodeVersionFields[TMekCPU::kCodeVersions] = {
    cabinetfield::kCcuCodeVersion,    cabinetfield::kCcuBootVersion,  cabinetfield::kAsmCodeVersion,
    cabinetfield::kAsmBootVersion,    cabinetfield::kLpcCodeVersion,  cabinetfield::kLpcBootVersion,
    cabinetfield::kQui1CodeVersion,   cabinetfield::kQui1BootVersion, cabinetfield::kZasCodeVersion,
    cabinetfield::kZasBootVersion,    cabinetfield::kTol1CodeVersion, cabinetfield::kTol1BootVersion,
    cabinetfield::kVunxCodeVersion,   cabinetfield::kVunxBootVersion, cabinetfield::kParlonCodeVersion,
    cabinetfield::kParlonBootVersion, cabinetfield::kKelCodeVersion,  cabinetfield::kVyroCodeVersion,
    cabinetfield::kPlavexCodeVersion};

// The index is shared with NetRouteIDs, NetRoutes and the property numbers from 506. The drill
// field at index 4, for example, is compared as 510.
constexpr std::string_view kNetRouteFields[6] = {
    cabinetfield::kNetStateIndex,          cabinetfield::kNetResetIndex, cabinetfield::kNetAlarmSilenceIndex,
    cabinetfield::kNetTroubleSilenceIndex, cabinetfield::kNetDrillIndex, cabinetfield::kNetAckIndex};

// The filter bits the ten port flags follow.
constexpr int kFilterBits[10] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11};

}  // namespace

// ------------------------------------------------------------------------------------ the port

TPortInfo::TPortInfo(TMekProject* project) : Project(project) { SetBaud(0); }

// Keeps the whole mask and spreads it over ten flags by way of kFilterBits, which skips bits 6 and
// 7. A mask of 2304 has bits 8 and 11 set, so it turns on the flags at index 6 and 9 and clears
// the other eight.
void TPortInfo::SetFilter(std::int32_t value) {
    Filter = value;
    if (value == 0) return;
    for (std::size_t i = 0; i < Filters.size(); ++i) Filters[i] = (value >> kFilterBits[i] & 1) != 0;
}

void TPortInfo::SetBaud(std::int32_t value) {
    Baud = value;
    // The catalogues come from the shared services and may be absent. The rate is then kept as a
    // number without an entry.
    TModuleCatalogues* catalogues = CompareServices().Catalogues();
    BaudEntry = catalogues ? catalogues->PrinterBauds.ItemByID(value) : nullptr;
}

// The number is kept even when the project has no such route, so a comparison can still tell two
// unknown routes apart.
void TPortInfo::SetPrimaryRoute(std::int32_t id) {
    PrimaryRouteID = id;
    PrimaryRoute = NetRoute(Project, id);
}

void TPortInfo::SetAlternateRoute(std::int32_t id) {
    AlternateRouteID = id;
    AlternateRoute = NetRoute(Project, id);
}

// ------------------------------------------------------------------------------------- the CPU

TMekCPU::TMekCPU(TArchitectureObject* owner) : TMekDOV(owner) {}

// Clearing NetRoutes frees nothing: the pointers were looked up in the project's routes and are
// not owned here. The display list is owned and is released first.
TMekCPU::~TMekCPU() {
    displayList_.reset();
    NetRoutes.fill(nullptr);
}

// Created on first use, so a port that was not read still gives the comparison an object with
// default values. The port keeps the OwningProject known at that moment and looks up its routes
// there.
TPortInfo* TMekCPU::GetPort1() {
    if (!port1_) port1_ = std::make_unique<TPortInfo>(OwningProject);
    return port1_.get();
}

TPortInfo* TMekCPU::GetPort2() {
    if (!port2_) port2_ = std::make_unique<TPortInfo>(OwningProject);
    return port2_.get();
}

TDisplayList* TMekCPU::GetDisplayList() {
    if (!displayList_) displayList_ = std::make_unique<TDisplayList>();
    return displayList_.get();
}

// Shared by both ports, which pass in their own members. After the call, entry points either into
// the catalogue or at the object held by own, so own must live as long as entry is in use.
void TMekCPU::SetPortType(std::int32_t id, std::int32_t& typeID, TMekStaticType*& entry,
                          std::unique_ptr<TMekStaticType>& own) {
    typeID = id;
    // Zero or less means no port type. A private entry reading "None" is built so that the
    // comparison has a text to show, without relying on the catalogue to list it.
    if (id <= 0) {
        own = std::make_unique<TMekStaticType>();
        own->ID = 0;
        own->Description = "None";
        entry = own.get();
        return;
    }
    TModuleCatalogues* catalogues = CompareServices().Catalogues();
    entry = catalogues ? catalogues->PortTypes.ItemByID(id) : nullptr;
}

void TMekCPU::SetPort1Type(std::int32_t id) { SetPortType(id, Port1TypeID, Port1TypeEntry, ownPort1Type_); }
void TMekCPU::SetPort2Type(std::int32_t id) { SetPortType(id, Port2TypeID, Port2TypeEntry, ownPort2Type_); }

// The value of which must be 0 to 5, in the order of kNetRouteFields. Number and pointer are set
// together so that they describe the same route.
void TMekCPU::SetNetRoute(int which, std::int32_t id) {
    NetRouteIDs[static_cast<std::size_t>(which)] = id;
    NetRoutes[static_cast<std::size_t>(which)] = NetRoute(OwningProject, id);
}

// Looks in the project's partition routes and not in its network routes, so the same number means
// a different route here than in SetNetRoute.
void TMekCPU::SetUIPartitionRoute(std::int32_t id) {
    UIPartitionRouteID = id;
    UIPartitionRoute = OwningProject && OwningProject->PartitionRoutes()
                           ? OwningProject->PartitionRoutes()->ItemByID(id)
                           : nullptr;
}

void TMekCPU::ReadPort(int n, db::Table& cabinet) {
    std::int32_t type = 0;
    // Without a readable port type the method stops here, leaving the port's type and details
    // untouched.
    if (!ReadInt(cabinet, n == 1 ? cabinetfield::kPort1Type : cabinetfield::kPort2Type, type)) return;
    if (n == 1)
        SetPort1Type(type);
    else
        SetPort2Type(type);
    TPortInfo& port = n == 1 ? *GetPort1() : *GetPort2();
    // A port of an unknown type still has a type; only "None" has no details.
    if (type > 0) {
        if (std::int32_t baud = 0;
            ReadInt(cabinet, n == 1 ? cabinetfield::kPort1Baud : cabinetfield::kPort2Baud, baud))
            port.SetBaud(baud);
        if (std::int32_t filter = 0;
            ReadInt(cabinet, n == 1 ? cabinetfield::kPort1Filter : cabinetfield::kPort2Filter, filter))
            port.SetFilter(filter);
    }
    db::Table* ecp = Tables ? Tables->moEcpTable.get() : nullptr;
    // Cleared before the search, so that the flag reflects this read alone. It stays false when
    // the gateway table is not open or has no row for the port.
    port.HasEcpRow = false;
    if (!ecp) return;
    // The cabinet's gateway rows are few: the port's is found among them without a filter of its own.
    for (ecp->First(); !ecp->Eof(); ecp->Next()) {
        // Declared inside the loop so that a number from one row cannot carry over to the next.
        // Each search also restarts at the first row, so the one for port 2 does not depend on
        // where the one for port 1 stopped.
        std::int32_t number = 0;
        // The column may go by either of two names, and "Port" is tried just when "Port Number"
        // cannot be read. A row with neither is skipped.
        if (!ReadInt(*ecp, "Port Number", number) && !ReadInt(*ecp, "Port", number)) continue;
        if (number != n) continue;
        port.HasEcpRow = true;
        ReadBool(*ecp, "Control Center", port.ControlCenter);
        bool normal = false, abnormal = false;
        ReadBool(*ecp, "Send Normal CA Events", normal);
        ReadBool(*ecp, "Send Abnormal CA Events", abnormal);
        // Two flags are folded into one mode, with normal events taking precedence: 2 if normal is
        // set, even when both are, 1 for abnormal alone and 0 for neither.
        port.CAEventMode = normal ? 2 : abnormal ? 1 : 0;
        port.CommandLogging = 0;
        ReadInt(*ecp, "CommandLogging", port.CommandLogging);
        if (std::int32_t id = 0; ReadInt(*ecp, "Primary Routing Index", id)) port.SetPrimaryRoute(id);
        if (std::int32_t id = 0; ReadInt(*ecp, "Alternate Routing Index", id)) port.SetAlternateRoute(id);
        // The first row with the port's number is the one used; later ones are not looked at.
        break;
    }
}

bool TMekCPU::SetDataHandler() {
    constexpr const char* routine = "TMekCPU.SetDataHandler";
    try {
        if (!TMekDOV::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        // Set after the inherited handler has run, and true for every Param1 other than 1.
        NotType1 = Param1 != 1;
        db::Table* cabinet = Tables ? Tables->moCpuCabinetTable.get() : nullptr;
        if (!cabinet) throw db::EDatabaseError("CABINET.DB", "the cabinet table is not open");
        // An empty cabinet table is not an error: the fields read from it keep their defaults, and
        // the battery look-up below still runs.
        if (!cabinet->Eof()) {
            ReadPort(1, *cabinet);
            ReadPort(2, *cabinet);
            ReadBool(*cabinet, cabinetfield::kControlCenter, ControlCenter);
            ReadBool(*cabinet, cabinetfield::kAccessLevelOverride, AccessLevelOverride);
            if (std::int32_t mask = 0; ReadInt(*cabinet, cabinetfield::kDisplayFilters, mask)) {
                // A display mask that cannot be parsed ends the whole read with false, so the
                // fields after it, from SecurityCfg to the battery setting, are not read.
                TDisplayList* list = GetDisplayList();
                if (!list || !list->FillDisplayMask(mask)) {
                    ReportError(routine, "Error parsing the Display list.", false);
                    return false;
                }
            }
            ReadBool(*cabinet, cabinetfield::kSecurityCfg, SecurityCfg);
            ReadBool(*cabinet, cabinetfield::kAudioClassWiring, AudioClassWiring);
            for (int i = 0; i < 6; ++i)
                if (std::int32_t id = 0; ReadInt(*cabinet, kNetRouteFields[i], id)) SetNetRoute(i, id);
            for (int i = 0; i < kCodeVersions; ++i) {
                std::string& version = CodeVersions[static_cast<std::size_t>(i)];
                // Versions are cut to their first eight characters before they are compared.
                // "01.02.0345" is kept as "01.02.03", so differences after the eighth character do
                // not count.
                if (ReadText(*cabinet, kCodeVersionFields[i], version) && version.size() > 8)
                    version.resize(8);
            }
            // Unlike the six network routes, this one is set even when the field cannot be read,
            // and then with number 0.
            std::int32_t partitionRoute = 0;
            ReadInt(*cabinet, cabinetfield::kUiPartitionRouting, partitionRoute);
            SetUIPartitionRoute(partitionRoute);
        }
        // The battery is set on the cabinet's power supply module, which sits in slot 3.
        if (db::Table* dov = Tables->moDovLookupTable.get();
            dov && dov->FindKey({db::Value(CabinetNumber), db::Value(3), db::Value(std::string("L")),
                                 db::Value(1), db::Value(core::moduletype::kPowerSupply)}))
            ReadInt(*dov, dovfield::kParam1, BatterySetting);
        // A missing power supply row is not a failure. BatterySetting then keeps its earlier value
        // and the read still succeeds.
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Adds the rows for one port. A difference in the gateway row or a port of type "None" is not an
// error, so the result is true unless a port object cannot be had, which throws.
bool TMekCPU::ComparePort(int n, TMekCPU& other, TPropertyRows& rows) {
    TPortInfo* mine = n == 1 ? GetPort1() : GetPort2();
    TPortInfo* theirs = n == 1 ? other.GetPort1() : other.GetPort2();
    if (!mine || !theirs) throw std::runtime_error("Cannot instantiate a TPortInfo object.");
    // Each port has a block of 16 property numbers: the type at the base, the baud rate at +1, the
    // ten filters at +2 to +11 and the gateway details at +12 to +15. Port 1 takes 522 to 537 and
    // port 2 takes 538 to 553, right up to the code versions at 554.
    const std::int32_t base = n == 1 ? 522 : 538;
    const TMekStaticType* myType = n == 1 ? Port1TypeEntry : Port2TypeEntry;
    const TMekStaticType* theirType = n == 1 ? other.Port1TypeEntry : other.Port2TypeEntry;
    const std::int32_t myTypeID = n == 1 ? Port1TypeID : Port2TypeID;
    // A port whose type changed is another port: its details are not compared.
    if (rows.Text(base, Described(myType), Described(theirType)) || myTypeID == 0) return true;
    rows.Text(base + 1, Described(mine->BaudEntry), Described(theirs->BaudEntry));
    // The flag's index gives its number, so for port 1 the first filter is 524 and the last is
    // 533.
    for (std::size_t i = 0; i < mine->Filters.size(); ++i)
        rows.Bool(base + 2 + static_cast<std::int32_t>(i), mine->Filters[i], theirs->Filters[i]);
    // The gateway details are compared just when this side has a gateway row. If the other side
    // has none, its values as they stand are used.
    if (!mine->HasEcpRow) return true;
    rows.Bool(base + 12, mine->ControlCenter, theirs->ControlCenter);
    rows.Text(base + 13, CardAccessEventToStr(mine->CAEventMode), CardAccessEventToStr(theirs->CAEventMode));
    // Command logging has numbers outside the two blocks, because all 16 places of each are taken.
    rows.Text(n == 1 ? 575 : 576, CommandLoggingToStr(static_cast<std::uint8_t>(mine->CommandLogging)),
              CommandLoggingToStr(static_cast<std::uint8_t>(theirs->CommandLogging)));
    rows.Coded(base + 14, mine->PrimaryRouteID, theirs->PrimaryRouteID, RouteLabel(mine->PrimaryRoute),
               RouteLabel(theirs->PrimaryRoute));
    rows.Coded(base + 15, mine->AlternateRouteID, theirs->AlternateRouteID, RouteLabel(mine->AlternateRoute),
               RouteLabel(theirs->AlternateRoute));
    return true;
}

bool TMekCPU::ComparePropsHandler() {
    constexpr const char* routine = "TMekCPU.ComparePropsHandler";
    try {
        if (!TMekDOV::ComparePropsHandler()) {
            ReportError(routine, "MekCPU properties could not be compared.", false);
            return false;
        }
        TMekCPU* other = SameClassCounterpart(*this);
        if (!other) return true;
        TPropertyRows rows(*this);
        // The return values are not needed here: ComparePort either returns true or throws, and a
        // throw is handled by the catch below.
        ComparePort(1, *other, rows);
        ComparePort(2, *other, rows);
        // GetDisplayList creates the list when no mask was read, so both pointers can be used
        // without a null check.
        TDisplayList* mine = GetDisplayList();
        TDisplayList* theirs = other->GetDisplayList();
        // Flags are counted from 1, which gives the numbers 516 to 521, just below port 1's block.
        for (int f = 1; f <= 6; ++f) rows.Bool(515 + f, mine->Flag(f), theirs->Flag(f));
        rows.Bool(502, NotType1, other->NotType1);
        rows.Bool(503, AudioClassWiring, other->AudioClassWiring);
        rows.Bool(504, SecurityCfg, other->SecurityCfg);
        // The numbers and the labels of both routes are passed, so a route that could not be found
        // still takes part through its number.
        for (std::size_t i = 0; i < 6; ++i)
            rows.Coded(506 + static_cast<std::int32_t>(i), NetRouteIDs[i], other->NetRouteIDs[i],
                       RouteLabel(NetRoutes[i]), RouteLabel(other->NetRoutes[i]));
        rows.Bool(514, ControlCenter, other->ControlCenter);
        rows.Bool(515, AccessLevelOverride, other->AccessLevelOverride);
        for (std::size_t i = 0; i < CodeVersions.size(); ++i)
            rows.Text(554 + static_cast<std::int32_t>(i), CodeVersions[i], other->CodeVersions[i]);
        rows.Coded(573, UIPartitionRouteID, other->UIPartitionRouteID, RouteLabel(UIPartitionRoute),
                   RouteLabel(other->UIPartitionRoute));
        rows.Text(574, BatteryTypeToStr(BatterySetting), BatteryTypeToStr(other->BatterySetting));
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
