// Rules > Compile on a project of 64 cabinets, up to 100,000 objects and 10,000 rules, made by the
// program's installer with the shipped library and filled through the program's own routines (the
// benches' large-project generator): the pre-compile run with every step timed, the copy of the objects,
// the check of their labels and the address texts each against its hand-written floor with plain SQLite;
// the longest the window's event loop would wait in each step of the pre-compile and of the compile
// (between two of the run's calls that let the window repaint and answer Cancel); and the whole compile
// (inputs, outputs, analyses) against one full read with plain SQLite of the tables it reads and writes
// and against the hand-written floor of its work: a plain read of the input tables and a plain write of
// the same output rows and flags. Each figure is the median of its rounds, the compile and the floors
// taking turns at going first, so another process's burst does not decide a figure.
//   ./build/release/bench/rules/qor_rule_compile_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "LargeProject.h"
#include "PlainSqlite.h"
#include "apps/tav/Startup.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/Prompt.h"
#include "rules/PreCompileChecks.h"
#include "rules/RuleCompiler.h"
#include "rules/RuleKeywords.h"
#include "rules/RuleTables.h"

using namespace qor;
using namespace qor::rules;

namespace {

constexpr int kPerRule = 5;
// A pre-compile step against its hand-written floor, and the compile against the read of its inputs and
// the write of its output.
constexpr double kStepBound = 3.0;
constexpr double kCompileBound =
    3.0;  // smoke detectors and bells per rule: 2 x 5 x 10,000 rules = 100,000 objects

// The longest time the window's event loop would wait in each step of a run: the time between two calls
// through which the run lets the window repaint and answer Cancel (the pre-compile's tick and step and
// its label set, the compile's ProcessMessages and progress text), counted to the step under way. The
// window itself runs its events at most every 40 ms of these calls, which the figures leave out.
class EventLoopGaps {
  public:
    // The step under way from now on; the wait up to here belongs to the one before.
    void Begin(const std::string& step) {
        Pass();
        step_ = step;
        if (!step_.empty() && !longest_.count(step_)) order_.push_back(step_);
    }
    void Pass() {
        const auto now = std::chrono::steady_clock::now();
        if (!step_.empty()) {
            double& worst = longest_[step_];
            worst = std::max(worst, std::chrono::duration<double>(now - last_).count());
        }
        last_ = now;
    }
    const std::vector<std::string>& Order() const { return order_; }
    double Longest(const std::string& step) const {
        const auto it = longest_.find(step);
        return it == longest_.end() ? 0 : it->second;
    }

  private:
    std::string step_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::map<std::string, double> longest_;
    std::vector<std::string> order_;
};

class QuietUi final : public ICompileUi {
  public:
    explicit QuietUi(EventLoopGaps& gaps) : gaps_(gaps) {}
    int QorMessage(const std::string&, ui::MsgKind, ui::MsgButton, int) override {
        return static_cast<int>(ui::ModalResult::No);
    }
    ui::ModalResult MessageDlg(const std::string&, ui::MsgKind, ui::MsgButton) override {
        return ui::ModalResult::OK;
    }
    int ShowWarning(const std::string&) override { return kWarnQuietForCompile; }
    void ShowCompileMessages(const std::string&, const std::string&, const std::string&) override {}
    void PreviewCompilerReport() override {}
    void ShowProgress(const std::string& text, bool) override {
        if (text.empty() || text == last_) return;
        last_ = text;
        gaps_.Begin("Compile: " + text);
        Trace(text);
    }
    void ProcessMessages() override { gaps_.Pass(); }

    void ShowRuleId(const std::string& text) override {
        if (text.find("(Cmd") == std::string::npos && text.find("(Input)") == std::string::npos) Trace(text);
    }
    void Beep() override { Trace("beep"); }

  private:
    void Trace(const std::string& text) const {
        if (std::getenv("QOR_BENCH_TRACE"))
            std::printf("%8.2f s  %s\n",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(),
                        text.c_str());
    }
    EventLoopGaps& gaps_;
    std::string last_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The compiler with the seconds spent in each of its main stages added up, for QOR_BENCH_TRACE. A stage
// that runs inside another (the flush a large compile makes while it compiles inputs) counts only for
// itself, so the figures add up to the time of the stages together.
class TimedCompiler final : public RuleCompiler {
  public:
    using RuleCompiler::RuleCompiler;
    std::map<std::string, double> spent;

