// The network road's callbacks into the session.
#include "comms/network/NetworkRoad.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "comms/session/CommSession.h"
#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::comms::network {

namespace actversfield = core::actversfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// What one kind of task shows and stores: dataType goes to StoreTaskResults to pick the task rows,
// success is the result stored on completion, and word heads the package's block in the history.
struct TaskText {
    const char* dataType;
    int success;
    const char* description;
    const char* statusLine;
    const char* word;
};

// A version request is finished once it is answered, so it stores kResultSuccess, while the tasks
// that change the device store kResultSent. An unlisted task gets empty texts and data type "0",
// so the pointers are valid for every input.
TaskText TextOf(int task) {
    switch (task) {
        case kTrnCode:
            return {"0", kResultSent, "Code Download", "Download In Progress", "Download App"};
        case kTrnDatabase:
            return {"1", kResultSent, "Database Download", "Download In Progress", "Download dB"};
        case kTrnVersion:
            return {"9", kResultSuccess, "Code Version Request", "Version Request In Progress",
                    "Version Request"};
        case kTrnRemoval:
            return {"10", kResultSent, "Database Download", "Removing Device from Q-KEL", "Removing"};
        default:
            return {"0", kResultSent, "", "", ""};
    }
}

// The module type a device kind's rows carry.
std::string_view DeviceTypeOf(int kind) {
    // Any kind other than the card reader is taken for a keypad, so a new device kind needs its
    // own case here and in CountDone.
    return kind == kDeviceCardReader ? core::moduletype::kVyroDevice : core::moduletype::kPlavex;
}

// Two lowercase hex digits per byte, zero-padded: 0x01, 0x0a, 0x10 gives "01.0a.10".
// StoreDeviceVersions compares this text with the stored version, so a change of format would make
// every version look different.
std::string Hex3(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    char t[16];
    std::snprintf(t, sizeof t, "%2.2x.%2.2x.%2.2x", a, b, c);
    return t;
}

// Local time for the history's delay lines. localtime_r fills the caller's own tm, so no static
// buffer is shared with other threads.
std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%m/%d/%Y %H:%M:%S", &tm);
    return b;
}

}  // namespace

// Only keeps the session by reference and takes its own copy of the totals; nothing is sent before
// Start. The session must outlive this object.
TNetworkRoad::TNetworkRoad(TfmCFStatLogic& session, const BuildTotals& totals) : session_(session) {
    const SessionEnvironment& env = session_.Environment();
    // An environment may supply its own main thread; otherwise one is made over the session's
    // loop. It must exist before ui_, which is handed a reference to it.
    mainThread_ = env.mainThread ? env.mainThread() : std::make_unique<LoopMainThread>(session_.Loop());
    ui_ = std::make_unique<TUI>(session_.Loop(), *mainThread_, env.network, session_.DbSession());
    // The first-pass counts per family. CountDone fills up to these before it counts closing
    // version requests.
    selected_ = {totals.cardReaders[0], totals.keypads[0]};
    totals_ = totals;
}

TNetworkRoad::~TNetworkRoad() { Close(); }

// Also run by the destructor, so an explicit Close is followed by a second call on the same ui_.
void TNetworkRoad::Close() {
    if (ui_) ui_->Close();
}

// Marks the front object as cancelled before its packages are cancelled, so the flag is already
// set while CancelAll runs.
void TNetworkRoad::Cancel() {
    if (!started_) return;  // a cancel of the serial part: the road will not start
    ui_->SetCancelled(true);
    ui_->Packages().CancelAll();
}

