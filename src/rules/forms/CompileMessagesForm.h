// The compile messages window (TfmCompile): a non-modal window listing compiler log rows or the lines of
// a message list, colour-coded by type, with error and warning counts.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "rules/CompileMessages.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QFrame;

namespace qor::rules {

class TfmCompile : public QWidget {
    Q_OBJECT
  public:
    explicit TfmCompile(QWidget* parent = nullptr);

    void LoadCompilerMessages(const std::string& filter);
    void LoadMessageList();
    void SetCounts(const std::string& errorText, const std::string& warningText);
    const std::vector<MessageLine>& Lines() const { return lines_; }

    QTableWidget* strgdPreCompile;
    QFrame* pnlCounts;
    QLabel* lblErrors;
    QLabel* lblWarnings;
    QPushButton* btnOK;

  protected:
    void showEvent(QShowEvent* event) override;
    // The size the window opens with, also in the main window's frame: both columns and a screenful of
    // messages.
    QSize sizeHint() const override { return {900, 460}; }

  private:
    void Fill(std::vector<MessageLine> lines);
    std::vector<MessageLine> lines_;
};

// Brings the open "Rules Compile Messages" window forward (its list as it was) or opens one with the log
// rows that pass `filter`; shows the two count texts, or hides the counts when both are empty.
TfmCompile* ShowRulesCompileMessages(const std::string& errorText, const std::string& warningText,
                                     const std::string& filter);
// The same for a message list of MSG_LIST.DB under its own caption (one window per caption).
TfmCompile* ShowMessageList(const std::string& caption);

}  // namespace qor::rules
