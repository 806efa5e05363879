// How long a large report takes to show its first page in the preview, and what it costs to write as PDF.
//
//   "Unused Object Labels" of a project of N objects whose rules are not compiled yet (every label a row):
//   the largest report a user meets, as no cabinet holds more than a few thousand objects. The project is
//   made by the program's installer and filled through the program's own routines; the document is built
//   from it as the menu entry builds it, the preview is
//   opened and its first page painted, offscreen. The time a user waits is the two together; it must stay
//   within five times one plain read of the tables the report reads, the median of rounds taking turns
//   with that read. Then the whole report is written as PDF.
//   For each step the growth of the peak resident memory is given (the peak is reset before the step).
//
//   ./build/release/bench/reports/qor_report_preview_bench [rows...]   (default 10000 50000 100000)
#include <QApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Bounds.h"
#include "InstalledProject.h"
#include "apps/ProductSubsystems.h"
#include "platform/db/Installation.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/MessageList.h"
#include "reports/ObjectReports.h"
#include "reports/PlainRead.h"
#include "reports/forms/ReportPages.h"
#include "reports/forms/ReportPreview.h"

using namespace qor;

namespace {

using bench::PeakKiB;
using bench::ResetPeak;
constexpr auto CurrentKiB = bench::ResidentKiB;
// The document built and its first page shown, against one plain read of what the report reads.
constexpr double kPreviewBound = 5.0;

// A project of N objects as the user has one: made by the program's installer with the shipped library and
// filled by the large-project generator through the program's own routines, its rules not yet compiled.
struct Project {
    bench::InstalledLargeProject inst;
    std::filesystem::path root = inst.Base();
    explicit Project(int objects) : inst(bench::ShapeOfObjects(objects)) {}
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Run(int rows) {
    Project project(rows);
    reports::ReportContext context;
    context.projectName = "BENCH";
    context.projectVersion = "1.0";

    // The document as the menu entry builds it, then the preview it is handed to, opened and its first page
    // painted, taking turns with the floor: one plain read of the tables the report reads. The peak memory
    // of each step is that of its first run.
    long buildKiB = 0, previewKiB = 0;
    bool first = true;
    std::unique_ptr<reports::TReportPreview> preview;
    auto wait = [&] {
        preview.reset();
        ResetPeak();
        long before = CurrentKiB();
        auto start = std::chrono::steady_clock::now();
        reports::ReportDocument document = reports::UnusedObjectLabelsReport(context);
        const double build = Seconds(start);
        if (first) buildKiB = PeakKiB() - before;
        ResetPeak();
        before = CurrentKiB();
        start = std::chrono::steady_clock::now();
        preview = std::make_unique<reports::TReportPreview>(std::move(document));
        preview->show();
        QApplication::processEvents();
        const double firstPage = Seconds(start);
        if (first) previewKiB = PeakKiB() - before;
        first = false;
        return std::vector<double>{build + firstPage, build, firstPage};
    };
    const std::string size = std::to_string(rows) + " rows";
    bench::KeepBoundsInRounds(
        {{"Unused Object Labels to its first page in the preview, " + size, 0, 3, kPreviewBound},
         {"the document built, " + size, 1},
         {"the preview to its first page, " + size, 2}},
        [&](int round) {
            std::vector<double> seconds;
            auto read = [&] {
                return bench::ReadRaw(
                    project.root, {"WORK/OBJECT.DB", "WORK/CABINET.DB", "WORK/DOV.DB", "GLOBAL/DEV_TYPE.DB",
                                   "WORK/RULE_IN.DB", "WORK/RO_DEV.DB"});
            };
            double floor = 0;
            if (round % 2 == 1) floor = read();
            seconds = wait();
            if (round % 2 == 0) floor = read();
            seconds.push_back(floor);
            return seconds;
        });

    const auto pdf = project.root / "report.pdf";
    ResetPeak();
    const long before = CurrentKiB();
    const auto start = std::chrono::steady_clock::now();
    reports::SaveReport(preview->Document(), pdf);
    const double pdfSeconds = Seconds(start);
    const long pdfKiB = PeakKiB() - before;
    std::printf(
        "document +%ld MiB, preview to first page +%ld MiB; PDF of %d pages %.2f s (+%ld MiB, %ld KiB "
        "file)\n",
        buildKiB / 1024, previewKiB / 1024, reports::TReportPages(preview->Document()).PageCount(),
        pdfSeconds, pdfKiB / 1024, static_cast<long>(std::filesystem::file_size(pdf) / 1024));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 50000, 100000};
    try {
        for (int rows : sizes) Run(rows);
    } catch (const std::exception& e) {
        bench::FailRun(e.what());
    }
    return bench::BenchExitStatus();
}
