/*
 * Gives each SQLite connection ICU-based text ordering and case mapping. RegisterTextFunctions
 * builds two collators from the user's locale and hands each to the connection: tertiary strength
 * for USER, secondary for USERNOCASE. From then on the connection owns each collator and frees it
 * through DestroyCollator. SQLite calls CollationCallback with its own argument order, and Compare
 * turns that into ICU's UTF-8 comparison. uupper and ulower copy their argument, map its case with
 * the process default locale, and return a result that SQLite copies.
 */
#include "SQLiteText.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "CommonException.h"
#include "SQLiteDB.h"

namespace {

// One collator per connection and rule: a connection is used by one thread at
// a time (under the database lock), a collator must not be shared between threads.
// The user's locale; the "C" locale (ICU's en_US_POSIX) sorts by code point,
// so the language-neutral root rules stand in for it.
icu::Locale UserLocale() {
    // A default locale with the POSIX variant, or with an empty name, is replaced by the root
    // locale, so "C" environments still get language-aware ordering rather than code-point order.
    const icu::Locale& Default = icu::Locale::getDefault();
    if (std::string(Default.getVariant()) == "POSIX" || std::string(Default.getName()).empty())
        return icu::Locale::getRoot();
    return Default;
}

// When ICU cannot build a collator for the user's locale, a second attempt is made with the root
// locale. Only when that also fails does the connection setup raise ESQLiteException.
std::unique_ptr<icu::Collator> MakeCollator(bool IgnoreCase) {
    UErrorCode Status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> Result(icu::Collator::createInstance(UserLocale(), Status));
    if (U_FAILURE(Status) || !Result) {
        // The status must be cleared before the second attempt: ICU functions do nothing when
        // handed a status that already holds a failure.
        Status = U_ZERO_ERROR;
        Result.reset(icu::Collator::createInstance(icu::Locale::getRoot(), Status));
    }
    if (U_FAILURE(Status) || !Result) throw ESQLiteException("The text collation could not be created");
    // Secondary strength ignores case but keeps accents; tertiary tells case apart.
    Result->setStrength(IgnoreCase ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
    return Result;
}

// Lengths come from SQLite in bytes, so the texts need no terminating zero. ICU's three-way result
// is mapped to the -1, 0 or 1 that SQLite expects.
int Compare(icu::Collator& Collator, const void* A, int LenA, const void* B, int LenB) {
    UErrorCode Status = U_ZERO_ERROR;
    const UCollationResult Result =
        Collator.compareUTF8(icu::StringPiece(static_cast<const char*>(A), LenA),
                             icu::StringPiece(static_cast<const char*>(B), LenB), Status);
    // A failed comparison counts as equal rather than raising, because the callback runs inside
    // SQLite and has no way to report an error.
    if (U_FAILURE(Status)) return 0;
    return Result == UCOL_LESS ? -1 : (Result == UCOL_GREATER ? 1 : 0);
}

// SQLite passes each length before its text; Compare takes each text before its length.
int CollationCallback(void* Data, int LenA, const void* A, int LenB, const void* B) {
    return Compare(*static_cast<icu::Collator*>(Data), A, LenA, B, LenB);
}

// Takes the collator back into a unique_ptr, which deletes it; SQLite calls this when the
// collation is replaced or the connection closes.
void DestroyCollator(void* Data) { std::unique_ptr<icu::Collator> Owned(static_cast<icu::Collator*>(Data)); }

std::string ConvertCase(const std::string& Text, bool Upper) {
    icu::UnicodeString Value = icu::UnicodeString::fromUTF8(Text);
    if (Upper)
        Value.toUpper(icu::Locale::getDefault());
    else
        Value.toLower(icu::Locale::getDefault());
    std::string Result;
    Value.toUTF8String(Result);
    return Result;
}

void CaseFunction(sqlite3_context* Context, int, sqlite3_value** Args, bool Upper) {
    const unsigned char* Text = sqlite3_value_text(Args[0]);
    // A NULL argument gives an empty text, not NULL.
    if (!Text) {
        sqlite3_result_text(Context, "", 0, SQLITE_STATIC);
        return;
    }
    const std::string Input(reinterpret_cast<const char*>(Text),
                            static_cast<size_t>(sqlite3_value_bytes(Args[0])));
    // Only allocation failure is reported to SQLite, as an out-of-memory error. Other exceptions
    // are not caught here.
    try {
        const std::string Output = ConvertCase(Input, Upper);
        sqlite3_result_text(Context, Output.data(), static_cast<int>(Output.size()), SQLITE_TRANSIENT);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(Context);
    }
}

void UpperFunction(sqlite3_context* Context, int Count, sqlite3_value** Args) {
    CaseFunction(Context, Count, Args, true);
}
void LowerFunction(sqlite3_context* Context, int Count, sqlite3_value** Args) {
    CaseFunction(Context, Count, Args, false);
}

void CheckRegistration(sqlite3* Handle, int Result) {
    if (Result != SQLITE_OK) throw ESQLiteException(SQLiteErrorText(Result) + ": " + sqlite3_errmsg(Handle));
}

void RegisterCollation(sqlite3* Handle, const char* Name, bool IgnoreCase) {
    std::unique_ptr<icu::Collator> Collator = MakeCollator(IgnoreCase);
    const int Result = sqlite3_create_collation_v2(Handle, Name, SQLITE_UTF8, Collator.get(),
                                                   CollationCallback, DestroyCollator);
    // The collator stays in the unique_ptr until registration has succeeded, so a refused
    // registration still frees it when the exception leaves.
    CheckRegistration(Handle, Result);  // on failure SQLite does not take the collator
    Collator.release();                 // the connection frees it from now on
}

}  // namespace

void RegisterTextFunctions(sqlite3* Handle) {
    RegisterCollation(Handle, "USER", false);
    RegisterCollation(Handle, "USERNOCASE", true);
    // Marking the functions deterministic lets SQLite use them in indexes and constant folding,
    // since the same text always maps the same way under one locale.
    const int Flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    CheckRegistration(Handle, sqlite3_create_function(Handle, "uupper", 1, Flags, nullptr, UpperFunction,
                                                      nullptr, nullptr));
    CheckRegistration(Handle, sqlite3_create_function(Handle, "ulower", 1, Flags, nullptr, LowerFunction,
                                                      nullptr, nullptr));
}