    bool CompileInputs(RuleCompileRun& run, const ParsedRule& rule) override {
        return Timed("inputs", [&] { return RuleCompiler::CompileInputs(run, rule); });
    }
    void CompileOutputs(RuleCompileRun& run, const ParsedRule& rule, int clauseCount) override {
        Timed("outputs", [&] { RuleCompiler::CompileOutputs(run, rule, clauseCount); });
    }
    void Flush(RuleCompileRun& run) override {
        Timed("flush", [&] { RuleCompiler::Flush(run); });
    }
    int CheckDuplicateAccountMessages(RuleCompileRun& run) override {
        return Timed("duplicates", [&] { return RuleCompiler::CheckDuplicateAccountMessages(run); });
    }
    std::pair<int, int> CheckCorrelation(RuleCompileRun& run) override {
        return Timed("correlation", [&] { return RuleCompiler::CheckCorrelation(run); });
    }

  private:
    template <typename F>
    std::invoke_result_t<F&> Timed(const char* name, F&& stage) {
        struct Clock {
            double& total;
            double*& open;  // where the stage running adds its time
            double* outer = open;
            double inner = 0;  // the time of the stages inside this one, taken off at its end
            std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
            ~Clock() {
                const double took =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                total += took - inner;
                open = outer;
                if (outer) *outer += took;
            }
        } clock{spent[name], open_};
        open_ = &clock.inner;
        return stage();
    }
    double* open_ = nullptr;  // the time of the stages inside the one running
};

// The generated objects' messages as they stand before the first compile, and their rows, read and put
// back with plain SQLite: every pre-compile run starts from the project as made.
class MessagesAsMade {
  public:
    explicit MessagesAsMade(const std::filesystem::path& objects) : file_(objects) {
        sqlite3* db = nullptr;
        bench::Check(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
        {
            bench::Stmt all(db, "SELECT rowid, \"Message\", \"DOV Address\" FROM OBJECT ORDER BY rowid");
            while (all.Step()) {
                const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(all.s, 1));
                rows_.push_back({sqlite3_column_int64(all.s, 0),
                                 std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(all.s, 1)),
                                 sqlite3_column_type(all.s, 2) == SQLITE_NULL
                                     ? std::nullopt
                                     : std::optional<std::int64_t>(sqlite3_column_int64(all.s, 2))});
            }
        }
        sqlite3_close(db);
    }
    // Puts every message and DOV address back as made. Returns the rows whose message differed: the ones
    // the pre-compile run writes.
    std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> Restore() const {
        std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> written;
        sqlite3* db = nullptr;
        bench::Check(sqlite3_open(file_.c_str(), &db), db);
        bench::Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        {
            bench::Stmt now(db, "SELECT rowid, \"Message\" FROM OBJECT ORDER BY rowid");
            std::size_t i = 0;
            while (now.Step() && i < rows_.size()) {
                const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(now.s, 1));
                std::vector<std::uint8_t> message(bytes, bytes + sqlite3_column_bytes(now.s, 1));
                if (sqlite3_column_int64(now.s, 0) == rows_[i].rowid && message != rows_[i].message)
                    written.emplace_back(rows_[i].rowid, std::move(message));
                ++i;
            }
            bench::Stmt put(db, "UPDATE OBJECT SET \"Message\" = ?1, \"DOV Address\" = ?2 WHERE rowid = ?3");
            for (const auto& r : rows_) {
                sqlite3_bind_blob(put.s, 1, r.message.data(), static_cast<int>(r.message.size()),
                                  SQLITE_STATIC);
                if (r.dov)
                    sqlite3_bind_int64(put.s, 2, *r.dov);
                else
                    sqlite3_bind_null(put.s, 2);
                sqlite3_bind_int64(put.s, 3, r.rowid);
                put.Step();
                put.Done();
            }
        }
        bench::Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
        return written;
    }

  private:
    struct Row {
        std::int64_t rowid;
        std::vector<std::uint8_t> message;
        std::optional<std::int64_t> dov;
    };
    std::filesystem::path file_;
    std::vector<Row> rows_;
};