// Shows the counts, binds the callbacks and hands the packets over. Setting started_ first is what
// lets Cancel take effect from here on.
void TNetworkRoad::Start(TNLPDataPackets& packets) {
    started_ = true;
    // The two counts of each family: the tasks, then the closing version requests.
    auto& families = session_.MutableView().families;
    // Row 8 is the card readers and row 9 the keypads; column 1 holds what is planned and column
    // 2, filled by CountDone, what is done. Five tasks and three closing requests read "5 (3)".
    families[8][1] =
        std::to_string(totals_.cardReaders[0]) + " (" + std::to_string(totals_.cardReaders[1]) + ")";
    families[9][1] = std::to_string(totals_.keypads[0]) + " (" + std::to_string(totals_.keypads[1]) + ")";
    session_.ShowStatus("Attempting to communicate with device...", StatusColour::Blue);
    lastStatus_ = lastSubstatus_ = 0;
    // The callbacks capture this, so the road has to stay alive and in place while ui_ can still
    // call them. They are all bound before CreateSharedObjects and ProcessDataPackets, so that no
    // early report goes unheard.
    ui_->buttons = [this](bool close, bool cancel) {
        // A road that sends again is busy and watched; otherwise the buttons are as the front object says.
        if (!close && cancel) return session_.EnableButtons(false);
        session_.MutableView().closeEnabled = close;
        session_.MutableView().cancelEnabled = cancel;
        session_.MutableView().startEnabled = false;
        session_.NotifyChanged();
    };
    ui_->callbacks.progress = [this](int p, int b) { return NetworkProgress(p, b); };
    ui_->callbacks.status = [this](bool d, int sub, int st, const std::string& m, const std::string& t) {
        return HandleNLPStatus(d, sub, st, m, t);
    };
    ui_->callbacks.replyData = [this](const std::vector<std::uint8_t>& d) { return NetworkReplyData(d); };
    ui_->callbacks.message = [this](const std::string& t) { NetworkMessage(t); };
    ui_->callbacks.completion = [this](int reason) { return NetworkCancelled(reason); };
    ui_->CreateSharedObjects();
    ui_->ProcessDataPackets(packets);
}

// Turns a report into three figures: got, the bytes added to the session's total; pos, the place
// on the module gauge; and remaining, the bytes left of this package. Each branch below sets them
// for one kind of report.
bool TNetworkRoad::NetworkProgress(int position, int bytes) {
    const std::int64_t size = ui_->CurrentPackage().Size;
    std::int64_t pos = position, got = bytes, remaining = 0;
    // A report of 1000 bytes or more adds nothing to the total and puts the module gauge back to
    // 0.
    if (got >= 1000) {
        got = pos = remaining = 0;
    } else if (pos == 0 && got == 0) {
        // Position 0 with 0 bytes counts the whole package at once. With a size of 500, got and
        // pos become 500, and the gauge's 50000 / 499 gives 100.
        got = pos = size;
    } else if (pos > size) {
        // Takes the overshoot past the last byte, size - 1, off the bytes counted. With size 500,
        // position 510 and 64 bytes, the excess is 11 and 53 are counted. An overshoot larger than
        // the report counts 0 rather than going backwards.
        got -= pos - (size - 1);
        if (got < 0) got = 0;
    } else {
        // Positions count from 0, hence the extra 1: at position 255 of 500, 244 bytes remain. At
        // position equal to size the result would be -1, which the max turns into 0.
        remaining = std::max<std::int64_t>(0, size - pos - 1);
    }
    // Capped at the total, so that bytes counted again for a resent package cannot make bytesLeft
    // negative or push the total gauge past 100.
    session_.BytesSent = std::min(session_.BytesSent + got, session_.TotalBytes);
    SessionView& v = session_.MutableView();
    v.bytesLeft = core::FormatThousands(session_.TotalBytes - session_.BytesSent);
    v.modTransmitSize = "(" + std::to_string(size) + ")";
    v.modBytesLeft = "(" + std::to_string(remaining) + ")";
    // A package of one byte has no span to show: it is whole or nothing.
    if (size > 1) v.moduleGauge = static_cast<int>(std::min<std::int64_t>(100, pos * 100 / (size - 1)));
    // A list of nothing but version requests or removals may have no bytes to count; the test
    // avoids a division by zero.
    if (session_.TotalBytes > 0)
        v.totalGauge = static_cast<int>(session_.BytesSent * 100 / session_.TotalBytes);
    // Progress breaks a run of equal statuses: the next corrupt-data report of subtype 2 is then
    // treated as a first one again in HandleNLPStatus.
    lastStatus_ = lastSubstatus_ = 0;
    session_.NotifyChanged();
    return true;
}

