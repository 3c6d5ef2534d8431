// The service settings: defaults of a new database, the fourteen keys written
// on save, values stored with another type, the port's 16 bits, a failing load
// that leaves no lock or transaction behind, a change refused by a locked
// database that stays out of force, and the in-memory settings object.
#include <gtest/gtest.h>

#include "CommandDispatch.h"
#include "Database.h"
#include "ProcessObjects.h"
#include "ProgramSupport.h"
#include "Service.h"
#include "Settings.h"

using namespace spine_test;

namespace {

using TRows = std::vector<std::vector<std::string>>;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Config->SetConfig(TServiceConfig{});
        Database = std::make_unique<TServiceDatabase>(Folder / "Quorvel.db");
    }
    void TearDown() override {
        Database.reset();
        Config->SetConfig(TServiceConfig{});
    }
    void Store(const std::string& Key, const std::string& SQLValue) {
        TLockGuard<TSQLiteDBEx> Guard(*Database);
        Database->ExecSQL("INSERT OR REPLACE INTO CONFIG (PARAM, VALUE) VALUES ('" + Key + "', " + SQLValue +
                          ")");
    }
    TRows Stored() {
        TRawDB Raw(Folder / "Quorvel.db");
        return Raw.Query("SELECT PARAM, typeof(VALUE), VALUE FROM CONFIG ORDER BY rowid");
    }
    TTempFolder Folder;
};

}  // namespace

TEST_F(SettingsTest, NewDatabaseGivesDefaultsAndSaveWritesAllKeys) {
    TQuorvelService Service;
    Service.IntercomPort = 1;
    Config->PauseQueuedJobs = true;
    Service.LoadSettings();
    EXPECT_EQ(Service.IntercomPort, 8703);
    const TServiceConfig Loaded = Config->GetConfig();
    EXPECT_EQ(Loaded.AccessPassword, "");
    EXPECT_FALSE(Loaded.PauseQueuedJobs);
    EXPECT_FALSE(Loaded.DisplayUnfinishedJobs);
    EXPECT_FALSE(Loaded.IncludePrintersNoJobs);
    EXPECT_EQ(Loaded.ViewSizeFormat, sfSizeMm);
    EXPECT_FALSE(SmtpParamsDiffer(Loaded.SmtpParams, TSmtpParams{}));
    EXPECT_TRUE(Stored().empty());

    Service.SaveSettings();
    EXPECT_EQ(Stored(), (TRows{{"IntercomPort", "integer", "8703"},
                               {"AccessPassword", "text", ""},
                               {"PauseQueuedJobs", "integer", "0"},
                               {"DisplayUnfinishedJobs", "integer", "0"},
                               {"IncludePrintersNoJobs", "integer", "0"},
                               {"ViewSizeFormat", "integer", "0"},
                               {"SmtpServer", "text", ""},
                               {"SmtpFromName", "text", ""},
                               {"SmtpFromAddr", "text", ""},
                               {"SmtpAuthType", "integer", "0"},
                               {"SmtpConnType", "integer", "0"},
                               {"SmtpUserName", "text", ""},
                               {"SmtpPassword", "text", ""},
                               {"AllowedHostNames", "text", ""},
                               {"QuotaMailAddress", "text", ""},
                               {"CentralStore", "text", ""},
                               {"CentralPasswordFile", "text", ""},
                               {"ServerName", "text", ""},
                               {"ServerID", "text", ""},
                               {"OfflineLimit", "text", ""},
                               {"CentralLagWarning", "integer", "10"},
                               {"SheetsPerTree", "integer", "8333"},
                               {"Co2PerSheet", "integer", "127"}}));
}

