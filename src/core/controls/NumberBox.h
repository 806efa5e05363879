// A small panel that asks for one number inside the form that shows it, without a dialog window: a
// caption, a spin edit, OK and Cancel. Execute waits in a local event loop (the form stays live) until a
// button is pressed or Enter is typed.
#pragma once

#include <QFrame>
#include <string>

class QLabel;
class QPushButton;
class QTableWidget;

namespace qor::core {

class TQorSpinEdit;

class TNumberBox : public QFrame {
    Q_OBJECT
  public:
    explicit TNumberBox(QWidget* parent = nullptr);
    ~TNumberBox() override;

    // Lays the panel out at (left, top) of its parent, hidden.
    void Setup(int top, int left, int maxValue, int minValue, int value, const std::string& caption);
    // Shows the panel and waits; -1 for Cancel (or its window closed), else the spin edit's value. The panel
    // stays visible.
    int Execute();

    // 0 while waiting, 1 OK, 2 Cancel.
    int Tag() const { return tag_; }

    QLabel* Caption() const { return caption_; }
    TQorSpinEdit* SpinEdit() const { return spin_; }
    QPushButton* OKButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

  signals:
    void answered();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Hidden while it waits (its window closed under it), the panel's answer is Cancel.
    void hideEvent(QHideEvent* event) override;

  private:
    void ButtonClick(int tag);
    void KeepFocus(QWidget* now);

    QLabel* caption_ = nullptr;
    TQorSpinEdit* spin_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    int tag_ = 0;
    bool waiting_ = false;
};

// The cells of column `col` in rows 1 to the last that hold text (the loop-card forms' grids).
int CountFilledCells(const QTableWidget& grid, int col);

}  // namespace qor::core
