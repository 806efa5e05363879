// The audio source unit's channels, options and messages with their recordings.
#include "cabinet/modules/AudioUnitModule.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "cabinet/CabinetInternal.h"
#include "core/CodeVersions.h"
#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "core/SoundNames.h"
#include "platform/db/Schema.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/StepHook.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/MessageList.h"
#include "platform/log/Log.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;
namespace soundmsgfield = core::soundmsgfield;
namespace asmfield = core::asmfield;

namespace mt = core::moduletype;

using db::Value;
namespace fsys = std::filesystem;

namespace {

using detail::kWork;
constexpr int kParkingCabinet = 200;  // no real cabinet has it: rows wait there while numbers move

// The order here matches kDefaultFields index by index: Save finds a label's prefix at index p and
// writes the message number to the field at the same p. A change to one array needs the same
// change in the other.
const char* const kPrefixes[] = {kDefaultNormal, kDefaultAlert, kDefaultEvac, kDefaultPre};
const std::string_view kDefaultFields[] = {asmfield::kDefaultQuiescentMsg, asmfield::kDefaultAlertMsg,
                                           asmfield::kDefaultEvacMsg, asmfield::kDefaultPreAnnounceMsg};

// The type and the label field of each of the eight channels.
const std::string_view kChannelTypeFields[] = {
    asmfield::kChannel1Type, asmfield::kChannel2Type, asmfield::kChannel3Type, asmfield::kChannel4Type,
    asmfield::kChannel5Type, asmfield::kChannel6Type, asmfield::kChannel7Type, asmfield::kChannel8Type};
const std::string_view kChannelLabelFields[] = {
    asmfield::kChannel1Label, asmfield::kChannel2Label, asmfield::kChannel3Label, asmfield::kChannel4Label,
    asmfield::kChannel5Label, asmfield::kChannel6Label, asmfield::kChannel7Label, asmfield::kChannel8Label};

// The field of channel n (1 to 8): its type or its label.
std::string ChannelTypeField(int n) {
    // n counts from 1 and is not checked, so 0 or 9 would read outside the array. Loops that count
    // channels from 0 pass i + 1.
    return std::string(kChannelTypeFields[static_cast<std::size_t>(n - 1)]);
}
std::string ChannelLabelField(int n) {
    return std::string(kChannelLabelFields[static_cast<std::size_t>(n - 1)]);
}

// A recording name fit for the journal and the folder: one plain name without control characters.
bool UsableSoundName(std::string_view name) {
    // A line break inside a name would split its journal entry in two, because ReadJournal takes
    // the text word by word. The cast to unsigned keeps bytes from 0x80 up from counting as
    // negative and being refused.
    if (!core::IsSafeSoundName(name)) return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// --- the rename journal ---
//
// Written before the rows are committed, it names the moves and deletions that follow the commit and a
// digest of the unit's SOUNDMSG.DB rows before and after it; the digest tells at the next opening whether
// the commit happened. Once every recording waits under its ".NEW" name the journal is renamed to its
// "parked" name, after which only the second step is left to do.
struct RenameJournal {
    // Taken from the name the journal file has, not from its text: WriteJournal does not store it.
    bool parked = false;
    // SoundRowsDigest of the unit before the change; Recover compares it and the next one with the
    // rows it finds.
    std::string before;
    std::string after;
    // Old and new recording names without extension; FinishRenames adds ".WAV" and ".NEW" itself.
    std::vector<std::pair<std::string, std::string>> moves;
    // Recordings to delete, also without extension. A name that is a move's source as well is left
    // alone by FinishRenames.
    std::vector<std::string> deletions;
};

// Cabinet 3, slot 7 gives "03_07.REN" while the first step is open and "03_07.RNP" once the
// recordings are parked. The name depends on the unit alone, so a unit has one journal of each
// kind at most.
fsys::path JournalPath(const fsys::path& dir, int cabinet, int slot, bool parked) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d_%02d.%s", cabinet, slot, parked ? "RNP" : "REN");
    return dir / name;
}

// Writes one entry a line, a keyword and then its names, as in "move old new". ReadJournal must
// know the same keywords and the same number of words after each.
void WriteJournal(const fsys::path& file, const RenameJournal& j) {
    std::string text = "before " + j.before + "\nafter " + j.after + "\n";
    for (const auto& [from, to] : j.moves) text += "move " + from + " " + to + "\n";
    for (const auto& d : j.deletions) text += "delete " + d + "\n";
    fs::WriteTextFileAtomic(file, text);
}

// The overload with an error code returns false when the path cannot be examined, so a failed look
// counts as a missing file instead of throwing.
bool Exists(const fsys::path& p) {
    std::error_code ec;
    return fsys::exists(p, ec);
}

// Looks for the parked name first and falls back to the plain one, so if both files were there the
// parked one would win. Gives no value when the unit has neither, which is the normal case at
// opening.
std::optional<RenameJournal> ReadJournal(const fsys::path& dir, int cabinet, int slot) {
    RenameJournal j;
    fsys::path file = JournalPath(dir, cabinet, slot, true);
    j.parked = Exists(file);
    if (!j.parked) file = JournalPath(dir, cabinet, slot, false);
    if (!Exists(file)) return std::nullopt;
    std::istringstream in(fs::ReadTextFile(file));
    std::string word;
    // Reading by words makes line ends and blanks equal; a word that is no known keyword is passed
    // over and reading goes on with the next.
    while (in >> word) {
        if (word == "before") {
            in >> j.before;
        } else if (word == "after") {
            in >> j.after;
        } else if (word == "move") {
            std::string a, b;
            in >> a >> b;
            j.moves.emplace_back(a, b);
        } else if (word == "delete") {
            std::string d;
            in >> d;
            j.deletions.push_back(d);
        }
    }
    return j;
}

// Tries both names because the caller may not know how far the renaming got. A file that is not
// there is no error, and other errors are dropped through ec.
void RemoveJournal(const fsys::path& dir, int cabinet, int slot) {
    std::error_code ec;
    for (bool parked : {false, true}) fsys::remove(JournalPath(dir, cabinet, slot, parked), ec);
}

// The digest of the unit's sound rows: number, name, sizes and flag of each, FNV-1a.
std::string SoundRowsDigest(int cabinet, int slot, db::Session& session) {
    // The order by message number matters: the hash depends on the sequence, so the same rows must
    // come back in the same order before and after a restart.
    auto q = SelectBound(kWork,
                         "SELECT " + soundmsgfield::kMsgNumber + ", " + soundmsgfield::kFileName + ", " +
                             soundmsgfield::kSizeWav + ", " + soundmsgfield::kSizeAdpcm + ", " +
                             soundmsgfield::kConvertWav + " FROM \"SOUNDMSG.DB\" WHERE " +
                             soundmsgfield::kCabinetNumber + " = ?1 AND " + soundmsgfield::kSlotPosition +
                             " = ?2 ORDER BY " + soundmsgfield::kMsgNumber,
                         {cabinet, slot}, session);
    // The result is compared only with digests from this same function. Changing the start value,
    // the columns or the mixing would make a journal already on disk match nothing, and Recover
    // would drop it as not committed.
    std::uint64_t h = 1469598103934665603ull;
    // The extra 0xFF step closes each field, so that "ab" followed by "c" hashes differently from
    // "a" followed by "bc".
    auto mix = [&](std::string_view s) {
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        h = (h ^ 0xFF) * 1099511628211ull;
    };
    // A null field is mixed in as a single byte 1, which keeps it apart from an empty string. A
    // unit without rows still gets a digest, that of the bare start value.
    for (; !q->Eof(); q->Next())
        for (int i = 0; i < 5; ++i)
            mix(q->Fields(i).IsNull() ? std::string("\x01") : q->Fields(i).AsString());
    // Sixteen hex digits and the closing zero fit in 24 bytes, and the result is one word without
    // blanks, as the journal's reading by words requires.
    char out[24];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

// The SOUND folder's names by their upper-case form, read once: recordings are found without regard to
// case without a scan of the folder for each of them.
class FolderNames {
  public:
    // A folder that does not exist or cannot be read leaves the map empty instead of throwing;
    // Find then gives no value, and Rename and Remove do nothing.
    explicit FolderNames(const fsys::path& dir) : dir_(dir) {
        std::error_code ec;
        for (fsys::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            names_[helper::UpperAscii(it->path().filename().string())] = it->path().filename().string();
    }
    // The path returned has the spelling on disk, which may differ in case from the name asked
    // for, so it also works where the file system tells case apart.
    std::optional<fsys::path> Find(const std::string& name) const {
        const auto it = names_.find(helper::UpperAscii(name));
        if (it == names_.end()) return std::nullopt;
        return dir_ / it->second;
    }
    // A missing source is passed over in silence. That covers messages without a recording and
    // lets FinishRenames repeat moves that an earlier run had already done.
    void Rename(const std::string& from, const std::string& to) {
        const auto old = Find(from);
        if (!old) return;
        const auto target = Find(to);
        std::error_code ec;
        // Where case counts, a rename replaces only a target of the same spelling; another
        // spelling would stay beside the new file and both would share one key in names_.
        if (target && target->filename() != fsys::path(to)) fsys::remove(*target, ec);  // another spelling
        // This overload throws on failure. The exception leaves FinishRenames before the journal
        // is removed, so the next opening of the unit tries the rest again.
        fsys::rename(*old, dir_ / to);
        names_.erase(helper::UpperAscii(from));
        names_[helper::UpperAscii(to)] = to;
    }
    // Unlike a rename, a failed deletion is only logged and the name is dropped from the map
    // either way: a leftover file must not stop the moves that follow.
    void Remove(const std::string& name) {
        const auto file = Find(name);
        if (!file) return;
        std::error_code ec;
        fsys::remove(*file, ec);
        if (ec) log::Warning("The recording " + file->string() + " could not be deleted: " + ec.message());
        names_.erase(helper::UpperAscii(name));
    }

  private:
    fsys::path dir_;
    std::map<std::string, std::string> names_;
};

// Every recording to its ".NEW" name and the deleted ones gone, then each ".NEW" to ".WAV". The first
// step is safe to run again until the journal is marked parked, the second after it.
void FinishRenames(const fsys::path& dir, int cabinet, int slot, RenameJournal j) {
    // The detour over ".NEW" is needed because targets can be the sources of other moves. With a
    // message inserted at the front, recording 1 becomes 2 and 2 becomes 3; renaming 1 straight to
    // 2 would overwrite the old 2 before it had moved.
    FolderNames folder(dir);
    if (!j.parked) {
        // Two rows may name the same recording. If one row goes and the other stays under a new
        // number, the file belongs to the one that stays and must survive the deletions.
        std::set<std::string> moving;
        for (const auto& m : j.moves) moving.insert(helper::UpperAscii(m.first));
        for (const auto& d : j.deletions)
            if (!moving.contains(helper::UpperAscii(d)))
                folder.Remove(d + ".WAV");  // no other message owns it
        // A ".NEW" file already there shows that an interrupted run had made this move, so it is
        // not made twice.
        for (const auto& [from, to] : j.moves)
            if (!folder.Find(to + ".NEW")) folder.Rename(from + ".WAV", to + ".NEW");
        // This rename is the border between the two steps. Were the first step run again after
        // some ".NEW" files had become ".WAV", it would take a freshly placed recording for an old
        // one and move it a second time.
        fsys::rename(JournalPath(dir, cabinet, slot, false), JournalPath(dir, cabinet, slot, true));
        fs::SyncDirectory(dir);
        fs::StepDone("audio recordings parked");
    }
    // Each target is free by now or holds a file to be replaced, since the moving recordings all
    // left their ".WAV" names in the first step. A ".NEW" that is gone was finished by an earlier
    // run and is skipped.
    for (const auto& m : j.moves) folder.Rename(m.second + ".NEW", m.second + ".WAV");
    fs::SyncDirectory(dir);
    // Comes last: as long as the journal exists, an interrupted second step is taken up again by
    // Recover.
    RemoveJournal(dir, cabinet, slot);
}

// Packs four strings of which the second is the label and the others are empty; Save stores the
// result as the message of a new object row.
db::Bytes MessageListWithLabel(const std::string& label) {
    db::Bytes blob;
    helper::SaveQTavMsgStringList({"", label, "", ""}, blob);
    return blob;
}

}  // namespace

// --- plain rules ---

const std::vector<std::string>& ChannelTypeMenu() {
    // The positions 0 to 5 double as the channel codes in ChannelTypeNameForCode, and ChannelMenu
    // drops the first entry as the unused type, so the order cannot be changed freely.
    static const std::vector<std::string> menu = {
        "Not Used", "Evacuation", "Alert", "Page", "Auxiliary", "General", "Mass Notification"};
    return menu;
}

// Code 8 stands outside the menu's numbering, where Mass Notification is at position 6. Codes
// without a name, such as 6, 7 or a negative one, give an empty string; ChannelCode can then fall
// back on the stored number.
std::string ChannelTypeNameForCode(int code) {
    if (code == 8) return kMassNotification;
    if (code >= 0 && code <= 5) return ChannelTypeMenu()[static_cast<std::size_t>(code)];
    return "";
}

// Cabinet 3 and slot 7 append "03_07" to the prefix. Both numbers are padded to two digits.
std::string DefaultMessageLabel(std::string_view prefix, int cabinet, int slot) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%2.2d_%2.2d", cabinet, slot);
    return std::string(prefix) + tail;
}

// Gives one more than the highest number found after the fallback prefix. Endings 2 and 4 give 5,
// so the gap at 3 is not filled; no matching label gives 1.
int NextFallbackNumber(const std::vector<std::string>& labels) {
    const std::string_view prefix = kFallbackPrefix;
    long long highest = -1;
    for (const auto& l : labels) {
        if (!std::string_view(l).starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(l).substr(prefix.size());
        long long n = 0;
        const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), n);
        // The whole ending must be a number: "7a", an empty ending, a negative one or one too
        // large for long long counts as 0, so such a label alone leads to 1.
        if (r.ec != std::errc() || r.ptr != rest.data() + rest.size() || n < 0) n = 0;
        highest = std::max(highest, n);
    }
    // The cap keeps the result within int even when a label carries a huge number.
    return highest < 0 ? 1 : static_cast<int>(std::min<long long>(highest + 1, 1 << 30));
}

