// Connecting to the central store: the password from its file, and a clear
// text for each way it can fail, never holding the password.
#include <gtest/gtest.h>

#include <filesystem>

#include "CentralConnection.h"
#include "CentralIdentity.h"
#include "CentralOutbox.h"
#include "CentralTestSupport.h"
#include "TempFolder.h"

using namespace centraltest;

namespace {

// Builds a connection and turns the outcome into text. A refusal gets the "refused: " prefix so a
// case can tell it apart from any other ECentralError, which comes back bare. Getting
// "(connected)" means the constructor returned without throwing. ECentralRefused is caught first,
// so a refusal that is also an ECentralError keeps its prefix.
std::string FailureOf(const TCentralOptions& Options) {
    try {
        // Only the construction is tested: the connection is dropped at the end of the try block,
        // so connecting and all the checks the constructor makes are what can fail here.
        TCentralConnection Connection(Options);
    } catch (const ECentralRefused& E) {
        return std::string("refused: ") + E.what();
    } catch (const ECentralError& E) {
        return E.what();
    }
    return "(connected)";
}

}  // namespace

// Redaction has to cover every place a password can sit: a key=value pair, the same with spaces
// around "=" and a quoted value holding an escaped quote, the password in a URI's user part, and a
// password query parameter. Everything else in the string is kept as given.
TEST(CentralTexts, PasswordsAreNeverShown) {
    const std::pair<const char*, const char*> Cases[] = {
        {"host=db user=q", "host=db user=q"},
        {"host=db password=secret user=q", "host=db password=*** user=q"},
        {"host=db password = 'se cr\\'et' user=q", "host=db password = *** user=q"},
        {"postgresql://q:secret@db/quorvel", "postgresql://q:***@db/quorvel"},
        {"postgresql://q@db/quorvel?password=secret&sslmode=require",
         "postgresql://q@db/quorvel?password=***&sslmode=require"},
    };
    // The whole redacted string is compared, so a change to anything around the password fails
    // too, not only a password left visible.
    for (const auto& [Given, Shown] : Cases) EXPECT_EQ(RedactedConnInfo(Given), Shown) << Given;
}

// ReadCentralPassword takes the first line only and drops a trailing CR LF. It refuses a file that
// the group or others may read: 0640 and 0644 fail, while 0600 and 0400 pass. An empty file and an
// empty first line get different texts.
TEST(CentralTexts, PasswordFileMustBePrivate) {
    TTempFolder Folder;
    struct TCase {
        const char* Name;
        const char* Content;
        mode_t Mode;
        // Compared as a prefix of the result, so an error text may go on past what is listed here,
        // for instance with advice.
        std::string Expected;  // the password, or the start of the error
    };
    const std::string File = Folder / "password";
    const TCase Cases[] = {
        {"first line only", "s3cret\nsecond\n", 0600, "s3cret"},
        {"CR LF", "s3cret\r\n", 0400, "s3cret"},
        {"group may read", "s3cret\n", 0640,
         "The central store's password file \"" + File + "\" has mode 0640: other users may read it"},
        {"everyone may read", "s3cret\n", 0644,
         "The central store's password file \"" + File + "\" has mode 0644: other users may read it"},
        {"empty", "", 0600, "The central store's password file \"" + File + "\" cannot be read or is empty"},
        {"empty first line", "\nx\n", 0600, "The central store's password file \"" + File + "\" is empty"},
    };
    for (const TCase& Case : Cases) {
        // Removed first so each case starts with no file and the file is written with that case's
        // content and mode.
        std::filesystem::remove(File);
        WriteTextFile(File, Case.Content, Case.Mode);
        std::string Result;
        try {
            Result = ReadCentralPassword(File);
        } catch (const ECentralError& E) {
            Result = E.what();
            // Even when reading fails, the error text must not carry the password from the file.
            EXPECT_EQ(Result.find("s3cret"), std::string::npos) << Case.Name;
        }
        EXPECT_EQ(Result.substr(0, Case.Expected.size()), Case.Expected) << Case.Name;
    }
    // A missing password file shows up when connecting, as a plain ECentralError with the system's
    // reason, not as a refusal. The expected text has no "refused: " prefix. The options are built
    // by a lambda that is called at once.
    EXPECT_EQ(FailureOf([&] {
                  TCentralOptions Options;
                  Options.ConnInfo = "host=127.0.0.1";
                  Options.PasswordFile = Folder / "missing";
                  return Options;
              }()),
              "The central store's password file \"" + Folder / "missing" +
                  "\" cannot be read: No such file or directory");
}

