#include "platform/helper/CodePage.h"

#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/helper/TextFit.h"
#include "platform/helper/Utf8.h"

namespace qor::helper {

namespace {

class Converter {
  public:
    Converter(std::string_view to, std::string_view from) {
        cd_ = iconv_open(std::string(to).c_str(), std::string(from).c_str());
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            const std::string name(to == "UTF-8" ? from : to);
            throw CodePageError("code page '" + name + "' is not known to the text converter", 0);
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `input`; on a sequence that cannot be converted returns false with `failedAt` set.
    bool Run(std::string_view input, std::string& output, std::size_t& failedAt) {
        output.clear();
        if (input.empty()) {
            return true;
        }
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        std::string buffer(input.size() * 2 + 16, '\0');
        for (;;) {
            char* out = buffer.data();
            std::size_t outLeft = buffer.size();
            const std::size_t rc = iconv(cd_, &in, &inLeft, &out, &outLeft);
            output.append(buffer.data(), buffer.size() - outLeft);
            if (rc != static_cast<std::size_t>(-1)) {
                break;
            }
            if (errno != E2BIG) {  // EILSEQ: not convertible; EINVAL: cut short at the end
                failedAt = input.size() - inLeft;
                return false;
            }
        }
        // Ends the shift state of stateful encodings.
        for (;;) {
            char* out = buffer.data();
            std::size_t outLeft = buffer.size();
            const std::size_t rc = iconv(cd_, nullptr, nullptr, &out, &outLeft);
            output.append(buffer.data(), buffer.size() - outLeft);
            if (rc != static_cast<std::size_t>(-1) || errno != E2BIG) {
                return true;
            }
        }
    }

    // Run from the initial shift state, whatever an earlier run left.
    bool RunAlone(std::string_view input, std::string& output, std::size_t& failedAt) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return Run(input, output, failedAt);
    }

  private:
    iconv_t cd_;
};

// Opening a converter costs many times what converting a label does, and the panel builders convert
// every object's texts on several threads: the converters opened are kept, one per direction and code page
// for each conversion running at once, and each is lent to one conversion at a time. A converter is only
// ever run from its initial shift state (RunAlone). They are kept for the program (or the library that
// links this layer), not for each thread: what a thread keeps with a destructor holds a library loaded
// until the thread ends, and the window's thread ends with the program.
class KeptConverter {
  public:
    KeptConverter(std::string_view to, std::string_view from) : key_(std::string(to), std::string(from)) {
        Kept& kept = TheKept();
        {
            std::lock_guard lock(kept.mutex);
            auto& idle = kept.idle[key_];
            if (!idle.empty()) {
                converter_ = std::move(idle.back());
                idle.pop_back();
            }
        }
        if (!converter_) converter_ = std::make_unique<Converter>(to, from);
    }
    ~KeptConverter() {
        Kept& kept = TheKept();
        std::lock_guard lock(kept.mutex);
        kept.idle[key_].push_back(std::move(converter_));
    }
    KeptConverter(const KeptConverter&) = delete;
    KeptConverter& operator=(const KeptConverter&) = delete;

    Converter* operator->() { return converter_.get(); }

