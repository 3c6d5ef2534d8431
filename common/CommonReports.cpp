#include "CommonReports.h"

std::string ReportPeriodToString(TReportPeriod period) {
    switch (period) {
        case rpAllTime:
            return "All time";
        case rpToday:
            return "Today";
        case rpYesterday:
            return "Yesterday";
        case rpLast7Days:
            return "Last 7 days";
        case rpThisMonth:
            return "This month";
        case rpLastMonth:
            return "Last month";
        case rpThisYear:
            return "This year";
        case rpCustom:
            return "Custom";
    }
    return "";
}

std::string ReportTypeToString(TReportType type) {
    switch (type) {
        case rtDetailed:
            return "Detailed";
        case rtGroupUsers:
            return "Grouped by users";
        case rtGroupComputers:
            return "Grouped by computers";
        case rtGroupPrinters:
            return "Grouped by printers";
    }
    return "";
}

int RowsLimitToCount(TRowsLimit limit) {
    switch (limit) {
        case rlTen:
            return 10;
        case rlTwentyFive:
            return 25;
        case rlFifty:
            return 50;
        case rlOneHundred:
            return 100;
        case rlFiveHundred:
            return 500;
        case rlNoLimit:
            break;
    }
    return -1;
}

std::string RowsLimitToString(TRowsLimit limit) {
    int count = RowsLimitToCount(limit);
    return count < 0 ? "All records" : "Top " + std::to_string(count);
}

std::unique_ptr<IReportWriter> CreateReportWriter(TReportFormat format, std::ostream& output) {
    switch (format) {
        case rfCSV:
            return std::make_unique<TCSVReportWriter>(output);
        case rfHTML:
            return std::make_unique<THTMLReportWriter>(output);
    }
    throw EWarningError("Unknown report format " + std::to_string(static_cast<int>(format)));
}

void TCommonReportItem::AssignDefinition(const TCommonReportItem& source) {
    FItemID = source.FItemID;
    FItemName = source.FItemName;
    FPrinterID = source.FPrinterID;
    FReportPeriod = source.FReportPeriod;
    FReportType = source.FReportType;
    FCustomDateTo = source.FCustomDateTo;
    FCustomDateFrom = source.FCustomDateFrom;
    FNotGrouped = source.FNotGrouped;
    FSortType = source.FSortType;
    FRowsLimit = source.FRowsLimit;
}

std::string TCommonReportItem::GetGroupFieldCaption() const {
    switch (FReportType) {
        case rtGroupUsers:
            return "User Name";
        case rtGroupComputers:
            return "Computer Name";
        case rtGroupPrinters:
            return "Printer Name";
        case rtDetailed:
            break;
    }
    return "";
}

void TCommonReportItem::UpdateDates() { UpdateDates(Today()); }

void TCommonReportItem::UpdateDates(TDateTime now) {
    const TDateTime today = DateOf(now);
    const TDateTimeFields t = DecodeDateTime(today);
    switch (FReportPeriod) {
        case rpAllTime:
            FCustomDateFrom = 0;
            FCustomDateTo = today;
            break;
        case rpToday:
            FCustomDateFrom = today;
            FCustomDateTo = today;
            break;
        case rpYesterday:
            FCustomDateFrom = today - 1;
            FCustomDateTo = today - 1;
            break;
        case rpLast7Days:
            FCustomDateFrom = today - 7;
            FCustomDateTo = today;
            break;
        case rpThisMonth:
            FCustomDateFrom = EncodeDate(t.Year, t.Month, 1);
            FCustomDateTo = today;
            break;
        case rpLastMonth: {
            const int year = t.Month == 1 ? t.Year - 1 : t.Year;
            const int month = t.Month == 1 ? 12 : t.Month - 1;
            FCustomDateFrom = EncodeDate(year, month, 1);
            FCustomDateTo = EncodeDateTime({year, month, DaysInMonth(year, month), 23, 59, 59, 999});
            break;
        }
        case rpThisYear:
            FCustomDateFrom = EncodeDate(t.Year, 1, 1);
            FCustomDateTo = today;
            break;
        case rpCustom:
            break;
    }
}

void TCommonReportItem::Execute(TReportFormat format, std::ostream& output) {
    Execute(format, output, Now());
}