// Entry k - 1 of the result tells which old row now stands at position k, with 0 for one inserted
// since. Three rows with the log "A...", "D2" go from 1,2,3 to 0,1,2,3 and then to 0,2,3: old row
// 1 is gone and position 1 is new.
std::vector<int> ReplayEditLog(int rows, const std::vector<std::string>& log) {
    std::vector<int> m;
    for (int i = 1; i <= rows; ++i) m.push_back(i);
    for (const auto& e : log) {
        // Insertions are made at the front only, as InsertDefault does; the label after the "A" is
        // not read here.
        if (e.starts_with("A")) {
            m.insert(m.begin(), 0);
        } else if (e.starts_with("D")) {
            int n = 0;
            std::from_chars(e.data() + 1, e.data() + e.size(), n);
            // A position past the end is ignored on purpose of the scheme: messages appended at
            // the end are not logged, so deleting one leaves a "D" that matches no old row. With
            // three rows, adding a fourth and deleting it logs "D4", which changes nothing.
            if (n >= 1 && static_cast<std::size_t>(n) <= m.size()) m.erase(m.begin() + (n - 1));
        }
    }
    return m;
}

// --- the unit ---

AudioUnitModule::AudioUnitModule(int cabinet, int slot, AudioUnitSettings settings, db::Session& session)
    : session_(session) {
    // The predicate accepts a module type that contains the audio source name anywhere, not just
    // one equal to it.
    module_ = ReadRailModule(
        cabinet, slot, [](std::string_view t) { return t.find(mt::kAudioSource) != std::string_view::npos; },
        session_);
    soundDir_ = settings.soundDirectory.empty() ? session_.ResolveDirectory(kWork) / "SOUND"
                                                : settings.soundDirectory;
    // A leftover journal must be dealt with before this unit can be saved again, because Save
    // writes its own journal under the same name.
    Recover();
    Load();
}

