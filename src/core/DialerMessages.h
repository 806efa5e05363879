// What the rule compiler, the reports and the comparisons ask of the dialer module without depending on
// the cabinet subsystem that owns it: the receiver protocol of an account and the central-station
// message substitutions. The cabinet subsystem implements the service and publishes it for the run
// (SetDialerService); callers take it from DialerService(). Qt-free.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qor::core {

// The receiver protocols' fixed names, indexed 1 to 6 by protocol number (entry 0 is empty).
inline constexpr std::array<std::string_view, 7> kReceiverProtocolNames = {
    "", "SIA DCS", "SIA P2 (3/1)", "SIA P3 (4/2)", "TAP (PAGING)", "QOR MODEM", "CONTACT ID"};
inline constexpr int kPagingProtocol = 4;

// The name of a protocol number; empty for a number outside 1..6.
inline std::string_view ReceiverProtocolName(int protocol) {
    return protocol >= 1 && protocol <= 6 ? kReceiverProtocolNames[static_cast<std::size_t>(protocol)]
                                          : std::string_view();
}

// One row of the library's substitution table, found by its macro name.
struct MessageMacro {
    std::string name;     // upper case, as the user writes it inside "$(" and ")"
    std::string siaText;  // what the panel sends for it to a SIA DCS receiver
    std::string text;     // what it sends to the other receivers
};

// The substitution lists of one library, loaded once and kept by their user for a run (a compile, a
// report).
class IMessageSubstitutions {
  public:
    virtual ~IMessageSubstitutions() = default;
    // Stored message to readable form: every protocol text of the protocol's list as "$(" + name + ")"
    // (only in a message that holds the marker character 255) and every carriage return as "$(CR)".
    virtual std::string ToMacroText(int protocol, std::string_view text) const = 0;
    // The same with the bare name and "CR".
    virtual std::string ToBareMacroText(int protocol, std::string_view text) const = 0;
    // Readable form back to what is stored: "$(" + name + ")" of the protocol's list by its protocol
    // text (in a marked message) and "$(CR)" by a carriage return.
    virtual std::string ExpandMacros(int protocol, std::string_view text) const = 0;
    // The same from the bare names and "CR".
    virtual std::string ExpandBareMacros(int protocol, std::string_view text) const = 0;
    // The table row whose macro name is exactly `upperName`; nothing when the table has none.
    virtual std::optional<MessageMacro> FindMacro(std::string_view upperName) const = 0;
};

class IDialerService {
  public:
    virtual ~IDialerService() = default;
    // The receiver protocol of account `account` of the dialer module in (cabinet, slot), with the
    // account's label; 0 (and an empty label) when the module, the account or its receiver is missing.
    virtual int GetAccountProtocolAndLabel(int cabinet, int slot, int account, std::string& label) = 0;
    virtual int GetAccountProtocol(int cabinet, int slot, int account) = 0;
    // Loads the substitution table of the library alias `databaseName` ("TAV_GLOBAL").
    virtual std::unique_ptr<IMessageSubstitutions> LoadMessageSubstitutions(
        const std::string& databaseName) = 0;
};

// The service published for the run; nullptr when the program holds no dialer module support.
IDialerService* DialerService();
// Publishes `service` (nullptr withdraws it) and answers the one published before.
IDialerService* SetDialerService(IDialerService* service);

}  // namespace qor::core
