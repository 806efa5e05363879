#include "platform/db/Filter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/db/Errors.h"
#include "platform/helper/AsciiText.h"

namespace qor::db {

namespace {

// Parentheses and NOTs nest at most this deep. Real filters nest two or three levels; the bound keeps
// the SQL within what SQLite's parser takes (its stack holds about a hundred entries, and each level
// of alternating AND, OR and NOT costs it up to three or four).
constexpr int kMaxDepth = 20;

enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

std::string_view OpSql(Op op) {
    switch (op) {
        case Op::Eq:
            return "=";
        case Op::Ne:
            return "<>";
        case Op::Lt:
            return "<";
        case Op::Gt:
            return ">";
        case Op::Le:
            return "<=";
        case Op::Ge:
            return ">=";
    }
    return "=";
}

// "5 < [X]" reads as "[X] > 5".
Op Mirror(Op op) {
    switch (op) {
        case Op::Lt:
            return Op::Gt;
        case Op::Gt:
            return Op::Lt;
        case Op::Le:
            return Op::Ge;
        case Op::Ge:
            return Op::Le;
        default:
            return op;
    }
}

// How the empty text compares with `v` under `op`; the same with and without NOCASE.
bool EmptyTextMatches(Op op, bool vEmpty) {
    switch (op) {
        case Op::Eq:
            return vEmpty;
        case Op::Ne:
            return !vEmpty;
        case Op::Lt:
            return !vEmpty;
        case Op::Gt:
            return false;
        case Op::Le:
            return true;
        case Op::Ge:
            return vEmpty;
    }
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that end a bare word: operators, parentheses, brackets and quotes.
bool IsDelimiter(char c) {
    return c == '=' || c == '<' || c == '>' || c == '!' || c == '(' || c == ')' || c == '[' || c == ']' ||
           c == '\'' || c == '"';
}

// Characters that continue a keyword or a number, so that "ANDY" is no AND and "12ab" no number.
bool IsIdentChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || IsDigit(c) || c == '_' || u >= 0x80;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A number as the filter grammar writes it: [+-] digits [. digits] [e [+-] digits], at least one digit.
// Returns the length of the longest such prefix, 0 when there is none.
std::size_t ScanNumber(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && IsDigit(s[j])) {
            while (j < s.size() && IsDigit(s[j])) ++j;
            i = j;
        }
    }
    return i;
}

// The value of a number text for a column of integer or real storage; nullopt when it is none.
std::optional<Value> NumberValue(std::string_view text, bool integerStorage) {
    text = Trim(text);
    if (text.empty() || ScanNumber(text) != text.size()) return std::nullopt;
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    bool integral = digits.find_first_of(".eE") == std::string_view::npos;
    if (integerStorage && integral) {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(first, last, v);
        if (ec == std::errc() && p == last) return Value(v);
        // Beyond 64 bits: compared as floating point, which no stored integer can equal.
    }
    double d = 0;
    auto [p, ec] = std::from_chars(first, last, d);
    if (ec != std::errc() || p != last || !std::isfinite(d)) return std::nullopt;
    return Value(d);
}

bool ParseDigits(std::string_view s, std::size_t minLen, std::size_t maxLen, int& out) {
    if (s.size() < minLen || s.size() > maxLen) return false;
    for (char c : s)
        if (!IsDigit(c)) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// "YYYY-MM-DD" or the old engine's "m/d/yyyy".
std::optional<Date> ParseDateLiteral(std::string_view s) {
    s = Trim(s);
    if (auto d = Date::Parse(s)) return d;
    auto slash1 = s.find('/');
    if (slash1 == std::string_view::npos) return std::nullopt;
    auto slash2 = s.find('/', slash1 + 1);
    if (slash2 == std::string_view::npos) return std::nullopt;
    Date d;
    if (!ParseDigits(s.substr(0, slash1), 1, 2, d.month) ||
        !ParseDigits(s.substr(slash1 + 1, slash2 - slash1 - 1), 1, 2, d.day) ||
        !ParseDigits(s.substr(slash2 + 1), 4, 4, d.year) || !d.Valid())
        return std::nullopt;
    return d;
}

// "H:MM", "H:MM:SS", "H:MM:SS.mmm" (one to three fraction digits), each with an optional AM/PM.
std::optional<Time> ParseTimeLiteral(std::string_view s) {
    s = Trim(s);
    int pm = -1;  // -1: 24-hour form
    if (s.size() >= 2) {
        std::string suffix = helper::UpperAscii(s.substr(s.size() - 2));
        if (suffix == "AM" || suffix == "PM") {
            pm = suffix == "PM" ? 1 : 0;
            s = Trim(s.substr(0, s.size() - 2));
        }
    }
    Time t;
    auto colon1 = s.find(':');
    if (colon1 == std::string_view::npos || !ParseDigits(s.substr(0, colon1), 1, 2, t.hour))
        return std::nullopt;
    std::string_view rest = s.substr(colon1 + 1);
    auto colon2 = rest.find(':');
    if (!ParseDigits(rest.substr(0, colon2), 2, 2, t.minute)) return std::nullopt;
    if (colon2 != std::string_view::npos) {
        rest = rest.substr(colon2 + 1);
        auto dot = rest.find('.');
        if (!ParseDigits(rest.substr(0, dot), 2, 2, t.second)) return std::nullopt;
        if (dot != std::string_view::npos) {
            std::string_view frac = rest.substr(dot + 1);
            if (!ParseDigits(frac, 1, 3, t.msec)) return std::nullopt;
            for (std::size_t i = frac.size(); i < 3; ++i) t.msec *= 10;
        }
    }
    if (pm >= 0) {
        if (t.hour < 1 || t.hour > 12) return std::nullopt;
        t.hour = t.hour % 12 + (pm == 1 ? 12 : 0);
    }
    if (!t.Valid()) return std::nullopt;
    return t;
}

// A date, optionally followed by a blank (or ISO's 'T') and a time.
std::optional<TimeStamp> ParseTimeStampLiteral(std::string_view s) {
    s = Trim(s);
    std::size_t split = s.find(' ');
    if (split == std::string_view::npos && s.size() > 10 && s[10] == 'T') split = 10;
    auto d = ParseDateLiteral(s.substr(0, split));
    if (!d) return std::nullopt;
    if (split == std::string_view::npos) return TimeStamp{*d, Time{}};
    auto t = ParseTimeLiteral(s.substr(split + 1));
    if (!t) return std::nullopt;
    return TimeStamp{*d, *t};
}

bool IsTextLike(FieldType type) {
    return type == FieldType::Alpha || type == FieldType::Memo || type == FieldType::FmtMemo;
}

struct Literal {
    enum class Kind { Text, Number, True, False, Null } kind = Kind::Text;
    std::string text;  // the content of a quoted text, the spelling of a number
    std::size_t pos = 0;
    bool wildcard = false;  // a text whose last quoted part ends in '*'
};

struct Word {
    std::size_t begin = 0, end = 0;
};

// The condition as a tree, so that the SQL carries only the parentheses that precedence needs: SQLite's
// parser refuses text nested about a hundred levels deep, and its expressions a thousand.
// Each atom keeps its own bound values, which are collected in the order the SQL text gives them.
struct Node {
    enum class Kind { Atom, Not, And, Or } kind = Kind::Atom;
    std::string sql;             // Atom: a comparison that binds tighter than NOT
    std::vector<Node> children;  // Not: one; And, Or: two or more
    std::vector<Value> binds;    // Atom: the values of its '?' parameters
    std::string equalColumn;     // Atom: the column, when it is exactly "<column> = ?"
};

// Alternatives that compare one column for equality become one IN list: SQLite's planner examines the
// terms of an OR chain pair by pair, so a generated list of thousands of alternatives would take it
// seconds to prepare, and a list is one look-up per row instead of thousands of comparisons.
void MergeEqualities(std::vector<Node>& terms) {
    std::vector<Node> out;
    std::vector<std::pair<std::string, std::size_t>> lists;  // column -> index in out
    for (auto& t : terms) {
        if (t.kind != Node::Kind::Atom || t.equalColumn.empty()) {
            out.push_back(std::move(t));
            continue;
        }
        auto it =
            std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first == t.equalColumn; });
        if (it == lists.end()) {
            lists.emplace_back(t.equalColumn, out.size());
            out.push_back(std::move(t));
            continue;
        }
        Node& list = out[it->second];
        list.binds.push_back(std::move(t.binds.front()));
    }
    for (auto& [column, index] : lists) {
        Node& list = out[index];
        if (list.binds.size() < 2) continue;
        std::string sql = column + " IN (?";
        for (std::size_t i = 1; i < list.binds.size(); ++i) sql += ", ?";
        list.sql = sql + ")";
        list.equalColumn.clear();
    }
    terms = std::move(out);
}

