// The ports of a cabinet, their gateway rows and control-centre points.
#include "cabinet/CabinetPorts.h"

#include "cabinet/CabinetInternal.h"
#include "core/ObjectRows.h"
#include "core/PanelConversions.h"
#include "core/PseudoPoints.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;
namespace cabinetfield = core::cabinetfield;

namespace {

using db::Value;
using detail::kGlobal;
using detail::kWork;

// Builds the column name with spaces, so port 2 and "Type" give "Port 2 Type". The result is
// pasted into SQL text as an identifier, which cannot be a bound value, so the words passed in
// must be fixed literals of the code.
std::string PortField(int port, const char* what) { return "Port " + std::to_string(port) + " " + what; }
// The annunciation group columns have no spaces, unlike those of PortField: port 1 gives
// "Port1AnnunciationGroupID".
std::string GroupField(int port) { return "Port" + std::to_string(port) + "AnnunciationGroupID"; }
// Every port other than 1 maps to 615, so callers must pass 1 or 2.
int PortPoint(int port) { return port == 1 ? 614 : 615; }

}  // namespace

bool IsGatewayPortType(int t) { return t == 4 || t == 5 || t == 7 || t == 10 || t == 11; }
// Type 6 keeps an ECP.DB row like the gateways but is not one of them, so SaveGateway always
// stores its control-centre flag as false.
bool HasGatewaySettings(int t) { return IsGatewayPortType(t) || t == 6; }
bool AllowsAnnunciationGroup(int t) { return t == 0 || t == 1 || t == 3 || t == 8 || t == 9 || t == 12; }
// Type 12 is absent here although DefaultFilterBits gives it a non-zero start value: its bits are
// set by the type while its boxes stay disabled.
bool FilterBoxesEnabled(int t) { return t == 1 || t == 3 || t == 8 || t == 9; }

// Starts from the bits that need no option, 0xF7F without 0x800 and 0x040, which is 0x73F, and
// adds each optional bit when its rule holds. With both rules the result is 0xF7F again, and bit 7
// is never editable.
int EditableFilterBits(bool enabled, FilterBoxRules rules) {
    if (!enabled) return 0;
    int bits = kAllFilterBits & ~(kAcknowledgementsBit | kRestorationsBit);
    if (rules.marketOption) bits |= kAcknowledgementsBit;
    if (rules.restorations) bits |= kRestorationsBit;
    return bits;
}

// The plain bits are all set or all cleared, while bits outside the three groups, such as bit 7,
// pass through as they came. Ticking 0 without any rule gives 0x73F; unticking 0x07F without the
// restoration rule gives 0x040, because that bit keeps its state.
int CheckedFilterBits(int bits, bool ticked, FilterBoxRules rules) {
    const int plain = kAllFilterBits & ~(kAcknowledgementsBit | kRestorationsBit);
    int out = (bits & ~plain) | (ticked ? plain : 0);
    // This bit is rewritten on every call, so ticking without the market option clears an
    // acknowledgement bit that was set before.
    out = (out & ~kAcknowledgementsBit) | (ticked && rules.marketOption ? kAcknowledgementsBit : 0);
    // Without the restoration events the bit must not be touched here, since its box cannot be
    // changed and the stored state would be lost.
    if (rules.restorations) out = (out & ~kRestorationsBit) | (ticked ? kRestorationsBit : 0);
    return out;
}

bool RestorationsSupported(int marketId) {
    constexpr std::int64_t kRestorationsRank = 33554;
    // The market is tested first, so the version look-up, which may throw, runs just for the four
    // markets that can have the feature.
    if (marketId != 6 && marketId != 7 && marketId != 12 && marketId != 13) return false;
    try {
        // The rank is always taken from cabinet 1, whichever cabinet the caller is showing.
        return core::GetCabinetVersionRank(1, "CCU", mt::kCpuFamily) >= kRestorationsRank;
    } catch (const std::exception&) {
        return false;  // no version library: the feature is not known to be there
    }
}