// Packages address an access controller by its card address, the task rows by its slot position;
// this translates one into the other through the 'L' rows of DOV.DB. Gives -1 when there is no
// such row, which callers must test before storing anything.
int TNetworkRoad::FindDovSlot(int cabinet, int card) {
    db::Query q("TAV_WORK",
                "SELECT " + dovfield::kSlotPosition + " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
                    " = ?1 AND " + dovfield::kDovAddress +
                    " = ?2 "
                    "AND " +
                    dovfield::kFunctionFlag + " = 'L'",
                session_.DbSession());
    q.SetParam(1, cabinet);
    q.SetParam(2, card);
    q.Open();
    return q.IsEmpty() ? -1 : static_cast<int>(q.Fields(0).AsInteger());
}

// Runs when HandleNLPStatus is told of a new package, after CurrentPackage has moved on to it.
// Sets up the window and the history block for that package.
void TNetworkRoad::StartNetworkPackage() {
    const TPackageInfo p = ui_->CurrentPackage();
    // True when the same task to the same device comes twice in a row, as when a package is sent
    // again. The failure case uses it to avoid counting one task twice. The comparison must come
    // before previous_ is overwritten.
    samePackage_ = havePrevious_ && p.Panel == previous_.Panel && p.Card == previous_.Card &&
                   p.SubAddr == previous_.SubAddr && p.TransactionType == previous_.TransactionType;
    previous_ = p;
    havePrevious_ = true;
    // Closes the "Time Delay Start" line written by the hold-off status; the arrival of the next
    // package is what shows that the delay has ended.
    if (delayShown_) {
        session_.AddHistoryLine("Time Delay Done   - " + Now() + "\r\n");
        delayShown_ = false;
    }
    SessionView& v = session_.MutableView();
    v.moduleGauge = 0;
    // These texts stay when the project has no matching row, so the package is still shown and
    // logged.
    std::string cabinetLabel = "(not found)", dovLabel = "(not found)";
    {
        db::Query q("TAV_WORK",
                    "SELECT " + cabinetfield::kCabinetLabel + " FROM \"CABINET.DB\" WHERE " +
                        cabinetfield::kCabinetNumber + " = ?1",
                    session_.DbSession());
        q.SetParam(1, p.Panel);
        q.Open();
        if (!q.IsEmpty()) cabinetLabel = q.Fields(0).AsString();
        db::Query d("TAV_WORK",
                    "SELECT " + dovfield::kDovLabel + " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
                        " = ?1 AND " + dovfield::kDovAddress + " = ?2 AND " + dovfield::kFunctionFlag +
                        " = 'L'",
                    session_.DbSession());
        d.SetParam(1, p.Panel);
        d.SetParam(2, p.Card);
        d.Open();
        if (!d.IsEmpty()) dovLabel = d.Fields(0).AsString();
    }
    v.cabinet = cabinetLabel;
    v.dov = dovLabel;
    // A device address is the package's SubAddr times 100: SubAddr 3 is device 300. StoreResult
    // and NetworkReplyData use the same conversion to find the task rows.
    v.device = std::to_string(p.SubAddr * 100);
    const TaskText t = TextOf(p.TransactionType);
    if (!p.FileName.empty()) {
        session_.ShowFileInHistory(p.FileName.filename().string());
    } else {
        v.fileName = p.TransactionType == kTrnVersion   ? "<Version Request>"
                     : p.TransactionType == kTrnRemoval ? "<Remove from Q-KEL>"
                                                        : "<None>";
    }
    v.description = std::string("-  ") + t.description;
    session_.ShowStatus(t.statusLine, StatusColour::Navy);
    session_.AddHistoryLine(std::string("\r\n*** ") + t.word + " : " + cabinetLabel + " * " + dovLabel +
                            " * " + v.device + " ***");
}