// A chain longer than this is split into parenthesized groups, so that a generated list of thousands
// of alternatives neither nests deep nor makes one long left-leaning expression.
constexpr std::size_t kChainGroup = 16;

void Emit(const Node& n, std::string& sql, std::vector<Value>& binds);

void EmitChain(const std::vector<Node>& terms, std::size_t lo, std::size_t hi, Node::Kind kind,
               std::string& sql, std::vector<Value>& binds) {
    std::string_view joiner = kind == Node::Kind::And ? " AND " : " OR ";
    std::size_t count = hi - lo;
    std::size_t group = count <= kChainGroup ? 1 : (count + kChainGroup - 1) / kChainGroup;
    for (std::size_t i = lo; i < hi; i += group) {
        if (i > lo) sql += joiner;
        std::size_t end = std::min(hi, i + group);
        if (end - i > 1) {
            sql += '(';
            EmitChain(terms, i, end, kind, sql, binds);
            sql += ')';
        } else if (kind == Node::Kind::And && terms[i].kind == Node::Kind::Or) {
            sql += '(';
            Emit(terms[i], sql, binds);
            sql += ')';
        } else {
            Emit(terms[i], sql, binds);
        }
    }
}

void Emit(const Node& n, std::string& sql, std::vector<Value>& binds) {
    switch (n.kind) {
        case Node::Kind::Atom:
            sql += n.sql;
            binds.insert(binds.end(), n.binds.begin(), n.binds.end());
            return;
        case Node::Kind::Not: {
            const Node& c = n.children.front();
            bool group = c.kind == Node::Kind::And || c.kind == Node::Kind::Or;
            sql += group ? "NOT (" : "NOT ";
            Emit(c, sql, binds);
            if (group) sql += ')';
            return;
        }
        default:
            EmitChain(n.children, 0, n.children.size(), n.kind, sql, binds);
    }
}

