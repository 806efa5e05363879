// The user who closes whatever modal window a companion library shows over its own prompt service, as a
// window's close closes it: for the roads that open the companions as they ship, with their real windows.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "RealPointer.h"

namespace qor::apps::road {

// While it lives, the user closes each modal window that comes up, from the event loop, and the windows
// seen are kept ("title: text"): a question with No is answered No, any other window closed. On an X
// display with a window manager (`titleBar`) a window is closed by the manager, as its title bar's close
// button closes it; elsewhere by the window's own close. A window that will not close is forced shut after
// some tries, and said.
class ModalWindowCloser {
  public:
    explicit ModalWindowCloser(bool titleBar = false)
        : titleBar_(titleBar && QGuiApplication::platformName() == "xcb" && pointer::Available()) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w) return;
            if (w != last_) {
                last_ = w;
                tries_ = 0;
                std::string seen = w->windowTitle().toStdString();
                if (auto* box = qobject_cast<QMessageBox*>(w)) seen += ": " + box->text().toStdString();
                seen_.push_back(seen);
            }
            // The window manager answers in its own time: asked once, then again after a while.
            const int tries = titleBar_ ? 500 : 20;
            if (++tries_ > tries) {
                seen_.push_back("could not be closed: " + w->windowTitle().toStdString());
                if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->done(QDialog::Rejected);
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(w);
            QAbstractButton* no = box ? box->button(QMessageBox::No) : nullptr;
            if (no) {
                if (tries_ == 1) no->click();
            } else if (!titleBar_) {
                w->close();
            } else if (tries_ % 100 == 1) {
                pointer::CloseAsTheTitleBarDoes(static_cast<unsigned long>(w->winId()));
            }
        });
        timer_.start(10);
    }
    const std::vector<std::string>& Seen() const { return seen_; }

  private:
    bool titleBar_ = false;
    QTimer timer_;
    QPointer<QWidget> last_;
    int tries_ = 0;
    std::vector<std::string> seen_;
};

}  // namespace qor::apps::road
