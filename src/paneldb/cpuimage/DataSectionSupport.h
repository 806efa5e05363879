// What the CPU image's data sections share: the error for a value the image's layout has no room for,
// the panel form of the project's texts, the library files embedded in an image, and small table
// look-ups.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paneldb/cpuimage/CpuSections.h"
#include "platform/db/Session.h"

namespace qor::core {
class T_UIDisplayData;
}

namespace qor::paneldb {

// A project value that the image's layout cannot hold (a 65th module of a list, a label too long for
// its field, a module address past the table). The build stops with the text; nothing is cut silently.
class ECpuLayoutError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The installation's edition number of the open project's settings; 0 when no project is open.
int InstallationEdition();

// A project without its row of parameters cannot be built: raises db::EDatabaseError.
[[noreturn]] void ThrowNoProjectParameters();

// Whether a table file of the alias exists.
bool TableExists(std::string_view alias, std::string_view table, db::Session& session);

// A 64-bit cabinet bit set as the panel reads it: 8 bytes, big-endian, member m (0..63) in bit m.
// Adding a member outside 0..63 raises ECpuLayoutError naming `what`.
class TCabinetBits {
  public:
    explicit TCabinetBits(std::string what) : what_(std::move(what)) {}
    void Add(int member);
    std::uint64_t Value() const { return bits_; }
    std::array<std::uint8_t, 8> Bytes() const;

  private:
    std::string what_;
    std::uint64_t bits_ = 0;
};

// The project's texts as a panel shows them. Table text is UTF-8; the panel reads bytes of the primary
// language's code page (PV_PROJ.DB "Primary LGID" in LANGINFO.DB, Windows-1252 when it names none).
// From the user-interface layout on, with the run's common data, the bytes are re-encoded through the
// font table of the common data's first layout, whose double-byte characters the panel knows by their
// dense codes; the font table then carries any character it did not have. The project reads right to
// left when the "BiDi" of FONT.DB is set for its primary or its secondary language.
class TPanelTexts {
  public:
    TPanelTexts(const TCpuBuild& build, db::Session& session);

    // Raises helper::CodePageError for a character the code page cannot hold. `remap` false keeps the
    // code page's bytes (texts the panel does not draw with the layout's font).
    std::string Encode(std::string_view utf8, bool remap = true);
    // As Encode, for a field of `size` bytes: the text is cut between two of the code page's characters
    // before it is re-encoded, so a double-byte character is never split at the field's end.
    std::string Encode(std::string_view utf8, std::size_t size, bool remap);
    bool RightToLeft() const { return rightToLeft_; }
    // Whether Encode re-encodes through a font table.
    bool Remaps() const { return layout_ != nullptr; }

  private:
    std::string codePage_;
    bool rightToLeft_ = false;
    core::T_UIDisplayData* layout_ = nullptr;
};

// The session an image reads the project through.
inline db::Session& SessionOf(const TCpuBuild& build) {
    return build.session ? *build.session : db::Session::Default();
}

// A value that is the same for every cabinet of a run (the group labels, the global data, the local data
// of all cabinets read at once): made once and kept in the run's store under `key`; outside a run it is
// made for the one build and kept in `own`.
template <class T>
T& RunValue(const TCpuBuild& build, const std::string& key, const std::function<std::shared_ptr<T>()>& make,
            std::shared_ptr<T>& own) {
    if (build.runStore) return build.runStore->GetOrMake<T>(key, make);
    own = make();
    return *own;
}

// A section whose bytes are the same in every cabinet's image of one CPU database version: made once per
// run, inside one read transaction, and copied into each image.
class TCabinetIndependentSection : public ICpuSection {
  public:
    explicit TCabinetIndependentSection(std::string name) : name_(std::move(name)) {}
    std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) final;

  protected:
    // Writes the section's bytes for builds of this version.
    virtual void Make(const TCpuBuild& build, db::Session& session, TSectionStream& stream) = 0;

  private:
    std::string name_;
};

// `text` cut to `size` bytes and padded with zero bytes.
std::vector<std::uint8_t> FixedText(std::string_view text, std::size_t size);

// The installation's root (the alias TAV); raises fs::FsError when the alias has no path.
std::filesystem::path InstallationRoot(db::Session& session);

// A library file embedded whole in an image: `relative` resolved below the installation's root
// without regard to case. A missing or unreadable file raises fs::FsError naming it; a component that
// would leave the root ("..") is refused the same way.
std::vector<std::uint8_t> ReadLibraryFile(db::Session& session, std::string_view relative);

// The data version folder ("03_50_00") of the library data of `dataType` (12 font texts, 13 contact
// state tables) that goes with the cabinet's Q-CPU code version: the newest compatible one, "00_00_00"
// when none is.
std::string CpuDataVersionFolder(int cabinet, int dataType);

}  // namespace qor::paneldb
