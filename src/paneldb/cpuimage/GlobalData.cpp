// The global data section of a CPU image.
#include "paneldb/cpuimage/GlobalData.h"

#include <algorithm>

#include "core/CommonRoutines.h"
#include "core/PanelTextTables.h"
#include "core/SharedTableFields.h"
#include "core/TextOutsideCodePage.h"
#include "paneldb/PanelDbInternal.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::paneldb {

namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// The versions at which the section grows.
constexpr std::int32_t kDegradedModeVersion = 0x7F00;
constexpr std::int32_t kBuzzerReminderVersion = 0x8100;
constexpr std::int32_t kFaultMessagesVersion = 0x8201;
constexpr std::int32_t kOptionsVersion = 0x8302;
// Unlike its neighbours this version adds no bytes; it only changes the unit of the AC power-fail
// delay, so SizeOf does not test it.
constexpr std::int32_t kMinutesVersion = 0x8305;
constexpr std::int32_t kBatteryVersion = 0x8312;

// The part every version has: five words (10), three bit sets (24), two unit lists (260), the
// timeout (2), two labels (88) and the responses (2).
constexpr std::size_t kBaseSize = 386;
constexpr std::int64_t kDefaultACPowerFailDelay = 15;
// Twelve hours; the cap also keeps the seconds within the field's 16 bits.
constexpr std::int64_t kMaxACPowerFailSeconds = 43200;
constexpr std::int64_t kMinUserTimeout = 15;
// The text has 16 characters, so six zero bytes follow it.
constexpr std::size_t kBatteryTextSize = 22;
constexpr const char* kBatteryText = "Battery Depleted";

}  // namespace

void TASMFPHInfoList::Load(db::Session& session) {
    entries_.clear();
    db::Query q("TAV_WORK",
                "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kDovAddress +
                    " FROM \"DOV.DB\" WHERE " + dovfield::kDovType + " = ?1 ORDER BY " +
                    dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                    dovfield::kFunctionFlag + ", " + dovfield::kRailSegment + ", " + dovfield::kDovType,
                session);
    q.SetParam(1, model_);
    q.Open();
    // Tested before any entry is stored. Write depends on this limit: its count of unused entries
    // is an unsigned subtraction that would wrap past 64.
    if (static_cast<std::size_t>(q.RecordCount()) > kMaxEntries)
        throw ECpuLayoutError("The project has " + std::to_string(q.RecordCount()) + " modules of type " +
                              model_ + "; a CPU database lists at most " + std::to_string(kMaxEntries));
    for (q.First(); !q.Eof(); q.Next())
        entries_.push_back({static_cast<std::uint8_t>(q.Fields(0).AsInteger()),
                            static_cast<std::uint8_t>(q.Fields(1).AsInteger())});
}

void TASMFPHInfoList::Write(TSectionStream& stream) const {
    stream.WriteU16(static_cast<std::uint16_t>(entries_.size()));
    for (const auto& e : entries_) {
        stream.WriteU8(e.cabinet);
        stream.WriteU8(e.dovAddress);
    }
    // Three entries leave 61 unused, so 122 zero bytes follow and the list keeps its fixed 130
    // bytes.
    stream.WriteZeros(2 * (kMaxEntries - entries_.size()));
}

// The defaults are set here and not in Load, so groups that the table does not mention still have
// message numbers.
TDOVFaultArrays::TDOVFaultArrays() {
    comm_.fill(kDefaultCommFault);
    config_.fill(kDefaultConfigFault);
}

void TDOVFaultArrays::Load(db::Session& session) {
    db::Query q("TAV_GLOBAL",
                "SELECT \"CCU DOV Value\", \"Comm Fault Msg\", \"Config Fault Msg\" FROM \"DOVTYPE.DB\" "
                "WHERE \"Function Flag\" = 'L' ORDER BY \"CCU DOV Value\", \"DOV Type\"",
                session);
    q.Open();
    // Starting at 0 makes rows of group 0 look already handled, so that group keeps its defaults.
    std::int64_t previous = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        // A value of 0x0312 belongs to group 3. The query's order brings the rows of a group
        // together, which the comparison with the previous row needs.
        const std::int64_t group = (q.Fields(0).AsInteger() >> 8) & 0xFF;
        // The first type of a group speaks for the group.
        if (group != previous && group < static_cast<std::int64_t>(kGroups)) {
            comm_[static_cast<std::size_t>(group)] = static_cast<std::uint16_t>(q.Fields(1).AsInteger());
            config_[static_cast<std::size_t>(group)] = static_cast<std::uint16_t>(q.Fields(2).AsInteger());
        }
        // Updated for every row, including those passed over, so a group's second row cannot
        // replace the numbers of its first.
        previous = group;
    }
}

