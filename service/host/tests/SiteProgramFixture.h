#pragma once
// What the site program tests share: a running service without a print
// server, asked over the intercom, and the identities of two other servers
// whose rows the tests write into the central store.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <thread>

#include "PgSandbox.h"
#include "ProcessFixture.h"

inline const char* const North = "11111111-1111-4111-8111-111111111111";
inline const char* const South = "22222222-2222-4222-8222-222222222222";

class TSiteProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Program = std::make_unique<TServiceProgram>(Folder.Path().string());
        Program->ExtraEnvironment = {"CUPS_SERVER=" + Folder.File("no-cupsd.sock")};
        Program->Start();
    }
    // The reply's root; it stays valid until the next request.
    pugi::xml_node Ask(const std::string& Command, const std::string& Args) {
        Reply.reset();
        Reply.load_string(Program->Post(TServiceProgram::RequestDocument(Command, Args)).Body.c_str());
        return Reply.child("root");
    }
    static bool Accepted(const pugi::xml_node& Root) {
        return Root.child("status").child("value").text().as_bool();
    }
    static std::string Message(const pugi::xml_node& Root) {
        return Root.child("status").child_value("message");
    }
    // Gives the service the sandbox as its central store, named "here", and
    // waits for its first connection, which sets up the central tables.
    bool SetCentralStore(const montest::TPgSandbox& Pg) {
        if (!Accepted(Ask("XmlSetSettings", "<centralstore>" + Pg.ConnInfo() +
                                                "</centralstore><centralpasswordfile>" + Pg.PasswordFile() +
                                                "</centralpasswordfile><servername>here</servername>")))
            return false;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::string(Ask("XmlGetCentralStatus", "").child("data").child_value("state")) !=
               "connected") {
            if (std::chrono::steady_clock::now() > Deadline) {
                ADD_FAILURE() << "the service did not connect to the central store";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    TTempFolder Folder;
    std::unique_ptr<TServiceProgram> Program;
    pugi::xml_document Reply;
};
