// The parser of one stored rule: the scanners of each token and the grammar of the operand slots.
#include "rules/RuleParser.h"

#include "core/ProgramException.h"
#include "platform/helper/AsciiText.h"
#include "rules/RuleFile.h"

namespace qor::rules {

namespace {

using helper::AsciiUpper;

// What a scanner read: its result code (0, -1 absent, or an error number) and the token so far.
struct Scan {
    // Three scanners also use 1 for a good result: FROM in ScanToFrom, a comma in ScanClauseEnd
    // and a missing keyword in ScanConfirmClause.
    int code = 0;
    std::string token;
};

// Carries an error out of the grammar to TryParseRule, which turns it into a Diagnostic.
// `position` is a byte offset in the rule text.
struct ParseFailure {
    int code;
    std::string message;
    std::size_t position;
    bool marked = true;
};

// An optional part whose keyword is not there (a label after the keyword may still be absent, -1).
constexpr int kNoKeyword = 1;

bool IsWordChar(unsigned char c) { return IsAsciiLetter(c) || IsDigit(c) || c == '_'; }

// Reads one rule from left to right with a single position, pos_. Parse takes the label, the event
// and the colon, then one clause after another, and ReadOperands takes what a clause's syntax asks
// for. The scanners take one token each and return a code instead of throwing ParseFailure; their
// callers know whether an absent part is allowed and word the message. An object serves one text,
// since pos_ is not set back, and it keeps a view and a reference, so the text and the keywords
// must outlive it.
class Parser {
  public:
    Parser(std::string_view text, const IRuleKeywords& keywords) : t_(text), kw_(keywords) {}

    void Parse(ParsedRule& rule);

  private:
    bool AtEnd() const { return pos_ >= t_.size(); }
    // Must not be called at the end of the text; test AtEnd first.
    unsigned char Peek() const { return static_cast<unsigned char>(t_[pos_]); }

    void SkipBlanks() {
        while (!AtEnd()) {
            const unsigned char c = Peek();
            if (IsBlank(c))
                ++pos_;
            else if (c == '{')
                pos_ = SkipComment(t_, pos_);
            else
                break;
        }
    }

    // Notes the place of any nonzero result, an absent part included, so pos_ must still stand at
    // the character that stopped the scan. A later nonzero result overwrites it.
    Scan Result(int code, std::string token) {
        if (code != 0) errPos_ = pos_;
        return Scan{code, std::move(token)};
    }

    // The keyword at the current position, compared without regard to case.
    bool KeywordHere(std::string_view keyword) const {
        // Tests a prefix and does not look at what follows, so "TO'CH1'" needs no blank after TO.
        // Of two keywords with the same start, the longer must be tested first.
        return pos_ + keyword.size() <= t_.size() &&
               helper::EqualsNoCase(t_.substr(pos_, keyword.size()), keyword);
    }

    // Reports errPos_, not pos_. Where no scanner has noted a place, the caller has to set errPos_
    // before the call.
    [[noreturn]] void Fail(int code, std::string message) {
        throw ParseFailure{code, std::move(message), errPos_};
    }

    Scan ScanWord(Modifier& modifier);
    Scan ScanDeviceType();
    Scan ScanObjectLabel();
    Scan ScanColon();
    Scan ScanPriority();
    Scan ScanToFrom();
    Scan ScanRouteKeyword();
    Scan ScanValue(bool time);
    Scan ScanClauseEnd();
    Scan ScanSendMessage();
    Scan ScanSendPriority();
    bool PriorityKeywordLaterInClause() const;
    Scan ScanConfirmClause();
    std::string ClauseTextFrom(std::size_t start) const;

    void ReadOperands(Clause& clause, const ParsedRule& rule, int n);

