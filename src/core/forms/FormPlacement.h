// Where each window was and how large it was, kept in FORMS.INI (CommonRoutines.h: FormsIniPath) in one
// section per form class, and the other small window routines the forms share.
//
// A form's section is its class name without namespaces (metaObject()->className(), so a form class
// declares Q_OBJECT to get a section of its own). Entries: "State" (0 normal, 1 minimised, 2 maximised)
// and, for a normal window, "Top", "Left", "Height" and "Width" in pixels, of the window's own area
// without the desktop's frame (so that it opens again exactly where and as large as it was); other
// entries are the form's own settings. A missing or unreadable file leaves every window as designed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/CommonRoutines.h"
#include "platform/db/Session.h"

class QLabel;
class QTableWidget;
class QWidget;

namespace qor::core {

std::string FormSectionName(const QWidget& form);

// A form shown as an MDI child is placed by its frame: the frame's state, position in the MDI area and
// size are kept, under the form's section.
//
// Writes "State" and, for a normal window that has been on the screen, its position and size. Called when a
// form closes.
void SaveFormPlacement(const QWidget& form, const std::filesystem::path& iniFile = FormsIniPath());
// Puts the form back into its saved state; a normal form with a saved size also gets its size and
// position back. Called when a form is created or shown, and by the main window once it has put the
// form into its MDI frame.
void RestoreFormPlacement(QWidget& form, const std::filesystem::path& iniFile = FormsIniPath());
// Set (true) on a form whose size and position RestoreFormPlacement gave back: it opens exactly so, not
// grown for its content (core/forms/WindowHabits.h).
inline constexpr const char* kPlacementRestoredProperty = "qorPlacementRestored";

// The loop-device data sheet keeps only its position.
void SaveSheetPosition(const QWidget& sheet, const std::filesystem::path& iniFile = FormsIniPath());
void RestoreSheetPosition(QWidget& sheet, const std::filesystem::path& iniFile = FormsIniPath());

void WriteFormSetting(const QWidget& form, std::string_view name, std::string_view value,
                      const std::filesystem::path& iniFile = FormsIniPath());
std::string ReadFormSetting(const QWidget& form, std::string_view name,
                            const std::filesystem::path& iniFile = FormsIniPath());

// Every table view of the form gets its headers in the active caption colours (the palette's highlight
// and highlighted text); the property "qorRowIndicatorColor" tells the grids to draw their row indicator
// yellow on a dark caption, black otherwise.
void ApplyGridTitleColors(QWidget& form);
inline constexpr const char* kRowIndicatorColorProperty = "qorRowIndicatorColor";

// A minimised print preview window of the form is maximised. `form` may be null.
void MaximizeReportPreview(QWidget* form);

// Puts the mouse pointer 10 pixels left of the control's right edge, half-way down. `control` may be null.
void MoveCursorToControl(const QWidget* control);

// Shows the "Glyph" of PICTURE.DB's row `pictureId`; clears the label when there is no such row or the
// picture cannot be read.
void LoadPictureGlyph(QLabel& image, int pictureId, db::Session& session = db::Session::Default());

// Cell (col, row) of a check-mark grid: "X" when set, one blank otherwise.
void SetGridCheckCell(QTableWidget& grid, bool flag, int col, int row);

}  // namespace qor::core
