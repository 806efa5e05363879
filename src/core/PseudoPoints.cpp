/*
 * Fills OBJECT.DB with system rows, the pseudo points, made from the library rows of Pseudo.DB,
 * with message texts from TRANSLAT.DB. SelectGroup leaves the library cursor on the first row of
 * one group; PseudoInt, WritePoint and FindTranslation then read whatever row is current, so the
 * selection has to come first. A rebuild works by mark and sweep on the selected flag: old points
 * are marked, a point written again loses its mark, and what is still marked at the end is
 * deleted. The open tables, their cursors and their filters are shared by the operations, and a
 * counted Use guard keeps them open across nested calls.
 */
#include "core/PseudoPoints.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <exception>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/FieldText.h"
#include "core/HelperLibraryBinding.h"
#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/ProjectQueries.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Filter.h"
#include "platform/db/JoinedTransaction.h"
#include "platform/db/Query.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/MessageList.h"
#include "platform/helper/TextRoutines.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace ofield = core::objectfield;

namespace {

// A rail module's row: its cabinet, slot and layer.
constexpr auto kModuleKey =
    FieldList(dovfield::kCabinetNumber, dovfield::kSlotPosition, dovfield::kFunctionFlag);

// Stands for a module without an address. SetPointMessage compares against this exact text and
// then leaves the abbreviation entry of the message as it was.
constexpr const char* kNoAddressText = "00000000";
constexpr const char* kFunctionFlag = "L";

// Stops at one character, so a root directory "/" stays as it is and an empty text passes through.
std::string WithoutTrailingSeparator(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool OneOf(std::string_view s, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (s == n) return true;
    return false;
}

// Formats with fewer than three conversions are fine, because snprintf ignores surplus arguments.
// A format may hold int conversions only, three at most, and a result over 63 characters is cut.
std::string Digits(const char* format, int a, int b = 0, int c = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

// Cabinet 3, module address 7 and point address 12 give "03070012". The widths are minimums: a
// larger number lengthens the text instead of being cut.
std::string ModulePointText(int cabinet, int dovAddress, int address) {
    return Digits("%2.2d%2.2d%4.4d", cabinet, dovAddress, address);
}

std::string JoinLines(const helper::MsgStringList& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return helper::TrimTrailer("\r\n", text);
}

}  // namespace

// Label templates come from a table, so they are never handed to snprintf whole: a stray directive
// would read an argument that was not passed. Only the first integer directive takes the value,
// "%%" becomes "%", and the rest is copied as it stands. With the value 5, "A%02d_%d" becomes
// "A05_%d".
std::string FormatWithInteger(std::string_view format, int value) {
    std::string out;
    bool used = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // From here j runs over the flags, the width and the precision and stops at the conversion
        // letter, or at the end of the text when the directive is incomplete.
        std::size_t j = i + 1;
        while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos) ++j;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        if (j < format.size() && format[j] == '.') {
            ++j;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        }
        // The length limit keeps the copied directive short. Either letter is printed through "d",
        // as the value is a signed int: "%2.2u" with 7 gives "07".
        if (!used && j < format.size() && (format[j] == 'd' || format[j] == 'u') && j - i < 12) {
            const std::string spec(format.substr(i, j - i));
            char buf[64];
            std::snprintf(buf, sizeof buf, (spec + "d").c_str(), value);
            out += buf;
            used = true;
            i = j;
        } else {
            // Only the '%' is copied here. The characters after it go through the loop as ordinary
            // text, so "%s" or a second "%d" comes out unchanged.
            out += format[i];
        }
    }
    return out;
}

// Project points keep the bare template and a common-control type has the cabinet number formatted
// into it. Other types get a suffix: cabinet 3, slot 5 adds "_03_05".
std::string ModulePseudoLabel(std::string_view labelTemplate, int cabinet, int slot,
                              std::string_view moduleType) {
    if (cabinet == kProjectCabinet) return std::string(labelTemplate);
    if (Contains(moduleType, moduletype::kCpuCommonControl)) return FormatWithInteger(labelTemplate, cabinet);
    return std::string(labelTemplate) + Digits("_%2.2d_%2.2d", cabinet, slot);
}

