#pragma once
// What the central store's tests share: a private PostgreSQL, the options a
// service would be given for it, and reading the central tables back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "CentralOptions.h"
#include "PgSandbox.h"

namespace centraltest {

using TRows = std::vector<std::vector<std::string>>;

inline constexpr const char* TestServerID = "6f1c2a4e-9b3d-4c5e-8f7a-0123456789ab";
inline constexpr const char* OtherServerID = "0b9e8d7c-6a5f-4e3d-9c2b-a1b2c3d4e5f6";

// Rows of a query as texts ("NULL" for a null cell, as TRawDB gives them).
inline TRows QueryRows(const std::string& ConnInfo, const std::string& SQL) {
    pqxx::connection Connection(ConnInfo);
    pqxx::nontransaction Tx(Connection);
    TRows Rows;
    for (const auto& Row : Tx.exec(SQL)) {
        std::vector<std::string> Cells;
        for (const auto& Field : Row) Cells.push_back(Field.is_null() ? "NULL" : Field.c_str());
        Rows.push_back(std::move(Cells));
    }
    return Rows;
}

inline void WriteTextFile(const std::string& Name, const std::string& Text, mode_t Mode) {
    std::ofstream(Name) << Text;
    ::chmod(Name.c_str(), Mode);
}

// What the failure tests give the connection instead of the sandbox's own
// credentials, written into Folder: a password file with a wrong password,
// one other users may read (with the right one), and a certificate the
// sandbox's was not made from.
struct TBadCredentials {
    std::string WrongPassword, OpenFile, OtherCert;
};
inline TBadCredentials MakeBadCredentials(const std::string& Folder, const std::string& Password) {
    TBadCredentials Bad{Folder + "/wrong", Folder + "/open", Folder + "/other.crt"};
    WriteTextFile(Bad.WrongPassword, "not-" + Password + "\n", 0600);
    WriteTextFile(Bad.OpenFile, Password + "\n", 0644);
    EXPECT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " +
                           Folder + "/other.key -out " + Bad.OtherCert + " >/dev/null 2>&1")
                              .c_str()),
              0);
    return Bad;
}

class TCentralPgTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!montest::TPgSandbox::Available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
        Pg = std::make_unique<montest::TPgSandbox>();
        ASSERT_TRUE(Pg->Started) << Pg->StartLog;
    }

    // The options a service of this site would have.
    TCentralOptions Options(const std::string& ServerID = TestServerID,
                            const std::string& Name = "alpha") const {
        TCentralOptions Result;
        Result.ConnInfo = Pg->ConnInfo();
        Result.PasswordFile = Pg->PasswordFile();
        Result.ServerID = ServerID;
        Result.ServerName = Name;
        return Result;
    }
    // Rows of the central database, read as its superuser.
    TRows Central(const std::string& SQL) const { return QueryRows(Pg->AdminConnInfo(), SQL); }
    std::string CentralValue(const std::string& SQL) const {
        const TRows Rows = Central(SQL);
        return Rows.empty() || Rows[0].empty() ? "" : Rows[0][0];
    }

    std::unique_ptr<montest::TPgSandbox> Pg;
};

}  // namespace centraltest