void AudioUnitModule::Recover() {
    const int c = module_.cabinet, s = module_.slot;
    auto j = ReadJournal(soundDir_, c, s);
    if (!j) return;
    // A parked journal needs no digest: parking happens only after the commit, so what remains is
    // the second step.
    if (!j->parked) {
        const std::string now = SoundRowsDigest(c, s, session_);
        // The commit is taken as done only if the rows match the digest after the change and that
        // digest differs from the one before. If both are equal, the rows cannot tell and the
        // journal is dropped.
        if (now != j->after || now == j->before) {
            // The rows were not committed: the recordings are where they belong.
            RemoveJournal(soundDir_, c, s);
            return;
        }
    }
    FinishRenames(soundDir_, c, s, *j);
}

void AudioUnitModule::Load() {
    const int c = module_.cabinet, s = module_.slot;
    auto types = SelectBound("TAV_GLOBAL",
                             "SELECT \"Channel Type\", \"Channel Type Description\" FROM \"CHANNELTYPES.DB\"",
                             {}, session_);
    // Kept as pairs of name and code, because ChannelCode looks the code up by the name chosen for
    // a channel.
    for (; !types->Eof(); types->Next())
        libraryCodes_.emplace_back(types->Fields(1).AsString(), IntField(*types, 0));
    auto tav =
        SelectBound("TAV_GLOBAL", "SELECT \"Tav Index\" FROM \"DEV_TYPE.DB\" WHERE \"Device Type\" = 'MSG'",
                    {}, session_);
    if (!tav->IsEmpty()) msgTav_ = IntField(*tav, 0);

    std::string cols = asmfield::kAsmClass + ", " + asmfield::kRemoteMicFlag + ", " +
                       asmfield::kRemoteMicAcSupv + ", " + asmfield::kMemory + ", " +
                       asmfield::kAuxPageSourcePower + ", " + asmfield::kPageDeactivationTimer + ", " +
                       asmfield::kPageCancelTimer + ", " + asmfield::kPageTroubleTimer + ", " +
                       asmfield::kPreAnnounceToneType;
    // The channel columns follow the nine fixed ones in pairs of type and label. The indexes 9 + 2
    // * i and 10 + 2 * i below depend on this order: the third channel, i = 2, is read from fields
    // 13 and 14.
    for (int i = 1; i <= kAudioChannels; ++i)
        cols += ", \"" + ChannelTypeField(i) + "\", \"" + ChannelLabelField(i) + "\"";
    auto a = SelectBound(kWork,
                         "SELECT " + cols + " FROM \"ASM.DB\" WHERE " + asmfield::kCabinetNumber +
                             " = ?1 AND " + asmfield::kSlotPosition + " = ?2",
                         {c, s}, session_);
    // A unit without a row in ASM.DB still gets its full set of unused channels; the other methods
    // index channels_ up to kAudioChannels without checking its size.
    channels_.assign(kAudioChannels, AudioChannel{kNotUsed, "", 0});
    if (!a->IsEmpty()) {
        // With an empty class the remote microphone flag is disregarded whatever it holds; the
        // supervision flag is read regardless of the class.
        const bool classEmpty = a->Fields(0).AsString().empty();
        remoteMicFlag_ = !classEmpty && !a->Fields(1).IsNull() && a->Fields(1).AsBoolean();
        remoteMicSupv_ = !a->Fields(2).IsNull() && a->Fields(2).AsBoolean();
        // One option stands for two stored flags: either one switches it on, and Save writes the
        // option back to both.
        options_.remoteMic = remoteMicFlag_ || remoteMicSupv_;
        const int memory = IntField(*a, 3);
        // The option is an index into kMemoryCodes, and -1 marks a null or unknown code. Save then
        // leaves the stored column as it is instead of overwriting a value it does not know.
        options_.memory = -1;
        for (int i = 0; i < 5; ++i)
            if (!a->Fields(3).IsNull() && kMemoryCodes[i] == memory) options_.memory = i;
        options_.auxPower = IntField(*a, 4) == 1 ? 1 : 0;
        // A null timer keeps the default that options_ already has, for this field and the two
        // after it.
        if (!a->Fields(5).IsNull()) options_.pageDeactivation = IntField(*a, 5);
        if (!a->Fields(6).IsNull()) options_.pageCancel = IntField(*a, 6);
        if (!a->Fields(7).IsNull()) options_.pageTrouble = IntField(*a, 7);
        options_.preAnnounce = std::clamp(IntField(*a, 8), 0, 2);
        for (int i = 0; i < kAudioChannels; ++i) {
            AudioChannel& ch = channels_[static_cast<std::size_t>(i)];
            // The raw code is kept beside the name so that a type without a known name can be
            // saved again unchanged.
            ch.storedCode = IntField(*a, 9 + 2 * i);
            ch.type = ChannelTypeNameForCode(ch.storedCode);
            ch.label = a->Fields(10 + 2 * i).AsString();
        }
    }
    // The order by device address defines the message numbers: the first row becomes message 1,
    // even if the addresses have gaps. Save reads the addresses in the same order, which lets the
    // edit log refer to positions.
    auto m = SelectBound(kWork,
                         "SELECT " + ofield::kLabelText + ", " + ofield::kLabelEdit +
                             " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ?1 AND " +
                             ofield::kSlotPosition + " = ?2 AND " + ofield::kFunctionFlag + " = ?3 AND " +
                             ofield::kTavIndex + " = ?4 AND " + ofield::kDeviceAddress + " > 0 ORDER BY " +
                             ofield::kDeviceAddress,
                         {c, s, Value(module_.flag), msgTav_}, session_);
    // A row without a label edit flag counts as editable, hence not as a default entry.
    for (; !m->Eof(); m->Next())
        messages_.push_back(
            {m->Fields(0).AsString(), m->Fields(1).IsNull() ? true : m->Fields(1).AsBoolean()});
}

