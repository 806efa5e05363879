// The library's start-up progress window.
#include "resources/forms/LoadStatusForm.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace qor::resources {

// Shows the progress of a long load in a small fixed window with a main bar and a second bar that
// starts hidden. The loading code drives it through the ILoadStatus methods: it sets a maximum,
// then reports positions with a text that becomes the window title. Each report lets Qt process
// events, because the loading itself keeps the event loop from running.
TfmULOLoadStatus::TfmULOLoadStatus(QWidget* parent) : QDialog(parent) {
    setObjectName("TfmULOLoadStatus");
    setWindowTitle("Please wait...");
    // No border icons: the window closes when the loading ends, never by the user.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(401, 84);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel("Loading Ulodesk", this);
    Label1->setObjectName("Label1");
    QFont bold = Label1->font();
    bold.setBold(true);
    bold.setPixelSize(19);
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignCenter);
    layout->addWidget(Label1);
    PB_LoadStatus = new QProgressBar(this);
    PB_LoadStatus->setObjectName("PB_LoadStatus");
    PB_LoadStatus->setRange(0, 51);
    PB_LoadStatus->setTextVisible(false);
    layout->addWidget(PB_LoadStatus);
    PB_LoadStatusSub = new QProgressBar(this);
    PB_LoadStatusSub->setObjectName("PB_LoadStatusSub");
    PB_LoadStatusSub->setRange(0, 100);
    PB_LoadStatusSub->setTextVisible(false);
    PB_LoadStatusSub->setVisible(false);
    layout->addWidget(PB_LoadStatusSub);
    // The window's own centre is subtracted to get the top left corner: for 401 by 84 pixels
    // rect().center() is (200, 41). Without a primary screen the window is not moved.
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The position is clamped because QProgressBar ignores a value outside its range, which would
// leave the bar standing still. processEvents repaints the window, but it can also run other slots
// before this call returns.
void TfmULOLoadStatus::SetLoadStatus(int position, const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
    PB_LoadStatus->setValue(std::clamp(position, PB_LoadStatus->minimum(), PB_LoadStatus->maximum()));
    QApplication::processEvents();
}

void TfmULOLoadStatus::SetLoadSubStatus(int position, const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
    PB_LoadStatusSub->setValue(
        std::clamp(position, PB_LoadStatusSub->minimum(), PB_LoadStatusSub->maximum()));
    QApplication::processEvents();
}

// The maximum is kept at 1 or more, since a QProgressBar with a range of 0 to 0 turns into a busy
// indicator.
void TfmULOLoadStatus::SetMax(int max) { PB_LoadStatus->setMaximum(std::max(max, 1)); }

void TfmULOLoadStatus::SetSubMax(int max) { PB_LoadStatusSub->setMaximum(std::max(max, 1)); }

void TfmULOLoadStatus::ShowSub(bool visible) { PB_LoadStatusSub->setVisible(visible); }

void TfmULOLoadStatus::Show(bool visible) {
    setVisible(visible);
    QApplication::processEvents();
}

}  // namespace qor::resources