TEST_F(SettingsTest, SavedValuesComeBack) {
    TServiceConfig Values;
    Values.AccessPassword = "sécret";
    Values.PauseQueuedJobs = true;
    Values.DisplayUnfinishedJobs = true;
    Values.IncludePrintersNoJobs = true;
    Values.ViewSizeFormat = sfAreaIn;
    Values.AllowedHostNames = "print.example.org console";
    Values.QuotaMailAddress = "%u@example.org";
    Values.SmtpParams = {
        "smtp.example.org", "Printing", "print@example.org", atAuthCramSha1, scTLS, "user", "pw"};
    Config->SetConfig(Values);
    {
        TQuorvelService Service;
        Service.IntercomPort = 9000;
        Service.SaveSettings();
    }
    Config->SetConfig(TServiceConfig{});
    TQuorvelService Service;
    Service.LoadSettings();
    EXPECT_EQ(Service.IntercomPort, 9000);
    const TServiceConfig Loaded = Config->GetConfig();
    EXPECT_EQ(Loaded.AccessPassword, "sécret");
    EXPECT_TRUE(Loaded.PauseQueuedJobs);
    EXPECT_TRUE(Loaded.DisplayUnfinishedJobs);
    EXPECT_TRUE(Loaded.IncludePrintersNoJobs);
    EXPECT_EQ(Loaded.ViewSizeFormat, sfAreaIn);
    EXPECT_EQ(Loaded.AllowedHostNames, "print.example.org console");
    EXPECT_EQ(Loaded.QuotaMailAddress, "%u@example.org");
    EXPECT_FALSE(SmtpParamsDiffer(Loaded.SmtpParams, Values.SmtpParams));
}

// Another program holds the database's write lock: the settings command
// waits the busy timeout out and fails with SQLite's "database is locked",
// and the change is not in force (the intercom keeps asking for the old
// password) nor written by the stop sequence later. Once the lock is gone the
// same request is stored and in force.
TEST_F(SettingsTest, ChangeRefusedByALockedDatabaseIsNotInForce) {
    TQuorvelService Service;
    Config->SetAccessPassword("old");
    Service.SaveSettings();
    QuorvelService = &Service;
    Database->SetBusyTimeout(100);
    // Status and message of the set-settings reply.
    auto SetPassword = [](const std::string& Password) {
        std::string Request, Reply;
        TCommandWriter Writer(Request);
        Writer.SetCommand(XmlSetSettings);
        Writer.SelectRoot();
        Writer.AddArgsNode();
        Writer.WriteString("accesspassword", Password);
        Writer.SaveToStream();
        TCommandReader Reader(Request);
        Reader.LoadFromStream();
        TCommandWriter ReplyWriter(Reply);
        ProcessCommand(Reader, ReplyWriter);
        TCommandReader Answer(Reply);
        Answer.LoadFromStream();
        return std::make_pair(Answer.Status(), Answer.StatusMessage());
    };
    {
        TRawDB Other(Folder / "Quorvel.db");
        Other.Exec("BEGIN IMMEDIATE");
        const auto [Status, Message] = SetPassword("new");
        EXPECT_FALSE(Status);
        EXPECT_NE(Message.find("database is locked"), std::string::npos) << Message;
        EXPECT_EQ(Config->GetAccessPassword(), "old");
        Other.Exec("ROLLBACK");
    }
    Service.SaveSettings();  // what the stop sequence does
    EXPECT_EQ(Stored()[1], (std::vector<std::string>{"AccessPassword", "text", "old"}));

    EXPECT_EQ(SetPassword("new"), std::make_pair(true, std::string()));
    EXPECT_EQ(Config->GetAccessPassword(), "new");
    EXPECT_EQ(Stored()[1], (std::vector<std::string>{"AccessPassword", "text", "new"}));
    QuorvelService = nullptr;
}