// The floor of the address texts: the same rows given the same messages by one prepared UPDATE in one
// transaction, with plain SQLite. Seconds.
double WriteMessagesRaw(const std::filesystem::path& objects,
                        const std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>>& rows) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    bench::Check(sqlite3_open(objects.c_str(), &db), db);
    bench::Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    {
        bench::Stmt update(db, "UPDATE OBJECT SET \"Message\" = ?1 WHERE rowid = ?2");
        for (const auto& [rowid, message] : rows) {
            sqlite3_bind_blob(update.s, 1, message.data(), static_cast<int>(message.size()), SQLITE_STATIC);
            sqlite3_bind_int64(update.s, 2, rowid);
            update.Step();
            update.Done();
        }
    }
    bench::Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    return bench::SecondsSince(start);
}

// The floor of the copy of the objects: the project's objects, the nine fields the compiler reads, each
// label upper case with "_" as "#", written into a fresh file of the scratch table's layout through one
// prepared insert in one transaction, with plain SQLite. Seconds.
double CopyObjectsRaw(const std::filesystem::path& root) {
    const auto scratch = root / "TEMP" / "OBJECT.DB";
    const auto aside = root / "TEMP" / "OBJECTFLOOR.DB";
    std::vector<std::string> layout;
    std::string table;
    {
        sqlite3* db = nullptr;
        bench::Check(sqlite3_open_v2(scratch.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
        {
            bench::Stmt sql(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid");
            while (sql.Step()) layout.push_back(sql.Text(0));
            bench::Stmt name(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
            name.Step();
            table = name.Text(0);
        }
        sqlite3_close(db);
    }
    std::filesystem::remove(aside);
    const char* const columns =
        "\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV Address\", "
        "\"CCU Index\", \"Tav Index\", \"Label Text\", \"Label Edit\"";
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    bench::Check(sqlite3_open(aside.c_str(), &db), db);
    bench::Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (const auto& sql : layout) bench::Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    bench::Check(
        sqlite3_exec(db, ("ATTACH DATABASE '" + (root / "WORK" / "OBJECT.DB").string() + "' AS w").c_str(),
                     nullptr, nullptr, nullptr),
        db);
    {
        bench::Stmt read(db, std::string("SELECT ") + columns + " FROM w.OBJECT ORDER BY rowid");
        bench::Stmt insert(
            db, "INSERT INTO \"" + table + "\" (" + columns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        std::string label;
        while (read.Step()) {
            for (int c = 0; c < 9; ++c) {
                if (c != 7) {
                    sqlite3_bind_value(insert.s, c + 1, sqlite3_column_value(read.s, c));
                    continue;
                }
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(read.s, c));
                label.assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(read.s, c)));
                for (char& ch : label)
                    ch = ch == '_' ? '#' : (ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch);
                sqlite3_bind_text(insert.s, c + 1, label.data(), static_cast<int>(label.size()),
                                  SQLITE_TRANSIENT);
            }
            insert.Step();
            insert.Done();
        }
    }
    bench::Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    const double took = bench::SecondsSince(start);
    std::filesystem::remove(aside);
    return took;
}

// The floor of the check of the labels: the scratch objects read in the order of their labels, with plain
// SQLite, each label trimmed, upper-cased and set against the one before. Seconds.
double CheckLabelsRaw(const std::filesystem::path& root) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    bench::Check(sqlite3_open_v2((root / "TEMP" / "OBJECT.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                 db);
    std::int64_t same = 0;
    {
        bench::Stmt read(
            db,
            "SELECT \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
            "\"Tav Index\", \"Label Text\" FROM OBJECT ORDER BY \"Label Text\"");
        std::string previous, label;
        while (read.Step()) {
            label = read.Text(5);
            while (!label.empty() && label.back() == ' ') label.pop_back();
            const auto first = label.find_first_not_of(' ');
            label.erase(0, first == std::string::npos ? label.size() : first);
            for (char& ch : label) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
            same += label == previous && read.Int(4) != 0;
            previous.swap(label);
        }
    }
    sqlite3_close(db);
    benchmark::DoNotOptimize(same);
    return bench::SecondsSince(start);
}

// The best hand-written read of the same tables: each file opened alone, one read transaction, a
// cache sized for it, every column of every row fetched in the planner's order.
double ReadTablesRaw(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> files;
    for (const char* rel : {"TEMP/OBJECT.DB", "WORK/RULE.DB", "WORK/RULE_IN.DB", "WORK/RO_DEV.DB",
                            "WORK/RO_PATRN.DB", "GLOBAL/INPSTATE.DB", "GLOBAL/OCOMMAND.DB"})
        files.push_back(root / rel);
    return bench::ReadFilesRaw(files);
}

// The rows and bytes of table files, to set what the compile writes against what it reads.
struct Volume {
    std::int64_t rows = 0, bytes = 0;
};

Volume VolumeOf(const std::vector<std::filesystem::path>& files) {
    Volume v;
    for (const auto& f : files) {
        v.bytes += static_cast<std::int64_t>(std::filesystem::file_size(f));
        sqlite3* db = nullptr;
        bench::Check(sqlite3_open_v2(f.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
        {
            bench::Stmt name(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
            name.Step();
            bench::Stmt count(db, "SELECT COUNT(*) FROM \"" + name.Text(0) + "\"");
            count.Step();
            v.rows += count.Int(0);
        }
        sqlite3_close(db);
    }
    return v;
}

// The table files a compile writes whole, each with every row it holds and the statements of its layout.
struct Written {
    std::filesystem::path file;
    std::vector<std::string> layout;
    std::string insert;
    std::vector<std::vector<sqlite3_value*>> rows;
};

// The output of a compile held in memory, and the flags the analyses left on the scratch objects, so
// that a hand-written program can write the same rows again.
class OutputCopy {
  public:
    explicit OutputCopy(const std::filesystem::path& root) : objects_(root / "TEMP" / "OBJECT.DB") {
        for (const char* table : {"RULE.DB", "RULE_IN.DB", "RO_DEV.DB", "RO_PATRN.DB"}) {
            Written w;
            w.file = root / "WORK" / table;
            sqlite3* db = nullptr;
            bench::Check(sqlite3_open_v2(w.file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
            {
                bench::Stmt layout(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid");
                while (layout.Step()) w.layout.push_back(layout.Text(0));
                bench::Stmt name(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
                name.Step();
                bench::Stmt all(db, "SELECT * FROM \"" + name.Text(0) + "\"");
                const int columns = sqlite3_column_count(all.s);
                w.insert = "INSERT INTO \"" + name.Text(0) + "\" VALUES (?";
                for (int c = 1; c < columns; ++c) w.insert += ", ?";
                w.insert += ")";
                while (all.Step()) {
                    std::vector<sqlite3_value*> row;
                    for (int c = 0; c < columns; ++c)
                        row.push_back(sqlite3_value_dup(sqlite3_column_value(all.s, c)));
                    w.rows.push_back(std::move(row));
                }
            }
            sqlite3_close(db);
            tables_.push_back(std::move(w));
        }
        sqlite3* db = nullptr;
        bench::Check(sqlite3_open_v2(objects_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
        {
            bench::Stmt flags(
                db,
                "SELECT rowid, \"Activates Signal\", \"Gets Activated\", \"Alarm Account\", \"Sup "
                "Account\", \"Trouble Account\", \"Account Is Used\" FROM OBJECT ORDER BY rowid");
            while (flags.Step()) {
                std::array<int, 6> f{};
                for (int i = 0; i < 6; ++i) f[static_cast<std::size_t>(i)] = flags.Int(i + 1);
                const std::int64_t id = sqlite3_column_int64(flags.s, 0);
                if (f == std::array<int, 6>{}) continue;
                ++flagged_;
                if (!ranges_.empty() && ranges_.back().last + 1 == id && ranges_.back().flags == f)
                    ranges_.back().last = id;
                else
                    ranges_.push_back({f, id, id});
            }
        }
        sqlite3_close(db);
    }
    ~OutputCopy() {
        for (auto& t : tables_)
            for (auto& row : t.rows)
                for (sqlite3_value* v : row) sqlite3_value_free(v);
    }
    OutputCopy(const OutputCopy&) = delete;
    OutputCopy& operator=(const OutputCopy&) = delete;

    std::int64_t Flagged() const { return flagged_; }

    // Clears the flags, untimed: the state the compile starts from.
    void ClearFlags() const {
        sqlite3* db = nullptr;
        bench::Check(sqlite3_open(objects_.c_str(), &db), db);
        bench::Check(sqlite3_exec(db,
                                  "UPDATE OBJECT SET \"Activates Signal\" = 0, \"Gets Activated\" = 0, "
                                  "\"Alarm Account\" = 0, \"Sup Account\" = 0, \"Trouble Account\" = 0, "
                                  "\"Account Is Used\" = 0",
                                  nullptr, nullptr, nullptr),
                     db);
        sqlite3_close(db);
    }

    // The best hand-written write of the same output: each table into a fresh file beside its own with
    // its layout, one transaction and one prepared insert per file, and the flags set again by ranges of
    // row numbers in one transaction. SQLite's default durability, as the compile's files have. Seconds.
    double Write(const std::filesystem::path& aside) const {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& t : tables_) {
            const auto file = aside / t.file.filename();
            sqlite3* db = nullptr;
            bench::Check(sqlite3_open(file.c_str(), &db), db);
            bench::Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
            for (const auto& sql : t.layout)
                bench::Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
            {
                bench::Stmt insert(db, t.insert);
                for (const auto& row : t.rows) {
                    for (std::size_t c = 0; c < row.size(); ++c)
                        sqlite3_bind_value(insert.s, static_cast<int>(c + 1), row[c]);
                    insert.Step();
                    insert.Done();
                }
            }
            bench::Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
            sqlite3_close(db);
        }
        sqlite3* db = nullptr;
        bench::Check(sqlite3_open(objects_.c_str(), &db), db);
        bench::Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        {
            bench::Stmt update(db,
                               "UPDATE OBJECT SET \"Activates Signal\" = ?, \"Gets Activated\" = ?, "
                               "\"Alarm Account\" = ?, \"Sup Account\" = ?, \"Trouble Account\" = ?, "
                               "\"Account Is Used\" = ? WHERE rowid BETWEEN ? AND ?");
            for (const auto& r : ranges_) {
                for (int i = 0; i < 6; ++i) update.Bind(i + 1, r.flags[static_cast<std::size_t>(i)]);
                sqlite3_bind_int64(update.s, 7, r.first);
                sqlite3_bind_int64(update.s, 8, r.last);
                update.Step();
                update.Done();
            }
        }
        bench::Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
        const double took = bench::SecondsSince(start);
        for (const auto& t : tables_) std::filesystem::remove(aside / t.file.filename());
        return took;
    }

  private:
    struct Range {
        std::array<int, 6> flags;
        std::int64_t first, last;
    };
    std::filesystem::path objects_;
    std::vector<Written> tables_;
    std::vector<Range> ranges_;
    std::int64_t flagged_ = 0;
};

double ReadTables() {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t sum = 0;
    // Every table the compile reads: the scratch objects, the stored rules, the keywords, and the
    // compiled rows the analyses read back.
    for (const auto& [alias, table] :
         std::vector<std::pair<const char*, const char*>>{{"TAV_TEMP", "OBJECT.DB"},
                                                          {"TAV_WORK", "RULE.DB"},
                                                          {"TAV_WORK", "RULE_IN.DB"},
                                                          {"TAV_WORK", "RO_DEV.DB"},
                                                          {"TAV_WORK", "RO_PATRN.DB"}}) {
        db::Table t(alias, table);
        t.SetReadOnly(true);
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            for (int f = 0; f < t.FieldCount(); ++f)
                sum += static_cast<std::int64_t>(t.Fields(f).AsString().size());
    }
    for (const char* table : {"INPSTATE.DB", "OCOMMAND.DB"}) {
        db::Table t("TAV_GLOBAL", table);
        t.SetReadOnly(true);
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) sum += t.Fields(0).AsString().size();
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CompileProject(benchmark::State& state) {
    const int kRules = static_cast<int>(state.range(0));
    bench::InstalledLargeProject project({.cabinets = 64, .pointsPerRule = kPerRule, .rules = kRules});
    bench::GoOnPrompt goOn;
    ui::ScopedPrompt scoped(goOn);
    const auto q = project.Root();
    const std::filesystem::path objects = q / "WORK/OBJECT.DB";
    const MessagesAsMade asMade(objects);
    const std::vector<std::filesystem::path> inputs = {q / "TEMP/OBJECT.DB", q / "GLOBAL/INPSTATE.DB",
                                                       q / "GLOBAL/OCOMMAND.DB"};
    // A round's figures: the pre-compile run's whole and its steps as the first round met them, the
    // compile, then the floors.
    enum Figure : std::size_t {
        kPrecompile,
        kCompile,
        kRead,
        kRaw,
        kInputRead,
        kWrite,
        kFloor,
        kAddressFloor,
        kCopyFloor,
        kLabelsFloor,
        kSteps
    };
    std::vector<std::string> stepOrder;
    // The longest wait of the event loop in each step of the pre-compile and of the compile: the least
    // over the rounds.
    std::map<std::string, double> waits;
    std::vector<std::string> waitOrder;
    std::int64_t flagged = 0;
    std::size_t addressRows = 0;
    auto compileOnce = [&](std::vector<double>& figures) {
        // Each run starts from the project as made: the messages without their address texts.
        asMade.Restore();
        std::map<std::string, double> steps;
        const auto start = std::chrono::steady_clock::now();
        std::string step;
        auto stepStart = start;
        auto endStep = [&] {
            if (step.empty()) return;
            steps[step] += bench::SecondsSince(stepStart);
            if (std::find(stepOrder.begin(), stepOrder.end(), step) == stepOrder.end())
                stepOrder.push_back(step);
        };
        EventLoopGaps gaps;
        QuietUi ui(gaps);
        TimedCompiler compiler(bench::GoOnCompilerSettings());
        int result = 0;
        double compiled = 0;
        PreCompileHooks hooks;
        hooks.stepText = [&](const std::string& text) {
            endStep();
            step = text;
            gaps.Begin("Precompile: " + text);
            stepStart = std::chrono::steady_clock::now();
        };
        hooks.tick = [&] { gaps.Pass(); };
        hooks.step = [&] { gaps.Pass(); };
        hooks.runCompiler = [&] {
            gaps.Begin("Compile: opening the window");
            endStep();
            step.clear();
            figures[kPrecompile] = bench::SecondsSince(start);
            const auto compileStart = std::chrono::steady_clock::now();
            RuleCompileSettings s;
            s.keywords = std::make_shared<TableRuleKeywords>("TAV_GLOBAL");
            s.skipLabelCheck = false;
            s.marketCompileFlags = [] { return 15; };
            s.isMarket3or4 = [] { return false; };
            s.allowDbConversion = [] { return true; };
            RuleCompileRun run(ui, compiler, s);
            run.Create();
            run.SetIgnoreWarnings(true);
            result = run.RunAndReport();
            gaps.Begin("");
            compiled = bench::SecondsSince(compileStart);
            return result;
        };
        PreCompileSettings settings;
        settings.projectModified = [] { return true; };
        settings.preparation.queueCcuIndexes = [] { return std::array<int, 4>{0, 11, 20, 1}; };
        int errors = 0, warnings = 0;
        RunPreCompile(settings, hooks, errors, warnings);
        figures[kCompile] = compiled;
        if (figures.size() < kSteps + stepOrder.size()) figures.resize(kSteps + stepOrder.size());
        for (std::size_t i = 0; i < stepOrder.size(); ++i) figures[kSteps + i] = steps[stepOrder[i]];
        for (const auto& name : gaps.Order()) {
            if (!waits.count(name)) {
                waitOrder.push_back(name);
                waits[name] = 1e9;
            }
            waits[name] = std::min(waits[name], gaps.Longest(name));
        }
        if (std::getenv("QOR_BENCH_TRACE"))
            for (const auto& [name, t] : compiler.spent) std::printf("  %-12s %.2f s\n", name.c_str(), t);
        if (errors > 0) throw std::runtime_error("the pre-compile run found errors");
        if (result != kResultCompiled) throw std::runtime_error("the project did not compile");
        db::Table rows("TAV_WORK", "RO_DEV.DB");
        rows.Open();
        if (rows.RecordCount() != static_cast<std::int64_t>(kRules) * kPerRule)
            throw std::runtime_error("wrong number of output rows");
        rows.Close();
    };
    // The baselines need the compile's rows to read: the first round has them after its compile.
    auto floors = [&](std::vector<double>& figures) {
        figures[kRead] = ReadTables();
        figures[kRaw] = ReadTablesRaw(project.Root());
        figures[kInputRead] = bench::ReadFilesRaw(inputs);
        {
            const OutputCopy copy(project.Root());
            flagged = copy.Flagged();
            copy.ClearFlags();
            figures[kWrite] = copy.Write(project.Root());
        }
        figures[kFloor] = figures[kInputRead] + figures[kWrite];
        // The address texts' floor: what the run wrote into the messages, written again by hand.
        db::Session::Default().ReleaseIdleFiles();
        const auto written = asMade.Restore();
        addressRows = written.size();
        figures[kAddressFloor] = WriteMessagesRaw(objects, written);
        figures[kCopyFloor] = CopyObjectsRaw(project.Root());
        figures[kLabelsFloor] = CheckLabelsRaw(project.Root());
    };
    auto round = [&](int r) {
        std::vector<double> figures(kSteps);
        if (r % 2 == 1) floors(figures);
        compileOnce(figures);
        if (r % 2 == 0) floors(figures);
        return figures;
    };
    // The first compile names the pre-compile run's steps, which the lines need.
    std::vector<double> first(kSteps);
    compileOnce(first);
    floors(first);
    auto stepAt = [&](const char* name) {
        const auto found = std::find(stepOrder.begin(), stepOrder.end(), name);
        if (found == stepOrder.end()) throw std::runtime_error(std::string("no step ") + name);
        return kSteps + static_cast<std::size_t>(found - stepOrder.begin());
    };
    const std::string rules = std::to_string(kRules) + " rules: ";
    std::vector<bench::BoundLine> lines = {{rules + "pre-compile run, " +
                                                std::to_string(project.Made().points) + " objects in " +
                                                std::to_string(project.Made().cabinets) + " cabinets",
                                            kPrecompile}};
    for (const auto& name : stepOrder) lines.push_back({"  " + name, stepAt(name.c_str())});
    lines.push_back({rules + "Writing the address texts...", stepAt("Writing the address texts..."),
                     kAddressFloor, kStepBound});
    lines.push_back(
        {rules + "Copying the objects...", stepAt("Copying the objects..."), kCopyFloor, kStepBound});
    lines.push_back({rules + "Checking the object labels...", stepAt("Checking the object labels..."),
                     kLabelsFloor, kStepBound});
    lines.push_back({rules + "the compile against the read of its inputs and the write of its output",
                     kCompile, kFloor, kCompileBound});
    lines.push_back(
        {rules + "the compile against one plain read of the tables it reads and writes", kCompile, kRaw});
    lines.push_back({rules + "one read of those tables through the table layer", kRead, kRaw});
    for (auto _ : state) bench::KeepBoundsInRounds(lines, round);
    std::printf("%d rules: the address texts of %zu objects written\n", kRules, addressRows);
    std::printf("%d rules: the longest wait of the event loop in each step\n", kRules);
    for (const auto& name : waitOrder) std::printf("  %-56s %.3f s\n", name.c_str(), waits[name]);
    // What the compile reads against what it writes.
    const Volume in = VolumeOf(inputs);
    const Volume out =
        VolumeOf({q / "WORK/RULE.DB", q / "WORK/RULE_IN.DB", q / "WORK/RO_DEV.DB", q / "WORK/RO_PATRN.DB"});
    const auto rulesText = static_cast<std::int64_t>(std::filesystem::file_size(q / "WORK/PROJRULE.TXT"));
    std::printf(
        "%d rules: reads %lld rows, %lld bytes of tables and %lld bytes of rules; writes %lld rows, %lld "
        "bytes of tables (%.1fx the rows, %.1fx the bytes) and sets flags on %lld objects\n",
        kRules, static_cast<long long>(in.rows), static_cast<long long>(in.bytes),
        static_cast<long long>(rulesText), static_cast<long long>(out.rows),
        static_cast<long long>(out.bytes), static_cast<double>(out.rows) / static_cast<double>(in.rows),
        static_cast<double>(out.bytes) / static_cast<double>(in.bytes + rulesText),
        static_cast<long long>(flagged));
}
BENCHMARK(BM_CompileProject)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
