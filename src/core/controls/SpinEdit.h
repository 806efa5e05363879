// The program's number field: a one-line edit with a pair of small up and down buttons at its right end
// (not a platform spin box: the carry into a linked field, the hexadecimal and zero-padded forms and the
// "none" text are its own). The rules are SpinEditLogic's (core/SpinEditLogic.h); this widget keeps the
// edit's text and the logic's in step and forwards keys and clicks.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "core/SpinEditLogic.h"

namespace qor::core {

// A button that repeats its click while held: first after 170 ms, then ever faster down to 4 ms.
class TMyTimerSpeedButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit TMyTimerSpeedButton(QWidget* parent = nullptr);

    bool AllowRepeat = true;
    bool DrawFocusRect = false;
    QImage Glyph;

    QTimer& RepeatTimer() { return timer_; }
    // One tick of the repeat timer: the next pause, and a click while the button is still held.
    void RepeatTick();

  signals:
    // Every click: the one on release and each repeated one.
    void spinClick();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QTimer timer_;
    SpinRepeatPace pace_;
};

// The up and down buttons of a spin edit.
class TMySpinButton : public QWidget {
    Q_OBJECT
  public:
    explicit TMySpinButton(QWidget* parent = nullptr);

    TMyTimerSpeedButton* UpButton() const { return up_; }
    TMyTimerSpeedButton* DownButton() const { return down_; }
    QWidget* FocusControl = nullptr;
    // A null image restores the drawn arrow.
    void SetUpGlyph(const QImage& glyph);
    void SetDownGlyph(const QImage& glyph);

  signals:
    void upClick();
    void downClick();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void Pressed(TMyTimerSpeedButton* button);
    TMyTimerSpeedButton* up_;
    TMyTimerSpeedButton* down_;
    TMyTimerSpeedButton* focused_;
};

// Whether a standard context-menu action is the one of that key (paste, cut, ...).
bool IsStandardAction(const QAction& action, QKeySequence::StandardKey key);

class TQorSpinEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TQorSpinEdit(QWidget* parent = nullptr);
    ~TQorSpinEdit() override;

    SpinEditLogic& Logic() { return logic_; }
    TMySpinButton* Button() const { return button_; }

    std::int32_t Value();
    void SetValue(std::int64_t value);
    void SetMinValue(std::int32_t v) { logic_.SetMinValue(v); }
    void SetMaxValue(std::int32_t v) { logic_.SetMaxValue(v); }
    std::int32_t MinValue() const { return logic_.MinValue(); }
    std::int32_t MaxValue() const { return logic_.MaxValue(); }
    void SetIncrement(std::int32_t v) { logic_.SetIncrement(v); }
    void SetLeadingZeros(std::int32_t n);
    void SetShowHex(bool on);
    void SetUseDefaultText(bool on) { logic_.SetUseDefaultText(on); }
    void SetDefaultText(const std::string& text) { logic_.SetDefaultText(text); }
    void SetEditorEnabled(bool on) { logic_.SetEditorEnabled(on); }
    // The edit that takes the carry; nullptr clears the link.
    void SetLinkSpinUpper(TQorSpinEdit* upper);
    TQorSpinEdit* LinkSpinUpper() const { return upper_; }

    // The buttons and arrow keys; a read-only edit beeps instead.
    void UpClick();
    void DownClick();

    // The edit's context menu: paste and cut only while characters may be typed.
    QMenu* CreateContextMenu();
    // Ctrl+V and the menu's Paste: the clipboard's characters as if typed.
    void PasteAsTyped();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void Sync();                         // the edit's text from the logic's
    static char32_t DecimalSeparator();  // the locale's
    // The buttons at the right end, the full height of the edit; the text never runs under them.
    void PlaceButton();
    int MinimumEditHeight() const;

    SpinEditLogic logic_;
    TMySpinButton* button_;
    TQorSpinEdit* upper_ = nullptr;
};

}  // namespace qor::core
