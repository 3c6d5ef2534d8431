#pragma once
// Tables of (request, expected reply) for the running program: each case is
// one command with its argument elements, and the reply it must give: status,
// message and the data element, compared element by element ("*" as the text
// of an expected element accepts any text).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ProcessFixture.h"

struct TCommandCase {
    std::string Title;
    std::string Command;  // the name carried by "command"
    std::string Args;     // the argument elements, as the console writes them
    bool Status = true;
    std::string Message;  // exact; a trailing "*" accepts any rest
    // The children of the reply's "data" element; "?" does not look at them,
    // "(none)" wants no data element at all.
    std::string Data;
    std::string ReplyCommand;                               // empty: the same as Command
    bool WithoutArgs = false;                               // the request has no "args" element
    std::function<void(const pugi::xml_node& Data)> Check;  // more checks on the data

    TCommandCase(std::string ATitle, std::string ACommand, std::string AArgs, bool AStatus,
                 std::string AMessage, std::string AData, std::string AReplyCommand = "",
                 bool AWithoutArgs = false, std::function<void(const pugi::xml_node&)> ACheck = {})
        : Title(std::move(ATitle)),
          Command(std::move(ACommand)),
          Args(std::move(AArgs)),
          Status(AStatus),
          Message(std::move(AMessage)),
          Data(std::move(AData)),
          ReplyCommand(std::move(AReplyCommand)),
          WithoutArgs(AWithoutArgs),
          Check(std::move(ACheck)) {}
};

inline bool TextMatches(const std::string& Expected, const std::string& Actual) {
    if (Expected == "*") return true;
    if (!Expected.empty() && Expected.back() == '*')
        return Actual.compare(0, Expected.size() - 1, Expected, 0, Expected.size() - 1) == 0;
    return Expected == Actual;
}

// Compares the children of two elements recursively; the first difference is
// described in Why.
inline bool SameElements(const pugi::xml_node& Expected, const pugi::xml_node& Actual, std::string& Why,
                         const std::string& Path) {
    std::vector<pugi::xml_node> E, A;
    for (auto N : Expected.children())
        if (N.type() == pugi::node_element) E.push_back(N);
    for (auto N : Actual.children())
        if (N.type() == pugi::node_element) A.push_back(N);
    if (E.empty() && A.empty()) {
        if (!TextMatches(Expected.text().get(), Actual.text().get())) {
            Why = Path + ": expected text \"" + Expected.text().get() + "\", got \"" + Actual.text().get() +
                  "\"";
            return false;
        }
        return true;
    }
    if (E.size() != A.size()) {
        Why = Path + ": expected " + std::to_string(E.size()) + " elements, got " + std::to_string(A.size());
        return false;
    }
    for (size_t I = 0; I < E.size(); ++I) {
        const std::string Here = Path + "/" + A[I].name() + "[" + std::to_string(I) + "]";
        if (std::string(E[I].name()) != A[I].name()) {
            Why = Here + ": expected element " + E[I].name();
            return false;
        }
        if (!SameElements(E[I], A[I], Why, Here)) return false;
    }
    return true;
}

inline std::string ElementText(const pugi::xml_node& Node) {
    std::ostringstream S;
    Node.print(S, "", pugi::format_raw);
    return S.str();
}

// Runs the cases in order against the program; a case sees what the cases
// before it did.
inline void RunCommandCases(TServiceProgram& Process, const std::vector<TCommandCase>& Cases) {
    for (const TCommandCase& C : Cases) {
        SCOPED_TRACE("case: " + C.Title);
        const std::string Request = C.WithoutArgs
                                        ? "<root><command>" + C.Command +
                                              "</command><status><value>0</value><message/></status></root>"
                                        : TServiceProgram::RequestDocument(C.Command, C.Args);
        THttpReply Reply;
        ASSERT_NO_THROW(Reply = Process.Post(Request)) << Process.Output();
        ASSERT_EQ(Reply.Code, 200) << Reply.Body;
        pugi::xml_document Doc;
        ASSERT_TRUE(Doc.load_buffer(Reply.Body.data(), Reply.Body.size())) << Reply.Body;
        const pugi::xml_node Root = Doc.child("root");
        ASSERT_TRUE(Root) << Reply.Body;
        EXPECT_EQ(std::string(Root.child("command").text().get()),
                  C.ReplyCommand.empty() ? C.Command : C.ReplyCommand);
        EXPECT_EQ(Root.child("status").child("value").text().get(), std::string(C.Status ? "1" : "0"))
            << Reply.Body;
        const std::string Message = Root.child("status").child("message").text().get();
        EXPECT_TRUE(TextMatches(C.Message, Message))
            << "expected message \"" << C.Message << "\", got \"" << Message << "\"";
        const pugi::xml_node Data = Root.child("data");
        if (C.Data == "(none)") {
            EXPECT_FALSE(Data) << Reply.Body;
            continue;
        }
        ASSERT_TRUE(Data) << Reply.Body;
        if (C.Data != "?") {
            pugi::xml_document Want;
            ASSERT_TRUE(Want.load_string(("<data>" + C.Data + "</data>").c_str())) << C.Data;
            std::string Why;
            EXPECT_TRUE(SameElements(Want.child("data"), Data, Why, "data"))
                << Why << "\nreply: " << Reply.Body;
        }
        if (C.Check) C.Check(Data);
    }
}

// The real program on a fresh folder, started for each test and stopped
// cleanly after it. Its spooler has no CUPS server to reach: a socket that
// nobody listens on. SeedFolder fills the folder before the program starts.
class TCommandsProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        SeedFolder();
        Program = std::make_unique<TServiceProgram>(Folder.Path().string());
        Program->ExtraEnvironment = {"CUPS_SERVER=" + Folder.File("no-cupsd.sock")};
        Program->Start();
    }
    void TearDown() override { EXPECT_TRUE(Program->Stop()) << Program->Output(); }
    virtual void SeedFolder() {}

    TTempFolder Folder;
    std::unique_ptr<TServiceProgram> Program;
};