class Parser {
  public:
    Parser(std::string_view text, const TableDef& table, const FilterOptions& options)
        : text_(text), table_(table), options_(options) {}

    CompiledFilter Compile() {
        SkipBlanks();
        if (AtEnd()) return {"1", {}};
        Node root = ParseOr();
        SkipBlanks();
        if (!AtEnd()) {
            if (Peek() == ')') SyntaxError(pos_, "')' without a matching '('");
            SyntaxError(pos_, "expected AND, OR or the end of the filter");
        }
        CompiledFilter out;
        Emit(root, out.sql, out.binds);
        return out;
    }

  private:
    // ---- errors ----

    [[noreturn]] void Fail(const std::string& message) const {
        throw EFilterError(table_.name, "Filter \"" + std::string(text_) + "\": " + message);
    }

    [[noreturn]] void SyntaxError(std::size_t pos, const std::string& message) const {
        Fail("syntax error at position " + std::to_string(pos + 1) + ": " + message);
    }

    [[noreturn]] void UnknownField(std::string_view name) const {
        Fail("unknown field \"" + std::string(name) + "\"");
    }

    [[noreturn]] void Mismatch(const Literal& lit, const FieldDef& field, std::string_view what) const {
        std::string shown = lit.kind == Literal::Kind::True    ? "TRUE"
                            : lit.kind == Literal::Kind::False ? "FALSE"
                            : lit.kind == Literal::Kind::Null  ? "NULL"
                                                               : "\"" + lit.text + "\"";
        Fail(shown + " at position " + std::to_string(lit.pos + 1) + " is not " + std::string(what) +
             " for field \"" + field.name + "\"");
    }

