// A prompt service that hands every call on to another: a service that watches or replaces some of the
// calls (a test's user who looks at each window, a bench's user whose progress windows are the real
// ones) derives from it and overrides those alone.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Prompt.h"

namespace qor::ui {

class ForwardingPrompt : public IPrompt {
  public:
    explicit ForwardingPrompt(IPrompt& next) : next_(next) {}
    ModalResult MessageDlg(const std::string& text, MsgKind kind, MsgButton buttons,
                           MsgButton defaultButton) override {
        return next_.MessageDlg(text, kind, buttons, defaultButton);
    }
    ModalResult MessageBox(const std::string& text, const std::string& caption, MsgKind kind,
                           MsgButton buttons) override {
        return next_.MessageBox(text, caption, kind, buttons);
    }
    void ShowMessage(const std::string& text) override { next_.ShowMessage(text); }
    void Beep() override { next_.Beep(); }
    void Notice(const std::string& text, MsgKind kind) override { next_.Notice(text, kind); }
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                    bool password) override {
        return next_.InputQuery(caption, prompt, value, password);
    }
    std::optional<std::filesystem::path> OpenFileName(const FileDialog& dialog) override {
        return next_.OpenFileName(dialog);
    }
    std::optional<std::filesystem::path> SaveFileName(const FileDialog& dialog) override {
        return next_.SaveFileName(dialog);
    }
    std::optional<std::filesystem::path> SelectDirectory(const std::string& caption,
                                                         const std::filesystem::path& start) override {
        return next_.SelectDirectory(caption, start);
    }
    std::unique_ptr<IProgress> CreateProgress(const std::string& caption, const std::string& text, int max,
                                              bool cancellable) override {
        return next_.CreateProgress(caption, text, max, cancellable);
    }
    ModalResult RunModal(IModalForm& form) override { return next_.RunModal(form); }

  private:
    IPrompt& next_;
};

}  // namespace qor::ui
