// Central-station message texts back into their readable form: the substitution lists per receiver
// protocol, and the fixed receiver protocol names. Plain logic, for the rule compiler and the reports.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/DialerMessages.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

// Indexed 1 to 6 by receiver protocol number (entry 0 is empty).
inline constexpr const auto& ReceiverProtocolNames = core::kReceiverProtocolNames;

// Marks a stored message that holds protocol texts. Both the raw byte and its UTF-8 form (U+00FF) are
// recognised, since stored texts are UTF-8.
inline constexpr char kMacroMarker = '\xFF';

class TCMS_Msg_Sub : public core::IMessageSubstitutions {
  public:
    struct Entry {
        std::string name;  // readable, at most 28 characters
        std::string text;  // protocol text, at most 25 characters
    };

    // Loads MC_SUBST_STR.DB of `databaseName` (the library alias TAV_GLOBAL).
    explicit TCMS_Msg_Sub(std::string databaseName = "TAV_GLOBAL",
                          db::Session& session = db::Session::Default());

    void LoadSubstitutions();
    // "$(" + name + ")" for every protocol text and "$(CR)" for every carriage return.
    std::string ToMacroText(int protocol, std::string_view text) const override;
    // The bare name and "CR" instead.
    std::string ToBareMacroText(int protocol, std::string_view text) const override;
    // The way back: the protocol text for every "$(" + name + ")" (bare name) and a carriage return for
    // every "$(CR)" ("CR").
    std::string ExpandMacros(int protocol, std::string_view text) const override;
    std::string ExpandBareMacros(int protocol, std::string_view text) const override;
    std::optional<core::MessageMacro> FindMacro(std::string_view upperName) const override;

    const std::vector<Entry>& ListFor(int protocol) const;
    const std::string& DatabaseName() const { return databaseName_; }

  private:
    std::string Convert(int protocol, std::string_view text, bool bare) const;
    std::string Expand(int protocol, std::string_view text, bool bare) const;

    std::string databaseName_;
    db::Session& session_;
    std::vector<Entry> sia_, p31_, p42_, tap_, cid_;
    std::map<std::string, core::MessageMacro, std::less<>> macros_;
};

}  // namespace qor::cabinet
