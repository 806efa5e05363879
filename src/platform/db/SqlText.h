// Field names the compiler knows, and SQL text composed from them while the program compiles.
//
// A shared table's owner names its fields once (`inline constexpr db::FieldName kLabelText{"Label Text"};`)
// and every statement names the field through the constant. Joined to SQL text with `+`, a field name
// appears in double quotes, so the statement reads as it runs:
//
//     "SELECT " + kLabelText + " FROM \"OBJECT.DB\" WHERE " + kCabinetNumber + " = ?1"
//
// is the text  SELECT "Label Text" FROM "OBJECT.DB" WHERE "Cabinet Number" = ?1 , put together by the
// compiler. A field renamed in its owner renames it in every statement; a field removed stops the build.
//
// The joined text is a value that lives as long as the expression: pass it on or keep it in a `constexpr
// auto`, never in a std::string_view of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qor::db {

// SQL text of a length known while compiling.
template <std::size_t N>
struct SqlText {
    char text[N + 1]{};

    constexpr std::string_view View() const { return {text, N}; }
    constexpr const char* c_str() const { return text; }
    constexpr operator std::string_view() const { return View(); }
    operator std::string() const { return std::string(View()); }
};

// A field's name. As an argument it is the bare name (a table's FieldByName, a layout's field); joined to
// SQL text it is the quoted identifier.
template <std::size_t N>
struct FieldName {
    char text[N]{};  // with the terminating NUL

    consteval FieldName(const char (&name)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            // A double quote would have to be doubled in the identifier; no field name needs one.
            if (name[i] == '"') throw "a field name holds no double quote";
            text[i] = name[i];
        }
    }
    constexpr std::string_view View() const { return {text, N - 1}; }
    constexpr const char* c_str() const { return text; }
    constexpr operator std::string_view() const { return View(); }
    operator std::string() const { return std::string(View()); }
    // The quoted identifier on its own: "Label Text".
    constexpr SqlText<N + 1> Quoted() const {
        SqlText<N + 1> out;
        out.text[0] = '"';
        for (std::size_t i = 0; i + 1 < N; ++i) out.text[i + 1] = text[i];
        out.text[N] = '"';
        return out;
    }
};

namespace sqltext {

template <std::size_t A, std::size_t B>
constexpr SqlText<A + B> Join(std::string_view a, std::string_view b) {
    SqlText<A + B> out;
    for (std::size_t i = 0; i < A; ++i) out.text[i] = a[i];
    for (std::size_t i = 0; i < B; ++i) out.text[A + i] = b[i];
    return out;
}

}  // namespace sqltext

// Text + text.
template <std::size_t A, std::size_t B>
constexpr SqlText<A + B> operator+(const SqlText<A>& a, const SqlText<B>& b) {
    return sqltext::Join<A, B>(a.View(), b.View());
}
template <std::size_t A, std::size_t B>
constexpr SqlText<A + B - 1> operator+(const SqlText<A>& a, const char (&b)[B]) {
    return sqltext::Join<A, B - 1>(a.View(), std::string_view(b, B - 1));
}
template <std::size_t A, std::size_t B>
constexpr SqlText<A + B - 1> operator+(const char (&a)[A], const SqlText<B>& b) {
    return sqltext::Join<A - 1, B>(std::string_view(a, A - 1), b.View());
}

// Text + field: the field quoted.
template <std::size_t A, std::size_t B>
constexpr SqlText<A + B + 1> operator+(const SqlText<A>& a, const FieldName<B>& b) {
    return a + b.Quoted();
}
template <std::size_t A, std::size_t B>
constexpr SqlText<A + B> operator+(const char (&a)[A], const FieldName<B>& b) {
    return sqltext::Join<A - 1, B + 1>(std::string_view(a, A - 1), b.Quoted().View());
}
template <std::size_t A, std::size_t B>
constexpr SqlText<A + B> operator+(const FieldName<A>& a, const char (&b)[B]) {
    return a.Quoted() + b;
}
template <std::size_t A, std::size_t B>
constexpr SqlText<A + B + 2> operator+(const FieldName<A>& a, const FieldName<B>& b) {
    return a.Quoted() + b.Quoted();
}
template <std::size_t A, std::size_t B>
constexpr SqlText<A + B + 1> operator+(const FieldName<A>& a, const SqlText<B>& b) {
    return a.Quoted() + b;
}

// A number known while compiling (a kind code, a fixed address) as SQL text: SqlNumber<kMessage>.
template <long long V>
inline constexpr auto SqlNumber = [] {
    constexpr std::size_t digits = [] {
        std::size_t n = V < 0 ? 2 : 1;
        for (long long v = V < 0 ? -V : V; v >= 10; v /= 10) ++n;
        return n;
    }();
    SqlText<digits> out;
    long long v = V < 0 ? -V : V;
    for (std::size_t i = digits; i-- > (V < 0 ? 1u : 0u); v /= 10)
        out.text[i] = static_cast<char>('0' + v % 10);
    if (V < 0) out.text[0] = '-';
    return out;
}();

// With text made while the program runs (a table name chosen at run time, a list of parameter marks).
template <std::size_t N>
std::string operator+(const std::string& a, const SqlText<N>& b) {
    return a + std::string(b.View());
}
template <std::size_t N>
std::string operator+(const SqlText<N>& a, const std::string& b) {
    return std::string(a.View()) + b;
}
template <std::size_t N>
std::string operator+(const std::string& a, const FieldName<N>& b) {
    return a + std::string(b.Quoted().View());
}
template <std::size_t N>
std::string operator+(const FieldName<N>& a, const std::string& b) {
    return std::string(a.Quoted().View()) + b;
}

}  // namespace qor::db