    // ---- scanning ----

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

    void SkipBlanks() {
        while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
    }

    std::size_t SkipBlanksFrom(std::size_t p) const {
        while (p < text_.size() && IsBlank(text_[p])) ++p;
        return p;
    }

    // A keyword at `p`, whole word, without regard to case.
    bool KeywordAt(std::size_t p, std::string_view keyword) const {
        if (p + keyword.size() > text_.size()) return false;
        if (!helper::EqualsNoCase(text_.substr(p, keyword.size()), keyword)) return false;
        return p + keyword.size() == text_.size() || !IsIdentChar(text_[p + keyword.size()]);
    }

    bool AcceptKeyword(std::string_view keyword) {
        SkipBlanks();
        if (!KeywordAt(pos_, keyword)) return false;
        pos_ += keyword.size();
        return true;
    }

    void Enter(std::size_t at) {
        if (++depth_ > kMaxDepth)
            SyntaxError(at,
                        "parentheses and NOTs nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }

    // The blank-separated words from `p` up to the next operator, parenthesis, bracket, quote or the end;
    // `after` is where that stop lies.
    std::vector<Word> ScanWords(std::size_t p, std::size_t& after) const {
        std::vector<Word> words;
        for (;;) {
            p = SkipBlanksFrom(p);
            if (p >= text_.size() || IsDelimiter(text_[p])) break;
            Word w{p, p};
            while (w.end < text_.size() && !IsBlank(text_[w.end]) && !IsDelimiter(text_[w.end])) ++w.end;
            words.push_back(w);
            p = w.end;
        }
        after = p;
        return words;
    }

    std::string_view Span(const std::vector<Word>& words, std::size_t count) const {
        if (count == 0) return {};
        return text_.substr(words[0].begin, words[count - 1].end - words[0].begin);
    }

    struct BareName {
        const FieldDef* field = nullptr;
        std::size_t end = 0;     // where parsing goes on when `field` is set
        std::string_view shown;  // the name an error reports when it is not
    };

    // A bare field name before an operator or IS. It may hold blanks, and "Is Selected Flag" is a name,
    // so every place where the name could end is tried against the table's fields.
    BareName ResolveLeftName(std::size_t p) const {
        std::size_t after = 0;
        auto words = ScanWords(p, after);
        BareName r;
        r.shown = Span(words, words.size());
        bool opFollows =
            after < text_.size() && std::string_view("=<>!").find(text_[after]) != std::string_view::npos;
        if (opFollows && !words.empty()) {
            if (auto f = table_.FindField(Trim(Span(words, words.size())))) return {f, after, {}};
        }
        bool firstIs = true;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (!helper::EqualsNoCase(text_.substr(words[i].begin, words[i].end - words[i].begin), "IS"))
                continue;
            if (firstIs) r.shown = Span(words, i);
            firstIs = false;
            if (auto f = table_.FindField(Span(words, i))) return {f, words[i].begin, {}};
        }
        return r;
    }

    // A bare field name after a literal and its operator: the longest run of words that names a field.
    BareName ResolveRightName(std::size_t p) const {
        std::size_t after = 0;
        auto words = ScanWords(p, after);
        for (std::size_t k = words.size(); k > 0; --k) {
            if (auto f = table_.FindField(Span(words, k)))
                return {f, k == words.size() ? after : words[k].begin, {}};
        }
        BareName r;
        r.shown = Span(words, words.size());
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (KeywordAt(words[i].begin, "AND") || KeywordAt(words[i].begin, "OR")) {
                r.shown = Span(words, i);
                break;
            }
        }
        return r;
    }

