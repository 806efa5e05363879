// Central-station message texts back into their readable form: the substitution lists per receiver
// protocol, and the fixed receiver protocol names. Plain logic, for the rule compiler and the reports.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"

namespace qor::cabinet {

// Indexed 1 to 6 by receiver protocol number (entry 0 is empty).
inline constexpr std::array<std::string_view, 7> ReceiverProtocolNames = {
    "", "SIA DCS", "SIA P2 (3/1)", "SIA P3 (4/2)", "TAP (PAGING)", "QOR MODEM", "CONTACT ID"};

// Marks a stored message that holds protocol texts. Both the raw byte and its UTF-8 form (U+00FF) are
// recognised, since stored texts are UTF-8.
inline constexpr char kMacroMarker = '\xFF';

class TCMS_Msg_Sub {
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
    std::string ToMacroText(int protocol, std::string_view text) const;
    // The bare name and "CR" instead.
    std::string ToBareMacroText(int protocol, std::string_view text) const;

    const std::vector<Entry>& ListFor(int protocol) const;
    const std::string& DatabaseName() const { return databaseName_; }

  private:
    std::string Convert(int protocol, std::string_view text, bool bare) const;

    std::string databaseName_;
    db::Session& session_;
    std::vector<Entry> sia_, p31_, p42_, tap_, cid_;
};

}  // namespace qor::cabinet
