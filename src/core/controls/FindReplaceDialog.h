// The find and the replace dialogs of the text windows: modeless, kept open while the user searches,
// with the find text, "Match case", "Whole word only", the direction (find only: a replace always goes
// down) and, for replacing, the replacement with "Replace" and "Replace All". The window that owns a
// dialog answers its find and replace events.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qor::core {

class TFindDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Kind { Find, Replace };
    explicit TFindDialog(Kind kind, QWidget* parent = nullptr);

    Kind DialogKind() const { return kind_; }
    std::string FindText() const;
    void SetFindText(const std::string& text);
    std::string ReplaceText() const;
    bool MatchCase() const;
    bool WholeWord() const;
    bool Down() const;
    // Whether the last replace event came from "Replace All".
    bool ReplaceAll() const { return replaceAll_; }

    // "Find Next"; "Replace" and "Replace All". Set by the owning window.
    std::function<void()> OnFind, OnReplace;

    QLineEdit *edFind, *edReplace;  // edReplace: the replace dialog only
    QCheckBox *cbMatchCase, *cbWholeWord;
    QRadioButton *rbUp, *rbDown;  // the find dialog only
    QPushButton *btnFindNext, *btnReplace, *btnReplaceAll, *btnCancel;

  private:
    void UpdateButtons();
    Kind kind_;
    bool replaceAll_ = false;
};

}  // namespace qor::core
