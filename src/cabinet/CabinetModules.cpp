/*
 * Works out the names, numbers and device keys of cabinets and modules, and reads or relabels
 * their rows. The free functions at the top use no table; the class methods read type definitions
 * through kGlobal and the project's own rows through kWork, with values passed as bound
 * parameters. A lookup that finds no row answers with an empty optional, 0 or an empty string, so
 * callers have to treat these as "unknown". Typed labels pass through FilterLabel and then a
 * length fit before they are stored, and a dialer's label goes to two tables under one
 * ChangeScope.
 */
#include "cabinet/CabinetModules.h"

#include <sys/random.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cabinet/CabinetModulesDetail.h"
#include "cabinet/Dialer.h"
#include "core/ProjectCodePage.h"
#include "core/SharedTableFields.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/TextFit.h"

namespace qor::cabinet {

namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

using namespace detail;
using db::Value;

// Gaps are not filled: "Cab2", "Cab07" and "Cable" give "Cab8", because "Cab07" counts as 7 and
// "Cable" is skipped for its trailing letters. A number too large for long long is skipped as
// well, and an empty list gives "Cab1".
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

// A type that matches none of the names tested, an unknown one included, falls into class 21.
int CabinetSlotClass(std::string_view t) {
    if (t == mt::kCab5) return 5;
    if (t == mt::kCab7 || t == mt::kRcc7) return 7;
    if (t == mt::kCab14 || t == mt::kRcc14) return 14;
    return 21;
}

// Rail 2, index 3 is 7 * (2 - 1) + 3 = slot 10. Both arguments count from 1.
int SlotNumber(int rail, int index) { return 7 * (rail - 1) + index; }

// The name must have at least 6 characters; with exactly 6, the single last one is read.
int CabinetTypeSize(std::string_view t) {
    if (t.size() < 6) return 0;
    std::string two(t.substr(5, std::min<std::size_t>(2, t.size() - 5)));
    if (two == " S") return 1;
    try {
        std::size_t used = 0;
        // stoi skips leading blanks and stops at the first character that is no digit, so "7 " and
        // " 7" both give 7. It throws when there is no number at all, which the handler turns into
        // 0.
        int n = std::stoi(two, &used);
        return n;
    } catch (const std::exception&) {
        return 0;
    }
}

// The two project names stand beside two fixed types. Once quil or quil1 is set to another name,
// the built-in default it replaced no longer matches here.
bool LoopControllerNames::IsCorvel(std::string_view t) const {
    return t == quil || t == mt::kFrel || t == quil1 || t == mt::kFrel1;
}

bool LoopControllerNames::IsLoopController(std::string_view t) const {
    return IsCorvel(t) || mt::IsTolk(t) || mt::IsVun(t);
}

// Draws 8 random bytes, prints them as hex and starts over when the prefix is not allowed. Two of
// the 256 possible first bytes are rejected, so a second round is rare.
std::string RandomDeviceKey() {
    for (;;) {
        std::uint64_t v = 0;
        auto* p = reinterpret_cast<unsigned char*>(&v);
        std::size_t got = 0;
        while (got < sizeof v) {
            // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so
            // the loop continues at p + got until all 8 are there. Other errors throw, so no
            // partly filled key is returned.
            ssize_t n = getrandom(p + got, sizeof v - got, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::runtime_error("The system's random generator failed.");
            }
            got += static_cast<std::size_t>(n);
        }
        char b[32];
        // The zero padding keeps the key at 16 digits even when the leading bytes are zero.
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

// Replaces byte for byte, so the length stays the same. None of the replacement characters is
// itself replaced, so filtering a stored label again leaves it unchanged.
std::string FilterLabel(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = FilterLabelChar(c);
    return out;
}

// The "_" appears only between two non-empty parts: an empty number gives the base alone, an empty
// base the number alone.
std::string NumberedLabel(std::string_view base, std::string_view number) {
    std::string label(base);
    if (!number.empty()) label.append(label.empty() ? "" : "_").append(number);
    return label;
}

// percentKept changes only the wording of the message; FilterLabelChar itself still turns "%" into
// "@".
std::string LabelStoredAsMessage(std::string_view stored, bool percentKept) {
    return "The label was stored as \"" + std::string(stored) +
           "\": the panel shows blanks as \"_\", quotes as \".\", " +
           (percentKept ? "\"#\" \"*\"" : "\"#\" \"%\" \"*\"") + " as \"@\" and brackets as \"(\" \")\".";
}

// The order of the tests matters: an unchanged type asks nothing even if it is "None", and a
// change to "None" is a clearing whatever was there before. Keeping data is offered only between
// two rail types that are not kAudioSourceFt, in a cabinet that is not an annunciator.
RailQuestion RailChangeQuestion(std::string_view previous, std::string_view next, bool ann) {
    if (next == previous) return RailQuestion::None;
    if (next == kNone) return RailQuestion::ClearRail;
    if (previous == kNone || previous.empty()) return RailQuestion::Rebuild;
    if (previous != mt::kAudioSourceFt && next != mt::kAudioSourceFt && !ann)
        return RailQuestion::KeepOrDelete;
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

// The session is held by reference and must outlive this object; the settings are owned.
CabinetModules::CabinetModules(CabinetSettings settings, db::Session& session)
    : settings_(std::move(settings)), session_(session) {}

std::int64_t CabinetModules::Exec(const std::string& sql, const std::vector<Value>& params) const {
    return db::ExecBound(kWork, sql, params, session_);
}

// Module tables whose file does not exist in this project are left out. The result has the form a
// ChangeScope takes as its file list.
std::vector<std::filesystem::path> CabinetModules::WorkFiles() const {
    std::vector<std::filesystem::path> files;
    for (const char* t : kModuleTables) {
        auto p = session_.ResolveTablePath(kWork, t);
        if (std::filesystem::exists(p)) files.push_back(p);
    }
    return files;
}

// emplace keeps the first description met when a type occurs more than once.
std::map<std::string, std::string> CabinetModules::DovTypeDescriptions(std::string_view flag) const {
    std::map<std::string, std::string> descriptions;
    auto q = Select(kGlobal,
                    "SELECT \"DOV Type\", \"Description\" FROM \"DOVTYPE.DB\" WHERE \"Function Flag\" = ?1",
                    {Value(flag)}, session_);
    for (q->First(); !q->Eof(); q->Next())
        descriptions.emplace(q->Fields(0).AsString(), q->Fields(1).AsString());
    return descriptions;
}

// With an empty flag the type alone is matched, and the sort decides: a type that has rows under
// several function flags yields the one whose flag sorts first.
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
    // The column may be absent from the table; slotProfile then keeps its default.
    if (auto* profile = q->FindField("DOVSlotProfile"))
        d.slotProfile = static_cast<int>(profile->AsInteger());
    d.ccu = q->FieldByName("CCU DOV Value").AsInteger();
    d.tavIndex = static_cast<int>(q->FieldByName("Tav Index").AsInteger());
    d.defaultLabel = q->FieldByName("Default Label").AsString();
    return d;
}

// Asks without a function flag, so the count comes from the type's first row in flag order.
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

// The sort makes the choice repeatable if several rows share the cabinet, slot and flag: the
// lowest rail segment wins, then the lowest type.
std::optional<SlotRow> CabinetModules::Slot(int cabinet, int slot, std::string_view flag) const {
    auto q = Select(kWork,
                    "SELECT * FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                        dovfield::kSlotPosition + " = ?2 AND " + dovfield::kFunctionFlag + " = ?3 ORDER BY " +
                        dovfield::kRailSegment + ", " + dovfield::kDovType,
                    {cabinet, slot, Value(flag)}, session_);
    if (q->IsEmpty()) return std::nullopt;
    q->First();
    return ReadSlotRow(*q);
}

std::vector<SlotRow> CabinetModules::Slots(int cabinet, std::string_view flag) const {
    std::string sql = "SELECT * FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1";
    std::vector<Value> p{cabinet};
    if (!flag.empty()) {
        sql += " AND " + dovfield::kFunctionFlag + " = ?2";
        p.emplace_back(flag);
    }
    auto q = Select(kWork,
                    sql + " ORDER BY " + dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag + ", " +
                        dovfield::kRailSegment + ", " + dovfield::kDovType,
                    p, session_);
    std::vector<SlotRow> rows;
    for (q->First(); !q->Eof(); q->Next()) rows.push_back(ReadSlotRow(*q));
    return rows;
}

// A cabinet that does not exist and a field that is blank both give an empty string, so the result
// cannot tell them apart.
std::string CabinetModules::CabinetField(int cabinet, std::string_view field) const {
    db::Table t(kWork, "CABINET.DB", session_);
    t.SetReadOnly(true);
    t.Open();
    std::string v;
    if (t.FindKey({cabinet})) v = t.FieldByName(field).AsString();
    t.Close();
    return v;
}

// A callback in the settings takes precedence over the table. Otherwise the counter is raised
// first and then read back, so a blank counter yields "1". A missing table or row yields "", which
// makes NumberedLabel leave the number out.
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

// Styles below 2 join type and suffix; style 2 builds the label from the type and position and
// ignores the suffix; higher styles leave the label empty.
std::string CabinetModules::DefaultLabel(std::string_view type, int cabinet, int slot,
                                         const std::string& suffix) const {
    if (settings_.labelStyle < 2) return NumberedLabel(type, suffix);
    if (settings_.labelStyle == 2) return StyledLabel(type, cabinet, slot);
    return "";
}

// Hands the messages over and empties the list, so a second call does not repeat them.
std::vector<std::string> CabinetModules::TakeNotices() { return std::exchange(notices_, {}); }

bool CabinetModules::HasWorkTable(const char* table) const {
    return std::filesystem::exists(session_.ResolveTablePath(kWork, table));
}

// Filters and shortens the label, then updates the slot's row and, for a dialer, the dialer's own
// table too. A slot that has no row or holds "None" is left alone.
void CabinetModules::SetModuleLabel(int c, int s, std::string_view flag, std::string_view label) {
    // The panel holds the label in its code page: that is what the length limit counts.
    const std::string l =
        helper::FitText(FilterLabel(label), kModuleLabelLength, core::ProjectCodePageName());
    const auto row = Slot(c, s, flag);
    if (!row || row->type == kNone) return;
    const bool dialer = Contains(row->type, mt::kDialer) && HasWorkTable("MC_DOV_SEQ.DB");
    // The scope has to name each table written below, so the dialer's file joins only when it will
    // be changed.
    std::vector<std::filesystem::path> files{session_.ResolveTablePath(kWork, "DOV.DB")};
    if (dialer) files.push_back(session_.ResolveTablePath(kWork, "MC_DOV_SEQ.DB"));
    ChangeScope tx(session_, files);
    // Setting the label-edit field to 1 records that the label was set by hand. The test on the
    // type keeps rows without a module in the same slot and layer from taking the label.
    Exec("UPDATE \"DOV.DB\" SET " + dovfield::kDovLabel + " = ?4, " + dovfield::kLabelEdit + " = 1 WHERE " +
             dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition + " = ?2 AND " +
             dovfield::kFunctionFlag + " = ?3 AND " + dovfield::kDovType + " <> 'None'",
         {c, s, Value(flag), Value(l)});
    // The dialer's checks name the module by the label its own table holds.
    if (dialer) {
        // The module must be selected before its label is set, since the setter takes no cabinet
        // or slot.
        TParlonData parlon(session_);
        parlon.SetCurrentModule(c, s);
        parlon.SetParlonLabelStr(l);
    }
    // Reached only when both writes succeeded; an exception before this point leaves the scope
    // uncommitted.
    tx.Commit();
}

// One statement on one table needs no ChangeScope. A number that matches no cabinet changes
// nothing.
void CabinetModules::SetCabinetLabel(int c, std::string_view label) {
    const std::string l =
        helper::FitText(FilterLabel(label), kCabinetLabelLength, core::ProjectCodePageName());
    Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kCabinetLabel + " = ?2 WHERE " +
             cabinetfield::kCabinetNumber + " = ?1",
         {c, Value(l)});
}

// Ascending order; a project without cabinets gives an empty list.
std::vector<int> CabinetModules::CabinetNumbers() const {
    auto q = Select(kWork,
                    "SELECT " + cabinetfield::kCabinetNumber + " FROM \"CABINET.DB\" ORDER BY " +
                        cabinetfield::kCabinetNumber,
                    {}, session_);
    std::vector<int> v;
    for (q->First(); !q->Eof(); q->Next()) v.push_back(static_cast<int>(q->Fields(0).AsInteger()));
    return v;
}

// The listed types are matched whole, while "CPU" and "LCD" rule a type out wherever they occur in
// its name. A type not known here therefore has the button enabled.
bool CabinetModules::HasConfigButton(std::string_view t) {
    if (t == kNone || t == mt::kPowerSupply || t == mt::kMulQ || t == mt::kAmplifierHalf90 ||
        t == mt::kAmplifierHalf95 || t == mt::kAnnSm || t == mt::kEvDvr)
        return false;
    return !Contains(t, "CPU") && !Contains(t, "LCD");
}

}  // namespace qor::cabinet
