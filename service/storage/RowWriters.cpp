/*
 * Writes the console's printer, report, alert and schedule rows through RunStatement, which takes
 * the SQL text and a lambda that binds its parameters. The three Bind functions fill a
 * definition's columns by position, in the order that both the INSERT text and the UPDATE text
 * list them. WriteRow pairs one of these Bind functions with a text, and for an UPDATE it also
 * binds the row's ID at the index after the last column. A printer ID of AllPrinters is written as
 * NULL in report and alert rows.
 */
#include "RowWriters.h"

#include <string>

#include "SQLiteDB.h"
#include "StatementGuard.h"

namespace {

// AllPrinters is written as NULL and any other ID as its number, so a stored NULL means every
// printer.
void BindPrinterID(TSQLiteDBEx& DB, int Index, int PrinterID) {
    if (PrinterID == AllPrinters)
        DB.ParamSetNull(Index);
    else
        DB.SetParamAsInt(Index, PrinterID);
}

// Positions 1 to 11 match the column lists of both report texts, which leaves 12 for the ID in
// UpdateReportRow.
void BindReport(TSQLiteDBEx& DB, const TReportRecord& Row) {
    DB.SetParamAsString(1, Row.Name);
    DB.SetParamAsDate(2, Row.DateFrom);
    DB.SetParamAsDate(3, Row.DateTo);
    DB.SetParamAsInt(4, Row.Type);
    DB.SetParamAsInt(5, Row.Period);
    DB.SetParamAsBool(6, Row.Ungrouped);
    DB.SetParamAsInt(7, Row.Sort);
    DB.SetParamAsInt(8, Row.Rows);
    BindPrinterID(DB, 9, Row.PrinterID);
    DB.SetParamAsBool(10, Row.Chart);
    DB.SetParamAsBool(11, Row.Site);
}

// There are six columns, so UpdateAlertRow binds the ID at 7.
void BindAlert(TSQLiteDBEx& DB, const TAlertRecord& Row) {
    DB.SetParamAsString(1, Row.Name);
    DB.SetParamAsInt(2, Row.Type);
    DB.SetParamAsString(3, Row.Value);
    DB.SetParamAsInt(4, Row.Action);
    DB.SetParamAsString(5, Row.Target);
    BindPrinterID(DB, 6, Row.PrinterID);
}

// There are eight columns, so UpdateScheduleRow binds the ID at 9. Due is bound with its time of
// day, while report dates are bound as whole dates.
void BindSchedule(TSQLiteDBEx& DB, const TScheduleRecord& Row) {
    DB.SetParamAsString(1, Row.Name);
    DB.SetParamAsInt(2, Row.Frequency);
    DB.SetParamAsInt(3, Row.TargetType);
    DB.SetParamAsInt(4, Row.Format);
    DB.SetParamAsString(5, Row.Target);
    DB.SetParamAsInt(6, Row.Offset);
    DB.SetParamAsInt(7, Row.ReportID);
    DB.SetParamAsDateTime(8, Row.Due);
}

// Writes one row of a table: Bind fills the row's fields, and an UPDATE also
// gets the row's ID at IDIndex (0: an INSERT, no ID).
template <class TRow>
void WriteRow(TSQLiteDBEx& DB, const std::string& SQL, void (*Bind)(TSQLiteDBEx&, const TRow&),
              const TRow& Row, int IDIndex = 0) {
    RunStatement(DB, SQL, [&] {
        // The row's fields are bound first and the ID after them, so IDIndex must be the index
        // after the row's last column.
        Bind(DB, Row);
        if (IDIndex != 0) DB.SetParamAsInt(IDIndex, Row.ID);
    });
}

}  // namespace

void DeleteRow(TSQLiteDBEx& DB, const char* Table, int ID) {
    RunStatement(DB, std::string("DELETE FROM ") + Table + " WHERE ID = ?", [&] { DB.SetParamAsInt(1, ID); });
}

