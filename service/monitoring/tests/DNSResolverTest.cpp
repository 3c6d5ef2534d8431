// Which computer names start a reverse lookup, and what a lookup writes.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "DNSResolver.h"
#include "MonitoringTestSupport.h"

using namespace montest;

namespace {

TEST(DNSResolver, RecognisesDottedAddressTexts) {
    struct TCase {
        const char* Text;
        bool IPv4Text;
        bool Usable;  // inet_addr gives neither 0 nor INADDR_NONE
    };
    const TCase cases[] = {
        {"1.2.3.4", true, true},          {"10.0.0.5", true, true},
        {"1..23.4", true, false},         {"0.0.0.0", true, false},
        {"255.255.255.255", true, false}, {"10.0.0", false, true},
        {"PC01", false, false},           {"::1", false, false},
        {"1.2.3.4 ", false, true},        {"", false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(IsIPv4Text(c.Text), c.IPv4Text);
        if (c.IPv4Text) {
            const uint32_t a = TextToIPv4(c.Text);
            EXPECT_EQ(a != INADDR_NONE && a != 0, c.Usable);
        }
    }
}

TEST(DNSResolver, LookupWritesUpperCaseHostNameIntoTheRow) {
    TServiceGlobals globals;
    const int32_t printer = globals.AddPrinterRow("Office");
    Exec(*Database, "INSERT INTO JOB (PRINTER_ID, JOB_ID, COMPUTER_NAME) VALUES (" + std::to_string(printer) +
                        ", 1, '127.0.0.1'), (" + std::to_string(printer) + ", 2, 'PC01')");
    if (!NameResolutionAvailable()) GTEST_SKIP() << "no name service for localhost here";
    {
        TDNSResolver resolver(Database.get());
        resolver.Resolve("127.0.0.1", 1);
        resolver.Resolve("PC01", 2);     // not an address: nothing
        resolver.Resolve("0.0.0.0", 2);  // not usable: nothing
    }                                    // waits for the lookups
    const auto rows = ReadJobs(*Database);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].CompName, "127.0.0.1");
    EXPECT_EQ(rows[0].CompName.find('.'), std::string::npos);  // short name, no domain
    for (char ch : rows[0].CompName)
        EXPECT_FALSE(std::islower(static_cast<unsigned char>(ch))) << rows[0].CompName;
    EXPECT_EQ(rows[1].CompName, "PC01");
}

}  // namespace
