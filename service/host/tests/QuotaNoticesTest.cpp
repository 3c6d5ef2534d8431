// Which addresses the quota notices go to, and which templates the settings take.
#include <gtest/gtest.h>

#include "QuotaNotices.h"

TEST(QuotaNotices, AddressesComeFromTheTemplateAndOnlyPlainUserNames) {
    struct TCase {
        const char* Template;
        const char* User;
        const char* Address;
    };
    const TCase Cases[] = {
        {"%u@example.org", "alice", "alice@example.org"},
        {"print-%u@%u.example.org", "bob.smith", "print-bob.smith@bob.smith.example.org"},
        {"%u@example.org", "j_doe-2", "j_doe-2@example.org"},
        {"", "alice", ""},                                  // no template: no notices
        {"%u@example.org", "", ""},                         // no user
        {"%u@example.org", "eve@evil.example", ""},         // a name that names another domain
        {"%u@example.org", "eve,boss", ""},                 // a second recipient
        {"%u@example.org", "eve\r\nBcc: x@y", ""},          // a header
        {"%u@example.org", "DOMAIN\\eve", ""},              // a directory account
        {"%u@example.org", "zoë", ""},                      // beyond ASCII
        {"admin@example.org", "alice", ""},                 // no place for the user: refused template
        {"%u@example.org, boss@example.org", "alice", ""},  // two addresses
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Template) + " / " + C.User);
        EXPECT_EQ(QuotaNoticeAddress(C.Template, C.User), C.Address);
    }
}

TEST(QuotaNotices, TheSettingTakesOneAddressWithThePlaceholderOrNothing) {
    for (const char* Good : {"", "%u@example.org", "print+%u@mail.example.org"})
        EXPECT_TRUE(IsQuotaMailAddress(Good)) << Good;
    for (const char* Bad :
         {"%u", "example.org", "admin@example.org", "%u@example.org boss@example.org", "<%u@example.org>",
          "%u@example.org;x@y", "\"%u\"@example.org", "%u@exa\nmple.org"})
        EXPECT_FALSE(IsQuotaMailAddress(Bad)) << Bad;
}
