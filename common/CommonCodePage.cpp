#include "CommonCodePage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>

#include "CommonException.h"

namespace {

constexpr const char* kCodePageName = "windows-1252";

struct TConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using TConverterPtr = std::unique_ptr<UConverter, TConverterCloser>;

void Check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) throw EConvertError(std::string(what) + ": " + u_errorName(status));
}

// One converter per thread: a converter holds conversion state and is not
// safe for concurrent use.
UConverter& CodePageConverter() {
    thread_local TConverterPtr converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        TConverterPtr c(ucnv_open(kCodePageName, &status));
        Check(status, "Cannot open the code page converter");
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(c.get(), "?", 1, &status);
        Check(status, "Cannot set the code page substitution character");
        status = U_ZERO_ERROR;
        // Bytes without a character read as "?" too.
        ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
        Check(status, "Cannot set the code page callback");
        return c;
    }();
    return *converter;
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // U+FFFD for malformed input; the code page turns it into "?".
    u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) Check(status, "Cannot read UTF-8 text");
    std::u16string result(static_cast<size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(result.data(), length, &length, utf8.data(), static_cast<int32_t>(utf8.size()),
                         0xFFFD, nullptr, &status);
    Check(status, "Cannot read UTF-8 text");
    return result;
}

}  // namespace

std::string Utf8ToCodePage(const std::string& utf8) {
    if (utf8.empty()) return {};
    std::u16string wide = Utf8ToUtf16(utf8);
    UConverter& conv = CodePageConverter();
    ucnv_resetFromUnicode(&conv);
    // A single-byte code page needs at most one byte per UTF-16 unit.
    std::string result(wide.size() + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(&conv, result.data(), static_cast<int32_t>(result.size()), wide.data(),
                                static_cast<int32_t>(wide.size()), &status);
    Check(status, "Cannot write text in the code page");
    result.resize(static_cast<size_t>(n));
    return result;
}

std::string CodePageToUtf8(const std::string& bytes) {
    if (bytes.empty()) return {};
    UConverter& conv = CodePageConverter();
    ucnv_resetToUnicode(&conv);
    std::u16string wide(bytes.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(&conv, wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &status);
    Check(status, "Cannot read text in the code page");
    std::string result(static_cast<size_t>(n) * 3 + 1, '\0');
    int32_t length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &length, wide.data(), n, &status);
    Check(status, "Cannot write UTF-8 text");
    result.resize(static_cast<size_t>(length));
    return result;
}
