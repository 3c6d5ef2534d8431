// Pieces under the intercom transport: socket error texts, Base64, zlib and
// header lookup.
#include <gtest/gtest.h>
#include <netdb.h>
#include <zlib.h>

#include <cerrno>
#include <random>

#include "CommonBase64.h"
#include "CommonHttpHeaders.h"
#include "CommonSocketErrors.h"
#include "CommonZlib.h"

TEST(CommonHttpHelpers, SocketErrorMessages) {
    struct Case {
        int err;
        const char* message;
    } cases[] = {
        {ECONNREFUSED, "Cannot connect: Connection refused (10061)"},
        {EADDRINUSE, "Cannot connect: Address already in use (10048)"},
        {ETIMEDOUT, "Cannot connect: Connection timed out (10060)"},
        {ECONNRESET, "Cannot connect: Connection reset by peer (10054)"},
        {EHOSTUNREACH, "Cannot connect: No route to host (10065)"},
        {EAFNOSUPPORT, "Cannot connect: Address family not supported by protocol family (10047)"},
        {EMFILE, "Cannot connect: Too many open files (10024)"},
        {ENOENT, "Cannot connect: Unknown error (2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeSocketError("Cannot connect", c.err).what(), std::string(c.message));
    EXPECT_EQ(SocketErrorMessage("Cannot resolve host name", ResolverErrorNumber(EAI_NONAME)),
              "Cannot resolve host name: Host not found (11001)");
    EXPECT_EQ(SocketErrorText(11004), "Valid name, no data record of requested type");
    EXPECT_EQ(SocketErrorText(10092), "Winsock.dll version out of range");
    EXPECT_EQ(SocketErrorText(12345), "Unknown error");
}

TEST(CommonHttpHelpers, Base64) {
    struct Case {
        std::string plain, encoded;
    } cases[] = {{"", ""},
                 {"a", "YQ=="},
                 {"ab", "YWI="},
                 {"abc", "YWJj"},
                 {"admin:pw", "YWRtaW46cHc="},
                 {std::string("\0\xFF", 2), "AP8="}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.plain), c.encoded);
        std::string decoded;
        EXPECT_TRUE(Base64Decode(c.encoded, decoded)) << c.encoded;
        EXPECT_EQ(decoded, c.plain);
    }
    std::string longText(100, 'x');
    EXPECT_EQ(Base64Encode(longText).find('\n'), std::string::npos);
    std::string out;
    for (const char* bad : {"YQ=", "Y===", "YQ==YQ==", "YW I=", "!!!!", "YWJj\n", "=YWJ"})
        EXPECT_FALSE(Base64Decode(bad, out)) << bad;
}

TEST(CommonHttpHelpers, ZlibRoundTripAndLimits) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "<job><id>" + std::to_string(i) + "</id></job>";
    std::string packed = ZCompress(text);
    ASSERT_GE(packed.size(), 6u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);  // zlib header, 32K window
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0xDA);  // level 9
    EXPECT_LT(packed.size(), text.size() / 5);
    EXPECT_EQ(ZDecompress(packed, text.size()), text);
    EXPECT_EQ(ZDecompress(ZCompress(""), 0), "");

    auto errorOf = [](const std::string& data, size_t limit) {
        try {
            ZDecompress(data, limit);
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::string("<no error>");
    };
    EXPECT_EQ(errorOf(packed, text.size() - 1),
              "inflated data exceeds the limit of " + std::to_string(text.size() - 1) + " bytes");
    EXPECT_EQ(errorOf("plain text", 100), "incorrect header check");
    EXPECT_EQ(errorOf(packed.substr(0, packed.size() / 2), text.size()), "unexpected end of data");
    std::string corrupt = packed;
    corrupt[corrupt.size() - 1] ^= 0x55;  // Adler-32 trailer
    EXPECT_EQ(errorOf(corrupt, text.size()), "incorrect data check");
}

// Replies are compressed in chunks; the bytes must stay those of zlib's own
// one-call compression at the same settings, whatever the size.
TEST(CommonHttpHelpers, ZlibBytesMatchOneCallCompressionAcrossChunks) {
    std::mt19937 random(7);
    std::string noise(300000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::string rows;
    for (int i = 0; i < 40000; ++i) rows += "<row><id>" + std::to_string(i * 7919 % 100003) + "</id></row>";
    for (const std::string* data : {&noise, &rows}) {
        std::string expected(compressBound(static_cast<uLong>(data->size())), '\0');
        uLongf size = static_cast<uLongf>(expected.size());
        ASSERT_EQ(
            compress2(reinterpret_cast<Bytef*>(expected.data()), &size,
                      reinterpret_cast<const Bytef*>(data->data()), static_cast<uLong>(data->size()), 9),
            Z_OK);
        expected.resize(size);
        const std::string packed = ZCompress(*data);
        EXPECT_EQ(packed, expected) << data->size() << " bytes in";
        EXPECT_EQ(ZDecompress(packed, data->size()), *data);
    }
}

TEST(CommonHttpHelpers, HeaderLinesAndLookup) {
    THttpHeaders h = THttpHeaders::FromText(
        "POST / HTTP/1.0\r\ncontent-type:  text/xml \t\r\nContent-Typex: no\nX: 1\rContent-Type: "
        "last\r\n\r\n");
    ASSERT_EQ(h.size(), 6u);
    EXPECT_EQ(h[0], "POST / HTTP/1.0");
    EXPECT_EQ(h[3], "X: 1");
    EXPECT_EQ(h.GetHeader("CONTENT-TYPE"), "last");
    EXPECT_EQ(h.GetHeader("X"), "1");
    EXPECT_EQ(h.GetHeader("Missing"), "");
    THttpHeaders one = THttpHeaders::FromText("A: \x01value\x02\r\n");
    EXPECT_EQ(one.GetHeader("a"), "value");

    long long v = 0;
    EXPECT_TRUE(ParseDecimalDigits("123", v));
    EXPECT_EQ(v, 123);
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "0x1", "99999999999999999999"})
        EXPECT_FALSE(ParseDecimalDigits(bad, v)) << bad;
}