int32_t InsertPrinterRow(TSQLiteDBEx& DB, const std::string& Name) {
    // The lock spans both the insert and the read of the last row ID. The last row ID belongs to
    // the connection, and another thread writing between the two calls would change it.
    TLockGuard<TSQLiteDBEx> Lock(DB);
    RunStatement(DB, "INSERT INTO PRINTER (PRINTER_NAME) VALUES (?)", [&] { DB.SetParamAsString(1, Name); });
    return static_cast<int32_t>(DB.LastInsertRowId());
}

void UpdatePrinterCosts(TSQLiteDBEx& DB, int PrinterID, const TCosts& Costs) {
    // Without a WHERE clause the update sets the rates of every printer, and parameter 5 exists
    // only when there is a WHERE clause.
    std::string SQL = "UPDATE PRINTER SET BASE_COST = ?, COLOR_COST = ?, LARGE_COST = ?, DUPLEX_COST = ?";
    if (PrinterID != AllPrinters) SQL += " WHERE ID = ?";
    RunStatement(DB, SQL, [&] {
        // Rates are stored as floating-point amounts in whole currency units, not as raw currency
        // values.
        DB.SetParamAsDouble(1, Costs.BaseCost.ToDouble());
        DB.SetParamAsDouble(2, Costs.ColorCost.ToDouble());
        DB.SetParamAsDouble(3, Costs.LargeCost.ToDouble());
        DB.SetParamAsDouble(4, Costs.DuplexCost.ToDouble());
        if (PrinterID != AllPrinters) DB.SetParamAsInt(5, PrinterID);
    });
}

void InsertReportRow(TSQLiteDBEx& DB, const TReportRecord& Row) {
    WriteRow(
        DB,
        JoinLines({"INSERT INTO REPORT", "(NAME, CUSTOM_DATE_FROM, CUSTOM_DATE_TO, TYPE, PERIOD, UNGROUPED, ",
                   "SORT, ROWS, PRINTER_ID, CHART, SITE)", "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"}),
        BindReport, Row);
}

void UpdateReportRow(TSQLiteDBEx& DB, const TReportRecord& Row) {
    WriteRow(DB,
             JoinLines({"UPDATE REPORT", "SET NAME = ?, CUSTOM_DATE_FROM = ?, CUSTOM_DATE_TO = ?, TYPE = ?,",
                        "PERIOD = ?, UNGROUPED = ?, SORT = ?, ROWS = ?, PRINTER_ID = ?, CHART = ?, SITE = ?",
                        "WHERE ID = ?"}),
             BindReport, Row, 12);
}

void InsertAlertRow(TSQLiteDBEx& DB, const TAlertRecord& Row) {
    WriteRow(DB,
             JoinLines({"INSERT INTO ALERT", "(NAME, TYPE, VALUE, ACTION, TARGET, PRINTER_ID)",
                        "VALUES (?, ?, ?, ?, ?, ?)"}),
             BindAlert, Row);
}

void UpdateAlertRow(TSQLiteDBEx& DB, const TAlertRecord& Row) {
    WriteRow(DB,
             JoinLines({"UPDATE ALERT", "SET NAME = ?, TYPE = ?, VALUE = ?, ACTION = ?, TARGET = ?,",
                        "PRINTER_ID = ? WHERE ID = ?"}),
             BindAlert, Row, 7);
}

void InsertScheduleRow(TSQLiteDBEx& DB, const TScheduleRecord& Row) {
    WriteRow(
        DB,
        JoinLines({"INSERT INTO SCHEDULE", "(NAME, FREQUENCY, TYPE, FORMAT, TARGET, OFFSET, REPORT_ID, DUE)",
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"}),
        BindSchedule, Row);
}

void UpdateScheduleRow(TSQLiteDBEx& DB, const TScheduleRecord& Row) {
    WriteRow(DB,
             JoinLines({"UPDATE SCHEDULE", "SET NAME = ?, FREQUENCY = ?, TYPE = ?, FORMAT = ?,",
                        "TARGET = ?, OFFSET = ?, REPORT_ID = ?, DUE = ?", "WHERE ID = ?"}),
             BindSchedule, Row, 9);
}
