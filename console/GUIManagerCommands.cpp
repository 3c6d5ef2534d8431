// The pane's File and Edit commands that open the managers and the settings
// and maintenance dialogs, and the requests the pane sends after them.
#include <QAction>

#include "CommonFormat.h"
#include "GUIDatabaseDialog.h"
#include "GUIEventLog.h"
#include "GUIHistoryViews.h"
#include "GUIManagers.h"
#include "GUIMessages.h"
#include "GUIOptionsDialog.h"
#include "GUIPane.h"
#include "GUIPaneTabs.h"

namespace {

void Options(TGUIPaneForm& APane) {
    TCoreConfig config = APane.Config();
    if (!TOptionsDialogForm::Execute(&APane, config) || APane.Closing()) return;
    APane.Config() = config;
    const TSmtpParams& smtp = config.SmtpParams;
    APane.Exec(XmlSetSettings,
               {"accesspassword", "pausequeuedjobs", "displayunfinished", "incprintersnojobs",
                "viewsizeformat", "smtpserver", "smtpfromname", "smtpfromaddr", "smtpauthtype",
                "smtpconntype", "smtpusername", "smtppassword"},
               {config.AccessPassword, config.PauseQueuedJobs, config.DisplayUnfinishedJobs,
                config.IncludePrintersNoJobs, int32_t{config.ViewSizeFormat}, smtp.SmtpServer,
                smtp.SmtpFromName, smtp.SmtpFromAddr, int32_t{smtp.SmtpAuthType}, int32_t{smtp.SmtpConnType},
                smtp.SmtpUserName, smtp.SmtpPassword});
    // The open connection keeps the password it was made with; the
    // remembered one follows the new password.
    TConnParams& params = APane.MutableConnParams();
    if (params.Password != config.AccessPassword) {
        params.SavePassword = config.AccessPassword.empty();
        params.Password = config.AccessPassword;
    }
}

// The jobs of a printer (or all) printed up to and including a day, as the
// usage lists count them.
int64_t JobsUpTo(TGUIPaneForm& Pane, int32_t PrinterID, TDateTime Date) {
    // The first day the service's date filter takes: a range from it has no lower end.
    constexpr TDateTime FirstDay = 1;
    Pane.Exec(XmlSelGroupedUsage, {"printer_id", "rows", "type", "sort", "date_from", "date_to"},
              {PrinterID, int32_t{-1}, uint8_t(ukUsers), uint8_t{stPages}, TArgDateTime{FirstDay},
               TArgDateTime{Date}});
    int64_t Jobs = 0;
    ForEachItem(Pane.Client(), [&](TCommandReader& Reader) { Jobs += Reader.ReadInteger("jobs"); });
    return Jobs;
}

void DatabaseMaintenance(TGUIPaneForm& APane) {
    int32_t printerID = AllPrinters;
    TDateTime date = 0;
    if (!TDatabaseCleanupForm::Execute(&APane, APane.PrinterEntries(), printerID, date) || APane.Closing())
        return;
    // Nothing goes without a question that says what goes.
    const int64_t Jobs = JobsUpTo(APane, printerID, date);
    std::string Printer = "all printers";
    for (const TGUIPrinter* Entry : APane.PrinterEntries())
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
    APane.Exec(XmlCleanupDatabase, {"printer_id", "date"}, {printerID, TArgDateTime{date}});
    const TGUIPrinter* selected = APane.SelectedPrinter();
    if (printerID == AllPrinters || (selected && selected->PrinterID() == printerID))
        THistoryViews::Of(APane).LoadHistory();
}

void EventLog(TGUIPaneForm& APane) {
    THistoryViews& views = THistoryViews::Of(APane);
    bool oldestFirst = views.ShowOldestFirst();
    bool errorsOnly = views.ShowErrorsOnly();
    TEventLogViewForm::Execute(&APane, APane.Client(), oldestFirst, errorsOnly);
    views.SetShowOldestFirst(oldestFirst);
    views.SetShowErrorsOnly(errorsOnly);
}

}  // namespace

void InstallManagers() {
    SetPaneCommandHandler(pcReportManager, [](TGUIPaneForm& APane) {
        TReportManagerForm::Invoke(&APane, APane.Client(), APane.PrinterEntries());
    });
    SetPaneCommandHandler(pcAlertManager, [](TGUIPaneForm& APane) {
        TAlertManagerForm::Invoke(&APane, APane.Client(), APane.PrinterEntries());
    });
    SetPaneCommandHandler(pcScheduleManager,
                          [](TGUIPaneForm& APane) { TScheduleManagerForm::Invoke(&APane, APane.Client()); });
    SetPaneCommandHandler(pcOptions, Options);
    SetPaneCommandHandler(pcDatabaseMaintenance, DatabaseMaintenance);
    SetPaneCommandHandler(pcEventLog, EventLog);
}
