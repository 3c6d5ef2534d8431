#pragma once
// The rows the console commands write: monitored printers and their rates,
// report, alert and schedule definitions, and the deletion of any of them.
// Each operation runs one statement under the database lock; everything but
// the fixed table names is bound.
#include <cstdint>
#include <string>

#include "CommonCurrency.h"
#include "CommonDateTime.h"
#include "CommonTypes.h"

class TSQLiteDBEx;

// "DELETE FROM <Table> WHERE ID = ?"; Table is one of the program's own table
// names, never outside input. An unknown identifier changes nothing.
void DeleteRow(TSQLiteDBEx& DB, const char* Table, int ID);

// Inserts a PRINTER row with that name and zero rates; returns its identifier.
// The caller holds the database lock when it needs the identifier to stay
// the last one inserted.
int32_t InsertPrinterRow(TSQLiteDBEx& DB, const std::string& Name);
// Stores the four rates (currency / 10000 as doubles) of one printer, or of
// every printer for AllPrinters. An unknown identifier changes nothing.
void UpdatePrinterCosts(TSQLiteDBEx& DB, int PrinterID, const TCosts& Costs);

// Insert (ID ignored) or update (by ID) one definition row.
void InsertReportRow(TSQLiteDBEx& DB, const TReportRecord& Row);
void UpdateReportRow(TSQLiteDBEx& DB, const TReportRecord& Row);
void InsertAlertRow(TSQLiteDBEx& DB, const TAlertRecord& Row);
void UpdateAlertRow(TSQLiteDBEx& DB, const TAlertRecord& Row);
void InsertScheduleRow(TSQLiteDBEx& DB, const TScheduleRecord& Row);
void UpdateScheduleRow(TSQLiteDBEx& DB, const TScheduleRecord& Row);
