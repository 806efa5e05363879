// Project > Compare... as a user runs it on a large project, against the best hand-written SQLite for
// reading the same data, at three sizes:
//
//   Comparison: in the program started offscreen (where every window shown is drawn), a new project of N
//   objects over 64 cabinets made through the New form and filled by the large-project generator, compiled
//   from the menu and saved as 01.00.00; then every 100th rule sent to the next rule's visible signals,
//   compiled from the menu again and saved as 01.01.00. Project > Compare... against 01.00.00 from the
//   menu: the compare dialog shown, Start compare pressed (the earlier version copied into CONVERT), and
//   the comparison timed as the status window runs it, shown, from its start to the level choice.
//   Read: one full read of OBJECT.DB, LOGICDEV.DB, RULE_IN.DB, RO_DEV.DB and RO_PATRN.DB of both versions
//   (WORK and CONVERT) with plain SQLite (one read transaction per file, a sized cache, every column of
//   every row).
//
//   View Report: then "View Report" pressed at the device level, timed from the click to the preview
//   window shown with its first page drawn (the report built and written, laid out on its pages and the
//   pages made ready), against its floor: the same lines of text (one a table row, cells apart by tabs)
//   laid out on pages of the same size in a plain document, counted and its first page drawn.
//
// The comparison must stay within 5 times the read, and the resident set's high-water mark during it
// within 64 MB above where it started; View Report within 15 times its floor and 350 MB above where it
// started. The report's tables keep that far above plain lines: each cell of a table is laid out twice,
// once to measure its column, and every cell is a paragraph of its own. The bench exits 1 when a bound is
// broken, 2 when a run did not finish. Each figure is the median of its rounds, a round being the
// comparison from the menu and View Report and their floors, the commands and the floors taking turns at
// going first, so that the command and its floor are taken alike. With QOR_BENCH_COMPARE_RESULT=PATH each
// size's first result file is kept as PATH.<objects>. QOR_BENCH_PROFILE=N runs only the comparison and View
// Report from the menu, N times, for a profiler (perf record --call-graph dwarf).
//   QT_QPA_PLATFORM=offscreen ./build/release/bench/qor_compare_menu_bench [objects ...]
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QMetaObject>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "LargeProject.h"
#include "ProgramSession.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/paths/Paths.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/ProjectStoreForms.h"

using namespace qor;
namespace fsys = std::filesystem;

namespace {

constexpr double kTimeBound = 5.0;
constexpr long kMemoryBoundKiB = 64 * 1024;
constexpr double kViewBound = 15.0;
constexpr long kViewMemoryBoundKiB = 350 * 1024;

// The visible text of a report file: a line a table row, its cells apart by tabs.
QString VisibleLines(const std::string& html) {
    std::string text;
    text.reserve(html.size() / 8);
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            const std::size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            const std::string_view tag(html.data() + i + 1, end - i - 1);
            if (tag.starts_with("/TR") || tag.starts_with("/tr")) text += '\n';
            if (tag.starts_with("/TD") || tag.starts_with("/td")) text += '\t';
            i = end + 1;
        } else if (html[i] == '&') {
            const std::size_t end = html.find(';', i);
            const std::string_view entity(html.data() + i, end - i + 1);
            text += entity == "&amp;"    ? "&"
                    : entity == "&lt;"   ? "<"
                    : entity == "&gt;"   ? ">"
                    : entity == "&quot;" ? "\""
                                         : " ";
            i = end + 1;
        } else {
            if (html[i] != '\r' && html[i] != '\n') text += html[i];
            ++i;
        }
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The floor of View Report: `lines` laid out on the preview's pages in a plain document at 96 dots per
// inch, the pages counted and the first one drawn.
void LayOutPlainLines(const QString& lines) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    const QRectF area = printer.pageLayout().paintRect(QPageLayout::Point);
    const QSizeF body(area.width() * 96 / 72, area.height() * 96 / 72 - 62);
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(static_cast<int>(std::lround(96 / 0.0254)));
    device.setDotsPerMeterY(static_cast<int>(std::lround(96 / 0.0254)));
    QTextDocument document;
    document.documentLayout()->setPaintDevice(&device);
    document.setDocumentMargin(0);
    document.setPlainText(lines);
    document.setPageSize(body);
    if (document.pageCount() < 1) throw std::runtime_error("the plain document has no page");
    QImage page(body.toSize(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(QPointF(0, 0), body);
    document.documentLayout()->draw(&painter, context);
}

std::int64_t ReadBothVersions(const fsys::path& root) {
    std::int64_t sum = 0;
    for (const char* version : {"WORK", "CONVERT"})
        for (const char* file : {"OBJECT.DB", "LOGICDEV.DB", "RULE_IN.DB", "RO_DEV.DB", "RO_PATRN.DB"})
            sum += bench::ReadFileRaw(root / version / file);
    return sum;
}

struct Figures {
    long grownKiB = 0, viewGrownKiB = 0;
    int pages = 0;
};

Figures RunSize(bench::ProgramSession& session, int objects) {
    ui::ScriptedPrompt& prompt = session.Prompt();
    const std::string name = "CMP" + std::to_string(objects / 1000);
    bench::LargeProjectShape shape;  // 64 cabinets; each rule names its own points
    shape.rules = objects / (2 * shape.pointsPerRule);
    const bench::LargeProjectMade made = session.NewLargeProject(name, "Compare1", shape);
    session.CompileFromMenu();
    prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
        d.moDescription->setPlainText("as made");
        d.btnOK->click();
        return static_cast<ui::ModalResult>(d.result());
    });
    session.Pick("Save1");

