// The application's F1 and hint hooks: F1 released opens the help page of the window in use, hints with
// a position marker are shown where the marker says.
#pragma once

#include <QObject>
#include <QUrl>
#include <filesystem>
#include <functional>

namespace qor::workspace {

class HelpHook : public QObject {
    Q_OBJECT

  public:
    // `installation` answers the installation root at the moment help is asked for; `open` shows a page
    // (the desktop's viewer by default) and answers false when it cannot.
    explicit HelpHook(std::function<std::filesystem::path()> installation, QObject* parent = nullptr);
    void SetOpener(std::function<bool(const QUrl&)> open) { open_ = std::move(open); }
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowHelp(bool shiftDown);
    std::function<std::filesystem::path()> installation_;
    std::function<bool(const QUrl&)> open_;
};

}  // namespace qor::workspace
