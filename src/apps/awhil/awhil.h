/* The audio kit's C interface: resampling of WAV files and their conversion to G.721 ADPCM. The main
 * program and the recorder load it by path and bind these names. Every entry answers 0 on success and
 * otherwise one of the codes below, which callers only show. */
#ifndef QOR_AWHIL_H
#define QOR_AWHIL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    AW_OK = 0,
    AW_UNKNOWN_ERROR = 1,
    AW_INVALID_PARAMETER = 2,
    AW_OUT_OF_MEMORY = 3,
    AW_CANNOT_OPEN = 4,
    AW_CANNOT_CREATE = 5,
    AW_CANNOT_READ = 6,
    AW_CANNOT_WRITE = 7,
    AW_BAD_SEQUENCE = 8,
    AW_UNSUPPORTED_DATA_FORMAT = 9,
    AW_UNSUPPORTED_CHANNELS = 10,
    AW_UNSUPPORTED_FILE_FORMAT = 11,
    AW_UNSUPPORTED_COMPRESSION = 12,
    AW_CORRUPT_FILE = 13,
    AW_INVALID_FILE = 14,
    AW_NO_WAVEFORM_DATA = 15
};

/* Writes `targetWav` as a mono 16-bit PCM WAV at `rate` Hz made from any sound file libsndfile reads;
 * several channels are mixed down. `algorithm` picks the converter: 0 best, 1 medium, 2 fastest sinc,
 * 3 zero-order hold, 4 linear. The target is written aside and renamed into place, so on failure it is
 * left as it was; source and target may not be the same file. */
int32_t awWAVResampleAlgowRC(const char* sourceWav, const char* targetWav, int32_t rate, int32_t algorithm);

/* Writes the CCITT G.721 (32 kbit/s) 4-bit ADPCM samples of a mono WAV into `dstFile`, two samples a
 * byte, the earlier sample in the low half, with no header. Written aside and renamed into place. */
int32_t awWAVConvertG721wRC(const char* srcWav, const char* dstFile);

typedef int32_t (*awWAVResampleAlgowRCProc)(const char*, const char*, int32_t, int32_t);
typedef int32_t (*awWAVConvertG721wRCProc)(const char*, const char*);

#ifdef __cplusplus
}
#endif

#endif
