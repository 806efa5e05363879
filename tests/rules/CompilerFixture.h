// A small project for the compiling stages: keyword rows of a sample library, scratch objects, channels,
// routings and cabinets, a CPU code version, and a run whose rows can be read back as text.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "rules/RuleCompiler.h"
#include "rules/RulesFixture.h"

namespace qor::rules::test {

// Prepares the tables a rule compilation reads, runs the compiler and turns its output tables into
// text that a test can compare. The constructor creates the scratch tables and fills the keyword
// tables from InpRow and CmdRow lists; a test then adds objects with Object, sets the members it
// cares about and calls Compile. Compile builds a new RuleCompiler and RuleCompileRun from those
// members, so changes to them belong before the call. RoDev, RoPatrn, RuleIn and Messages read the
// result back from the tables and the log. FakeDialer answers the dialer questions from maps the
// test fills.
struct InpRow {
    const char* event;
    const char* abbr;
    const char* device;
    // Written to Tav Index, Map Response, Profile Event Type, Input Syntax and Restrictions. The
    // rows are positional, so five bare integers in the wrong order would still compile.
    int tav, map, profile, syntax, restrictions;
};

// One keyword row of OCOMMAND.DB. The constructor lists these by position, so a field moved here
// changes the meaning of the rows there.
struct CmdRow {
    const char* command;
    const char* device;
    int tav, objectCommand;
    bool outputDevice;
    int objectIndex, syntax, restrictions;
};

// A dialer directory of fixed accounts and macros.
class FakeDialer final : public IDialerDirectory {
  public:
    std::map<int, int> protocolOfAccount;  // account number -> protocol
    std::map<std::string, Substitution> macros;
    std::string location = "Main Hall North Side Stair";
    // Only the account number counts; cabinet and slot are ignored. An unlisted account gives 0,
    // the value the message compiler takes as having no receiver, so its text gets no format
    // check.
    int AccountProtocol(int, int, int account) override {
        auto it = protocolOfAccount.find(account);
        return it == protocolOfAccount.end() ? 0 : it->second;
    }
    std::string AccountLabel(int, int, int account) override { return "Account " + std::to_string(account); }
    // False for an empty map too, so a test of account correlation must list at least one account
    // whose protocol is not kProtocolTap.
    bool AnyNonPagingAccount() override {
        for (const auto& [account, protocol] : protocolOfAccount)
            if (protocol != kProtocolTap) return true;
        return false;
    }
    std::optional<Substitution> FindSubstitution(std::string_view name, int) override {
        auto it = macros.find(std::string(name));
        if (it == macros.end()) return std::nullopt;
        return it->second;
    }
    std::string LocationText(int, int, int, std::string_view, int) override { return location; }
    // "$(NAME)" becomes the macro's text for the protocol.
    std::string ExpandMacros(int protocol, std::string_view text) override {
        std::string out(text);
        // Each replacement searches from the start again, so a macro's text must not contain its
        // own placeholder, or the loop would not end. The 3 counts the characters of $( and ): for
        // ZN, 2 + 3 = 5 characters of $(ZN) are replaced. Unknown names stay as they are.
        for (const auto& [name, texts] : macros)
            for (std::size_t at; (at = out.find("$(" + name + ")")) != std::string::npos;)
                out.replace(at, name.size() + 3, protocol == kProtocolSiaDcs ? texts.sia : texts.nonSia);
        return out;
    }
};

class CompilerFixture : public RulesFixture {
  protected:
    CompilerFixture() {
        db::CreateTable(installation_->Temp(), TempObjectTableDef());
        db::CreateTable(installation_->Temp(), TempChannelTableDef());
        db::CreateTable(installation_->Temp(),
                        db::MakeTable("ROUTING.DB", {db::Short("Routing ID"), db::Alpha("Routing Label", 40),
                                                     db::MakeField("Routing Matrix", db::FieldType::Blob)}));
        // Not the CABINET.DB of TAV_WORK, where SetCpuVersion keeps the cabinet's code version;
        // this one has labels.
        db::CreateTable(installation_->Temp(), db::MakeTable("CABINET.DB", {db::Short("Cabinet Number"),
                                                                            db::Alpha("Cabinet Label", 40)}));
        db::CreateTable(installation_->Temp(),
                        db::MakeTable("DOV.DB", {db::Short("Cabinet Number"), db::Short("Slot Position"),
                                                 db::Alpha("Function Flag", 1), db::Short("Param 2")}));
        // GENSMOKE has two ALARM rows, with Tav Index 10 and 11, so one device keyword covers the
        // indexes that SMOKE and HEAT hold singly.
        for (const InpRow& r : std::vector<InpRow>{
                 {"ALARM", "ALM", "SMOKE", 10, 2, 3, 1, 0},
                 {"ALARM", "ALM", "GENSMOKE", 10, 2, 3, 1, 0},
                 {"ALARM", "ALM", "GENSMOKE", 11, 2, 3, 1, 0},
                 {"ALARM", "ALM", "HEAT", 11, 2, 3, 1, 0},
                 {"ALARM", "ALM", "ANDGROUP", 70, 2, 3, 1, 1},
                 {"ALARM", "ALM", "ACCOUNT", 96, 2, 3, 1, 0},
                 {"TROUBLE", "TRB", "SMOKE", 10, 1, 4, 1, 0},
                 {"TROUBLE", "TRB", "RELAYIN", 12, 1, 4, 1, 7},
                 {"SWITCH", "SW", "SWITCH", 20, 2, 6, 1, 0},
                 {"SYSTEMRESET", "RESET", "", 200, 64, 9, 0, 0},
             })
            Add("TAV_GLOBAL", "INPSTATE.DB",
                {{"Event Type", r.event},
                 {"Event Abbr", r.abbr},
                 {"Device Type", r.device},
                 {"Tav Index", r.tav},
                 {"Map Response", r.map},
                 {"Profile Event Type", r.profile},
                 {"Input Syntax", r.syntax},
                 {"Restrictions", r.restrictions},
                 {"Type2Bin", 1}});
        // The rows cover Command Syntax 1 to 8 and 10 to 12. ON and SOUNDER for BELL are equal but
        // for the command name and Restrictions, 0 against 12.
        for (const CmdRow& r : std::vector<CmdRow>{
                 {"ON", "BELL", 30, 1, true, 5, 1, 0},
                 {"ON", "RELAY", 31, 1, false, 6, 1, 2},
                 {"ON", "DAMPER", 72, 1, false, 6, 1, 0},
                 {"OFF", "BELL", 30, 2, true, 5, 1, 0},
                 {"PULSE", "BELL", 30, 4, true, 5, 1, 6},
                 {"DISABLE", "BELL", 30, 18, false, 5, 1, 16},
                 {"DELAYACTIVATE", "", 0, 21, false, 20, 4, 0},
                 {"PLAY", "MESSAGE", 113, 3, true, 7, 2, 0},
                 {"AMPON", "AMP", 80, 9, true, 8, 3, 0},
                 {"SETVALUE", "", 0, 10, false, 9, 4, 0},
                 {"NETWORK", "", 0, 11, false, 10, 5, 0},
                 {"STEADY", "LED", 40, 12, false, 11, 6, 0},
                 {"SILENCE", "", 0, 13, false, 12, 7, 0},
                 {"REROUTE", "DAMPER", 72, 14, false, 13, 8, 0},
                 {"SYSTIME", "", 0, 15, false, 33, 10, 0},
                 {"SEND", "ACCOUNT", 96, 1, false, 40, 11, 0},
                 {"SYSCMD", "", 0, 16, false, 50, 12, 0},
                 {"MOMENT", "BELL", 30, 19, false, 5, 1, 3},
                 {"SOUNDER", "BELL", 30, 1, true, 5, 1, 12},
                 {"ALTLANG", "", 0, 22, false, 30, 7, 0},
             })
            Add("TAV_GLOBAL", "OCOMMAND.DB",
                {{"Tav Command", r.command},
                 {"Device Type", r.device},
                 {"Tav Index", r.tav},
                 {"Object Command", r.objectCommand},
                 {"Output Device", r.outputDevice},
                 {"Object Index", r.objectIndex},
                 {"Command Syntax", r.syntax},
                 {"Restrictions", r.restrictions}});
        SetCpuVersion(34000);
        dialer_ = std::make_shared<FakeDialer>();
    }