// Type 12 starts with 0xF7F less 0x100 and 0x800, which is 0x67F. Zero and nullopt differ for the
// caller: zero is stored and wipes the port's bits, nullopt leaves the stored bits alone.
std::optional<int> DefaultFilterBits(int t) {
    if (t == 1 || t == 3 || t == 8 || t == 9) return kAllFilterBits;
    if (t == 12) return kAllFilterBits & ~(kCommandsBit | kAcknowledgementsBit);
    // This test has to follow the one for 12 and precede the final 0, which otherwise would clear
    // the filter of the types above 12.
    if (t > 12) return std::nullopt;
    return 0;
}

// Both arguments are kept by reference, so the modules object and the session must outlive this
// one. Market and pseudo-point settings are read through modules_ at each use, not copied here.
CabinetPorts::CabinetPorts(CabinetModules& modules, db::Session& session)
    : modules_(modules), session_(session) {}

// All direct writes of this class go through here to the work database on session_, which puts
// them inside a transaction the caller has opened on the same session.
std::int64_t CabinetPorts::Exec(const std::string& sql, const std::vector<Value>& params) const {
    return db::ExecBound(kWork, sql, params, session_);
}

std::vector<LibraryRow> CabinetPorts::PortTypes() const {
    // The printer type code breaks ties between rows with the same ECPOrder, so the list order is
    // stable.
    db::Query q(
        kGlobal,
        "SELECT \"Printer Type\", \"Printer Type Description\" FROM \"PTR_TYPE.DB\" ORDER BY \"ECPOrder\", "
        "\"Printer Type\"",
        session_);
    q.Open();
    std::vector<LibraryRow> v;
    for (q.First(); !q.Eof(); q.Next())
        v.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()});
    return v;
}

std::vector<LibraryRow> CabinetPorts::BaudChoices(int t) const {
    // The range for types not handled below, which takes in every library code from 0 to 1000.
    int low = 0, high = 1000;
    // Both limits are inclusive. Type 0 is offered code 0 alone, type 1 the codes 1 to 4, type 7
    // the codes 3 to 5 and type 6 the codes 4 and 5; codes the library does not hold simply give
    // no row.
    if (t == 0)
        low = 0, high = 0;
    else if (t == 1 || t == 2 || t == 3 || t == 8 || t == 9 || t == 12)
        low = 1, high = 4;
    else if (IsGatewayPortType(t))
        low = 3, high = 5;
    else if (t == 6)
        low = 4, high = 5;
    db::Query q(
        kGlobal,
        "SELECT \"Baud\", \"Printer Description\" FROM \"BAUD.DB\" WHERE \"Baud\" >= ?1 AND \"Baud\" <= ?2 "
        "ORDER BY \"Baud\"",
        session_);
    db::BindValues(q, {low, high});
    q.Open();
    std::vector<LibraryRow> v;
    for (q.First(); !q.Eof(); q.Next())
        v.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()});
    return v;
}

// The text must equal the library's description exactly. Nullopt tells an unknown text apart from
// code 0, which is a valid type; SavePort depends on this to keep the old code.
std::optional<int> CabinetPorts::PortTypeCode(std::string_view text) const {
    db::Query q(kGlobal,
                "SELECT \"Printer Type\" FROM \"PTR_TYPE.DB\" WHERE \"Printer Type Description\" = ?1",
                session_);
    q.SetParam(1, Value(text));
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    q.First();
    return static_cast<int>(q.Fields(0).AsInteger());
}

std::string CabinetPorts::PortTypeText(int code) const {
    db::Query q(kGlobal,
                "SELECT \"Printer Type Description\" FROM \"PTR_TYPE.DB\" WHERE \"Printer Type\" = ?1",
                session_);
    q.SetParam(1, code);
    q.Open();
    // An unknown code gives an empty text instead of an error, so the caller can still show the
    // port.
    if (q.IsEmpty()) return "";
    q.First();
    return q.Fields(0).AsString();
}

// The counterpart of PortTypeCode for baud rates, with nullopt again meaning that the library has
// no such text.
std::optional<int> CabinetPorts::BaudCode(std::string_view text) const {
    db::Query q(kGlobal, "SELECT \"Baud\" FROM \"BAUD.DB\" WHERE \"Printer Description\" = ?1", session_);
    q.SetParam(1, Value(text));
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    q.First();
    return static_cast<int>(q.Fields(0).AsInteger());
}