std::vector<std::string> AudioUnitModule::Labels() const {
    std::vector<std::string> out;
    for (const auto& m : messages_) out.push_back(m.label);
    return out;
}

// --- channels ---

std::vector<std::string> AudioUnitModule::ChannelMenu(int channel) const {
    // Works on a copy, since the menu itself is static and shared. A channel number out of range
    // is not "used" and gets the full list.
    std::vector<std::string> menu = ChannelTypeMenu();
    bool othersUnused = true;
    for (int i = 0; i < kAudioChannels; ++i)
        if (i != channel && channels_[static_cast<std::size_t>(i)].type != kNotUsed) othersUnused = false;
    const bool thisUsed = channel >= 0 && channel < kAudioChannels &&
                          channels_[static_cast<std::size_t>(channel)].type != kNotUsed;
    if (othersUnused && thisUsed) menu.erase(menu.begin());  // the last used channel cannot be given up
    return menu;
}

// Looks at this unit's channels alone; once one of them has the type, it is no longer offered.
bool AudioUnitModule::MassNotificationOffered() const {
    return std::none_of(channels_.begin(), channels_.end(),
                        [](const AudioChannel& c) { return c.type == kMassNotification; });
}

// The default goes to position 1 and moves the other messages up by one. The log entry lets Save
// give the existing rows and recordings their new numbers, and the false flag makes the message a
// default entry that cannot be edited or deleted.
void AudioUnitModule::InsertDefault(std::string_view prefix) {
    const std::string label = DefaultMessageLabel(prefix, module_.cabinet, module_.slot);
    messages_.insert(messages_.begin(), AudioMessage{label, false});
    log_.push_back("A" + label);
}

std::optional<AudioNotice> AudioUnitModule::ChooseChannelType(int channel, std::string_view type) {
    if (channel < 0 || channel >= kAudioChannels) return std::nullopt;
    AudioChannel& ch = channels_[static_cast<std::size_t>(channel)];
    // Kept for two uses: to notice that nothing changed, and to take the choice back when the
    // message list is full.
    const std::string old = ch.type;
    ch.type = std::string(type);
    if (type == kNotUsed) ch.label.clear();
    if (old == type) return std::nullopt;
    // Three types need a default message. For any other the choice is complete here, without
    // touching the message list.
    const char* prefix = type == "Alert"        ? kDefaultAlert
                         : type == "Evacuation" ? kDefaultEvac
                         : type == "General"    ? kDefaultNormal
                                                : nullptr;
    if (!prefix) return std::nullopt;
    // Only the first channel of a type brings the message; with a second Alert channel, for
    // example, nothing is added.
    for (int i = 0; i < kAudioChannels; ++i)
        if (i != channel && channels_[static_cast<std::size_t>(i)].type == type) return std::nullopt;
    // The prefix is searched anywhere in the label, so a default message is recognised wherever it
    // stands in the list.
    for (const auto& m : messages_)
        if (m.label.find(prefix) != std::string::npos) return std::nullopt;
    if (MessageCount() >= kMaxAudioMessages) {
        // The new type was already set above, so the refusal has to restore the old one; the label
        // was not cleared for these types.
        ch.type = old;
        return AudioNotice{
            AudioNotice::Kind::Information,
            "\"" + std::string(type) +
                "\" is the first channel of this type for the current HEB and requires a default "
                "message. But HEB already was assigned - 255 - maximum number of messages. Remove "
                "one message. Try again."};
    }
    InsertDefault(prefix);
    return std::nullopt;
}

// A label for an unused channel is ignored, in line with ChooseChannelType, which clears the label
// when a channel becomes unused. The text passes through RailLabel before it is kept.
void AudioUnitModule::SetChannelLabel(int channel, std::string_view label) {
    if (channel < 0 || channel >= kAudioChannels) return;
    AudioChannel& ch = channels_[static_cast<std::size_t>(channel)];
    if (ch.type == kNotUsed) return;
    ch.label = RailLabel(label);
}

// --- options ---

