#pragma once
// What the site program tests share: a running service without a print
// server, asked over the intercom, and the identities of two other servers
// whose rows the tests write into the central store.
#include <gtest/gtest.h>

#include <memory>
#include <pugixml.hpp>
#include <string>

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

    TTempFolder Folder;
    std::unique_ptr<TServiceProgram> Program;
    pugi::xml_document Reply;
};