std::string CabinetPorts::BaudText(int code) const {
    db::Query q(kGlobal, "SELECT \"Printer Description\" FROM \"BAUD.DB\" WHERE \"Baud\" = ?1", session_);
    q.SetParam(1, code);
    q.Open();
    if (q.IsEmpty()) return "";
    q.First();
    return q.Fields(0).AsString();
}

PortSettings CabinetPorts::ReadPort(int c, int p) const {
    PortSettings s;
    // atoi turns an empty or non-numeric field into 0, so a column never filled in reads as type
    // 0, baud 0 or no group.
    s.type = std::atoi(modules_.CabinetField(c, PortField(p, "Type")).c_str());
    s.baud = std::atoi(modules_.CabinetField(c, PortField(p, "Baud")).c_str());
    s.filter = std::atoi(modules_.CabinetField(c, PortField(p, "Filter")).c_str());
    s.annunciationGroup = std::atoi(modules_.CabinetField(c, GroupField(p)).c_str());
    return s;
}

std::vector<std::string> CabinetPorts::SavePort(int c, int p, std::string_view typeText,
                                                std::string_view baudText, int bits) {
    // The old codes are read before the update because they are the fallback for either text.
    const PortSettings old = ReadPort(c, p);
    std::vector<std::string> notices;
    // A text the library does not hold names no code: the port keeps the one it had rather than take
    // whatever row a failed look-up would leave.
    auto type = PortTypeCode(typeText);
    if (!type) {
        notices.push_back("The port type \"" + std::string(typeText) + "\" is not in the library; port " +
                          std::to_string(p) + " keeps its type.");
        type = old.type;
    }
    auto baud = BaudCode(baudText);
    if (!baud) {
        notices.push_back("The baud rate \"" + std::string(baudText) + "\" is not in the library; port " +
                          std::to_string(p) + " keeps its baud rate.");
        baud = old.baud;
    }
    // The placeholders are numbered, so ?1 in the WHERE clause is the first value of the list
    // although it comes last in the text. Type, baud and filter go in one statement. The gateway
    // row, the annunciation group and the points are not touched here; ChangePortType looks after
    // those.
    Exec("UPDATE \"CABINET.DB\" SET \"" + PortField(p, "Type") + "\" = ?2, \"" + PortField(p, "Baud") +
             "\" = ?3, \"" + PortField(p, "Filter") + "\" = ?4 WHERE " + cabinetfield::kCabinetNumber +
             " = ?1",
         {c, *type, *baud, bits & ~(1 << 7)});
    return notices;
}

std::optional<GatewaySettings> CabinetPorts::Gateway(int c, int p) const {
    db::Query q(
        kWork,
        "SELECT \"Primary Routing Index\", \"Alternate Routing Index\", \"Send Normal CA Events\", \"Send "
        "Abnormal CA Events\", \"Control Center\", \"CommandLogging\" FROM \"ECP.DB\" WHERE \"Cabinet "
        "Number\" = ?1 AND \"Port Number\" = ?2",
        session_);
    db::BindValues(q, {c, p});
    q.Open();
    // No row is different from a row of zeros: LeavePorts skips a port for which this returns
    // nullopt.
    if (q.IsEmpty()) return std::nullopt;
    q.First();
    GatewaySettings g;
    g.primary = static_cast<int>(q.Fields(0).AsInteger());
    g.alternate = static_cast<int>(q.Fields(1).AsInteger());
    // Two flags fold into one number, with the normal events taking precedence: normal set gives
    // 2, abnormal alone gives 1, neither gives 0. SaveGateway unfolds it again, storing both flags
    // for 2 and the abnormal one for 1.
    g.caEvents = q.Fields(2).AsBoolean() ? 2 : q.Fields(3).AsBoolean() ? 1 : 0;
    g.controlCenter = q.Fields(4).AsBoolean();
    g.commandLogging = static_cast<int>(q.Fields(5).AsInteger());
    return g;
}