std::vector<AudioNotice> AudioUnitModule::ChangePreAnnounce(int choice, int remembered) {
    std::vector<AudioNotice> notices;
    // Counted from 1, with 0 for none found. The search covers the first four positions, the same
    // range in which Save looks for default messages.
    int at = 0;  // the default pre-announce message among messages 1-4
    for (int i = 0; i < std::min(4, MessageCount()); ++i)
        if (messages_[static_cast<std::size_t>(i)].label.starts_with(kDefaultPre)) {
            at = i + 1;
            break;
        }
    // Switching between two kinds of tone meets neither branch: the message is already there and
    // only the option changes.
    if (choice != 0 && at == 0) {
        if (MessageCount() >= kMaxAudioMessages) {
            // The option goes back to the value handed in by the caller, and the message list
            // stays untouched.
            options_.preAnnounce = remembered;
            notices.push_back(
                {AudioNotice::Kind::Information,
                 "\"PreAnnounce\" is the first channel of this type for current HEB and it need to be "
                 "added default message. But HEB already was assigned - 255 - maximum number of "
                 "messages. Remove one message. Try again."});
            return notices;
        }
        InsertDefault(kDefaultPre);
    } else if (choice == 0 && at != 0) {
        // The entry is erased here directly, because DeleteMessage refuses default entries. The
        // position is logged as it was before the erasure, which is what ReplayEditLog expects.
        log_.push_back("D" + std::to_string(at));
        messages_.erase(messages_.begin() + (at - 1));
        // A unit must keep at least one message, so when the pre-announce message was the last one
        // a fallback takes its place and the user is told.
        if (messages_.empty()) AddFallbackMessage(notices);
    }
    options_.preAnnounce = choice;
    return notices;
}

void AudioUnitModule::AddFallbackMessage(std::vector<AudioNotice>& notices) {
    std::vector<std::string> labels;
    // The "#" escape makes the underscores literal; without it LIKE would let each of them match
    // any character. The query covers the labels of the whole table, so the number is new across
    // units and not just within this one.
    auto q = SelectBound(kWork,
                         "SELECT " + ofield::kLabelText + " FROM \"OBJECT.DB\" WHERE " + ofield::kLabelText +
                             " LIKE 'Default#_HEB#_MSG#_%' ESCAPE '#'",
                         {}, session_);
    for (; !q->Eof(); q->Next()) labels.push_back(q->Fields(0).AsString());
    const std::string label = kFallbackPrefix + std::to_string(NextFallbackNumber(labels));
    notices.push_back(
        {AudioNotice::Kind::Information,
         "HEB must be assigned at least one message. Current HEB does not have any messages. There "
         "for default message - \"" +
             label + "\" will be added to the HEB."});
    // Appended and not logged: Save finds the position beyond the replayed rows and treats the
    // message as new.
    messages_.push_back({label, true});
}

// --- messages ---

bool AudioUnitModule::IsDefaultEntry(int number) const {
    // A number out of range gives false, so a caller that goes on to index messages_ must check
    // the range itself, as DeleteMessage and SetMessageLabel do.
    return number >= 1 && number <= MessageCount() &&
           !messages_[static_cast<std::size_t>(number - 1)].labelEdit;
}

void AudioUnitModule::AddMessage() {
    // The label starts empty, and Check refuses to save until it is filled in. No log entry is
    // needed for an addition at the end, since positions beyond the old rows count as new.
    if (CanAdd()) messages_.push_back({"", true});
}

std::optional<std::string> AudioUnitModule::DeleteRefusal(int number) const {
    if (IsDefaultEntry(number)) return std::string("You must not delete default message.");
    return std::nullopt;
}

std::string AudioUnitModule::DeleteQuestion(int number) {
    return "Do you want delete message number " + std::to_string(number) + "?";
}

void AudioUnitModule::DeleteMessage(int number) {
    // Repeats the refusal for default entries, so the rule holds even if the caller did not ask
    // DeleteRefusal. The last remaining message also stays, without a notice.
    if (number < 1 || number > MessageCount() || IsDefaultEntry(number) || MessageCount() <= 1) return;
    deleted_ = true;
    messages_.erase(messages_.begin() + (number - 1));
    // Logs the position at this moment, not the original number. Deleting message 2 twice in a row
    // gives "D2", "D2", which stands for the old messages 2 and 3.
    log_.push_back("D" + std::to_string(number));
}

void AudioUnitModule::SetMessageLabel(int number, std::string_view label) {
    if (number < 1 || number > MessageCount() || IsDefaultEntry(number)) return;
    messages_[static_cast<std::size_t>(number - 1)].label = RailLabel(label);
}

// --- checks ---

int AudioUnitModule::ChannelCode(const AudioChannel& channel) const {
    // The library table decides the number to store, and its first entry with the name wins; the
    // codes in ChannelTypeNameForCode serve for reading only.
    for (const auto& [name, code] : libraryCodes_)
        if (name == channel.type) return code;
    return channel.storedCode;  // a name the library lacks keeps what was stored
}

namespace {
std::optional<AudioNotice> ValidateLabel(const std::vector<std::string>& all, std::size_t index,
                                         const char* what, const char* duplicateTail) {
    // The tests run from the simplest to the duplicate test and the first failure is reported. The
    // index is that of the list, and the number shown to the user is one higher.
    const std::string& label = all[index];
    const std::string n = std::to_string(index + 1);
    auto warn = [](std::string text) { return AudioNotice{AudioNotice::Kind::Warning, std::move(text)}; };
    if (label.empty()) return warn(std::string("A label for ") + what + " " + n + " is required.");
    // The comparison goes through std::string because two char pointers would be compared by
    // address, not by text.
    const std::string quoted =
        std::string(what == std::string("channel") ? "Channel" : "Message") + " label \"" + label + "\"";
    if (label.find('*') != std::string::npos) return warn(quoted + " cannot contain asterisks");
    if (label.find(' ') != std::string::npos) return warn(quoted + " cannot contain spaces.");
    // The label itself is counted once, so a duplicate starts at two. The comparison is exact, and
    // labels that differ in case are different.
    if (std::count(all.begin(), all.end(), label) > 1) return warn(quoted + duplicateTail);
    return std::nullopt;
}
}  // namespace

std::optional<AudioNotice> AudioUnitModule::ValidateMessageLabels() const {
    const auto labels = Labels();
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (auto n = ValidateLabel(labels, i, "message", " is assigned more than once to the current HEB."))
            return n;
    return std::nullopt;
}

std::optional<AudioNotice> AudioUnitModule::ValidateChannelLabels() const {
    std::vector<std::string> labels;
    // Labels of unused channels are put in as well, so that an index still matches the channel
    // number in the notice; the loop below then skips those channels.
    for (const auto& c : channels_) labels.push_back(c.label);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (channels_[i].type == kNotUsed) continue;
        if (auto n = ValidateLabel(labels, i, "channel", " is assigned more than once.")) return n;
    }
    return std::nullopt;
}

