// The TLV codec: header forms byte-exact, decoding of good and cut-short input, and the writer's refusals.
#include <gtest/gtest.h>

#include "servers/nlp/NlpTlv.h"

using namespace qor::nlp;

namespace {

// TNLPTLV is driven in both directions: values are added and written out with a header of the
// chosen form, and byte arrays or streams are read back into form, type and value. The form fixes
// the header's layout and with it the largest type and length. The writer throws NlpError on what
// does not fit, while the reader returns a code and moves its position.
std::vector<std::uint8_t> Filled(std::size_t n) { return std::vector<std::uint8_t>(n, 0x5A); }

}  // namespace

TEST(NlpTlv, HeaderFormsAreByteExact) {
    struct Case {
        char form;
        unsigned type;
        std::size_t length;
        std::vector<std::uint8_t> header;
    };
    // Form 'A' has one byte of type and one of length, and 'B' is 0x80 plus the type with two of
    // length, so 300 is 01 2C. 'C' and 'D' spread a longer type over two bytes: 0x123 gives C1 23
    // in 'C', and 0x1FFF gives FF FF in 'D'. Form '0' is a single zero byte without a length.
    const Case cases[] = {
        {'A', 1, 2, {0x01, 0x02}},
        {'B', 1, 300, {0x81, 0x01, 0x2C}},
        {'C', 0x123, 2, {0xC1, 0x23, 0x02}},
        {'D', 0x1FFF, 256, {0xFF, 0xFF, 0x01, 0x00}},
        {'0', 0, 0, {0x00}},
    };
    for (const auto& c : cases) {
        TNLPTLV tlv(c.form, c.type);
        tlv.AddBytes(Filled(c.length));
        tlv.BuildHeader();
        EXPECT_EQ(std::vector<std::uint8_t>(tlv.Header().begin(), tlv.Header().end()), c.header) << c.form;
        EXPECT_EQ(tlv.TotalSize(), c.header.size() + c.length);
    }
}

TEST(NlpTlv, AppendToVariantWritesHeaderAndValue) {
    TNLPTLV tlv('A', 1);
    tlv.AddBytes(std::vector<std::uint8_t>{0x81, 0x05});
    std::vector<std::uint8_t> array(5, 0xEE);
    std::size_t index = 1;
    tlv.AppendToVariant(array, index);
    EXPECT_EQ(array, (std::vector<std::uint8_t>{0xEE, 0x01, 0x02, 0x81, 0x05}));
    EXPECT_EQ(index, 5u);

    TNLPTLV empty('0', 0);
    std::vector<std::uint8_t> one(1, 0xEE);
    index = 0;
    empty.AppendToVariant(one, index);
    EXPECT_EQ(one, std::vector<std::uint8_t>{0x00});

    // The TLV needs four bytes, one more than the array has.
    std::vector<std::uint8_t> small(3);
    index = 0;
    EXPECT_THROW(tlv.AppendToVariant(small, index), NlpError);
}

TEST(NlpTlv, KeyXorsTheHeaderOnly) {
    TNLPTLV tlv('A', 1);
    tlv.AddByte(0x77);
    // Type 0x01 becomes 0x11 and length 0x01 becomes 0x21, while the value 0x77 stays plain.
    const std::uint8_t key[8] = {0x10, 0x20, 3, 4, 5, 6, 7, 8};
    tlv.SetKey(key);
    EXPECT_EQ(tlv.ToBytes(), (std::vector<std::uint8_t>{0x11, 0x21, 0x77}));
}

TEST(NlpTlv, WriterRefusesWhatItsFormCannotHold) {
    const struct {
        char form;
        unsigned type;
        // Each entry is just past a limit: types end at 127 for 'A', 63 for 'B' and 8191 for 'C'
        // and 'D', and 'A' has no type 0. Lengths end at 255 with one length byte and at 65535
        // with two.
        std::size_t length;
    } bad[] = {{'A', 128, 0},   {'A', 0, 0},    {'A', 1, 256}, {'B', 64, 0},
               {'B', 1, 65536}, {'C', 8192, 0}, {'C', 1, 256}, {'D', 8192, 0}};
    for (const auto& b : bad) {
        TNLPTLV tlv(b.form, b.type);
        tlv.AddBytes(Filled(b.length));
        EXPECT_THROW(tlv.BuildHeader(), NlpError) << b.form << " " << b.type << " " << b.length;
    }
}

