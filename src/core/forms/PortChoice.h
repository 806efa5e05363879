// The communications port as every window lets the user choose it: a list of the ports the machine
// offers (serial::OfferedSerialPorts: "Com1" to "Com8", further ports, the USB and modem-class devices by
// path) in which the path of any other serial device can be typed.
#pragma once

#include <QComboBox>
#include <filesystem>
#include <functional>
#include <string>

namespace qor::core {

// Fills `box` with the ports offered by the devices of `deviceDirectory`, editable, showing `current`
// (typed in when it is not listed).
void FillPortChoice(QComboBox& box, const std::string& current,
                    const std::filesystem::path& deviceDirectory = "/dev");
// Shows `port` in a filled box: its entry when listed (any letter case), else as typed text.
void ShowPort(QComboBox& box, const std::string& port);
// The port chosen: the entry picked or the text typed, without surrounding blanks.
std::string ChosenPort(const QComboBox& box);
// Calls `chosen` when the user picks an entry or finishes typing a path.
void OnPortChosen(QComboBox& box, QObject* context, std::function<void(const std::string&)> chosen);

}  // namespace qor::core