// Stores the current package's outcome in the task list. It relies on CurrentPackage still being
// the package the status is about, so it must run before the front object moves on.
void TNetworkRoad::StoreResult(int status) {
    const TPackageInfo p = ui_->CurrentPackage();
    const int slot = FindDovSlot(p.Panel, p.Card);
    if (slot < 0) {
        log::Warning("A network task's access controller is not in the project: its result is not stored.");
        return;
    }
    const TaskText t = TextOf(p.TransactionType);
    // The result goes to the device's own task rows, under the spelling they carry ("Vyro" or "VYRO").
    const int address = p.SubAddr * 100;
    // The kind's standard module type is the fallback; the query below replaces it with the rows'
    // own spelling when one matches.
    std::string dovType(DeviceTypeOf(p.DeviceKind));
    db::Query q("TAV_WORK",
                "SELECT DISTINCT " + actversfield::kDovType + " FROM \"ACTVERS.DB\" WHERE " +
                    actversfield::kCabinetNumber + " = ?1 AND " + actversfield::kSlotPosition +
                    " = "
                    "?2 AND " +
                    actversfield::kDeviceAddress + " = ?3 AND " + actversfield::kFunctionFlag + " = 'L'",
                session_.DbSession());
    q.SetParam(1, p.Panel);
    q.SetParam(2, slot);
    q.SetParam(3, address);
    // A cabinet, slot and address may carry rows of more than one type, so only a type that
    // matches this device's kind is taken over.
    q.OpenForEach([&] {
        if (core::moduletype::SameLetters(q.Fields(0).AsString(), dovType)) dovType = q.Fields(0).AsString();
    });
    session_.StoreTaskResults(p.Panel, slot, status, t.dataType, dovType, address);
}

// Needs no mark on the package to tell the passes apart: the list holds all first-pass tasks
// before the closing version requests, so the count alone decides.
void TNetworkRoad::CountDone(int kind) {
    const std::size_t f = kind == kDeviceCardReader ? 0 : 1;
    // With 2 tasks selected, the first two calls give "1 (0)" and "2 (0)", and the third gives "2
    // (1)".
    if (counts_[f][0] < selected_[f])
        ++counts_[f][0];
    else
        ++counts_[f][1];
    char cell[32];
    std::snprintf(cell, sizeof cell, "%d (%d)", counts_[f][0], counts_[f][1]);
    session_.MutableView().families[kind == kDeviceCardReader ? 8 : 9][2] = cell;
}

// Central handler for the front object's reports. The switch sees the previous report in
// lastStatus_ and lastSubstatus_, which are updated only after it, and a report marked done then
// ends the road through Finish.
bool TNetworkRoad::HandleNLPStatus(bool done, int subtype, int status, const std::string& message,
                                   const std::string& text) {
    // Writes the status line and, if the report brought one, its message as a line below.
    auto history = [&](const std::string& line) {
        session_.AddHistoryLine(line);
        if (!message.empty()) session_.AddHistoryLine(message);
    };
    const TPackageInfo p = ui_->CurrentPackage();
    SessionView& v = session_.MutableView();
    switch (status) {
        case dax::csCompleted:
            // Remembered for the whole session, because the closing version request arrives as a
            // different package. Its reply must still be recognised as coming from a device whose
            // code was just sent.
            if (p.TransactionType == kTrnCode) codeSent_.insert({p.Panel, p.Card, p.SubAddr});
            history("*** TASK COMPLETE ***\r\n");
            v.moduleGauge = 100;
            StoreResult(TextOf(p.TransactionType).success);
            CountDone(p.DeviceKind);
            break;
        case dax::csFailure:
            history("*** TASK FAILURE: " + text + "\r\n");
            StoreResult(kResultFailed);
            // A resent package that fails again was already counted at its first failure, but each
            // failure still adds to ModuleErrors.
            if (!samePackage_) CountDone(p.DeviceKind);
            ++session_.ModuleErrors;
            v.errors[2] = session_.ModuleErrors;
            v.closeEnabled = true;
            v.cancelEnabled = false;
            session_.StopWatchdog();
            break;
        case dax::csProgress:
            if (subtype == dax::cpTimeoutRetry) ++v.errors[1];
            history("  Progress: " + text);
            break;
        case dax::csCorruptData:
            // The first corrupt-data report of subtype 2 is passed over; it is counted and logged
            // only when it directly repeats the previous report. Other subtypes count at once.
            if (!(subtype == 2 && (status != lastStatus_ || subtype != lastSubstatus_))) {
                ++v.errors[0];
                history("CommStatus: Corrupt Data - " + text);
            }
            break;
        case dax::csTapiLog:
            history("CommStatus: TAPI Log - " + text);
            break;
        case dax::csDDCMPLog:
            history("CommStatus: DDCMP Log - " + text);
            break;
        case kStatusHoldOff:
            // The route thread waits the delay out; the window only shows it.
            session_.DelaySeconds = subtype;
            history("\r\nTime Delay Start  - " + Now() + " - " + std::to_string(subtype));
            session_.ShowStatus(
                "Time Delay Activated:  " + std::to_string(subtype) + " seconds remaining.   Please Wait ...",
                StatusColour::Green);
            delayShown_ = true;
            break;
        case kStatusNewPackage:
            session_.DelaySeconds = 0;
            StartNetworkPackage();
            break;
        case kStatusNewPackage + 1:  // nothing is left to send
            break;
        default:
            ui::Prompt().MessageDlg("Unknown Comm Status Received: " + std::to_string(status),
                                    ui::MsgKind::Error, ui::MsgButton::OK);
            break;
    }
    // Must stay after the switch: set earlier, every subtype 2 report would look like a repeat of
    // itself.
    lastStatus_ = status;
    lastSubstatus_ = subtype;
    // A transfer ended by the user's cancel is closed by the cancel's own report, not as completed.
    if (done && !(status == dax::csFailure && subtype == dax::cfCancelled)) Finish();
    session_.NotifyChanged();
    return true;
}

