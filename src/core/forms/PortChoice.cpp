// The port choice of the windows.
#include "core/forms/PortChoice.h"

#include <QLineEdit>

#include "core/forms/QtText.h"
#include "platform/serial/PortNames.h"

namespace qor::core {

namespace {

// Wide enough for a typed device path ("/dev/ttyUSB10", "/dev/pts/12"), whatever the layout offers.
void RoomForAPath(QComboBox& box) {
    box.setMinimumContentsLength(14);
    box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

}  // namespace

void FillPortChoice(QComboBox& box, const std::string& current,
                    const std::filesystem::path& deviceDirectory) {
    const QSignalBlocker block(&box);
    box.clear();
    box.setEditable(true);
    RoomForAPath(box);
    // A typed path is the user's choice for this box, not an entry for the next window.
    box.setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& port : serial::OfferedSerialPorts(deviceDirectory)) box.addItem(Q(port));
    ShowPort(box, current);
}

void ShowPort(QComboBox& box, const std::string& port) {
    const QSignalBlocker block(&box);
    const int index = port.empty() ? -1 : box.findText(Q(port), Qt::MatchFixedString);
    box.setCurrentIndex(index);
    if (index < 0) box.setEditText(Q(port));
}

std::string ChosenPort(const QComboBox& box) { return box.currentText().trimmed().toStdString(); }

void OnPortChosen(QComboBox& box, QObject* context, std::function<void(const std::string&)> chosen) {
    // A path can be typed whether or not the box was filled yet.
    box.setEditable(true);
    RoomForAPath(box);
    box.setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(&box, &QComboBox::activated, context, [&box, chosen] { chosen(ChosenPort(box)); });
    QObject::connect(box.lineEdit(), &QLineEdit::editingFinished, context,
                     [&box, chosen] { chosen(ChosenPort(box)); });
}

}  // namespace qor::core