TGlobalData::TGlobalData(std::int32_t cpuDbVersion, TPanelTexts& texts, db::Session& session)
    : cpuDbVersion_(cpuDbVersion), texts_(texts), session_(session) {}

// Must add up to exactly what Write puts out, so a change to one needs the same change to the
// other. Version 0x8312 passes every test: 386 + 2 + 4 + 82 + 2 + 26 = 502 bytes.
std::size_t TGlobalData::SizeOf(std::int32_t v) {
    std::size_t size = kBaseSize;
    if (v >= kDegradedModeVersion) size += 2;
    if (v >= kBuzzerReminderVersion) size += 4;
    if (v >= kFaultMessagesVersion) size += 2 + 4 * TDOVFaultArrays::kGroups;
    if (v >= kOptionsVersion) size += 2;
    if (v >= kBatteryVersion) size += 4 + kBatteryTextSize;
    return size;
}

// The steps build on each other: the text is chosen, encoded to panel bytes, put in display order,
// and only then measured, because the limit counts bytes on the panel and not characters of the
// table's UTF-8.
std::vector<std::uint8_t> TGlobalData::UserLabel(db::RecordSource& project, int n) {
    std::string text;
    if (core::ReadBlobText(text, project, "New User Label" + std::to_string(n)) == 0)
        text = project.FieldByName("User Label" + std::to_string(n)).AsString();
    text =
        core::NamingTextHolder([n] { return core::UserLabelHolder(n); }, [&] { return texts_.Encode(text); });
    if (texts_.RightToLeft()) text = core::LogicalToVisualText(text, 0);
    // Must stay ahead of FixedText, which would cut a long label without a word.
    if (text.size() > kUserLabelSize)
        throw ECpuLayoutError("The user label " + std::to_string(n) + " of the project parameters takes " +
                              std::to_string(text.size()) + " bytes on the panel; it holds " +
                              std::to_string(kUserLabelSize));
    return FixedText(text, kUserLabelSize);
}

// Fills the fields that Write puts out. Values of newer layouts are read only when the version has
// them, so an older version leaves them at 0 and does not ask for their columns.
void TGlobalData::Load() {
    const std::int32_t v = cpuDbVersion_;
    db::Table project("TAV_WORK", "PV_PROJ.DB", session_);
    project.SetReadOnly(true);
    project.Open();
    project.First();
    if (project.Eof()) ThrowNoProjectParameters();

    std::int64_t acDelay = project.FieldByName("AC Power Fail Delay").AsInteger();
    if (acDelay == 0) acDelay = kDefaultACPowerFailDelay;
    // From the minutes version 150 seconds become 2, the rest being dropped by the integer
    // division; before it 50000 seconds become 43200.
    acPowerFailDelay_ = static_cast<std::uint16_t>(
        v >= kMinutesVersion ? acDelay / 60 : std::min(acDelay, kMaxACPowerFailSeconds));
    swInhibit_ = U16Field(project.FieldByName("SW Inhibit"));
    pageInhibit_ = U16Field(project.FieldByName("Page Inhibit"));
    waterflowSilence_ = project.FieldByName("Waterflow Silence").AsBoolean() ? 1 : 0;
    drillCutOff_ = U16Field(project.FieldByName("Drill Cut Off"));
    // A period of 10 becomes 15; a period of 40 stays.
    userTimeout_ = static_cast<std::uint16_t>(
        std::max(project.FieldByName("User Timeout Period").AsInteger(), kMinUserTimeout));
    userLabel1_ = UserLabel(project, 1);
    userLabel2_ = UserLabel(project, 2);
    // Drill response 2 with silence response 1 gives 9. The silence response has the low two bits,
    // so it must stay within 0..3.
    responses_ = static_cast<std::uint16_t>(project.FieldByName("Drill Response").AsInteger() * 4 +
                                            project.FieldByName("Alarm Silence Response").AsInteger());
    if (v >= kDegradedModeVersion) {
        db::Field& degraded = project.FieldByName("Degraded Mode");
        // The flag is stored inverted: a field that holds false gives 1, while true and null both
        // give 0.
        degradedMode_ = !degraded.IsNull() && !degraded.AsBoolean() ? 1 : 0;
        // The options join the flag in the same word: options 6 with the flag at 1 give 7.
        if (v >= kOptionsVersion) degradedMode_ |= U16Field(project.FieldByName("DOVOptions"));
    }
    if (v >= kBuzzerReminderVersion)
        buzzerReminder_ =
            static_cast<std::uint32_t>(project.FieldByName("Buzzer Reminder Timer").AsInteger());
    if (v >= kOptionsVersion) {
        restoreEventOnDisable_ =
            static_cast<std::uint8_t>(project.FieldByName("RestoreEventOnDisable").AsInteger());
        otherOptions_ = static_cast<std::uint8_t>(project.FieldByName("OtherOptions").AsInteger());
    }
    if (v >= kBatteryVersion) {
        scrollRate_ = static_cast<std::uint8_t>(project.FieldByName("Scroll Rate").AsInteger());
        // A duration of 24 gives 24 x 60 - 1 = 1439.
        batteryDuration_ =
            static_cast<std::uint16_t>(project.FieldByName("DepletedBatteryDuration").AsInteger() * 60 - 1);
    }
    project.Close();

    db::Query cabinets("TAV_WORK",
                       "SELECT " + cabinetfield::kDisplayFilters + ", " + cabinetfield::kPort1Type + ", " +
                           cabinetfield::kPort2Type +
                           " FROM \"CABINET.DB\" "
                           "ORDER BY " +
                           cabinetfield::kCabinetNumber,
                       session_);
    cabinets.Open();
    // Bits follow the row's position in cabinet number order, not the number itself: cabinets 1, 2
    // and 5 take bits 0, 1 and 2. A row past the 64th stops the build only if it has something to
    // add to a set.
    int row = 0;
    for (cabinets.First(); !cabinets.Eof(); cabinets.Next(), ++row) {
        auto classic = [](std::int64_t type) { return type == 1 || type == 3; };
        if (cabinets.Fields(0).AsInteger() != 0) displayFilters_.Add(row);
        if (classic(cabinets.Fields(1).AsInteger())) port1_.Add(row);
        if (classic(cabinets.Fields(2).AsInteger())) port2_.Add(row);
    }
    audioUnits_.Load(session_);
    telephones_.Load(session_);
    // Older versions have no place for these numbers, so DOVTYPE.DB is not read for them.
    if (v >= kFaultMessagesVersion) faults_.Load(session_);
}