    // "[name]"; a doubled "]]" inside stands for one ']'.
    const FieldDef& ParseBracketField() {
        std::size_t open = pos_++;
        std::string name;
        for (;;) {
            if (AtEnd()) SyntaxError(open, "'[' without a closing ']'");
            char c = text_[pos_++];
            if (c == ']') {
                if (Peek() != ']') break;
                ++pos_;
            }
            name += c;
        }
        std::string_view trimmed = Trim(name);
        if (trimmed.empty()) SyntaxError(open, "empty field name");
        const FieldDef* f = table_.FindField(trimmed);
        if (!f) UnknownField(trimmed);
        return *f;
    }

    const FieldDef& ParseRightField() {
        SkipBlanks();
        if (Peek() == '[') return ParseBracketField();
        char c = Peek();
        if (AtEnd() || IsDelimiter(c) || IsDigit(c) || c == '.' || c == '+' || c == '-')
            SyntaxError(pos_, "expected a field name");
        BareName n = ResolveRightName(pos_);
        if (!n.field) UnknownField(Trim(n.shown));
        pos_ = n.end;
        return *n.field;
    }

    std::optional<Op> AcceptOp() {
        SkipBlanks();
        auto two = text_.substr(pos_, 2);
        if (two == "<>" || two == "!=") return pos_ += 2, Op::Ne;
        if (two == "<=") return pos_ += 2, Op::Le;
        if (two == ">=") return pos_ += 2, Op::Ge;
        switch (Peek()) {
            case '=':
                return ++pos_, Op::Eq;
            case '<':
                return ++pos_, Op::Lt;
            case '>':
                return ++pos_, Op::Gt;
            default:
                return std::nullopt;
        }
    }

    Op ExpectOp() {
        auto op = AcceptOp();
        if (!op) SyntaxError(pos_, "expected a comparison operator (=, <>, <, >, <=, >=)");
        return *op;
    }

    // 'text' or "text"; the quote doubled inside stands for one quote.
    std::string ParseQuoted() {
        char quote = text_[pos_];
        std::size_t open = pos_++;
        std::string s;
        for (;;) {
            if (AtEnd()) SyntaxError(open, "text without a closing quote");
            char c = text_[pos_++];
            if (c == quote) {
                if (Peek() != quote) break;
                ++pos_;
            }
            s += c;
        }
        return s;
    }

    std::optional<Literal> AcceptLiteral() {
        SkipBlanks();
        Literal lit;
        lit.pos = pos_;
        char c = Peek();
        if (c == '\'' || c == '"') {
            lit.kind = Literal::Kind::Text;
            std::string part = ParseQuoted();
            lit.text = part;
            for (;;) {
                std::size_t next = SkipBlanksFrom(pos_);
                if (next >= text_.size() || (text_[next] != '\'' && text_[next] != '"')) break;
                pos_ = next;
                part = ParseQuoted();
                lit.text += part;
            }
            lit.wildcard = !part.empty() && part.back() == '*';
            return lit;
        }
        if (IsDigit(c) || c == '.' || c == '+' || c == '-') {
            std::size_t n = ScanNumber(text_.substr(pos_));
            if (n == 0 ||
                (pos_ + n < text_.size() && (IsIdentChar(text_[pos_ + n]) || text_[pos_ + n] == '.')))
                SyntaxError(pos_, "invalid number");
            lit.kind = Literal::Kind::Number;
            lit.text = std::string(text_.substr(pos_, n));
            pos_ += n;
            return lit;
        }
        for (auto [word, kind] :
             {std::pair{"TRUE", Literal::Kind::True}, std::pair{"FALSE", Literal::Kind::False},
              std::pair{"NULL", Literal::Kind::Null}}) {
            if (KeywordAt(pos_, word)) {
                lit.kind = kind;
                pos_ += std::string_view(word).size();
                return lit;
            }
        }
        return std::nullopt;
    }

