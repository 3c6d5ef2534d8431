// The pane's File and Edit commands that open the managers and the settings
// and maintenance dialogs, and the requests the pane sends after them.
#include <QAction>

#include "CommonFormat.h"
#include "DatabaseCleanupForm.h"
#include "EventLogViewForm.h"
#include "HistoryViews.h"
#include "ManagerForms.h"
#include "Messages.h"
#include "OptionsDialogForm.h"
#include "PaneForm.h"
#include "PaneSetup.h"

namespace {

void Options(TPaneForm& APane) {
    TServiceConfig config = APane.Config();
    const auto Submit = [&APane](const TServiceConfig& Entered, TBaseDialogForm::TReply Reply) {
        APane.Session().SetSettings(Entered, [Reply](bool Accepted) { Reply(Accepted); });
    };
    if (!TOptionsDialogForm::Execute(&APane, config, Submit) || APane.Closing()) return;
    APane.Config() = config;
    // The open connection keeps the password it was made with; the
    // remembered one follows the new password.
    TConnParams& params = APane.MutableConnParams();
    if (params.Password != config.AccessPassword) {
        params.SavePassword = config.AccessPassword.empty();
        params.Password = config.AccessPassword;
    }
}

void DatabaseMaintenance(TPaneForm& APane) {
    int32_t printerID = AllPrinters;
    TDateTime date = 0;
    if (!TDatabaseCleanupForm::Execute(&APane, APane.PrinterEntries(), printerID, date) || APane.Closing())
        return;
    // Nothing goes without a question that says what goes.
    APane.Session().JobsUpTo(printerID, date, [&APane, printerID, date](int64_t Jobs) {
        if (APane.Closing()) return;
        std::string Printer = "all printers";
        for (const TPrinterEntry* Entry : APane.PrinterEntries())
            if (printerID != AllPrinters && Entry->PrinterID() == printerID) Printer = Entry->PrinterName();
        const std::string Range = " printed up to and including " + FormatDisplayDate(date);
        if (Jobs == 0) {
            ShowInfoBox("No jobs of " + Printer + Range + ".");
            return;
        }
        if (!AskOKCancel("Delete " + (Jobs == 1 ? std::string("1 job") : std::to_string(Jobs) + " jobs") +
                         " of " + Printer + Range + "?") ||
            APane.Closing())
            return;
        APane.Session().CleanupDatabase(printerID, date, [&APane, printerID](bool) {
            const TPrinterEntry* selected = APane.SelectedPrinter();
            if (printerID == AllPrinters || (selected && selected->PrinterID() == printerID))
                THistoryViews::Of(APane).LoadHistory();
        });
    });
}

void EventLog(TPaneForm& APane) {
    THistoryViews& views = THistoryViews::Of(APane);
    bool oldestFirst = views.ShowOldestFirst();
    bool errorsOnly = views.ShowErrorsOnly();
    TEventLogViewForm::Execute(&APane, APane.Session(), oldestFirst, errorsOnly);
    views.SetShowOldestFirst(oldestFirst);
    views.SetShowErrorsOnly(errorsOnly);
}

}  // namespace

void AddManagerCommands(TPaneSetup& Setup) {
    Setup.Handlers[pcReportManager] = [](TPaneForm& APane) {
        TReportManagerForm::Invoke(&APane, APane.Session(), APane.PrinterEntries());
    };
    Setup.Handlers[pcAlertManager] = [](TPaneForm& APane) {
        TAlertManagerForm::Invoke(&APane, APane.Session(), APane.PrinterEntries());
    };
    Setup.Handlers[pcScheduleManager] = [](TPaneForm& APane) {
        TScheduleManagerForm::Invoke(&APane, APane.Session());
    };
    Setup.Handlers[pcOptions] = Options;
    Setup.Handlers[pcDatabaseMaintenance] = DatabaseMaintenance;
    Setup.Handlers[pcEventLog] = EventLog;
}
