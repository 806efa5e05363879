// Writes the rows of the glyph tables from a bitmap font in the .hex format of GNU Unifont (one glyph a
// line, "XXXX:" and 32 or 64 hexadecimal digits: 16 rows of 8 or 16 pixels). For every glyph set of the
// installation it encodes the characters of the set's code page on the set's cell grid and scan order and
// writes "<out>/GLOBAL/TEXT/MLS/<table>.DB.csv".
//
//   qor_mkglyphs <unifont.hex> <outDir>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/helper/CodePage.h"
#include "platform/helper/Utf8.h"

namespace fsys = std::filesystem;

namespace {

// A glyph of the font: 16 rows, 8 or 16 pixels wide.
struct FontGlyph {
    int width = 8;
    std::vector<std::uint16_t> rows;  // bit 15 is the leftmost pixel
};

using Bitmap = std::vector<std::vector<bool>>;  // [row][column]

// One glyph set: its code page, LCD model, cell size and scan order.
struct SetSpec {
    int codePage;
    int tavIndex;
    int width;
    int height;
    bool vertical;
};

// Kept in step with GLYPHSETS.DB and the glyph tables registered by the program.
const SetSpec kSets[] = {
    {0, 65, 8, 16, false},    {1252, 65, 8, 16, false}, {1250, 65, 8, 16, false}, {1251, 65, 8, 16, false},
    {1253, 65, 8, 16, false}, {1255, 65, 8, 16, false}, {1256, 65, 8, 16, false}, {936, 65, 16, 16, false},
    {0, 179, 8, 8, true},     {1252, 179, 8, 8, true},  {1250, 179, 8, 8, true},  {1251, 179, 8, 8, true},
    {1253, 179, 8, 8, true},  {936, 179, 16, 16, true}, {0, 186, 8, 16, true},    {1252, 186, 8, 16, true},
    {1255, 186, 8, 16, true}, {1256, 186, 8, 16, true},
};

std::map<char32_t, FontGlyph> ReadFont(const fsys::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::map<char32_t, FontGlyph> font;
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto code = static_cast<char32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
        const std::string hex = line.substr(colon + 1);
        FontGlyph g;
        if (hex.size() == 32) {
            g.width = 8;
        } else if (hex.size() == 64) {
            g.width = 16;
        } else {
            continue;
        }
        const std::size_t digits = static_cast<std::size_t>(g.width / 4);
        for (std::size_t r = 0; r < 16; ++r) {
            auto v = static_cast<std::uint16_t>(std::stoul(hex.substr(r * digits, digits), nullptr, 16));
            if (g.width == 8) v = static_cast<std::uint16_t>(v << 8);
            g.rows.push_back(v);
        }
        font.emplace(code, std::move(g));
    }
    return font;
}

// The font's glyph on a width x height grid: a wide glyph on a narrow cell has its column pairs merged,
// a narrow glyph on a wide cell sits at the left, and an 8-row cell takes row pairs merged.
Bitmap Render(const FontGlyph& g, int width, int height) {
    Bitmap src(16, std::vector<bool>(static_cast<std::size_t>(g.width)));
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < g.width; ++c) src[r][c] = (g.rows[r] >> (15 - c)) & 1;
    if (g.width == 16 && width == 8) {
        Bitmap narrow(16, std::vector<bool>(8));
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 8; ++c) narrow[r][c] = src[r][2 * c] || src[r][2 * c + 1];
        src = narrow;
    }
    Bitmap out(static_cast<std::size_t>(height), std::vector<bool>(static_cast<std::size_t>(width)));
    const int srcWidth = static_cast<int>(src[0].size());
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width && c < srcWidth; ++c) {
            out[r][c] = height == 16 ? src[r][c] : (src[2 * r][c] || src[2 * r + 1][c]);
        }
    }
    return out;
}

// The bytes of a bitmap in cells of 8 x 8 pixels. Horizontal scan: a byte is a row of a cell (leftmost
// pixel in the high bit), the cells column by column. Vertical scan: a byte is a column of a cell (top
// pixel in the low bit), the cells row by row.
std::vector<std::uint8_t> Encode(const Bitmap& bm, bool vertical) {
    const int height = static_cast<int>(bm.size());
    const int width = static_cast<int>(bm[0].size());
    std::vector<std::uint8_t> out;
    auto cell = [&](int cy, int cx) {
        for (int i = 0; i < 8; ++i) {
            std::uint8_t b = 0;
            for (int j = 0; j < 8; ++j) {
                if (vertical) {
                    if (bm[cy * 8 + j][cx * 8 + i]) b = static_cast<std::uint8_t>(b | (1 << j));
                } else {
                    if (bm[cy * 8 + i][cx * 8 + j]) b = static_cast<std::uint8_t>(b | (0x80 >> j));
                }
            }
            out.push_back(b);
        }
    };
    if (vertical) {
        for (int cy = 0; cy < height / 8; ++cy)
            for (int cx = 0; cx < width / 8; ++cx) cell(cy, cx);
    } else {
        for (int cx = 0; cx < width / 8; ++cx)
            for (int cy = 0; cy < height / 8; ++cy) cell(cy, cx);
    }
    return out;
}