    // "Not Used" is a field name, not NOT; only a layout with such a name needs the look-ahead.
    bool FieldStartsWithNot() const {
        for (const auto& f : table_.fields)
            if (f.name.size() > 3 && helper::EqualsNoCase(std::string_view(f.name).substr(0, 3), "NOT") &&
                IsBlank(f.name[3]))
                return true;
        return false;
    }

    // ---- grammar ----

    // "a AND (b AND c)" is one chain of three.
    static void AddTerm(std::vector<Node>& terms, Node term, Node::Kind chain) {
        if (term.kind != chain) return terms.push_back(std::move(term));
        for (auto& t : term.children) terms.push_back(std::move(t));
    }

    static Node Chain(std::vector<Node> terms, Node::Kind kind) {
        if (kind == Node::Kind::Or) MergeEqualities(terms);
        if (terms.size() == 1) return std::move(terms.front());
        return Node{kind, {}, std::move(terms), {}, {}};
    }

    // An atom takes the values bound while its SQL was built.
    Node Atom(std::string sql) {
        Node n{Node::Kind::Atom, std::move(sql), {}, std::move(binds_), {}};
        binds_.clear();
        if (n.binds.size() == 1 && n.sql.size() > 4 && n.sql.compare(n.sql.size() - 4, 4, " = ?") == 0 &&
            n.sql.front() == '"' && n.sql.find('"', 1) == n.sql.size() - 5)
            n.equalColumn = n.sql.substr(0, n.sql.size() - 4);
        return n;
    }

    Node ParseOr() {
        std::vector<Node> terms;
        AddTerm(terms, ParseAnd(), Node::Kind::Or);
        while (AcceptKeyword("OR")) AddTerm(terms, ParseAnd(), Node::Kind::Or);
        return Chain(std::move(terms), Node::Kind::Or);
    }

    Node ParseAnd() {
        std::vector<Node> terms;
        AddTerm(terms, ParseNot(), Node::Kind::And);
        while (AcceptKeyword("AND")) AddTerm(terms, ParseNot(), Node::Kind::And);
        return Chain(std::move(terms), Node::Kind::And);
    }

    Node ParseNot() {
        SkipBlanks();
        if (KeywordAt(pos_, "NOT") && !(FieldStartsWithNot() && ResolveLeftName(pos_).field)) {
            std::size_t at = pos_;
            pos_ += 3;
            Enter(at);
            Node n{Node::Kind::Not, {}, {}, {}, {}};
            n.children.push_back(ParseNot());
            --depth_;
            return n;
        }
        return ParsePrimary();
    }

    Node ParsePrimary() {
        SkipBlanks();
        if (AtEnd()) SyntaxError(pos_, "expected a condition");
        char c = Peek();
        if (c == '(') {
            std::size_t open = pos_++;
            Enter(open);
            Node inner = ParseOr();
            --depth_;
            SkipBlanks();
            if (Peek() != ')')
                SyntaxError(pos_, "expected ')' to close the '(' at position " + std::to_string(open + 1));
            ++pos_;
            return inner;
        }
        if (c == '[') {
            const FieldDef& f = ParseBracketField();
            return ParseFieldCondition(f);
        }
        if (c == ')') SyntaxError(pos_, "expected a condition before ')'");
        if (IsDelimiter(c) && c != '\'' && c != '"') SyntaxError(pos_, "expected a field name");
        if (c != '\'' && c != '"' && !IsDigit(c) && c != '.' && c != '+' && c != '-') {
            BareName n = ResolveLeftName(pos_);
            if (n.field) {
                pos_ = n.end;
                return ParseFieldCondition(*n.field);
            }
            // TRUE, FALSE or NULL on the left of a field; anything else was meant as a field name.
            std::size_t save = pos_;
            auto lit = AcceptLiteral();
            if (!lit || !AcceptOp()) {
                if (Trim(n.shown).empty()) SyntaxError(save, "expected a field name");
                UnknownField(Trim(n.shown));
            }
            pos_ = save;
        }
        Literal lit = *AcceptLiteral();
        Op op = ExpectOp();
        const FieldDef& f = ParseRightField();
        return Atom(Comparison(f, Mirror(op), lit));
    }

