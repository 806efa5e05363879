// The dialer SEND clause's message text compiled for the receiver of an account: macros "$(name)"
// replaced by the protocol's substitution texts or, for paging receivers, by ranges of the input
// object's location text, and the length and character rules of each receiver protocol.
//
// The dialer's tables are read through IDialerDirectory, by file name, so that the compiler needs no
// part of the cabinet configuration.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/DialerMessages.h"
#include "platform/db/Session.h"

namespace qor::rules {

inline constexpr int kProtocolSiaDcs = 1;
inline constexpr int kProtocolSiaP2 = 2;
inline constexpr int kProtocolSiaP3 = 3;
inline constexpr int kProtocolTap = core::kPagingProtocol;
inline constexpr int kProtocolModem = 5;
inline constexpr int kProtocolContactId = 6;

using core::ReceiverProtocolName;

struct Substitution {
    std::string sia;     // the text for SIA DCS receivers
    std::string nonSia;  // the text for the other receivers
};

class IDialerDirectory {
  public:
    virtual ~IDialerDirectory() = default;
    // The receiver protocol of a dialer module's account; 0 when the account or its receiver is missing.
    virtual int AccountProtocol(int cabinet, int slot, int account) = 0;
    // The account's label; empty when it is missing.
    virtual std::string AccountLabel(int cabinet, int slot, int account) = 0;
    // Whether the project has any account whose receiver is not a paging (TAP) receiver.
    virtual bool AnyNonPagingAccount() = 0;
    // The substitution row of a macro name (upper case) as the protocol knows it.
    virtual std::optional<Substitution> FindSubstitution(std::string_view macroName, int protocol) = 0;
    // Entry 1 of the object's message list, its two lines joined; empty when there is none.
    virtual std::string LocationText(int cabinet, int slot, int address, std::string_view flag, int dov) = 0;
    // A stored message with its macros expanded for the protocol, as the dialer's message substitution
    // does (the text as it is when the program holds no dialer support).
    virtual std::string ExpandMacros(int protocol, std::string_view text) = 0;
};

// MC_DOV_SEQ.DB, MC_ACCOUNT.DB and MC_RECEIVER.DB and OBJECT.DB of the work database, MC_SUBST_STR.DB of
// the global one; each read once.
std::shared_ptr<IDialerDirectory> MakeTableDialerDirectory(std::string workDatabase,
                                                           std::string globalDatabase,
                                                           db::Session& session = db::Session::Default());

// The reason a message text breaks the protocol's rules (" Invalid message length.", " Invalid HEX
// character.", " Non Printable character."); empty when it is valid.
std::string CheckMessageFormat(std::string_view text, int protocol);

// LOCATION (the whole text), LOCATION:a-b (characters a to b counted from 1), LOCATION:x (empty). Raises
// the compiler's error 360 for a range that is not two integers.
std::string GetLocationSubstitution(std::string_view macroName, std::string_view location,
                                    std::string_view ruleLabel);

// Checks and substitutes one SEND message for a protocol. `warn` receives warning 401 when the protocol's
// "A" became "0".
std::string CompileSendMessage(std::string_view text, std::string_view location, int protocol,
                               std::string_view ruleLabel, IDialerDirectory& directory,
                               const std::function<void(int, const std::string&)>& warn);

}  // namespace qor::rules
