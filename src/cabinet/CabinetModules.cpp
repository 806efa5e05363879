#include "cabinet/CabinetModules.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "cabinet/CabinetOptions.h"
#include "cabinet/CabinetPorts.h"
#include "cabinet/Dialer.h"
#include "cabinet/ModuleDispatch.h"
#include "cabinet/NetworkRouting.h"
#include "core/CodeVersions.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectQueries.h"
#include "core/PseudoPoints.h"
#include "core/RowMaintenance.h"
#include "core/VersionCompatibility.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/JoinedTransaction.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/MessageList.h"

namespace qor::cabinet {

namespace {

using db::Value;

constexpr const char* kWork = "TAV_WORK";
constexpr const char* kGlobal = "TAV_GLOBAL";

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string Two(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%2.2d", n);
    return b;
}

std::string StyledLabel(std::string_view type, int cabinet, int slot) {
    return std::string(type) + "_" + Two(cabinet) + "_" + Two(slot);
}

// The rows a query selects, read whole.
std::unique_ptr<db::Query> Select(std::string_view alias, const std::string& sql,
                                  const std::vector<Value>& params, db::Session& session) {
    return db::OpenBound(alias, sql, params, session);
}

SlotRow ReadSlotRow(db::RecordSource& r) {
    SlotRow s;
    s.cabinet = static_cast<int>(r.FieldByName("Cabinet Number").AsInteger());
    s.slot = static_cast<int>(r.FieldByName("Slot Position").AsInteger());
    s.flag = r.FieldByName("Function Flag").AsString();
    s.rail = static_cast<int>(r.FieldByName("Rail Segment").AsInteger());
    s.type = r.FieldByName("DOV Type").AsString();
    s.label = r.FieldByName("DOV Label").AsString();
    s.labelEdit = r.FieldByName("Label Edit").AsBoolean();
    s.ccu = r.FieldByName("CCU DOV Value").AsInteger();
    s.dovAddress = static_cast<int>(r.FieldByName("DOV Address").AsInteger());
    s.param1 = static_cast<int>(r.FieldByName("Param 1").AsInteger());
    s.param2 = static_cast<int>(r.FieldByName("Param 2").AsInteger());
    return s;
}

// The work tables a module change may touch; all of them join its one transaction.
const char* const kModuleTables[] = {"DOV.DB",
                                     "OBJECT.DB",
                                     "ACTVERS.DB",
                                     "LPC.DB",
                                     "HARDZONE.DB",
                                     "ASM.DB",
                                     "SOUNDMSG.DB",
                                     "FIREPHON.DB",
                                     "KEL_3.DB",
                                     "KEL_DEVICE.DB",
                                     "DISPLAY.DB",
                                     "CHECKDEV.DB",
                                     "GUARDDEV.DB",
                                     "LOGICDEV.DB",
                                     "MATRXDEV.DB",
                                     "MODULE.DB",
                                     "SENSOR.DB",
                                     "ACTSENS.DB",
                                     "ACTMOD.DB",
                                     "BaseLoopDefs.DB",
                                     "CorvelGroups.DB",
                                     "LOOPDEFS.DB",
                                     "InterLockGps.DB",
                                     "LOOPDEVICE.DB",
                                     "LoopDeviceDefault.DB",
                                     "CABINET.DB",
                                     "MC_DOV_SEQ.DB",
                                     "MC_OPTIONS.DB",
                                     "MC_RECEIVER.DB",
                                     "MC_DEF_MSG.DB",
                                     "MC_ACCOUNT.DB",
                                     "MC_ACCT_TAP_DTL.DB",
                                     "MC_CO_ACCT.DB",
                                     "TAV_COMPANY_PARLON.DB",
                                     "KEL_PLX_DTL.DB"};

// The transaction of one change; inside a caller's change it joins that one.
using ChangeScope = db::JoinedTransaction;

// The default message of a point: four lines, the label on the second.
db::Bytes DefaultMessage(const std::string& label) {
    db::Bytes blob;
    helper::SaveQTavMsgStringList({"", label, "", ""}, blob);
    return blob;
}

}  // namespace

std::string NextCabinetLabel(const std::vector<std::string>& labels) {
    long long highest = 0;
    for (const auto& l : labels) {
        if (!l.starts_with("Cab") || l.size() == 3) continue;
        long long n = 0;
        const char* first = l.data() + 3;
        const char* last = l.data() + l.size();
        auto [end, ec] = std::from_chars(first, last, n);
        if (ec != std::errc() || end != last || n == 0) continue;
        highest = std::max(highest, n);
    }
    return "Cab" + std::to_string(highest + 1);
}

int CabinetSlotClass(std::string_view t) {
    if (t == "Q-CAB5") return 5;
    if (t == "Q-CAB7" || t == "Q-RCC7") return 7;
    if (t == "Q-CAB14" || t == "Q-RCC14") return 14;
    return 21;
}

int SlotNumber(int rail, int index) { return 7 * (rail - 1) + index; }

int CabinetTypeSize(std::string_view t) {
    if (t.size() < 6) return 0;
    std::string two(t.substr(5, std::min<std::size_t>(2, t.size() - 5)));
    if (two == " S") return 1;
    try {
        std::size_t used = 0;
        int n = std::stoi(two, &used);
        return n;
    } catch (const std::exception&) {
        return 0;
    }
}

bool IsCpuType(std::string_view t) { return Contains(t, "CPU"); }
bool IsAmplifierType(std::string_view t) { return Contains(t, "Q-ZA"); }
bool IsTwoSlotAmplifier(std::string_view t) { return Contains(t, "Q-ZA90") || Contains(t, "Q-ZA95"); }
bool IsDialerType(std::string_view t) { return !t.empty() && Contains("Q-PARLONPV", t); }
bool IsDisplaySwitchType(std::string_view t) {
    return t == "24LED" || t == "12SW/12LED" || t == "12SW/24LED" || t == "3SW/3LEDx6";
}
bool IsTolkType(std::string_view t) { return t == "Q-TOLK" || t == "Q-TOLK1"; }
bool IsVunType(std::string_view t) { return t == "Q-VUNS" || t == "Q-VUND"; }
bool LoopControllerNames::IsCorvel(std::string_view t) const {
    return t == quil || t == "Q-FREL" || t == quil1 || t == "Q-FREL1";
}
bool LoopControllerNames::IsLoopController(std::string_view t) const {
    return IsCorvel(t) || IsTolkType(t) || IsVunType(t);
}

std::string RandomDeviceKey() {
    for (;;) {
        std::uint64_t v = 0;
        auto* p = reinterpret_cast<unsigned char*>(&v);
        std::size_t got = 0;
        while (got < sizeof v) {
            ssize_t n = getrandom(p + got, sizeof v - got, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::runtime_error("The system's random generator failed.");
            }
            got += static_cast<std::size_t>(n);
        }
        char b[32];
        std::snprintf(b, sizeof b, "%016llX", static_cast<unsigned long long>(v));
        std::string key(b);
        if (!key.starts_with("81") && !key.starts_with("82")) return key;
    }
}

char FilterLabelChar(char c) {
    switch (c) {
        case ' ':
            return '_';
        case '#':
        case '%':
        case '*':
            return '@';
        case '\'':
        case '`':
            return '.';
        case '<':
        case '[':
        case '{':
            return '(';
        case '>':
        case ']':
        case '}':
            return ')';
        default:
            return c;
    }
}

std::string FilterLabel(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = FilterLabelChar(c);
    return out;
}

std::string LabelStoredAsMessage(std::string_view stored, bool percentKept) {
    return "The label was stored as \"" + std::string(stored) +
           "\": the panel shows blanks as \"_\", quotes as \".\", " +
           (percentKept ? "\"#\" \"*\"" : "\"#\" \"%\" \"*\"") + " as \"@\" and brackets as \"(\" \")\".";
}

RailQuestion RailChangeQuestion(std::string_view previous, std::string_view next, bool ann) {
    if (next == previous) return RailQuestion::None;
    if (next == kNone) return RailQuestion::ClearRail;
    if (previous == kNone || previous.empty()) return RailQuestion::Rebuild;
    if (previous != "Q-HEBFT" && next != "Q-HEBFT" && !ann) return RailQuestion::KeepOrDelete;
    return RailQuestion::DeleteOnly;
}

std::string KeepOrDeleteText(int r) {
    return " What would you like to do with Rail (" + std::to_string(r) + ")" + "'" + "s DOV data?.\r\n" +
           "      YES = change rail type and keep what data you can.\r\n" +
           "        NO = change rail type and delete all data on rail.\r\n" +
           "CANCEL = cancel rail type change.\r\n";
}

std::string RailDeletionText(int r) {
    return "All DOVs and data for the existing Rail (" + std::to_string(r) + ") will be deleted.\r\n" +
           "Are you sure that you want to change this rail?";
}

CabinetModules::CabinetModules(CabinetSettings settings, db::Session& session)
    : settings_(std::move(settings)), session_(session) {}

std::int64_t CabinetModules::Exec(const std::string& sql, const std::vector<Value>& params) const {
    return db::ExecBound(kWork, sql, params, session_);
}

std::vector<std::filesystem::path> CabinetModules::WorkFiles() const {
    std::vector<std::filesystem::path> files;
    for (const char* t : kModuleTables) {
        auto p = session_.ResolveTablePath(kWork, t);
        if (std::filesystem::exists(p)) files.push_back(p);
    }
    return files;
}

// --- reading ---

std::map<std::string, std::string> CabinetModules::DovTypeDescriptions(std::string_view flag) const {
    std::map<std::string, std::string> descriptions;
    auto q = Select(kGlobal,
                    "SELECT \"DOV Type\", \"Description\" FROM \"DOVTYPE.DB\" WHERE \"Function Flag\" = ?1",
                    {Value(flag)}, session_);
    for (q->First(); !q->Eof(); q->Next())
        descriptions.emplace(q->Fields(0).AsString(), q->Fields(1).AsString());
    return descriptions;
}

std::optional<DovTypeInfo> CabinetModules::DovType(std::string_view type, std::string_view flag) const {
    std::string sql = "SELECT * FROM \"DOVTYPE.DB\" WHERE \"DOV Type\" = ?1";
    std::vector<Value> p{Value(type)};
    if (!flag.empty()) {
        sql += " AND \"Function Flag\" = ?2";
        p.emplace_back(flag);
    }
    auto q = Select(kGlobal, sql + " ORDER BY \"DOV Type\", \"Function Flag\"", p, session_);
    if (q->IsEmpty()) return std::nullopt;
    q->First();
    DovTypeInfo d;
    d.type = q->FieldByName("DOV Type").AsString();
    d.flag = q->FieldByName("Function Flag").AsString();
    d.description = q->FieldByName("Description").AsString();
    d.slotCount = static_cast<int>(q->FieldByName("Number of Slots").AsInteger());
    if (auto* profile = q->FindField("DOVSlotProfile"))
        d.slotProfile = static_cast<int>(profile->AsInteger());
    d.ccu = q->FieldByName("CCU DOV Value").AsInteger();
    d.tavIndex = static_cast<int>(q->FieldByName("Tav Index").AsInteger());
    d.defaultLabel = q->FieldByName("Default Label").AsString();
    return d;
}

int CabinetModules::DovTypeSlotCount(std::string_view type) const {
    auto d = DovType(type);
    return d ? d->slotCount : 0;
}

int CabinetModules::RailTypeSlotCount(std::string_view railType) const {
    auto q = Select(kGlobal, "SELECT \"Number of Slots\" FROM \"RAILTYPE.DB\" WHERE \"Rail Type\" = ?1",
                    {Value(railType)}, session_);
    if (q->IsEmpty()) return 0;
    q->First();
    return static_cast<int>(q->Fields(0).AsInteger());
}

int CabinetModules::CabinetRailGroup(std::string_view cabinetType) const {
    auto q = Select(kGlobal, "SELECT \"Rail Group\" FROM \"CABTYPE.DB\" WHERE \"Cabinet Type\" = ?1",
                    {Value(cabinetType)}, session_);
    if (q->IsEmpty()) return 0;
    q->First();
    return static_cast<int>(q->Fields(0).AsInteger());
}

std::optional<SlotRow> CabinetModules::Slot(int cabinet, int slot, std::string_view flag) const {
    auto q = Select(kWork,
                    "SELECT * FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
                    "\"Function Flag\" = ?3 ORDER BY \"Rail Segment\", \"DOV Type\"",
                    {cabinet, slot, Value(flag)}, session_);
    if (q->IsEmpty()) return std::nullopt;
    q->First();
    return ReadSlotRow(*q);
}

std::vector<SlotRow> CabinetModules::Slots(int cabinet, std::string_view flag) const {
    std::string sql = "SELECT * FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1";
    std::vector<Value> p{cabinet};
    if (!flag.empty()) {
        sql += " AND \"Function Flag\" = ?2";
        p.emplace_back(flag);
    }
    auto q =
        Select(kWork, sql + " ORDER BY \"Slot Position\", \"Function Flag\", \"Rail Segment\", \"DOV Type\"",
               p, session_);
    std::vector<SlotRow> rows;
    for (q->First(); !q->Eof(); q->Next()) rows.push_back(ReadSlotRow(*q));
    return rows;
}

std::string CabinetModules::CabinetField(int cabinet, std::string_view field) const {
    db::Table t(kWork, "CABINET.DB", session_);
    t.SetReadOnly(true);
    t.Open();
    std::string v;
    if (t.FindKey({cabinet})) v = t.FieldByName(field).AsString();
    t.Close();
    return v;
}

std::string CabinetModules::NextAutoInc() {
    if (settings_.nextAutoInc) return settings_.nextAutoInc();
    auto path = session_.ResolveTablePath(kWork, "PV_PROJ.DB");
    if (!std::filesystem::exists(path)) return "";
    Exec("UPDATE \"PV_PROJ.DB\" SET \"AutoInc\" = COALESCE(\"AutoInc\", 0) + 1", {});
    auto q = Select(kWork, "SELECT \"AutoInc\" FROM \"PV_PROJ.DB\"", {}, session_);
    if (q->IsEmpty()) return "";
    q->First();
    return std::to_string(q->Fields(0).AsInteger());
}

std::string CabinetModules::DefaultLabel(std::string_view type, int cabinet, int slot,
                                         const std::string& suffix) const {
    if (settings_.labelStyle < 2) return std::string(type) + suffix;
    if (settings_.labelStyle == 2) return StyledLabel(type, cabinet, slot);
    return "";
}

// --- rows of a module ---

void CabinetModules::AddObjectRow(int cabinet, int slot, std::string_view flag, int address, int ccu, int tav,
                                  const std::string& label, bool labelEdit, bool withMessage) {
    core::ObjectRowWriter writer(kWork, session_);
    AddObjectRow(writer, cabinet, slot, flag, address, ccu, tav, label, labelEdit, withMessage);
}

void CabinetModules::AddObjectRow(core::ObjectRowWriter& writer, int cabinet, int slot, std::string_view flag,
                                  int address, int ccu, int tav, const std::string& label, bool labelEdit,
                                  bool withMessage) {
    core::NewObjectRow object(cabinet, slot, address, ccu, tav, label, std::string(flag));
    object.labelEdit = labelEdit;
    if (withMessage || address == 0) object.message = Value(DefaultMessage(label));
    writer.Replace(object);
}

static int CcuIndexOf(db::Session& session, int tav, std::string_view deviceType) {
    auto q = Select(kGlobal,
                    "SELECT \"CCU Index\", \"Device Type\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = ?1 "
                    "ORDER BY \"CCU Index\"",
                    {tav}, session);
    if (q->IsEmpty()) return 0;
    q->First();
    int first = static_cast<int>(q->Fields(0).AsInteger());
    if (q->RecordCount() == 1) return first;
    for (q->First(); !q->Eof(); q->Next())
        if (q->Fields(1).AsString() == deviceType) return static_cast<int>(q->Fields(0).AsInteger());
    return first;
}

void CabinetModules::AddModuleObject(int cabinet, int slot, std::string_view type, const std::string& suffix,
                                     std::string_view flag) {
    auto d = DovType(type, flag);
    if (!d) d = DovType(type);
    const int tav = d ? d->tavIndex : 0;
    const std::string label = (d ? d->defaultLabel : std::string()) + suffix;
    AddObjectRow(cabinet, slot, flag, 0, CcuIndexOf(session_, tav, type), tav, label, false);
    if (settings_.pseudo) settings_.pseudo->AddModulePseudoPoints(cabinet, slot, -1, flag, type, false);
}

void CabinetModules::AddModuleRows(int cabinet, std::string_view type, int slot, std::string_view flag) {
    auto d = DovType(type, flag);
    if (!d) d = DovType(type);
    const int tav = d ? d->tavIndex : 0;
    auto row = Slot(cabinet, slot, flag);
    AddObjectRow(cabinet, slot, flag, 0, CcuIndexOf(session_, tav, type), tav, row ? row->label : "", false);
    if (settings_.pseudo) settings_.pseudo->AddModulePseudoPoints(cabinet, slot, -1, flag, type, false);
}

void CabinetModules::AddVersionRows(int cabinet, int slot, std::string_view type, std::string_view flag,
                                    int count) {
    static const char* const kTypes[] = {"0", "1", "2"};
    for (int i = 0; i < count; ++i) core::SetActiveVersionRow(cabinet, slot, 0, kWork, kTypes[i], type, flag);
}

void CabinetModules::AddLpcDefaults(std::string_view type, int cabinet, int slot) {
    const auto& n = settings_.names;
    int protocol = 0;
    bool dual = false, loop2Balanced = true, hardwired = true;
    if (type == n.quil || type == n.quil1) {
        protocol = 1, loop2Balanced = false, hardwired = false;
    } else if (type == "Q-FREL" || type == "Q-FREL1") {
        protocol = 1, dual = true, loop2Balanced = false, hardwired = false;
    } else if (type == "Q-VUNS") {
        protocol = 2, loop2Balanced = false, hardwired = false;
    } else if (type == "Q-VUND") {
        protocol = 2, dual = true, loop2Balanced = false, hardwired = false;
    }
    std::string cols =
        "\"Cabinet Number\", \"Slot Position\", \"Protocol\", \"Dual Loop Flag\", \"Loop2Balanced\", "
        "\"Hardwired Outputs\", \"Loop1 Class\", \"Loop2 Class\", \"Loop1 Mapping\", \"Loop2 Mapping\", "
        "\"Loop1Balanced\", \"Mod Alarm Vfy\", \"Mod Alt Alarm Vfy\", \"Version\"";
    std::string vals = "?1, ?2, ?3, ?4, ?5, ?6, 'B', 'B', 0, 0, 0, 0, 0, '01.00.00'";
    for (const char* prefix : {"IPHS", "IS", "PHS", "PS"}) {
        std::string p(prefix);
        cols += ", \"" + p + " Sensitivity\", \"" + p + " Alt Sensitivity\", \"" + p + " Alarm Vfy\", \"" +
                p + " Alt Alarm Vfy\"";
        vals += ", 5, 5, 0, 0";
    }
    Exec("DELETE FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2", {cabinet, slot});
    Exec("INSERT INTO \"LPC.DB\" (" + cols + ") VALUES (" + vals + ")",
         {cabinet, slot, protocol, dual, loop2Balanced, hardwired});
}

void CabinetModules::AddHebDefaults(int c, int s) {
    const std::string cc = Two(c), ss = Two(s);
    Exec("DELETE FROM \"ASM.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2", {c, s});
    Exec(
        "INSERT INTO \"ASM.DB\" (\"Cabinet Number\", \"Slot Position\", \"AudioDBVersion\", \"Memory\", "
        "\"Remote Mic Flag\", \"Remote Mic AC Supv\", \"Channel1 Type\", \"Channel2 Type\", \"Channel3 "
        "Type\", "
        "\"Channel4 Type\", \"Channel5 Type\", \"Channel6 Type\", \"Channel7 Type\", \"Channel8 Type\", "
        "\"Channel1 Label\", \"Channel2 Label\", \"Channel3 Label\", \"Channel4 Label\", \"Channel5 Label\", "
        "\"Page Deactivation Timer\", \"Page Cancel Timer\", \"Page Trouble Timer\", \"PreAnnounce Tone "
        "Type\", "
        "\"ASM Class\", \"Aux Page Source Power\", \"Default Evac Msg\", \"Default Alert Msg\", "
        "\"Default Quiescent Msg\", \"Default PreAnnounce Msg\") VALUES (?1, ?2, '01.00.00', 0, 0, 0, 1, 2, "
        "3, 4, "
        "5, 0, 0, 0, ?3, ?4, ?5, ?6, ?7, 9, 120, 2, 2, 'B', 0, 3, 2, 1, 4)",
        {c, s, Value("Ch_Evac_" + cc + "_" + ss), Value("Ch_Alert_" + cc + "_" + ss),
         Value("Ch_Page_" + cc + "_" + ss), Value("Ch_Aux_" + cc + "_" + ss),
         Value("Ch_Gen_" + cc + "_" + ss)});
    for (int m = 1; m <= 4; ++m) {
        char name[32];
        std::snprintf(name, sizeof name, "%02d_%02d%03d", c, s, m);
        Exec(
            "INSERT INTO \"SOUNDMSG.DB\" (\"Cabinet Number\", \"Slot Position\", \"MSG Number\", "
            "\"FileName\") "
            "SELECT ?1, ?2, ?3, ?4 WHERE NOT EXISTS (SELECT 1 FROM \"SOUNDMSG.DB\" WHERE \"Cabinet Number\" "
            "= ?1 "
            "AND \"Slot Position\" = ?2 AND \"MSG Number\" = ?3)",
            {c, s, m, Value(std::string(name))});
    }
    const char* const prefixes[] = {"Default_Normal_", "Default_Alert_", "Default_Evac_", "Default_Pre_"};
    core::ObjectRowWriter writer(kWork, session_);
    for (int i = 0; i < 4; ++i)
        AddObjectRow(writer, c, s, "L", i + 1, 74, 113, prefixes[i] + cc + "_" + ss, false, true);
}

void CabinetModules::AddFirePhoneRow(int c, int s) {
    Exec("DELETE FROM \"FIREPHON.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2", {c, s});
    Exec(
        "INSERT INTO \"FIREPHON.DB\" (\"Cabinet Number\", \"Slot Position\", \"Firephone Class\", "
        "\"Off Hook Timer\", \"Scroll Timer\", \"Hang Up Timer\", \"Inactivity Timer\") "
        "VALUES (?1, ?2, 1, 10, 3, 10, 20)",
        {c, s});
}

void CabinetModules::AddKelModuleRows(int c, int s) {
    auto q = Select(kWork, "SELECT MAX(\"DOV_SEQ_NO\") FROM \"KEL_3.DB\"", {}, session_);
    q->First();
    const std::int64_t n = q->Fields(0).AsInteger() + 1;
    Exec(
        "INSERT INTO \"KEL_3.DB\" (\"CABINET_NO\", \"SLOT_NO\", \"COMM_CLASS_CD\", \"BAUD_RATE_CD\", "
        "\"DOV_SEQ_NO\") VALUES (?1, ?2, 0, 4, ?3)",
        {c, s, n});
    const DeviceKeySource& key = settings_.deviceKey;
    for (int i = 1; i <= kKelDeviceCount; ++i) {
        std::string master = key ? key(1, c, s, i) : RandomDeviceKey();
        std::string working = key ? key(0, c, s, i) : RandomDeviceKey();
        Exec(
            "INSERT INTO \"KEL_DEVICE.DB\" (\"DOV_SEQ_NO\", \"DEV_INDEX_NO\", \"DEV_TYPE_CD\", "
            "\"DEV_LABEL_STR\", "
            "\"DEV_DESC_STR\", \"DEV_SERIAL_NO\", \"DEV_PARTITION_INDEX_NO\", \"DEV_FIRMWARE_VERS_STR\", "
            "\"DEV_KEY_SIZE\", \"DEV_MASTER_KEY\", \"DEV_WORKING_KEY\") VALUES (?1, ?2, 0, '', '', '', 0, "
            "'', ?3, "
            "?4, ?5)",
            {n, i, kKelKeySize, Value(std::move(master)), Value(std::move(working))});
    }
}

void CabinetModules::AddModuleCompanionRows(int c, std::string_view type, int s, std::string_view f,
                                            int rail) {
    const auto& names = settings_.names;
    if (names.IsLoopController(type)) {
        AddVersionRows(c, s, type, f, 3);
        AddModuleRows(c, type, s, f);
        AddLpcDefaults(type, c, s);
        return;
    }
    if (IsCpuType(type)) AddVersionRows(c, s, type, f, 3);
    if (type == "Q-KEL" || type == "Vyro") {
        AddVersionRows(c, s, type, f, 2);
        AddKelModuleRows(c, s);
    }
    if (Contains(type, "Q-PARLON")) AddVersionRows(c, s, "Q-PARLON", f, 3);

    if (IsAmplifierType(type)) {
        AddModuleRows(c, type, s, f);
        if (!IsTwoSlotAmplifier(type)) {
            auto q =
                Select(kGlobal,
                       "SELECT \"Tav Index\", \"CCU Index\" FROM \"DEV_TYPE.DB\" WHERE \"Device Type\" = ?1 "
                       "ORDER BY \"Tav Index\", \"CCU Index\"",
                       {Value("VISIBLE")}, session_);
            int t = 0, k = 0;
            if (!q->IsEmpty()) {
                q->First();
                t = static_cast<int>(q->Fields(0).AsInteger());
                k = static_cast<int>(q->Fields(1).AsInteger());
            }
            Exec(
                "INSERT INTO \"HARDZONE.DB\" (\"Cabinet Number\", \"Slot Position\", \"Hard Zone Number\", "
                "\"Tav Index\", \"CCU Index\") VALUES (?1, ?2, 1, ?3, ?4)",
                {c, s, t, k});
            AddObjectRow(c, s, f, 1, k, t, "", true);
        } else {
            const std::string suffix = Two(c) + Two(s + 1);
            const char* second = Contains(type, "Q-ZA90") ? "XTR-QA90" : "XTR-QA95";
            if (SetSlotModule(c, rail, s + 1, suffix, second, f))
                AddModuleObject(c, s + 1, second, suffix, "L");
        }
    } else if (type == "Q-IDC8/4") {
        core::ObjectRowWriter writer(kWork, session_);
        for (int z = 1; z <= 8; ++z) {
            Exec(
                "INSERT INTO \"HARDZONE.DB\" (\"Cabinet Number\", \"Slot Position\", \"Hard Zone Number\", "
                "\"Hard Zone Class\", \"CCU Index\", \"Tav Index\", \"Soft Short\") VALUES (?1, ?2, ?3, 'B', "
                "0, 12, 0)",
                {c, s, z});
            AddObjectRow(writer, c, s, "L", z, 0, 12, "", true);
        }
        AddModuleRows(c, type, s, "L");
    } else if (IsDisplaySwitchType(type)) {
        Exec(
            "UPDATE \"DOV.DB\" SET \"Param 1\" = 255 WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = "
            "?2 AND "
            "\"Function Flag\" = ?3",
            {c, s, Value(f)});
        auto d = DovType(type, f);
        const int t = d ? d->tavIndex : 0;
        const int k = CcuIndexOf(session_, t, type);
        int leds = 24, switches = 0;
        if (type == "12SW/12LED") leds = 12, switches = 12;
        if (type == "12SW/24LED") leds = 24, switches = 12;
        if (type == "3SW/3LEDx6") leds = 18, switches = 18;
        core::ObjectRowWriter writer(kWork, session_);
        AddObjectRow(writer, c, s, "A", 0, k, t, "", true, true);
        for (int i = 1; i <= switches; ++i) AddObjectRow(writer, c, s, "A", i, 36, 115, "", true, true);
        for (int i = 1; i <= leds; ++i) AddObjectRow(writer, c, s, "A", 128 + i, 72, 43, "", true, true);
        if (settings_.pseudo) settings_.pseudo->AddModulePseudoPoints(c, s, -1, f, type, false);
    } else {
        AddModuleRows(c, type, s, f);
    }
}

bool CabinetModules::SetSlotModule(int c, int rail, int s, const std::string& suffix, std::string_view type,
                                   std::string_view flag) {
    auto d = DovType(type);
    if (!d) {
        notices_.push_back("DOV type not found.");
        return false;
    }
    int param1 = -1;  // unchanged
    if (type == "Q-LCD" || type == "Q-LCD-AU" || type == "Q-LCD-AU2")
        param1 = 65;
    else if (type == "Q-LCDXL")
        param1 = (settings_.marketId == 6 || settings_.marketId == 7) ? 186 : 179;
    else if (IsCpuType(type))
        param1 = 1;
    const std::int64_t changed = Exec(
        "UPDATE \"DOV.DB\" SET \"DOV Type\" = ?5, \"DOV Label\" = ?6, \"Label Edit\" = 0, \"CCU DOV Value\" "
        "= ?7, "
        "\"Param 1\" = CASE WHEN ?8 < 0 THEN \"Param 1\" ELSE ?8 END WHERE \"Cabinet Number\" = ?1 AND "
        "\"Rail Segment\" = ?2 AND \"Slot Position\" = ?3 AND \"Function Flag\" = ?4",
        {c, rail, s, Value(flag), Value(type), Value(DefaultLabel(type, c, s, suffix)), d->ccu, param1});
    if (changed == 0) {
        notices_.push_back("Error: Cannot locate DOV record for key: Cabinet " + std::to_string(c) +
                           "; Rail " + std::to_string(rail) + "; Slot" + std::to_string(s) + "; Function " +
                           std::string(flag) + ".");
        return false;
    }
    return true;
}

std::vector<std::string> CabinetModules::TakeNotices() { return std::exchange(notices_, {}); }

void CabinetModules::PlaceHeb(int c, int rail, int f, const std::string& suffix,
                              std::vector<std::string>* notices) {
    if (!SetSlotModule(c, rail, f, suffix, "Q-HEB", "L")) return;
    AddVersionRows(c, f, "Q-HEB", "L", 3);
    Exec(
        "DELETE FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" >= ?2 AND "
        "\"Slot Position\" <= ?3",
        {c, f, f + 2});
    AddModuleObject(c, f, "Q-HEB", suffix, "L");
    AddHebDefaults(c, f);
    (void)notices;
    std::error_code ec;
    std::filesystem::create_directories(session_.ResolveDirectory(kWork) / "SOUND", ec);
}

// --- amplifiers ---

void CabinetModules::AssignNewAmplifier(int c, int s, std::string_view flag, int rail) {
    auto heb =
        Select(kWork, "SELECT 1 FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"DOV Type\" = 'Q-HEB'",
               {c}, session_);
    std::optional<int> assign;
    if (!heb->IsEmpty()) {
        assign = c;
    } else {
        for (const auto& r : Slots(c))
            if (IsAmplifierType(r.type) && r.param2 != 0 && !(r.slot == s && r.flag == flag)) {
                assign = r.param2;
                break;
            }
    }
    if (assign)
        Exec(
            "UPDATE \"DOV.DB\" SET \"Param 2\" = ?5 WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 "
            "AND "
            "\"Function Flag\" = ?3 AND \"Rail Segment\" = ?4",
            {c, s, Value(flag), rail, *assign});
}

void CabinetModules::AssignCabinetAmplifiersToHeb(int c, std::vector<std::string>* notices) {
    bool other = false;
    int last = 0;
    for (const auto& r : Slots(c))
        if (IsAmplifierType(r.type)) {
            if (r.param2 != c) other = true;
            last = r.param2;
        }
    Exec(
        "UPDATE \"DOV.DB\" SET \"Param 2\" = ?1 WHERE \"Cabinet Number\" = ?1 AND \"DOV Type\" LIKE '%Q-ZA%'",
        {c});
    if (other && notices)
        notices->push_back(
            last != 0 ? "All amplifiers from the current cabinet were reassigned from the HEB inside "
                        "the cabinet " +
                            std::to_string(last) + " to the new HEB inside the current cabinet."
                      : "All amplifiers for the current cabinet were assigned to the new HEB.");
}

void CabinetModules::ReleaseCabinetAmplifiers(int c) {
    auto heb =
        Select(kWork, "SELECT 1 FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"DOV Type\" = 'Q-HEB'",
               {c}, session_);
    if (heb->IsEmpty())
        Exec("UPDATE \"DOV.DB\" SET \"Param 2\" = 0 WHERE \"Param 2\" = ?1 AND \"DOV Type\" LIKE '%Q-ZA%'",
             {c});
}

void CabinetModules::ShiftAmplifierAssignments(int n) {
    Exec(
        "UPDATE \"DOV.DB\" SET \"Param 2\" = CASE WHEN \"Param 2\" = ?1 THEN 0 ELSE \"Param 2\" - 1 END "
        "WHERE \"Cabinet Number\" <> ?1 AND \"Param 2\" >= ?1 AND \"DOV Type\" LIKE '%Q-ZA%'",
        {n});
}

// --- clean-up ---

void CabinetModules::DeleteLoopDevices(int c, int s, bool secondLoopOnly) {
    // In market 10 a loop holds two banks of 127; the second bank's keys are stored 1873 higher.
    const bool twoBanks = settings_.marketId == 10;
    if (secondLoopOnly) {
        core::DeleteLoopDeviceRows(c, s, 2001, 2127, "L");
        if (twoBanks) core::DeleteLoopDeviceRows(c, s, 4001, 4127, "L");
        return;
    }
    core::DeleteLoopDeviceRows(c, s, 0, 2127, "L");
    if (twoBanks) core::DeleteLoopDeviceRows(c, s, 3001, 4127, "L");
}

void CabinetModules::DeleteSlotData(int c, int s, std::string_view flag) {
    core::DeleteSlotRows(c, s, flag);
    if (flag == "A") return;
    // What the shared slot clean-up leaves: the loop devices of an analog loop card, interlock groups,
    // the audio unit and telephone rows. Left behind they would attach to the next module placed here.
    auto devices =
        Select(kWork,
               "SELECT 1 FROM \"LOOPDEVICE.DB\" WHERE \"CabinetNumber\" = ?1 AND \"SlotPosition\" = ?2 "
               "LIMIT 1",
               {c, s}, session_);
    auto defaults = Select(kWork,
                           "SELECT 1 FROM \"LoopDeviceDefault.DB\" WHERE \"CabinetNumber\" = ?1 AND "
                           "\"SlotPosition\" = ?2 LIMIT 1",
                           {c, s}, session_);
    if (!devices->IsEmpty() || !defaults->IsEmpty()) DeleteLoopDevices(c, s, false);
    for (const char* t : {"InterLockGps.DB", "CorvelGroups.DB", "ASM.DB", "SOUNDMSG.DB", "FIREPHON.DB"})
        if (Exec(std::string("DELETE FROM \"") + t +
                     "\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                 {c, s}) > 0 &&
            std::string_view(t) == "ASM.DB")
            audioUnitRemoved_ = true;
    RemoveDialerRows(c, s);
}

bool CabinetModules::HasWorkTable(const char* table) const {
    return std::filesystem::exists(session_.ResolveTablePath(kWork, table));
}

void CabinetModules::RemoveDialerRows(int c, int s) {
    // A project made before dialer modules existed has no dialer tables and so nothing to remove.
    if (!HasWorkTable("MC_DOV_SEQ.DB")) return;
    TParlonData(session_).DbRemoveParlon(c, s);
}

std::string CabinetModules::DialerQuestion(int c, int s, std::string_view next) {
    auto row = Slot(c, s, "L");
    if (!row) return "";
    if (row->type == "Q-PARLONP" && next == "Q-PARLON" && HasWorkTable("MC_DOV_SEQ.DB") &&
        TParlonData(session_).IsParlonReceiverTAP(c, s))
        return "Replacing the Q-PARLONP will result in the removal of all TAP Receivers and their associated "
               "Accounts.\r\nDo you want to replace the Q-PARLONP?";
    return DialerChangeQuestion(row->type, next);
}

void CabinetModules::TidySoundDirectory() {
    if (!audioUnitRemoved_ || session_.InTransaction()) return;
    audioUnitRemoved_ = false;
    auto q = Select(kWork, "SELECT COUNT(*) FROM \"ASM.DB\"", {}, session_);
    q->First();
    if (q->Fields(0).AsInteger() > 0) return;
    // The recorded messages belong to the audio units; without one they are of no use. A folder that
    // cannot be removed is left as it is.
    std::error_code ec;
    std::filesystem::remove_all(session_.ResolveDirectory(kWork) / "SOUND", ec);
}

void CabinetModules::DeleteRailSlots(int c, int rail, int minSlot, int maxSlot) {
    Exec(
        "DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Rail Segment\" = ?2 AND \"Slot "
        "Position\" >= ?3 "
        "AND \"Slot Position\" <= ?4 AND (\"Function Flag\" = 'L' OR \"Function Flag\" = 'A')",
        {c, rail, minSlot, maxSlot});
}

// --- rails ---

void CabinetModules::CreateRailSlotRows(int c, int rail, int n, bool ann) {
    const int segment = rail == 5 ? 1 : rail;
    const int first = rail == 5 ? 6 : 1;
    const int last = n + (ann ? 1 : 0);
    for (int i = first; i <= last; ++i) {
        if (segment == 1 && (i == 2 || (ann && i == 3))) continue;
        for (const char* f : {"L", "A"})
            Exec(
                "INSERT OR IGNORE INTO \"DOV.DB\" (\"Cabinet Number\", \"Rail Segment\", \"Slot Position\", "
                "\"Function Flag\", \"DOV Type\", \"DOV Label\") VALUES (?1, ?2, ?3, ?4, 'None', '')",
                {c, segment, SlotNumber(segment, i), Value(f)});
    }
}

void CabinetModules::AddRailDefaultModules(int c, int rail, int n, std::string_view railType) {
    (void)n;
    std::string suffix = NextAutoInc();
    if (suffix.size() > 20) suffix.resize(20);
    const std::string cabType = CabinetField(c, "Cabinet Type");
    const bool ann = cabType == core::kAnnunciatorCabinetType;
    if (rail == 1) {
        if (railType == "Q-HEB/Q-CHAS4") {
            PlaceHeb(c, 1, 5, suffix, nullptr);
            DeleteRailSlots(c, 1, 6, 7);
            AssignCabinetAmplifiersToHeb(c, &notices_);
        }
        if (SetSlotModule(c, 1, 1, suffix, ann ? "Q-ANNCPU" : "Q-CPU3", "L")) {
            AddVersionRows(c, 1, "Q-CPU3", "L", 3);
            AddModuleObject(c, 1, "Q-CPU3", suffix, "L");
        }
        if (railType != "EV1" && railType != "EV2") {
            std::string display = "Q-LCD";
            int k = DovTypeSlotCount("Q-LCD");
            if (settings_.marketId == 10) {
                display = "Q-LCD-AU2";
                k = DovTypeSlotCount(display);
            } else if (settings_.marketId == 12 || settings_.marketId == 13) {
                display = ann ? (railType == "Q-LCDANN" ? "Q-LCD" : "Q-LCDXL") : "Q-LCDXL";
                k = DovTypeSlotCount(ann ? "Q-LCD" : "Q-LCDXL");
                if (ann && c == 1)
                    Exec("UPDATE \"CABINET.DB\" SET \"Cabinet Options\" = 1 WHERE \"Cabinet Number\" = 1",
                         {});
            }
            if (SetSlotModule(c, 1, 1, suffix, display, "A")) AddModuleObject(c, 1, display, suffix, "A");
            Exec(
                "DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Rail Segment\" = 1 AND "
                "\"Function Flag\" = 'A' AND \"Slot Position\" >= 2 AND \"Slot Position\" <= ?2",
                {c, k == 0 ? 2 : k});
        }
        const int group = CabinetRailGroup(cabType);
        if (group == 1 || group == 2) {
            if (auto ps = DovType("Q-PS/M")) {
                std::string label = settings_.labelStyle < 2    ? "Q-PS/M" + suffix
                                    : settings_.labelStyle == 2 ? StyledLabel("Q-PS/M", c, 3)
                                                                : "";
                if (Exec("UPDATE \"DOV.DB\" SET \"DOV Type\" = 'Q-PS/M', \"DOV Label\" = ?2, \"Label Edit\" "
                         "= 0, "
                         "\"Param 1\" = 1, \"CCU DOV Value\" = ?3 WHERE \"Cabinet Number\" = ?1 AND "
                         "\"Rail Segment\" = 1 AND \"Slot Position\" = 3 AND \"Function Flag\" = 'L'",
                         {c, Value(label), ps->ccu}) > 0)
                    AddModuleObject(c, 3, "Q-PS/M", suffix, "L");
            }
        }
        return;
    }
    const int f = SlotNumber(rail, 1);
    if (railType == "Q-HEB/Q-CHAS4" || railType == "Q-HEBFT") {
        PlaceHeb(c, rail, f, suffix, nullptr);
        DeleteRailSlots(c, rail, f + 1, f + 2);
    }
    if (railType == "Q-FT") DeleteRailSlots(c, rail, f, f + 2);
    if (railType == "Q-HEBFT" || railType == "Q-FT") {
        if (SetSlotModule(c, rail, f + 3, suffix, "Q-GROD", "L")) {
            AddModuleObject(c, f + 3, "Q-GROD", suffix, "L");
            AddFirePhoneRow(c, f + 3);
        }
        DeleteRailSlots(c, rail, f + 4, f + 6);
    }
    if (railType == "Q-HEB/Q-CHAS4" || railType == "Q-HEBFT") AssignCabinetAmplifiersToHeb(c, &notices_);
}

void CabinetModules::ClearRail(int c, int rail) {
    int from = 0, to = 0;
    if (rail == 1) {
        auto q = Select(kWork,
                        "SELECT MAX(\"Slot Position\") FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                        "\"Rail Segment\" = 1",
                        {c}, session_);
        q->First();
        from = 1;
        to = static_cast<int>(q->Fields(0).AsInteger());
    } else if (rail == 2 || rail == 3) {
        from = SlotNumber(rail, 1), to = SlotNumber(rail, 7);
    } else if (rail == 5) {
        from = 6, to = 7;
    }
    ChangeScope tx(session_, WorkFiles());
    // Each occupied slot loses its module exactly as a removal would take it, in every table.
    std::set<int> slots;
    auto q = Select(kWork,
                    "SELECT DISTINCT \"Slot Position\" FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                    "\"Slot Position\" >= ?2 AND \"Slot Position\" <= ?3",
                    {c, from, to}, session_);
    for (q->First(); !q->Eof(); q->Next()) slots.insert(static_cast<int>(q->Fields(0).AsInteger()));
    for (const char* t : {"KEL_3.DB"}) {
        auto k = Select(kWork,
                        std::string("SELECT DISTINCT \"SLOT_NO\" FROM \"") + t +
                            "\" WHERE \"CABINET_NO\" = ?1 AND \"SLOT_NO\" >= ?2 AND \"SLOT_NO\" <= ?3",
                        {c, from, to}, session_);
        for (k->First(); !k->Eof(); k->Next()) slots.insert(static_cast<int>(k->Fields(0).AsInteger()));
    }
    for (int s : slots) DeleteSlotData(c, s, "B");
    for (const char* t : {"OBJECT.DB", "ACTVERS.DB", "CHECKDEV.DB", "DISPLAY.DB", "FIREPHON.DB",
                          "GUARDDEV.DB", "HARDZONE.DB", "LOGICDEV.DB", "LPC.DB", "MATRXDEV.DB", "MODULE.DB",
                          "SENSOR.DB", "SOUNDMSG.DB", "InterLockGps.DB", "ASM.DB", "DOV.DB"})
        if (Exec(std::string("DELETE FROM \"") + t +
                     "\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" >= ?2 AND \"Slot Position\" <= "
                     "?3",
                 {c, from, to}) > 0 &&
            std::string_view(t) == "ASM.DB")
            audioUnitRemoved_ = true;
    ReleaseCabinetAmplifiers(c);
    tx.Commit();
    TidySoundDirectory();
}

void CabinetModules::RebuildRail(int c, int rail, bool clearFirst) {
    if (clearFirst) ClearRail(c, rail);
    ChangeScope tx(session_, WorkFiles());
    const std::string railType = CabinetField(c, rail == 5 || rail == 1 ? "Rail1 Type"
                                                 : rail == 2            ? "Rail2 Type"
                                                                        : "Rail3 Type");
    const bool ann = CabinetField(c, "Cabinet Type") == core::kAnnunciatorCabinetType;
    const int n = RailTypeSlotCount(railType);
    CreateRailSlotRows(c, rail, n, ann);
    if (rail != 5) AddRailDefaultModules(c, rail, n, railType);
    tx.Commit();
}

void CabinetModules::SetRailType(int c, int rail, std::string_view railType, bool keepData) {
    const std::string field = "Rail" + std::to_string(rail) + " Type";
    const std::string previous = CabinetField(c, field);
    if (previous == railType) return;
    ChangeScope tx(session_, WorkFiles());
    Exec("UPDATE \"CABINET.DB\" SET \"" + field + "\" = ?2 WHERE \"Cabinet Number\" = ?1",
         {c, Value(railType)});
    if (railType == kNone) {
        ClearRail(c, rail);
    } else if (keepData && previous != kNone && !previous.empty()) {
        const int nNew = RailTypeSlotCount(railType);
        const int nOld = RailTypeSlotCount(previous);
        const int f = SlotNumber(rail, 1);
        // The audio chassis' unit spans the rail's first three slots: what was there goes whole, with
        // every row of its modules, before the unit comes or after it goes.
        auto emptyFirstThree = [&] {
            for (int d = f; d <= f + 2; ++d) {
                DeleteSlotData(c, d, "B");
                Exec("DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                     {c, d});
                for (const char* flag : {"L", "A"})
                    Exec(
                        "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Rail Segment\", \"Slot Position\", "
                        "\"Function Flag\", \"DOV Type\", \"DOV Label\") VALUES (?1, ?2, ?3, ?4, 'None', '')",
                        {c, rail, d, Value(flag)});
            }
        };
        if (previous == "Q-HEB/Q-CHAS4") {
            emptyFirstThree();
            ReleaseCabinetAmplifiers(c);
        }
        if (railType == "Q-HEB/Q-CHAS4") {
            emptyFirstThree();
            std::string suffix = NextAutoInc();
            if (suffix.size() > 20) suffix.resize(20);
            PlaceHeb(c, rail, f, suffix, nullptr);
            DeleteRailSlots(c, rail, f + 1, f + 2);
            AssignCabinetAmplifiersToHeb(c, &notices_);
        }
        if (nOld < nNew) {
            for (int i = 0; i < nNew; ++i) {
                if ((rail == 1 && i == 1) || (railType == "Q-HEB/Q-CHAS4" && (i == 1 || i == 2))) continue;
                for (const char* flag : {"L", "A"})
                    Exec(
                        "INSERT OR IGNORE INTO \"DOV.DB\" (\"Cabinet Number\", \"Rail Segment\", \"Slot "
                        "Position\", "
                        "\"Function Flag\", \"DOV Type\", \"DOV Label\") SELECT ?1, ?2, ?3, ?4, 'None', '' "
                        "WHERE NOT "
                        "EXISTS (SELECT 1 FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot "
                        "Position\" = ?3 "
                        "AND \"Function Flag\" = ?4)",
                        {c, rail, f + i, Value(flag)});
            }
        } else {
            const int base = SlotNumber(rail, 1) - 1;
            const int last = base + nNew;
            for (const auto& r : Slots(c))
                if (r.rail == rail && r.slot == last && IsTwoSlotAmplifier(r.type))
                    Exec(
                        "UPDATE \"DOV.DB\" SET \"DOV Type\" = 'None', \"DOV Label\" = '' WHERE \"Cabinet "
                        "Number\" = ?1 "
                        "AND \"Slot Position\" = ?2 AND \"Function Flag\" = ?3",
                        {c, r.slot, Value(r.flag)});
            std::set<int> gone;
            for (const auto& r : Slots(c))
                if (r.rail == rail && r.slot > last) gone.insert(r.slot);
            for (int s : gone) {
                DeleteSlotData(c, s, "B");
                Exec("DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                     {c, s});
            }
        }
    } else {
        RebuildRail(c, rail, true);
    }
    tx.Commit();
    TidySoundDirectory();
}

bool CabinetModules::CabinetTypeChangeAsks(int c, std::string_view next) const {
    const std::string old = CabinetField(c, "Cabinet Type");
    if (old == next) return false;
    const int oldSize = CabinetTypeSize(old), newSize = CabinetTypeSize(next);
    return newSize < oldSize || (oldSize == 1 && newSize != 1);
}

void CabinetModules::ChangeCabinetType(int c, std::string_view next) {
    const std::string old = CabinetField(c, "Cabinet Type");
    if (old == next) return;
    const int oldSize = CabinetTypeSize(old);
    ChangeScope tx(session_, WorkFiles());
    Exec("UPDATE \"CABINET.DB\" SET \"Cabinet Type\" = ?2 WHERE \"Cabinet Number\" = ?1", {c, Value(next)});
    const int group = CabinetRailGroup(next);
    const std::string rail1 = CabinetField(c, "Rail1 Type");
    auto r = Select(kGlobal, "SELECT \"Rail Group\" FROM \"RAILTYPE.DB\" WHERE \"Rail Type\" = ?1",
                    {Value(rail1)}, session_);
    if (!r->IsEmpty()) {
        r->First();
        if (r->Fields(0).AsInteger() != group) {
            auto d = Select(kGlobal,
                            "SELECT \"Default Rail Type\" FROM \"CABTYPE.DB\" WHERE \"Cabinet Type\" = ?1",
                            {Value(next)}, session_);
            std::string def;
            if (!d->IsEmpty()) {
                d->First();
                def = d->Fields(0).AsString();
            }
            Exec("UPDATE \"CABINET.DB\" SET \"Rail1 Type\" = ?2 WHERE \"Cabinet Number\" = ?1",
                 {c, Value(def)});
            RebuildRail(c, (next == "Q-CAB5" || oldSize == 5) ? 5 : 1, true);
        }
    }
    auto isNone = [](const std::string& t) {
        return t.size() == 4 && (t[0] == 'N' || t[0] == 'n') && (t[1] == 'O' || t[1] == 'o') &&
               (t[2] == 'N' || t[2] == 'n') && (t[3] == 'E' || t[3] == 'e');
    };
    auto clearTo = [&](int rail) {
        ClearRail(c, rail);
        Exec("UPDATE \"CABINET.DB\" SET \"Rail" + std::to_string(rail) +
                 " Type\" = 'None' WHERE \"Cabinet Number\" = ?1",
             {c});
    };
    const std::string r2 = CabinetField(c, "Rail2 Type"), r3 = CabinetField(c, "Rail3 Type");
    if (next == "Q-CAB5" || next == core::kAnnunciatorCabinetType) {
        if (!isNone(r2)) clearTo(2);
        if (!isNone(r3)) clearTo(3);
    } else if (next == "Q-CAB7" || next == "Q-RCC7") {
        if (!isNone(r2)) clearTo(2);
        if (!r3.empty() && !isNone(r3)) clearTo(3);
    } else if (next == "Q-CAB14" || next == "Q-RCC14") {
        if (!isNone(r3))
            clearTo(3);
        else
            Exec("UPDATE \"CABINET.DB\" SET \"Rail3 Type\" = 'None' WHERE \"Cabinet Number\" = ?1", {c});
    } else if (next == "Q-CAB21" || next == "Q-RCC21") {
        for (int rail : {2, 3})
            if (isNone(rail == 2 ? r2 : r3))
                Exec("UPDATE \"CABINET.DB\" SET \"Rail" + std::to_string(rail) +
                         " Type\" = 'None' WHERE \"Cabinet Number\" = ?1",
                     {c});
    }
    tx.Commit();
    TidySoundDirectory();
}

std::vector<std::string> CabinetModules::RailChoices(int c, int rail) const {
    const std::string cabType = CabinetField(c, "Cabinet Type");
    const std::string r1 = CabinetField(c, "Rail1 Type"), r2 = CabinetField(c, "Rail2 Type"),
                      r3 = CabinetField(c, "Rail3 Type");
    const int g = CabinetRailGroup(cabType);
    std::vector<std::string> group;
    auto q =
        Select(kGlobal, "SELECT \"Rail Type\" FROM \"RAILTYPE.DB\" WHERE \"Rail Group\" = ?1 ORDER BY rowid",
               {g}, session_);
    for (q->First(); !q->Eof(); q->Next()) group.push_back(q->Fields(0).AsString());
    auto without = [](std::vector<std::string> v, std::initializer_list<const char*> out) {
        std::erase_if(v, [&](const std::string& s) {
            return std::any_of(out.begin(), out.end(), [&](const char* o) { return s == o; });
        });
        return v;
    };
    auto audio = [](const std::string& t) { return t == "Q-HEBFT" || t == "Q-HEB/Q-CHAS4" || t == "Q-FT"; };
    if (rail == 1) return g == 1 ? without(group, {"Q-HEBFT", "Q-FT", "Q-HEB/Q-CHAS4"}) : group;
    if (rail == 2) {
        if (cabType == "Q-CAB5" || cabType == "Q-CAB7" || cabType == "Q-RCC7" || cabType == "Q-ANN Series")
            return {kNone};
        auto v = group;
        if (!((cabType == "Q-CAB21" || cabType == "Q-RCC21") && r3 != kNone && !r3.empty()))
            v.push_back(kNone);
        v = without(v, {"Q-CHAS5"});
        if (r1 == "Q-HEB/Q-CHAS4" || audio(r3)) v = without(v, {"Q-HEBFT", "Q-HEB/Q-CHAS4", "Q-FT"});
        return v;
    }
    if (cabType == "Q-CAB5" || cabType == "Q-CAB7" || cabType == "Q-RCC7" || cabType == "Q-CAB14" ||
        cabType == "Q-RCC14")
        return {kNone};
    if ((cabType == "Q-CAB21" || cabType == "Q-RCC21" || cabType == "Q-ANN Series") &&
        (r2 == kNone || r2.empty()))
        return {kNone};
    auto v = group;
    v.push_back(kNone);
    v = without(v, {"Q-CHAS5"});
    if (r1 == "Q-HEB/Q-CHAS4" || audio(r2)) v = without(v, {"Q-HEBFT", "Q-HEB/Q-CHAS4", "Q-FT"});
    return v;
}

bool CabinetModules::EnsureFirstCabinet(std::string_view cabinetType) {
    auto q = Select(kWork, "SELECT COUNT(*) FROM \"CABINET.DB\"", {}, session_);
    q->First();
    if (q->Fields(0).AsInteger() > 0) return false;
    ChangeScope tx(session_, WorkFiles());
    InsertNewCabinet(1, cabinetType, false);
    // The first cabinet's communication fault is a point of the project, as every added cabinet's is.
    if (settings_.pseudo) settings_.pseudo->AddProjectPoint("PANELCOMMFAULT", 1);
    tx.Commit();
    return true;
}

void CabinetModules::InsertNewCabinet(int n, std::string_view cabinetType, bool fillRails) {
    std::vector<std::string> labels;
    {
        auto q = Select(kWork, "SELECT \"Cabinet Label\" FROM \"CABINET.DB\"", {}, session_);
        for (q->First(); !q->Eof(); q->Next()) labels.push_back(q->Fields(0).AsString());
    }
    // Rail 1 of the type's own rail group: the library's default rail type of the cabinet type, the
    // five- or seven-slot chassis when the library names none (an annunciator cabinet has no room for
    // a chassis of the standard group).
    std::string rail1 = cabinetType == "Q-CAB5" ? "Q-CHAS5" : "Q-CHAS7";
    {
        auto t =
            Select(kGlobal, "SELECT \"Default Rail Type\" FROM \"CABTYPE.DB\" WHERE \"Cabinet Type\" = ?1",
                   {Value(cabinetType)}, session_);
        if (!t->IsEmpty()) {
            t->First();
            if (!t->Fields(0).AsString().empty()) rail1 = t->Fields(0).AsString();
        }
    }
    const int slotClass = CabinetSlotClass(cabinetType);
    std::string rail2 = kNone, rail3 = kNone;
    if (fillRails && slotClass >= 14) rail2 = "Q-CHAS7";
    if (fillRails && slotClass == 21) rail3 = "Q-CHAS7";
    std::vector<std::pair<std::string, Value>> fields = {
        {"Cabinet Number", n},
        {"Control Center", false},
        {"Cabinet Label", Value(NextCabinetLabel(labels))},
        {"Cabinet Type", Value(cabinetType)},
        {"Rail1 Type", Value(rail1)},
        {"Rail2 Type", Value(rail2)},
        {"Rail3 Type", Value(rail3)},
        {"Rail Baud", 2},
        {"DOV Level Verify", true},
        {"Port 1 Filter", 63},
        {"Port 2 Filter", 63},
        {"Display Filters", 63},
        {"Port 1 Type", 0},
        {"Port 2 Type", 0},
        {"Port 1 Baud", 3},
        {"Port 2 Baud", 3},
        {"History Filters", 4095},
        {"Audio Gen Version", Value("01.00.00")},
        {"Audio Class Wiring", false},
        {"LCDAnnunciationGroupID", 0},
        {"Port1AnnunciationGroupID", 0},
        {"Port2AnnunciationGroupID", 0},
        {"UI Partition Routing", 0},
        {"SecurityCfg", false},
    };
    for (const char* f : {"Net State Index", "Net Reset Index", "Net Alarm Silence Index",
                          "Net Trouble Silence Index", "Net Drill Index", "Net Ack Index"})
        fields.emplace_back(f, 0);
    // Each family's newest compatible application code, and the newest boot code that goes with it.
    core::TVersionControl vc;
    for (const auto& family : kVersionFamilies) {
        std::string version;
        {
            std::unique_ptr<db::Table> mversion, dovType, compat;
            vc.SetCompatibilityFilter(mversion, family.moduleType, dovType, compat);
            if (!mversion->IsEmpty()) {
                mversion->Last();
                version = mversion->FieldByName("Version").AsString().substr(0, 10);
            }
        }
        const std::string prefix = family.prefix;
        fields.emplace_back(prefix + " Code Version", Value(version));
        if (*family.bootAssociation)
            fields.emplace_back(prefix + " Boot Version",
                                Value(vc.GetCompatibleVersion(family.bootAssociation, 0, 2,
                                                              family.bootAssociation, version)));
    }
    std::string cols;
    std::vector<Value> params;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        cols += (i ? ", \"" : "\"") + fields[i].first + "\"";
        params.push_back(fields[i].second);
    }
    const std::string marks = db::ParameterMarks(1, fields.size());
    ChangeScope tx(session_, WorkFiles());
    Exec("INSERT INTO \"CABINET.DB\" (" + cols + ") VALUES (" + marks + ")", params);
    for (int rail = 1; rail <= 3; ++rail)
        if (rail == 1 || CabinetField(n, "Rail" + std::to_string(rail) + " Type") != kNone)
            RebuildRail(n, rail, false);
    tx.Commit();
}

// --- modules ---

int CabinetModules::CabinetLoopCount(int c) const {
    const auto& n = settings_.names;
    int count = 0;
    for (const auto& r : Slots(c, "L")) {
        if (!n.IsLoopController(r.type)) continue;
        int loops = 1;
        if (r.type == "Q-FREL" || r.type == "Q-FREL1" || r.type == "Q-VUND") {
            auto q = Select(kWork,
                            "SELECT \"Dual Loop Flag\" FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                            "\"Slot Position\" = ?2",
                            {c, r.slot}, session_);
            if (!q->IsEmpty()) {
                q->First();
                if (q->Fields(0).AsBoolean()) loops = 2;
            }
        }
        count += loops;
    }
    return count;
}

std::string CabinetModules::CheckModuleLimits(int c, std::string_view next, std::string_view previous) const {
    const auto& n = settings_.names;
    if (n.IsLoopController(next)) {
        int need = CabinetLoopCount(c) + ((Contains(next, "Q-FREL") || next == "Q-VUND") ? 2 : 1);
        if (previous == "Q-FREL" || previous == "Q-VUND" || previous == "Q-FREL1")
            need -= 2;
        else if (IsTolkType(previous) || previous == "Q-VUNS" || previous == n.quil || previous == n.quil1)
            need -= 1;
        if (need > kMaxLoopsPerCabinet)
            return "The maximum number of " + n.quil + "/Q-FREL/Q-TOLK/Q-TOLK1/Q-VUNS/Q-VUND/" + n.quil1 +
                   "/Q-FREL1 (" + std::to_string(kMaxLoopsPerCabinet) + ") has been reached.";
        return "";
    }
    auto countIn = [&](const std::string& sql, const std::vector<Value>& p) {
        auto q = Select(kWork, sql, p, session_);
        q->First();
        return q->Fields(0).AsInteger();
    };
    if (next == "Q-KEL") {
        if (!settings_.kelLimitOff &&
            countIn(
                "SELECT COUNT(*) FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"DOV Type\" = 'Q-KEL'",
                {c}) >= kMaxKelPerCabinet)
            return "The maximum number of Q-KEL (" + std::to_string(kMaxKelPerCabinet) +
                   ") s for this cabinet has been reached.";
        return "";
    }
    if (next == "Q-PARLON" || next == "Q-PARLONP") {
        if (countIn("SELECT COUNT(*) FROM \"DOV.DB\" WHERE \"DOV Type\" IN ('Q-PARLON', 'Q-PARLONP')", {}) >=
            kMaxDialersPerProject)
            return "The maximum number of PARLON(P)s (" + std::to_string(kMaxDialersPerProject) +
                   ") for this project has been reached.";
        return "";
    }
    if (IsAmplifierType(next)) {
        if (countIn("SELECT COUNT(*) FROM \"ASM.DB\"", {}) == 0)
            return "Amplifiers require at least one Q-HEB in cabinet network.";
        return "";
    }
    if (next == "Q-PS/M") {
        if (countIn(
                "SELECT COUNT(*) FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"DOV Type\" = 'Q-PS/M'",
                {c}) >= kMaxBoosterSupplies)
            return "The maximum number of booster power supplies (" + std::to_string(kMaxBoosterSupplies) +
                   ") for this cabinet has been reached.";
    }
    return "";
}

std::vector<std::string> CabinetModules::LegalTypes(int c, int s, std::string_view flag) const {
    auto row = Slot(c, s, flag);
    if (!row) return {};
    const std::string T = row->type;
    const int R = row->rail;
    const bool ann = CabinetField(c, "Cabinet Type") == core::kAnnunciatorCabinetType;
    const std::string rail1 = CabinetField(c, "Rail1 Type");
    const int adj = (ann && s != 1) ? -1 : 0;
    auto hardwareAt = [&](int slot) {
        auto h = Slot(c, slot, "L");
        return h ? h->type : std::string();
    };
    // The free span: slots from here to the next occupied slot of the rail and layer.
    auto freeSpan = [&](int slot, std::string_view f) {
        int last = 0;
        if (R == 1)
            last = RailTypeSlotCount(rail1);
        else if (R == 2)
            last = RailTypeSlotCount(rail1) + RailTypeSlotCount(CabinetField(c, "Rail2 Type"));
        else if (R == 3)
            last = RailTypeSlotCount(CabinetField(c, "Rail3 Type")) + 14;
        auto q = Select(kWork,
                        "SELECT MIN(\"Slot Position\") FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                        "\"Slot Position\" > ?2 AND \"Function Flag\" = ?3 AND \"Rail Segment\" = ?4 AND "
                        "\"DOV Type\" <> 'None'",
                        {c, slot, Value(f), R}, session_);
        q->First();
        if (q->Fields(0).IsNull()) return last - slot + 1;
        return static_cast<int>(q->Fields(0).AsInteger()) - slot;
    };
    std::vector<std::string> list;
    bool allow = true, addNone = true;
    int maxSlots = 0;
    if (flag == "L") {
        maxSlots = IsTwoSlotAmplifier(T) ? 2 : freeSpan(s + adj, "L");
        if (s == 3 && !ann) list.push_back("Q-PS/M");
        if (IsCpuType(T)) {
            if (ann)
                list.push_back("Q-ANNCPU");
            else
                list.insert(list.end(), {"Q-CPU", "Q-CPU1", "Q-CPU3"});
            addNone = false;
        } else if (T == "Q-HEB" || T == "Q-GROD" || T == "XTR-QA90" || T == "XTR-QAU95" || T == "XTR-QA95") {
            list.push_back(T);
            addNone = false;
        } else if (ann && s != 1) {
            const std::string P = hardwareAt(s - 1);
            if (P == kNone && s != 4) {
                list.push_back(kNone);
                addNone = false;
            } else {
                const std::string N = hardwareAt(s + 1);
                if (!N.empty() && N != kNone) addNone = false;
                if (rail1 == "Q-LCDANN" || rail1 == "Q-4ANN" || rail1 == "Q-6ANN" || rail1 == "Q-10ANN")
                    list.push_back("Q-ANNSM");
                else if (rail1 == "EV1" || rail1 == "EV2")
                    list.push_back("Q-EVDVR");
                else if (rail1 == "EV3" || rail1 == "EV Custom") {
                    if (s > 7 || P == "Q-EVDVR")
                        list.push_back("Q-EVDVR");
                    else {
                        list.push_back("Q-ANNSM");
                        if (N != "Q-ANNSM") list.push_back("Q-EVDVR");
                    }
                }
            }
        }
        if (list.empty() && addNone) {
            allow = false;
            list = {"Q-CPU",     "Q-CPU1", "Q-CPU3", "Q-ANNCPU", "XTR-QA90", "XTR-QA95",
                    "XTR-QAU95", "Q-HEB",  "Q-GROD", "Q-ANNSM",  "Q-EVDVR"};
            addNone = false;
        }
    } else {
        maxSlots = (ann && s == 1) ? 4 : freeSpan(s + adj, "A");
        if (s == 1) {
            if (rail1 != "EV1" && rail1 != "EV2") {
                const bool ev = rail1 == "EV3" || rail1 == "EV Custom";
                list.push_back("Q-LCD");
                if (!ev) list.push_back("Q-LCDXL");
                list.push_back("Q-LCD-AU");
                if (!ev) list.push_back("Q-LCD-AU2");
            }
        } else {
            const std::string H = hardwareAt(s);
            if (ann && H == "Q-EVDVR") {
                list.push_back("12SW/24LED");
                addNone = false;
            } else if (H != kNone && H != "Q-HEB" && H != "Q-GROD" && !H.empty()) {
                allow = false;
                list = {"Q-LCD", "Q-LCDXL", "Q-LCD-AU", "Q-LCD-AU2"};
                addNone = false;
            }
        }
    }
    if (addNone) list.push_back(kNone);
    std::vector<std::string> result;
    auto q =
        Select(kGlobal,
               "SELECT \"DOV Type\", \"Number of Slots\" FROM \"DOVTYPE.DB\" WHERE \"Function Flag\" = ?1 "
               "ORDER BY \"DOV Type\"",
               {Value(flag)}, session_);
    std::set<std::string> listed(list.begin(), list.end());
    for (q->First(); !q->Eof(); q->Next()) {
        const std::string t = q->Fields(0).AsString();
        if (allow != (listed.count(t) > 0)) continue;
        if (q->Fields(1).AsInteger() > maxSlots) continue;
        result.push_back(t);
    }
    // "None" is no library type; it is offered whenever the rules allow an empty slot.
    if (allow && listed.count(kNone) && std::find(result.begin(), result.end(), kNone) == result.end())
        result.push_back(kNone);
    return result;
}

void CabinetModules::RemoveOldModuleData(int c, int s, const SlotRow& old, std::string_view next,
                                         std::vector<std::string>& notices) {
    const auto& n = settings_.names;
    const std::string& o = old.type;
    auto setDual = [&](bool dual) {
        Exec(
            "UPDATE \"LPC.DB\" SET \"Dual Loop Flag\" = ?3 WHERE \"Cabinet Number\" = ?1 AND \"Slot "
            "Position\" = ?2",
            {c, s, dual});
    };
    auto actVersType = [&] {
        Exec(
            "UPDATE \"ACTVERS.DB\" SET \"DOV Type\" = ?3 WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" "
            "= ?2",
            {c, s, Value(next)});
    };
    if (n.IsLoopController(o)) {
        if ((o == n.quil && next == "Q-FREL") || (o == n.quil1 && next == "Q-FREL1") ||
            (o == "Q-VUNS" && next == "Q-VUND")) {
            actVersType();
            setDual(true);
        } else if ((o == "Q-FREL" && next == n.quil) || (o == "Q-FREL1" && next == n.quil1)) {
            actVersType();
            setDual(false);
            core::DeleteDeviceRows(c, s, 251, 500, "L", true, true);
        } else if ((IsTolkType(o) && IsTolkType(next)) || (o == "Q-VUND" && next == "Q-VUNS")) {
            actVersType();
        } else {
            DeleteSlotData(c, s, next == kNone ? "B" : "L");
        }
        return;
    }
    if (IsAmplifierType(o)) {
        if (!IsTwoSlotAmplifier(o)) {
            DeleteSlotData(c, s, old.flag);
        } else if (IsTwoSlotAmplifier(next)) {
            const int ccu = (next == "Q-ZA90/25" || next == "Q-ZA95/25") ? 517 : 518;
            Exec(
                "UPDATE \"OBJECT.DB\" SET \"Tav Index\" = 80, \"CCU Index\" = ?3 WHERE \"Cabinet Number\" = "
                "?1 AND "
                "\"Slot Position\" = ?2 AND \"Device Address\" = 0 AND \"Function Flag\" = 'L'",
                {c, s, ccu});
            Exec(
                "UPDATE \"OBJECT.DB\" SET \"Tav Index\" = 64, \"CCU Index\" = 127 WHERE \"Cabinet Number\" = "
                "?1 AND "
                "\"Slot Position\" = ?2 AND \"Device Address\" = 0 AND \"Function Flag\" = 'L'",
                {c, s + 1});
            Exec(
                "UPDATE \"DOV.DB\" SET \"DOV Type\" = ?3 WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" "
                "= ?2 AND "
                "\"Function Flag\" = 'L'",
                {c, s + 1, Value(Contains(next, "Q-ZA95") ? "XTR-QA95" : "XTR-QA90")});
        } else {
            DeleteSlotData(c, s, old.flag);
            DeleteSlotData(c, s + 1, "B");
            // The companion slot becomes an empty slot again.
            Exec(
                "UPDATE \"DOV.DB\" SET \"DOV Type\" = 'None', \"DOV Label\" = '', \"Label Edit\" = 0, "
                "\"CCU DOV Value\" = NULL, \"DOV Address\" = NULL, \"Param 1\" = NULL, \"Param 2\" = NULL "
                "WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Function Flag\" = 'L'",
                {c, s + 1});
            if (core::ClearSlotModules(c, s + 1, "A"))
                notices.push_back("Operator layer cards for slot " + std::to_string(s + 1) +
                                  " has been removed.");
        }
        return;
    }
    if (IsDialerType(o) && IsDialerType(next)) return;
    DeleteSlotData(c, s, old.flag);
}

ModuleChange CabinetModules::ChangeModule(int c, int s, std::string_view flag, std::string_view next) {
    ModuleChange result;
    auto oldRow = Slot(c, s, flag);
    if (!oldRow) throw std::runtime_error("Error: Could not locate DOV Type.");
    const SlotRow old = *oldRow;
    if (next.empty() || next == old.type) return result;
    result.refusal = CheckModuleLimits(c, next, old.type);
    if (!result.refusal.empty()) return result;
    const auto& names = settings_.names;
    std::optional<DovTypeInfo> info;
    if (next != kNone) {
        info = DovType(next, flag);
        if (!info) throw std::runtime_error("DOV type not found.");
    }
    const int R = old.rail;
    const std::string F(flag);
    const std::string railType = CabinetField(c, "Rail" + std::to_string(R) + " Type");

    ChangeScope tx(session_, WorkFiles());
    // A dialer module that loses its paging protocol loses its paging receivers and their accounts; the
    // caller asked first (DialerQuestion). Removed or replaced by another kind, the slot clean-up below
    // takes every dialer row of it.
    if (old.type == "Q-PARLONP" && next == "Q-PARLON" && HasWorkTable("MC_DOV_SEQ.DB"))
        TParlonData(session_).DbRemoveTapReceivers(c, s);
    // The replaced module's backup-amplifier role goes with it.
    if (old.param1 == 1 || old.param1 == 2) {
        std::vector<SlotRow> amps;
        for (const auto& r : Slots(c, F))
            if (IsAmplifierType(r.type)) amps.push_back(r);
        if (old.param1 == 2 || (amps.size() == 1 && amps[0].param1 == 2))
            Exec(
                "UPDATE \"DOV.DB\" SET \"Param 1\" = 0 WHERE \"Cabinet Number\" = ?1 AND \"Function Flag\" = "
                "?2 AND "
                "\"DOV Type\" LIKE '%Q-ZA%' AND " +
                    std::string(old.param1 == 1 ? "\"Param 1\" = 2" : "1 = 1"),
                {c, Value(F)});
    }
    if (next == kNone && F == "L") {
        DeleteSlotData(c, s, "A");
        if (core::ClearSlotModules(c, s, "A"))
            result.notices.push_back("Operator layer card for slot " + std::to_string(s) +
                                     " has been removed.");
    }
    bool fresh = true;
    const bool tolkSwap = IsTolkType(old.type) && IsTolkType(next);
    auto objectIndexes = [&] {
        const int t = info ? info->tavIndex : 0;
        Exec(
            "UPDATE \"OBJECT.DB\" SET \"Tav Index\" = ?4, \"CCU Index\" = ?5 WHERE \"Cabinet Number\" = ?1 "
            "AND "
            "\"Slot Position\" = ?2 AND \"Device Address\" = 0 AND \"Function Flag\" = ?3",
            {c, s, Value(F), t, CcuIndexOf(session_, t, next)});
    };
    auto setDual = [&](bool dual) {
        Exec(
            "UPDATE \"LPC.DB\" SET \"Dual Loop Flag\" = ?3 WHERE \"Cabinet Number\" = ?1 AND \"Slot "
            "Position\" = ?2",
            {c, s, dual});
    };
    auto deleteLpc = [&] {
        for (const char* t : {"LPC.DB", "CorvelGroups.DB"})
            Exec(std::string("DELETE FROM \"") + t +
                     "\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                 {c, s});
    };
    if (tolkSwap) {
        objectIndexes();
        fresh = false;
    }
    bool vunRule = true;
    if (old.type == "Q-VUNS" && next == "Q-VUND") {
        setDual(true);
        fresh = false;
    } else if (old.type == "Q-VUND" && next == "Q-VUNS") {
        setDual(false);
        DeleteLoopDevices(c, s, true);
        fresh = false;
    } else if (IsVunType(old.type) && !IsVunType(next)) {
        DeleteLoopDevices(c, s, false);
        deleteLpc();
    } else if (IsVunType(next) && !IsVunType(old.type)) {
        DeleteLoopDevices(c, s, false);
        deleteLpc();
    } else {
        vunRule = false;
    }
    const bool oldCorvel = names.IsCorvel(old.type), newCorvel = names.IsCorvel(next);
    if (vunRule) {
        RemoveOldModuleData(c, s, old, next, result.notices);
        if (!fresh) objectIndexes();
    } else {
        if (!oldCorvel) {
            RemoveOldModuleData(c, s, old, next, result.notices);
        } else if (!newCorvel) {
            Exec("DELETE FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                 {c, s});
            Exec("DELETE FROM \"InterLockGps.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                 {c, s});
            Exec("DELETE FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2", {c, s});
            RemoveOldModuleData(c, s, old, next, result.notices);
        } else {
            // One Corvel controller replaced by another keeps its devices where they still fit.
            if (next == names.quil || next == "Q-FREL")
                Exec(
                    "DELETE FROM \"InterLockGps.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = "
                    "?2",
                    {c, s});
            objectIndexes();
            core::DeleteActiveVersionRows(c, s, 0, kWork);
            AddVersionRows(c, s, next, "L", 3);
            if (next == "Q-FREL" || next == "Q-FREL1") setDual(true);
            if (next == names.quil || next == names.quil1) {
                setDual(false);
                if (old.type == "Q-FREL" || old.type == "Q-FREL1")
                    core::DeleteDeviceRows(c, s, 251, 500, "L", true, true);
                Exec(
                    "DELETE FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = "
                    "?2 AND "
                    "\"Loop\" = 2",
                    {c, s});
            }
            fresh = false;
        }
        if (Contains(old.type, "Q-ZA9") && Contains(next, "Q-ZA9")) fresh = false;
        if ((old.type == "Q-PARLON" && next == "Q-PARLONP") ||
            (old.type == "Q-PARLONP" && next == "Q-PARLON"))
            fresh = false;
    }
    // The slot row: cleared for a fresh module, then given the new type.
    std::string label;
    if (next != kNone) {
        if (settings_.labelStyle == 1)
            label = std::string(next) + NextAutoInc();
        else if (settings_.labelStyle == 2)
            label = StyledLabel(next, c, s);
    }
    // A fresh module starts with empty parameters (its dialog gives them their first value).
    Value param1 = fresh ? Value() : Value(old.param1);
    Value param2 = fresh ? (Contains(next, "Q-IDC8/4") ? Value(1) : Value()) : Value(old.param2);
    if (next == "Q-PS/M") {
        auto ps = Slot(c, 3, "L");
        // The battery value of the cabinet's power supply; 1 without one.
        const int battery = (ps && ps->type == "Q-PS/M" && ps->rail == 1) ? ps->param1 : 1;
        param1 = battery == 0 ? 1 : battery;
    } else if (next == "Q-LCD" || next == "Q-LCD-AU" || next == "Q-LCD-AU2") {
        param1 = 65;
    } else if (next == "Q-LCDXL") {
        param1 = (settings_.marketId == 6 || settings_.marketId == 7) ? 186 : 179;
    } else if (next == "Q-MULQ" || next == "Q-ANNSM" || next == "Q-EVDVR") {
        param1 = 2;  // these have no dialog; their setting is fixed
    }
    Exec(
        "UPDATE \"DOV.DB\" SET \"DOV Type\" = ?5, \"DOV Label\" = ?6, \"Label Edit\" = 0, \"CCU DOV Value\" "
        "= ?7, "
        "\"Param 1\" = ?8, \"Param 2\" = ?9, \"DOV Address\" = CASE WHEN ?10 THEN NULL ELSE \"DOV Address\" "
        "END "
        "WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Function Flag\" = ?3 AND \"Rail "
        "Segment\" = ?4",
        {c, s, Value(F), R, Value(next), Value(label), info ? info->ccu : 0, param1, param2, fresh});
    if (IsAmplifierType(next)) AssignNewAmplifier(c, s, F, R);
    // A controller carried over to a related model keeps only the devices the new model supports.
    if (tolkSwap || (oldCorvel && newCorvel))
        core::DeleteIncompatibleDevicesInSlot(c, s, settings_.marketKeyMask, settings_.editionNumber);

    // Modules that span several slots take or give back the rows of the slots after them.
    if (!IsTwoSlotAmplifier(next)) {
        int oldN = 1;
        if (auto d = DovType(old.type)) oldN = d->slotCount;
        const int newN = info ? info->slotCount : 1;
        const int limit = core::GetFirstSlotNumber(railType, info ? info->slotProfile : 0, session_);
        if (newN > oldN) {
            for (int m = 1; m < newN; ++m)
                if (s + m < limit)
                    Exec(
                        "DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
                        "\"Function Flag\" = ?3 AND \"Rail Segment\" = ?4 AND \"DOV Type\" = 'None'",
                        {c, s + m, Value(F), R});
        } else if (newN < oldN) {
            // Every slot the old module covered becomes empty again, whatever its row still held; then
            // the smaller module takes the slots it covers.
            for (int m = 1; m < oldN; ++m)
                if (s + 1 >= limit &&
                    Exec("UPDATE \"DOV.DB\" SET \"DOV Type\" = 'None', \"DOV Label\" = '', "
                         "\"Label Edit\" = NULL, \"CCU DOV Value\" = NULL, \"DOV Address\" = "
                         "NULL, \"Param 1\" = NULL, \"Param 2\" = NULL WHERE \"Cabinet "
                         "Number\" = ?1 AND \"Rail Segment\" = ?2 AND \"Slot Position\" = ?3 "
                         "AND \"Function Flag\" = ?4",
                         {c, R, s + m, Value(F)}) == 0)
                    Exec(
                        "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Rail Segment\", \"Slot Position\", "
                        "\"Function Flag\", \"DOV Type\", \"DOV Label\") VALUES (?1, ?2, ?3, ?4, 'None', '')",
                        {c, R, s + m, Value(F)});
            for (int m = 1; m < newN; ++m)
                Exec(
                    "DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
                    "\"Function Flag\" = ?3 AND \"Rail Segment\" = ?4 AND \"DOV Type\" = 'None'",
                    {c, s + m, Value(F), R});
        }
    }
    if (Contains(old.type, "LCD"))
        Exec(
            "UPDATE \"CABINET.DB\" SET \"SecurityCfg\" = 0, \"Control Center\" = 0, \"Access Level "
            "Override\" = 0 "
            "WHERE \"Cabinet Number\" = ?1",
            {c});
    if (next != kNone && fresh && !tolkSwap) AddModuleCompanionRows(c, next, s, F, R);
    if (next == "Q-HEB") AssignCabinetAmplifiersToHeb(c, &result.notices);
    if (old.type == "Q-HEB") ReleaseCabinetAmplifiers(c);
    if (next == "Q-EVDVR") {
        auto op = Slot(c, s, "A");
        if (op && op->type == kNone) {
            const std::string suffix = NextAutoInc();
            if (SetSlotModule(c, R, s, suffix, "12SW/24LED", "A"))
                AddModuleCompanionRows(c, "12SW/24LED", s, "A", R);
        }
    }
    tx.Commit();
    TidySoundDirectory();
    result.applied = true;
    result.configure = next != kNone;
    return result;
}

void CabinetModules::SetModuleLabel(int c, int s, std::string_view flag, std::string_view label) {
    // The panel holds the label in its code page: that is what the length limit counts.
    const std::string l =
        helper::CodePagePrefix(FilterLabel(label), kModuleLabelLength, core::ProjectCodePageName());
    const auto row = Slot(c, s, flag);
    if (!row || row->type == kNone) return;
    const bool dialer = Contains(row->type, "Q-PARLON") && HasWorkTable("MC_DOV_SEQ.DB");
    std::vector<std::filesystem::path> files{session_.ResolveTablePath(kWork, "DOV.DB")};
    if (dialer) files.push_back(session_.ResolveTablePath(kWork, "MC_DOV_SEQ.DB"));
    ChangeScope tx(session_, files);
    Exec(
        "UPDATE \"DOV.DB\" SET \"DOV Label\" = ?4, \"Label Edit\" = 1 WHERE \"Cabinet Number\" = ?1 AND "
        "\"Slot Position\" = ?2 AND \"Function Flag\" = ?3 AND \"DOV Type\" <> 'None'",
        {c, s, Value(flag), Value(l)});
    // The dialer's checks name the module by the label its own table holds.
    if (dialer) {
        TParlonData parlon(session_);
        parlon.SetCurrentModule(c, s);
        parlon.SetParlonLabelStr(l);
    }
    tx.Commit();
}

void CabinetModules::SetCabinetLabel(int c, std::string_view label) {
    const std::string l =
        helper::CodePagePrefix(FilterLabel(label), kCabinetLabelLength, core::ProjectCodePageName());
    Exec("UPDATE \"CABINET.DB\" SET \"Cabinet Label\" = ?2 WHERE \"Cabinet Number\" = ?1", {c, Value(l)});
}

std::vector<int> CabinetModules::CabinetNumbers() const {
    auto q = Select(kWork, "SELECT \"Cabinet Number\" FROM \"CABINET.DB\" ORDER BY \"Cabinet Number\"", {},
                    session_);
    std::vector<int> v;
    for (q->First(); !q->Eof(); q->Next()) v.push_back(static_cast<int>(q->Fields(0).AsInteger()));
    return v;
}

// --- checks ---

std::string CabinetModules::ValidateDovLabels(int c) {
    const auto rows = Slots(c);
    std::vector<SlotRow> used;
    for (const auto& r : rows) {
        if (r.type == kNone) continue;
        if (r.label.empty())
            return (r.flag == "L" ? "The hardware slot number " : "The operator slot number ") +
                   std::to_string(r.slot) + " must have a label.";
        Exec(
            "UPDATE \"OBJECT.DB\" SET \"Label Text\" = ?4, \"Message\" = CASE WHEN \"Message\" IS NULL OR "
            "LENGTH(\"Message\") = 0 THEN ?5 ELSE \"Message\" END WHERE \"Cabinet Number\" = ?1 AND "
            "\"Slot Position\" = ?2 AND \"Function Flag\" = ?3 AND \"Device Address\" = 0",
            {c, r.slot, Value(r.flag), Value(r.label), Value(DefaultMessage(r.label))});
        used.push_back(r);
    }
    // Every pair is compared: a label may name one module only.
    std::map<std::string, const SlotRow*> seen;
    for (const auto& r : used) {
        auto [it, inserted] = seen.emplace(r.label, &r);
        if (!inserted && (it->second->slot != r.slot || it->second->flag != r.flag))
            return "The DOV label \"" + r.label + "\" is assigned more than once.";
    }
    return "";
}

std::string CabinetModules::UnassignedAmplifierQuestion() const {
    auto q = Select(
        kWork,
        "SELECT \"Cabinet Number\" FROM \"DOV.DB\" WHERE \"Function Flag\" = 'L' AND \"DOV Type\" LIKE "
        "'%Q-ZA%' AND COALESCE(\"Param 2\", 0) = 0 ORDER BY \"Cabinet Number\", \"Slot Position\"",
        {}, session_);
    std::vector<std::pair<int, int>> perCabinet;
    for (q->First(); !q->Eof(); q->Next()) {
        int cab = static_cast<int>(q->Fields(0).AsInteger());
        if (perCabinet.empty() || perCabinet.back().first != cab) perCabinet.emplace_back(cab, 0);
        ++perCabinet.back().second;
    }
    if (perCabinet.empty()) return "";
    if (perCabinet.size() == 1) {
        const std::string n = std::to_string(perCabinet[0].first);
        if (perCabinet[0].second == 1)
            return "Amplifier for cabinet " + n +
                   " was not assigned to any HEB. Do you want delete this amplifier?";
        return "Amplifiers for cabinet " + n +
               " were not assigned to any HEB. Do you want delete these amplifiers?";
    }
    std::string list;
    for (std::size_t i = 0; i < perCabinet.size(); ++i)
        list += std::to_string(perCabinet[i].first) + (i + 1 < perCabinet.size() ? ", " : " ");
    return "Amplifiers for cabinets: " + list +
           " were not assigned to any HEB. Do you want delete these amplifiers?";
}

void CabinetModules::DeleteUnassignedAmplifiers() {
    auto q =
        Select(kWork,
               "SELECT * FROM \"DOV.DB\" WHERE \"Function Flag\" = 'L' AND \"DOV Type\" LIKE '%Q-ZA%' AND "
               "COALESCE(\"Param 2\", 0) = 0",
               {}, session_);
    std::vector<SlotRow> amps;
    for (q->First(); !q->Eof(); q->Next()) amps.push_back(ReadSlotRow(*q));
    ChangeScope tx(session_, WorkFiles());
    for (const auto& a : amps) {
        const int e = IsTwoSlotAmplifier(a.type) ? a.slot + 1 : a.slot;
        for (int s = a.slot; s <= e; ++s) {
            DeleteSlotData(a.cabinet, s, "B");
            Exec("DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                 {a.cabinet, s});
            for (const char* f : {"L", "A"})
                Exec(
                    "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Rail Segment\", \"Slot Position\", "
                    "\"Function Flag\", \"DOV Type\", \"DOV Label\") VALUES (?1, ?2, ?3, ?4, 'None', '')",
                    {a.cabinet, a.rail, s, Value(f)});
        }
    }
    tx.Commit();
}

std::string CabinetModules::DisplayLayerMessage() const {
    auto q =
        Select(kWork,
               "SELECT 1 FROM \"DOV.DB\" WHERE \"DOV Type\" IN ('Q-LCD', 'Q-LCDXL', 'Q-LCD-AU', 'Q-LCD-AU2') "
               "LIMIT 1",
               {}, session_);
    if (!q->IsEmpty()) return "";
    return "There are no Q-LCDx's present on the Display Layer!\r\nAt least one cabinet must have a Q-LCD.";
}

std::optional<CabinetModules::AcMonitorProblem> CabinetModules::MissingAcMonitor() const {
    if (settings_.marketId != 12 && settings_.marketId != 13) return std::nullopt;
    // One query: the cabinets in order, whether slot 3 of rail 1 holds a power supply, whether a monitor
    // row names them.
    auto q =
        Select(kWork,
               "SELECT c.\"Cabinet Number\", c.\"Cabinet Label\", c.\"Cabinet Type\", "
               "EXISTS (SELECT 1 FROM \"DOV.DB\" d WHERE d.\"Cabinet Number\" = c.\"Cabinet Number\" AND "
               "d.\"Slot Position\" = 3 AND d.\"Rail Segment\" = 1 AND d.\"Function Flag\" = 'L' AND "
               "d.\"DOV Type\" = 'Q-PS/M'), "
               "EXISTS (SELECT 1 FROM \"ACMONITORS.DB\" m WHERE m.\"Monitored Cabinet\" = c.\"Cabinet "
               "Number\") FROM \"CABINET.DB\" c ORDER BY c.\"Cabinet Number\"",
               {}, session_);
    for (q->First(); !q->Eof(); q->Next()) {
        const bool supply =
            q->Fields(3).AsBoolean() && q->Fields(2).AsString() != core::kAnnunciatorCabinetType;
        if (supply || q->Fields(4).AsBoolean()) continue;
        return AcMonitorProblem{
            static_cast<int>(q->Fields(0).AsInteger()),
            "There is no Device assigned to monitor AC Power Fail\rfor Cabinet: " + q->Fields(1).AsString()};
    }
    return std::nullopt;
}

void CabinetModules::ApplyNetworkCardFlags() {
    auto count = Select(kWork, "SELECT COUNT(*) FROM \"CABINET.DB\"", {}, session_);
    count->First();
    if (count->Fields(0).AsInteger() < 2) {
        Exec(
            "UPDATE \"CABINET.DB\" SET \"Network Card\" = 0, \"Audio Class Wiring\" = 0 WHERE \"Cabinet "
            "Number\" = (SELECT MIN(\"Cabinet Number\") FROM \"CABINET.DB\")",
            {});
        return;
    }
    std::string audioClass;
    if (HasWorkTable("PV_PROJ.DB")) {
        auto p = Select(kWork, "SELECT \"Audio Class\" FROM \"PV_PROJ.DB\"", {}, session_);
        if (!p->IsEmpty()) {
            p->First();
            audioClass = p->Fields(0).AsString();
        }
    }
    Exec(audioClass == "B" ? "UPDATE \"CABINET.DB\" SET \"Network Card\" = 1, \"Audio Class Wiring\" = 0"
                           : "UPDATE \"CABINET.DB\" SET \"Network Card\" = 1",
         {});
}

bool CabinetModules::HasProjectPseudoPoints() const {
    auto q =
        Select(kWork, "SELECT 1 FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = 255 LIMIT 1", {}, session_);
    return !q->IsEmpty();
}

bool CabinetModules::HasConfigButton(std::string_view t) {
    if (t == kNone || t == "Q-PS/M" || t == "Q-MULQ" || t == "XTR-QA90" || t == "XTR-QA95" ||
        t == "Q-ANNSM" || t == "Q-EVDVR")
        return false;
    return !Contains(t, "CPU") && !Contains(t, "LCD");
}

}  // namespace qor::cabinet