void TCommonReportItem::Execute(TReportFormat format, std::ostream& output, TDateTime today) {
    UpdateDates(today);
    TBasePrinter allPrinters(TPrinterInfo{AllPrinters, "All printers", {}});
    // Released on every path; the HTML writer closes what is still open.
    std::unique_ptr<IReportWriter> writer = CreateReportWriter(format, output);
    writer->WriteHeader();
    if (FReportType == rtGroupPrinters) {
        QueryGrouped(allPrinters, *writer);
    } else if (FNotGrouped) {
        if (FReportType == rtDetailed)
            QueryDetailed(allPrinters, *writer);
        else if (FReportType == rtGroupUsers || FReportType == rtGroupComputers)
            QueryGrouped(allPrinters, *writer);
    } else {
        TBasePrinterList printers;
        GetPrinterList(printers);
        for (int i = 0; i < printers.Count(); ++i) {
            const TBasePrinter& printer = printers.Items(i);
            if (FPrinterID != AllPrinters && FPrinterID != printer.PrinterID()) continue;
            if (FReportType == rtDetailed)
                QueryDetailed(printer, *writer);
            else if (FReportType == rtGroupUsers || FReportType == rtGroupComputers)
                QueryGrouped(printer, *writer);
        }
    }
    writer->WriteFooter();
}

void TCommonReportItem::WriteDetailedSection(const TBasePrinter& printer, IReportWriter& writer,
                                             TBaseHistoryList& list) {
    writer.NewGroup(printer.PrinterName());
    writer.AddHeadings({"User", "Computer", "Document", "Pages", "Copies", "Total", "Cost", "Type", "Date",
                        ViewSizeHeading(CurrentViewSizeFormat())});
    for (int i = 0; i < list.Count(); ++i) {
        const TBaseHistoryItem& job = list.Items(i);
        writer.NewRow();
        writer.AddString(job.UserName());
        writer.AddString(job.CompName());
        writer.AddString(job.DocumentTitle());
        writer.AddInteger(job.PageCount());
        writer.AddInteger(job.Copies());
        writer.AddInteger(job.TotalPageCount());
        writer.AddCurrency(job.Cost());
        writer.AddString(job.TypeAsString());
        writer.AddDateTime(job.PrintDate());
        writer.AddString(job.SizeAsString());
        writer.EndRow();
    }
    list.InsertTotals();
    const TBaseHistoryItem& total = list.Items(list.Count() - 1);
    writer.NewTotal();
    writer.AddString("Total");
    for (int i = 0; i < 4; ++i) writer.AddString("");
    writer.AddInteger(total.TotalPageCount());
    writer.AddCurrency(total.Cost());
    writer.AddString(total.TypeAsString());
    writer.AddString("");
    writer.AddString("");
    writer.EndTotal();
    writer.EndGroup();
}

void TCommonReportItem::WriteGroupedSection(const TBasePrinter& printer, IReportWriter& writer,
                                            TGroupedUsageItemList& list) {
    std::string caption = printer.PrinterName();
    if (FRowsLimit != rlNoLimit) caption += " (" + GetRowsLimitString() + ")";
    writer.NewGroup(caption);
    writer.AddHeadings({GetGroupFieldCaption(), "Jobs", "Colour", "Duplex", "Pages", "Cost"});
    auto writeCells = [&writer](const TGroupedUsageItem& row) {
        writer.AddString(row.GroupField());
        writer.AddInteger(row.Jobs());
        writer.AddInteger(row.Color());
        writer.AddInteger(row.Duplex());
        writer.AddInteger(row.Pages());
        writer.AddCurrency(row.Cost());
    };
    for (int i = 0; i < list.Count(); ++i) {
        writer.NewRow();
        writeCells(list.Items(i));
        writer.EndRow();
    }
    list.InsertTotals();
    writer.NewTotal();
    writeCells(list.Items(list.Count() - 1));
    writer.EndTotal();
    writer.EndGroup();
}

TReportRecord TCommonReportItem::Record() const {
    TReportRecord Record;
    Record.ID = FItemID;
    Record.Name = FItemName;
    Record.DateFrom = FCustomDateFrom;
    Record.DateTo = FCustomDateTo;
    Record.Type = FReportType;
    Record.Period = FReportPeriod;
    Record.Ungrouped = FNotGrouped;
    Record.Sort = FSortType;
    Record.Rows = FRowsLimit;
    Record.PrinterID = FPrinterID;
    return Record;
}
