// The program's own message box (TfMsgDlg): a text with a stock icon and a row of buttons, an optional
// count-down that closes it with 9, and a borderless form for short notes. Shown modally through the
// prompt service by QorMessageDlg (centred) and QorMessageDlgPos (at a screen point).
#pragma once

#include <QDialog>
#include <QPoint>
#include <string>
#include <vector>

#include "core/MessageBoxLayout.h"
#include "platform/ui/Prompt.h"

class QLabel;
class QFrame;
class QPushButton;
class QTimer;

namespace qor::core {

class TfMsgDlg : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfMsgDlg(QWidget* parent = nullptr);
    ~TfMsgDlg() override;

    std::string FormName() const override { return "TfMsgDlg"; }

    void Setup(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons, int seconds,
               const std::string& caption, bool centred, QPoint position = {});
    // The show step: icon, text, buttons, size, place and count-down. Runs when the box is shown.
    void LayOut();
    // One second of the count-down.
    void Tick();

    const std::vector<QPushButton*>& Buttons() const { return buttons_; }
    const std::string& Text() const { return text_; }
    ui::MsgKind Kind() const { return kind_; }
    int SecondsLeft() const { return countDown_.Left(); }
    bool Borderless() const { return borderless_; }

    QFrame* Panel1;
    QLabel* Glyph;
    QLabel* MsgLabel;
    QLabel* SecondLabel;
    QTimer* Timer;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

  private:
    std::string text_;
    ui::MsgKind kind_ = ui::MsgKind::Information;
    ui::MsgButton buttonSet_ = ui::MsgButton::OK;
    std::string caption_;
    bool centred_ = true;
    QPoint position_;
    bool borderless_ = false;
    CountDown countDown_{0};
    std::vector<QPushButton*> buttons_;
    std::vector<MessageBoxButton> buttonKinds_;
};

// Shows the box centred on the screen; the pressed button's result, 9 when the count-down ran out, 2 for
// the close box.
int QorMessageDlg(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons, int seconds,
                  const std::string& caption = "");
// The same with the box's top-left corner at `position` (pulled back inside the screen).
int QorMessageDlgPos(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons, int seconds,
                     const std::string& caption, QPoint& position);

}  // namespace qor::core