// The index is the device's address base divided by 100. Cabinet 1, slot 2 and base 400 give the
// suffix "_01_02_04".
std::string AccessDevicePseudoLabel(std::string_view labelTemplate, int cabinet, int slot, int deviceIndex) {
    return std::string(labelTemplate) + Digits("_%2.2d_%2.2d_%2.2d", cabinet, slot, deviceIndex);
}

// Gives the "DOV Type" under which the library lists the points of a module type. The first
// matching test wins, so the order counts: the amplifier types named one by one must stand before
// the general IsAmplifier test to land in their own group. A type that matches nothing is its own
// group.
std::string PseudoGroupOfModuleType(std::string_view t) {
    namespace mt = moduletype;
    if (mt::IsDisplay(t)) return std::string(mt::kDisplay);
    if (OneOf(t, {mt::kCpu, mt::kCpu1, mt::kAnnunciatorCpu, mt::kCpu3})) return std::string(mt::kCpu);
    if (OneOf(t, {mt::kAmplifierHalf90, mt::kAmplifierHalf95, mt::kAmplifierHalfU95, mt::kAnnSm, mt::kEvDvr}))
        return std::string(mt::kMulQ);
    // The loop-controller model names of either edition.
    if (moduletype::IsCorvel(t, 0) || moduletype::IsCorvel(t, moduletype::kBemrEdition))
        return std::string(moduletype::kBemr);
    if (Contains(t, mt::kDialer)) return std::string(mt::kDialer);
    if (mt::IsAmplifier(t)) return std::string(mt::kAmplifierPseudoGroup);
    if (Contains(t, mt::kTolk)) return std::string(mt::kTolk);
    if (moduletype::IsVun(t)) return std::string(mt::kVunPseudoGroup);
    return std::string(t);
}

// The tables that the operations share. Building this only names them; Use opens and closes them.
// Since there is one cursor and one filter per table, a call that selects another group ends the
// caller's walk of the library rows.
struct TPseudoManager::Tables {
    explicit Tables(db::Session& s, const std::string& work, const std::string& global,
                    const std::string& mls)
        : object(work, "OBJECT.DB", s),
          dov(work, "DOV.DB", s),
          pseudo(global, "Pseudo.DB", s),
          translat(mls, "TRANSLAT.DB", s),
          kel3(work, "KEL_3.DB", s),
          kelDevice(work, "KEL_DEVICE.DB", s) {}
    db::Table object;
    db::Table dov;
    db::Table pseudo;
    db::Table translat;
    db::Table kel3;
    db::Table kelDevice;
    // Found anew at each outermost Use. While it is false, kel3 and kelDevice are not open and
    // must not be read.
    bool hasKel = false;
};

TPseudoManager::TPseudoManager(std::string_view globalDir, std::string_view workDir, int textSetId,
                               int languageId, bool prependAddress, db::Session& session)
    : session_(session), textSetId_(textSetId), languageId_(languageId), prependAddress_(prependAddress) {
    // The alias names the global directory itself, while a plain path names its parent: "/data/"
    // becomes "/data/GLOBAL".
    globalDir_ = helper::EqualsNoCase(globalDir, "TAV_GLOBAL")
                     ? GetAliasPath("TAV_GLOBAL", session)
                     : WithoutTrailingSeparator(std::string(globalDir)) + "/GLOBAL";
    workDir_ =
        helper::EqualsNoCase(workDir, "TAV_WORK") ? GetAliasPath("TAV_WORK", session) : std::string(workDir);
    globalDir_ = WithoutTrailingSeparator(globalDir_);
    workDir_ = WithoutTrailingSeparator(workDir_);
    mlsDir_ = globalDir_ + "/TEXT/MLS";
    // The directories must be final by now, because the tables are given them as they are
    // constructed.
    t_ = std::make_unique<Tables>(session, workDir_, globalDir_, mlsDir_);
    // Opened once here so a missing table is told at once; afterwards each operation opens them and lets
    // them go, so a window that keeps the manager holds no table another change needs exclusively.
    Use check(*this);
}

