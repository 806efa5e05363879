// How long a large report takes to show its first page in the preview, and what it costs to write as PDF.
//
//   The object report of one cabinet holding N objects (every object a row of six cells, its message
//   among them): the document is built from the project as the menu entry builds it, the preview is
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

constexpr int kSlots = 8;

struct Project {
    std::filesystem::path root;
    explicit Project(int objects)
        : root(std::filesystem::temp_directory_path() / ("qor_preview_bench_" + std::to_string(::getpid()))) {
        db::TableRegistry registry;
        apps::RegisterProductTables(registry);
        std::filesystem::create_directories(root / "data");
        db::GenerateInstallation(registry, root / "data", root / "qor3", {.skipUnregisteredData = true});
        db::SetInstallationAliases(db::Session::Default(), root / "qor3");
        for (const char* t : {"CABINET.DB", "DOV.DB", "OBJECT.DB"})
            db::CopyTable(root / "qor3" / "GLOBAL" / "SKELETON" / t, root / "qor3" / "WORK" / t);
        const auto col = bench::FieldIndex;
        bench::Fill("CABINET.DB", 1, [&](std::size_t, std::vector<db::Value>& v) {
            v[col("CABINET.DB", "Cabinet Number")] = 1;
            v[col("CABINET.DB", "Cabinet Label")] = "MAIN BUILDING";
        });
        // Eight loop controllers, so that 200,000 objects keep to the device addresses a slot has.
        bench::Fill("DOV.DB", kSlots, [&](std::size_t r, std::vector<db::Value>& v) {
            v[col("DOV.DB", "Cabinet Number")] = 1;
            v[col("DOV.DB", "Slot Position")] = static_cast<int>(r + 4);
            v[col("DOV.DB", "Function Flag")] = "L";
            v[col("DOV.DB", "Rail Segment")] = 1;
            v[col("DOV.DB", "DOV Type")] = "Q-LCX";
            v[col("DOV.DB", "DOV Label")] = "LOOP " + std::to_string(r + 1);
            v[col("DOV.DB", "DOV Address")] = static_cast<int>(r + 1);
        });
        std::vector<std::uint8_t> message;
        helper::SaveQTavMsgStringList({"", "FIRST FLOOR EAST WING\r\nROOM 101 BY THE STAIRS", "FF", "12"},
                                      message);
        const int oCab = col("OBJECT.DB", "Cabinet Number"), oSlot = col("OBJECT.DB", "Slot Position"),
                  oDev = col("OBJECT.DB", "Device Address"), oFlag = col("OBJECT.DB", "Function Flag"),
                  oDov = col("OBJECT.DB", "DOV Address"), oTav = col("OBJECT.DB", "Tav Index"),
                  oLabel = col("OBJECT.DB", "Label Text"), oMessage = col("OBJECT.DB", "Message");
        bench::Fill("OBJECT.DB", static_cast<std::size_t>(objects),
                    [&](std::size_t r, std::vector<db::Value>& v) {
                        v[oCab] = 1;
                        v[oSlot] = static_cast<int>(r % kSlots + 4);
                        v[oDev] = static_cast<int>(r / kSlots + 1);
                        v[oFlag] = "L";
                        v[oDov] = static_cast<int>(r % kSlots + 1);
                        v[oTav] = 10;
                        v[oLabel] = "SMOKE DETECTOR " + std::to_string(r);
                        v[oMessage] = db::Bytes(message);
                    });
        db::Session::Default().ReleaseIdleFiles();
    }
    ~Project() {
        db::Session::Default().ReleaseIdleFiles();
        std::filesystem::remove_all(root);
    }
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
        reports::ReportDocument document = reports::ObjectReport(context, 1, "< All >");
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
    std::printf(
        "rows %7d: document %.3f s (+%ld MiB), preview to first page %.3f s (+%ld MiB), together %.3f s "
        "(%s one second); PDF of %d pages %.2f s (+%ld MiB, %ld KiB file)\n",
        rows, build, buildKiB / 1024, firstPage, previewKiB / 1024, wait, wait <= 1.0 ? "within" : "OVER",
        reports::TReportPages(preview->Document()).PageCount(), pdfSeconds, pdfKiB / 1024,
        static_cast<long>(std::filesystem::file_size(pdf) / 1024));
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
    for (int rows : sizes) Run(rows);
    return 0;
}
