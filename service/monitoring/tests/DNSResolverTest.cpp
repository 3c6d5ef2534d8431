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
    const TCase Cases[] = {
        {"1.2.3.4", true, true},          {"10.0.0.5", true, true},
        {"1..23.4", true, false},         {"0.0.0.0", true, false},
        {"255.255.255.255", true, false}, {"10.0.0", false, true},
        {"PC01", false, false},           {"::1", false, false},
        {"1.2.3.4 ", false, true},        {"", false, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(IsIPv4Text(C.Text), C.IPv4Text);
        if (C.IPv4Text) {
            const uint32_t A = TextToIPv4(C.Text);
            EXPECT_EQ(A != INADDR_NONE && A != 0, C.Usable);
        }
    }
}

TEST(DNSResolver, LookupWritesUpperCaseHostNameIntoTheRow) {
    TServiceGlobals Globals;
    const int32_t Printer = Globals.AddPrinterRow("Office");
    Exec(*Database, "INSERT INTO JOB (PRINTER_ID, JOB_ID, COMPUTER_NAME) VALUES (" + std::to_string(Printer) +
                        ", 1, '127.0.0.1'), (" + std::to_string(Printer) + ", 2, 'PC01')");
    if (!NameResolutionAvailable()) GTEST_SKIP() << "no name service for localhost here";
    {
        TDNSResolver Resolver(Database.get());
        // Job 1 holds the loopback address, so its reverse lookup is the only one expected to
        // change a row.
        Resolver.Resolve("127.0.0.1", 1);
        Resolver.Resolve("PC01", 2);     // not an address: nothing
        Resolver.Resolve("0.0.0.0", 2);  // not usable: nothing
    }                                    // waits for the lookups
    // The checks below expect job 1 in Rows[0] and job 2 in Rows[1].
    const auto Rows = ReadJobs(*Database);
    ASSERT_EQ(Rows.size(), 2u);
    // The name the host returns for loopback varies, so only its shape is checked: replaced,
    // without a domain part, and free of lower-case letters.
    EXPECT_NE(Rows[0].CompName, "127.0.0.1");
    EXPECT_EQ(Rows[0].CompName.find('.'), std::string::npos);  // short name, no domain
    for (char Ch : Rows[0].CompName)
        EXPECT_FALSE(std::islower(static_cast<unsigned char>(Ch))) << Rows[0].CompName;
    // Neither call for job 2 may touch its row, neither the name text nor the unusable address.
    EXPECT_EQ(Rows[1].CompName, "PC01");
}

}  // namespace
