// The old engine's filter texts, turned into an SQLite condition in which every literal is bound.
//
// Grammar (case-insensitive keywords):
//   expr    := orExpr
//   orExpr  := andExpr { OR andExpr }
//   andExpr := notExpr { AND notExpr }
//   notExpr := NOT notExpr | primary
//   primary := '(' expr ')' | field op literal | field IS [NOT] NULL | literal op field
//   field   := '[' name ']' (a doubled ']]' inside is one ']') | a bare name, which may hold blanks
//              ("Cabinet Number"); it runs up to the operator or IS and is matched without regard to case
//   op      := '=' | '<>' | '!=' | '<' | '>' | '<=' | '>='
//   literal := text { text } | number | NULL | TRUE | FALSE
//   text    := 'text' | "text" (a doubled quote inside is one quote); texts written one after the other
//              ("'ab*' ''") are one value
// Parentheses and NOTs nest at most 20 levels deep.
//
// Values follow the field's type: numbers (also as quoted text) for numeric fields; for a logical field
// 'TRUE'/'FALSE'/True/False/'T'/'F'/1/0; for date, time and timestamp fields ISO texts or the US form
// m/d/yyyy [h:mm[:ss] [AM|PM]], compared in their stored form.
// Blank and NULL are one: "= NULL", "= ''" and "IS NULL" find a NULL or empty field, "<> NULL", "<> ''"
// and "IS NOT NULL" the others. A blank alpha or memo field compares as the empty text in every
// comparison ("[Label] < ' '" finds the blank labels); other blank fields pass only the NULL tests.
// A text literal whose last quoted part ends in '*' compares, with '=' or '<>', the prefix before that '*'
// (unless the no-partial-compare option makes '*' an ordinary character). A value placed with
// QuoteFilterText is compared whole, whatever it ends in; a prefix is compared only when asked for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Schema.h"
#include "platform/db/Value.h"

namespace qor::db {

struct FilterOptions {
    bool caseInsensitive = false;   // foCaseInsensitive
    bool noPartialCompare = false;  // foNoPartialCompare: '*' is an ordinary character
};

struct CompiledFilter {
    // An SQLite boolean expression over quoted column names, "1" for an empty filter; put it in
    // parentheses before joining it with other conditions.
    std::string sql;
    std::vector<Value> binds;  // the values of the '?' parameters in sql, in order
};

// Raises EFilterError (naming the table and quoting the filter) on a syntax error, an unknown field or a
// value that does not fit its field.
CompiledFilter CompileFilter(std::string_view filterText, const TableDef& table,
                             const FilterOptions& options = {});

enum class FilterMatch {
    Exact,   // the field equals the value
    Prefix,  // the field starts with the value (with '=' or '<>')
};

// The one routine through which a value is placed into a filter text: wraps it in single quotes and
// doubles any single quote inside, so the parser reads back exactly that value. A value that ends in
// '*' gets an empty text after it ("'ab*' ''"), so its '*' is no wildcard; Prefix adds the wildcard.
std::string QuoteFilterText(std::string_view value, FilterMatch match = FilterMatch::Exact);

}  // namespace qor::db