// These cases show the key is the XOR of the UUID's two 64-bit halves, read as a signed number. A
// low half of 1 gives 1, and so does a high half of 1. When both halves are 1 the result is 0. An
// all-ones high half with a zero low half gives -1. Upper-case and lower-case hex give the same
// key.
TEST(CentralTexts, IdentityLockKeyUsesTheWholeUUID) {
    EXPECT_EQ(IdentityLockKey("00000000-0000-0000-0000-000000000001"), 1);
    EXPECT_EQ(IdentityLockKey("00000000-0000-0001-0000-000000000000"), 1);
    EXPECT_EQ(IdentityLockKey("00000000-0000-0001-0000-000000000001"), 0);
    EXPECT_EQ(IdentityLockKey("FFFFFFFF-FFFF-FFFF-0000-000000000000"), -1);
    EXPECT_EQ(IdentityLockKey("ffffffff-ffff-ffff-0000-000000000000"), -1);
    // Rejected here: an empty string, the same hex without dashes, a non-hex letter, a last group
    // one character too long, and a character before the first group.
    EXPECT_TRUE(IsServerID("6f1c2a4e-9b3d-4c5e-8f7a-0123456789ab"));
    for (const char* Bad : {"", "6f1c2a4e9b3d4c5e8f7a0123456789ab", "6f1c2a4e-9b3d-4c5e-8f7a-0123456789ag",
                            "6f1c2a4e-9b3d-4c5e-8f7a-0123456789abc", "x6f1c2a4e-9b3d-4c5e-8f7a-0123456789ab"})
        EXPECT_FALSE(IsServerID(Bad)) << Bad;
}

