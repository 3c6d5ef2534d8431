// The per-queue gate policies file: written and read back, defaults for a
// queue without a line, broken lines and files fall back to the defaults
// with a message and are not lost when the service writes the file again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CommonGate.h"
#include "CommonGatePolicy.h"

namespace {

// Each test gets its own folder, named by process id and test name, and clears it first so
// leftovers from an earlier run with the same pid cannot affect what is read.
class CommonGatePolicy : public ::testing::Test {
protected:
    void SetUp() override {
        Folder = std::filesystem::temp_directory_path() /
                 ("quorvel-gate-policy-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }
    // Writes raw text straight into the policies file, bypassing WriteGatePolicy, so tests can set
    // up content that WriteGatePolicy would never write.
    void WriteFile(const std::string& Text) { std::ofstream(GatePolicyPath(Folder)) << Text; }
    std::string ReadFile() {
        std::ifstream In(GatePolicyPath(Folder));
        return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    std::string Folder;
};

}  // namespace

TEST_F(CommonGatePolicy, WrittenPoliciesReadBack) {
    // A default-constructed policy is Allow when the gate is down and ChargeAfter when counting
    // fails; For returns it for any queue without a line.
    const TGatePolicy Defaults;
    EXPECT_EQ(Defaults.Down, TGateDownPolicy::Allow);
    EXPECT_EQ(Defaults.CountFailure, TGateCountFailurePolicy::ChargeAfter);
    // No file: defaults, no complaint.
    TGatePolicies None = ReadGatePolicies(Folder);
    EXPECT_TRUE(None.Problems.empty());
    EXPECT_EQ(None.For("Office"), Defaults);

    const TGatePolicy Cases[] = {
        {TGateDownPolicy::Allow, TGateCountFailurePolicy::Deny},
        {TGateDownPolicy::Hold, TGateCountFailurePolicy::ChargeAfter},
        {TGateDownPolicy::Deny, TGateCountFailurePolicy::Deny},
    };
    // These queue names include an underscore, a hyphen and a dot, and each must survive a write
    // and a read unchanged.
    const char* Queues[] = {"Office", "Lab_2", "Front-Desk.A"};
    // Each call adds or replaces one queue's line and keeps the lines already in the file.
    for (size_t I = 0; I < 3; ++I) WriteGatePolicy(Folder, Queues[I], Cases[I]);
    TGatePolicies Read = ReadGatePolicies(Folder);
    EXPECT_TRUE(Read.Problems.empty());
    for (size_t I = 0; I < 3; ++I) EXPECT_EQ(Read.For(Queues[I]), Cases[I]) << Queues[I];
    EXPECT_EQ(Read.For("Other"), Defaults);
    struct stat Info {};
    ASSERT_EQ(stat(GatePolicyPath(Folder).c_str(), &Info), 0);
    // Only the permission bits are compared: owner read-write, group and others read-only.
    EXPECT_EQ(Info.st_mode & 07777, 0644u);

    // Changing one queue keeps the others; removing one removes only it.
    WriteGatePolicy(Folder, "Office", {TGateDownPolicy::Deny, TGateCountFailurePolicy::ChargeAfter});
    RemoveGatePolicy(Folder, "Lab_2");
    Read = ReadGatePolicies(Folder);
    EXPECT_EQ(Read.For("Office").Down, TGateDownPolicy::Deny);
    EXPECT_EQ(Read.For("Lab_2"), Defaults);
    EXPECT_EQ(Read.For("Front-Desk.A"), Cases[2]);
    // Queues holds only the queues that have a line, so after removing one of three, two are left.
    EXPECT_EQ(Read.Queues.size(), 2u);
}

TEST_F(CommonGatePolicy, BrokenLinesFallBackToDefaultsWithAMessage) {
    struct TCase {
        const char* Line;
        bool Read;  // the queue gets the line's policy
    };
    const TCase Cases[] = {
        {"Good down=deny counting-failure=deny", true},
        {"Short down=hold", true},  // the other policy keeps its default
        {"  Spaced   down=deny  ", true},
        {"Unknown down=maybe", false},
        {"Typo dwon=deny", false},
        {"Twice down=deny down=hold", false},
        {"NoValue down", false},
        {"Failure counting-failure=later", false},
    };
    std::string Text = "# comment\n\n";
    // CRLF endings check that a trailing carriage return does not become part of a value.
    for (const TCase& C : Cases) Text += std::string(C.Line) + "\r\n";
    Text += "Good down=allow\n";  // a queue named twice: the second line is not read
    WriteFile(Text);
    const TGatePolicies Read = ReadGatePolicies(Folder);
    EXPECT_EQ(Read.For("Good"), (TGatePolicy{TGateDownPolicy::Deny, TGateCountFailurePolicy::Deny}));
    EXPECT_EQ(Read.For("Short").Down, TGateDownPolicy::Hold);
    EXPECT_EQ(Read.For("Spaced").Down, TGateDownPolicy::Deny);
    for (const char* Queue : {"Unknown", "Typo", "Twice", "NoValue", "Failure"})
        EXPECT_EQ(Read.For(Queue), TGatePolicy()) << Queue;
    ASSERT_EQ(Read.Problems.size(), 6u);
    EXPECT_NE(Read.Problems[0].find("line 6: queue Unknown: unknown down policy \"maybe\""),
              std::string::npos)
        << Read.Problems[0];
    EXPECT_NE(Read.Problems[5].find("queue Good named twice"), std::string::npos) << Read.Problems[5];

    // Writing keeps the unreadable lines, as comments.
    WriteGatePolicy(Folder, "New", {TGateDownPolicy::Hold, TGateCountFailurePolicy::Deny});
    const std::string After = ReadFile();
    EXPECT_NE(After.find("# unreadable: Typo dwon=deny"), std::string::npos) << After;
    const TGatePolicies Again = ReadGatePolicies(Folder);
    // After the rewrite, the bad lines are comments and the repeated Good line no longer counts,
    // so reading again finds no problems and Good keeps the same policy.
    EXPECT_TRUE(Again.Problems.empty());
    EXPECT_EQ(Again.For("Good"), Read.For("Good"));
    EXPECT_EQ(Again.For("New").Down, TGateDownPolicy::Hold);
}

TEST_F(CommonGatePolicy, UnreadableFilesGiveDefaultsAndAreNotReplaced) {
    // Too large.
    WriteFile(std::string(GatePolicyMaxBytes + 1, '#'));
    TGatePolicies Read = ReadGatePolicies(Folder);
    EXPECT_TRUE(Read.Queues.empty());
    ASSERT_EQ(Read.Problems.size(), 1u);
    EXPECT_NE(Read.Problems[0].find("larger than"), std::string::npos);
    EXPECT_THROW(WriteGatePolicy(Folder, "Office", {}), EGateError);
    EXPECT_EQ(ReadFile().size(), GatePolicyMaxBytes + 1);

    // A folder where the file should be.
    std::filesystem::remove(GatePolicyPath(Folder));
    // A directory at the file's path is reported as a problem, and every queue gets the defaults.
    std::filesystem::create_directory(GatePolicyPath(Folder));
    Read = ReadGatePolicies(Folder);
    EXPECT_EQ(Read.For("Office"), TGatePolicy());
    EXPECT_FALSE(Read.Problems.empty());
}

TEST_F(CommonGatePolicy, QueueNamesCupsWouldNotGiveAreRefused) {
    // Empty names, spaces, a slash, a leading '#', a tab and a newline are each refused before any
    // file is created.
    for (const char* Queue : {"", "Two words", "a/b", "#x", "tab\tname", "new\nline"})
        EXPECT_THROW(WriteGatePolicy(Folder, Queue, {}), EGateError) << Queue;
    EXPECT_FALSE(std::filesystem::exists(GatePolicyPath(Folder)));
    // A missing folder is refused with EGateError instead of being created.
    EXPECT_THROW(WriteGatePolicy(Folder + "/missing", "Office", {}), EGateError);
}
