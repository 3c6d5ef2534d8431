/*
 * Fills a TPaneSetup with the handlers, and one enabler, for the pane's manager, settings,
 * maintenance and event-log commands. Each handler opens its modal window with the pane's session
 * and, where needed, its printers. The settings and maintenance handlers also send service
 * requests and act on their answers.
 */
#include "ManagerCommands.h"

// The pane's File and Edit commands that open the managers (reports, alerts,
// schedules, quotas), the accounts and quota status windows, the settings
// and maintenance dialogs, and the requests the pane sends after them.
#include <QAction>

#include "AccountsForm.h"
#include "AlertManagerForm.h"
#include "CommonFormat.h"
#include "DatabaseCleanupForm.h"
#include "EventLogViewForm.h"
#include "HistoryViews.h"
#include "Messages.h"
#include "OptionsDialogForm.h"
#include "PaneForm.h"
#include "PaneSetup.h"
#include "PrinterEntry.h"
#include "QuotaManagerForm.h"
#include "QuotaStatusForm.h"
#include "ReportManagerForm.h"
#include "ScheduleManagerForm.h"
#include "SiteViewForm.h"

namespace {

void Options(TPaneForm& APane) {
    TServiceConfig Config = APane.Config();
    // The dialog submits through SetSettings and waits for the service's answer; Reply passes on
    // whether the service accepted it.
    const auto Submit = [&APane](const TServiceConfig& Entered, TBaseDialogForm::TReply Reply) {
        APane.Session().SetSettings(Entered, [Reply](bool Accepted) { Reply(Accepted); });
    };
    // The pane's config is replaced only on OK, and only while the pane stays open.
    if (!TOptionsDialogForm::Execute(&APane, Config, Submit) || APane.Closing()) return;
    APane.Config() = Config;
    // The open connection keeps the password it was made with; the
    // remembered one follows the new password.
    TConnParams& Params = APane.MutableConnParams();
    if (Params.Password != Config.AccessPassword) {
        // A changed password overwrites the remembered one; SavePassword becomes true only when
        // the new password is empty.
        Params.SavePassword = Config.AccessPassword.empty();
        Params.Password = Config.AccessPassword;
    }
}

void DatabaseMaintenance(TPaneForm& APane) {
    // The defaults are every printer and a zero date, until the dialog sets them.
    int32_t PrinterID = AllPrinters;
    TDateTime Date = 0;
    if (!TDatabaseCleanupForm::Execute(&APane, APane.PrinterEntries(), PrinterID, Date) || APane.Closing())
        return;
    // Nothing goes without a question that says what goes.
    APane.Session().JobsUpTo(PrinterID, Date, [&APane, PrinterID, Date](int64_t Jobs) {
        if (APane.Closing()) return;
        std::string Printer = "all printers";
        for (const TPrinterEntry* Entry : APane.PrinterEntries())
            if (PrinterID != AllPrinters && Entry->PrinterID() == PrinterID) Printer = Entry->PrinterName();
        const std::string Range = " printed up to and including " + FormatDisplayDate(Date);
        if (Jobs == 0) {
            ShowInfoBox("No jobs of " + Printer + Range + ".");
            return;
        }
        // For 3 jobs of all printers this asks "Delete 3 jobs of all printers printed up to and
        // including <date>?"; for one job it says "1 job".
        if (!AskOKCancel("Delete " + (Jobs == 1 ? std::string("1 job") : std::to_string(Jobs) + " jobs") +
                         " of " + Printer + Range + "?") ||
            APane.Closing())
            return;
        APane.Session().CleanupDatabase(PrinterID, Date, [&APane, PrinterID](bool) {
            const TPrinterEntry* Selected = APane.SelectedPrinter();
            // History is reloaded only when the cleanup could have touched it: all printers, or
            // the printer currently selected.
            if (PrinterID == AllPrinters || (Selected && Selected->PrinterID() == PrinterID))
                THistoryViews::Of(APane).LoadHistory();
        });
    });
}

void EventLog(TPaneForm& APane) {
    THistoryViews& Views = THistoryViews::Of(APane);
    // The viewer edits the history views' two flags in place, and they are stored back when it
    // closes.
    bool OldestFirst = Views.ShowOldestFirst();
    bool ErrorsOnly = Views.ShowErrorsOnly();
    TEventLogViewForm::Execute(&APane, APane.Session(), OldestFirst, ErrorsOnly);
    Views.SetShowOldestFirst(OldestFirst);
    Views.SetShowErrorsOnly(ErrorsOnly);
}

}  // namespace

void AddManagerCommands(TPaneSetup& Setup) {
    // Handlers are keyed by pane command; each manager's Invoke runs a modal window that lives
    // only for the call.
    Setup.Handlers[pcReportManager] = [](TPaneForm& APane) {
        TReportManagerForm::Invoke(&APane, APane.Session(), APane.PrinterEntries());
    };
    Setup.Handlers[pcAlertManager] = [](TPaneForm& APane) {
        TAlertManagerForm::Invoke(&APane, APane.Session(), APane.PrinterEntries());
    };
    Setup.Handlers[pcScheduleManager] = [](TPaneForm& APane) {
        TScheduleManagerForm::Invoke(&APane, APane.Session());
    };
    Setup.Handlers[pcQuotaManager] = [](TPaneForm& Pane) {
        TQuotaManagerForm::Invoke(&Pane, Pane.Session(), Pane.PrinterEntries());
    };
    Setup.Handlers[pcAccounts] = [](TPaneForm& Pane) {
        TAccountsForm::Invoke(&Pane, Pane.Session(), Pane.PrinterEntries());
    };
    Setup.Handlers[pcQuotaStatus] = [](TPaneForm& Pane) {
        TQuotaStatusForm::Invoke(&Pane, Pane.Session(), Pane.PrinterEntries());
    };
    Setup.Handlers[pcSiteView] = [](TPaneForm& Pane) { TSiteViewForm::Invoke(&Pane, Pane.Session()); };
    // Only a service with a central store has a site to show.
    Setup.Enablers[pcSiteView] = [](TPaneForm& Pane) { return !Pane.Config().CentralStore.empty(); };
    Setup.Handlers[pcOptions] = Options;
    Setup.Handlers[pcDatabaseMaintenance] = DatabaseMaintenance;
    Setup.Handlers[pcEventLog] = EventLog;
}