void CabinetPorts::SaveGateway(int c, int p, int type, const GatewaySettings& g) {
    // The control-centre wish is dropped silently for type 6 and throughout market 10, so what
    // Gateway reads back may differ from what was passed in.
    const bool ccAllowed = IsGatewayPortType(type) && modules_.Settings().marketId != 10;
    // The whole row is written from the settings given, so a caller that wants to change one value
    // has to read the others with Gateway first. Negative routings and logging values, such as an
    // unselected list index of -1, are stored as 0.
    Exec(
        "INSERT OR REPLACE INTO \"ECP.DB\" (\"Cabinet Number\", \"Port Number\", \"Primary Routing Index\", "
        "\"Alternate Routing Index\", \"Control Center\", \"Send Normal CA Events\", \"Send Abnormal CA "
        "Events\", "
        "\"CommandLogging\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {c, p, std::max(g.primary, 0), std::max(g.alternate, 0), ccAllowed && g.controlCenter,
         g.caEvents == 2, g.caEvents >= 1, std::max(g.commandLogging, 0)});
}

std::optional<int> CabinetPorts::ChangePortType(int c, int p, int type) {
    // Type, gateway row, annunciation group, point and filter change together; a failure half way
    // must not leave a plain port with a gateway row.
    db::Transaction tx(session_);
    Exec("UPDATE \"CABINET.DB\" SET \"" + PortField(p, "Type") + "\" = ?2 WHERE " +
             cabinetfield::kCabinetNumber + " = ?1",
         {c, type});
    // Default settings are written even if the port already had a gateway row, so switching from
    // one gateway type to another resets routings, events and control centre.
    if (HasGatewaySettings(type)) SaveGateway(c, p, type, GatewaySettings{});
    if (!AllowsAnnunciationGroup(type))
        Exec("UPDATE \"CABINET.DB\" SET \"" + GroupField(p) + "\" = 0 WHERE " + cabinetfield::kCabinetNumber +
                 " = ?1",
             {c});
    // The plain types. Type 6 is not among them, as it keeps its ECP.DB row; its point is removed
    // by LeavePorts, where the row's control-centre flag is false.
    if (type <= 3 || type == 8 || type == 9 || type == 12) {
        Exec("DELETE FROM \"ECP.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Port Number\" = ?2", {c, p});
        DeleteCabinetPoint(c, PortPoint(p));
    }
    const auto bits = DefaultFilterBits(type);
    // Tests for the presence of a value, not for a non-zero one, so a start value of 0 is written
    // too.
    if (bits)
        Exec("UPDATE \"CABINET.DB\" SET \"" + PortField(p, "Filter") + "\" = ?2 WHERE " +
                 cabinetfield::kCabinetNumber + " = ?1",
             {c, *bits});
    tx.Commit();
    return bits;
}

// The address alone does not identify the point: slot 1 and the function flag 'L' belong to the
// key, and DeleteCabinetPoint removes by the same four parts.
bool CabinetPorts::HasCabinetPoint(int c, int address) const {
    db::Query q(kWork,
                "SELECT 1 FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ?1 AND " +
                    ofield::kSlotPosition + " = 1 AND " + ofield::kDeviceAddress + " = ?2 AND " +
                    ofield::kFunctionFlag + " = 'L'",
                session_);
    db::BindValues(q, {c, address});
    q.Open();
    return !q.IsEmpty();
}

void CabinetPorts::DeleteCabinetPoint(int c, int address) {
    core::ObjectRowWriter(kWork, session_).Remove(c, 1, address, "L");
}

void CabinetPorts::LeavePorts(int c) {
    for (int p : {1, 2}) {
        auto g = Gateway(c, p);
        // A port without a gateway row is passed over, its point untouched; for the plain types
        // ChangePortType has already deleted it.
        if (!g) continue;
        if (g->controlCenter) {
            // The settings may carry no pseudo-point helper, in which case no points are added and
            // the rest of the loop still runs.
            if (auto* pseudo = modules_.Settings().pseudo)
                pseudo->AddModulePseudoPoints(
                    c, 1, 0, "L", p == 1 ? mt::kCpuCommonControlPort1 : mt::kCpuCommonControlPort2, false);
        } else {
            DeleteCabinetPoint(c, PortPoint(p));
        }
    }
}

}  // namespace qor::cabinet
