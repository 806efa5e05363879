// The dialer module's database files.
#include "paneldb/access/DialerDatabase.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "cabinet/Dialer.h"
#include "core/CommonRoutines.h"
#include "core/DamagedTableText.h"
#include "core/PanelConversions.h"
#include "core/Preferences.h"
#include "core/ProjectCodePage.h"
#include "core/SharedTableFields.h"
#include "core/TextOutsideCodePage.h"
#include "core/TypedText.h"
#include "paneldb/PanelDbInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/ByteOrder.h"
#include "platform/log/Log.h"

namespace qor::paneldb {

namespace dovfield = core::dovfield;

namespace {

// Builds the six database files of a dialer module and writes them into the module's folder.
// Convert calls MakeFiles, which selects the module and runs one method per file; each starts from
// zeroed bytes of a fixed size, and in the files made of records a row's number decides its
// position. Nothing is written until all six are built. MakeFiles first sets dialer_, which
// Receivers and Accounts use to name texts in errors, and CardInfo leaves the project version in
// versionText_, which Convert records at the end. Adding wraps the steps so that a failure message
// tells where it arose.
constexpr int kPhoneLength = 23, kPhoneField = 24;
constexpr int kMessageTypes = 6;
// Follows from the layout before it: 4 leading bytes and two phone fields of 24 bytes each, 4 + 2
// * 24 = 52.
constexpr std::size_t kFirstMessageSlot = 52;
// Stored for a message that has text but no row in the priority table.
constexpr std::uint8_t kNoPriority = 255;
constexpr int kAccountNumberLength = 7;
constexpr std::uint16_t kCompanyRecordKind = 4;
constexpr std::int64_t kMaxIntervalMinutes = 65535;
constexpr int kProjectNameLength = 7, kVersionDigits = 5;
// Years are stored as an offset from this one, so 2024 becomes 28.
constexpr int kBaseYear = 1996;

// Runs `step`; a failure passes on with `words` added to its message.
// A text the project's code page cannot hold is named in the user's words already, as every build names it:
// it passes as it is. So does a failure of a table or a file (a full disk), whose kind the run needs to tell
// the user what failed; the log keeps the step.
template <typename F>
auto Adding(const char* words, F&& step) {
    try {
        return step();
    } catch (const core::ETextOutsideCodePage&) {
        throw;
    } catch (const std::exception& e) {
        core::PassOnTableOrFileFailure(e, words);
        // Wrappers nest, so the innermost words come first: a failed country lookup ends in "
        // Setting Country Id. Convert Card Info. In Parlon Convertor Create. ". The new exception
        // is a plain runtime_error and the original type is lost, which is why failures whose type
        // matters have to leave before this line.
        throw std::runtime_error(std::string(e.what()) + words);
    }
}

// At most `count` bytes of `text` at `offset`; the rest of the field stays as cleared. `text` is one that
// PanelText fitted to the field.
void PutText(std::vector<std::uint8_t>& record, std::size_t offset, std::string_view text,
             std::size_t count) {
    // Stops at the shorter of the two lengths and writes no terminator. The record's end is not
    // checked, so offset plus count must lie within it.
    for (std::size_t i = 0; i < text.size() && i < count; ++i)
        record[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// A text of the module's tables as the module reads it, for a field of `size` bytes: bytes of the project's
// code page, never the table's UTF-8 (a window counts "é" as the one byte the module stores), cut between
// two characters so that no double-byte character is split at the field's end. A character the code page
// cannot hold raises core::ETextOutsideCodePage naming `holder`.
std::string PanelText(std::string_view utf8, std::size_t size, const core::TextHolder& holder) {
    // Plain ASCII needs no conversion and has one byte per character, so it can be cut at any
    // byte. A size of npos keeps the whole text.
    if (helper::IsAsciiText(utf8)) return std::string(utf8.substr(0, std::min(size, utf8.size())));
    return core::FittedTextInCodePage(utf8, size, core::ProjectCodePageName(), [&] { return holder; });
}

// Separators are dropped, so "2.10.3" becomes "2103", and "2.1" can no longer be told from "21".
std::string Digits(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

// The position of a record of a fixed-size file; a number beyond the last record is refused.
std::size_t RecordAt(std::int64_t number, int records, int size, const std::string& row) {
    // Numbers start at 0, so a number equal to the record count is already refused. The test comes
    // before the cast below, which would turn a negative number into a huge offset. Record 3 of a
    // file with 24-byte records would start at byte 72.
    if (number < 0 || number >= records)
        throw std::runtime_error(row + " has the number " + std::to_string(number) +
                                 "; the module holds only " + std::to_string(records) + " (0 to " +
                                 std::to_string(records - 1) + ").");
    return static_cast<std::size_t>(number) * static_cast<std::size_t>(size);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // A negative result marks a character that is not a hexadecimal digit; the callers test for it
    // before using the value.
    return -1;
}

// A hexadecimal text as a number; 0 when empty or not hexadecimal.
std::uint32_t HexHalf(std::string_view text) {
    // Each digit shifts the value four bits, so "1A" gives 26. Only eight digits fit in 32 bits; a
    // longer text would lose its leading ones, so callers pass at most eight. One bad character
    // makes the whole result 0, not just its digit.
    if (text.empty()) return 0;
    std::uint32_t value = 0;
    for (char c : text) {
        const int d = HexDigitValue(c);
        if (d < 0) return 0;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}

// An empty setting selects the default, while any other text must be exactly eight hexadecimal
// digits. That is checked here because HexHalf would quietly turn a malformed text into 0. The
// error names the setting but does not quote its value.
std::uint32_t CompanyPassword(db::Session& session) {
    const std::string text = core::TPreference(session).GetPreference(kCompanyPasswordSetting);
    if (text.empty()) return kDefaultCompanyPassword;
    bool valid = text.size() == 8;
    for (char c : text) valid = valid && HexDigitValue(c) >= 0;
    if (!valid)
        throw std::runtime_error(std::string("The setting ") + kCompanyPasswordSetting +
                                 " is not 8 hexadecimal digits.");
    return HexHalf(text);
}

}  // namespace

// Replaces each "$(CR)", in either letter case, by one carriage return: the seven characters of
// "A$(cr)B" become three. An incomplete marker such as "$(C" is copied as it stands.
std::string ExpandCarriageReturns(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // The length test must come first, since it keeps the reads up to text[i + 4] within the
        // text.
        if (text.size() - i >= 5 && text.substr(i, 2) == "$(" && (text[i + 2] == 'C' || text[i + 2] == 'c') &&
            (text[i + 3] == 'R' || text[i + 3] == 'r') && text[i + 4] == ')') {
            out += '\r';
            i += 5;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Works in one of two modes. With a time of day, the test time is minutes after midnight and the
// interval is whole days; without one, the interval alone counts. A disabled test returns the
// struct's defaults.
TDialTest DialTestOf(bool enabled, bool useTimeOfDay, const db::Time& atTime, std::int64_t days,
                     std::int64_t hours, std::int64_t minutes) {
    TDialTest t;
    if (!enabled) return t;
    if (useTimeOfDay) {
        // 14:30 gives 870, and a wait of 2 days gives an interval of 2880. Hours and minutes of
        // the wait play no part in this mode.
        t.timeOfDay = static_cast<std::uint32_t>(atTime.hour * 60 + atTime.minute);
        t.interval = static_cast<std::uint32_t>(days * 1440);
        return t;
    }
    // 1 day, 2 hours and 30 minutes give 1440 + 120 + 30 = 1590. A wait of 50 days would be 72000
    // and is held at 65535.
    t.interval =
        static_cast<std::uint32_t>(std::min(days * 1440 + hours * 60 + minutes, kMaxIntervalMinutes));
    return t;
}

// Each row is composed in a record of its own and copied to the position its number gives, so
// numbers without a row stay zero and gaps are kept. If two rows shared a number, the later one
// would replace the whole record.
TDialerFile TParlonConvert::Receivers(std::int64_t dovSeqNo) {
    return Adding(" Convert Receiver.", [&] {
        TDialerFile file{"MC_RECVR.TRN",
                         std::vector<std::uint8_t>(kDialerReceiverRecords * kDialerReceiverRecordSize, 0)};
        // This query and the next are created once and reused: this one runs for each receiver,
        // the priority lookup for each message.
        db::Query messages("TAV_WORK",
                           "SELECT m.\"DEF_MSG_TYPE\", m.\"DEF_MSG_TEXT\" FROM \"MC_DEF_MSG.DB\" m WHERE "
                           "m.\"DOV_SEQ_NO\" = ?1 AND m.\"MC_RECVR_SEQ_NO\" = ?2 ORDER BY m.\"DEF_MSG_TYPE\"",
                           session_);
        db::Query priority(
            "TAV_GLOBAL",
            "SELECT \"DEF_MSG_PRIORITY\" FROM \"MC_DEF_MSG_TYPE.DB\" WHERE \"PROTOCOL_TYPE\" = ?1 "
            "AND \"DEF_MSG_TYPE\" = ?2",
            session_);
        // Rows without a number are left out, because the number is what places the record in the
        // file.
        db::Query q(
            "TAV_WORK",
            "SELECT * FROM \"MC_RECEIVER.DB\" WHERE \"DOV_SEQ_NO\" = ?1 AND \"MC_RECVR_SEQ_NO\" IS NOT NULL "
            "ORDER BY \"MC_RECVR_SEQ_NO\"",
            session_);
        q.SetParam(1, dovSeqNo);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const std::int64_t number = q.FieldByName("MC_RECVR_SEQ_NO").AsInteger();
            const std::string receiver =
                core::ReceiverOwner(q.FieldByName("RECVR_LABEL_STR").AsString(), dialer_);
            const std::size_t at = RecordAt(number, kDialerReceiverRecords, kDialerReceiverRecordSize,
                                            "Receiver " + std::to_string(number));
            std::vector<std::uint8_t> r(kDialerReceiverRecordSize, 0);
            const std::int64_t protocol = q.FieldByName("MC_RECVR_PROTOCOL").AsInteger();
            r[0] = LowByte(protocol);
            r[1] = LowByte(q.FieldByName("MAX_DIAL_COUNT").AsInteger());
            r[2] = LowByte(q.FieldByName("MAX_DIAL_RETRY_MINS").AsInteger());
            r[3] = LowByte(q.FieldByName("SAME_NUM_RETRY_SECS").AsInteger());
            std::string phone1 = q.FieldByName("PHONE_NUM_1_STR").AsString();
            std::string phone2 = q.FieldByName("PHONE_NUM_2_STR").AsString();
            // Remembered before the numbers are filled in, because afterwards both texts may be
            // the same and an error could no longer name the field the user typed.
            const bool phone1Given = !phone1.empty(), phone2Given = !phone2.empty();
            // A single given number ends up in both fields, whichever one it was entered in. With
            // neither given, both stay empty.
            if (!phone1Given) phone1 = phone2;
            if (!phone2Given) phone2 = phone1;
            // Named as the receiver's window names them; a second number stands in for a missing first.
            PutText(r, 4,
                    PanelText(phone1, kPhoneLength,
                              {phone1Given ? "Phone Number 1" : "Phone Number 2", receiver}),
                    kPhoneLength);
            // At most 23 of the field's 24 bytes are filled, so the last one stays zero.
            PutText(r, 4 + kPhoneField,
                    PanelText(phone2, kPhoneLength,
                              {phone2Given ? "Phone Number 2" : "Phone Number 1", receiver}),
                    kPhoneLength);

            // Closed before new values are bound, as it may still be open from the previous
            // receiver.
            messages.Close();
            db::BindValues(messages, {dovSeqNo, number});
            messages.Open();
            for (messages.First(); !messages.Eof(); messages.Next()) {
                const std::int64_t type = messages.Fields(0).AsInteger();
                // The record has slots for the types 1 to 6 only.
                if (type < 1 || type > kMessageTypes) continue;
                // Expanded before the conversion, so that both the length and the cut count a
                // marker as one byte and not five.
                const std::string utf8 = ExpandCarriageReturns(messages.Fields(1).AsString());
                const core::TextHolder holder{"Message Text of type " + std::to_string(type), receiver};
                // The length byte tells the whole text's length, the slot holds what fits of it.
                const std::string text = PanelText(utf8, std::string::npos, holder);
                // The type alone decides the slot: type 1 starts at byte 52 and type 3 two slots
                // later. A type without a message leaves its slot zero.
                const std::size_t slot =
                    kFirstMessageSlot + static_cast<std::size_t>(type - 1) * kDefaultMessageSlotSize;
                std::uint8_t prio = kNoPriority;
                priority.Close();
                // The priority belongs to the protocol and type together, so the same message type
                // may rank differently for another receiver.
                db::BindValues(priority, {protocol, type});
                priority.Open();
                if (!priority.Eof()) prio = LowByte(priority.Fields(0).AsInteger());
                // An empty text gets priority 0 even when the table has a value, while a text
                // without a table row gets 255.
                r[slot] = text.empty() ? 0 : prio;
                r[slot + 1] = LowByte(static_cast<std::int64_t>(text.size()));
                // Fitted again from the source and not cut from the text above, since cutting
                // converted bytes could split a double-byte character.
                PutText(r, slot + 2, PanelText(utf8, kDefaultMessageTextLength, holder),
                        kDefaultMessageTextLength);
            }
            // Copied only after all of the receiver's fields and messages are in.
            std::copy(r.begin(), r.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return file;
    });
}

// Collects the texts and numbers from several tables first, each step with its own words for a
// failure, and then lays out the remaining fields. A table row that is not found is no error: its
// fields keep zero, an empty text or the default set beforehand.
TDialerFile TParlonConvert::CardInfo(std::int32_t cabinet, std::int32_t slot) {
    return Adding(" Convert Card Info.", [&] {
        TDialerFile file{"MC_CINFO.TRN", std::vector<std::uint8_t>(kDialerCardInfoSize, 0)};
        auto& r = file.bytes;
        std::string marketName, projectName, projectVersion;
        {
            // Only the first row counts. Without the table or a row, all three texts stay empty,
            // and the lookups below search for empty names.
            db::Table project("TAV_WORK", "PV_PROJ.DB", session_);
            if (project.OpenReadOnlyIfExists()) {
                project.First();
                if (!project.Eof()) {
                    marketName = project.FieldByName("Market Place Name").AsString();
                    projectName = project.FieldByName("Project Name").AsString();
                    projectVersion = project.FieldByName("Version Number").AsString();
                }
            }
        }
        Adding(" Setting Country Id.", [&] {
            db::Query q("TAV_GLOBAL",
                        "SELECT \"Market Place ID\" FROM \"MARKET.DB\" WHERE \"Market Place Name\" = ?1",
                        session_);
            q.SetParam(1, marketName);
            q.Open();
            // An unknown market place leaves the byte zero.
            if (!q.Eof()) r[5] = LowByte(q.Fields(0).AsInteger());
            return 0;
        });
        std::string dbVersion;
        Adding(" Setting Tav Version.", [&] {
            db::Table ulcer("TAV_GLOBAL", "ULCER.DB", session_);
            if (ulcer.OpenReadOnlyIfExists()) {
                ulcer.First();
                if (!ulcer.Eof()) dbVersion = ulcer.FieldByName("DB Version Number").AsString();
            }
            return 0;
        });
        std::string upid;
        Adding(" Setting Project Name And Version.", [&] {
            db::Query q(
                "TAV_GLOBAL",
                "SELECT \"Project Name\", \"Version Number\", \"UPID_SEQ_NUM_STR\" FROM \"PROJECT.DB\" "
                "WHERE \"Project Name\" = ?1 AND \"Version Number\" = ?2",
                session_);
            db::BindValues(q, {projectName, projectVersion});
            q.Open();
            // A matching row replaces the name and version read from the project's own table.
            // Without one, those stay in use and the identifier stays empty.
            if (!q.Eof()) {
                projectName = q.Fields(0).AsString();
                projectVersion = q.Fields(1).AsString();
                upid = q.Fields(2).AsString();
            }
            return 0;
        });
        Adding(" Setting Parlon Card Subtype.", [&] {
            db::Query q("TAV_WORK",
                        "SELECT " + dovfield::kDovAddress + ", " + dovfield::kCcuDovValue +
                            " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
                            " = ?1 "
                            "AND " +
                            dovfield::kSlotPosition + " = ?2 AND " + dovfield::kFunctionFlag + " = ?3",
                        session_);
            // Cabinet and slot alone are not enough here: the row must also carry the function
            // flag "L".
            db::BindValues(q, {cabinet, slot, "L"});
            q.Open();
            // The subtype to use when no row matches; it has to be set before the row can replace
            // it. The address in byte 0 has no such default and stays zero.
            r[6] = 1;
            if (!q.Eof()) {
                r[0] = LowByte(q.Fields(0).AsInteger());
                r[6] = LowByte(q.Fields(1).AsInteger());
            }
            return 0;
        });
        // Taken after the lookup above, so it holds the text of the matching row if there was one.
        // Convert records it as the module's version.
        versionText_ = projectVersion;
        r[1] = LowByte(cabinet);

        // The version's digits, two to a byte, from byte 11; the last byte keeps taking the rest.
        std::size_t at = 11;
        int inByte = 0;
        for (char c : Digits(projectVersion)) {
            // "2.1.3" yields the digits 213 and the bytes 0x21 0x03, so an odd last digit sits
            // alone in the low half. Ten digits fill bytes 11 to 15; with more, byte 15 ends up
            // holding the last two.
            r[at] = static_cast<std::uint8_t>((r[at] << 4) | (c - '0'));
            if (++inByte == 2 && at < 15) {
                ++at;
                inByte = 0;
            }
        }
        const db::TimeStamp now = BuildNow(clock_);
        const std::uint32_t date = BuildDateBcd(now.date);
        // Only the lower three of the date's four bytes are stored.
        r[17] = LowByte(date >> 16);
        r[18] = LowByte(date >> 8);
        r[19] = LowByte(date);
        // Here the digits go in as characters, one to a byte and at most five, unlike the packed
        // form from byte 11.
        PutText(r, 22, Digits(dbVersion), kVersionDigits);
        PutText(r, 34, PanelText(projectName, kProjectNameLength, {"name", "the project"}),
                kProjectNameLength);
        PutText(r, 42, Digits(projectVersion), kVersionDigits);
        helper::PutU16BE(r, 48, static_cast<std::uint16_t>(now.date.year - kBaseYear));
        // The identifier is split into two numbers of up to eight hexadecimal digits.
        // "0123456789AB" gives 0x01234567 here and 0x000089AB below. A half with a bad character
        // becomes 0 without affecting the other.
        helper::PutU32BE(r, 58, HexHalf(upid.substr(0, std::min<std::size_t>(upid.size(), 8))));
        // The size test also keeps substr from raising an error on a text shorter than eight
        // characters.
        helper::PutU32BE(r, 62, upid.size() > 8 ? HexHalf(upid.substr(8, 8)) : 0);
        return file;
    });
}

// Works as Receivers does: one zeroed record per row, placed by the account number, with unused
// numbers left zero. A number beyond the file's records stops the conversion.
TDialerFile TParlonConvert::Accounts(std::int64_t dovSeqNo) {
    return Adding(" Convert Accounts.", [&] {
        TDialerFile file{"MC_ACCT.TRN",
                         std::vector<std::uint8_t>(kDialerAccountRecords * kDialerAccountRecordSize, 0)};
        db::Query q(
            "TAV_WORK",
            "SELECT * FROM \"MC_ACCOUNT.DB\" WHERE \"DOV_SEQ_NO\" = ?1 AND \"MC_ACCT_SEQ_NO\" IS NOT NULL "
            "ORDER BY \"MC_ACCT_SEQ_NO\"",
            session_);
        q.SetParam(1, dovSeqNo);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const std::int64_t number = q.FieldByName("MC_ACCT_SEQ_NO").AsInteger();
            const std::size_t at = RecordAt(number, kDialerAccountRecords, kDialerAccountRecordSize,
                                            "Account " + std::to_string(number));
            std::vector<std::uint8_t> r(kDialerAccountRecordSize, 0);
            // The account number may be a paging password: it goes to the file only, and a message never
            // quotes it.
            PutText(r, 0,
                    PanelText(q.FieldByName("CMS_ACCT_NUM_STR").AsString(), kAccountNumberLength,
                              {"CMS Account Number",
                               "the account " + core::Quoted(q.FieldByName("ACCT_LABEL_STR").AsString()) +
                                   " of " + dialer_,
                               true}),
                    kAccountNumberLength);
            // Links the account to its receiver by the number that also places the receiver's
            // record in its own file.
            r[8] = LowByte(q.FieldByName("MC_RECVR_SEQ_NO").AsInteger());
            // The raw columns go through DialTestOf, so a disabled test ignores whatever the wait
            // columns still hold.
            const TDialTest test = DialTestOf(q.FieldByName("DIALTEST_TIMER_ENABLED").AsBoolean(),
                                              q.FieldByName("USE_DIALTEST_TIME").AsBoolean(),
                                              q.FieldByName("DIALTEST_AT_TIME").AsTime(),
                                              q.FieldByName("DIALTEST_WAIT_DAYS").AsInteger(),
                                              q.FieldByName("DIALTEST_WAIT_HRS").AsInteger(),
                                              q.FieldByName("DIALTEST_WAIT_MINS").AsInteger());
            // The three times are big-endian 32-bit values in minutes, at bytes 10, 14 and 18.
            helper::PutU32BE(r, 10, test.interval);
            helper::PutU32BE(r, 14, test.timeOfDay);
            helper::PutU32BE(r, 18,
                             static_cast<std::uint32_t>(q.FieldByName("COMFAIL_TEST_MINS").AsInteger()));
            std::copy(r.begin(), r.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return file;
    });
}

// Every company listed gets the same password and record kind, and records of unlisted numbers
// stay zero. The order of the rows does not matter, since each number gives its own position.
TDialerFile TParlonConvert::Companies() {
    return Adding(" Convert Company Passwords.", [&] {
        TDialerFile file{"MC_COMP.TRN",
                         std::vector<std::uint8_t>(kDialerCompanyRecords * kDialerCompanyRecordSize, 0)};
        // Read once, before the companies, so a malformed setting stops the conversion even when
        // no company is listed.
        const std::uint32_t password = CompanyPassword(session_);
        db::Query q("TAV_WORK",
                    "SELECT \"COMPANY_INDEX_NO\" FROM \"TAV_COMPANY_PARLON.DB\" WHERE \"COMPANY_INDEX_NO\" "
                    "IS NOT NULL",
                    session_);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const std::int64_t number = q.Fields(0).AsInteger();
            const std::size_t at = RecordAt(number, kDialerCompanyRecords, kDialerCompanyRecordSize,
                                            "Company " + std::to_string(number));
            helper::PutU32BE(file.bytes, at, password);
            helper::PutU16BE(file.bytes, at + 4, kCompanyRecordKind);
        }
        return file;
    });
}

TDialerFile TParlonConvert::KeypadPasswords() {
    return Adding(" Convert Key Pad Passwords.", [&] {
        // Reads no table: the file has a fixed size and holds only zeros.
        return TDialerFile{"MC_KEYP.TRN", std::vector<std::uint8_t>(kDialerKeypadFileSize, 0)};
    });
}

TDialerFile TParlonConvert::Options(std::int64_t dovSeqNo) {
    return Adding(" Convert Options.", [&] {
        TDialerFile file{"MC_OPTN.TRN", std::vector<std::uint8_t>(kDialerOptionsSize, 0)};
        auto& r = file.bytes;
        db::Query q("TAV_WORK", "SELECT * FROM \"MC_OPTIONS.DB\" WHERE \"DOV_SEQ_NO\" = ?1", session_);
        q.SetParam(1, dovSeqNo);
        q.Open();
        // A module without an options row gets a file of zeros. This must come before the reads
        // below, which need a current row.
        if (q.Eof()) return file;
        auto flag = [&](const char* name) -> std::uint8_t { return q.FieldByName(name).AsBoolean() ? 1 : 0; };
        r[0] = flag("PSTN_1_PRESENT");
        r[1] = flag("PSTN_2_PRESENT");
        r[2] = flag("PSTN_1_CUT_MON");
        r[3] = flag("PSTN_2_CUT_MON");
        // A setting of 2 gives 2 * 60 - 15 = 105. Settings 1 to 4 give 45 to 225, which fit the
        // single byte.
        r[4] = LowByte(q.FieldByName("CUT_MON_WAIT_SECS").AsInteger() * 60 - 15);
        // The two top bits carry the force-dial flags and the delay is added below them, so it
        // must stay under 64 to leave them intact. Both flags with a delay of 5 give 0xC5.
        r[5] = LowByte((flag("PSTN_1_FORCE_DIAL") ? 0x80 : 0) + (flag("PSTN_2_FORCE_DIAL") ? 0x40 : 0) +
                       q.FieldByName("FORCE_DIAL_DELAY").AsInteger());
        r[6] = flag("ANSW_MC_OVERRIDE");
        r[7] = LowByte(q.FieldByName("DIALTONE_WAIT_SECS").AsInteger());
        // Byte 8 is skipped and stays zero.
        r[9] = LowByte(q.FieldByName("ANSW_RING_COUNT").AsInteger());
        r[10] = LowByte(q.FieldByName("RING_CYCLE_TYPE").AsInteger());
        r[11] = LowByte(q.FieldByName("DIALTONE_TYPE").AsInteger());
        r[12] = LowByte(q.FieldByName("DIALING_TYPE").AsInteger());
        r[13] = flag("IGNORE_MONITOR_EVENTS");
        r[14] = LowByte(q.FieldByName("DISCONNECT_WAIT_SECS").AsInteger());
        return file;
    });
}

// Builds all the files in memory and writes none, so a failure in any of them leaves the folder as
// it was.
std::vector<TDialerFile> TParlonConvert::MakeFiles(std::int32_t cabinet, std::int32_t slot) {
    return Adding(" In Parlon Convertor Create. ", [&] {
        cabinet::TParlonData module(session_);
        // The module is selected before it is fetched, and its sequence number, the key for most
        // of the tables below, is read after that.
        module.SetCurrentModule(cabinet, slot);
        module.DbFetchParlon(false);
        const std::int64_t seq = module.CurrentSeqNo();
        // Must be set before Receivers and Accounts run, as they put it into the names used in
        // their errors.
        dialer_ = core::DialerOwner(cabinet, slot);
        std::vector<TDialerFile> files;
        files.push_back(Receivers(seq));
        // Also sets versionText_, so Convert relies on this call having run.
        files.push_back(CardInfo(cabinet, slot));
        files.push_back(Accounts(seq));
        files.push_back(Companies());
        files.push_back(KeypadPasswords());
        files.push_back(Options(seq));
        return files;
    });
}

std::filesystem::path TParlonConvert::Convert(std::int32_t cabinet, std::int32_t slot) {
    // Kept outside the wrapper below, because MakeFiles already adds the same words and they would
    // otherwise appear twice.
    const std::vector<TDialerFile> files = MakeFiles(cabinet, slot);
    return Adding(" In Parlon Convertor Create. ", [&] {
        const std::filesystem::path folder = Adding(" In GetFilePath.", [&] {
            const std::string work = core::GetAliasPath("TAV_WORK", session_);
            // An empty path is refused here; joined with the folder name it would give a relative
            // path, and the files would land in the current directory.
            if (work.empty()) throw std::runtime_error("No project is open.");
            std::filesystem::path dir =
                fs::ResolveNoCase(work, core::FormatLoopCardFolderName(cabinet, slot));
            fs::EnsureDirectory(dir);
            return dir;
        });
        // If one write fails, the files before it are already in place, but the version below is
        // not recorded.
        for (const TDialerFile& f : files) WriteModuleFile(fs::ResolveNoCase(folder, f.name), f.bytes);
        // The module's version is recorded once its files are in place.
        cabinet::TParlonData module(session_);
        // The module object of MakeFiles is gone by now, so this new one has to be selected and
        // fetched again before its version is set.
        module.SetCurrentModule(cabinet, slot);
        module.DbFetchParlon(false);
        module.SetParlonVersion(versionText_);
        return folder;
    });
}

}  // namespace qor::paneldb
