// The dispatcher and the printer, queue and charging commands, driven over
// HTTP against the real program. The program's spooler has no CUPS server to
// reach, so printers are listed but never opened: every control command
// answers "Printer was not opened due to an error".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CommandsProgramSupport.h"
#include "ProcessFixture.h"
#include "TempFolder.h"

namespace {

// A "printer" record of XmlEnumMonPrinters.
std::string MonPrinter(int ID, const std::string& Name, const std::string& Base, const std::string& Color,
                       const std::string& Large, const std::string& Duplex) {
    // Builds one record with its elements in the order the reply lists them, because the cases
    // compare the reply as text. Active and paused are fixed at 0, since no printer is ever opened
    // here. The four rates are passed as the exact text the reply must show, so each case states
    // the formatting it expects: for example, "0.1235" for a rate sent as 0.12346.
    return "<printer><id>" + std::to_string(ID) + "</id><name>" + Name +
           "</name><active>0</active><paused>0</paused><costs><basecost>" + Base + "</basecost><colorcost>" +
           Color + "</colorcost><largecost>" + Large + "</largecost><duplexcost>" + Duplex +
           "</duplexcost></costs></printer>";
}

// Adds nothing to TCommandsProgramTest. The test below reaches the running program through the
// fixture's Program member.
class CommandsProgram : public TCommandsProgramTest {};

// The cases run in order against one program, so each one depends on those before it. Printers get
// IDs 1 and 2 from their adds, later listings see the rates set earlier, and deleting printer 2
// changes every listing after it.
TEST_F(CommandsProgram, PrinterAndQueueCommands) {
    // The answer expected from every job, pause and purge command on a printer that is monitored,
    // because the spooler never opens one.
    const std::string NotOpened = "Printer was not opened due to an error";
    // Arguments that select printer 1, the first one added.
    const std::string P1 = "<printer_id>1</printer_id>";
    // Worked rates: 0.12346 is kept as 0.1235 and 1E-5 as 0. A rate of 0.00025 gives 0.0002,
    // because a half rounds to even, and rates left out of a set read as 0. A printer ID of -1
    // means every printer; for a job command it means the first one. Names match without regard to
    // letter case, and the refusal names the stored spelling. The deleted printer's ID 2 is not
    // given again, so the re-added name gets 3.
    const std::vector<TCommandCase> Cases = {
        {"a name that is no command", "XmlBogus", "", false, "Unimplemented command", "",
         "XmlInvalidCommand"},
        {"code 0", "XmlInvalidCommand", "", false, "Unimplemented command", ""},
        {"a name in the wrong case", "xmlgetqueue", "", false, "Unimplemented command", "",
         "XmlInvalidCommand"},
        {"no args element", "XmlGetQueue", "", false, "Node \"args\" is not found", "(none)",
         "XmlInvalidCommand", true},
        {"version", "XmlGetRunTimeInfo", "", true, "", "<version>*</version>"},
        {"nothing monitored yet", "XmlEnumMonPrinters", "", true, "", ""},
        {"queue of all printers, none monitored", "XmlGetQueue", "<printer_id>-1</printer_id>", true, "", ""},
        {"job command with no printer", "XmlJobPause", "<printer_id>-1</printer_id><job_id>3</job_id>", false,
         "No printer is monitored", ""},
        {"pause with no printer", "XmlPausePrinter", "<printer_id>-1</printer_id>", false,
         "No printer is monitored", ""},
        {"purge with no printer", "XmlPurgeQueue", "<printer_id>-1</printer_id>", false,
         "No printer is monitored", ""},
        {"local printers without a spooler", "XmlEnumSysPrinters", "", false, "System Error.  Code: *", ""},
        {"add a printer", "XmlAddPrinter", "<printer>Office</printer>", true, "", ""},
        {"the same name again", "XmlAddPrinter", "<printer>Office &amp; Co</printer>", true, "", ""},
        {"listed in ID order, not opened, no rates", "XmlEnumMonPrinters", "", true, "",
         MonPrinter(1, "Office", "0", "0", "0", "0") + MonPrinter(2, "Office &amp; Co", "0", "0", "0", "0")},
        {"rates of one printer", "XmlSetChargingOptions",
         P1 + "<basecost>0.12346</basecost><colorcost>0.5</colorcost><largecost>1E-5</largecost>"
              "<duplexcost>-0.25</duplexcost>",
         true, "", ""},
        {"rates kept to four decimals", "XmlEnumMonPrinters", "", true, "",
         MonPrinter(1, "Office", "0.1235", "0.5", "0", "-0.25") +
             MonPrinter(2, "Office &amp; Co", "0", "0", "0", "0")},
        {"rates of every printer, a half rounds to even", "XmlSetChargingOptions",
         "<printer_id>-1</printer_id><basecost>2</basecost><colorcost>0.00025</colorcost>", true, "", ""},
        {"missing rates read as 0", "XmlEnumMonPrinters", "", true, "",
         MonPrinter(1, "Office", "2", "0.0002", "0", "0") +
             MonPrinter(2, "Office &amp; Co", "2", "0.0002", "0", "0")},
        {"an unknown printer changes nothing", "XmlSetChargingOptions",
         "<printer_id>55</printer_id><basecost>9</basecost>", true, "", ""},
        {"a rate that is no number", "XmlSetChargingOptions", P1 + "<basecost>abc</basecost>", false,
         "\"abc\" is not a valid ISO float.", ""},
        {"an identifier that is no number", "XmlSetChargingOptions", "<printer_id>one</printer_id>", false,
         "'one' is not a valid integer value", ""},
        {"an empty identifier", "XmlGetQueue", "<printer_id></printer_id>", false,
         "'' is not a valid integer value", ""},
        {"rates unchanged by the failures", "XmlEnumMonPrinters", "", true, "",
         MonPrinter(1, "Office", "2", "0.0002", "0", "0") +
             MonPrinter(2, "Office &amp; Co", "2", "0.0002", "0", "0")},
        {"queue of a printer that is not opened", "XmlGetQueue", P1, true, "",
         "<printer><id>1</id><jobs/></printer>"},
        {"queue of every printer", "XmlGetQueue", "<printer_id>-1</printer_id>", true, "",
         "<printer><id>1</id><jobs/></printer><printer><id>2</id><jobs/></printer>"},
        {"queue of an unknown printer", "XmlGetQueue", "<printer_id>7</printer_id>", false,
         "Printer with ID = 7 was not found", ""},
        {"job pause", "XmlJobPause", P1 + "<job_id>5</job_id>", false, NotOpened, ""},
        {"job resume", "XmlJobResume", P1 + "<job_id>5</job_id>", false, NotOpened, ""},
        {"job restart", "XmlJobRestart", P1 + "<job_id>5</job_id>", false, NotOpened, ""},
        {"job cancel", "XmlJobCancel", P1 + "<job_id>5</job_id>", false, NotOpened, ""},
        {"job command on all printers uses the first", "XmlJobCancel",
         "<printer_id>-1</printer_id><job_id>5</job_id>", false, NotOpened, ""},
        {"job command on an unknown printer", "XmlJobCancel", "<printer_id>9</printer_id><job_id>5</job_id>",
         false, "Printer with ID = 9 was not found", ""},
        {"pause printer", "XmlPausePrinter", P1, false, NotOpened, ""},
        {"purge queue", "XmlPurgeQueue", P1, false, NotOpened, ""},
        {"delete a printer that is not monitored", "XmlDelPrinter", "<printer_id>99</printer_id>", false,
         "Printer with ID = 99 was not found", ""},
        {"the list lock was released", "XmlEnumMonPrinters", "", true, "",
         MonPrinter(1, "Office", "2", "0.0002", "0", "0") +
             MonPrinter(2, "Office &amp; Co", "2", "0.0002", "0", "0")},
        {"delete printer 2", "XmlDelPrinter", "<printer_id>2</printer_id>", true, "", ""},
        {"printer 2 is gone", "XmlEnumMonPrinters", "", true, "",
         MonPrinter(1, "Office", "2", "0.0002", "0", "0")},
        {"a missing name is refused", "XmlAddPrinter", "", false, "No printer name was given", ""},
        {"an empty name is refused", "XmlAddPrinter", "<printer></printer>", false,
         "No printer name was given", ""},
        {"a name already monitored", "XmlAddPrinter", "<printer>Office</printer>", false,
         "The printer \"Office\" is already monitored", ""},
        {"in another letter case", "XmlAddPrinter", "<printer>oFFICE</printer>", false,
         "The printer \"Office\" is already monitored", ""},
        {"a name that was monitored and removed", "XmlAddPrinter", "<printer>office &amp; co</printer>", true,
         "", ""},
        {"identifiers are not reused, nothing added twice", "XmlEnumMonPrinters", "", true, "",
         MonPrinter(1, "Office", "2", "0.0002", "0", "0") +
             MonPrinter(3, "office &amp; co", "0", "0", "0", "0")},
        {"rates for the round trip", "XmlSetChargingOptions", P1 + "<basecost>0.12346</basecost>", true, "",
         ""},
    };
    // Checks each case, in the order listed, against the reply to its command.
    RunCommandCases(*Program, Cases);

    // Printers and rates come back from the database after a restart.
    ASSERT_TRUE(Program->Stop()) << Program->Output();
    // Started again on the same data folder, so the listing below shows what the first run stored.
    Program->Start();
    // Printer 1 now shows base cost 0.1235 and colour cost 0, not 2 and 0.0002. The last set
    // before the restart named only the base cost, and its other rates were read as 0. Printer 3
    // keeps its ID and the spelling it was added with.
    RunCommandCases(*Program, {{"after a restart", "XmlEnumMonPrinters", "", true, "",
                                MonPrinter(1, "Office", "0.1235", "0", "0", "0") +
                                    MonPrinter(3, "office &amp; co", "0", "0", "0", "0")}});
}

}  // namespace