    void SetCpuVersion(int recommended) {
        // Both tables are emptied first, so that one MVERSION row and one cabinet remain however
        // often a test changes the version.
        db::Query("TAV_GLOBAL", "DELETE FROM MVERSION").ExecSQL();
        db::Query("TAV_WORK", "DELETE FROM CABINET").ExecSQL();
        Add("TAV_GLOBAL", "MVERSION.DB",
            {{"Association", "Q-CPU"}, {"Version", "0801"}, {"Data Type", 0}, {"Recommended", recommended}});
        // The same 0801 as in the MVERSION row ties cabinet 1 to the Recommended value given.
        Add("TAV_WORK", "CABINET.DB", {{"Cabinet Number", 1}, {"CCU Code Version", "0801"}});
    }

    // Takes the label as a rule would write it; ConvertLabel gives the stored form. Flags such as
    // Is Alarm are not set, so a test that needs them must write its rows another way.
    void Object(int cabinet, int slot, int address, int tav, const std::string& label, const char* flag = "L",
                int dov = 0) {
        Add("TAV_TEMP", "OBJECT.DB",
            {{"Cabinet Number", cabinet},
             {"Slot Position", slot},
             {"Device Address", address},
             {"Function Flag", flag},
             {"DOV Address", dov},
             {"Tav Index", tav},
             {"Label Text", ConvertLabel(label)}});
    }