// Ends the road once. A second done report, or one that comes after NetworkCancelled has set
// networkDone_, changes nothing, so AfterNetworkRoad cannot run twice from here.
void TNetworkRoad::Finish() {
    if (networkDone_) return;
    networkDone_ = true;
    session_.NetworkDone = true;
    // The session may have no link; when it has one, the cabinet of the last package is left in it
    // for what follows.
    if (auto* link = session_.Link()) {
        link->IsCpu = true;
        link->CpuCabinet = static_cast<std::uint32_t>(ui_->CurrentPackage().Panel);
    }
    // Given before AfterNetworkRoad, so the user is told of replaced reader code before the
    // session goes on.
    WarnReplacedReaderCode();
    SessionView& v = session_.MutableView();
    v.fileName.clear();
    v.cabinet.clear();
    v.dov.clear();
    v.description.clear();
    session_.AfterNetworkRoad();
}

void TNetworkRoad::WarnReplacedReaderCode() {
    if (replacedReaderCode_.empty()) return;
    std::string text =
        "The Application Codes on the following VYRO(XM)s (Cab Slot Device) have been replaced.  This may "
        "have "
        "resulted in the loss of user data on the VYRO(XM)s.  A TAV Database download and an NELB DB Init "
        "may be "
        "required to make the VYRO(XM)s operational.  Refer to the release notes to see if this is "
        "necessary.\r\n\r\n";
    // Three devices to a line, separated by tabs; the last one ends its line even when the line is
    // not full. Four entries make one line of three and one of a single device.
    for (std::size_t i = 0; i < replacedReaderCode_.size(); ++i) {
        text += replacedReaderCode_[i];
        text += (i % 3 == 2 || i + 1 == replacedReaderCode_.size()) ? "\r\n" : "\t\t";
    }
    ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, ui::MsgButton::OK);
}

// Traces every reply, but stores versions only from one longer than 28 bytes and for a controller
// found in the project. Shorter replies are accepted without effect.
bool TNetworkRoad::NetworkReplyData(const std::vector<std::uint8_t>& data) {
    const TPackageInfo p = ui_->CurrentPackage();
    const int slot = FindDovSlot(p.Panel, p.Card);
    char line[96];
    std::snprintf(line, sizeof line, "ReplyData for: %2.2d%2.2d%4.4d Slot: %2.2d  Length: %d", p.Panel,
                  p.Card, p.SubAddr, slot, static_cast<int>(data.size()));
    session_.Trace(line);
    if (data.size() > 28 && slot >= 0) StoreDeviceVersions(p.Panel, slot, data, p.SubAddr * 100);
    return true;
}

