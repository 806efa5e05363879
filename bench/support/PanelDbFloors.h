// The hand-written floors of the panel database builders: the table files each builder reads, by folder
// below the installation (found by tracing the files one run opens), for one plain read of them; and the
// files a builder wrote, written again as a careful hand-written writer puts a set of files in place.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace qor::bench {

// A file's bytes and where the hand-written copy of it goes.
struct FileCopy {
    // Where the bytes are to be written, not where they came from. WriteFilesRaw also uses the
    // same name with .tmp added, so no other file in the list may have that name.
    std::filesystem::path path;
    // The whole contents, held in memory so that reading the source takes no part in the time
    // WriteFilesRaw measures. An empty vector is valid and gives an empty file.
    std::vector<char> bytes;
};

// Reads the file at once and pairs its bytes with the destination. Nothing is written here, so the
// source may change or go away before WriteFilesRaw runs. A source that cannot be opened yields no
// bytes and no exception, so callers that need the contents must know that the file exists.
inline FileCopy CopyOf(const std::filesystem::path& file, const std::filesystem::path& into) {
    std::ifstream in(file, std::ios::binary);
    // The stream buffer iterators take every byte as it stands, white space and zeros included,
    // where formatted reading would skip some. The empty braces are the end-of-stream iterator, so
    // the range runs to the end of the file.
    return {into, {std::istreambuf_iterator<char>(in), {}}};
}

// Each file written aside, flushed and renamed over its name, and each folder flushed once after its last
// file. Seconds.
inline double WriteFilesRaw(const std::vector<FileCopy>& files) {
    // The clock starts before the first folder is made, so creating folders, writing, flushing and
    // renaming all count. A steady clock is used because setting the system time during the run
    // cannot shift it.
    const auto start = std::chrono::steady_clock::now();
    // The folders to flush at the end, in the order their files come.
    std::vector<std::filesystem::path> folders;
    for (const auto& f : files) {
        // Makes the missing parents of a destination and does nothing when they are there already,
        // so the list may name folders that do not exist yet.
        std::filesystem::create_directories(f.path.parent_path());
        // The temporary file stands in the destination's own folder. A rename works only within
        // one file system, and there it replaces the old file in one step, so a reader opening the
        // name finds either the whole old file or the whole new one.
        const std::string temporary = f.path.string() + ".tmp";
        // O_TRUNC empties a temporary file left by an earlier run that stopped halfway; otherwise
        // a shorter new file would keep the old one's tail. The mode applies only when the file is
        // created, and the process's umask can narrow it.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The tests run left to right and stop at the first failure, so the rename is reached only
        // once the bytes are written, flushed and closed. Flushing before the rename matters: the
        // other way round, a crash could leave the final name on a file whose contents never
        // reached the disk. One write call must take all the bytes, and a short count is treated
        // as a failure; an empty file passes, since 0 equals 0. When this throws, files renamed
        // earlier in the list stay replaced, so the set as a whole is not all or nothing.
        if (fd < 0 || ::write(fd, f.bytes.data(), f.bytes.size()) != static_cast<ssize_t>(f.bytes.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), f.path.c_str()) != 0)
            throw std::runtime_error("cannot write " + f.path.string());
        // Only the last folder noted is compared, which is enough when the list is grouped by
        // folder. Files in A, A, B note A and B and cost two flushes, while A, B, A notes three
        // and flushes A twice. The result is just as durable, but the time grows, so callers
        // should keep the files of one folder together.
        if (folders.empty() || folders.back() != f.path.parent_path())
            folders.push_back(f.path.parent_path());
    }
    // Flushing a file covers its contents but not its name in the folder, so the renames are
    // durable only after the folder itself is flushed. Doing this after all the files lets one
    // flush cover every rename in that folder.
    for (const auto& folder : folders) {
        // A folder can be opened only for reading, which is enough for fsync. O_DIRECTORY makes
        // the open fail if the path is something other than a folder.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0)
            throw std::runtime_error("cannot flush the folder " + folder.string());
    }
    // Taken after the last folder flush, so the figure covers the time until the whole set is
    // durable and not merely written. The duration is converted to fractional seconds: 1500
    // milliseconds come back as 1.5. An empty list gives a figure close to zero.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The tables the whole CPU-image run reads.
