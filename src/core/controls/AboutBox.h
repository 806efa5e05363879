// The About box: the application's name for the edition in use and the program's version, with the
// credits behind a sequence of clicks on the four corners.
#pragma once

#include <QDialog>
#include <QLabel>
#include <string>

#include "core/AboutLogic.h"
#include "platform/ui/Prompt.h"

class QFrame;
class QPushButton;
class QTabWidget;

namespace qor::core {

class TQorColorStringGrid;

// A caption-less label that reports clicks (the corners and the "EXIT" labels).
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
  signals:
    void labelClicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TfmAbout : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmAbout(QWidget* parent = nullptr);

    std::string FormName() const override { return "TfmAbout"; }

    // The application title of the project settings and the program's version text ("03.83.00").
    void Setup(const std::string& appTitle, const std::string& versionText);

    // The click handler of the four areas (1 top-left, 2 right, 3 left, 4 top-right).
    void TumblerClick(int area);
    // The special-thanks grid's double-click; `byUser` false is the fill at show time.
    void SpecialThanksDoubleClick(bool byUser);

    QFrame* Panel1;
    QLabel* lblAppName;
    QLabel* lblVersion;
    QLabel* lblStatic;
    QPushButton* OKButton;
    ClickLabel* Tumbler1;
    ClickLabel* Tumbler2;
    ClickLabel* Tumbler3;
    ClickLabel* Tumbler4;
    QTabWidget* pcEasterEgg;
    QWidget* tsProgrammedBy;
    QWidget* tsSpecialThanks;
    QWidget* tsWishList;
    TQorColorStringGrid* gridProgrammedBy;
    TQorColorStringGrid* gridSpecialThanks;
    TQorColorStringGrid* gridBeefs;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The texts, the panel, the button and the window laid out from the texts' own sizes.
    void PlaceTexts();
    void Fill(bool alternative);
    void ExitClick();

    std::string appTitle_;
    std::string version_;
    AboutTumblers tumblers_;
};

}  // namespace qor::core

namespace qor::core {

// The main window's About command: the box shown modally through the prompt service.
void ShowAboutBox(const std::string& appTitle, const std::string& versionText, QWidget* parent = nullptr);

}  // namespace qor::core
