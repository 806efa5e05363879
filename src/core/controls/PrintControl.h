// Prints what a form or panel shows: the control and its visible children painted into an image exactly
// as they appear, stretched onto one printed page by the chosen scale mode.
#pragma once

#include <QImage>
#include <QObject>
#include <filesystem>

#include "core/PrintControlLogic.h"

class QPrinter;
class QWidget;

namespace qor::core {

class TPrintControl : public QObject {
  public:
    // Takes the screen resolution of the form it sits on.
    explicit TPrintControl(QObject* owner = nullptr);

    // Always empty.
    std::string ResizeForm() const { return {}; }
    void SetResizeForm(const std::string&) {}
    int PixelsPerInch() const { return settings_.PixelsPerInch(); }
    void SetPixelsPerInch(int value) { settings_.SetPixelsPerInch(value); }
    PrintScale Scale() const { return settings_.Scale; }
    void SetScale(PrintScale scale) { settings_.Scale = scale; }

    // The control as painted, over its form's background; a scroll area gives its whole scrollable
    // content, scrolled to the top-left first. Hidden children do not appear.
    QImage GetControlBitmap(QWidget* control) const;

    // One page, as its own print job.
    void PrintPanel(QWidget* control, QPrinter& printer) const;
    // On the default printer; with none installed, into a PDF file the user names.
    void PrintPanel(QWidget* control) const;
    // The print preview of the page.
    void PrintPanelPreview(QWidget* control) const;
    // Into a PDF file, written aside and put in place whole.
    void PrintPanelToPdf(QWidget* control, const std::filesystem::path& file) const;

  private:
    PrintControlSettings settings_;
};

}  // namespace qor::core