std::optional<AudioNotice> AudioUnitModule::Check() const {
    const int c = module_.cabinet, s = module_.slot;
    std::set<int> codes;
    // The codes come from ChannelCode, as they would be stored, so a channel with an unknown name
    // is judged by its stored number.
    for (const auto& ch : channels_) codes.insert(ChannelCode(ch));
    // Codes 1, 2, 3 and 5 are Evacuation, Alert, Page and General; Auxiliary with 4 and Mass
    // Notification with 8 are optional.
    if (!codes.contains(1) || !codes.contains(2) || !codes.contains(3) || !codes.contains(5)) {
        const std::string gap = "\r\n                ";
        return AudioNotice{AudioNotice::Kind::Error,
                           "A Q-HEB must have at least one of each of the following channels:" + gap +
                               "Evacuation" + gap + "Alert" + gap + "Page" + gap + "General"};
    }
    if (auto n = ValidateMessageLabels()) return n;

    // Channel labels against every other unit's: one read of ASM.DB.
    std::map<std::string, std::pair<int, int>> ours;
    for (const auto& ch : channels_)
        if (!ch.label.empty()) ours.emplace(ch.label, std::pair{0, 0});
    // Without a single channel label there is nothing to compare, and the read of the table is
    // saved.
    if (!ours.empty()) {
        std::string cols = asmfield::kCabinetNumber + ", " + asmfield::kSlotPosition;
        for (int i = 1; i <= kAudioChannels; ++i) cols += ", \"" + ChannelLabelField(i) + "\"";
        auto q = SelectBound(kWork,
                             "SELECT " + cols + " FROM \"ASM.DB\" WHERE NOT (" + asmfield::kCabinetNumber +
                                 " = ?1 AND " + asmfield::kSlotPosition +
                                 " = ?2) "
                                 "ORDER BY " +
                                 asmfield::kCabinetNumber + ", " + asmfield::kSlotPosition,
                             {c, s}, session_);
        // emplace keeps the first unit found for a label, and the rows come in order of cabinet
        // and slot, so the notice names the lowest one.
        std::map<std::string, std::pair<int, int>> others;
        for (; !q->Eof(); q->Next())
            for (int i = 0; i < kAudioChannels; ++i) {
                // Fields 0 and 1 are the cabinet and the slot, so the channel labels start at 2.
                const std::string l = q->Fields(2 + i).AsString();
                if (!l.empty()) others.emplace(l, std::pair{IntField(*q, 0), IntField(*q, 1)});
            }
        for (const auto& ch : channels_) {
            if (ch.label.empty()) continue;
            if (auto it = others.find(ch.label); it != others.end())
                return AudioNotice{AudioNotice::Kind::Warning,
                                   "Channel label \"" + ch.label +
                                       "\" is the same as label assigned to HEB in the "
                                       "cabinet " +
                                       std::to_string(it->second.first) + " in slot position " +
                                       std::to_string(it->second.second) + "."};
        }
    }

    // Message labels against every other unit's messages: one query over the labels as bound values.
    const auto labels = Labels();
    if (!labels.empty()) {
        // The first three values are ?1 to ?3 and the labels follow from ?4, which is why
        // ParameterMarks starts at 4. The order here must match the numbers in the query.
        std::vector<Value> params = {c, s, msgTav_};
        for (const auto& l : labels) params.emplace_back(l);
        auto q = SelectBound(
            kWork,
            "SELECT " + ofield::kLabelText + ", " + ofield::kDeviceAddress + ", " + ofield::kCabinetNumber +
                ", " + ofield::kSlotPosition + " FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex +
                " = ?3 AND NOT (" + ofield::kCabinetNumber + " = ?1 AND " + ofield::kSlotPosition +
                " = ?2) AND " + ofield::kLabelText + " IN (" + db::ParameterMarks(4, labels.size()) +
                ") ORDER BY " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                ofield::kDeviceAddress,
            params, session_);
        // As with the channels, the first row for a label is kept. The loop after it goes by this
        // unit's own order, so the notice concerns its first clashing message.
        std::map<std::string, std::tuple<int, int, int>> clash;
        for (; !q->Eof(); q->Next())
            clash.emplace(q->Fields(0).AsString(),
                          std::tuple{IntField(*q, 1), IntField(*q, 2), IntField(*q, 3)});
        for (const auto& l : labels)
            if (auto it = clash.find(l); it != clash.end()) {
                const auto& [address, cab, slot] = it->second;
                return AudioNotice{AudioNotice::Kind::Warning,
                                   "Message label \"" + l + "\" is the same as message " +
                                       std::to_string(address) + ", assigned to HEB in the cabinet " +
                                       std::to_string(cab) + "and slot position " + std::to_string(slot) +
                                       "."};
            }
    }
    // The channels' own labels are tested last: a clash with another unit is reported before a
    // missing or duplicate label within this one.
    return ValidateChannelLabels();
}

// --- OK ---

