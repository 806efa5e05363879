// Interleaved 2 of 5 barcodes of the worksheets: the digits a scanner reads back from a device's
// address label, and the bar and space widths that print them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qor::reports {

// The modulo-10 check digit of Interleaved 2 of 5 (weights 3 and 1 alternating, 3 on the last digit).
// `digits` holds decimal digits only.
char Interleaved25CheckDigit(std::string_view digits);

// What a worksheet's address barcode carries: cabinet, DOV address and device address as "%2.2d%2.2d%3.3d"
// followed by the check digit, eight digits that the serial-number entry tool reads as an address scan.
// Throws std::invalid_argument when a number does not fit its digits or is negative.
std::string AddressBarcodeDigits(int cabinet, int dovAddress, int deviceAddress);

// The elements of the symbol from the start pattern to the stop pattern, alternating bar and space and
// beginning with a bar, each as its width in narrow modules (1 narrow, `wide` wide). The digits are
// encoded in pairs, so their count must be even. Throws std::invalid_argument for an odd count, a
// non-digit or a wide width below 2.
std::vector<int> Interleaved25Widths(std::string_view digits, int wide = 3);

}  // namespace qor::reports