// The character a code of the code page stands for; none for an unassigned code.
std::optional<char32_t> Decode(int codePage, const std::string& bytes) {
    if (codePage == 0) return static_cast<char32_t>(static_cast<unsigned char>(bytes[0]));
    try {
        const std::string utf8 = qor::helper::DecodeFromCodePage(
            bytes, qor::helper::IconvCodePageName(static_cast<unsigned>(codePage)));
        if (qor::helper::Utf8Length(utf8) != 1) return std::nullopt;
        return qor::helper::DecodeUtf8At(utf8, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The codes of a set in table order: the printable ASCII of the standard code page, the upper half of a
// single-byte code page, every double-byte code of code page 936 (lead bytes 0x81 to 0xFE, trail bytes
// 0x40 to 0xFE but 0x7F): every character a text in that code page can hold, so that none reaches a panel
// without its glyph.
std::vector<int> CodesOf(const SetSpec& spec) {
    std::vector<int> codes;
    if (spec.codePage == 0) {
        for (int c = 0x20; c <= 0x7E; ++c) codes.push_back(c);
    } else if (spec.codePage == 936) {
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail)
                if (trail != 0x7F) codes.push_back(lead * 256 + trail);
    } else {
        for (int c = 0x80; c <= 0xFF; ++c) codes.push_back(c);
    }
    return codes;
}

std::string BytesOf(int code) {
    std::string s;
    if (code > 0xFF) s.push_back(static_cast<char>(code >> 8));
    s.push_back(static_cast<char>(code & 0xFF));
    return s;
}

// "<code page x 10000 + LCD model>.DB.csv", eight digits.
std::string TableFileName(const SetSpec& spec) {
    char name[32];
    std::snprintf(name, sizeof name, "%08d.DB.csv", spec.codePage * 10000 + spec.tavIndex);
    return name;
}

int WriteSet(const SetSpec& spec, const std::map<char32_t, FontGlyph>& font, const fsys::path& dir) {
    const std::string name = TableFileName(spec);
    std::ostringstream csv;
    csv << "# Generated from GNU Unifont: code page " << spec.codePage << " on LCD model " << spec.tavIndex
        << ", " << spec.width << "x" << spec.height << (spec.vertical ? " vertical" : " horizontal")
        << " scan.\n";
    csv << "Code,Hex,Glyph\n";
    int rows = 0;
    for (int code : CodesOf(spec)) {
        const auto ch = Decode(spec.codePage, BytesOf(code));
        if (!ch || *ch < 0x20 || (*ch >= 0x7F && *ch < 0xA0)) continue;
        const auto g = font.find(*ch);
        // A character the code page holds without its glyph would reach a panel as a blank or another
        // code page's character: the tables are not written without it.
        if (g == font.end()) {
            char what[64];
            std::snprintf(what, sizeof what, "code %04X (U+%04X)", static_cast<unsigned>(code),
                          static_cast<unsigned>(*ch));
            throw std::runtime_error("the font has no glyph for " + std::string(what) + " of code page " +
                                     std::to_string(spec.codePage));
        }
        const auto bytes = Encode(Render(g->second, spec.width, spec.height), spec.vertical);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(code));
        csv << code << ',' << hex << ",0x";
        for (std::uint8_t b : bytes) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", b);
            csv << two;
        }
        csv << '\n';
        ++rows;
    }
    const fsys::path target = dir / name;
    const fsys::path temp = dir / (std::string(name) + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << csv.str();
        if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    fsys::rename(temp, target);
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qor_mkglyphs <unifont.hex> <outDir>\n";
        return 2;
    }
    try {
        const auto font = ReadFont(argv[1]);
        const fsys::path dir = fsys::path(argv[2]) / "GLOBAL" / "TEXT" / "MLS";
        fsys::create_directories(dir);
        std::set<std::string> written;
        for (const auto& spec : kSets) {
            if (WriteSet(spec, font, dir) == 0) {
                std::cerr << "qor_mkglyphs: no glyph for code page " << spec.codePage << "\n";
                return 1;
            }
            written.insert(TableFileName(spec));
        }
        // The table of a set the library no longer has, left by an earlier run, would be installed as a
        // table nobody registers.
        for (const auto& e : fsys::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name.size() == std::string("00000000.DB.csv").size() && name.ends_with(".DB.csv") &&
                name.find_first_not_of("0123456789") == 8 && !written.count(name))
                fsys::remove(e.path());
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "qor_mkglyphs: " << e.what() << "\n";
        return 1;
    }
}