    std::string_view t_;
    const IRuleKeywords& kw_;
    std::size_t pos_ = 0;
    // Where the last nonzero result was noted; it means nothing after a success.
    std::size_t errPos_ = 0;
};

// `modifier` is written when a sign is met and otherwise left alone, so the caller sets its start
// value. Of several signs the last one counts. The word comes back in upper case, with comments
// cut out of its middle: "DE{x}LAY" reads as DELAY.
Scan Parser::ScanWord(Modifier& modifier) {
    SkipBlanks();
    std::string word;
    while (!AtEnd()) {
        const unsigned char c = Peek();
        if (c == '{') {
            pos_ = SkipComment(t_, pos_);
        } else if (IsWordChar(c)) {
            word += AsciiUpper(static_cast<char>(c));
            ++pos_;
        } else if (c == '+' || c == '-') {
            // A sign is no part of the word and does not end it: "DELAY+ 00" reads as one word.
            modifier = c == '+' ? Modifier::Plus : Modifier::Minus;
            ++pos_;
            while (!AtEnd() && IsBlank(Peek())) ++pos_;
        } else if (IsBlank(c)) {
            ++pos_;
            if (!word.empty()) break;
        } else if (c == ',' || c == ';' || c == ':') {
            // The separator is left in place for ScanColon or ScanClauseEnd. With no word before
            // it, "," and ";" mean the word is absent, while ":" is an invalid character.
            if (!word.empty()) break;
            return Result(c == ':' ? code::kInvalidCharacter : code::kAbsent, word);
        } else {
            // A quote lands here as well, so a word needs a blank or a separator before a quoted
            // label: "SET'A'" is refused.
            return Result(code::kInvalidCharacter, word);
        }
    }
    if (word.empty()) return Result(code::kInvalidCharacter, word);
    if (word.size() < 2) return Result(code::kShortWord, word);
    return Scan{0, word};
}

// Like ScanWord, but "-" and "/" belong to the token and there is no sign to report. The type may
// be left out, which shows when a quote comes first.
Scan Parser::ScanDeviceType() {
    SkipBlanks();
    std::string type;
    while (!AtEnd()) {
        const unsigned char c = Peek();
        if (c == '{') {
            pos_ = SkipComment(t_, pos_);
        } else if (IsWordChar(c) || c == '-' || c == '/') {
            type += AsciiUpper(static_cast<char>(c));
            ++pos_;
        } else if (IsBlank(c)) {
            ++pos_;
            if (!type.empty()) break;
        } else if (c == ',' || c == ';' || c == ':') {
            if (!type.empty()) break;
            return Result(c == ':' ? code::kInvalidCharacter : code::kAbsent, type);
        } else if (c == '\'') {
            // The quote is not consumed, so ScanObjectLabel can start on it. "'L1'" means no type
            // was given, "SMOKE 'L1'" gives SMOKE, and "SMOKE'L1'" is refused with 331 because the
            // blank between them is missing.
            return Result(type.empty() ? code::kAbsent : code::kQuoteAfterDeviceType, type);
        } else {
            return Result(code::kInvalidCharacter, type);
        }
    }
    if (type.empty()) return Result(code::kInvalidCharacter, type);
    if (type.size() < 2) return Result(code::kShortDeviceType, type);
    return Scan{0, type};
}

// Returns the label in pattern form. Wildcards may also stand before the opening quote and are put
// in front of the quoted text: "*'a_1'" becomes "%A#1".
Scan Parser::ScanObjectLabel() {
    SkipBlanks();
    std::string label;
    bool opened = false;
    while (!AtEnd() && !opened) {
        const unsigned char c = Peek();
        if (IsBlank(c)) {
            ++pos_;
        } else if (c == '{') {
            pos_ = SkipComment(t_, pos_);
        } else if (c == '\'') {
            ++pos_;
            opened = true;
        } else if (c == '*') {
            label += '%';
            ++pos_;
        } else if (c == '_') {
            label += '#';
            ++pos_;
        } else if (c == ',' || c == ':' || c == ';') {
            return Result(code::kAbsent, label);
        } else {
            return Result(code::kInvalidCharacter, label);
        }
    }
    if (!opened) return Result(code::kInvalidCharacter, label);
    // Set by characters inside the quotes alone, so "*''" is still refused as empty although
    // `label` already holds "%".
    bool any = false;
    while (!AtEnd()) {
        const unsigned char c = Peek();
        if (c == '\'') {
            ++pos_;
            if (!any) return Result(code::kEmptyText, label);
            return Scan{0, label};
        }
        // A brace opens a comment even between the quotes. Blanks are not accepted there, and
        // neither is a "%", which is the pattern's own sign for "*".
        if (c == '{') {
            pos_ = SkipComment(t_, pos_);
        } else if (c >= '!' && c <= '~' && c != '%' && c != '}') {
            label += c == '*' ? '%' : c == '_' ? '#' : AsciiUpper(static_cast<char>(c));
            any = true;
            ++pos_;
        } else {
            return Result(code::kInvalidCharacter, label);
        }
    }
    return Result(code::kInvalidCharacter, label);
}

// The end of the text has its own code here, apart from a wrong character, whose printable form
// goes into the token for the message.
Scan Parser::ScanColon() {
    SkipBlanks();
    if (AtEnd()) return Result(code::kTextEndsBeforeColon, "");
    if (Peek() == ':') {
        ++pos_;
        return Scan{};
    }
    return Result(code::kInvalidCharacter, ShowChar(Peek()));
}

// The priority is optional, and its absence is a success with an empty token, not kAbsent. A
// leading "-" is what announces it.
Scan Parser::ScanPriority() {
    SkipBlanks();
    if (AtEnd()) return Scan{};
    const unsigned char first = Peek();
    if (first != '-') {
        // These characters can start or end what follows a left-out priority, so they stay unread
        // for the next scanner.
        if (IsAsciiLetter(first) || IsDigit(first) || first == '\'' || first == ',' || first == ';')
            return Scan{};
        return Result(code::kInvalidCharacter, ShowChar(first));
    }
    ++pos_;
    std::string word;
    while (!AtEnd()) {
        const unsigned char c = Peek();
        if (IsAsciiLetter(c) || IsDigit(c)) {
            word += AsciiUpper(static_cast<char>(c));
            ++pos_;
        } else if (c == '{') {
            pos_ = SkipComment(t_, pos_);
        } else if (IsBlank(c)) {
            // A blank ends the word even when nothing has been read: "-HIGH" is accepted, while "-
            // HIGH" leaves an empty word and is refused with 350.
            ++pos_;
            break;
        } else if (c == ',' || c == ';') {
            break;
        } else {
            return Result(code::kInvalidCharacter, word);
        }
    }
    for (const char* p : {"LATCH", "LOW", "SET", "MEDIUM", "HIGH"})
        if (word == p) return Scan{0, word};
    return Result(code::kBadPriority, word);
}

// Code 0 is TO and 1 is FROM, so a caller that needs TO can test for zero.
Scan Parser::ScanToFrom() {
    SkipBlanks();
    if (KeywordHere("TO")) {
        pos_ += 2;
        return Scan{0, "TO"};
    }
    if (KeywordHere("FROM")) {
        pos_ += 4;
        return Scan{1, "FROM"};
    }
    return Result(code::kInvalidCharacter, AtEnd() ? std::string() : ShowChar(Peek()));
}

Scan Parser::ScanRouteKeyword() {
    SkipBlanks();
    if (KeywordHere("ROUTE")) {
        pos_ += 5;
        return Scan{};
    }
    return Result(code::kInvalidCharacter, AtEnd() ? std::string() : ShowChar(Peek()));
}

// Reads plain digits, or with `time` up to three parts joined by colons. The value is returned as
// written, leading zeros included. A blank behind it is consumed, a comma or semicolon is left for
// ScanClauseEnd.
Scan Parser::ScanValue(bool time) {
    SkipBlanks();
    std::string value;
    int digitsInPart = 0;
    int colons = 0;
    while (!AtEnd()) {
        const unsigned char c = Peek();
        if (IsDigit(c)) {
            value += static_cast<char>(c);
            ++digitsInPart;
            ++pos_;
        } else if (time && c == ':') {
            // A part before a colon has one or two digits, and a third colon is refused. "1:30:00"
            // passes with one and then two digits at its colons; "123:00" and "1::30" stop here.
            if (digitsInPart < 1 || digitsInPart > 2 || colons == 2)
                return Result(code::kInvalidCharacter, value);
            ++colons;
            digitsInPart = 0;
            value += ':';
            ++pos_;
        } else if (c == '{') {
            pos_ = SkipComment(t_, pos_);
        } else if (IsBlank(c) || c == ',' || c == ';') {
            // The last part needs a digit as well, so "12:" is refused.
            if (digitsInPart == 0) return Result(code::kInvalidCharacter, value);
            if (IsBlank(c)) ++pos_;
            return Scan{0, value};
        } else {
            return Result(code::kInvalidCharacter, value);
        }
    }
    if (digitsInPart == 0) return Result(code::kInvalidCharacter, value);
    return Scan{0, value};
}

// Code 1 is a comma, with another clause to come, and 0 is the semicolon that ends the rule.
Scan Parser::ScanClauseEnd() {
    SkipBlanks();
    if (AtEnd()) return Result(code::kInvalidCharacter, "");
    const unsigned char c = Peek();
    if (c == ',' || c == ';') {
        ++pos_;
        return Scan{c == ',' ? 1 : 0, std::string(1, static_cast<char>(c))};
    }
    return Result(code::kInvalidCharacter, ShowChar(c));
}

Scan Parser::ScanSendMessage() {
    // A "MSG " or "MESSAGE " keyword before the first double quote: reading goes on behind it.
    const std::size_t quote = t_.find('"', pos_);
    // The search stops at the first double quote so that the word "MSG " inside the message itself
    // is not taken for the keyword.
    const std::size_t regionEnd = quote == std::string_view::npos ? t_.size() : quote;
    const std::string region = helper::UpperAscii(t_.substr(pos_, regionEnd - pos_));
    std::size_t best = std::string::npos, bestLength = 0;
    // The earlier of the two keywords counts, and the blank is part of each, so MSG directly
    // followed by a quote is not recognised. For ` MESSAGE "FIRE"` the keyword is found at 1 with
    // length 8, and pos_ moves on by 9 to the quote.
    for (std::string_view keyword : {std::string_view("MSG "), std::string_view("MESSAGE ")}) {
        const std::size_t at = region.find(keyword);
        if (at != std::string::npos && at < best) {
            best = at;
            bestLength = keyword.size();
        }
    }
    if (best != std::string::npos) pos_ += best + bestLength;
    bool opened = false;
    while (!AtEnd() && !opened) {
        const unsigned char c = Peek();
        if (IsBlank(c))
            ++pos_;
        else if (c == '{')
            pos_ = SkipComment(t_, pos_);
        else if (c == '"') {
            ++pos_;
            opened = true;
        } else
            return Result(code::kInvalidCharacter, "");
    }
    if (!opened) return Result(code::kInvalidCharacter, "");
    std::string text;
    while (!AtEnd()) {
        const unsigned char c = Peek();
        if (c == '"') {
            ++pos_;
            if (text.empty()) return Result(code::kEmptyText, text);
            return Scan{0, text};
        }
        // Braces cut a comment out of the message text too. Apart from that the text is printable
        // ASCII with plain spaces, in the case it was written; a tab or line end inside the quotes
        // is refused.
        if (c == '{') {
            pos_ = SkipComment(t_, pos_);
        } else if (c == ' ' || c == '!' || (c >= '#' && c <= '~' && c != '}')) {
            text += static_cast<char>(c);
            ++pos_;
        } else {
            return Result(code::kInvalidCharacter, text);
        }
    }
    return Result(code::kInvalidCharacter, text);
}

// Supplies the clause's text for error messages. It stops at the first comma or semicolon, even
// one inside quotes, and leaves pos_ alone.
std::string Parser::ClauseTextFrom(std::size_t start) const {
    std::size_t end = start;
    while (end < t_.size() && t_[end] != ',' && t_[end] != ';') ++end;
    return std::string(t_.substr(start, end - start));
}

// The priority keyword as a word of its own further on in the clause: behind a blank and before no
// letter, outside quoted labels, message texts and comments (a confirmation list named 'PRIMARY' holds
// no keyword).
bool Parser::PriorityKeywordLaterInClause() const {
    for (std::size_t i = pos_; i < t_.size();) {
        const unsigned char c = static_cast<unsigned char>(t_[i]);
        if (c == ',' || c == ';') return false;
        if (c == '{') {
            i = SkipComment(t_, i);
            continue;
        }
        if (c == '\'' || c == '"') {
            const std::size_t close = t_.find(static_cast<char>(c), i + 1);
            // Without a closing quote the rest cannot be told apart from quoted text, so no
            // keyword is reported.
            if (close == std::string_view::npos) return false;
            i = close + 1;
            continue;
        }
        // The place at pos_ itself is left out because ScanSendPriority has already tried it. "X
        // PRI5" counts, since a digit may follow; "XPRI 5" does not, for want of a blank before
        // the keyword.
        if (i > pos_ && IsBlank(static_cast<unsigned char>(t_[i - 1])))
            for (std::string_view keyword : {std::string_view("PRIORITY"), std::string_view("PRI")})
                if (i + keyword.size() <= t_.size() &&
                    helper::EqualsNoCase(t_.substr(i, keyword.size()), keyword) &&
                    (i + keyword.size() == t_.size() ||
                     !IsAsciiLetter(static_cast<unsigned char>(t_[i + keyword.size()]))))
                    return true;
        ++i;
    }
    return false;
}

// The keyword is taken where the clause goes on, after blanks; found only further on, it is out of
// its place.
Scan Parser::ScanSendPriority() {
    SkipBlanks();
    const std::size_t start = pos_;
    std::size_t length = 0;
    // The longer keyword is tried first: PRI also fits the start of PRIORITY and would leave
    // "ORITY" where ScanValue expects digits.
    if (KeywordHere("PRIORITY"))
        length = 8;
    else if (KeywordHere("PRI"))
        length = 3;
    else if (PriorityKeywordLaterInClause()) {
        // Text before the keyword, or a priority after the confirmation: refused with the clause, the
        // first character that stands in the way marked.
        errPos_ = start;
        return Scan{code::kInvalidCharacter, ClauseTextFrom(start)};
    } else
        return Scan{code::kAbsent, ""};
    pos_ += length;
    const Scan v = ScanValue(false);
    // The order of the tests matters: a zero code guarantees at least one digit, and the length
    // limit keeps std::stoi within range. Values from 1 to 255 pass; "0", "256" and "0001" are
    // refused.
    if (v.code != 0 || v.token.size() > 3 || std::stoi(v.token) < 1 || std::stoi(v.token) > 255) {
        errPos_ = pos_;
        return Scan{code::kInvalidCharacter, ClauseTextFrom(start)};
    }
    // Scales the user's number to the stored one: 1 becomes 257, 200 becomes 51400 and 255 becomes
    // 65535.
    return Scan{0, std::to_string(257 * std::stoi(v.token))};
}

// A missing keyword and a missing label must stay apart. Without CONFIRM or CNF the clause goes on
// with kNoKeyword, but "CNF;" gives kAbsent from the label scan, which the caller refuses.
Scan Parser::ScanConfirmClause() {
    SkipBlanks();
    const std::size_t start = pos_;
    std::size_t length = 0;
    if (KeywordHere("CONFIRM"))
        length = 7;
    else if (KeywordHere("CNF"))
        length = 3;
    else
        return Scan{kNoKeyword, ""};
    pos_ += length;
    const Scan label = ScanObjectLabel();
    // The token becomes the clause text for the message; the error place stays where
    // ScanObjectLabel noted it.
    if (label.code != 0) return Scan{label.code, ClauseTextFrom(start)};
    return label;
}

// Reads the operands in the order the text must have them, by the clause's syntax number. The slot
// numbers do not follow that order: slot 3 takes the priority, and what slots 0 to 2 hold depends
// on the syntax. `n` counts clauses from 1 and serves the messages.
void Parser::ReadOperands(Clause& clause, const ParsedRule& rule, int n) {
    const std::string forRule = "for Rule [" + rule.label + "](" + std::to_string(n) + ")";
    const std::string suffix = " " + forRule;
    auto priority = [&] {
        const Scan p = ScanPriority();
        if (p.code != 0) Fail(p.code, "Invalid Output Priority " + p.token + "\r" + forRule);
        clause.operand[3] = p.token;
    };
    auto requiredLabel = [&](int slot, const std::string& what) {
        const Scan o = ScanObjectLabel();
        if (o.code != 0)
            Fail(o.code, "Invalid Output " + what + " Label (" + ShowLabel(o.token) + ")" + suffix);
        clause.operand[static_cast<std::size_t>(slot)] = o.token;
    };
    // Type and label are each optional, but one of them must be there.
    auto deviceAndLabel = [&] {
        const Scan d = ScanDeviceType();
        if (d.code != 0 && d.code != code::kAbsent)
            Fail(d.code, "Invalid Output Device Type (" + d.token + ")" + suffix);
        if (d.code == 0) clause.operand[0] = d.token;
        const Scan o = ScanObjectLabel();
        // "SMOKE," passes with the type alone and "'A1'," with the label alone. A bare "," has
        // neither, so the absent label becomes an error.
        const bool required = d.code != 0;
        if (o.code != 0 && (required || o.code != code::kAbsent))
            Fail(o.code, "Invalid Output Object Label (" + ShowLabel(o.token) + ")" + suffix);
        if (o.code == 0) clause.operand[1] = o.token;
    };
    auto value = [&](int slot, bool time, const std::string& message) {
        const Scan v = ScanValue(time);
        if (v.code != 0) Fail(v.code, message + " (" + v.token + ")" + suffix);
        clause.operand[static_cast<std::size_t>(slot)] = v.token;
    };
    switch (clause.syntax) {
        case 1:
            deviceAndLabel();
            break;
        // Accepts two forms, 'A' TO 'C' and 'A' FROM 'B' TO 'C', each with an optional priority in
        // front. A, B and C go to slots 0, 1 and 2, and slot 1 is left unset in the short form.
        case 2: {
            priority();
            requiredLabel(0, "Message");
            const Scan tf = ScanToFrom();
            if (tf.code != 0 && tf.code != 1) Fail(tf.code, "Invalid To or From " + forRule);
            if (tf.code == 1) {
                requiredLabel(1, "Heb");
                const Scan to = ScanToFrom();
                // A second FROM is refused here too. It carries code 1, which is no error number,
                // so 300 is reported instead.
                if (to.code != 0) Fail(code::kInvalidCharacter, "Invalid To " + forRule);
            }
            requiredLabel(2, "Channel");
            break;
        }
        // The first label goes to slot 1, not slot 0, and FROM is not accepted.
        case 3: {
            priority();
            requiredLabel(1, "AMP");
            const Scan to = ScanToFrom();
            if (to.code != 0) Fail(code::kInvalidCharacter, "Invalid To " + forRule);
            requiredLabel(2, "Channel");
            break;
        }
        case 4:
            value(0, false, "Invalid Output Value");
            break;
        case 5:
            requiredLabel(0, "Routing or Cabinet");
            break;
        // Both parts may be left out, so the command alone is a complete clause.
        case 6: {
            priority();
            const Scan o = ScanObjectLabel();
            if (o.code != 0 && o.code != code::kAbsent)
                Fail(o.code, "Invalid Output Object Label (" + ShowLabel(o.token) + ")" + suffix);
            if (o.code == 0) clause.operand[1] = o.token;
            break;
        }
        // Takes no operands; the comma or semicolon must follow the command.
        case 7:
            break;
        // "'N1' ROUTE 5" puts N1 in slot 0 and 5 in slot 1.
        case 8: {
            requiredLabel(0, "Object");
            const Scan route = ScanRouteKeyword();
            if (route.code != 0) Fail(route.code, "Missing keyword \"Route\" " + forRule);
            const Scan v = ScanValue(false);
            if (v.code != 0)
                Fail(v.code, "Invalid Output Route (" + ShowLabel(clause.operand[0]) + ")" + suffix);
            clause.operand[1] = v.token;
            break;
        }
        // The operands of syntax 1 with an optional priority before them.
        case 9:
            priority();
            deviceAndLabel();
            break;
        case 10:
            value(0, true, "Invalid Time Format Or Value");
            break;
        // The text gives account, message, priority and confirmation in this order, and they go to
        // slots 1, 0, 3 and 2. The last two are optional.
        case 11: {
            const Scan account = ScanObjectLabel();
            if (account.code != 0)
                Fail(account.code, "Invalid Parlon Account Object Label (" + account.token + ")" + suffix);
            clause.operand[1] = account.token;
            const Scan message = ScanSendMessage();
            if (message.code != 0)
                Fail(message.code, "Invalid Send Message Format (" + message.token + ")" + suffix);
            clause.operand[0] = message.token;
            const Scan sendPriority = ScanSendPriority();
            if (sendPriority.code != 0 && sendPriority.code != code::kAbsent)
                Fail(sendPriority.code, "Invalid Send Priority Clause(" + sendPriority.token + ")" + suffix);
            // The default depends on the rule's event word, which Parse stores before it reads any
            // clause.
            clause.operand[3] =
                sendPriority.code == 0 ? sendPriority.token : kw_.DefaultSendPriority(rule.eventWord);
            const Scan confirm = ScanConfirmClause();
            if (confirm.code != 0 && confirm.code != kNoKeyword)
                Fail(confirm.code,
                     "Invalid Send Confirmation CommandList Clause (" + confirm.token + ")" + suffix);
            if (confirm.code == 0) clause.operand[2] = confirm.token;
            break;
        }
        case 12:
            value(0, false, "Invalid System Command Value");
            requiredLabel(1, "Routing or Cabinet");
            break;
        // Not reached from Parse, which refuses syntax numbers outside 1 to 12 before the call.
        default:
            break;
    }
}

// Fills `rule` as it reads, so after a failure it holds the parts read before the error. It
// expects a fresh object: clauses are appended, and optional fields are set when present but not
// cleared.
void Parser::Parse(ParsedRule& rule) {
    const LabelScan label = ScanRuleLabel(t_, 0);
    if (label.code != 0) {
        // ScanRuleLabel works outside the parser and does not set errPos_, so its own end offset
        // is copied.
        errPos_ = label.end;
        Fail(label.code, "Invalid Rule Label : [" + label.label + "]");
    }
    pos_ = label.end;
    rule.label = label.label;
    const std::string& L = rule.label;

    // ScanWord accepts a sign on the event word as well; here it has no effect.
    Modifier ignored = Modifier::None;
    const Scan event = ScanWord(ignored);
    if (event.code != 0)
        Fail(event.code, "Invalid Input Event Type (" + event.token + ") for Rule [" + L + "]");
    rule.eventWord = event.token;
    // ACK counts anywhere in the word, not just at its end.
    rule.acknowledge = rule.eventWord.find("ACK") != std::string::npos;
    rule.inputSyntax = kw_.InputSyntax(rule.eventWord);
    if (rule.inputSyntax == -1) {
        errPos_ = pos_;
        // An event word the library does not know marks no character of the text.
        throw ParseFailure{code::kShortWord,
                           "Invalid Event Type (" + rule.eventWord + ") specified for Rule [" + L + "]",
                           errPos_, false};
    }
    // Other syntaxes take no operand, so the colon has to follow the event word directly, apart
    // from blanks and comments.
    if (rule.inputSyntax == 1) {
        const Scan type = ScanDeviceType();
        if (type.code != 0 && type.code != code::kAbsent)
            Fail(type.code, "Invalid Input Device Type (" + type.token + ") for Rule [" + L + "]");
        if (type.code == 0) rule.deviceType = type.token;
        const Scan object = ScanObjectLabel();
        // With no device type the label is required; "SMOKE:" is enough without one.
        if (rule.deviceType.empty() && object.code != 0)
            Fail(object.code,
                 "Invalid Input Object Label (" + ShowLabel(object.token) + ") for Rule [" + L + "]");
        if (object.code == 0) rule.objectLabel = object.token;
    }
    const Scan colon = ScanColon();
    if (colon.code != 0)
        Fail(colon.code, "Was expecting a Colon Separator for Rule [" + L + "]but encountered a (" +
                             colon.token + ") instead.");

    for (int n = 1;; ++n) {
        Clause clause;
        const Scan command = ScanWord(clause.modifier);
        if (command.code != 0)
            Fail(command.code, "Invalid Output Command (" + command.token + ") for Rule [" + L + "](" +
                                   std::to_string(n) + ")");
        clause.command = command.token;
        // A sign on a delay command chooses the command itself and does not stay as a modifier.
        // "+DELAY" becomes DELAYACTIVATE and "-DLY" becomes DELAYRESTORE, while a longer word such
        // as DELAY00 keeps its name and just loses the sign.
        if (clause.modifier != Modifier::None && (clause.command.find("DELAY") != std::string::npos ||
                                                  clause.command.find("DLY") != std::string::npos)) {
            if (clause.command == "DELAY" || clause.command == "DLY")
                clause.command = clause.modifier == Modifier::Plus ? "DELAYACTIVATE" : "DELAYRESTORE";
            clause.modifier = Modifier::None;
        }
        clause.syntax = kw_.CommandSyntax(clause.command);
        // Covers both the -1 of an unknown word and a table value for which ReadOperands has no
        // case. The scan itself succeeded, so the error place is set by hand.
        if (clause.syntax < 1 || clause.syntax > 12) {
            errPos_ = pos_;
            Fail(code::kUnknownCommand, "Invalid Output Command (" + clause.command + ") for Rule [" + L +
                                            "](" + std::to_string(n) + ")");
        }
        ReadOperands(clause, rule, n);
        rule.clauses.push_back(std::move(clause));
        const Scan end = ScanClauseEnd();
        if (end.code == code::kInvalidCharacter)
            Fail(end.code, "Was expecting a Comma or Semi-Colon but encountered (" + end.token +
                               ") instead.  Rule [" + L + "](" + std::to_string(n) + ")");
        // Parsing ends at the first semicolon between clauses; text behind it is not looked at.
        if (end.code == 0) return;
        // Checked after a comma, so 32 clauses are allowed when the last one ends with ";". A
        // comma behind the 32nd is refused before a 33rd is read.
        if (n == kMaxClauses) {
            errPos_ = pos_;
            Fail(code::kTooManyClauses, "Rule [" + L + "] exceeds maximum number of output clauses!");
        }
    }
}

}  // namespace

// Gives a parse error back as data, with the partly filled rule beside it. Exceptions of other
// types, such as one from the keyword source, pass through.
ParseOutcome TryParseRule(std::string_view ruleText, const IRuleKeywords& keywords) {
    ParseOutcome outcome;
    Parser parser(ruleText, keywords);
    try {
        parser.Parse(outcome.rule);
    } catch (const ParseFailure& failure) {
        // The line is 0, for unknown, because the parser sees the rule text and not the file.
        outcome.error = Diagnostic{failure.code, failure.message, failure.position, 0, failure.marked};
    }
    return outcome;
}

// The throwing form of TryParseRule. `rule` is replaced before the error is raised, so the
// caller's object then holds the part that was read. On success the result is at least 1, since a
// rule cannot end before its first clause.
int ParseRule(std::string_view ruleText, const IRuleKeywords& keywords, ParsedRule& rule) {
    ParseOutcome outcome = TryParseRule(ruleText, keywords);
    rule = std::move(outcome.rule);
    if (outcome.error) RaiseRuleError(outcome.error->code, outcome.error->message);
    return static_cast<int>(rule.clauses.size());
}

}  // namespace qor::rules
