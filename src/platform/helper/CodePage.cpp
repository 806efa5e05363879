#include "platform/helper/CodePage.h"

#include <errno.h>
#include <iconv.h>

#include <cstdio>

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

  private:
    iconv_t cd_;
};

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
                            *bad);
    }
    Converter converter(codePage, "UTF-8");
    std::string output;
    std::size_t failedAt = 0;
    if (!converter.Run(utf8, output, failedAt)) {
        throw CodePageError("the character " + DescribeCharacter(utf8, failedAt) + " at byte " +
                                std::to_string(failedAt) + " cannot be shown in code page " +
                                std::string(codePage),
                            failedAt);
    }
    return output;
}

std::string DecodeFromCodePage(std::string_view bytes, std::string_view codePage) {
    Converter converter("UTF-8", codePage);
    std::string output;
    std::size_t failedAt = 0;
    if (!converter.Run(bytes, output, failedAt)) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(bytes[failedAt]));
        throw CodePageError(std::string("the byte ") + text + " at offset " + std::to_string(failedAt) +
                                " is not a character of code page " + std::string(codePage),
                            failedAt);
    }
    return output;
}

}  // namespace qor::helper
