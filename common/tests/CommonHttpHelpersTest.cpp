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

// Each mapped errno is reported with a number in parentheses that differs from the errno. An
// unmapped one, like ENOENT, keeps its own value and the text "Unknown error".
TEST(CommonHttpHelpers, SocketErrorMessages) {
    struct Case {
        int Err;
        const char* Message;
    } Cases[] = {
        {ECONNREFUSED, "Cannot connect: Connection refused (10061)"},
        {EADDRINUSE, "Cannot connect: Address already in use (10048)"},
        {ETIMEDOUT, "Cannot connect: Connection timed out (10060)"},
        {ECONNRESET, "Cannot connect: Connection reset by peer (10054)"},
        {EHOSTUNREACH, "Cannot connect: No route to host (10065)"},
        {EAFNOSUPPORT, "Cannot connect: Address family not supported by protocol family (10047)"},
        {EMFILE, "Cannot connect: Too many open files (10024)"},
        {ENOENT, "Cannot connect: Unknown error (2)"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(MakeSocketError("Cannot connect", C.Err).what(), std::string(C.Message));
    // Resolver failures go through ResolverErrorNumber into the same numbering, so EAI_NONAME
    // reads "Host not found (11001)".
    EXPECT_EQ(SocketErrorMessage("Cannot resolve host name", ResolverErrorNumber(EAI_NONAME)),
              "Cannot resolve host name: Host not found (11001)");
    EXPECT_EQ(SocketErrorText(11004), "Valid name, no data record of requested type");
    EXPECT_EQ(SocketErrorText(10092), "Winsock.dll version out of range");
    EXPECT_EQ(SocketErrorText(12345), "Unknown error");
}

// The cases cover both padding lengths: one input byte ends in "==", two end in "=". They also
// cover a zero byte and 0xFF.
TEST(CommonHttpHelpers, Base64) {
    struct Case {
        std::string Plain, Encoded;
    } Cases[] = {{"", ""},
                 {"a", "YQ=="},
                 {"ab", "YWI="},
                 {"abc", "YWJj"},
                 {"admin:pw", "YWRtaW46cHc="},
                 {std::string("\0\xFF", 2), "AP8="}};
    for (const auto& C : Cases) {
        EXPECT_EQ(Base64Encode(C.Plain), C.Encoded);
        std::string Decoded;
        EXPECT_TRUE(Base64Decode(C.Encoded, Decoded)) << C.Encoded;
        EXPECT_EQ(Decoded, C.Plain);
    }
    std::string LongText(100, 'x');
    // 100 bytes encode to 136 characters, and the output must be one unbroken line.
    EXPECT_EQ(Base64Encode(LongText).find('\n'), std::string::npos);
    std::string Out;
    // Decode returns false for a length that is not a multiple of 4, three padding characters,
    // padding before the end, a space, characters outside the alphabet, a trailing newline and a
    // leading "=".
    for (const char* Bad : {"YQ=", "Y===", "YQ==YQ==", "YW I=", "!!!!", "YWJj\n", "=YWJ"})
        EXPECT_FALSE(Base64Decode(Bad, Out)) << Bad;
}

TEST(CommonHttpHelpers, ZlibRoundTripAndLimits) {
    std::string Text;
    for (int I = 0; I < 1000; ++I) Text += "<job><id>" + std::to_string(I) + "</id></job>";
    std::string Packed = ZCompress(Text);
    // A zlib stream holds at least a 2-byte header and a 4-byte Adler-32 trailer.
    ASSERT_GE(Packed.size(), 6u);
    EXPECT_EQ(static_cast<unsigned char>(Packed[0]), 0x78);  // zlib header, 32K window
    EXPECT_EQ(static_cast<unsigned char>(Packed[1]), 0xDA);  // level 9
    // The repeated records must shrink below a fifth of their size.
    EXPECT_LT(Packed.size(), Text.size() / 5);
    // A limit equal to the exact inflated size is accepted; the check below shows one byte less is
    // refused.
    EXPECT_EQ(ZDecompress(Packed, Text.size()), Text);
    EXPECT_EQ(ZDecompress(ZCompress(""), 0), "");

    // Returns the exception text, or "<no error>" when decompression succeeds, so each failure
    // compares as a string.
    auto ErrorOf = [](const std::string& Data, size_t Limit) {
        try {
            ZDecompress(Data, Limit);
        } catch (const Exception& E) {
            return std::string(E.what());
        }
        return std::string("<no error>");
    };
    EXPECT_EQ(ErrorOf(Packed, Text.size() - 1),
              "inflated data exceeds the limit of " + std::to_string(Text.size() - 1) + " bytes");
    EXPECT_EQ(ErrorOf("plain text", 100), "incorrect header check");
    // Half a stream fails instead of returning partial text.
    EXPECT_EQ(ErrorOf(Packed.substr(0, Packed.size() / 2), Text.size()), "unexpected end of data");
    std::string Corrupt = Packed;
    Corrupt[Corrupt.size() - 1] ^= 0x55;  // Adler-32 trailer
    EXPECT_EQ(ErrorOf(Corrupt, Text.size()), "incorrect data check");
}

// Replies are compressed in chunks; the bytes must stay those of zlib's own
// one-call compression at the same settings, whatever the size.
TEST(CommonHttpHelpers, ZlibBytesMatchOneCallCompressionAcrossChunks) {
    std::mt19937 Random(7);
    // Random bytes barely compress, while the rows compress well, so both extremes of output size
    // are checked.
    std::string Noise(300000, '\0');
    for (char& C : Noise) C = static_cast<char>(Random());
    std::string Rows;
    for (int I = 0; I < 40000; ++I) Rows += "<row><id>" + std::to_string(I * 7919 % 100003) + "</id></row>";
    for (const std::string* Data : {&Noise, &Rows}) {
        // compressBound is the largest output compress2 can produce for this input, so the buffer
        // cannot run short; Size then gives the real length.
        std::string Expected(compressBound(static_cast<uLong>(Data->size())), '\0');
        uLongf Size = static_cast<uLongf>(Expected.size());
        ASSERT_EQ(
            compress2(reinterpret_cast<Bytef*>(Expected.data()), &Size,
                      reinterpret_cast<const Bytef*>(Data->data()), static_cast<uLong>(Data->size()), 9),
            Z_OK);
        Expected.resize(Size);
        const std::string Packed = ZCompress(*Data);
        EXPECT_EQ(Packed, Expected) << Data->size() << " bytes in";
        EXPECT_EQ(ZDecompress(Packed, Data->size()), *Data);
    }
}

TEST(CommonHttpHelpers, HeaderLinesAndLookup) {
    // Lines end in "\r\n", a bare "\n" and a bare "\r". This gives six entries, the last being the
    // empty line before the body.
    THttpHeaders H = THttpHeaders::FromText(
        "POST / HTTP/1.0\r\ncontent-type:  text/xml \t\r\nContent-Typex: no\nX: 1\rContent-Type: "
        "last\r\n\r\n");
    ASSERT_EQ(H.size(), 6u);
    EXPECT_EQ(H[0], "POST / HTTP/1.0");
    EXPECT_EQ(H[3], "X: 1");
    // Lookup ignores letter case and does not match "Content-Typex". Of two "Content-Type" lines,
    // the later one wins.
    EXPECT_EQ(H.GetHeader("CONTENT-TYPE"), "last");
    EXPECT_EQ(H.GetHeader("X"), "1");
    EXPECT_EQ(H.GetHeader("Missing"), "");
    THttpHeaders One = THttpHeaders::FromText("A: \x01value\x02\r\n");
    // Control characters around the value are trimmed.
    EXPECT_EQ(One.GetHeader("a"), "value");

    long long V = 0;
    EXPECT_TRUE(ParseDecimalDigits("123", V));
    EXPECT_EQ(V, 123);
    // Only plain digits are accepted: no sign, space or hex prefix, not empty. Twenty nines exceed
    // the long long range and fail.
    for (const char* Bad : {"", "-1", "+1", " 1", "1 ", "0x1", "99999999999999999999"})
        EXPECT_FALSE(ParseDecimalDigits(Bad, V)) << Bad;
}
