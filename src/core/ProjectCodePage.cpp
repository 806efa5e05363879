// The code page of the open project's panel texts and 8-bit files.
#include "core/ProjectCodePage.h"

#include "core/ProjectData.h"
#include "core/market/Languages.h"
#include "core/market/Marketplace.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/TextFit.h"

namespace qor::core {

// The default holds unless a project exists, its marketplace has a primary language and that
// language's CodePageID is not 0; failing one of these is no error.
std::string ProjectCodePageName() {
    std::int32_t id = kDefaultCodePageID;
    if (ProjectDataExists())
        if (const TLanguage* primary = ProjectData().Marketplace().PrimaryLanguage())
            if (primary->CodePageID != 0) id = primary->CodePageID;
    return helper::IconvCodePageName(static_cast<unsigned>(id));
}

std::size_t ProjectTextLength(std::string_view utf8) {
    return helper::CodePageLength(utf8, ProjectCodePageName());
}

// The code page is looked up afresh on each call, as in ProjectTextLength, so the same text may be
// cut differently once another project is open.
std::string FitProjectText(std::string_view utf8, std::size_t maxBytes) {
    return helper::FitText(utf8, maxBytes, ProjectCodePageName());
}

}  // namespace qor::core
