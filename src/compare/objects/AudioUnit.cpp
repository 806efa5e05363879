// The audio source unit comparison.
#include "compare/objects/AudioUnit.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <fstream>
#include <stdexcept>

#include "compare/engine/Converters.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/CompareServices.h"
#include "compare/objects/MekProject.h"
#include "core/SharedTableFields.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"

namespace qor::compare {

namespace asmfield = core::asmfield;
namespace soundmsgfield = core::soundmsgfield;
namespace fsys = std::filesystem;

// ---------------------------------------------------------------------------------- channels

void TChannelInfo::SetChannelType(std::int32_t type) {
    // The number is kept even when no catalogues are loaded; the entry is then null. Setting both
    // here keeps a channel from holding the entry of an earlier type.
    ChannelType = type;
    TModuleCatalogues* catalogues = CompareServices().Catalogues();
    ChannelTypeEntry = catalogues ? catalogues->ChannelTypes.ItemByID(type) : nullptr;
}

// ---------------------------------------------------------------------------------- messages

std::string FileDateText(const fsys::path& file) {
    // last_write_time throws when the file's time cannot be read, and the caller's catch relies on
    // that. The file clock is converted to the system clock before a calendar time can be made
    // from it.
    const auto written = fsys::last_write_time(file);
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
    std::tm local{};
    // Local time is used, so the text for the same file depends on the time zone of the machine
    // that runs the comparison.
    localtime_r(&t, &local);
    // The pattern gives 19 characters for a four-digit year, so the text and its terminator fit in
    // 32.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The message's own view is set as OwnTable before any load, so that the inherited load reads the
// label row there. SetDataHandler clears it again afterwards.
TMekSoundMsg::TMekSoundMsg(TArchitectureObject* unit) : TMekObject(unit) {
    Category = kCategoryPoint;
    OwnTable = Tables ? Tables->moSoundMsgObjectTable.get() : nullptr;
}

// Stores the name, then looks for the matching .wav file in the project's SOUND folder and takes
// the date and size from the disk. The name is kept whether or not a file is found.
void TMekSoundMsg::SetSoundFileName(const std::string& name) {
    FileName = name;
    // These defaults are set first because several early returns follow; none of them may leave
    // the date or size of a previously named file behind.
    FileDate = "N/A";
    FileSize = 0;
    // The name is a file of the SOUND folder: one that names a folder of its own is never followed.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return;
    if (!OwningProject) return;
    fsys::path file;
    try {
        // Both the folder and the file are looked up without regard to case, so the stored name
        // need not match the spelling on disk. A name "Alert" leads to "Alert.wav". A lookup that
        // throws ends quietly with the defaults.
        file = fs::ResolveNoCase(fs::ResolveNoCase(OwningProject->ProjectDir, "SOUND"), name + ".wav");
    } catch (const std::exception&) {
        return;
    }
    std::error_code ec;
    // The error_code form does not throw. A missing file, or a folder of that name, is no error
    // here and leaves "N/A" and 0, whereas a file that exists but cannot be read is reported
    // below.
    if (!fsys::is_regular_file(file, ec)) return;
    try {
        // The stream only proves that the file can be opened; no content is read. Date and size
        // come from the file system.
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("the file cannot be opened for reading");
        FileDate = FileDateText(file);
        FileSize = static_cast<std::int64_t>(fsys::file_size(file));
    } catch (const std::exception& e) {
        ReportError("TMekSoundMsg.SetSoundFileName", "Could not open: " + file.string() + "\r\n" + e.what(),
                    true);
        // The date may already be set when file_size throws, so both values are put back together.
        FileDate = "N/A";
        FileSize = 0;
    }
}

bool TMekSoundMsg::SetDataHandler() {
    constexpr const char* routine = "TMekSoundMsg.SetDataHandler";
    try {
        if (!TMekObject::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        // Reads the row the table currently stands on and does not move it; TSoundMsgsColl
        // positions the table before each message is loaded.
        db::Table* row = Tables ? Tables->moSoundMsgTable.get() : nullptr;
        if (!row) throw db::EDatabaseError("SOUNDMSG.DB", "the message table is not open");
        // A message whose label object is missing still stands at its own number.
        if (DeviceAddress == 0) ReadInt(*row, soundmsgfield::kMsgNumber, DeviceAddress);
        // The label row was read through the message's own view; its rules are found, like every point's,
        // among the module's object rows, where the rule cursors follow.
        OwnTable = nullptr;
        // Setting the name through the method also looks up the file, so each loaded message
        // touches the disk here.
        if (std::string name; ReadText(*row, soundmsgfield::kFileName, name)) SetSoundFileName(name);
        // The size stored in the row, held apart from FileSize, which is measured on the disk.
        ReadInt(*row, soundmsgfield::kSizeWav, SizeWAV);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekSoundMsg::ComparePropsHandler() {
    constexpr const char* routine = "TMekSoundMsg.ComparePropsHandler";
    try {
        if (!TMekObject::ComparePropsHandler()) {
            ReportError(routine, "MekObject properties could not be compared.", false);
            return false;
        }
        // A missing counterpart is an error for a message: the throw is caught below, reported and
        // turned into false.
        auto* other = dynamic_cast<TMekSoundMsg*>(Counterpart);
        if (!other) throw std::logic_error("the message has no counterpart to compare with");
        TPropertyRows rows(*this);
        rows.Text(4701, FileName, other->FileName);
        // Size and date come from the files themselves, so a sound replaced under the same name
        // still shows up as a difference. Two messages whose files are both missing have 0 and
        // "N/A" on each side and match.
        rows.Number(4702, FileSize, other->FileSize);
        rows.Text(4703, FileDate, other->FileDate);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

TSoundMsgsColl::TSoundMsgsColl(TMekDOV* unit) : TArchitectureColl(unit) {
    // The callback holds this, so the collection must stay at the same address for as long as the
    // callback can be called.
    OnSetData = [this] { return SetDataHandler(); };
    // The cast is unchecked and relies on the collection holding nothing but TMekSoundMsg objects,
    // the only kind SetDataHandler adds.
    OnGetIndex = [](TArchitectureObject& m) { return static_cast<TMekSoundMsg&>(m).DeviceAddress; };
}

bool TSoundMsgsColl::SetDataHandler() {
    constexpr const char* routine = "TSoundMsgsColl.SetDataHandler";
    TraceScope trace(routine, kTraceLoad);
    try {
        SetSyncMode(SyncMode);
        if (!SetSize(kSlots)) return false;
        db::Table* rows = Tables ? Tables->moSoundMsgTable.get() : nullptr;
        if (!rows) throw db::EDatabaseError("SOUNDMSG.DB", "the message table is not open");
        // The loop moves the shared message table and every message reads its data from the
        // current row, so nothing called during a message's load may move that table. An empty
        // table gives an empty collection and succeeds.
        for (rows->First(); !rows->Eof(); rows->Next()) {
            ProcessMessages();
            auto message = std::make_unique<TMekSoundMsg>(Owner);
            // The data must be set before Add, since the collection finds a message's index from
            // its DeviceAddress, which is filled by the load. One failing message ends the whole
            // load.
            if (!message->SetData()) {
                ReportError(routine, "The SoundMsg could not be initialized.", true);
                return false;
            }
            if (!Add(std::move(message))) {
                ReportError(routine, "Error adding SoundMsg to collection.", true);
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// ------------------------------------------------------------------------------------ the unit

TMekHeb::TMekHeb(TArchitectureObject* owner) : TMekDOV(owner) {}

// Channels are numbered from 1, so channel 1 is in slot 0 and channel 8 in slot 7; any other
// number gives null. A channel is created when first asked for and stays owned by the unit.
TChannelInfo* TMekHeb::GetChannel(int n) {
    if (n < 1 || n > 8) return nullptr;
    auto& channel = channels_[static_cast<std::size_t>(n - 1)];
    if (!channel) channel = std::make_unique<TChannelInfo>();
    return channel.get();
}

// Attaches the message list, with this unit as the owner given to each message.
bool TMekHeb::InitializeHandler() {
    return AddCollection(std::make_unique<TSoundMsgsColl>(this), "TMekHeb.InitializeHandler",
                         "Could not add the SoundMsgs collection to Collections.");
}

bool TMekHeb::SetDataHandler() {
    constexpr const char* routine = "TMekHeb.SetDataHandler";
    try {
        if (!TMekDOV::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table* row = Tables ? Tables->moAsmTable.get() : nullptr;
        // A table that is not open is an error, but an open table without a row for the unit is
        // not: the unit then keeps its default values.
        if (!row) throw db::EDatabaseError("ASM.DB", "the audio unit table is not open");
        if (row->Eof()) return true;
        ReadText(*row, asmfield::kAudioDBVersion, AudioDBVersion);
        ReadInt(*row, asmfield::kMemory, Memory);
        ReadBool(*row, asmfield::kRemoteMicFlag, RemoteMicFlag);
        ReadInt(*row, asmfield::kPageDeactivationTimer, PageDeactivationTimer);
        ReadInt(*row, asmfield::kPageCancelTimer, PageCancelTimer);
        ReadInt(*row, asmfield::kPageTroubleTimer, PageTroubleTimer);
        // The stored number is resolved to a tone type only if it was read; otherwise the member
        // keeps its default. The wiring class below follows the same rule but starts from text.
        if (std::int32_t tone = 0; ReadInt(*row, asmfield::kPreAnnounceToneType, tone))
            PreAnnounceToneType = static_cast<std::uint8_t>(ResolvePreAnnounceToneTypes(tone));
        ReadInt(*row, "PreAnnounce Tone Time", PreAnnounceToneTime);
        if (std::string wiring; ReadText(*row, asmfield::kAsmClass, wiring))
            ASMClass = static_cast<std::uint8_t>(ResolveWiringClass(std::string_view(wiring)));
        // The two lists run in parallel: entry n - 1 in each belongs to channel n, so their order
        // must follow the channel numbers.
        static constexpr std::string_view kTypes[8] = {asmfield::kChannel1Type, asmfield::kChannel2Type,
                                                       asmfield::kChannel3Type, asmfield::kChannel4Type,
                                                       asmfield::kChannel5Type, asmfield::kChannel6Type,
                                                       asmfield::kChannel7Type, asmfield::kChannel8Type};
        static constexpr std::string_view kLabels[8] = {asmfield::kChannel1Label, asmfield::kChannel2Label,
                                                        asmfield::kChannel3Label, asmfield::kChannel4Label,
                                                        asmfield::kChannel5Label, asmfield::kChannel6Label,
                                                        asmfield::kChannel7Label, asmfield::kChannel8Label};
        for (int n = 1; n <= 8; ++n) {
            TChannelInfo* channel = GetChannel(n);
            const auto i = static_cast<std::size_t>(n - 1);
            // Going through SetChannelType keeps the catalogue entry in step with the number. The
            // pointer needs no test because n stays within 1 to 8.
            if (std::int32_t type = 0; ReadInt(*row, kTypes[i], type)) channel->SetChannelType(type);
            ReadText(*row, kLabels[i], channel->Label);
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekHeb::ComparePropsHandler() {
    constexpr const char* routine = "TMekHeb.ComparePropsHandler";
    try {
        if (!TMekDOV::ComparePropsHandler()) {
            ReportError(routine, "MekHeb properties could not be compared.", false);
            return false;
        }
        TMekHeb* other = SameClassCounterpart(*this);
        // Unlike a message, a unit without a counterpart of its class is not an error; the
        // comparison ends after the inherited properties.
        if (!other) return true;
        TPropertyRows rows(*this);
        rows.Text(601, AudioDBVersion, other->AudioDBVersion);
        rows.Text(602, HEBMemoryToStr(Memory), HEBMemoryToStr(other->Memory));
        rows.Bool(603, RemoteMicFlag, other->RemoteMicFlag);
        rows.Text(605, SecondsToDateStr(PageDeactivationTimer),
                  SecondsToDateStr(other->PageDeactivationTimer));
        rows.Text(606, SecondsToDateStr(PageCancelTimer), SecondsToDateStr(other->PageCancelTimer));
        // This timer is multiplied by 60 before it is formatted as seconds, unlike the two above:
        // a stored 2 is shown as 120 seconds.
        rows.Text(607, SecondsToDateStr(PageTroubleTimer * 60),
                  SecondsToDateStr(other->PageTroubleTimer * 60));
        rows.Text(608, ToneTypeToStr(PreAnnounceToneType), ToneTypeToStr(other->PreAnnounceToneType));
        rows.Number(609, PreAnnounceToneTime, other->PreAnnounceToneTime);
        rows.Text(610, WiringClassToStr(ASMClass), WiringClassToStr(other->ASMClass));
        for (int n = 1; n <= 8; ++n) {
            // GetChannel creates what is missing, so both pointers are valid even for a unit that
            // had no row, and such channels are compared with their default values.
            TChannelInfo* mine = GetChannel(n);
            TChannelInfo* theirs = other->GetChannel(n);
            // Each channel takes two property numbers that continue after 610: channel 1 uses 611
            // for its type and 612 for its label, channel 8 uses 625 and 626. A new property of
            // the unit must stay clear of this range.
            rows.Text(609 + 2 * n, Described(mine->ChannelTypeEntry), Described(theirs->ChannelTypeEntry));
            rows.Text(610 + 2 * n, mine->Label, theirs->Label);
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