    RuleCompileSettings CompileSettings() {
        RuleCompileSettings s = Settings();
        s.keywords = std::make_shared<TableRuleKeywords>("TAV_GLOBAL");
        return s;
    }

    // Compiles the rules; warnings are logged without boxes. Returns the run's modal result; an error
    // that ends the run is expected with its box when `error` is set.
    int Compile(const std::string& rules, bool error = false, const char* findings = nullptr) {
        WriteRules(rules);
        RuleCompilerSettings cs;
        // These two lambdas read the members when the compiler asks, while typeEntry_, dialer_ and
        // batchRows_ are copied as they stand now.
        cs.isMarket11 = [this] { return market11_; };
        cs.allowDisables = [this] { return allowDisables_; };
        cs.typeEntry = typeEntry_;
        cs.dialer = dialer_;
        cs.batchRows = batchRows_;
        run_.reset();  // it holds the compiler it drives
        compiler_ = std::make_unique<RuleCompiler>(cs);
        run_ = std::make_unique<RuleCompileRun>(ui_, *compiler_, CompileSettings());
        run_->Create();
        run_->SetIgnoreWarnings(quiet_);
        if (findings) ExpectQorMessage(findings, static_cast<int>(ui::ModalResult::No));
        // A run ended by an error shows an error box in place of the Rule Compilation box, so one
        // of the two is expected, not both. The boxes come up inside RunAndReport and have to be
        // announced before it.
        if (error)
            prompt_.ExpectMessageContaining("").Kind(ui::MsgKind::Error);
        else
            ExpectQorMessage("Rule Compilation", static_cast<int>(ui::ModalResult::No));
        return run_->RunAndReport();
    }

    // The bytes 1 and 171 give 01 AB; no bytes give an empty string.
    static std::string Hex(const db::Bytes& b) {
        std::string s;
        char buf[4];
        for (auto c : b) {
            std::snprintf(buf, sizeof buf, "%02X", c);
            s += s.empty() ? "" : " ";
            s += buf;
        }
        return s;
    }