  private:
    struct Kept {
        std::mutex mutex;
        std::map<std::pair<std::string, std::string>, std::vector<std::unique_ptr<Converter>>> idle;
    };
    static Kept& TheKept() {
        static Kept kept;
        return kept;
    }
    std::pair<std::string, std::string> key_;
    std::unique_ptr<Converter> converter_;
};

constexpr char32_t kKeptByteBase = 0xF700;

// The characters that stand for kept bytes. Double-byte code pages give the private-use area user-defined
// codes (CP950 writes U+F7A4 as C7 F7): a character there read from the code page is not taken as one,
// and one written is always the byte it stands for, so neither way may a byte change.
bool IsKeptByteCharacter(char32_t cp) { return cp >= kKeptByteBase + 0x80 && cp <= kKeptByteBase + 0xFF; }

bool HoldsKeptByteCharacter(std::string_view utf8) {
    for (std::size_t at = 0; at < utf8.size(); ++at)
        if (const auto cp = DecodeUtf8At(utf8, at); cp && IsKeptByteCharacter(*cp)) return true;
    return false;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string DescribeCharacter(std::string_view utf8, std::size_t offset) {
    char text[32];
    if (const auto cp = DecodeUtf8At(utf8, offset)) {
        std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(*cp));
    } else {
        std::snprintf(text, sizeof text, "byte 0x%02X", static_cast<unsigned char>(utf8[offset]));
    }
    return text;
}

}  // namespace

std::string IconvCodePageName(unsigned windowsCodePage) { return "CP" + std::to_string(windowsCodePage); }

std::string EncodeToCodePage(std::string_view utf8, std::string_view codePage) {
    if (const auto bad = FirstInvalidUtf8(utf8)) {
        throw CodePageError("the text is not valid UTF-8 at byte " + std::to_string(*bad) + " (" +
                                DescribeCharacter(utf8, *bad) + ")",
                            *bad, utf8, codePage);
    }
    std::string output;
    std::size_t failedAt = 0;
    if (!KeptConverter(codePage, "UTF-8")->RunAlone(utf8, output, failedAt)) {
        throw CodePageError("the character " + DescribeCharacter(utf8, failedAt) + " at byte " +
                                std::to_string(failedAt) + " cannot be shown in code page " +
                                std::string(codePage),
                            failedAt, utf8, codePage);
    }
    return output;
}

std::string DecodeFromCodePage(std::string_view bytes, std::string_view codePage) {
    std::string output;
    std::size_t failedAt = 0;
    if (!KeptConverter("UTF-8", codePage)->RunAlone(bytes, output, failedAt)) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(bytes[failedAt]));
        throw CodePageError(std::string("the byte ") + text + " at offset " + std::to_string(failedAt) +
                                " is not a character of code page " + std::string(codePage),
                            failedAt);
    }
    return output;
}

// Character by character, each conversion on its own: a code page that composes or reorders
// characters across a run (CP1255's points) never changes what was read, and a byte the code page lacks
// stands alone.
std::string DecodeKeepingBytes(std::string_view bytes, std::string_view codePage) {
    Converter converter("UTF-8", codePage), back(codePage, "UTF-8");
    std::string output, part, again;
    output.reserve(bytes.size() * 2);
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t length = 0;
        for (std::size_t n = 1; n <= 4 && done + n <= bytes.size(); ++n) {
            std::size_t failedAt = 0;
            // A character the code page writes with other bytes (CP932 has several codes for some)
            // would not come back as it was: its bytes stand for themselves instead.
            if (converter.RunAlone(bytes.substr(done, n), part, failedAt) && !HoldsKeptByteCharacter(part) &&
                back.RunAlone(part, again, failedAt) && again == bytes.substr(done, n)) {
                length = n;
                break;
            }
        }
        if (length == 0) {
            AppendUtf8(output, kKeptByteBase + static_cast<unsigned char>(bytes[done]));
            ++done;
        } else {
            output += part;
            done += length;
        }
    }
    return output;
}

std::string EncodeKeepingBytes(std::string_view utf8, std::string_view codePage) {
    if (const auto bad = FirstInvalidUtf8(utf8)) {
        throw CodePageError("the text is not valid UTF-8 at byte " + std::to_string(*bad) + " (" +
                                DescribeCharacter(utf8, *bad) + ")",
                            *bad, utf8, codePage);
    }
    Converter converter(codePage, "UTF-8");
    std::string output, part;
    output.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(utf8[at]));
        std::size_t failedAt = 0;
        if (const auto kept = DecodeUtf8At(utf8, at); kept && IsKeptByteCharacter(*kept)) {
            output += static_cast<char>(*kept - kKeptByteBase);
        } else if (converter.RunAlone(utf8.substr(at, length), part, failedAt)) {
            output += part;
        } else {
            throw CodePageError("the character " + DescribeCharacter(utf8, at) + " at byte " +
                                    std::to_string(at) + " cannot be shown in code page " +
                                    std::string(codePage),
                                at, utf8, codePage);
        }
        at += length;
    }
    return output;
}

std::size_t CodePageLength(std::string_view utf8, std::string_view codePage) {
    return EncodeToCodePage(utf8, codePage).size();
}

std::string CodePagePrefix(std::string_view utf8, std::size_t maxBytes, std::string_view codePage) {
    return FitText(utf8, maxBytes, codePage);
}

}  // namespace qor::helper