std::optional<AudioNotice> AudioUnitModule::Save() {
    // A refusal returns before anything is read or written and leaves the edit log as it is, so
    // the user can correct the entry and save again.
    if (auto refusal = Check()) return refusal;
    const int c = module_.cabinet, s = module_.slot;
    const std::string flag = module_.flag;
    const int count = MessageCount();

    // What the sound rows hold now, and where their recordings go.
    struct SoundRow {
        int number = 0;
        std::string name;
    };
    std::vector<SoundRow> sound;
    {
        auto q = SelectBound(kWork,
                             "SELECT " + soundmsgfield::kMsgNumber + ", " + soundmsgfield::kFileName +
                                 " FROM \"SOUNDMSG.DB\" WHERE " + soundmsgfield::kCabinetNumber +
                                 " = ?1 "
                                 "AND " +
                                 soundmsgfield::kSlotPosition + " = ?2 ORDER BY " + soundmsgfield::kMsgNumber,
                             {c, s}, session_);
        for (; !q->Eof(); q->Next()) sound.push_back({IntField(*q, 0), q->Fields(1).AsString()});
    }
    // The edit log counts positions: the n-th old message is the n-th row in number order, whatever gaps
    // an imported project's numbers have.
    std::vector<int> addresses;
    {
        auto q =
            SelectBound(kWork,
                        "SELECT " + ofield::kDeviceAddress + " FROM \"OBJECT.DB\" WHERE " +
                            ofield::kCabinetNumber + " = ?1 AND " + ofield::kSlotPosition + " = ?2 AND " +
                            ofield::kFunctionFlag + " = ?3 AND " + ofield::kTavIndex + " = ?4 AND " +
                            ofield::kDeviceAddress + " > 0 ORDER BY " + ofield::kDeviceAddress,
                        {c, s, Value(flag), msgTav_}, session_);
        for (; !q->Eof(); q->Next()) addresses.push_back(IntField(*q, 0));
    }
    // The same log is replayed over each table separately, because the unit may have fewer or more
    // sound rows than message objects. A deletion beyond the end of the shorter one has no effect
    // there.
    const std::vector<int> objectMap = ReplayEditLog(static_cast<int>(addresses.size()), log_);
    const std::vector<int> soundMap = ReplayEditLog(static_cast<int>(sound.size()), log_);

    RenameJournal journal;
    // Must be read before the first change to the sound rows; Recover uses it to recognise a
    // commit that did not happen.
    journal.before = SoundRowsDigest(c, s, session_);
    std::vector<std::pair<int, int>> soundMoves;  // old number -> position
    {
        // Translates positions back to stored numbers. With sound rows 1, 3 and 4 and the log
        // "D2", the map is 1,3: row 1 goes to position 1, row 4 to position 2, and row 3 is
        // missing from the table and so is deleted.
        std::map<int, std::size_t> at;
        for (std::size_t k = 0; k < soundMap.size(); ++k)
            if (soundMap[k] != 0) at[sound[static_cast<std::size_t>(soundMap[k] - 1)].number] = k + 1;
        for (const auto& row : sound) {
            auto it = at.find(row.number);
            if (it == at.end()) {
                // A name that does not pass is kept out of the journal, and its file is left where
                // it is; the row itself is still removed or renumbered below.
                if (UsableSoundName(row.name)) journal.deletions.push_back(row.name);
                continue;
            }
            const int k = static_cast<int>(it->second);
            soundMoves.emplace_back(row.number, k);
            const std::string next = SoundFileName(c, s, k);
            // A recording that already has the name of its position needs no move. One whose name
            // differs only in case is moved too and gets the regular spelling.
            if (UsableSoundName(row.name) && row.name != next) journal.moves.emplace_back(row.name, next);
        }
    }
    // A name the unit's messages take that a recording has and no row names is one a removed message left
    // behind (in a project saved before recordings went with their messages): it goes with the change, so
    // that no message of the unit takes it for its own. A new message has no recording yet.
    {
        // Holds the names of every unit's rows in upper case, not just this unit's, so a recording
        // another unit refers to is not taken for a leftover.
        std::set<std::string> held;
        auto q =
            SelectBound(kWork, "SELECT " + soundmsgfield::kFileName + " FROM \"SOUNDMSG.DB\"", {}, session_);
        for (; !q->Eof(); q->Next()) held.insert(helper::UpperAscii(q->Fields(0).AsString()));
        std::vector<std::string> taken;
        for (const auto& [from, to] : journal.moves) taken.push_back(to);
        // Positions beyond the map were appended, and those with 0 were inserted at the front;
        // both are new messages whose names must not find an old file.
        for (int k = 1; k <= count; ++k)
            if (static_cast<std::size_t>(k) > soundMap.size() ||
                soundMap[static_cast<std::size_t>(k - 1)] == 0)
                taken.push_back(SoundFileName(c, s, k));
        const FolderNames folder(soundDir_);
        for (const auto& name : taken)
            if (!held.contains(helper::UpperAscii(name)) && folder.Find(name + ".WAV"))
                journal.deletions.push_back(name);
    }

    // Message objects, sound rows, options and the download task are changed in one transaction,
    // so that the numbers in the four tables agree with each other after the commit.
    db::Transaction tx(session_,
                       WorkTableFiles({"OBJECT.DB", "SOUNDMSG.DB", "ASM.DB", "ACTVERS.DB"}, session_));

    // Message objects: the old ones out of the way at the parking cabinet, then back under their numbers.
    {
        // Old addresses missing from this map belong to deleted messages. Those rows are removed
        // first, and the others are moved.
        std::map<int, int> keep;  // old address -> position
        for (std::size_t k = 0; k < objectMap.size(); ++k)
            if (objectMap[k] != 0)
                keep[addresses[static_cast<std::size_t>(objectMap[k] - 1)]] = static_cast<int>(k + 1);
        std::vector<int> gone;
        std::vector<std::pair<int, int>> moved;
        for (const int address : addresses) {
            auto it = keep.find(address);
            if (it == keep.end())
                gone.push_back(address);
            else
                moved.emplace_back(address, it->second);
        }
        core::ObjectRowWriter objects(kWork, session_);
        for (const int address : gone) objects.Remove(c, s, address, flag, msgTav_);
        // Direct renumbering would collide: with a message inserted at the front, address 1 wants
        // to become 2 while the old 2 is still there. Under the parking cabinet the new numbers
        // are free. The label is written in the same change, so edits to existing messages are
        // stored here.
        for (const auto& [address, k] : moved)
            objects.Change(
                {.cabinet = c, .slot = s, .address = address, .functionFlag = flag, .tavIndex = msgTav_},
                {.cabinet = kParkingCabinet,
                 .address = k,
                 .label = messages_[static_cast<std::size_t>(k - 1)].label});
        std::vector<int> fresh;
        for (int k = 1; k <= count; ++k)
            if (static_cast<std::size_t>(k) > objectMap.size() ||
                objectMap[static_cast<std::size_t>(k - 1)] == 0)
                fresh.push_back(k);
        std::vector<core::NewObjectRow> added;
        for (const int k : fresh) {
            const std::string& label = messages_[static_cast<std::size_t>(k - 1)].label;
            core::NewObjectRow object(c, s, k, kMsgCcuIndex, msgTav_, label, flag);
            // A new row is marked as a default, not editable, only if it is a default entry and
            // stands among the first four positions.
            object.labelEdit = !(k <= 4 && IsDefaultEntry(k));
            object.message = Value(MessageListWithLabel(label));
            added.push_back(std::move(object));
        }
        // New rows go in after the old ones are parked, since their positions may be addresses the
        // old rows held until then.
        objects.InsertAll(added);
        // No address is given, so the parked rows of this slot, flag and index return together,
        // keeping the numbers they got while parked.
        objects.Change({.cabinet = kParkingCabinet, .slot = s, .functionFlag = flag, .tavIndex = msgTav_},
                       {.cabinet = c});
    }

    // Sound rows: the same moves, each row named after its new number.
    {
        // A row not among the moves belongs to a deleted message. soundMoves also lists rows whose
        // number stays the same, so those are kept.
        std::set<int> kept;
        for (const auto& [old, k] : soundMoves) kept.insert(old);
        std::vector<int> gone;
        for (const auto& row : sound)
            if (!kept.contains(row.number)) gone.push_back(row.number);
        audio::SoundMessageRowWriter rows(kWork, session_);
        // Deletions come before the renumbering, so that a removed row does not hold a number
        // another row is about to take.
        for (const int number : gone) rows.Remove(c, s, number);
        rows.Renumber(c, s, soundMoves);
        std::vector<int> fresh;
        for (int k = 1; k <= count; ++k)
            if (static_cast<std::size_t>(k) > soundMap.size() ||
                soundMap[static_cast<std::size_t>(k - 1)] == 0)
                fresh.push_back(k);
        // The name comes from SoundFileName, as the journal's targets do, so that rows and files
        // agree once the renames are finished.
        for (const int number : fresh) rows.Insert(c, s, number, SoundFileName(c, s, number));
    }

    // Options, channels and the default message numbers: one row of ASM.DB.
    {
        // Adds the row if the unit has none, because the UPDATE below would otherwise change
        // nothing. An existing row is left as it is.
        ExecBoundSql(kWork,
                     "INSERT INTO \"ASM.DB\" (" + asmfield::kCabinetNumber + ", " + asmfield::kSlotPosition +
                         ") SELECT ?1, ?2 WHERE NOT EXISTS "
                         "(SELECT 1 FROM \"ASM.DB\" WHERE " +
                         asmfield::kCabinetNumber + " = ?1 AND " + asmfield::kSlotPosition + " = ?2)",
                     {c, s}, session_);
        // Holds the message number for each prefix, 0 meaning none. With the alert default as
        // message 1 and the evacuation default as message 2 the result is 0, 1, 2, 0, in the order
        // of kPrefixes. The first matching message wins.
        int defaults[4] = {0, 0, 0, 0};
        for (int k = 1; k <= std::min(4, count); ++k) {
            const std::string& label = messages_[static_cast<std::size_t>(k - 1)].label;
            for (int p = 0; p < 4; ++p)
                if (defaults[p] == 0 && label.starts_with(kPrefixes[p])) {
                    defaults[p] = k;
                    break;
                }
        }
        std::string sql = "UPDATE \"ASM.DB\" SET " + asmfield::kPageDeactivationTimer + " = ?3, " +
                          asmfield::kPageCancelTimer + " = ?4, " + asmfield::kPageTroubleTimer + " = ?5, " +
                          asmfield::kPreAnnounceToneType + " = ?6, " + asmfield::kRemoteMicFlag + " = ?7, " +
                          asmfield::kRemoteMicAcSupv + " = ?7, " + asmfield::kAuxPageSourcePower + " = ?8";
        // These eight values belong to ?1 to ?8 in this order. ?7 appears twice in the statement,
        // which writes the one remote microphone option to both flags. The timers are held within
        // 1 to 255.
        std::vector<Value> v = {c,
                                s,
                                std::clamp(options_.pageDeactivation, 1, 255),
                                std::clamp(options_.pageCancel, 1, 255),
                                std::clamp(options_.pageTrouble, 1, 255),
                                options_.preAnnounce,
                                options_.remoteMic,
                                options_.auxPower == 1 ? 1 : 0};
        // The first number after the fixed values; a value added to the list above must raise it
        // too.
        int next = 9;
        // Adds the column and its value in one step, which keeps the parameter numbers and the
        // positions in v together even when a column such as the memory is left out.
        auto set = [&](const std::string& field, Value value) {
            sql += ", \"" + field + "\" = ?" + std::to_string(next++);
            v.push_back(std::move(value));
        };
        if (options_.memory >= 0 && options_.memory < 5)
            set(asmfield::kMemory, kMemoryCodes[options_.memory]);
        for (int i = 0; i < kAudioChannels; ++i) {
            const AudioChannel& ch = channels_[static_cast<std::size_t>(i)];
            set(ChannelTypeField(i + 1), ChannelCode(ch));
            set(ChannelLabelField(i + 1), Value(ch.label));
        }
        // Written even when 0, so that the number of a default message since removed does not
        // remain in the row.
        for (int p = 0; p < 4; ++p) set(std::string(kDefaultFields[p]), defaults[p]);
        ExecBoundSql(
            kWork,
            sql + " WHERE " + asmfield::kCabinetNumber + " = ?1 AND " + asmfield::kSlotPosition + " = ?2", v,
            session_);
    }

    // The download task: data type 3 with a memory card, 1 with the on-board flash.
    {
        // An unknown memory option was not written above, so the stored code decides: 0 or no row
        // counts as the on-board flash, anything else as a card.
        int memory = options_.memory;
        if (memory < 0) {
            auto m =
                SelectBound(kWork,
                            "SELECT " + asmfield::kMemory + " FROM \"ASM.DB\" WHERE " +
                                asmfield::kCabinetNumber + " = ?1 AND " + asmfield::kSlotPosition + " = ?2",
                            {c, s}, session_);
            memory = (!m->IsEmpty() && IntField(*m, 0) != 0) ? 1 : 0;
        }
        core::SetActiveVersionDataType(c, s, module_.type, 1, 3, memory > 0 ? 3 : 1, kWork, session_);
    }

    // The journal is on disk before the commit, so a crash after it still knows what is to move.
    const fsys::path journalFile = JournalPath(soundDir_, c, s, false);
    // Without moves or deletions no journal is written, and the next opening has nothing to
    // recover.
    const bool files = !journal.moves.empty() || !journal.deletions.empty();
    if (files) {
        // The digest the rows will have once committed, read inside the transaction.
        journal.after = SoundRowsDigest(c, s, session_);
        fs::EnsureDirectory(soundDir_);
        WriteJournal(journalFile, journal);
    }
    try {
        tx.Commit();
    } catch (...) {
        // The commit failed, so the recordings stay where they are and the journal would describe
        // a change that did not happen. The error goes on to the caller, with the edit log still
        // in place.
        if (files) RemoveJournal(soundDir_, c, s);
        throw;
    }
    fs::StepDone("audio rows committed");
    // The journal in memory is not marked parked, so both steps run, the same way Recover would
    // run them from the file.
    if (files) FinishRenames(soundDir_, c, s, journal);
    // The log describes changes against the rows as they were. Now that they are committed,
    // replaying it at the next Save would apply the same moves a second time.
    log_.clear();
    deleted_ = false;
    return std::nullopt;
}

}  // namespace qor::cabinet