    Node ParseFieldCondition(const FieldDef& field) {
        SkipBlanks();
        if (AcceptKeyword("IS")) {
            bool negated = AcceptKeyword("NOT");
            if (!AcceptKeyword("NULL")) SyntaxError(pos_, "expected NULL after IS");
            return Atom(BlankTest(field, negated ? Op::Ne : Op::Eq));
        }
        Op op = ExpectOp();
        auto lit = AcceptLiteral();
        if (!lit) SyntaxError(pos_, "expected a value (a quoted text, a number, TRUE, FALSE or NULL)");
        return Atom(Comparison(field, op, *lit));
    }

    // ---- conditions ----

    std::string Bind(Value v) {
        binds_.push_back(std::move(v));
        return "?";
    }

    // The old engine keeps no difference between a blank field and NULL.
    std::string BlankTest(const FieldDef& field, Op op) {
        std::string col = QuoteIdent(field.name);
        bool eq = op == Op::Eq;
        switch (StorageOf(field.type)) {
            case StorageClass::Text:
                return eq ? "(" + col + " IS NULL OR " + col + " = " + Bind(std::string()) + ")"
                          : "(" + col + " IS NOT NULL AND " + col + " <> " + Bind(std::string()) + ")";
            case StorageClass::Blob:
                return eq ? "(" + col + " IS NULL OR length(" + col + ") = 0)"
                          : "(" + col + " IS NOT NULL AND length(" + col + ") > 0)";
            default:
                return col + (eq ? " IS NULL" : " IS NOT NULL");
        }
    }

    std::string Compare(const std::string& col, Op op, Value v, bool nocase = false) {
        return col + " " + std::string(OpSql(op)) + " " + Bind(std::move(v)) +
               (nocase ? " COLLATE NOCASE" : "");
    }

    std::string Comparison(const FieldDef& field, Op op, const Literal& lit) {
        bool blank = lit.kind == Literal::Kind::Null || (lit.kind == Literal::Kind::Text && lit.text.empty());
        if (blank && (op == Op::Eq || op == Op::Ne)) return BlankTest(field, op);
        if (lit.kind == Literal::Kind::Null) SyntaxError(lit.pos, "NULL can only be compared with = or <>");

        std::string col = QuoteIdent(field.name);
        if (field.type == FieldType::Logical) return Compare(col, op, TruthValue(field, lit));
        if (IsTextLike(field.type)) return TextComparison(field, op, lit);
        if (blank) Mismatch(lit, field, "comparable with < or > (a blank value only allows = and <>)");
        if (lit.kind != Literal::Kind::Text && lit.kind != Literal::Kind::Number)
            Mismatch(lit, field, "a value of this field's type");
        switch (field.type) {
            case FieldType::Date: {
                auto d = lit.kind == Literal::Kind::Text ? ParseDateLiteral(lit.text) : std::nullopt;
                if (!d) Mismatch(lit, field, "a date (YYYY-MM-DD or m/d/yyyy)");
                return Compare(col, op, Value(*d));
            }
            case FieldType::Time: {
                auto t = lit.kind == Literal::Kind::Text ? ParseTimeLiteral(lit.text) : std::nullopt;
                if (!t) Mismatch(lit, field, "a time (HH:MM:SS)");
                return Compare(col, op, Value(*t));
            }
            case FieldType::Timestamp: {
                auto t = lit.kind == Literal::Kind::Text ? ParseTimeStampLiteral(lit.text) : std::nullopt;
                if (!t) Mismatch(lit, field, "a date and time");
                return Compare(col, op, Value(*t));
            }
            default:
                break;
        }
        switch (StorageOf(field.type)) {
            case StorageClass::Integer:
            case StorageClass::Real: {
                auto v = NumberValue(lit.text, StorageOf(field.type) == StorageClass::Integer);
                if (!v) Mismatch(lit, field, "a number");
                return Compare(col, op, std::move(*v));
            }
            default:
                Fail("field \"" + field.name + "\" holds bytes and cannot be compared with a value");
        }
    }