inline const std::vector<std::string> kCpuImageRunTables = {"GLOBAL/CFGSTRNG.DB",
                                                            "GLOBAL/COMPAT.DB",
                                                            "GLOBAL/DEV_TYPE.DB",
                                                            "GLOBAL/DOVTYPE.DB",
                                                            "GLOBAL/FONT.DB",
                                                            "GLOBAL/MARKET.DB",
                                                            "GLOBAL/MVERSION.DB",
                                                            "GLOBAL/NEWPREFS.DB",
                                                            "GLOBAL/PROFILE.DB",
                                                            "GLOBAL/QUEUES.DB",
                                                            "GLOBAL/TEXT/MLS/00000065.DB",
                                                            "GLOBAL/TEXT/MLS/12520065.DB",
                                                            "GLOBAL/TEXT/MLS/CODEPAGES.DB",
                                                            "GLOBAL/TEXT/MLS/CODEPAGE_LCD_GLYPHSETS.DB",
                                                            "GLOBAL/TEXT/MLS/DTYPES.DB",
                                                            "GLOBAL/TEXT/MLS/GLYPHSETS.DB",
                                                            "GLOBAL/TEXT/MLS/LANGINFO.DB",
                                                            "GLOBAL/TEXT/MLS/LCD_LAYOUT_METRICS.DB",
                                                            "GLOBAL/TEXT/MLS/MARKET_LANGUAGES.DB",
                                                            "GLOBAL/TEXT/MLS/MARKET_LCDS.DB",
                                                            "GLOBAL/TEXT/MLS/MsgIDMap.DB",
                                                            "GLOBAL/TEXT/MLS/STRUCTS.DB",
                                                            "GLOBAL/TEXT/MLS/TRANSLAT.DB",
                                                            "GLOBAL/TEXT/MLS/UICFG.DB",
                                                            "GLOBAL/TEXT/MLS/VersionAlias.DB",
                                                            "WORK/ACMONITORS.DB",
                                                            "WORK/AND.DB",
                                                            "WORK/ASM.DB",
                                                            "WORK/CABINET.DB",
                                                            "WORK/CHECKDEV.DB",
                                                            "WORK/CHECKIN.DB",
                                                            "WORK/CorvelGroups.DB",
                                                            "WORK/DISPLAY.DB",
                                                            "WORK/DOV.DB",
                                                            "WORK/ECP.DB",
                                                            "WORK/FIREPHON.DB",
                                                            "WORK/GUARD.DB",
                                                            "WORK/GUARDDEV.DB",
                                                            "WORK/HARDZONE.DB",
                                                            "WORK/KEL_3.DB",
                                                            "WORK/KEL_PLX_DTL.DB",
                                                            "WORK/KEL_VYRO_LOOP_DTL.DB",
                                                            "WORK/LOGICDEV.DB",
                                                            "WORK/LPC.DB",
                                                            "WORK/MATRX.DB",
                                                            "WORK/MATRXDEV.DB",
                                                            "WORK/MC_DOV_SEQ.DB",
                                                            "WORK/MC_OPTIONS.DB",
                                                            "WORK/MSGANNUNCIATIONROUTING.DB",
                                                            "WORK/OBJECT.DB",
                                                            "WORK/PART_ROUTING.DB",
                                                            "WORK/PV_PROJ.DB",
                                                            "WORK/Partition.DB",
                                                            "WORK/ROUTING.DB",
                                                            "WORK/RO_DEV.DB",
                                                            "WORK/RO_PATRN.DB",
                                                            "WORK/RULE_IN.DB",
                                                            "WORK/SENSOR.DB",
                                                            "WORK/TIMECONT.DB",
                                                            "WORK/ZONE.DB"};

// The tables the data sections read.
inline const std::vector<std::string> kCpuDataSectionTables = {"WORK/OBJECT.DB",
                                                               "WORK/CABINET.DB",
                                                               "WORK/DOV.DB",
                                                               "WORK/PV_PROJ.DB",
                                                               "WORK/TIMECONT.DB",
                                                               "WORK/ROUTING.DB",
                                                               "WORK/ECP.DB",
                                                               "WORK/KEL_3.DB",
                                                               "WORK/KEL_PLX_DTL.DB",
                                                               "WORK/PART_ROUTING.DB",
                                                               "WORK/FIREPHON.DB",
                                                               "WORK/ACMONITORS.DB",
                                                               "WORK/MSGANNUNCIATIONROUTING.DB",
                                                               "GLOBAL/MVERSION.DB",
                                                               "GLOBAL/COMPAT.DB",
                                                               "GLOBAL/DOVTYPE.DB",
                                                               "GLOBAL/MARKET.DB",
                                                               "GLOBAL/FONT.DB",
                                                               "GLOBAL/PROFILE.DB",
                                                               "GLOBAL/TEXT/MLS/LANGINFO.DB"};

// The tables the response section reads.
inline const std::vector<std::string> kResponseSectionTables = {
    "WORK/RULE_IN.DB",  "WORK/RO_DEV.DB",   "WORK/RO_PATRN.DB", "WORK/OBJECT.DB",
    "WORK/LOGICDEV.DB", "WORK/MATRXDEV.DB", "WORK/CHECKDEV.DB", "WORK/GUARDDEV.DB"};

// The tables the two-loop converters read.
inline const std::vector<std::string> kLoopConverterTables = {"WORK/SENSOR.DB",
                                                              "WORK/MODULE.DB",
                                                              "WORK/ACTSENS.DB",
                                                              "WORK/ACTMOD.DB",
                                                              "WORK/LOGICDEV.DB",
                                                              "WORK/InterLockGps.DB",
                                                              "WORK/CorvelGroups.DB",
                                                              "WORK/LPC.DB",
                                                              "WORK/DOV.DB",
                                                              "WORK/CABINET.DB",
                                                              "WORK/PV_PROJ.DB",
                                                              "GLOBAL/SENSTYPE.DB",
                                                              "GLOBAL/MODTYPE.DB",
                                                              "GLOBAL/MARKET.DB",
                                                              "GLOBAL/MVERSION.DB",
                                                              "GLOBAL/COMPAT.DB",
                                                              "GLOBAL/TOLKPROPERTIES.DB"};

}  // namespace qor::bench
