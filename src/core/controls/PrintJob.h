// Where the controls' prints go: the default printer, or, on a machine without one, a PDF file the user
// names; PDF files are written aside and put in place whole.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QPainter;
class QPrinter;
class QPrinterInfo;

namespace qor::core {

// A painter on a print job, which it ends however the printing finishes. Throws when the job cannot start.
class PrintJobPainter {
  public:
    explicit PrintJobPainter(QPrinter& printer);
    ~PrintJobPainter();
    PrintJobPainter(const PrintJobPainter&) = delete;
    PrintJobPainter& operator=(const PrintJobPainter&) = delete;
    QPainter& Painter() { return *painter_; }

  private:
    std::unique_ptr<QPainter> painter_;
};

using PrintFunction = std::function<void(QPrinter&)>;

// Prints into `file`; a print that fails leaves an earlier file of that name as it was.
void PrintToPdfFile(const std::filesystem::path& file, const PrintFunction& print);
// Where the default printer comes from: the system's list unless replaced (a test stands for a machine
// without a printer). Answers the source it replaced; an empty one restores the system's.
using DefaultPrinterSource = std::function<QPrinterInfo()>;
DefaultPrinterSource SetDefaultPrinterSource(DefaultPrinterSource source);

// Prints on the default printer; without one, asks (through the prompt service) for a PDF file,
// proposing `proposedName`. Nothing is printed when the user cancels.
void PrintOnDefaultPrinter(const std::string& proposedName, const PrintFunction& print);

}  // namespace qor::core
