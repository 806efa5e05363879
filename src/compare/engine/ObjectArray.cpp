// The messages of TObjectArray.
#include "compare/engine/ObjectArray.h"

namespace qor::compare {

// Builds the texts of the array's errors and raises them as one exception type; index 5 in an
// array of three slots reports "(5)" and "(1 to 3)".
std::string ObjectArrayRangeMessage(std::int32_t index, std::int32_t minIndex, std::int32_t maxIndex) {
    return "The index specified (" + std::to_string(index) + ") is outside of " + kLfCr +
           "the current array range (" + std::to_string(minIndex) + " to " + std::to_string(maxIndex) + ").";
}

void RaiseObjectArrayError(const char* operation, const std::string& inner) {
    throw EObjectArrayError(std::string("Error in TObjectArray.") + operation + ": " + kLfCr + inner);
}

}  // namespace qor::compare