// What the outbox turns local values into before COPY: PostgreSQL refuses
// text that is not UTF-8 and timestamps it cannot read, and a refused row
// would hold up every row behind it.
TEST(CentralTexts, LocalValuesBecomeWhatPostgresTakes) {
    // The NUL case builds the string with an explicit length of 11, so the NUL byte really is
    // inside it. CentralText drops that byte. Valid multi-byte text passes unchanged, and each
    // malformed sequence is replaced in place as the expected strings spell out.
    const std::pair<std::string, std::string> Texts[] = {
        {"plain", "plain"},
        {"ünïcödé ✓ 😀", "ünïcödé ✓ 😀"},
        {std::string("nul\0inside", 11), "nulinside"},
        {"cut \xC3", "cut \xEF\xBF\xBD"},
        {"lone \x80 byte", "lone \xEF\xBF\xBD byte"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"too high \xF4\x90\x80\x80", "too high \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"latin1 caf\xE9", "latin1 caf\xEF\xBF\xBD"},
    };
    for (const auto& [Given, Expected] : Texts) EXPECT_EQ(CentralText(Given), Expected) << Given;
    // CentralTimestamp turns what it accepts into "YYYY-MM-DD HH:MM:SS". A date alone gets
    // 00:00:00, and the "T" form without seconds gets :00. Three fractional digits are kept. An
    // empty result means the value was refused: a day the calendar lacks (2026 has no 29 February,
    // 2024 does), hour 24, month 13, slashes, seven fractional digits, or a trailing space.
    const std::pair<const char*, const char*> Dates[] = {
        {"2026-03-04 05:06:07", "2026-03-04 05:06:07"},
        {"2026-03-04", "2026-03-04 00:00:00"},
        {"2026-03-04T05:06", "2026-03-04 05:06:00"},
        {"2026-03-04 05:06:07.123", "2026-03-04 05:06:07.123"},
        {"2024-02-29 23:59:59", "2024-02-29 23:59:59"},
        {"2026-02-29 10:00:00", ""},
        {"2026-03-04 24:00:00", ""},
        {"2026-13-01", ""},
        {"2026/03/04 05:06:07", ""},
        {"2026-03-04 05:06:07.1234567", ""},
        {"2026-03-04 05:06:07 ", ""},
        {"not a date", ""},
        {"", ""},
    };
    for (const auto& [Given, Expected] : Dates) EXPECT_EQ(CentralTimestamp(Given), Expected) << Given;
}

// Adds nothing to TCentralPgTest, which supplies Pg, Options() and the Central query helpers used
// below.
class CentralConnectionPg : public TCentralPgTest {};

// Options() names a password file and no password, so a successful connection as "quorvel" shows
// the password was read from the file.
TEST_F(CentralConnectionPg, ConnectsWithThePasswordFile) {
    TCentralConnection Connection(Options());
    pqxx::nontransaction Tx(Connection.Raw());
    EXPECT_EQ(Tx.exec("SELECT current_user, current_setting('application_name')")[0][0].as<std::string>(),
              "quorvel");
    // With no application_name in the connection string, the connection gets "QuorvelCore".
    EXPECT_EQ(Tx.exec("SELECT current_setting('application_name')")[0][0].as<std::string>(), "QuorvelCore");
}

// Full verification against Pg's certificate has to succeed and actually use SSL. An
// application_name given in the connection string wins over the default.
TEST_F(CentralConnectionPg, VerifiedCertificateAndURIForm) {
    TCentralOptions Verified = Options();
    Verified.ConnInfo = "host=localhost port=" + std::to_string(Pg->Port()) +
                        " dbname=quorvel user=quorvel sslmode=verify-full sslrootcert=" + Pg->Certificate() +
                        " application_name=site";
    TCentralConnection Connection(Verified);
    pqxx::nontransaction Tx(Connection.Raw());
    EXPECT_EQ(
        Tx.exec("SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()")[0][0].as<std::string>(),
        "true");
    EXPECT_EQ(Tx.exec("SELECT current_setting('application_name')")[0][0].as<std::string>(), "site");

    // The URI form is accepted as well, and since it names no application_name it gets the
    // default.
    TCentralOptions URI = Options();
    URI.ConnInfo = "postgresql://quorvel@127.0.0.1:" + std::to_string(Pg->Port()) + "/quorvel";
    TCentralConnection ByURI(URI);
    pqxx::nontransaction Tx2(ByURI.Raw());
    EXPECT_EQ(Tx2.exec("SELECT current_setting('application_name')")[0][0].as<std::string>(), "QuorvelCore");
}

// Each way of failing says what is wrong, and never the password.
TEST_F(CentralConnectionPg, FailuresAreClearAndHideThePassword) {
    TTempFolder Folder;
    const std::string Password = Pg->Password();
    // Three paths from the helper: a password file holding a wrong password, a password file open
    // to others, and a certificate that Pg's server certificate does not verify against.
    const auto [Wrong, Open, OtherCert] = MakeBadCredentials(Folder.Path().string(), Password);
    const std::string Port = std::to_string(Pg->Port());
    struct TCase {
        const char* Name;
        std::string ConnInfo, PasswordFile;
        // Each part must be found after the end of the part before it, so order matters.
        std::vector<std::string> Expected;  // parts of the text, in order
    };
    const TCase Cases[] = {
        {"wrong password",
         Pg->ConnInfo(),
         Wrong,
         {"Cannot connect to the central store (" + Pg->ConnInfo() + "): ",
          "password authentication failed for user \"quorvel\""}},
        {"password file open to others",
         Pg->ConnInfo(),
         Open,
         {"The central store's password file \"" + Open + "\" has mode 0644", "chmod 600"}},
        {"certificate that does not verify",
         "host=localhost port=" + Port +
             " dbname=quorvel user=quorvel sslmode=verify-full sslrootcert=" + OtherCert,
         Pg->PasswordFile(),
         {"Cannot connect to the central store (", "certificate verify failed",
          "(the server's certificate does not verify against sslrootcert)"}},
        {"nothing listening",
         "host=127.0.0.1 port=1 dbname=quorvel user=quorvel",
         Pg->PasswordFile(),
         {"Cannot connect to the central store (host=127.0.0.1 port=1 dbname=quorvel user=quorvel): ",
          "Connection refused"}},
        {"no such database",
         "host=127.0.0.1 port=" + Port + " dbname=nowhere user=quorvel",
         Pg->PasswordFile(),
         {"database \"nowhere\" does not exist"}},
        {"a password in the string is not shown",
         "host=127.0.0.1 port=" + Port + " dbname=nowhere user=quorvel password=" + Password,
         Pg->PasswordFile(),
         {"password=***", "database \"nowhere\" does not exist"}},
        {"bad connection string",
         "host=127.0.0.1 bogus=1",
         Pg->PasswordFile(),
         {"Cannot connect to the central store (host=127.0.0.1 bogus=1): ", "invalid connection option"}},
    };
    for (const TCase& Case : Cases) {
        TCentralOptions Given = Options();
        Given.ConnInfo = Case.ConnInfo;
        Given.PasswordFile = Case.PasswordFile;
        const std::string Text = FailureOf(Given);
        // A part that is missing fails the case but leaves At where it was, so the parts after it
        // are still looked for.
        size_t At = 0;
        for (const std::string& Part : Case.Expected) {
            const size_t Found = Text.find(Part, At);
            EXPECT_NE(Found, std::string::npos) << Case.Name << ": \"" << Part << "\" in " << Text;
            if (Found != std::string::npos) At = Found + Part.size();
        }
        // This holds in every case, including the one that puts the real password into the
        // connection string itself.
        EXPECT_EQ(Text.find(Password), std::string::npos) << Case.Name << ": " << Text;
        // None of these failures is a refusal; all of them surface as plain ECentralError texts.
        EXPECT_EQ(Text.find("refused: "), std::string::npos) << Case.Name;
    }
}