// Needs a finished Load: before it the labels are empty, and the section would come out shorter
// than Size says. The order of the writes is the image's layout, and the version tests match those
// of SizeOf.
void TGlobalData::Write(TSectionStream& stream) const {
    const std::int32_t v = cpuDbVersion_;
    for (std::uint16_t w : {acPowerFailDelay_, swInhibit_, pageInhibit_, waterflowSilence_, drillCutOff_})
        stream.WriteU16(w);
    for (const TCabinetBits* bits : {&displayFilters_, &port1_, &port2_}) stream.WriteBytes(bits->Bytes());
    audioUnits_.Write(stream);
    telephones_.Write(stream);
    stream.WriteU16(userTimeout_);
    stream.WriteBytes(userLabel1_);
    stream.WriteBytes(userLabel2_);
    stream.WriteU16(responses_);
    if (v >= kDegradedModeVersion) stream.WriteU16(degradedMode_);
    if (v >= kBuzzerReminderVersion) stream.WriteU32(buzzerReminder_);
    if (v >= kFaultMessagesVersion) {
        // This zero word is the extra 2 that SizeOf adds to the two arrays of 20 words each.
        stream.WriteU16(0);
        for (std::uint16_t m : faults_.CommFaults()) stream.WriteU16(m);
        for (std::uint16_t m : faults_.ConfigFaults()) stream.WriteU16(m);
    }
    if (v >= kOptionsVersion) {
        stream.WriteU8(restoreEventOnDisable_);
        stream.WriteU8(otherOptions_);
    }
    if (v >= kBatteryVersion) {
        stream.WriteU8(scrollRate_);
        // The zero byte fills the place between the scroll rate and the duration; SizeOf counts it
        // among the 4 bytes ahead of the text.
        stream.WriteU8(0);
        stream.WriteU16(batteryDuration_);
        stream.WriteBytes(FixedText(kBatteryText, kBatteryTextSize));
    }
}

// The result goes into every cabinet's image, so nothing that depends on a single cabinet may be
// read here. The texts object is declared first because the data keeps a reference to it and
// encodes the labels through it during Load.
void TGlobalDataSection::Make(const TCpuBuild& build, db::Session& session, TSectionStream& stream) {
    TPanelTexts texts(build, session);
    TGlobalData data(build.cpuDbVersion, texts, session);
    data.Load();
    data.Write(stream);
}

}  // namespace qor::paneldb
