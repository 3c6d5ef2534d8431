/*
 * Converts between UTF-8 and Windows-1252 through ICU, going by way of UTF-16 in both directions.
 * Each thread opens its own converter on first use, set to write and read "?" for anything without
 * a mapping. Each conversion resets the side of the converter it uses before starting. Each ICU
 * failure becomes an EConvertError carrying ICU's error name, and empty input returns empty text
 * without touching ICU.
 */
#include "CommonCodePage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>

#include "CommonException.h"

namespace {

constexpr const char* KCodePageName = "windows-1252";

struct TConverterCloser {
    void operator()(UConverter* C) const { ucnv_close(C); }
};
using TConverterPtr = std::unique_ptr<UConverter, TConverterCloser>;

void Check(UErrorCode Status, const char* What) {
    if (U_FAILURE(Status)) throw EConvertError(std::string(What) + ": " + u_errorName(Status));
}

// One converter per thread: a converter holds conversion state and is not
// safe for concurrent use.
UConverter& CodePageConverter() {
    // The lambda runs on a thread's first call; if a step throws, nothing is stored and the next
    // call on that thread tries again.
    thread_local TConverterPtr Converter = [] {
        UErrorCode Status = U_ZERO_ERROR;
        TConverterPtr C(ucnv_open(KCodePageName, &Status));
        Check(Status, "Cannot open the code page converter");
        Status = U_ZERO_ERROR;
        ucnv_setSubstChars(C.get(), "?", 1, &Status);
        Check(Status, "Cannot set the code page substitution character");
        Status = U_ZERO_ERROR;
        // Bytes without a character read as "?" too.
        ucnv_setToUCallBack(C.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &Status);
        Check(Status, "Cannot set the code page callback");
        return C;
    }();
    return *Converter;
}

std::u16string Utf8ToUtf16(const std::string& Utf8) {
    UErrorCode Status = U_ZERO_ERROR;
    int32_t Length = 0;
    // U+FFFD for malformed input; the code page turns it into "?".
    u_strFromUTF8WithSub(nullptr, 0, &Length, Utf8.data(), static_cast<int32_t>(Utf8.size()), 0xFFFD, nullptr,
                         &Status);
    // The sizing call with no buffer reports U_BUFFER_OVERFLOW_ERROR along with the needed length;
    // only a different failure throws here.
    if (Status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(Status)) Check(Status, "Cannot read UTF-8 text");
    std::u16string Result(static_cast<size_t>(Length), u'\0');
    Status = U_ZERO_ERROR;
    // Filling exactly Length units leaves no room for a terminator, which ICU reports as a warning
    // rather than a failure, so Check passes.
    u_strFromUTF8WithSub(Result.data(), Length, &Length, Utf8.data(), static_cast<int32_t>(Utf8.size()),
                         0xFFFD, nullptr, &Status);
    Check(Status, "Cannot read UTF-8 text");
    return Result;
}

}  // namespace

std::string Utf8ToCodePage(const std::string& Utf8) {
    if (Utf8.empty()) return {};
    std::u16string Wide = Utf8ToUtf16(Utf8);
    UConverter& Conv = CodePageConverter();
    // The converter is shared by every call on this thread and may hold state from an earlier one,
    // including one that threw, so it is reset first.
    ucnv_resetFromUnicode(&Conv);
    // A single-byte code page needs at most one byte per UTF-16 unit.
    std::string Result(Wide.size() + 1, '\0');
    UErrorCode Status = U_ZERO_ERROR;
    int32_t N = ucnv_fromUChars(&Conv, Result.data(), static_cast<int32_t>(Result.size()), Wide.data(),
                                static_cast<int32_t>(Wide.size()), &Status);
    Check(Status, "Cannot write text in the code page");
    Result.resize(static_cast<size_t>(N));
    return Result;
}

std::string CodePageToUtf8(const std::string& Bytes) {
    if (Bytes.empty()) return {};
    UConverter& Conv = CodePageConverter();
    ucnv_resetToUnicode(&Conv);
    // Each byte of a single-byte code page gives one UTF-16 unit, so Bytes.size() units suffice;
    // the extra unit leaves room for a terminator.
    std::u16string Wide(Bytes.size() + 1, u'\0');
    UErrorCode Status = U_ZERO_ERROR;
    int32_t N = ucnv_toUChars(&Conv, Wide.data(), static_cast<int32_t>(Wide.size()), Bytes.data(),
                              static_cast<int32_t>(Bytes.size()), &Status);
    Check(Status, "Cannot read text in the code page");
    // A UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair four for its two units,
    // so N * 3 bytes plus a terminator always fit.
    std::string Result(static_cast<size_t>(N) * 3 + 1, '\0');
    int32_t Length = 0;
    Status = U_ZERO_ERROR;
    u_strToUTF8(Result.data(), static_cast<int32_t>(Result.size()), &Length, Wide.data(), N, &Status);
    Check(Status, "Cannot write UTF-8 text");
    Result.resize(static_cast<size_t>(Length));
    return Result;
}
