// The dialer SEND message compiled for a receiver protocol.
#include "rules/DialerMessages.h"

#include <charconv>

#include "core/CommonRoutines.h"
#include "core/FieldText.h"
#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/MessageList.h"
#include "rules/RuleLanguage.h"

namespace qor::rules {

namespace ofield = core::objectfield;
namespace objectfield = core::objectfield;

namespace {

bool IsHex(unsigned char c) { return IsDigit(c) || IsHexLetter(c); }

// Takes an unsigned char because the last test needs codes 254 and 255 as positive numbers. Tab
// (9) and carriage return (13) pass; 0, line feed (10) and 127 to 253 do not.
bool Printable(unsigned char c) { return (c >= 1 && c <= 9) || c == 13 || (c >= 32 && c <= 126) || c >= 254; }

// Strips spaces alone. A tab next to a range number stays and makes GetLocationSubstitution reject
// the range.
std::string Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// Replaces each "%s" from left to right with the next value. Inserted values are not scanned
// again, so a "%s" inside a message text stays as typed, as does a "%s" for which no value is
// left.
std::string Format4(std::string_view format, const std::vector<std::string>& values) {
    std::string out;
    std::size_t v = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && v < values.size()) {
            out += values[v++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

class TableDialerDirectory final : public IDialerDirectory {
  public:
    TableDialerDirectory(std::string work, std::string global, db::Session& session)
        : work_(std::move(work)), global_(std::move(global)), session_(session) {}

    // Follows three maps: cabinet and slot give the module's sequence number, that number and the
    // account give the receiver, and that number and the receiver give the protocol. For example
    // {1, 3} gives 2, {2, 5} gives 1 and {2, 1} gives 6. A break at any step gives 0.
    int AccountProtocol(int cabinet, int slot, int account) override {
        LoadAccounts();
        const auto d = dovSeq_.find({cabinet, slot});
        if (d == dovSeq_.end()) return 0;
        const auto a = accountReceiver_.find({d->second, account});
        if (a == accountReceiver_.end()) return 0;
        const auto r = receiverProtocol_.find({d->second, a->second});
        return r == receiverProtocol_.end() ? 0 : r->second;
    }

    std::string AccountLabel(int cabinet, int slot, int account) override {
        LoadAccounts();
        const auto d = dovSeq_.find({cabinet, slot});
        if (d == dovSeq_.end()) return "";
        const auto l = accountLabel_.find({d->second, account});
        return l == accountLabel_.end() ? "" : l->second;
    }

    // Walks the accounts and not the receivers, so a receiver that no account uses has no
    // influence. Accounts whose receiver is missing or has a null protocol are passed over.
    bool AnyNonPagingAccount() override {
        LoadAccounts();
        for (const auto& [key, receiver] : accountReceiver_) {
            const auto r = receiverProtocol_.find({key.first, receiver});
            if (r != receiverProtocol_.end() && r->second != kProtocolTap) return true;
        }
        return false;
    }

    std::optional<Substitution> FindSubstitution(std::string_view macroName, int protocol) override {
        LoadSubstitutions();
        const std::string key = helper::UpperAscii(macroName);
        // An engaged byMacro_ means the library names each macro once, and the protocol then plays
        // no part in the search. Otherwise the name is looked up among those of the protocol
        // alone.
        if (byMacro_) {
            const auto it = byMacro_->find(key);
            if (it == byMacro_->end()) return std::nullopt;
            return it->second;
        }
        const auto list = byProtocolName_.find(protocol);
        if (list == byProtocolName_.end()) return std::nullopt;
        const auto it = list->second.find(key);
        if (it == list->second.end()) return std::nullopt;
        return it->second;
    }

    std::string LocationText(int cabinet, int slot, int address, std::string_view flag, int dov) override {
        if (!objects_) {
            objects_ = std::make_unique<db::Table>(work_, "OBJECT.DB", session_);
            objects_->SetReadOnly(true);
            objects_->Open();
        }
        // All five fields are needed to pick out one object. The search moves the cursor of the
        // shared table, so the message field has to be read before another call.
        if (!objects_->Locate(
                core::FieldList(ofield::kCabinetNumber, ofield::kSlotPosition, ofield::kDeviceAddress,
                                ofield::kFunctionFlag, ofield::kDovAddress),
                {cabinet, slot, address, std::string(flag), dov}))
            return "";
        helper::MsgStringList list;
        const db::Bytes blob = objects_->FieldByName(objectfield::kMessage).AsBytes();
        // Entries count from 0, so entry 1 exists only in a list of two or more.
        if (!helper::LoadQTavMsgStringList(list, blob) || list.size() < 2) return "";
        // The existence test comes first so that ProjectData() is not called without a project;
        // the market flag is then false.
        return core::JoinTwoLineText(list[1],
                                     core::ProjectDataExists() && core::ProjectData().IsMarket12or13());
    }

    std::string ExpandMacros(int protocol, std::string_view text) override {
        // A separate flag records the attempt because a null list is a valid outcome. Without a
        // dialer service the text is returned unchanged, and the service is not asked for again.
        if (!substitutionListsLoaded_) {
            substitutionListsLoaded_ = true;
            if (core::IDialerService* service = core::DialerService())
                substitutionLists_ = service->LoadMessageSubstitutions(global_);
        }
        return substitutionLists_ ? substitutionLists_->ExpandMacros(protocol, text) : std::string(text);
    }

  private:
    void LoadAccounts() {
        if (accountsLoaded_) return;
        // Set before reading, so a table that does not exist is not looked for again; its map
        // stays empty and the lookups fall back to 0 or "". In all these maps try_emplace keeps
        // the first row of a repeated key.
        accountsLoaded_ = true;
        auto i = [](db::Table& t, const char* f) { return static_cast<int>(t.FieldByName(f).AsInteger()); };
        if (db::Table t(work_, "MC_DOV_SEQ.DB", session_); t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next())
                dovSeq_.try_emplace({i(t, "CABINET_NO"), i(t, "SLOT_NO")}, i(t, "DOV_SEQ_NO"));
        if (db::Table t(work_, "MC_ACCOUNT.DB", session_); t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next()) {
                accountReceiver_.try_emplace({i(t, "DOV_SEQ_NO"), i(t, "MC_ACCT_SEQ_NO")},
                                             i(t, "MC_RECVR_SEQ_NO"));
                accountLabel_.try_emplace({i(t, "DOV_SEQ_NO"), i(t, "MC_ACCT_SEQ_NO")},
                                          t.FieldByName("ACCT_LABEL_STR").AsString());
            }
        // A receiver with a null protocol is left out, which makes it look the same as a missing
        // receiver.
        if (db::Table t(work_, "MC_RECEIVER.DB", session_); t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next())
                if (!t.FieldByName("MC_RECVR_PROTOCOL").IsNull())
                    receiverProtocol_.try_emplace({i(t, "DOV_SEQ_NO"), i(t, "MC_RECVR_SEQ_NO")},
                                                  i(t, "MC_RECVR_PROTOCOL"));
    }

    void LoadSubstitutions() {
        if (substitutionsLoaded_) return;
        substitutionsLoaded_ = true;
        db::Table t(global_, "MC_SUBST_STR.DB", session_);
        if (!t.OpenReadOnlyIfExists()) return;
        // Libraries that name each macro once ("MACRO_STR") and those that give each protocol its own
        // readable name for it are both read.
        const bool oneName = t.FindField("MACRO_STR") != nullptr;
        // Engaged even when the table has no rows, because FindSubstitution chooses its way of
        // searching by this alone.
        if (oneName) byMacro_.emplace();
        // Protocol 5 has no column here, so in this layout a macro lookup for it finds nothing.
        static constexpr std::pair<int, const char*> kColumns[] = {{1, "USER_SUB_SIA"},
                                                                   {2, "USER_SUB_31"},
                                                                   {3, "USER_SUB_42"},
                                                                   {4, "USER_SUB_TAP"},
                                                                   {6, "USER_SUB_CID"}};
        for (t.First(); !t.Eof(); t.Next()) {
            const Substitution s{t.FieldByName("SIA_STR").AsString(),
                                 t.FieldByName("NON_SIA_STR").AsString()};
            if (oneName) {
                byMacro_->try_emplace(helper::UpperAscii(t.FieldByName("MACRO_STR").AsString()), s);
                continue;
            }
            // One row can be filed under several protocols, each with its own name. Columns the
            // table lacks and empty names are skipped. Keys are stored in upper case because
            // FindSubstitution searches in upper case.
            for (const auto& [protocol, column] : kColumns)
                if (db::Field* f = t.FindField(column); f && !f->AsString().empty())
                    byProtocolName_[protocol].try_emplace(helper::UpperAscii(f->AsString()), s);
        }
    }

    std::string work_, global_;
    db::Session& session_;
    bool accountsLoaded_ = false, substitutionsLoaded_ = false;
    std::map<std::pair<int, int>, int> dovSeq_, accountReceiver_, receiverProtocol_;
    std::map<std::pair<int, int>, std::string> accountLabel_;
    std::optional<std::map<std::string, Substitution>> byMacro_;
    std::map<int, std::map<std::string, Substitution>> byProtocolName_;
    std::unique_ptr<db::Table> objects_;
    bool substitutionListsLoaded_ = false;
    std::unique_ptr<core::IMessageSubstitutions> substitutionLists_;
};

// Turns one macro name, without its "$(" and ")", into text. A table row comes first, even for a
// LOCATION name; the location text is used just for paging receivers without a row. A combination
// not handled here ends in error 360: a modem message with any macro, or a SIA P3 or Contact ID
// macro whose name lacks "USER".
std::string GetSubstitutionText(std::string_view name, std::string_view location, int protocol,
                                std::string_view ruleLabel, IDialerDirectory& directory) {
    const std::string upper = helper::UpperAscii(name);
    const auto row = directory.FindSubstitution(upper, protocol);
    if (row) {
        if (protocol == kProtocolSiaDcs) return row->sia;
        if ((protocol == kProtocolSiaP3 || protocol == kProtocolContactId) &&
            upper.find("USER") != std::string::npos)
            return row->nonSia;
        if (protocol == kProtocolTap) return row->nonSia;
    } else if (protocol == kProtocolTap) {
        if (upper.find("LOCATION") != std::string::npos)
            return helper::UpperAscii(GetLocationSubstitution(name, location, ruleLabel));
        // An unknown macro for a paging receiver vanishes from the message instead of stopping the
        // compile.
        return "";
    }
    // No return follows, so this function relies on RaiseRuleError not returning.
    RaiseRuleError(360, Format4("Invalid Subsitution String (%s) In Rule: %s.",
                                {std::string(name), std::string(ruleLabel)}));
}

}  // namespace

// Opens no table yet; reading starts with the first question put to the directory.
std::shared_ptr<IDialerDirectory> MakeTableDialerDirectory(std::string workDatabase,
                                                           std::string globalDatabase, db::Session& session) {
    return std::make_shared<TableDialerDirectory>(std::move(workDatabase), std::move(globalDatabase),
                                                  session);
}

// An empty text passes for every protocol, before any length rule, and so does any text for a
// protocol not listed. CompileSendMessage gives the hexadecimal protocols' text here with its
// macros still in place and the others' text after substitution.
std::string CheckMessageFormat(std::string_view text, int protocol) {
    if (text.empty()) return "";
    const std::size_t len = text.size();
    const std::string upper = helper::UpperAscii(text);
    // Length of the user macro as written, 0 when there is none. The fixed-length protocols
    // subtract it to find how many characters stand outside the macro.
    const std::size_t m = upper.find("$(USER)") != std::string::npos     ? 7
                          : upper.find("$(USERID)") != std::string::npos ? 9
                                                                         : 0;
    const std::string badLength = " Invalid message length.";
    // Tests the first `count` characters only. With a user macro that is the part in front of it,
    // so a macro at the start fails on its "$" when other characters follow.
    auto hexHead = [&](std::size_t count) -> std::string {
        for (std::size_t i = 0; i < count && i < len; ++i)
            if (!IsHex(static_cast<unsigned char>(text[i]))) return " Invalid HEX character.";
        return "";
    };
    switch (protocol) {
        case kProtocolSiaDcs:
            return len >= 2 && len <= 59 ? "" : badLength;
        case kProtocolSiaP2:
            return len == 1 ? hexHead(1) : badLength;
        case kProtocolSiaP3:
            // Two characters, or a user macro with at most one more. "1$(USER)" has length 8 and m
            // is 7, so it passes the length rule and the single "1" is tested as hexadecimal.
            if (m ? (len != m && len != m + 1) : len != 2) return badLength;
            return hexHead(len - m);
        case kProtocolTap:
            if (len < 6 || len > 59) return badLength;
            for (char ch : text)
                if (!Printable(static_cast<unsigned char>(ch))) return " Non Printable character.";
            return "";
        case kProtocolModem:
            return len <= 59 ? "" : badLength;
        case kProtocolContactId:
            // Nine characters, or six and a user macro: 13 in all with "$(USER)" and 15 with
            // "$(USERID)".
            if (m ? len != m + 6 : len != 9) return badLength;
            return hexHead(len - m);
        default:
            return "";
    }
}

// Cuts the range out of the location text. With "MAIN HALL", "LOCATION:3-6" gives "IN H",
// "LOCATION:0-4" gives "MAIN" because the start is raised to 1, and "LOCATION:8-20" gives "LL"
// because substr stops at the end of the text.
std::string GetLocationSubstitution(std::string_view macroName, std::string_view location,
                                    std::string_view ruleLabel) {
    const std::size_t colon = macroName.find(':');
    if (colon == std::string_view::npos) return std::string(location);
    const std::size_t dash = macroName.find('-', colon);
    if (dash == std::string_view::npos) return "";
    const std::string a = Trim(macroName.substr(colon + 1, dash - colon - 1));
    const std::string b = Trim(macroName.substr(dash + 1));
    int first = 0, last = 0;
    const auto r1 = std::from_chars(a.data(), a.data() + a.size(), first);
    const auto r2 = std::from_chars(b.data(), b.data() + b.size(), last);
    // from_chars stops quietly at the first character it can't use, so the end pointers are
    // compared as well; otherwise "3x" would count as 3.
    if (a.empty() || b.empty() || r1.ec != std::errc() || r1.ptr != a.data() + a.size() ||
        r2.ec != std::errc() || r2.ptr != b.data() + b.size())
        RaiseRuleError(360, Format4("Invalid Location Text Subsitution String (%s) In Rule: %s.",
                                    {std::string(macroName), std::string(ruleLabel)}));
    // Characters a to b counted from 1, clipped to the text.
    if (first < 1) first = 1;
    // Has to follow the clipping: with `first` at least 1 and not above `last`, the unsigned casts
    // below can't wrap and the start lies inside the text.
    if (last < first || static_cast<std::size_t>(first) > location.size()) return "";
    return std::string(
        location.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1)));
}

// Checks, substitutes and upper-cases in an order that depends on the protocol. `warn` is called
// at most once, and just for a hexadecimal protocol whose text held an "A"; it must then hold a
// callable function.
std::string CompileSendMessage(std::string_view text, std::string_view location, int protocol,
                               std::string_view ruleLabel, IDialerDirectory& directory,
                               const std::function<void(int, const std::string&)>& warn) {
    auto invalid = [&](const std::string& shown, const std::string& reason) {
        RaiseRuleError(360, Format4("Invalid %s Message Text (%s) In Rule: %s. (%s)",
                                    {std::string(ReceiverProtocolName(protocol)), shown,
                                     std::string(ruleLabel), reason}));
    };
    const bool hexProtocol =
        protocol == kProtocolSiaP2 || protocol == kProtocolSiaP3 || protocol == kProtocolContactId;
    // Checked before substitution because the length rules of these protocols count the macro as
    // written. Their text is not checked again once the macros are replaced.
    if (hexProtocol)
        if (const std::string reason = CheckMessageFormat(text, protocol); !reason.empty())
            invalid(std::string(text), reason);
    std::string out;
    if (protocol >= 1 && protocol <= 6) {
        std::size_t pos = 0;
        while (true) {
            const std::size_t open = text.find("$(", pos);
            const std::size_t close = open == std::string_view::npos ? open : text.find(')', open + 2);
            // A "$(" without a closing ")" is no macro: the rest of the text is copied as it
            // stands, in upper case.
            if (open == std::string_view::npos || close == std::string_view::npos) {
                out += helper::UpperAscii(text.substr(pos));
                break;
            }
            out += helper::UpperAscii(text.substr(pos, open - pos));
            // The substituted text goes in as returned and is not searched for further macros;
            // only the literal parts around it are put in upper case here.
            out += GetSubstitutionText(text.substr(open + 2, close - open - 2), location, protocol, ruleLabel,
                                       directory);
            pos = close + 1;
        }
    } else {
        out = helper::UpperAscii(text);
    }
    // For these protocols the limits apply to what is sent, so the expanded text is measured. A
    // short text can become too long through its macros, and the error shows the expanded form.
    if (protocol == kProtocolSiaDcs || protocol == kProtocolTap || protocol == kProtocolModem)
        if (const std::string reason = CheckMessageFormat(out, protocol); !reason.empty())
            invalid(out, reason);
    if (hexProtocol) {
        std::string changed = out;
        // Runs after substitution so that an "A" from a macro's text is changed too. Lower case is
        // tested because substituted text may keep its own case.
        for (char& ch : changed)
            if (ch == 'A' || ch == 'a') ch = '0';
        if (changed != out) {
            warn(401,
                 "The receiver protocol does not support the character 'A'.  All instances of 'A' have been "
                 "changed to '0' in the message text (" +
                     changed + ")");
            out = changed;
        }
    }
    return out;
}

}  // namespace qor::rules
