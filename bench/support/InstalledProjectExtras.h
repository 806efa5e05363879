// What a bench's project needs beyond the large-project generator, added through the routines the
// program's windows call: the project's data as Project > Open takes it, a module placed in a slot, a
// Corvel controller's upload with its conversion and the mapping window's Accept All, recorded audio
// messages; and copies of project files that put a project back between runs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loopdevices/CorvelAccept.h"

namespace qor::bench {

class InstalledLargeProject;

// What Project > Open takes from the project into the program's project data while the object lives: its
// name, version, languages and market (whose key mask picks the library's models). The market keeps
// library tables open, so files are then released with ReleaseWorkFiles.
class OpenProjectData {
  public:
    explicit OpenProjectData(const InstalledLargeProject& project);
    ~OpenProjectData();
    OpenProjectData(const OpenProjectData&) = delete;
    OpenProjectData& operator=(const OpenProjectData&) = delete;
};

// The session's idle files of the project in TAV_WORK released, the library's left as they are.
void ReleaseWorkFiles();

// The module of that type placed in the slot through the cabinet window's module routine, with the rows
// a newly placed module brings. Throws with the cabinet's refusal.
void PlaceModule(int cabinet, int slot, std::string_view type, std::string_view flag = "L");

// One device of a Corvel loop's upload. Detectors take short addresses 0 to 127, modules 128 to 255; the
// serial number follows from the cabinet, slot and short address within the range of the library's
// CRVA-PS (detectors) or CRVA-MM (modules), so the same device uploads with the same serial.
struct UploadedLoopDevice {
    int shortAddress = 0;
    int address = 0;  // the device address the controller reports (loop 2: 251 to 500)
    int chainLevel = 1;
    int chainNext = 0;  // the short address before it on the chain
    int loop = 1;
};

// The four bytes of the serial number table the controller sends for that device (the family, then the
// number), as UploadCorvelLoop writes them.
std::array<std::uint8_t, 4> UploadedSerialBytes(int cabinet, int slot, const UploadedLoopDevice& device);

// The upload of the Corvel controller in that cabinet and slot: the receive files the
// communications window's loop upload leaves in the controller's folder, then the conversion the upload
// conversion window runs on them. Throws when the conversion does not finish.
void UploadCorvelLoop(int cabinet, int slot, const std::vector<UploadedLoopDevice>& devices);

// The mapping window's choices answered with what each offers first.
class FirstOfferedChoices final : public loopdevices::IMappingChoices {
  public:
    int PickAddress(int current, int, int, const loopdevices::CorvelAddressMaps&) override { return current; }
    std::optional<int> PickDeviceType(const loopdevices::DevTypeRequest& r, bool&) override {
        return r.preselected;
    }
};

// The loop mapping window's Accept All on a loop of that controller with both AutoAssign options, every
// choice answered with what it offers first. Returns the number of devices written.
int AcceptCorvelLoop(int cabinet, int slot, int loop = 1);

// The audio recorder's New Message on the audio source unit in that cabinet and slot, with its label, and a
// recording of `samples` samples made for it as the recorder's Record and Stop leave one (the WAV in the
// project's SOUND folder, the message's sizes and flags). Returns the message's number.
int RecordAudioMessage(int cabinet, int slot, const std::string& label, int samples = 512);

// Copies of project files taken aside when made, put back by Restore (the session's project files
// released first): a bench puts its project back between runs of a command that changes it.
class WorkSnapshot {
  public:
    // `entries` are names in WORK: table files or folders.
    WorkSnapshot(const std::filesystem::path& work, std::vector<std::string> entries);
    ~WorkSnapshot();
    WorkSnapshot(const WorkSnapshot&) = delete;
    WorkSnapshot& operator=(const WorkSnapshot&) = delete;
    void Restore() const;

  private:
    std::filesystem::path work_, aside_;
    std::vector<std::string> entries_;
};

}  // namespace qor::bench
