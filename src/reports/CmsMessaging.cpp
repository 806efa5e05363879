// The central-station messaging report: criteria, preparation into CMS.DB and the report.
#include "reports/CmsMessaging.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "core/DialerMessages.h"
#include "core/HelperLibraryBinding.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/MessageList.h"

namespace qor::reports {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

using db::Value;

// The lines of an account's captions: the side box spans them.
constexpr int kAccountBands = 5;

// The card-reader command-list columns with the event each one answers.
constexpr std::array<std::pair<const char*, const char*>, 15> kReaderEvents = {{
    {"ACC_GRANT_CL_INDEX_NO", "Access Granted"},
    {"ACC_DENY_CL_INDEX_NO", "Access Denied Unknown"},
    {"ACC_GRANT_IRR_INDEX_NO", "Access Granted Irregular"},
    {"ACC_GRANT_ANTI_INDEX_NO", "Access Granted Antipassback"},
    {"ACC_GRANT_MUSTER_INDEX_NO", "Access Granted Muster"},
    {"ACC_DENY_NOT_ACT_INDEX_NO", "Access Denied Ranks Not Active"},
    {"ACC_DENY_DISABLE_INDEX_NO", "Access Denied Reader Disabled"},
    {"ACC_DENY_OUT2_INDEX_NO", "Access Denied Outside Schedule 2"},
    {"ACC_DENY_OUT1_INDEX_NO", "Access Denied Outside Schedule 1"},
    {"ACC_DENY_ARMED_INDEX_NO", "Access Denied Partition Armed"},
    {"ACC_DENY_PIN_ENT_INDEX_NO", "Access Denied Pin Not Entered"},
    {"ACC_DENY_PIN_INV_INDEX_NO", "Access Denied Pin Not Valid"},
    {"ACC_DENY_2MAN_INDEX_NO", "Access Denied 2 Person Timeout"},
    {"ACC_DENY_ANTI_INDEX_NO", "Access Denied Antipassback"},
    {"ACC_DENY_ESCORT_INDEX_NO", "Access Denied Escort"},
}};

// Formats one or two numbers; a format with a single conversion ignores `b`. Format2(" (%2.2lld)",
// 7) gives " (07)". The conversions must be of the lld kind to match the arguments, and the result
// is cut at 63 characters.
std::string Format2(const char* format, long long a, long long b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

std::int64_t Int(db::RecordSource& row, const char* field) { return row.FieldByName(field).AsInteger(); }
std::string Text(db::RecordSource& row, const char* field) { return row.FieldByName(field).AsString(); }

// The location text of an object row: its message list with entries 0 and 3 blank, joined.
std::string LocationText(db::RecordSource& row) {
    helper::MsgStringList list;
    core::LoadQTavMsgStringList(list, row, ofield::kMessage);
    // The entries are blanked, not erased, so that the others keep their positions in the list.
    // The size tests cover lists that are shorter than four entries.
    if (list.size() > 0) list[0].clear();
    if (list.size() > 3) list[3].clear();
    return helper::GetOldQTavInLineText(list, 0);
}

// What FindObject reports about a row of OBJECT.DB: its DOV address, TAV index, label and joined
// location text.
struct ObjectRow {
    std::int64_t dov = 0, tav = 0;
    std::string label, location;
};

// A command list that sends a message to an account. AddRuleInputs records it while the accounts
// are processed, and the later passes of Collect look for the rules and card readers that set the
// list off. `message` already has its macros expanded.
struct Activation {
    std::int64_t commandList = 0, module = 0, receiver = 0, account = 0;
    std::string label, message;
};

// Gathers the rows of the report in memory and then replaces the contents of CMS.DB with them.
// Collect fills rows_ and activations_, and Write moves the rows out. Nothing clears either list,
// so an object serves for a single Run.
class CmsPreparation {
  public:
    // Only a reference is kept, so the session must outlive the object.
    explicit CmsPreparation(db::Session& session) : s_(session) {}
    void Run(const CmsChoices& choices, const std::vector<CmsCriteria::Parlon>& parlons,
             const std::function<void(int, int)>& progress);

  private:
    // The three numbers that identify an account. AddRow puts them first in each row, and the
    // report selects its messages by them.
    struct Account {
        std::int64_t module, receiver, account;
    };
    // One rule that acts on an object, with the text it sends. `modifier` tells whether it fires
    // on activation and restoration (0), on activation (1) or on restoration (2).
    struct RuleOutput {
        std::int64_t rule, modifier;
        std::string message;
    };
    void Collect(const CmsChoices& choices, const std::vector<CmsCriteria::Parlon>& parlons,
                 const std::function<void(int, int)>& progress);
    void Write();
    void LoadLibrary();
    // Without a DOV address the search takes the matching object with the lowest one.
    std::optional<ObjectRow> FindObject(std::int64_t cabinet, std::int64_t slot, std::int64_t device,
                                        const std::string& flag, std::optional<std::int64_t> dov);
    std::string ActivationText(std::int64_t tav, std::int64_t response, const std::string& suffix) const;
    std::vector<RuleOutput> Outputs(const char* where, const std::vector<Value>& values);
    std::string Expand(int protocol, const std::string& text);
    void AddRow(const Account& a, std::int64_t cabinet, std::int64_t slot, std::int64_t device,
                const std::string& flag, std::optional<std::int64_t> dov, std::optional<std::int64_t> tav,
                const std::string& activation, const std::string& message, const std::string& location);
    // The two list pointers are both null while an account's own rules are processed, and both set
    // when the rules of a command list are followed.
    void AddRuleInputs(const Account& a, const RuleOutput& output, const std::string& suffix, int protocol,
                       const std::string* listLabel, const std::string* listMessage);

    db::Session& s_;
    // The four maps form a chain of lookups: a TAV index gives a profile here, profile and
    // response bit give an event type, and TAV index and event type give the text of the state.
    // The last one, defaultTypes_, stands apart and names a receiver message by protocol and
    // message type.
    std::map<std::int64_t, std::int64_t> profiles_;
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> profileEvents_;
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> inputStates_;
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> defaultTypes_;
    // Stays null when there is no dialer service; Expand then leaves texts as they are.
    std::unique_ptr<core::IMessageSubstitutions> substitutions_;
    std::vector<Activation> activations_;
    // Each inner vector holds its values in the column order of CMS.DB, because Write copies them
    // by position.
    std::vector<std::vector<Value>> rows_;
    std::string suffix_;
};

// Has to run before ActivationText and Expand are used, which is why Collect calls it first.
// try_emplace keeps the first row for a key and ignores later duplicates.
void CmsPreparation::LoadLibrary() {
    db::Query d(
        "TAV_GLOBAL",
        "SELECT \"Tav Index\", \"Profile\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" BETWEEN 1 AND 255", s_);
    d.OpenForEach([&] { profiles_.try_emplace(d.Fields(0).AsInteger(), d.Fields(1).AsInteger()); });
    db::Query p("TAV_GLOBAL", "SELECT \"Profile\", \"Response Bit\", \"Event Type\" FROM \"PROFILE.DB\"", s_);
    p.OpenForEach([&] {
        profileEvents_.try_emplace({p.Fields(0).AsInteger(), p.Fields(1).AsInteger()},
                                   p.Fields(2).AsInteger());
    });
    // Sorting by rowid makes it certain which of several rows with the same key comes first and is
    // kept.
    db::Query i(
        "TAV_GLOBAL",
        "SELECT \"Tav Index\", \"Profile Event Type\", \"Event Type\" FROM \"INPSTATE.DB\" ORDER BY rowid",
        s_);
    i.OpenForEach([&] {
        inputStates_.try_emplace({i.Fields(0).AsInteger(), i.Fields(1).AsInteger()}, i.Fields(2).AsString());
    });
    db::Query m("TAV_GLOBAL",
                "SELECT PROTOCOL_TYPE, DEF_MSG_TYPE, DEF_MSG_DESC_STR FROM \"MC_DEF_MSG_TYPE.DB\"", s_);
    m.OpenForEach([&] {
        defaultTypes_.try_emplace({m.Fields(0).AsInteger(), m.Fields(1).AsInteger()}, m.Fields(2).AsString());
    });
    if (auto* service = core::DialerService())
        substitutions_ = service->LoadMessageSubstitutions("TAV_GLOBAL");
}

std::string CmsPreparation::Expand(int protocol, const std::string& text) {
    return substitutions_ ? substitutions_->ExpandMacros(protocol, text) : text;
}

// Looks for an exact match of cabinet, slot, device and function flag, and of the DOV address when
// one is given. Returns nullopt when there is no such object, so callers have to supply their own
// fallback values.
std::optional<ObjectRow> CmsPreparation::FindObject(std::int64_t cabinet, std::int64_t slot,
                                                    std::int64_t device, const std::string& flag,
                                                    std::optional<std::int64_t> dov) {
    db::Query q("TAV_WORK",
                std::string("SELECT " + ofield::kDovAddress + ", " + ofield::kTavIndex + ", " +
                            ofield::kLabelText + ", " + ofield::kMessage + " FROM \"OBJECT.DB\" WHERE " +
                            ofield::kCabinetNumber + " = ? AND " + ofield::kSlotPosition + " = ? AND " +
                            ofield::kDeviceAddress + " = ? AND " + ofield::kFunctionFlag + " = ?") +
                    (dov ? std::string(" AND " + ofield::kDovAddress + " = ?") : std::string()) +
                    " ORDER BY " + ofield::kDovAddress + " LIMIT 1",
                s_);
    // The order follows the question marks in the statement. The optional DOV address is the last
    // condition, so its value can simply be appended.
    std::vector<Value> values{cabinet, slot, device, flag};
    if (dov) values.emplace_back(*dov);
    db::BindValues(q, values);
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    q.First();
    return ObjectRow{q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsString(),
                     LocationText(q)};
}

// Turns the response bits of a rule input into a readable event. The highest set bit from 15 down
// to 0 is looked up in the profile of the TAV index; a response of 6 (binary 110) gives bit 2. If
// the profile has no entry for bit 2, the response itself, 6, serves as the event type. The suffix
// is appended in either case.
std::string CmsPreparation::ActivationText(std::int64_t tav, std::int64_t response,
                                           const std::string& suffix) const {
    const auto profile = profiles_.find(tav);
    // A TAV index without a profile falls back to profile 0.
    const std::int64_t p = profile == profiles_.end() ? 0 : profile->second;
    // Remains 16 when none of the low sixteen bits is set, so a response of 0 is looked up as bit
    // 16.
    int bit = 16;
    // Counting downwards makes the first hit the highest set bit.
    for (int b = 15; b >= 0; --b)
        if ((response >> b) & 1) {
            bit = b;
            break;
        }
    const auto e = profileEvents_.find({p, bit});
    const std::int64_t event = e == profileEvents_.end() ? response : e->second;
    const auto state = inputStates_.find({tav, event});
    return (state == inputStates_.end() ? std::string("Unknown Event - ") : state->second) + suffix;
}

// Finds the rules whose output acts on one object. `where` is the condition with question marks,
// and `values` must supply them in the same order. The result keeps the row order of the table,
// which carries over to the order of messages in the report.
std::vector<CmsPreparation::RuleOutput> CmsPreparation::Outputs(const char* where,
                                                                const std::vector<Value>& values) {
    db::Query q(
        "TAV_WORK",
        std::string("SELECT \"Rule ID\", \"OUT_MODIFIER_FLAG\", SEND_MSG_STR FROM \"RO_DEV.DB\" WHERE ") +
            where + " ORDER BY rowid",
        s_);
    db::BindValues(q, values);
    std::vector<RuleOutput> outputs;
    q.OpenForEach([&] {
        std::string message;
        // The text is stored as bytes. A rule without one still counts as an output, with an empty
        // message.
        if (!q.Fields(2).IsNull()) {
            const db::Bytes b = q.Fields(2).AsBytes();
            message.assign(b.begin(), b.end());
        }
        outputs.push_back({q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), std::move(message)});
    });
    return outputs;
}

// The order of the values here must be that of the columns in RegisterCmsTable. A missing DOV
// address or TAV index is stored as NULL, not as 0, and the message and location go in as bytes
// because their columns are blobs.
void CmsPreparation::AddRow(const Account& a, std::int64_t cabinet, std::int64_t slot, std::int64_t device,
                            const std::string& flag, std::optional<std::int64_t> dov,
                            std::optional<std::int64_t> tav, const std::string& activation,
                            const std::string& message, const std::string& location) {
    rows_.push_back({a.module, a.receiver, a.account, cabinet, slot, device, flag,
                     dov ? Value(*dov) : Value(), tav ? Value(*tav) : Value(), activation,
                     db::Bytes(message.begin(), message.end()), db::Bytes(location.begin(), location.end())});
}

// Adds a row for each device that triggers the rule. In the account pass, an input that is itself
// a command list is not written but recorded as an activation, to be resolved later. In the
// command list pass such an input becomes an ordinary row, so lists that start other lists are
// followed one level deep.
void CmsPreparation::AddRuleInputs(const Account& a, const RuleOutput& output, const std::string& suffix,
                                   int protocol, const std::string* listLabel,
                                   const std::string* listMessage) {
    db::Query in("TAV_WORK",
                 "SELECT \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV "
                 "Address\", "
                 "\"Profile Event Response\" FROM \"RULE_IN.DB\" WHERE \"Rule ID\" = ? ORDER BY rowid",
                 s_);
    in.SetParam(1, output.rule);
    in.Open();
    for (in.First(); !in.Eof(); in.Next()) {
        const std::int64_t cabinet = in.Fields(0).AsInteger(), slot = in.Fields(1).AsInteger(),
                           device = in.Fields(2).AsInteger();
        const std::string flag = in.Fields(3).AsString();
        // A missing object gives empty texts rather than those of the row found before.
        const auto object = FindObject(cabinet, slot, device, flag, in.Fields(4).AsInteger());
        // A list's message was expanded when its activation was recorded, with the protocol of the
        // account's receiver, so it is taken over unchanged here.
        const std::string message = listMessage ? *listMessage : Expand(protocol, output.message);
        // This branch must stay closed in the command list pass: Collect is then looping over
        // activations_, and a push_back could invalidate its iterator and the strings that the
        // list pointers refer to.
        if (!listLabel && object && object->tav == okind::kCommandList) {
            activations_.push_back({device, a.module, a.receiver, a.account, object->label, message});
            continue;
        }
        // The 0 serves only the lookup of the event text. The row itself gets a NULL TAV index for
        // a missing object, which the report prints as an empty device type, and keeps the DOV
        // address that the rule names.
        const std::int64_t tav = object ? object->tav : 0;
        AddRow(a, cabinet, slot, device, flag, object ? std::optional(object->dov) : in.Fields(4).AsInteger(),
               object ? std::optional(tav) : std::nullopt,
               ActivationText(tav, in.Fields(5).AsInteger(), suffix), message,
               object ? object->location : std::string());
    }
}

// All reading is done before the first write. If Collect throws, CMS.DB still holds its previous
// contents, because the delete belongs to Write.
void CmsPreparation::Run(const CmsChoices& choices, const std::vector<CmsCriteria::Parlon>& parlons,
                         const std::function<void(int, int)>& progress) {
    {
        db::ReadScope read(s_);
        Collect(choices, parlons, progress);
    }
    // Delete and append share one transaction, which is committed only after both have succeeded.
    db::Transaction transaction(s_);
    Write();
    transaction.Commit();
}

// Works in three passes: the accounts with their receiver messages and rules, then the rules that
// act on the command lists found on the way, and last the card readers that start those lists. The
// later passes depend on activations_ being complete after the first.
void CmsPreparation::Collect(const CmsChoices& choices, const std::vector<CmsCriteria::Parlon>& parlons,
                             const std::function<void(int, int)>& progress) {
    LoadLibrary();
    std::vector<std::string> terms;
    std::vector<Value> values;
    // A choice of 0 means no restriction. Condition and value are added together so that the
    // question marks and the bound values stay in step.
    if (choices.module) terms.push_back("DOV_SEQ_NO = ?"), values.emplace_back(choices.module);
    if (choices.receiver) terms.push_back("MC_RECVR_SEQ_NO = ?"), values.emplace_back(choices.receiver);
    if (choices.account) terms.push_back("MC_ACCT_SEQ_NO = ?"), values.emplace_back(choices.account);
    std::string where;
    for (const auto& t : terms) where += (where.empty() ? "" : " AND ") + t;
    // The cabinet matters only when nothing narrower is chosen. MC_ACCOUNT.DB is filtered by
    // module number, so the cabinet is translated into its modules, for two of them "(DOV_SEQ_NO =
    // ? OR DOV_SEQ_NO = ?)". A cabinet without modules gives the condition "0", which selects no
    // account instead of all.
    if (choices.cabinet && where.empty()) {
        std::string any;
        for (const auto& p : parlons)
            if (p.cabinet == choices.cabinet) {
                any += (any.empty() ? "" : " OR ") + std::string("DOV_SEQ_NO = ?");
                values.emplace_back(p.module);
            }
        where = any.empty() ? "0" : "(" + any + ")";
    }
    db::Query accounts("TAV_WORK",
                       "SELECT DOV_SEQ_NO, MC_RECVR_SEQ_NO, MC_ACCT_SEQ_NO FROM \"MC_ACCOUNT.DB\"" +
                           (where.empty() ? std::string() : " WHERE " + where) +
                           " ORDER BY DOV_SEQ_NO, MC_ACCT_SEQ_NO",
                       s_);
    db::BindValues(accounts, values);
    accounts.Open();
    // The three extra steps are the start, the command list pass and the end. With four accounts
    // the maximum is 7: the start reports 1, the accounts 2 to 5, the command lists 6 and the end
    // 7.
    const int maximum = static_cast<int>(accounts.RecordCount()) + 3;
    int position = 1;
    if (progress) progress(position, maximum);
    for (accounts.First(); !accounts.Eof(); accounts.Next()) {
        const Account a{accounts.Fields(0).AsInteger(), accounts.Fields(1).AsInteger(),
                        accounts.Fields(2).AsInteger()};
        auto module =
            db::OpenBound("TAV_WORK", "SELECT * FROM \"MC_DOV_SEQ.DB\" WHERE DOV_SEQ_NO = ?", {a.module}, s_);
        // Without its module row an account has no cabinet and slot to search by, so it is passed
        // over. It does not advance the progress either; the last call reports the maximum
        // regardless.
        if (module->IsEmpty()) continue;
        const std::int64_t cabinet = Int(*module, "CABINET_NO"), slot = Int(*module, "SLOT_NO");
        std::int64_t card = 0;
        // The column may be absent from the table. The card number is then taken from the DOV
        // address of the module in the same cabinet and slot, and stays 0 if there is none.
        if (auto* f = module->FindField("CARD_NO")) {
            card = f->AsInteger();
        } else {
            auto dov = db::OpenBound("TAV_WORK",
                                     "SELECT " + dovfield::kDovAddress + " FROM \"DOV.DB\" WHERE " +
                                         dovfield::kCabinetNumber + " = ? AND " + dovfield::kSlotPosition +
                                         " = ? AND " + dovfield::kFunctionFlag + " = 'L'",
                                     {cabinet, slot}, s_);
            if (!dov->IsEmpty()) card = dov->Fields(0).AsInteger();
        }
        auto receiver =
            db::OpenBound("TAV_WORK",
                          "SELECT MC_RECVR_PROTOCOL FROM \"MC_RECEIVER.DB\" WHERE DOV_SEQ_NO = ? AND "
                          "MC_RECVR_SEQ_NO = ?",
                          {a.module, a.receiver}, s_);
        // The protocol selects the message type descriptions and the macros used in Expand. An
        // account without a receiver row works with protocol 0.
        const int protocol = receiver->IsEmpty() ? 0 : static_cast<int>(receiver->Fields(0).AsInteger());
        // The receiver's own messages.
        auto defaults =
            db::OpenBound("TAV_WORK",
                          "SELECT DEF_MSG_TYPE, DEF_MSG_TEXT FROM \"MC_DEF_MSG.DB\" WHERE DOV_SEQ_NO = ? AND "
                          "MC_RECVR_SEQ_NO = ? AND DEF_MSG_TEXT IS NOT NULL ORDER BY DEF_MSG_TYPE",
                          {a.module, a.receiver}, s_);
        // These rows have no triggering device: the receiver number stands as the device address,
        // the TAV index is 0, and the description of the message type serves as the location text.
        // The message is stored as read, without passing through Expand.
        for (defaults->First(); !defaults->Eof(); defaults->Next()) {
            const auto type = defaultTypes_.find({protocol, defaults->Fields(0).AsInteger()});
            const std::string description = type == defaultTypes_.end() ? std::string() : type->second;
            AddRow(a, cabinet, slot, a.receiver, "L", card, 0, "Receiver " + description,
                   defaults->Fields(1).AsString(), description);
        }
        // The texts rules SEND to the account's object.
        for (const RuleOutput& o : Outputs(
                 "\"Cabinet Number\" = ? AND \"Slot Position\" = ? AND \"Device Address\" = ? AND \"Function "
                 "Flag\" = 'L' AND \"Object Command\" = 1",
                 {cabinet, slot, a.account})) {
            if (o.modifier == 0) suffix_ = " Activation/Restoration";
            if (o.modifier == 1) suffix_ = " Activation";
            if (o.modifier == 2) suffix_ = " Restoration";
            // The null pointers tell AddRuleInputs that this is the account pass, in which command
            // lists are recorded for later.
            AddRuleInputs(a, o, suffix_, protocol, nullptr, nullptr);
        }
        if (progress) progress(++position, maximum);
    }
    // The rules that start or stop each command list that SENDs to an account.
    for (const Activation& act : activations_) {
        // The account comes from the activation, so the rows found here are filed under the
        // account that the command list sends to.
        const Account a{act.module, act.receiver, act.account};
        const std::string list = " (CMDLIST: " + act.label + ")";
        // Command lists belong to no cabinet or slot, so both are 0, and the list number takes the
        // place of the device address.
        for (const RuleOutput& o : Outputs(
                 "\"Cabinet Number\" = 0 AND \"Slot Position\" = 0 AND \"Device Address\" = ? AND \"Function "
                 "Flag\" = 'G' AND \"DOV Address\" = 22 AND (\"Object Command\" = 1 OR \"Object Command\" = "
                 "17)",
                 {act.commandList})) {
            if (o.modifier == 0) suffix_ = " Activation/Restoration";
            if (o.modifier == 1) suffix_ = " Activation";
            if (o.modifier == 2) suffix_ = " Restoration";
            // The suffix names both the kind of event and the list, as in " Activation (CMDLIST:
            // Night)" for a list labelled Night. Protocol 0 has no effect, since the message given
            // here is not expanded again.
            AddRuleInputs(a, o, suffix_ + list, 0, &act.label, &act.message);
        }
    }
    if (progress) progress(++position, maximum);
    // The card readers whose access events start them.
    if (!activations_.empty()) {
        // Opened once and rewound with First() for each activation, so the table is not queried
        // again for every command list.
        db::Query readers("TAV_WORK",
                          "SELECT * FROM \"KEL_VYRO_CMDLIST.DB\" ORDER BY DOV_SEQ_NO, DEV_INDEX_NO", s_);
        readers.Open();
        for (const Activation& act : activations_) {
            const Account a{act.module, act.receiver, act.account};
            for (readers.First(); !readers.Eof(); readers.Next()) {
                // Translates the reader's module number into the cabinet and slot that objects are
                // addressed by. Readers whose module has no row are skipped.
                auto kel = db::OpenBound("TAV_WORK",
                                         "SELECT CABINET_NO, SLOT_NO FROM \"KEL_3.DB\" WHERE DOV_SEQ_NO = ?",
                                         {Int(readers, "DOV_SEQ_NO")}, s_);
                if (kel->IsEmpty()) continue;
                // The device address is the reader's index times 100, so index 3 is searched as
                // device 300.
                const std::int64_t cabinet = kel->Fields(0).AsInteger(), slot = kel->Fields(1).AsInteger(),
                                   device = Int(readers, "DEV_INDEX_NO") * 100;
                std::optional<ObjectRow> object;
                // A flag of its own is needed because the lookup may end without an object. It
                // limits the search to one for each reader and list, and to readers that have a
                // matching event at all.
                bool looked = false;
                for (const auto& [column, event] : kReaderEvents) {
                    // A column that the table lacks, or that is NULL, counts as an event without a
                    // command list.
                    db::Field* f = readers.FindField(column);
                    if (!f || f->IsNull() || f->AsInteger() != act.commandList) continue;
                    if (!looked) object = FindObject(cabinet, slot, device, "L", std::nullopt), looked = true;
                    // One row is written for each event that starts the list, so a reader that
                    // uses the same list for granted and denied access appears several times.
                    AddRow(a, cabinet, slot, device, "L", object ? std::optional(object->dov) : std::nullopt,
                           object ? std::optional(object->tav) : std::nullopt,
                           std::string(event) + " (CMDLIST: " + act.label + ")", act.message,
                           object ? object->location : std::string());
                }
            }
        }
    }
    // Brings the progress to its end even when accounts were skipped or there were no activations.
    if (progress) progress(maximum, maximum);
}

// Removes the rows of the previous run before adding the new ones, so that the table holds the
// result of one selection only.
void CmsPreparation::Write() {
    db::ExecBound("TAV_TEMP", "DELETE FROM \"CMS.DB\"", {}, s_);
    db::Table cms("TAV_TEMP", kCmsTable, s_);
    cms.Open();
    cms.AppendRows(rows_.size(), [&](std::size_t r, std::vector<Value>& values) {
        // Copies by position, which relies on AddRow and the table definition agreeing on the
        // column order. The values are moved out, so rows_ is of no use afterwards.
        for (std::size_t i = 0; i < rows_[r].size(); ++i) values[i] = std::move(rows_[r][i]);
    });
    cms.Close();
}

}  // namespace

// Reads cabinets, modules, receivers and accounts once. The selection methods then work on these
// lists in memory and need no session.
CmsCriteria::CmsCriteria(db::Session& session) {
    // The leading 0 stands for all cabinets and pairs with the "<All Cabinets>" entry, so that a
    // position in the combo list can index cabinetNumbers_ directly.
    cabinetNumbers_.push_back(0);
    std::map<std::int64_t, std::pair<std::string, std::int64_t>> cabinets;
    db::Query c("TAV_WORK",
                "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel +
                    " FROM \"CABINET.DB\"",
                session);
    c.OpenForEach([&] {
        cabinets.try_emplace(c.Fields(0).AsInteger(), c.Fields(1).AsString(), c.Fields(0).AsInteger());
    });
    // Only modules that have at least one account are offered. The sort by cabinet is needed by
    // the loop below, which notices a new cabinet by comparing with the previous row.
    db::Query m("TAV_WORK",
                "SELECT CABINET_NO, SLOT_NO, DOV_SEQ_NO, PARLON_LABEL_STR FROM \"MC_DOV_SEQ.DB\" A WHERE "
                "A.DOV_SEQ_NO IN "
                "(SELECT DISTINCT B.DOV_SEQ_NO FROM \"MC_ACCOUNT.DB\" B) ORDER BY CABINET_NO, SLOT_NO",
                session);
    std::int64_t lastCabinet = -1, number = 0;
    m.OpenForEach([&] {
        const std::int64_t cabinet = m.Fields(0).AsInteger();
        if (cabinet != lastCabinet) {
            lastCabinet = cabinet;
            const auto it = cabinets.find(cabinet);
            number = it == cabinets.end() ? cabinet : it->second.second;
            // A cabinet missing from CABINET.DB is still offered, with its number alone. For
            // cabinet 3 labelled Lobby the entry reads "Lobby (03)".
            cabinetItems_.push_back((it == cabinets.end() ? std::string() : it->second.first) +
                                    Format2(" (%2.2lld)", number));
            cabinetNumbers_.push_back(static_cast<int>(number));
        }
        const std::int64_t slot = m.Fields(1).AsInteger();
        // The label carries cabinet and slot, as in "Main (03\05)", and doubles as the key by
        // which Named finds the module again.
        parlons_.push_back({static_cast<int>(number), static_cast<int>(slot),
                            static_cast<int>(m.Fields(2).AsInteger()),
                            m.Fields(3).AsString() + Format2(" (%2.2lld\\%2.2lld)", number, slot)});
    });
    // The join leaves out receivers without accounts. Its order keeps the rows of one receiver
    // together, so comparing with the last entry is enough to add each receiver once.
    db::Query r(
        "TAV_WORK",
        "SELECT A.DOV_SEQ_NO, A.MC_RECVR_SEQ_NO, A.RECVR_LABEL_STR, B.MC_ACCT_SEQ_NO, B.ACCT_LABEL_STR FROM "
        "\"MC_RECEIVER.DB\" A, \"MC_ACCOUNT.DB\" B WHERE A.DOV_SEQ_NO = B.DOV_SEQ_NO AND A.MC_RECVR_SEQ_NO = "
        "B.MC_RECVR_SEQ_NO ORDER BY A.DOV_SEQ_NO, A.MC_RECVR_SEQ_NO, B.MC_ACCT_SEQ_NO",
        session);
    r.OpenForEach([&] {
        const int module = static_cast<int>(r.Fields(0).AsInteger()),
                  receiver = static_cast<int>(r.Fields(1).AsInteger());
        if (receivers_.empty() || receivers_.back().module != module ||
            receivers_.back().receiver != receiver)
            receivers_.push_back({module, receiver, r.Fields(2).AsString()});
        accounts_.push_back(
            {module, receiver, static_cast<int>(r.Fields(3).AsInteger()), r.Fields(4).AsString()});
    });
    // A single cabinet gets no entry for all, which shifts the list by one against
    // cabinetNumbers_; SelectCabinet makes up for that.
    if (cabinetItems_.size() > 1) cabinetItems_.insert(cabinetItems_.begin(), "<All Cabinets>");
    FillModules();
}

// Start of a cascade: modules, receivers and accounts are rebuilt in this order, each list
// filtered by the choices above it. The lower choices are reset before FillReceivers is called
// because it filters by choices_.module.
void CmsCriteria::FillModules() {
    moduleItems_.clear();
    for (const Parlon& p : parlons_)
        if (choices_.cabinet == 0 || p.cabinet == choices_.cabinet) moduleItems_.push_back(p.label);
    if (moduleItems_.size() > 1) moduleItems_.insert(moduleItems_.begin(), "<All PARLONs>");
    choices_.module = choices_.receiver = choices_.account = 0;
    FillReceivers();
}

void CmsCriteria::FillReceivers() {
    receiverItems_.clear();
    for (const Receiver& r : receivers_)
        if (choices_.module == 0 || r.module == choices_.module) receiverItems_.push_back(r.label);
    // Sorted before the entry for all is inserted, so that this entry stays at the top.
    std::sort(receiverItems_.begin(), receiverItems_.end());
    if (receiverItems_.size() > 1) receiverItems_.insert(receiverItems_.begin(), "<All Receivers>");
    choices_.receiver = choices_.account = 0;
    FillAccounts();
}

// A choice of 0 lets every value pass, and an account is listed when it agrees with each choice
// that is set. With module 2 and no receiver, all accounts of module 2 appear. This is the last
// list of the cascade, so nothing further is refilled.
void CmsCriteria::FillAccounts() {
    accountItems_.clear();
    for (const Account& a : accounts_) {
        const bool module = choices_.module != 0, receiver = choices_.receiver != 0;
        if ((!module && !receiver) || (!module && a.receiver == choices_.receiver) ||
            (!receiver && a.module == choices_.module) ||
            (a.module == choices_.module && a.receiver == choices_.receiver))
            accountItems_.push_back(a.label);
    }
    std::sort(accountItems_.begin(), accountItems_.end());
    if (accountItems_.size() > 1) accountItems_.insert(accountItems_.begin(), "<All Accounts>");
    choices_.account = 0;
}

namespace {
// Searches by label because the combo lists are filtered, partly sorted and may start with an
// entry for all, so their positions say nothing about `items`. An index out of range or a label
// that is not found falls back to the first item; null is returned only when there are no items.
template <typename Item>
const Item* Named(const std::vector<Item>& items, const std::vector<std::string>& combo, int index) {
    if (items.empty()) return nullptr;
    if (index >= 0 && index < static_cast<int>(combo.size()))
        for (const Item& i : items)
            if (helper::EqualsNoCase(i.label, combo[static_cast<std::size_t>(index)])) return &i;
    return &items.front();
}
}  // namespace

void CmsCriteria::SelectCabinet(int index) {
    // With one cabinet the list has no entry for all, so its only line corresponds to position 1
    // of cabinetNumbers_, whatever index is passed in.
    if (cabinetItems_.size() == 1) index = 1;
    choices_.cabinet = index >= 0 && index < static_cast<int>(cabinetNumbers_.size())
                           ? cabinetNumbers_[static_cast<std::size_t>(index)]
                           : 0;
    FillModules();
}

// An entry for all exists only in a list of more than one line. There an index of 0, or -1 for no
// selection, means all modules; in a list of one line, index 0 is the module itself. The receivers
// and accounts are rebuilt afterwards.
void CmsCriteria::SelectModule(int index) {
    if (index < 1 && moduleItems_.size() > 1)
        choices_.module = 0;
    else if (const Parlon* p = Named(parlons_, moduleItems_, index))
        choices_.module = p->module;
    FillReceivers();
}

// Takes over the module together with the receiver, since a receiver is identified by both
// numbers. Choosing all receivers leaves the module choice as it was.
void CmsCriteria::SelectReceiver(int index) {
    if (index < 1 && receiverItems_.size() > 1) {
        choices_.receiver = 0;
    } else if (const Receiver* r = Named(receivers_, receiverItems_, index)) {
        choices_.module = r->module;
        choices_.receiver = r->receiver;
    }
    FillAccounts();
}

// An account fixes module and receiver as well, so the later queries find exactly that one. Going
// back to all accounts clears only the account number.
void CmsCriteria::SelectAccount(int index) {
    if (index < 1 && accountItems_.size() > 1) {
        choices_.account = 0;
    } else if (const Account* a = Named(accounts_, accountItems_, index)) {
        choices_.module = a->module;
        choices_.receiver = a->receiver;
        choices_.account = a->account;
    }
}

// One row is enough for the answer, so the query stops at the first.
bool HasCentralStationAccounts(db::Session& session) {
    db::Query q("TAV_WORK", "SELECT 1 FROM \"MC_ACCOUNT.DB\" LIMIT 1", session);
    q.Open();
    return !q.IsEmpty();
}

// The working object lives for this call only, which gives each run empty row and activation
// lists.
void PrepareCmsData(const CmsChoices& choices, const std::vector<CmsCriteria::Parlon>& parlons,
                    const std::function<void(int, int)>& progress, db::Session& session) {
    CmsPreparation(session).Run(choices, parlons, progress);
}

// Takes the accounts from the project tables but their messages from CMS.DB. PrepareCmsData must
// therefore have run before with the same choices; an account that it did not cover would appear
// without messages.
ReportDocument CmsMessagingReport(const ReportContext& context, const CmsChoices& choices) {
    db::Session& s = context.Session();
    ReportDocument d = NewReport(context, "CMS Messaging Report", Orientation::Landscape, false);
    std::vector<std::string> terms;
    std::vector<Value> values;
    if (choices.module) terms.push_back("A.DOV_SEQ_NO = ?"), values.emplace_back(choices.module);
    if (choices.receiver) terms.push_back("A.MC_RECVR_SEQ_NO = ?"), values.emplace_back(choices.receiver);
    if (choices.account) terms.push_back("A.MC_ACCT_SEQ_NO = ?"), values.emplace_back(choices.account);
    // As in the preparation, the cabinet counts only when no module, receiver or account is
    // chosen. Here a subquery finds its modules.
    if (choices.cabinet && terms.empty()) {
        terms.push_back("A.DOV_SEQ_NO IN (SELECT DOV_SEQ_NO FROM \"MC_DOV_SEQ.DB\" WHERE CABINET_NO = ?)");
        values.emplace_back(choices.cabinet);
    }
    std::string where;
    for (const auto& t : terms) where += (where.empty() ? " WHERE " : " AND ") + t;
    // The left joins keep an account in the report when its module, receiver, protocol, cabinet or
    // card row is missing; the captions concerned then stay empty.
    db::Query a(
        "TAV_WORK",
        "SELECT A.*, M.CABINET_NO, M.SLOT_NO, R.RECVR_LABEL_STR, R.PHONE_NUM_1_STR, R.PHONE_NUM_2_STR, "
        "P.PROTOCOL_DESC_STR, C." +
            cabinetfield::kCabinetLabel + ", D." + dovfield::kDovLabel +
            " FROM \"MC_ACCOUNT.DB\" A "
            "LEFT JOIN \"MC_DOV_SEQ.DB\" M ON M.DOV_SEQ_NO = A.DOV_SEQ_NO "
            "LEFT JOIN \"MC_RECEIVER.DB\" R ON R.DOV_SEQ_NO = A.DOV_SEQ_NO AND R.MC_RECVR_SEQ_NO = "
            "A.MC_RECVR_SEQ_NO "
            "LEFT JOIN \":TAV_GLOBAL:MC_RECVR_PROTOCOL.DB\" P ON P.PROTOCOL_TYPE = R.MC_RECVR_PROTOCOL "
            "LEFT JOIN \"CABINET.DB\" C ON C." +
            cabinetfield::kCabinetNumber +
            " = M.CABINET_NO "
            "LEFT JOIN \"DOV.DB\" D ON D." +
            dovfield::kCabinetNumber + " = M.CABINET_NO AND D." + dovfield::kSlotPosition +
            " = M.SLOT_NO "
            "AND D." +
            dovfield::kFunctionFlag + " = 'L'" + where + " ORDER BY A.DOV_SEQ_NO, A.MC_ACCT_SEQ_NO",
        s);
    db::BindValues(a, values);
    std::map<int, std::string> deviceTypes;
    {
        db::Query t("TAV_GLOBAL", "SELECT \"Tav Index\", \"Device Type\" FROM \"DEV_TYPE.DB\" ORDER BY rowid",
                    s);
        t.OpenForEach([&] {
            deviceTypes.try_emplace(static_cast<int>(t.Fields(0).AsInteger()), t.Fields(1).AsString());
        });
    }
    // Prepared once and run again for each account with new parameters. The sort by rowid returns
    // the messages in the order in which they were written, which the grouping below depends on.
    db::Query m(
        "TAV_TEMP",
        "SELECT \"MESSAGE SENT\", \"LOCATION TEXT\", \"ACTIVATION\", \"TAV INDEX\" FROM \"CMS.DB\" WHERE "
        "DOV_SEQ_NO = ? AND MC_RECVR_SEQ_NO = ? AND MC_ACCT_SEQ_NO = ? ORDER BY rowid",
        s);
    // Reverses the conversion to bytes that AddRow made for the two blob columns.
    const auto blob = [](db::Field& f) {
        const db::Bytes b = f.AsBytes();
        return std::string(b.begin(), b.end());
    };
    // The whole account list is read first: each account opens a query on another directory.
    a.Open();
    for (a.First(); !a.Eof(); a.Next()) {
        const std::string cabinetLabel = Text(a, "Cabinet Label");
        const std::int64_t cabinet = Int(a, "CABINET_NO"), slot = Int(a, "SLOT_NO");
        const bool dialTest = a.FieldByName("DIALTEST_TIMER_ENABLED").AsBoolean();
        std::string phone = Text(a, "PHONE_NUM_1_STR");
        // Both numbers are shown when there are two, and the wide gap with the colon appears only
        // between them.
        if (const std::string second = Text(a, "PHONE_NUM_2_STR"); !second.empty())
            phone += (phone.empty() ? "" : "     :     ") + second;
        // The account's five lines of captions stand beside a silver box that spells "ACCOUNT" downwards.
        Band& account = d.Add(BandKind::GroupHeader, {{"Account Label:", 18, true},
                                                      {Text(a, "ACCT_LABEL_STR"), 32},
                                                      {"Account Description:", 18, true},
                                                      {Text(a, "ACCT_DESC_STR"), 32}});
        // Each caption band is tied to the next, so that a page break cannot separate them from
        // one another.
        account.keepWithNext = true;
        account.sideBox = "ACCOUNT";
        // The count must equal the number of bands added here, this group header and the four text
        // bands after it. For that reason the dial test captions are emptied and not dropped when
        // the timer is off.
        account.sideBoxBands = kAccountBands;
        d.Add(BandKind::Text, {{"PARLON Label (Slot):", 18, true},
                               {Text(a, "DOV Label") + Format2(" (%2.2lld)", slot), 32},
                               {"Receiver Label:", 18, true},
                               {Text(a, "RECVR_LABEL_STR"), 32}})
            .keepWithNext = true;
        d.Add(BandKind::Text,
              {{"Cabinet Label (Number):", 18, true},
               {cabinetLabel.empty() ? std::string() : cabinetLabel + Format2(" (%2.2lld)", cabinet), 32},
               {"Receiver Protocol:", 18, true},
               {Text(a, "PROTOCOL_DESC_STR"), 32}})
            .keepWithNext = true;
        d.Add(BandKind::Text,
              {{"CMS Account #:", 18, true},
               {Text(a, "CMS_ACCT_NUM_STR"), 32},
               {dialTest ? "Dial Test Interval:" : "", 18, true},
               {dialTest ? Text(a, "DIALTEST_WAIT_DAYS") + " Days " + Text(a, "DIALTEST_WAIT_HRS") +
                               " Hours " + Text(a, "DIALTEST_WAIT_MINS") + " Minutes"
                         : std::string(),
                32}})
            .keepWithNext = true;
        d.Add(BandKind::Text, {{dialTest ? "Dial Test Time Of Day:" : "", 18, true},
                               {dialTest ? Text(a, "DIALTEST_AT_TIME") : std::string(), 32},
                               {"Receiver Phone Number(s):", 18, true},
                               {phone, 32}})
            .keepWithNext = true;
        // The parameters of the previous account are removed before the new ones are bound.
        m.ClearParams();
        db::BindValues(
            m, std::vector<Value>{Int(a, "DOV_SEQ_NO"), Int(a, "MC_RECVR_SEQ_NO"), Int(a, "MC_ACCT_SEQ_NO")});
        m.Open();
        // An account without messages shows its captions only, with no column headings beneath
        // them.
        if (!m.IsEmpty())
            d.Add(BandKind::Heading, {{"Message Sent:", 25, true},
                                      {"Activating Device Location Text", 30, true},
                                      {"Device Type", 15, true},
                                      {"Activating Event", 30, true}})
                .keepWithNext = true;
        std::string lastMessage, lastActivation;
        int group = 0;
        bool first = true;
        for (m.First(); !m.Eof(); m.Next()) {
            const std::string message = blob(m.Fields(0)), activation = m.Fields(2).AsString();
            // `first` is needed because an empty message equals the initial lastMessage. Without
            // it, an account that starts with an empty message would not open its first group.
            const bool newMessage = first || message != lastMessage;
            const bool newActivation = first || activation != lastActivation;
            first = false;
            // Rows that repeat the message above belong to the same group and leave the message
            // cell blank. The activating event is compared on its own, so either cell can be blank
            // without the other.
            if (newMessage) ++group, lastMessage = message;
            lastActivation = activation;
            std::string type;
            // A NULL index comes from an input whose object was not found and leaves the type
            // blank, as does an index that DEV_TYPE.DB does not list.
            if (!m.Fields(3).IsNull()) {
                const auto tav = m.Fields(3).AsInteger();
                if (tav == okind::kNone) {
                    type = "RECEIVER";
                } else if (auto it = deviceTypes.find(static_cast<int>(tav)); it != deviceTypes.end()) {
                    type = it->second;
                }
            }
            Band& band = d.Add(BandKind::Detail, {{newMessage ? message : std::string(), 25},
                                                  {blob(m.Fields(1)), 30, false, true},
                                                  {type, 15},
                                                  {newActivation ? activation : std::string(), 30}});
            // Odd groups are shaded, starting with the first, so that all devices of one message
            // share a background and neighbouring messages differ.
            band.shaded = group % 2 == 1;
        }
        // Closed before the next account binds its own values and opens the query again.
        m.Close();
        d.Add(BandKind::Separator, {});
    }
    return d;
}

// Defines the table that Write fills and the report reads. AddRow supplies values by position, so
// a column that is added or moved here must be changed there as well. The index covers the three
// account numbers by which the report selects its messages.
void RegisterCmsTable(db::TableRegistry& registry) {
    using db::Alpha;
    using db::Short;
    registry.Add(
        db::TableHome::Temp,
        db::MakeTable(kCmsTable,
                      {Short("DOV_SEQ_NO"), Short("MC_RECVR_SEQ_NO"), Short("MC_ACCT_SEQ_NO"),
                       Short("CABINET NUMBER"), Short("SLOT POSITION"), Short("DEVICE ADDRESS"),
                       Alpha("FUNCTION FLAG", 1), Short("DOV ADDRESS"), Short("TAV INDEX"),
                       db::Memo("ACTIVATION", 240), db::MakeField("MESSAGE SENT", db::FieldType::Blob),
                       db::MakeField("LOCATION TEXT", db::FieldType::Blob)},
                      {}, {db::IndexDef{"Sorted", {"DOV_SEQ_NO", "MC_RECVR_SEQ_NO", "MC_ACCT_SEQ_NO"}}}));
}

}  // namespace qor::reports