TEST_F(SettingsTest, StoredValuesOfOtherTypesAreConverted) {
    struct TCase {
        const char* Key;
        const char* Stored;
    };
    const TCase Cases[] = {
        {"IntercomPort", "70000"},         // low 16 bits: 4464
        {"PauseQueuedJobs", "'yes'"},      // a text that is not a number reads as 0
        {"DisplayUnfinishedJobs", "2.5"},  // not 0: true
        {"ViewSizeFormat", "'3'"},         // numeric text
        {"SmtpServer", "25"},              // a number read as text
        {"SmtpAuthType", "258"},           // low 8 bits: 2
    };
    for (const TCase& Case : Cases) Store(Case.Key, Case.Stored);
    TQuorvelService Service;
    Service.LoadSettings();
    EXPECT_EQ(Service.IntercomPort, 4464);
    EXPECT_FALSE(Config->PauseQueuedJobs);
    EXPECT_TRUE(Config->DisplayUnfinishedJobs);
    EXPECT_EQ(Config->ViewSizeFormat.load(), sfSizeIn);
    EXPECT_EQ(Config->GetSmtpParams().SmtpServer, "25");
    EXPECT_EQ(Config->GetSmtpParams().SmtpAuthType, atAuthLogin);
    // The next save writes every key back in its own type.
    Service.SaveSettings();
    TRawDB Raw(Folder / "Quorvel.db");
    EXPECT_EQ(
        Raw.Query(
            "SELECT typeof(VALUE), VALUE FROM CONFIG WHERE PARAM IN ('IntercomPort', 'PauseQueuedJobs') "
            "ORDER BY PARAM"),
        (TRows{{"integer", "4464"}, {"integer", "0"}}));
}

TEST_F(SettingsTest, FailedLoadLeavesNoLockOrTransaction) {
    {
        TLockGuard<TSQLiteDBEx> Guard(*Database);
        Database->ExecSQL("DROP TABLE CONFIG");
    }
    TQuorvelService Service;
    EXPECT_THROW(Service.LoadSettings(), ESQLiteException);
    EXPECT_THROW(Service.SaveSettings(), ESQLiteException);
    EXPECT_FALSE(Database->InTransaction());
    // The lock was released: the next access without it is refused.
    try {
        Database->ExecSQL("SELECT 1");
        FAIL() << "access without the lock";
    } catch (const ESQLiteException& E) {
        EXPECT_STREQ(E.what(), "Database access requires locking");
    }
    // And another thread can take it.
    std::thread Other([] {
        TLockGuard<TSQLiteDBEx> Guard(*Database);
        Database->ExecSQL("CREATE TABLE CONFIG (PARAM TEXT NOT NULL PRIMARY KEY, VALUE NOT NULL)");
    });
    Other.join();
    EXPECT_NO_THROW(Service.LoadSettings());
}

TEST_F(SettingsTest, SaveIsAllOrNothing) {
    Store("AccessPassword", "'old'");
    // A trigger refuses the SMTP password row halfway through the batch.
    {
        TLockGuard<TSQLiteDBEx> Guard(*Database);
        Database->ExecSQL(
            "CREATE TRIGGER REFUSE BEFORE INSERT ON CONFIG WHEN NEW.PARAM = 'SmtpPassword' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    Config->SetAccessPassword("new");
    TQuorvelService Service;
    EXPECT_THROW(Service.SaveSettings(), ESQLiteException);
    EXPECT_EQ(Stored(), (TRows{{"AccessPassword", "text", "old"}}));
}

TEST(ServiceConfigObject, ProviderAndWholeCopies) {
    auto Local = std::make_unique<TLockableServiceConfig>();  // a settings object points the size format
                                                              // provider at itself
    Local->ViewSizeFormat = sfAreaCm;
    EXPECT_EQ(CurrentViewSizeFormat(), sfAreaCm);
    Local->SetAccessPassword("pw");
    TSmtpParams Smtp;
    Smtp.SmtpServer = "mail";
    Smtp.SmtpConnType = scStartTLS;
    Local->SetSmtpParams(Smtp);
    const TServiceConfig Copy = Local->GetConfig();
    EXPECT_EQ(Copy.AccessPassword, "pw");
    EXPECT_EQ(Copy.SmtpParams.SmtpServer, "mail");
    EXPECT_EQ(Copy.ViewSizeFormat, sfAreaCm);
    TSmtpParams Out;
    Local->GetSmtpParams(Out);
    EXPECT_FALSE(SmtpParamsDiffer(Out, Smtp));
    Local.reset();  // the provider is cleared with it
    EXPECT_THROW(CurrentViewSizeFormat(), ESeriousError);
    Config->ProvideViewSizeFormat();
    EXPECT_EQ(CurrentViewSizeFormat(), Config->ViewSizeFormat.load());
}