TEST(NlpTlv, ReadsEveryFormAndReportsCutInput) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        NLP_TLV_ReturnCode rc;
        char form;
        unsigned type;
        std::vector<std::uint8_t> value;
        std::size_t indexAfter;
    };
    const Case cases[] = {
        {{0x00, 0x05}, rcSuccess, '0', 0, {}, 1},
        {{0xA1, 0x00, 0x02, 0x55, 0x66}, rcSuccess, 'B', 0x21, {0x55, 0x66}, 5},
        {{0xC1, 0x23, 0x01, 0x09}, rcSuccess, 'C', 0x123, {0x09}, 4},
        {{0xFF, 0xFF, 0x00, 0x01, 0x42}, rcSuccess, 'D', 0x1FFF, {0x42}, 5},
        {{0x01, 0x05, 0xAA}, rcFailure, 'A', 1, {}, 2},  // value shorter than its length
        {{0xE1, 0x02, 0x00}, rcFailure, '0', 0, {}, 3},  // header cut off
        {{}, rcFailure, '0', 0, {}, 0},
    };
    for (const auto& c : cases) {
        TNLPTLV tlv;
        std::size_t index = 0;
        EXPECT_EQ(tlv.ReadFromVariant(c.bytes, index), c.rc);
        // The index is checked after failures too: it stands behind the header when the value is
        // short, and at the end of the input when the header itself is cut.
        EXPECT_EQ(index, c.indexAfter);
        if (c.rc == rcSuccess) {
            EXPECT_EQ(tlv.Form(), c.form);
            EXPECT_EQ(tlv.Type(), c.type);
            EXPECT_EQ(tlv.Value(), c.value);
        }
    }
}

TEST(NlpTlv, StreamReadsLeaveThePositionBehindTheTlv) {
    const std::vector<std::uint8_t> bytes = {0x05, 0x03, 0x01, 0x2C, 0x07, 0x06, 0x00};
    ByteStream stream{bytes, 0};
    TNLPTLV tlv;
    ASSERT_EQ(tlv.ReadFromStream(stream), rcSuccess);
    EXPECT_EQ(stream.position, 5u);
    std::uint16_t word = 0;
    std::uint8_t byte = 0;
    ASSERT_TRUE(tlv.ReadWordAndByte(word, byte));
    EXPECT_EQ(word, 300);
    EXPECT_EQ(byte, 7);
    // The first call used up all three value bytes, so nothing is left for a second.
    EXPECT_FALSE(tlv.ReadWordAndByte(word, byte));
    ASSERT_EQ(tlv.ReadFromStream(stream), rcSuccess);
    EXPECT_EQ(tlv.Type(), 6u);
    ByteStream end{bytes, bytes.size()};
    // A stream at its end reads as form '0' with success, whereas an empty array is a failure for
    // ReadFromVariant.
    EXPECT_EQ(tlv.ReadFromStream(end), rcSuccess);
    EXPECT_EQ(tlv.Form(), '0');
    const std::vector<std::uint8_t> cut = {0xE0, 0x01};
    ByteStream cutStream{cut, 0};
    EXPECT_EQ(tlv.ReadFromStream(cutStream), rcFailure);
}

TEST(NlpTlv, ValueHelpersAppendBigEndian) {
    TNLPTLV tlv('B', 3);
    tlv.AddByte(9);
    tlv.AddWordAndByte(0x1234, 0x56);
    EXPECT_EQ(tlv.ToBytes(), (std::vector<std::uint8_t>{0x83, 0x00, 0x04, 9, 0x12, 0x34, 0x56}));
}
