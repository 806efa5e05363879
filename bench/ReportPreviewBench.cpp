// How long a large report takes to show its first page in the preview, and what it costs to write as PDF.
//
//   "Unused Object Labels" of a project of N objects whose rules are not compiled yet (every label a row):
//   the largest report a user meets, as no cabinet holds more than a few thousand objects. The project is
//   made by the program's installer and filled through the program's own routines; the document is built
//   from it as the menu entry builds it, the preview is
//   opened and its first page painted, offscreen, best of three. The time a user waits is the two
//   together; it must stay within one second at 100,000 rows. Then the whole report is written as PDF.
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

    // Best of three: the document as the menu entry builds it, then the preview it is handed to, opened
    // and its first page painted. The peak memory of each step is that of its first run.
    double build = 1e9, firstPage = 1e9;
    long buildKiB = 0, previewKiB = 0;
    std::unique_ptr<reports::TReportPreview> preview;
    for (int run = 0; run < 3; ++run) {
        preview.reset();
        ResetPeak();
        long before = CurrentKiB();
        auto start = std::chrono::steady_clock::now();
        reports::ReportDocument document = reports::UnusedObjectLabelsReport(context);
        build = std::min(build, Seconds(start));
        if (run == 0) buildKiB = PeakKiB() - before;

        ResetPeak();
        before = CurrentKiB();
        start = std::chrono::steady_clock::now();
        preview = std::make_unique<reports::TReportPreview>(std::move(document));
        preview->show();
        QApplication::processEvents();
        firstPage = std::min(firstPage, Seconds(start));
        if (run == 0) previewKiB = PeakKiB() - before;
    }

    const auto pdf = project.root / "report.pdf";
    ResetPeak();
    const long before = CurrentKiB();
    const auto start = std::chrono::steady_clock::now();
    reports::SaveReport(preview->Document(), pdf);
    const double pdfSeconds = Seconds(start);
    const long pdfKiB = PeakKiB() - before;

    const double wait = build + firstPage;
    // The floor: one plain read of the tables the report reads, best of three.
    double read = 1e9;
    for (int run = 0; run < 3; ++run)
        read = std::min(
            read, bench::ReadRaw(project.root, {"WORK/OBJECT.DB", "WORK/CABINET.DB", "WORK/DOV.DB",
                                                "GLOBAL/DEV_TYPE.DB", "WORK/RULE_IN.DB", "WORK/RO_DEV.DB"}));
    std::printf(
        "rows %7d: document %.3f s (+%ld MiB), preview to first page %.3f s (+%ld MiB), together %.3f s "
        "(%s one second); PDF of %d pages %.2f s (+%ld MiB, %ld KiB file)\n",
        rows, build, buildKiB / 1024, firstPage, previewKiB / 1024, wait, wait <= 1.0 ? "within" : "OVER",
        reports::TReportPages(preview->Document()).PageCount(), pdfSeconds, pdfKiB / 1024,
        static_cast<long>(std::filesystem::file_size(pdf) / 1024));
    std::fflush(stdout);
    bench::KeepBound(
        "Unused Object Labels to its first page in the preview, " + std::to_string(rows) + " rows",
        wait / read, kPreviewBound);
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
