// What every window of the allocation library shares: the general help topic while it lives, its
// placement restored when it is built and saved when it closes, and its name for the prompt service.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "core/HelpContext.h"
#include "platform/ui/Prompt.h"

class QShowEvent;

namespace qor::resources {

// The allocation library's one help topic.
inline constexpr int kUloHelpTopic = 9999;

class TUloDialog : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TUloDialog(QWidget* parent = nullptr);
    std::string FormName() const override;
    // Saves the placement under the form's own class before it closes. Asked while the window loads as
    // it shows (its load looks at the events, where the user's Escape or a close may be waiting), it
    // closes once the show is over, from its own loop.
    void done(int result) override;

  protected:
    // Called by each form once its controls are laid out.
    void RestorePlacement();
    // A form whose rows are read when it is shown calls this from its show event: `load` runs on the
    // show the program makes (not on one the window system makes, such as a restore), and an error is
    // said (`what` heads the log line) instead of leaving the event handler.
    void LoadWhenShown(const QShowEvent& event, const char* what, const std::function<void()>& load);
    // Closes with a modal result of the prompt service.
    void Finish(ui::ModalResult result) { done(static_cast<int>(result)); }
    // Runs the window's work, which shows its progress and so looks at the events, with the window kept
    // open: left meanwhile (Escape, its frame), it would let the user start another command over the
    // work's tables before the work is over. A close asked during the work is made once it is over, unless
    // `work` answers the result it closes the window with itself.
    void WhileWorking(const std::function<std::optional<ui::ModalResult>()>& work);

  private:
    core::ScopedHelpContext help_{kUloHelpTopic};
    bool loadingWhenShown_ = false;
    bool working_ = false;
    std::optional<int> closeAsked_;
};

}  // namespace qor::resources
