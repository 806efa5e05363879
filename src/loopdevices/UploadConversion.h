// Turning the tables uploaded from one Corvel loop card back into the project's actual-device tables.
// The communications window's loop upload and this conversion's status window reach each other through
// the program's registry (core::SubsystemRegistry::GetLoopUpload, GetUploadConversion). Qt-free.
#pragma once

#include <functional>
#include <string>

namespace qor::loopdevices {

// How a card's upload is converted: its module type, whether it is of the edition's second
// generation (its rank then comes from the "QUI1" code-version column, else from "LPC"), the rank
// and the gauge's number of steps (10 for rank 0, else 11).
struct UploadConversionPlan {
    std::string dovType;
    bool secondGeneration = false;
    int rank = 0;
    int gaugeMax = 10;
};
// Raises ELoopDeviceError for a card that is not in the module table or a rank outside 0..5.
UploadConversionPlan PlanUploadConversion(int cabinet, int slot, int editionNumber);

enum class ConversionOutcome { Nothing, Done, Cancelled, Failed, NotAvailable };
struct ConversionResult {
    ConversionOutcome outcome = ConversionOutcome::Nothing;
    std::string error;
};

// Converts the card's last upload in one transaction over every table the converter writes; a failed
// or cancelled run leaves the previous rows. `stepDone` is asked at every step and answers true to
// stop. Cabinet 0 converts nothing. The project is marked modified only after a finished run.
ConversionResult RunUploadConversion(int cabinet, int slot, int editionNumber,
                                     const std::function<bool()>& stepDone,
                                     const std::function<void(const UploadConversionPlan&)>& planned = {});

inline constexpr const char* kConverterNotAvailableText =
    "The loop upload conversion is not available: the panel database builder is not installed.";

}  // namespace qor::loopdevices
