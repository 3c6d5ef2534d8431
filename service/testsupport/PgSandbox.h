#pragma once
// A private PostgreSQL for one test (scripts/pg-sandbox): started in a
// scratch folder, stopped by its PID and removed with the object. Stop() and
// Start() take it away and bring it back on the same port with the same data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CupsShell.h"
#include "MonitoringTestSupport.h"

namespace montest {

class TPgSandbox {
public:
    static bool Available() { return std::filesystem::exists("/usr/lib/postgresql/15/bin/initdb"); }

    TPgSandbox() : Dir(ScratchDir("pg")) {
        Script = std::string(QUORVEL_SOURCE_ROOT) + "/scripts/pg-sandbox";
        Started = Start();
    }
    ~TPgSandbox() {
        Stop();
        std::error_code Ec;
        std::filesystem::remove_all(Dir, Ec);
    }
    TPgSandbox(const TPgSandbox&) = delete;
    TPgSandbox& operator=(const TPgSandbox&) = delete;

    bool Start() {
        int Status = 0;
        StartLog = RunShell(Script + " start " + Dir.string(), &Status);
        return Status == 0;
    }
    void Stop() { RunShell(Script + " stop " + Dir.string()); }

    // "host=127.0.0.1 port=N dbname=quorvel user=quorvel": what a site would
    // give the service, without the password.
    std::string ConnInfo() const { return ReadLine("conninfo"); }
    // The same database as its superuser, for setting up broken cases.
    std::string AdminConnInfo() const {
        return "host=127.0.0.1 port=" + ReadLine("port") +
               " dbname=quorvel user=quorvel_admin password=" + Password();
    }
    // A database of its own on the same server, for a case that spoils one.
    std::string CreateDatabase(const std::string& Name) const {
        RunShell("PGPASSWORD=" + Password() + " psql -q -h 127.0.0.1 -p " + ReadLine("port") +
                 " -U quorvel_admin -d postgres -c 'CREATE DATABASE " + Name + " OWNER quorvel'");
        return "host=127.0.0.1 port=" + ReadLine("port") + " dbname=" + Name + " user=quorvel";
    }
    std::string Password() const { return ReadLine("password"); }
    // The password file (mode 0600) the service is given.
    std::string PasswordFile() const { return (Dir / "pg" / "password").string(); }
    std::string Certificate() const { return (Dir / "pg" / "server.crt").string(); }
    int Port() const { return std::stoi(ReadLine("port")); }
    // Runs SQL as the superuser through psql; answers its output (unaligned,
    // tuples only, '|' between columns).
    std::string Psql(const std::string& Sql) const {
        const std::filesystem::path File = Dir / "query.sql";
        std::ofstream(File) << Sql;
        return RunShell("PGPASSWORD=" + Password() + " psql -X -A -t -q -h 127.0.0.1 -p " + ReadLine("port") +
                        " -U quorvel_admin -d quorvel -f " + File.string());
    }

    std::filesystem::path Dir;
    std::string Script;
    bool Started = false;
    std::string StartLog;  // what the start script said

private:
    std::string ReadLine(const char* Name) const {
        std::ifstream In(Dir / "pg" / Name);
        std::string Line;
        std::getline(In, Line);
        return Line;
    }
};

}  // namespace montest
