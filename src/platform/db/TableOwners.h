// Who may write the rows of a shared table, held where every spelling of a write ends up: in the
// statement the engine compiles.
//
// Every query and table remembers the source file that made it (its writer site). In the builds that
// carry the tests the engine refuses an INSERT, UPDATE or DELETE of an owned table, however its text was
// put together and through the table API as well, and a write of its file as a whole, unless the site is
// in the owner's folder or one of the writers allowed elsewhere; the rules are those of
// scripts/owned-tables.txt, compiled in, and held in a process started with QOR_HOLD_TABLE_OWNERS set
// (every test, and the programs the tests start). Code outside src/ (the tests' own fixtures) writes what
// it likes. The program in a user's hands refuses nothing: it lets such a write through and says so in
// the log, once for each table and writer.
//
// The companion libraries link the engine privately and have a copy of these rules and of the record of
// refusals each: a copy in a library hands its refusals to the record of the program that loaded it when
// that program offers one (the test programs export TableOwnersRecordRefusal), and each library exports
// TableOwnersHold, so that a test plants rules in the library as it does in its own program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define QOR_WRITER_SITE ::qor::db::WriterSite(__builtin_FILE())

namespace qor::db {

// The source file a query or table was made in; `QOR_WRITER_SITE` as a defaulted argument names the
// caller's file. `__builtin_FILE()` rather than std::source_location: every compiler that builds the
// program has the built-in, and the clang that builds the fuzz targets has no std::source_location.
class WriterSite {
  public:
    // A site named by hand too, for the tests of the rule itself ("src/objects/Planted.cpp").
    explicit WriterSite(const char* file) : file_(file) {}
    const char* File() const { return file_; }

  private:
    const char* file_;
};

// What a write does to a table's rows. `WholeTable` is an operation on the table's file as a whole (made,
// replaced or dropped, copied onto, restructured or rebuilt): every row of it is written anew or gone.
enum class RowWrite { Insert, Update, Delete, WholeTable };

// The rules in force. A process starts with the text of scripts/owned-tables.txt when the build carries the
// tests (none otherwise), held when it was started with QOR_HOLD_TABLE_OWNERS set and told otherwise.
void HoldTableOwners(std::string_view rulesText);
// The same rules told rather than held, as the program a user runs has them: a write outside the owner is
// let through and said in the log (a warning naming the table, the writer and the owner), once for each
// table and writer.
void TellTableOwners(std::string_view rulesText);
// No table is held any more (the rules of a test restored afterwards with HoldTableOwners).
void ReleaseTableOwners();
// The text of the rules the build compiled in ("" when it holds none).
std::string_view BuiltInTableOwners();

// Why `site` may not write rows of `table` (a table file's name, ".DB" optional, or the name of the
// table inside it) in this way; nothing when it may. It only answers: the engine holds a write with
// HoldRowWrite.
std::optional<std::string> RefusedRowWrite(std::string_view table, RowWrite kind, const WriterSite& site);

// RefusedRowWrite for a write about to be made: a refusal is said on stderr and recorded for the process,
// since a caller may catch the error it raises and go on as if nothing had happened. The test runs fail
// the test during which a refusal was recorded (TakeRecordedRefusals), whatever caught it. Under rules
// told (TellTableOwners) nothing is refused or recorded.
std::optional<std::string> HoldRowWrite(std::string_view table, RowWrite kind, const WriterSite& site);
// The refusals recorded since the last call, oldest first; the record is emptied. A test that means to
// be refused takes them and checks them.
std::vector<std::string> TakeRecordedRefusals();

}  // namespace qor::db

// The C entries between copies of the engine. TableOwnersRecordRefusal adds `why` to the record of this
// copy; a copy inside a library finds the one its program exports and records there. TableOwnersHold gives
// this copy `rulesText` as HoldTableOwners does, or, for nullptr, the rules the process started with.
extern "C" [[gnu::visibility("default")]] void TableOwnersRecordRefusal(const char* why);
extern "C" [[gnu::visibility("default")]] void TableOwnersHold(const char* rulesText);