    // "rule id seq blk | cmd idx od | cab slot addr flag dov | pri attr | mod confirm msg"
    static std::vector<std::string> RoDev() {
        std::vector<std::string> rows;
        db::Table t("TAV_WORK", "RO_DEV.DB");
        t.Open();
        // Rows are taken in table order and not sorted, so an expected list also checks the order
        // in which they are kept.
        for (t.First(); !t.Eof(); t.Next()) {
            auto f = [&](const char* n) {
                // A dash marks null, so a field left unset is told apart from one holding 0 or an
                // empty text.
                return t.FieldByName(n).IsNull() ? std::string("-") : t.FieldByName(n).AsString();
            };
            rows.push_back(f("Rule Sequence") + " " + f("Rule ID") + " " + f("Sequence Number") + " " +
                           f("Block Number") + " | " + f("Object Command") + " " + f("Object Index") + " " +
                           (t.FieldByName("Output Device").AsBoolean() ? "T" : "F") + " | " +
                           f("Cabinet Number") + " " + f("Slot Position") + " " + f("Device Address") + " " +
                           f("Function Flag") + " " + f("DOV Address") + " | " + f("Priority") + " " +
                           f("Attribute") + " | " + f("OUT_MODIFIER_FLAG") + " " + f("CONFIRM_CMDLIST_NO") +
                           (t.FieldByName("SEND_MSG_STR").IsNull() ? std::string() : " \"" + [&] {
                               // The field holds bytes, so the text is built from its whole length
                               // and not read up to a zero byte. This runs just for a non-null
                               // message; other rows end after the confirm number, without quotes.
                               auto b = t.FieldByName("SEND_MSG_STR").AsBytes();
                               return std::string(b.begin(), b.end());
                           }() + "\""));
        }
        return rows;
    }

    // "rule id seq blk | cmd idx od | mod | pattern"
    static std::vector<std::string> RoPatrn() {
        std::vector<std::string> rows;
        db::Table t("TAV_WORK", "RO_PATRN.DB");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            auto f = [&](const char* n) {
                return t.FieldByName(n).IsNull() ? std::string("-") : t.FieldByName(n).AsString();
            };
            // The pattern is binary and goes through Hex; a dash in its place means null.
            rows.push_back(
                f("Rule Sequence") + " " + f("Rule ID") + " " + f("Sequence Number") + " " +
                f("Block Number") + " | " + f("Object Command") + " " + f("Object Index") + " " +
                (t.FieldByName("Output Device").AsBoolean() ? "T" : "F") + " | " + f("OUT_MODIFIER_FLAG") +
                " | " + (t.FieldByName("Pattern").IsNull() ? "-" : Hex(t.FieldByName("Pattern").AsBytes())));
        }
        return rows;
    }

    // "rule id n | cab slot addr flag dov | map profile | signal account"
    static std::vector<std::string> RuleIn() {
        std::vector<std::string> rows;
        db::Table t("TAV_WORK", "RULE_IN.DB");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            auto f = [&](const char* n) { return t.FieldByName(n).AsString(); };
            // The last two characters stand for signal and account by position: S- is signal
            // alone, -A account alone, SA both, -- neither.
            rows.push_back(f("Rule Sequence") + " " + f("Rule ID") + " " + f("N Value") + " | " +
                           f("Cabinet Number") + " " + f("Slot Position") + " " + f("Device Address") + " " +
                           f("Function Flag") + " " + f("DOV Address") + " | " + f("Map Response") + " " +
                           f("Profile Event Response") + " | " +
                           (t.FieldByName("Activates Signal").AsBoolean() ? "S" : "-") +
                           (t.FieldByName("Activates Account").AsBoolean() ? "A" : "-"));
        }
        return rows;
    }

    // The logged rows as "number: text" (the error's line note cut off).
    static std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const auto& r : Log()) {
            std::string d = r.description;
            // Cut from the first line note on. Other line breaks stay, as in the two-device text
            // of message 402.
            if (auto p = d.find("\r\nLine "); p != std::string::npos) d.resize(p);
            out.push_back(std::to_string(r.number) + ": " + d);
        }
        return out;
    }

    PromptCompileUi ui_;
    // Declared before run_, so that it is destroyed after it: members go in reverse order, and the
    // run refers to the compiler until its end.
    std::unique_ptr<RuleCompiler> compiler_;
    std::unique_ptr<RuleCompileRun> run_;
    std::shared_ptr<FakeDialer> dialer_;
    bool quiet_ = true;
    bool market11_ = false;
    // The market definition's device-type entries.
    std::function<int(int)> typeEntry_ = [](int position) { return position; };
    bool allowDisables_ = true;
    std::size_t batchRows_ = RuleCompilerSettings{}.batchRows;  // rows kept before they are written
};

}  // namespace qor::rules::test