    // The later version: every 100th rule's output sent elsewhere.
    std::string rules;
    for (int i = 0; i < made.rules; ++i) {
        const std::string n = std::to_string(i), to = std::to_string(i % 100 == 0 ? (i + 1) % made.rules : i);
        rules += "[R" + n + "] ALARM 'SMK_" + n + "_*': ON 'VIS_" + to + "_*';\r\n";
    }
    fs::WriteTextFileAtomic(session.Work() / "PROJRULE.TXT", rules);
    session.CompileFromMenu();
    session.ExpectSaveAs(1, "rules changed");
    session.Pick("SaveAs1");
    bench::Settle();

    // Each round: the comparison from the menu and View Report, and their floors, taking turns at going
    // first, so a burst of another process's work weighs on the command and on its floor alike. The
    // resident set's growth is the largest of the rounds.
    Figures figures;
    QString lines;
    auto commands = [&](int round, std::vector<double>& seconds) {
        double comparison = 0, view = 0;
        long grownKiB = 0, viewGrownKiB = 0;
        bool viewed = false;
        session.CompareFromMenu([&](QWidget& status) {
            bench::ResetPeak();
            long before = bench::PeakKiB();
            const auto start = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(&status, "MainTimer", Qt::DirectConnection);
            comparison = bench::SecondsSince(start);
            grownKiB = bench::PeakKiB() - before;
            // A copy of the result file for a comparison of two builds' rows, one a size.
            if (const char* keep = std::getenv("QOR_BENCH_COMPARE_RESULT"); keep && round == 0)
                fsys::copy_file(session.Root() / paths::kTempDir / "compareoutput.mdb",
                                std::string(keep) + "." + std::to_string(objects),
                                fsys::copy_options::overwrite_existing);
            // View Report at the device level, as the user presses it: the layout's status window runs its
            // job, and the preview is drawn once shown.
            bench::ResetPeak();
            before = bench::PeakKiB();
            const auto viewStart = std::chrono::steady_clock::now();
            session.ViewCompareReport(status, [&] {
                view = bench::SecondsSince(viewStart);
                viewGrownKiB = bench::PeakKiB() - before;
                viewed = true;
            });
        });
        if (!prompt.Failure().empty()) throw std::runtime_error(prompt.Failure());
        if (comparison <= 0 || !viewed)
            throw std::runtime_error("the comparison or its report did not finish");
        figures.grownKiB = std::max(figures.grownKiB, grownKiB);
        figures.viewGrownKiB = std::max(figures.viewGrownKiB, viewGrownKiB);
        seconds[0] += comparison;
        seconds[1] += view;
    };
    auto floors = [&](std::vector<double>& seconds) {
        // The floor of View Report: the lines of the report file the last one wrote.
        for (const auto& entry : fsys::directory_iterator(session.Work() / "REPORTS"))
            if (entry.path().filename().string().ends_with("_D.HTML")) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::stringstream html;
                html << in.rdbuf();
                lines = VisibleLines(html.str());
                figures.pages = static_cast<int>(lines.count('\n'));
                fsys::remove(entry.path());
            }
        if (lines.isEmpty()) throw std::runtime_error("the report wrote no lines");
        seconds[2] += bench::Timed([&] { LayOutPlainLines(lines); })();
        // The read of the same versions: WORK and the copy Start compare left in CONVERT.
        seconds[3] += bench::Timed([&] { ReadBothVersions(session.Root()); })();
    };
    const std::string size = std::to_string(objects) + " objects";
    if (const char* runs = std::getenv("QOR_BENCH_PROFILE")) {
        // For a profiler: the comparison from the menu alone, that many times.
        std::vector<double> seconds(4);
        for (int i = 0; i < std::atoi(runs); ++i) commands(i, seconds);
        prompt.ExpectMessage("Do you wish to save the project " + name + " version 01.01.00?",
                             ui::ModalResult::No);
        session.Pick("CloseMenuItem");
        return figures;
    }
    // A first comparison leaves what the floors read; a floor shorter than a tenth of a second has each side
    // run as many times a round as bring it there.
    std::vector<double> first(4);
    commands(0, first);
    floors(first);
    const double shorter = std::max(std::min(first[2], first[3]), 1e-3);
    const int repeats =
        shorter >= bench::kShortestFloor ? 1 : static_cast<int>(bench::kShortestFloor / shorter) + 1;
    const std::string runs = repeats > 1 ? " (" + std::to_string(repeats) + " runs a round)" : "";
    bench::KeepBoundsInRounds({{"Compare from the menu, " + size + runs, 0, 3, kTimeBound},
                               {"View Report, " + size + runs, 1, 2, kViewBound}},
                              [&](int round) {
                                  std::vector<double> seconds(4);
                                  for (int i = 0; i < repeats; ++i) {
                                      // The commands and the floors take turns at going first.
                                      if (round % 2 == 1) floors(seconds);
                                      commands(round + 1, seconds);
                                      if (round % 2 == 0) floors(seconds);
                                  }
                                  return seconds;
                              });
    std::printf(
        "%d cabinets, %d objects, %d rules; resident set grew by %.1f MB during the comparison; the "
        "report of %d plain lines; resident set grew by %.1f MB during View Report\n",
        made.cabinets, made.points, made.rules, static_cast<double>(figures.grownKiB) / 1024, figures.pages,
        static_cast<double>(figures.viewGrownKiB) / 1024);
    std::fflush(stdout);
    // A comparison whose report was viewed leaves the project to be saved or not.
    prompt.ExpectMessage("Do you wish to save the project " + name + " version 01.01.00?",
                         ui::ModalResult::No);
    session.Pick("CloseMenuItem");
    if (!prompt.Failure().empty()) throw std::runtime_error(prompt.Failure());
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {25000, 50000, 100000};
    int argcQt = 1;
    bench::ProgramSession session(argcQt, argv, "qor-compare-menu-bench", QOR_TAV_PROGRAM);
    for (int objects : sizes) {
        Figures f;
        try {
            f = RunSize(session, objects);
        } catch (const std::exception& e) {
            bench::FailRun(std::to_string(objects) + " objects: " + e.what());
            break;
        }
        bench::KeepBound("Resident set grown during the comparison, " + std::to_string(objects) +
                             " objects, against 64 MB",
                         static_cast<double>(f.grownKiB) / kMemoryBoundKiB, 1.0);
        bench::KeepBound(
            "Resident set grown during View Report, " + std::to_string(objects) + " objects, against 350 MB",
            static_cast<double>(f.viewGrownKiB) / kViewMemoryBoundKiB, 1.0);
    }
    return bench::BenchExitStatus();
}
