// The program's time-of-day field: hours, a colon, minutes and an up-down button on one small fixed-size
// panel, read and written as hours, minutes or minutes since midnight.
#pragma once

#include <QFrame>
#include <QString>
#include <string>

class QLabel;
class QLineEdit;

namespace qor::core {

class TMySpinButton;

class TQorHHMM : public QFrame {
    Q_OBJECT
  public:
    explicit TQorHHMM(QWidget* parent = nullptr);
    ~TQorHHMM() override;

    // Text that is no number (also an empty field) reads as 0. Writes are clamped to 0-23 and 0-59 and
    // are never checked against the field's entry text nor move the up-down button.
    int Hour() const;
    void SetHour(int hour);
    int Minute() const;
    void SetMinute(int minute);
    int GetTimeInMinutes() const { return Hour() * 60 + Minute(); }
    void SetTimeInMinutes(int minutes);  // clamped to 0-1439

    // A time is checked whole: what is typed stands in the fields as typed, and a time that is none (a
    // key that is not a digit, hours past 23 or minutes past 59) is told as the keyboard leaves the field
    // and refused by its window's OK, instead of a key being dropped or a field put back on the way, which
    // would leave another valid time that the window stored. Empty while the fields hold a time.
    std::string Refusal() const;
    // At its window's OK: true while the fields hold a time; otherwise the refusal is told beside the
    // field, which takes the keyboard, and the window stores nothing.
    bool CheckWhole();

    QLineEdit* HourField() const { return hour_; }
    QLineEdit* MinuteField() const { return minute_; }
    TMySpinButton* UpDown() const { return upDown_; }
    // The field the up-down button and the arrow keys act on, and the button's range and position.
    QLineEdit* ActiveField() const { return active_; }
    int UpDownMin() const { return 0; }
    int UpDownMax() const { return max_; }
    int UpDownPosition() const { return position_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Enter(QLineEdit* field);
    void Changed(QLineEdit* field);
    void Left(QLineEdit* field, QWidget* next);
    QLineEdit* RefusedField() const;
    void Step(int direction, bool selectAll);
    void Show(QLineEdit* field, int value);
    static int MaxOf(const QLineEdit* field, const QLineEdit* hour) { return field == hour ? 23 : 59; }

    QLineEdit* hour_;
    QLabel* colon_;
    QLineEdit* minute_;
    TMySpinButton* upDown_;
    QLineEdit* active_;
    int max_ = 23;
    int position_ = 0;
};

}  // namespace qor::core