    Value TruthValue(const FieldDef& field, const Literal& lit) const {
        switch (lit.kind) {
            case Literal::Kind::True:
                return Value(true);
            case Literal::Kind::False:
                return Value(false);
            case Literal::Kind::Number:
            case Literal::Kind::Text: {
                std::string t = helper::UpperAscii(Trim(lit.text));
                if (t == "TRUE" || t == "T") return Value(true);
                if (t == "FALSE" || t == "F") return Value(false);
                if (auto v = NumberValue(t, false)) {
                    double d = v->AsFloat();
                    if (d == 0 || d == 1) return Value(d == 1);
                }
                break;
            }
            default:
                break;
        }
        Mismatch(lit, field, "a truth value (TRUE, FALSE, T, F, 1 or 0)");
    }

    // Alpha and memo fields. A blank one reads as the empty text, so NULL takes part in every comparison
    // exactly as '' would ("Label < ' '" finds the unlabelled rows).
    std::string TextComparison(const FieldDef& field, Op op, const Literal& lit) {
        if (lit.kind != Literal::Kind::Text && lit.kind != Literal::Kind::Number)
            Mismatch(lit, field, "a text (put it in quotes)");
        std::string col = QuoteIdent(field.name);
        bool nocase = options_.caseInsensitive;
        std::string_view value = lit.text;
        bool prefix = lit.kind == Literal::Kind::Text && (op == Op::Eq || op == Op::Ne) &&
                      !options_.noPartialCompare && lit.wildcard;
        std::string test;
        bool nullMatches = false;
        if (prefix) {
            value.remove_suffix(1);
            // substr and length count characters alike, and the prefix is never part of the SQL.
            test = "substr(" + col + ", 1, length(" + Bind(std::string(value)) + ")) " +
                   std::string(OpSql(op)) + " " + Bind(std::string(value)) +
                   (nocase ? " COLLATE NOCASE" : "");
            nullMatches = EmptyTextMatches(op, value.empty());
        } else {
            test = Compare(col, op, Value(std::string(value)), nocase);
            nullMatches = EmptyTextMatches(op, value.empty());
        }
        return nullMatches ? "(" + col + " IS NULL OR " + test + ")" : test;
    }

    std::string_view text_;
    const TableDef& table_;
    FilterOptions options_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::vector<Value> binds_;
};

}  // namespace

CompiledFilter CompileFilter(std::string_view filterText, const TableDef& table,
                             const FilterOptions& options) {
    return Parser(filterText, table, options).Compile();
}

std::string QuoteFilterText(std::string_view value, FilterMatch match) {
    std::string r;
    r.reserve(value.size() + 6);
    r += '\'';
    for (char c : value) {
        if (c == '\'') r += '\'';
        r += c;
    }
    if (match == FilterMatch::Prefix) {
        r += "*'";
    } else {
        r += '\'';
        // The '*' is then not the last character of the last part, so it is no wildcard.
        if (!value.empty() && value.back() == '*') r += " ''";
    }
    return r;
}

}  // namespace qor::db