// Only the outermost guard opens the tables; a nested one just raises the count. A rebuild
// therefore opens them once, although the Add methods it calls hold guards of their own.
TPseudoManager::Use::Use(TPseudoManager& m) : m_(m) {
    if (m_.uses_++ > 0) return;
    try {
        m_.t_->object.Open();
        m_.t_->dov.Open();
        m_.t_->pseudo.Open();
        m_.t_->translat.Open();
        m_.t_->hasKel = m_.t_->kel3.Exists();
        if (m_.t_->hasKel) {
            m_.t_->kel3.Open();
            m_.t_->kelDevice.Open();
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the count and the
        // tables already opened are given back here.
        Close();
        throw;
    }
}

TPseudoManager::Use::~Use() { Close(); }

// Must run exactly once for each raise of the count, from the destructor or from the failed
// constructor. Only the last guard to go closes anything.
void TPseudoManager::Use::Close() {
    if (--m_.uses_ > 0) return;
    // A table may be closed already, when opening failed part-way or the project has no KEL_3.DB,
    // hence the test for Active.
    for (db::Table* t :
         {&m_.t_->kelDevice, &m_.t_->kel3, &m_.t_->translat, &m_.t_->pseudo, &m_.t_->dov, &m_.t_->object})
        if (t->Active()) t->Close();
}

TPseudoManager::~TPseudoManager() {
    try {
        // Runs in the destructor's body, while the tables object still exists; the members are
        // destroyed only afterwards.
        SetPowerSupplyPointTypes();
    } catch (const std::exception& e) {
        // Freeing the manager must not fail; the point types are put right by the next manager.
        log::Warning(std::string("Power supply point types not set: ") + e.what());
    }
}

// The filter stays on until the next selection. A group without library rows leaves the cursor at
// Eof, which callers test before reading a field.
void TPseudoManager::SelectGroup(std::string_view group) {
    t_->pseudo.SetFilter("[DOV Type] = " + db::QuoteFilterText(group));
    t_->pseudo.SetFiltered(true);
    t_->pseudo.First();
}

int TPseudoManager::PseudoInt(const char* field) {
    return static_cast<int>(t_->pseudo.FieldByName(field).AsInteger());
}

// Finds the point by its full key and opens it for editing, or starts a new row, and returns true
// for a new one. The caller must end with Post or Cancel. In flags, bit 1 protects the label and
// bit 2 the message from being overwritten; a new row has neither.
bool TPseudoManager::BeginPoint(int cabinet, int slot, int address, int& flags) {
    db::Table& o = t_->object;
    const bool exists = o.FindKey({cabinet, slot, address, kFunctionFlag});
    if (exists) {
        o.Edit();
        flags = static_cast<int>(o.FieldByName(ofield::kTextEdited).AsInteger());
    } else {
        o.Append();
        flags = 0;
    }
    o.FieldByName(ofield::kCabinetNumber).SetAsInteger(cabinet);
    o.FieldByName(ofield::kSlotPosition).SetAsInteger(slot);
    o.FieldByName(ofield::kDeviceAddress).SetAsInteger(address);
    o.FieldByName(ofield::kFunctionFlag).SetAsString(kFunctionFlag);
    return !exists;
}

// Routing is given once, at creation, with the same library value in all four fields. An existing
// row is left alone, so routing changed since then survives a rebuild.
void TPseudoManager::SetRoutingOnInsert(bool inserted) {
    if (!inserted) return;
    db::Table& o = t_->object;
    o.FieldByName(ofield::kTextEdited).SetAsInteger(0);
    const int routing = PseudoInt("Routing");
    for (const std::string_view f :
         {std::string_view(ofield::kRoutingIndex), std::string_view(ofield::kAltRoutingIndex),
          std::string_view(ofield::kAnnunciationRouteId), std::string_view(ofield::kAltAnnunciationRouteId)})
        o.FieldByName(f).SetAsInteger(routing);
}

// Writes one point from the values given and the current library row, which must belong to the
// point. Any failure after the row is opened cancels the edit and is passed on.
void TPseudoManager::WritePoint(const PointValues& p) {
    db::Table& o = t_->object;
    int flags = 0;
    const bool inserted = BeginPoint(p.cabinet, p.slot, p.address, flags);
    try {
        o.FieldByName(ofield::kCcuIndex).SetAsInteger(PseudoInt("CCU Index"));
        o.FieldByName(ofield::kTavIndex).SetAsInteger(PseudoInt("Tav Index"));
        // Bit 1 is set when the label is to be kept, for instance flags 1 or 3.
        if (!(flags & 1)) o.FieldByName(ofield::kLabelText).SetAsString(p.label);
        o.FieldByName(ofield::kLabelEdit).SetAsBoolean(p.labelEdit);
        // Null and 0 differ here: a module without an address stores null, while project points
        // store 0.
        if (p.dovAddress)
            o.FieldByName(ofield::kDovAddress).SetAsInteger(*p.dovAddress);
        else
            o.FieldByName(ofield::kDovAddress).Clear();
        // Taking the mark off is what saves the point from DeleteMarkedPseudoPoints at the end of
        // a rebuild.
        o.FieldByName(ofield::kIsSelectedFlag).SetAsBoolean(false);
        SetRoutingOnInsert(inserted);
        if (!(flags & 2)) {
            if (p.commFaultGroup.empty())
                SetPointMessage(p.prefix, p.pointText);
            else
                SetCommFaultMessage(p.commFaultGroup, p.number, p.address);
        }
        o.Post();
    } catch (...) {
        o.Cancel();
        throw;
    }
}

// Looks up the message of the current library row in the manager's text set and language. On false
// the lines are untouched, and both callers then leave the point's message as it was.
bool TPseudoManager::FindTranslation(helper::MsgStringList& lines) {
    db::Table& tr = t_->translat;
    if (!tr.FindKey({0, PseudoInt("Msg ID"), textSetId_, languageId_})) return false;
    LoadMsgStringList(lines, tr, "Message");
    return true;
}

// Starts from the message already in the row and replaces only the location text and, for a real
// address, the abbreviation; its other entries are written back. The prefix goes in front only
// when the manager was made to prepend addresses.
void TPseudoManager::SetPointMessage(std::string_view prefix, std::string_view pointText) {
    helper::MsgStringList lines;
    if (!FindTranslation(lines)) return;
    helper::MsgStringList list;
    LoadQTavMsgStringList(list, t_->object, ofield::kMessage);
    std::string text = JoinLines(lines);
    if (prependAddress_ && !prefix.empty()) text = std::string(prefix) + text;
    list[helper::kLocationTextEntry] = text;
    if (!pointText.empty() && pointText != kNoAddressText)
        list[helper::kAbbreviationEntry] = std::string(pointText);
    SaveQTavMsgStringList(list, t_->object, ofield::kMessage);
}

// The library holds one text for a whole numbered group, written for number 01, and each point
// gets its own number put in.
void TPseudoManager::SetCommFaultMessage(std::string_view group, int number, int address) {
    // For address 103, a PANELCOMMFAULT point gets "00000103"; in another group, number 3 with
    // address 153 gives "00030153".
    const std::string pointText =
        group == "PANELCOMMFAULT" ? Digits("0000%4.4d", address) : Digits("00%2.2d%4.4d", number, address);
    helper::MsgStringList lines;
    if (!FindTranslation(lines)) return;
    helper::MsgStringList list;
    LoadQTavMsgStringList(list, t_->object, ofield::kMessage);
    std::string text = JoinLines(lines);
    // Only the first "01" is replaced: with number 7, "Unit 01 slot 01" becomes "Unit 07 slot 01".
    // A text without it is stored unchanged.
    const std::size_t at = text.find("01");
    if (at != std::string::npos) text.replace(at, 2, Digits("%2.2d", number));
    list[helper::kLocationTextEntry] = text;
    list[helper::kAbbreviationEntry] = pointText;
    SaveQTavMsgStringList(list, t_->object, ofield::kMessage);
}

// Writes one point for each library row of the type's group. A dovAddress of -1 means that the
// module has none; 0 counts as an address.
void TPseudoManager::AddModulePseudoPoints(int cabinet, int slot, int dovAddress,
                                           std::string_view functionFlag, std::string_view moduleType,
                                           bool labelEdit) {
    Use use(*this);
    (void)functionFlag;  // pseudo points always carry "L"
    const std::string group = PseudoGroupOfModuleType(moduleType);
    for (SelectGroup(group); !t_->pseudo.Eof(); t_->pseudo.Next()) {
        int address = PseudoInt("Pseudo Point ID");
        // For this group, ids from 200 up are moved down by 130, so 200 becomes 70 and 205 becomes
        // 75. It must happen before the point text is built, which carries the moved address.
        if (group == moduletype::kAccessController && address >= 200) address -= 130;
        PointValues p;
        p.cabinet = cabinet;
        p.slot = slot;
        p.address = address;
        if (dovAddress == -1) {
            p.pointText = kNoAddressText;
        } else {
            p.pointText = ModulePointText(cabinet, dovAddress, address);
            p.dovAddress = dovAddress;
        }
        p.label = ModulePseudoLabel(t_->pseudo.FieldByName("Label").AsString(), cabinet, slot, moduleType);
        p.labelEdit = labelEdit;
        // With prepending on, a module without an address gets the eight zeros in front of its
        // text as well.
        p.prefix = p.pointText;
        WritePoint(p);
    }
}

void TPseudoManager::AddProjectPseudoPoints() {
    Use use(*this);
    for (SelectGroup("PROJECT"); !t_->pseudo.Eof(); t_->pseudo.Next()) {
        PointValues p;
        p.cabinet = kProjectCabinet;
        p.slot = 0;
        p.address = PseudoInt("Pseudo Point ID");
        p.label = t_->pseudo.FieldByName("Label").AsString() + "_00_00";
        p.labelEdit = false;
        p.dovAddress = 0;
        p.pointText = Digits("0000%4.4d", p.address);
        WritePoint(p);
    }
    // Has to follow the loop: it selects other groups on the same library table and would end the
    // walk above.
    AddMismatchPoints();
}

// Uses the first library row of the group as a base for numbered points: an id of 100 with number
// 3 writes address 103 and a label ending in "03". A group that the library lacks writes nothing.
// The group name is passed on so that WritePoint takes the numbered message.
void TPseudoManager::AddProjectPoint(std::string_view group, int number) {
    Use use(*this);
    SelectGroup(group);
    if (t_->pseudo.Eof()) return;
    PointValues p;
    p.cabinet = kProjectCabinet;
    p.slot = 0;
    p.address = PseudoInt("Pseudo Point ID") + number;
    p.label = t_->pseudo.FieldByName("Label").AsString() + Digits("%2.2d", number);
    p.labelEdit = false;
    p.dovAddress = 0;
    p.commFaultGroup = std::string(group);
    p.number = number;
    WritePoint(p);
}

// The points are numbered from 1 to the count of cabinet rows, not by the cabinets' own numbers. A
// count that failed is 0 and adds no points.
void TPseudoManager::AddPanelCommFaultPoints() {
    const int count = GetCabinetCount();
    for (int n = 1; n <= count; ++n) AddProjectPoint("PANELCOMMFAULT", n);
}

void TPseudoManager::AddMismatchPoints() {
    for (int n = 1; n <= kMismatchPointCount; ++n) {
        AddProjectPoint("CFGMISMATCH", n);
        AddProjectPoint("BEMRINCOMPAT", n);
    }
}

// The points go to slot 1 with address 0, whatever module stands there. A cabinet can get up to
// three sets: one for its own control-center flag and one for each of its two ports flagged in
// ECP.DB.
void TPseudoManager::AddControlCenterPoints() {
    db::Table cab(workDir_, "CABINET.DB", session_);
    cab.Open();
    db::Table ecp(workDir_, "ECP.DB", session_);
    ecp.Open();
    for (cab.First(); !cab.Eof(); cab.Next()) {
        const int cabinet = static_cast<int>(cab.FieldByName(cabinetfield::kCabinetNumber).AsInteger());
        if (cab.FieldByName(cabinetfield::kControlCenter).AsBoolean())
            AddModulePseudoPoints(cabinet, 1, 0, kFunctionFlag, moduletype::kCpuCommonControl, false);
        for (int port : {1, 2})
            if (ecp.FindKey({cabinet, port}) && ecp.FieldByName("Control Center").AsBoolean())
                AddModulePseudoPoints(
                    cabinet, 1, 0, kFunctionFlag,
                    port == 1 ? moduletype::kCpuCommonControlPort1 : moduletype::kCpuCommonControlPort2,
                    false);
    }
}

// Each entry of deviceBases is a device's address base, its index times 100. Kind 'c' selects one
// library group and any other character the second.
void TPseudoManager::AddKelBusPoints(int cabinet, int slot, char kind, int dovAddress,
                                     const std::vector<int>& deviceBases) {
    Use use(*this);
    // The kind's library rows are selected once: each device walks them again from the first.
    SelectGroup(kind == 'c' ? moduletype::kPlavex : moduletype::kVyroDevice);
    for (std::size_t i = 0; i < deviceBases.size(); ++i) {
        // The walk for the device before left the cursor at Eof; for the first device, SelectGroup
        // has just placed it.
        if (i > 0) t_->pseudo.First();
        AddKelBusPointsOfGroup(cabinet, slot, kind, dovAddress, deviceBases[i]);
    }
}

void TPseudoManager::AddKelBusPoints(int cabinet, int slot, char kind, int dovAddress, int deviceBase) {
    AddKelBusPoints(cabinet, slot, kind, dovAddress, std::vector<int>{deviceBase});
}

// Needs the group selected and the cursor on its first row. It differs from WritePoint in what an
// existing row keeps, so the two are not interchangeable.
void TPseudoManager::AddKelBusPointsOfGroup(int cabinet, int slot, char kind, int dovAddress,
                                            int deviceBase) {
    const bool keypad = kind == 'c';
    db::Table& o = t_->object;
    for (; !t_->pseudo.Eof(); t_->pseudo.Next()) {
        const int id = PseudoInt("Pseudo Point ID");
        // Bases lie 100 apart: id 10 on the device with base 300 gives address 310.
        const int address = id + deviceBase;
        const std::string pointText =
            dovAddress == -1 ? std::string(kNoAddressText) : ModulePointText(cabinet, dovAddress, address);
        // For ids 10 and 11 of a device that is not a keypad, label and message are not written,
        // and the label edit flag is set to true. The first condition of MarkPseudoPoints asks for
        // that flag to be false, so it passes over these rows.
        const bool doorLabel = !keypad && (id == 10 || id == 11);
        int flags = 0;
        const bool inserted = BeginPoint(cabinet, slot, address, flags);
        try {
            if (dovAddress == -1)
                o.FieldByName(ofield::kDovAddress).Clear();
            else
                o.FieldByName(ofield::kDovAddress).SetAsInteger(dovAddress);
            // An existing row of the other kind keeps its indexes unless it was marked, and id 35
            // keeps them even then. The mark must be read here, before it is cleared further down.
            const bool setTypes =
                keypad || inserted || (o.FieldByName(ofield::kIsSelectedFlag).AsBoolean() && id != 35);
            if (setTypes) {
                o.FieldByName(ofield::kCcuIndex).SetAsInteger(PseudoInt("CCU Index"));
                o.FieldByName(ofield::kTavIndex).SetAsInteger(PseudoInt("Tav Index"));
            }
            if (!doorLabel)
                o.FieldByName(ofield::kLabelText)
                    .SetAsString(AccessDevicePseudoLabel(t_->pseudo.FieldByName("Label").AsString(), cabinet,
                                                         slot, deviceBase / 100));
            o.FieldByName(ofield::kIsSelectedFlag).SetAsBoolean(false);
            SetRoutingOnInsert(inserted);
            o.FieldByName(ofield::kLabelEdit).SetAsBoolean(doorLabel);
            if (!doorLabel && !(flags & 2)) SetPointMessage(pointText, pointText);
            o.Post();
        } catch (const db::EKeyViolation&) {
            // A point whose key is already taken is dropped and the walk goes on with the next
            // one; other errors end it.
            o.Cancel();
        } catch (...) {
            o.Cancel();
            throw;
        }
    }
}

int TPseudoManager::GetCabinetCount() {
    try {
        db::Table cab(workDir_, "CABINET.DB", session_);
        cab.Open();
        return static_cast<int>(cab.RecordCount());
    } catch (const std::exception& e) {
        log::Warning(std::string("Cabinets not counted: ") + e.what());
        return 0;
    }
}

// Counts the cabinets at the time of the call: with four rows in CABINET.DB, the project point at
// address 104 is deleted.
void TPseudoManager::DeleteLastCabinetPoint() {
    db::Query q(workDir_,
                "DELETE FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ?1 AND " +
                    ofield::kSlotPosition + " = 0 AND " + ofield::kDeviceAddress + " = ?2",
                session_);
    db::BindValues(q, {kProjectCabinet, GetCabinetCount() + 100});
    q.ExecSQL();
}

void TPseudoManager::MarkPseudoPoints() {
    // Marked: the system points, except the Tav indexes whose rows the rebuild neither deletes nor
    // re-creates, every project-wide point, and the zoned amplifiers' points whatever their label edit
    // says; every other object is unmarked. Only the rows whose mark changes are written: rewriting
    // every object of a large project for the mark it already has would cost a copy of the table.
    const std::string wanted =
        "((o." + ofield::kLabelEdit + " = ?3 AND o." + ofield::kDeviceAddress + " <> 0 AND o." +
        ofield::kTavIndex +
        " NOT IN (113, 96, 97, 98, 95, 70, 71, 72, 73, 74, 75, 76, 77, 78, 184, 99)) OR o." +
        ofield::kCabinetNumber + " = ?4 OR (o." + ofield::kDeviceAddress + " >= 2 AND o." +
        ofield::kFunctionFlag + " = ?5 AND (o." + ofield::kCabinetNumber + ", o." + ofield::kSlotPosition +
        ") IN (SELECT d." + dovfield::kCabinetNumber + ", d." + dovfield::kSlotPosition +
        " FROM \"DOV.DB\" AS d "
        "WHERE d." +
        dovfield::kDovType + " > ?6 AND d." + dovfield::kDovType + " < ?7)))";
    // Bound by position to ?1 to ?7: the mark to set, the mark to clear, the label edit value
    // looked for, the project cabinet, the function flag, and the two bounds of the amplifier
    // types, both exclusive. A new value in the middle shifts the numbers in the SQL text.
    const std::vector<db::Value> values = {true,
                                           false,
                                           false,
                                           kProjectCabinet,
                                           kFunctionFlag,
                                           moduletype::kAmplifierFamily,
                                           moduletype::kAmplifierFamilyEnd};
    // One pass: each object is looked at once and only one whose mark changes is written.
    const std::string mark = "CASE WHEN " + wanted + " THEN ?1 ELSE ?2 END";
    // IS NOT also holds when the stored mark is null, so such a row is written, where <> would
    // pass over it. The numbered parameters let the same CASE stand twice with one set of values.
    db::Query marks(workDir_,
                    "UPDATE \"OBJECT.DB\" AS o SET " + ofield::kIsSelectedFlag + " = " + mark + " WHERE " +
                        ofield::kIsSelectedFlag + " IS NOT " + mark,
                    session_);
    db::BindValues(marks, values);
    marks.ExecSQL();
}

// Deletes by the mark alone, so it belongs after the steps that write the points again; run right
// after marking, it would remove every marked point.
void TPseudoManager::DeleteMarkedPseudoPoints() {
    db::Query q(workDir_, "DELETE FROM \"OBJECT.DB\" WHERE " + ofield::kIsSelectedFlag + " = ?1", session_);
    q.SetParam(1, true);
    q.ExecSQL();
}

// Holds no Use of its own: the caller must have the tables open and hasKel true. It also moves the
// cursor of the DOV table, so it cannot be called from within a walk of that table.
void TPseudoManager::AddAccessControlBusPoints() {
    db::Table& kel = t_->kel3;
    db::Table& dev = t_->kelDevice;
    long long lastCabinet = -1, lastSlot = -1;
    int dovAddress = -1;
    for (kel.First(); !kel.Eof(); kel.Next()) {
        const auto cabinet = kel.FieldByName("CABINET_NO").AsInteger();
        const auto slot = kel.FieldByName("SLOT_NO").AsInteger();
        // The module is looked up only when cabinet or slot changes from the row before. The
        // address falls back to -1 when the module has no row or a null address.
        if (cabinet != lastCabinet || slot != lastSlot) {
            lastCabinet = cabinet;
            lastSlot = slot;
            dovAddress = -1;
            if (t_->dov.Locate(kModuleKey.View(), {cabinet, slot, kFunctionFlag}) &&
                !t_->dov.FieldByName(dovfield::kDovAddress).IsNull())
                dovAddress = static_cast<int>(t_->dov.FieldByName(dovfield::kDovAddress).AsInteger());
        }
        // Limits the devices to those of this bus row with a type code other than 0.
        dev.SetFilter("DOV_SEQ_NO = " + std::to_string(kel.FieldByName("DOV_SEQ_NO").AsInteger()) +
                      " AND DEV_TYPE_CD <> " + std::to_string(0));
        dev.SetFiltered(true);
        // Starts again for each bus row, so a kind is not carried from one bus to the next.
        char kind = '_';
        for (dev.First(); !dev.Eof(); dev.Next()) {
            const auto code = dev.FieldByName("DEV_TYPE_CD").AsInteger();
            // A device of another code keeps the kind of the one before it.
            if (code == 4 || code == 5)
                kind = '_';
            else if (code == 6)
                kind = 'c';
            AddKelBusPoints(static_cast<int>(cabinet), static_cast<int>(slot), kind, dovAddress,
                            static_cast<int>(dev.FieldByName("DEV_INDEX_NO").AsInteger()) * 100);
        }
    }
}

// Marks, writes the points again and sweeps, in that order. Tables that cannot be opened raise an
// exception, since the guard stands outside the try; a standard exception after that is logged and
// gives false. The status window is optional.
bool TPseudoManager::RebuildPseudoPoints(PseudoStatus* status) {
    Use use(*this);
    try {
        // Set ahead of each stage, so the handler can log which one failed; after a failure in a
        // stage the text stays set.
        errorText_ = "Error Adding Pseudo Points to Object Table!";
        if (status) status->Show("Deleting old Pseudo Points");
        // The marks are kept whatever follows; the points themselves are written in one change, so a
        // project of many modules costs one commit instead of one per point, and a rebuild that fails
        // half-way leaves the points as they were.
        MarkPseudoPoints();
        db::JoinedTransaction points(session_, {session_.ResolveTablePath(workDir_, "OBJECT.DB")});
        db::Table& dov = t_->dov;
        dov.SetFiltered(false);
        for (dov.First(); !dov.Eof(); dov.Next()) {
            const std::string type = dov.FieldByName(dovfield::kDovType).AsString();
            // A row of this type gets no points, so marked points left from a former module in its
            // place are swept at the end.
            if (type == "None") continue;
            const int cabinet = static_cast<int>(dov.FieldByName(dovfield::kCabinetNumber).AsInteger());
            const int slot = static_cast<int>(dov.FieldByName(dovfield::kSlotPosition).AsInteger());
            if (status)
                status->Show("Adding Pseudo Points for DOV in Cabinet " + std::to_string(cabinet) + " Slot " +
                             std::to_string(slot));
            const db::Field& address = dov.FieldByName(dovfield::kDovAddress);
            AddModulePseudoPoints(cabinet, slot,
                                  address.IsNull() ? -1 : static_cast<int>(address.AsInteger()),
                                  dov.FieldByName(dovfield::kFunctionFlag).AsString(), type,
                                  dov.FieldByName(dovfield::kLabelEdit).AsBoolean());
            if (status) status->ProcessMessages();
        }
        // Comes after the DOV walk because it searches the same table and would lose the walk's
        // place.
        if (t_->hasKel) AddAccessControlBusPoints();
        AddControlCenterPoints();
        errorText_ = "Error Adding Project Pseudo Devices to Object Table!";
        AddProjectPseudoPoints();
        errorText_ = "Error Adding Communication Failure Points to Object Table!";
        AddPanelCommFaultPoints();
        errorText_ = "Error Setting First Alarm Pseudo in Object Table!";
        SetFirstAlarmPseudo(workDir_, session_);
        // Cleared before the sweep and the commit, so a failure in those is logged with the
        // general text.
        errorText_.clear();
        if (status) status->Hide();
        // Must stand after the last step that adds points and before the commit, so that the new
        // points and the removal of the old ones take effect together.
        DeleteMarkedPseudoPoints();
        points.Commit();
        return true;
    } catch (const std::exception& e) {
        if (status) status->Hide();
        log::Error((errorText_.empty() ? std::string("Pseudo points not rebuilt") : errorText_) + ": " +
                   e.what());
        return false;
    }
}

}  // namespace qor::core