// Reads the code and database versions with their dates out of a reply and writes them to the
// device's task rows. The row's old version is read first, because the replaced-code check
// compares against it.
void TNetworkRoad::StoreDeviceVersions(int cabinet, int slot, std::span<const std::uint8_t> data,
                                       int deviceAddress) {
    // The highest byte read below is index 21, the year of the second part, so 22 bytes are the
    // least that can be read.
    if (data.size() < 22) return;
    const TPackageInfo p = ui_->CurrentPackage();
    // True for a reply to the code download itself and for a later version reply from a device
    // whose download completed.
    const bool codeSent = p.TransactionType == kTrnCode || codeSent_.contains({p.Panel, p.Card, p.SubAddr});
    struct Part {
        int dataType;
        std::size_t version, date;
    };
    // Data type 0 has its version in bytes 1 to 3 and its date in 7 to 9; data type 1 has them in
    // 13 to 15 and 19 to 21. Dates run month, day, year.
    for (const Part part : {Part{0, 1, 7}, Part{1, 13, 19}}) {
        db::Query q("TAV_WORK",
                    "SELECT " + actversfield::kDovType + ", " + actversfield::kFunctionFlag + ", " +
                        actversfield::kVersion + " FROM \"ACTVERS.DB\" WHERE " +
                        actversfield::kCabinetNumber + " = ?1 AND " + actversfield::kSlotPosition +
                        " = ?2 AND " + actversfield::kDeviceAddress + " = ?3 AND " + actversfield::kDataType +
                        " = ?4",
                    session_.DbSession());
        q.SetParam(1, cabinet);
        q.SetParam(2, slot);
        q.SetParam(3, deviceAddress);
        q.SetParam(4, part.dataType);
        q.Open();
        // A device without a row of this data type is skipped for this part only; the other part
        // is still handled.
        if (q.IsEmpty()) continue;
        const std::string dovType = q.Fields(0).AsString();
        const std::string flag = q.Fields(1).AsString();
        const std::string stored = q.Fields(2).AsString();
        q.Close();
        const std::string version = Hex3(data[part.version], data[part.version + 1], data[part.version + 2]);
        // Only a card reader's application code can lose its user data when replaced, and only code this
        // session sent replaces it: a version merely read differs from the project's on every first
        // request.
        if (part.dataType == 0 && core::moduletype::IsCardReader(dovType) && stored != version && codeSent)
            replacedReaderCode_.push_back(Hex3(static_cast<std::uint8_t>(cabinet),
                                               static_cast<std::uint8_t>(slot),
                                               static_cast<std::uint8_t>(deviceAddress)));
        // Only the version is set at first; dateOfDownload is added below if the reply holds a
        // usable date.
        core::TaskRowChange change{.version = version};
        const std::uint8_t month = data[part.date], day = data[part.date + 1], year = data[part.date + 2];
        // A zero month or day means the reply carries no date, and the version alone is stored.
        if (month != 0 && day != 0) {
            // "%2.2x/%2.2x/%2.2d%2.2x": the BCD bytes read as their decimal digits, 0x99 as 1999.
            auto bcd = [](std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
            const db::Date date{(year == 0x99 ? 1900 : 2000) + bcd(year), bcd(month), bcd(day)};
            // A date the field refuses leaves the one stored.
            auto digits = [](std::uint8_t b) { return (b >> 4) < 10 && (b & 0x0F) < 10; };
            // The digit test is needed beside Valid: a day byte of 0x1A is not BCD, yet bcd turns
            // it into 20, which would pass as a real day.
            if (date.Valid() && digits(year) && digits(month) && digits(day)) change.dateOfDownload = date;
        }
        // The type and flag just read go back in as part of the key, so the change is aimed at
        // rows spelled as the table has them.
        core::ChangeTaskRows("TAV_WORK",
                             {.cabinet = cabinet,
                              .slot = slot,
                              .dovType = dovType,
                              .functionFlag = flag,
                              .dataType = part.dataType,
                              .deviceAddress = deviceAddress},
                             change, session_.DbSession());
    }
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
}

void TNetworkRoad::NetworkMessage(const std::string& text) { session_.AddHistoryLine(text); }

// Closes a cancelled road in place of Finish: the current package is stored as cancelled and
// networkDone_ is set, so a late done report does not run AfterNetworkRoad. Returns false, unlike
// the other callbacks.
bool TNetworkRoad::NetworkCancelled(int reason) {
    StoreResult(kResultCancelled);
    session_.AddHistoryLine(
        reason < 3 ? "*** Communications Cancelled"
                   : "*** Communications Cancelled improperly communications may have been lost");
    // Comes first, so that the cancel button and the focus set after it have the last word.
    session_.EnableButtons(true);
    SessionView& v = session_.MutableView();
    v.cancelEnabled = false;
    v.focus = SessionView::Focus::Close;
    networkDone_ = true;
    session_.NetworkDone = true;
    session_.ShowStatus("Communication cancelled. Select Close to leave form", StatusColour::Maroon);
    session_.NotifyChanged();
    return false;
}

}  // namespace qor::comms::network
