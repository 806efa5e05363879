// The content of the actual-versus-expected data sheet of one mapped device: its row titles, the two
// columns, the colour of each title, the last mapping action, the button states and the cell hints.
// The window only shows what is made here.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "loopdevices/CorvelMatching.h"

namespace qor::loopdevices {

enum class SheetPage { None, Detector, Module };
enum class TitleColour { Blue, Red, Yellow };

// The library texts the sheet shows for codes, and the groups of the loop.
struct DataSheetLookups {
    std::map<int, std::string> base, verify, sensitivity, altSensitivity, preAlarm;
    std::array<std::string, 41> personality;  // codes 0..40
    std::map<int, std::string> groupNames;    // by group index
    // The controller's own object has Tav Index 68 or 69: detectors show their personality.
    bool detectorPersonalityRow = false;

    static DataSheetLookups Load(int cabinet, int slot, int loop);
};

struct DataSheetContent {
    SheetPage page = SheetPage::None;
    // Row 0 is the title row; titles[0] is empty.
    std::vector<std::string> titles, actual, expected;
    std::vector<TitleColour> colours;
    std::string lastAction;
    std::string acceptCaption = "Create &New Expected";
    bool commitEnabled = false;
    bool addressesEnabled = false;
};

// "Last Action" of an actual device's state; nothing for a row the upload wrote without one.
std::string LastActionText(const TADevice& a);

DataSheetContent BuildSensorSheet(const TADevice* actual, const TEDevice* expected,
                                  const DataSheetLookups& l);
DataSheetContent BuildModuleSheet(const TADevice* actual, const TEDevice* expected,
                                  const DataSheetLookups& l);

// The hint over a cell of the grid, empty for none.
std::string DataSheetCellHint(const DataSheetContent& c, int row, int col, const DataSheetLookups& l);

}  // namespace qor::loopdevices
