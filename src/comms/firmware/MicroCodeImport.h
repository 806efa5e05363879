// Importing a module firmware file: the file is checked (header, CRC, a module family the version table
// knows, a six-digit version), copied under the installation's MICRO folder into its family's folder
// under the name of its version, and recorded in MVERSION.DB and COMPAT.DB. The file is written aside
// and renamed in inside the table transaction, so a failure leaves the folder and both tables as they
// were; the outcome is always said.
#pragma once

#include <filesystem>
#include <string>

#include "comms/firmware/FirmwareHeader.h"
#include "comms/session/ModuleKinds.h"
#include "platform/db/Session.h"

namespace qor::comms {

struct MicroCodeInfo {
    bool exists = false;     // the named file exists (Import enabled)
    bool hasHeader = false;  // the information group shows; else the issues group
    bool crcCorrect = false;
    std::string device, type, version;
};

class TfmMicroCodeLogic {
  public:
    TfmMicroCodeLogic(std::filesystem::path installationRoot, SingleLoopNames names,
                      db::Session& session = db::Session::Default());

    // What the form shows for a file; a header whose CRC fails shows "CRC Error.  File may be corrupt!".
    MicroCodeInfo Examine(const std::filesystem::path& file);
    // Imports the file; true after "Import Successful!". Every refusal or failure is said in a box.
    bool Import(const std::filesystem::path& file);

    std::filesystem::path MicroDirectory() const { return root_ / "MICRO"; }

  private:
    bool Refuse(const std::string& text);
    void WriteCompatRows(const TQorFileHeader& header);

    std::filesystem::path root_;
    SingleLoopNames names_;
    db::Session& session_;
};

}  // namespace qor::comms
