// The prompt service on Qt Widgets: QMessageBox, QInputDialog, QFileDialog, QProgressDialog, and a
// modal form's QDialog::exec. Installed by the program at start (SetPrompt).
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Prompt.h"

namespace qor::ui {

class QtPrompt final : public IPrompt {
  public:
    // `appTitle` heads custom boxes and boxes without a caption (empty: the application's display
    // name). Prompts are parented to the active modal window, else the active window, else `mainWindow`,
    // each taken only while it is shown (else a shown window of the program's, else none).
    explicit QtPrompt(std::string appTitle = {}, QWidget* mainWindow = nullptr);
    // The title boxes carry from now on: the main window's, once it knows its edition.
    void SetAppTitle(std::string appTitle) { appTitle_ = std::move(appTitle); }

    ModalResult MessageDlg(const std::string& text, MsgKind kind, MsgButton buttons,
                           MsgButton defaultButton = MsgButton::None) override;
    ModalResult MessageBox(const std::string& text, const std::string& caption, MsgKind kind,
                           MsgButton buttons) override;
    void ShowMessage(const std::string& text) override;
    void Beep() override;
    void Notice(const std::string& text, MsgKind kind) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                    bool password = false) override;
    std::optional<std::filesystem::path> OpenFileName(const FileDialog& dialog) override;
    std::optional<std::filesystem::path> SaveFileName(const FileDialog& dialog) override;
    std::optional<std::filesystem::path> SelectDirectory(const std::string& caption,
                                                         const std::filesystem::path& start) override;
    std::unique_ptr<IProgress> CreateProgress(const std::string& caption, const std::string& text, int max,
                                              bool cancellable) override;
    // The form must also be a QDialog; its exec() result is the modal result (0, a rejected dialog,
    // is Cancel).
    ModalResult RunModal(IModalForm& form) override;

  private:
    QWidget* Parent() const;
    std::string AppTitle() const;
    ModalResult ShowBox(const std::string& text, const std::string& caption, MsgKind kind, MsgButton buttons,
                        MsgButton defaultButton);
    std::optional<std::filesystem::path> FileName(const FileDialog& dialog, bool save);

    std::string appTitle_;
    QPointer<QWidget> mainWindow_;
};

// The controls of `window` a notice could hide from the user (what shows a value, takes a click or a key),
// other than `field`, the field it is about, and what holds that field, in the window's coordinates: each as
// far as it is seen (a scrolled page's controls one by one, those scrolled out of sight not at all; the
// windows of the main window's area of windows with their own controls). A notice stands over none of them
// where the window has room, or a message line of its own; its property "qorNoticeAbout" names its field.
std::vector<QRect> ControlsANoticeMayHide(QWidget& window, const QWidget* field);

// The field the notices told while this lives are about, when it is not the field with the keyboard (a
// check of the window names an empty field while the user stands in another): they stand beside it.
class NoticeField {
  public:
    explicit NoticeField(QWidget& field);
    ~NoticeField();
    NoticeField(const NoticeField&) = delete;
    NoticeField& operator=(const NoticeField&) = delete;

  private:
    QPointer<QWidget> previous_;
};

}  // namespace qor::ui
