// The settings, report, alert and schedule commands, driven over HTTP against
// the real program: each change is stored first and the list is rebuilt from
// the database, so every read-back below also checks the order by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CommandsProgramSupport.h"
#include "CommonDateTime.h"
#include "CommonSchedules.h"
#include "CommonXml.h"
#include "ProcessFixture.h"
#include "TempFolder.h"

namespace {

// Builds an XmlSetSettings body: the password element first, then the Flags and Smtp fragments
// pasted in verbatim. Settings left out of the fragments are left out of the request, and the
// cases below show such a request resets them to their defaults.
std::string Settings(const std::string& Password, const std::string& Flags, const std::string& Smtp) {
    return "<accesspassword>" + Password + "</accesspassword>" + Flags + Smtp;
}

// The exact XmlGetSettings reply of a fresh database, element by element in reply order. Every
// read-back compares text, so a reordered or added element in the reply fails each case that
// builds on this string. The second part is wrapped in std::string so that + joins two strings
// rather than two literals.
const std::string DefaultSettings =
    "<accesspassword/><pausequeuedjobs>0</pausequeuedjobs><displayunfinished>0</displayunfinished>"
    "<incprintersnojobs>0</incprintersnojobs><viewsizeformat>0</viewsizeformat><smtpserver/><smtpfromname/>"
    "<smtpfromaddr/><smtpauthtype>0</smtpauthtype><smtpconntype>0</smtpconntype><smtpusername/><smtppassword/"
    "><allowedhostnames/><quotamailaddress/>" +
    std::string(
        "<centralstore/><centralpasswordfile/><servername/><offlinelimit/><centrallagwarning>10</"
        "centrallagwarning><sheetspertree>8333</sheetspertree><co2persheet>127</co2persheet>");
// The settings after the owners' address, at their defaults in every case below.
const std::string LaterDefaults = DefaultSettings.substr(DefaultSettings.find("<centralstore/>"));

// Renders one report the way XmlGetReports writes it, in the same element order. Chart and Site
// default to 0, so only the case whose report has a chart passes Chart = 1.
std::string Report(int ID, const std::string& Name, int Type, int Period, int Ungrouped, int Sort, int Rows,
                   int PrinterID, const std::string& From, const std::string& To, int Chart = 0,
                   int Site = 0) {
    return "<report><id>" + std::to_string(ID) + "</id><name>" + Name + "</name><type>" +
           std::to_string(Type) + "</type><period>" + std::to_string(Period) + "</period><ungrouped>" +
           std::to_string(Ungrouped) + "</ungrouped><sort>" + std::to_string(Sort) + "</sort><rows>" +
           std::to_string(Rows) + "</rows><printer_id>" + std::to_string(PrinterID) +
           "</printer_id><date_from>" + From + "</date_from><date_to>" + To + "</date_to><chart>" +
           std::to_string(Chart) + "</chart><site>" + std::to_string(Site) + "</site></report>";
}

// Value and Target are inserted raw, so callers must spell them exactly as the reply does, quotes
// and commas included.
std::string Alert(int ID, const std::string& Name, int Type, const std::string& Value, int Action,
                  const std::string& Target, int PrinterID) {
    return "<alert><id>" + std::to_string(ID) + "</id><name>" + Name + "</name><type>" +
           std::to_string(Type) + "</type><value>" + Value + "</value><action>" + std::to_string(Action) +
           "</action><target>" + Target + "</target><printer_id>" + std::to_string(PrinterID) +
           "</printer_id></alert>";
}

// Due is passed in as text, normally from DueFromToday, because the service computes it when the
// schedule is stored or modified.
std::string Schedule(int ID, const std::string& Name, int Freq, int Type, const std::string& Target,
                     int Format, const std::string& Due, int Offset, int ReportID) {
    return "<schedule><id>" + std::to_string(ID) + "</id><name>" + Name + "</name><freq>" +
           std::to_string(Freq) + "</freq><type>" + std::to_string(Type) + "</type><target>" + Target +
           "</target><format>" + std::to_string(Format) + "</format><due>" + Due + "</due><offset>" +
           std::to_string(Offset) + "</offset><report_id>" + std::to_string(ReportID) +
           "</report_id></schedule>";
}

// The due time a schedule added now must get.
std::string DueFromToday(TScheduleFrequency Frequency, TDayOfWeek Offset) {
    // Derives the expected due time with the same NextDueDate from today's date, so the
    // expectation follows the day the test runs. For example, (sfDaily, dwMon) is what a schedule
    // with freq 0 and offset 0 must read back as.
    return XmlDateTimeToText(NextDueDate(Frequency, Offset, Today()));
}

// Adds one helper to the commands fixture, whose Program is the running service every case talks
// to.
class SettingsCommandsProgram : public TCommandsProgramTest {
protected:
    // A check that makes the following requests carry a new access password.
    std::function<void(const pugi::xml_node&)> UsePassword(const std::string& Password) {
        // Returned as a case's check, the lambda changes the password the client sends. It does
        // not touch the service, so it must sit on the case that stores the new password. Without
        // it, the next request would still send the old password.
        return [this, Password](const pugi::xml_node&) { Program->Password = Password; };
    }
};

// Walks the settings through default, full store, refused stores, password-only store, emptying
// and a restart, each read back whole.
TEST_F(SettingsCommandsProgram, SettingsCommands) {
    // Mixes the spellings "1", "TRUE" and "false". Stored expects them back as 1, 1 and 0, so
    // these spellings are accepted and normalised.
    const std::string Flags =
        "<pausequeuedjobs>1</pausequeuedjobs><displayunfinished>TRUE</displayunfinished>"
        "<incprintersnojobs>false</incprintersnojobs><viewsizeformat>5</viewsizeformat>";
    // The from-name and password carry XML escapes (&amp;, &lt;). Stored expects the same escapes,
    // so the values round-trip through the database and are escaped again on output.
    const std::string Smtp =
        "<smtpserver>mail.example.com</smtpserver><smtpfromname>Quorvel &amp; Co</smtpfromname>"
        "<smtpfromaddr>q@example.com</smtpfromaddr><smtpauthtype>2</smtpauthtype><smtpconntype>1</"
        "smtpconntype>"
        "<smtpusername>mailer</smtpusername><smtppassword>p&lt;w</smtppassword>";
    // The read-back of Settings("secret", Flags, Smtp), in reply order up to the SMTP password.
    // Names, Notices and LaterDefaults follow it in each comparison.
    const std::string Stored =
        "<accesspassword>secret</accesspassword><pausequeuedjobs>1</pausequeuedjobs>"
        "<displayunfinished>1</displayunfinished><incprintersnojobs>0</incprintersnojobs>"
        "<viewsizeformat>5</viewsizeformat><smtpserver>mail.example.com</smtpserver>"
        "<smtpfromname>Quorvel &amp; Co</smtpfromname><smtpfromaddr>q@example.com</smtpfromaddr>"
        "<smtpauthtype>2</smtpauthtype><smtpconntype>1</smtpconntype><smtpusername>mailer</smtpusername>"
        "<smtppassword>p&lt;w</smtppassword>";
    // A comma and a space both separate names here and are accepted. The refused case below shows
    // a name with a slash rejects the whole request.
    const std::string Names = "<allowedhostnames>print.example.org, Console</allowedhostnames>";
    // Contains the %u placeholder the error message below requires. An address without it is
    // refused.
    const std::string Notices = "<quotamailaddress>%u@example.org</quotamailaddress>";
    // Defaults, with the allowed host names a request without them keeps.
    std::string DefaultsWithNames = DefaultSettings;
    // 19 is the length of both "<allowedhostnames/>" and "<quotamailaddress/>", so each replace
    // swaps exactly the empty element for its filled form.
    DefaultsWithNames.replace(DefaultsWithNames.find("<allowedhostnames/>"), 19, Names);
    DefaultsWithNames.replace(DefaultsWithNames.find("<quotamailaddress/>"), 19, Notices);
    // The cases run in order against one database, each seeing what earlier ones stored. The
    // refused stores send "other" as the password. The following read-back still authenticates
    // with "secret", which shows a refused request changes neither the settings nor the password.
    RunCommandCases(
        *Program,
        {
            {"defaults of a new database", "XmlGetSettings", "", true, "", DefaultSettings},
            {"store every setting", "XmlSetSettings", Settings("secret", Flags, Smtp) + Names + Notices, true,
             "", "", "", false, UsePassword("secret")},
            {"read back with the new password", "XmlGetSettings", "", true, "",
             Stored + Names + Notices + LaterDefaults},
            {"a flag that is no Boolean changes nothing", "XmlSetSettings",
             Settings("other", "<pausequeuedjobs>maybe</pausequeuedjobs>", ""), false,
             "\"maybe\" is not a valid ISO boolean.", ""},
            {"an SMTP type that is no integer changes nothing", "XmlSetSettings",
             Settings("other", "", "<smtpauthtype>none</smtpauthtype>"), false,
             "'none' is not a valid integer value", ""},
            {"a name that is no host name changes nothing", "XmlSetSettings",
             Settings("other", "", "") + "<allowedhostnames>ok.example bad/name</allowedhostnames>", false,
             "Not a host name in the allowed host names: \"bad/name\"", ""},
            {"an owners' address without the user changes nothing", "XmlSetSettings",
             Settings("other", "", "") + "<quotamailaddress>admin@example.org</quotamailaddress>", false,
             "quotamailaddress: must be empty or one mail address with %u for the user name, e.g. "
             "%u@example.org",
             ""},
            {"still the stored settings and password", "XmlGetSettings", "", true, "",
             Stored + Names + Notices + LaterDefaults},
            {"only the password: every other setting to its default, the host names kept "
             "(a console that does not know them)",
             "XmlSetSettings", Settings("", "", ""), true, "", "", "", false, UsePassword("")},
            {"defaults and the host names", "XmlGetSettings", "", true, "", DefaultsWithNames},
            {"the host names and the owners' address emptied", "XmlSetSettings",
             "<allowedhostnames/><quotamailaddress/>", true, "", ""},
            {"back to the defaults", "XmlGetSettings", "", true, "", DefaultSettings},
        });

    // A wrong password is refused by the intercom before any command runs.
    Program->Password = "secret";
    // Posted directly, outside the case runner, to see the HTTP status. The stored password is
    // empty after the password-only case, so sending "secret" is refused with 401. The next line
    // restores the empty password for the cases that follow.
    EXPECT_EQ(Program->Post(TServiceProgram::RequestDocument("XmlGetSettings", "")).Code, 401);
    Program->Password = "";

    // The settings were saved: a restart reads them back.
    RunCommandCases(*Program, {{"store again", "XmlSetSettings", Settings("", Flags, Smtp), true, "", ""}});
    // Stopping must succeed before the restart, so that the new process reads what the first one
    // stored. On failure the service's output is shown.
    ASSERT_TRUE(Program->Stop()) << Program->Output();
    Program->Start();
    // The last XmlSetSettings sent neither host names nor an address. They had already been
    // emptied two cases earlier, so both read back empty here, unlike in the earlier password-only
    // case.
    std::string AfterRestart = Stored + "<allowedhostnames/><quotamailaddress/>" + LaterDefaults;
    // The password was stored empty, so only the leading password element of Stored is replaced,
    // by the length of its "secret" form.
    AfterRestart.replace(0, std::string("<accesspassword>secret</accesspassword>").size(),
                         "<accesspassword/>");
    // Compares the whole reply, so every flag and SMTP value from "store again" must survive the
    // restart.
    RunCommandCases(*Program, {{"after a restart", "XmlGetSettings", "", true, "", AfterRestart}});
}

// Covers the add, read, modify, delete and cascade rules of reports, alerts and schedules.
// Identifiers are given out in order of insertion.
TEST_F(SettingsCommandsProgram, ReportAlertAndScheduleCommands) {
    // The refusal expected wherever an insert names a printer or report that does not exist. Three
    // cases share it.
    const std::string Constraint = "Abort due to constraint violation: *";
    // The target holds %yyyy%. Written expands it with the first four characters of today's ISO
    // date, the file a run of the schedule must produce.
    const std::string Target = Folder.File("usage-%yyyy%.html");
    const std::string Written = Folder.File("usage-" + DateToISOText(Today()).substr(0, 4) + ".html");
    // date_from carries 10:00, but the read-back shows midnight: dates are kept as whole days. A
    // printer_id of -1 means every printer and reads back as -1.
    const std::string Weekly =
        "<name>Weekly "
        "users</name><date_from>2024-01-02T10:00:00</date_from><date_to>2024-01-31T00:00:00</date_to>"
        "<type>1</type><period>7</period><ungrouped>1</ungrouped><sort>3</sort><rows>2</rows>"
        "<printer_id>-1</printer_id>";
    // freq 0 with offset 0 must read back due as DueFromToday(sfDaily, dwMon). report_id 1 is the
    // Weekly report added before this schedule.
    const std::string Nightly = "<name>Nightly</name><freq>0</freq><type>1</type><format>1</format><target>" +
                                Target + "</target><offset>0</offset><report_id>1</report_id>";
    // How a report stored without dates reads back in both date fields.
    const std::string NoDate = "1899-12-30T00:00:00";
    // Several rules appear only through these cases. A modify replaces the whole row: fields it
    // omits, such as ungrouped and the dates, read back as 0 and NoDate. A modify or delete of a
    // missing identifier is accepted and changes nothing. A malformed integer is refused. Deleting
    // report 1 removes its schedule, and deleting printer 1 removes report 2. An alert for all
    // printers (-1) is kept.
    RunCommandCases(
        *Program,
        {
            {"no reports", "XmlGetReports", "", true, "", ""},
            {"no alerts", "XmlGetAlerts", "", true, "", ""},
            {"no schedules", "XmlGetSchedules", "", true, "", ""},
            {"add a report for all printers", "XmlAddReport", Weekly, true, "", ""},
            {"all printers read back as -1, dates as days", "XmlGetReports", "", true, "",
             Report(1, "Weekly users", 1, 7, 1, 3, 2, -1, "2024-01-02T00:00:00", "2024-01-31T00:00:00")},
            {"a missing printer_id is printer 0, which does not exist", "XmlAddReport", "<name>Orphan</name>",
             false, Constraint, ""},
            {"a printer for the next definitions", "XmlAddPrinter", "<printer>Desk</printer>", true, "", ""},
            {"add a report of one printer, no dates", "XmlAddReport",
             "<name>All jobs</name><type>0</type><period>1</period><printer_id>1</printer_id>", true, "", ""},
            {"reports ordered by name", "XmlGetReports", "", true, "",
             Report(2, "All jobs", 0, 1, 0, 0, 0, 1, NoDate, NoDate) +
                 Report(1, "Weekly users", 1, 7, 1, 3, 2, -1, "2024-01-02T00:00:00", "2024-01-31T00:00:00")},
            {"modify a report, with its chart", "XmlModReport",
             "<id>1</id><name>Monthly "
             "users</name><type>2</type><period>4</period><sort>1</sort><rows>3</rows>"
             "<printer_id>1</printer_id><chart>1</chart>",
             true, "", ""},
            {"a report type that is no integer", "XmlModReport", "<id>1</id><type>detailed</type>", false,
             "'detailed' is not a valid integer value", ""},
            {"the modified report takes its place by name", "XmlGetReports", "", true, "",
             Report(2, "All jobs", 0, 1, 0, 0, 0, 1, NoDate, NoDate) +
                 Report(1, "Monthly users", 2, 4, 0, 1, 3, 1, NoDate, NoDate, 1)},
            {"modify a report that does not exist", "XmlModReport", "<id>77</id><printer_id>-1</printer_id>",
             true, "", ""},

            {"add an alert for all printers", "XmlAddAlert",
             "<name>Big jobs</name><type>1</type><value>100</value><action>0</action>"
             "<target>admin@example.com</target><printer_id>-1</printer_id>",
             true, "", ""},
            {"add an alert of one printer", "XmlAddAlert",
             "<name>Colour</name><type>0</type><value>\"annual report\", budget</value><action>2</action>"
             "<target/><printer_id>1</printer_id>",
             true, "", ""},
            {"an alert of a printer that does not exist", "XmlAddAlert",
             "<name>X</name><printer_id>42</printer_id>", false, Constraint, ""},
            {"alerts ordered by name", "XmlGetAlerts", "", true, "",
             Alert(1, "Big jobs", 1, "100", 0, "admin@example.com", -1) +
                 Alert(2, "Colour", 0, "\"annual report\", budget", 2, "", 1)},
            {"modify an alert", "XmlModAlert",
             "<id>1</id><name>Zebra</name><type>2</type><value>600</value><action>1</action>"
             "<target>/bin/true</target><printer_id>-1</printer_id>",
             true, "", ""},
            {"the modified alert moves to the end", "XmlGetAlerts", "", true, "",
             Alert(2, "Colour", 0, "\"annual report\", budget", 2, "", 1) +
                 Alert(1, "Zebra", 2, "600", 1, "/bin/true", -1)},
            {"delete an alert", "XmlDelAlert", "<id>2</id>", true, "", ""},
            {"delete an alert that does not exist", "XmlDelAlert", "<id>2</id>", true, "", ""},
            {"one alert left", "XmlGetAlerts", "", true, "", Alert(1, "Zebra", 2, "600", 1, "/bin/true", -1)},

            {"add a daily file schedule", "XmlAddSchedule", Nightly, true, "", ""},
            {"due at the next midnight", "XmlGetSchedules", "", true, "",
             Schedule(1, "Nightly", 0, 1, Target, 1, DueFromToday(sfDaily, dwMon), 0, 1)},
            {"a schedule of a report that does not exist", "XmlAddSchedule",
             "<name>Lost</name><report_id>99</report_id>", false, Constraint, ""},
            {"modify it to weekly on Fridays", "XmlModSchedule",
             "<id>1</id><name>Weekly</name><freq>1</freq><type>1</type><format>1</format><target>" + Target +
                 "</target><offset>4</offset><report_id>1</report_id>",
             true, "", ""},
            {"the due time moved", "XmlGetSchedules", "", true, "",
             Schedule(1, "Weekly", 1, 1, Target, 1, DueFromToday(sfWeekly, dwFri), 4, 1)},
            {"run a schedule that does not exist", "XmlRunSchedule", "<id>99</id>", false,
             "Schedule ID = 99 was not found", ""},
            {"run the schedule now", "XmlRunSchedule", "<id>1</id>", true, "", "", "", false,
             [&](const pugi::xml_node&) {
                 // The check runs once XmlRunSchedule has answered, so the report must already be
                 // written, non-empty, to the year-expanded file name. The next case shows that
                 // running it leaves the due time unchanged.
                 EXPECT_TRUE(std::filesystem::exists(Written)) << Written;
                 EXPECT_GT(std::filesystem::file_size(Written), 0u);
             }},
            {"running does not move the due time", "XmlGetSchedules", "", true, "",
             Schedule(1, "Weekly", 1, 1, Target, 1, DueFromToday(sfWeekly, dwFri), 4, 1)},
            {"a second schedule", "XmlAddSchedule",
             "<name>Mail</name><freq>3</freq><type>0</type><format>0</format><target>a@example.com</target>"
             "<report_id>2</report_id>",
             true, "", ""},
            {"schedules ordered by name", "XmlGetSchedules", "", true, "",
             Schedule(2, "Mail", 3, 0, "a@example.com", 0, DueFromToday(sfMonthly, dwMon), 0, 2) +
                 Schedule(1, "Weekly", 1, 1, Target, 1, DueFromToday(sfWeekly, dwFri), 4, 1)},
            {"delete the second schedule", "XmlDelSchedule", "<id>2</id>", true, "", ""},
            {"delete it again", "XmlDelSchedule", "<id>2</id>", true, "", ""},
            {"delete the report of the first schedule", "XmlDelReport", "<id>1</id>", true, "", ""},
            {"its schedule went with it", "XmlGetSchedules", "", true, "", ""},
            {"one report left", "XmlGetReports", "", true, "",
             Report(2, "All jobs", 0, 1, 0, 0, 0, 1, NoDate, NoDate)},
            {"delete the printer", "XmlDelPrinter", "<printer_id>1</printer_id>", true, "", ""},
            {"its report went with it", "XmlGetReports", "", true, "", ""},
            {"the alert of all printers stays", "XmlGetAlerts", "", true, "",
             Alert(1, "Zebra", 2, "600", 1, "/bin/true", -1)},
        });
}

}  // namespace
