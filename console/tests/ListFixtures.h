/*
 * Builds test rows and installs a fixed regional convention for the list-model tests. FixedFormat
 * returns the convention shared with the common tests, and TFormatScope swaps it in for one scope
 * and then puts back whatever was in force before. TJob holds one history job's fields with
 * defaults, so a test can brace-initialise only the leading fields it cares about. MakeJob turns a
 * TJob into an owned TBaseHistoryItem, and MakeUsage builds one grouped usage row from its counts
 * and raw cost.
 */
#pragma once
// Small row fixtures and a fixed regional convention for the list tests.
#include <memory>
#include <string>

#include "../../common/tests/CommonTestSupport.h"
#include "CommonFormat.h"
#include "CommonTypes.h"

namespace guitest {

// Day.month.year, 24-hour time, "$" before the amount, two decimals: the
// same fixed convention as the common tests.
inline TFormatSettings FixedFormat(const std::string& AListSep = ",", const std::string& ADecimalSep = ".") {
    return commontest::Fixed(AListSep, ADecimalSep);
}

// Installs a convention for the life of the object.
class TFormatScope {
public:
    // The current settings are read before the new ones go in. Nested scopes therefore restore in
    // reverse order, ending at the settings that were in force before the first scope.
    explicit TFormatScope(const TFormatSettings& ASettings) : FSaved(GetFormatSettings()) {
        SetFormatSettings(ASettings);
    }
    ~TFormatScope() { SetFormatSettings(FSaved); }
    // Copies are forbidden, because a copy would restore the saved settings a second time when it
    // is destroyed.
    TFormatScope(const TFormatScope&) = delete;
    TFormatScope& operator=(const TFormatScope&) = delete;

private:
    TFormatSettings FSaved;
};

struct TJob {
    // The trailing defaults let tests write {1, "b"} or {12, "a", "", "printing", Date, 1}: one
    // page, one copy, a 210 x 297 page and printer 1 unless given.
    TJob(int32_t AID = 0, std::string AUser = "", std::string AComp = "", std::string ATitle = "",
         TDateTime ADate = 0, int32_t APages = 1, int32_t ACopies = 1, bool AColor = false,
         bool ADuplex = false, int32_t AWidth = 210, int32_t AHeight = 297, int64_t ACostRaw = 0,
         int32_t APrinterID = 1)
        : ID(AID),
          User(std::move(AUser)),
          Comp(std::move(AComp)),
          Title(std::move(ATitle)),
          Date(ADate),
          Pages(APages),
          Copies(ACopies),
          Color(AColor),
          Duplex(ADuplex),
          Width(AWidth),
          Height(AHeight),
          CostRaw(ACostRaw),
          PrinterID(APrinterID) {}
    int32_t ID;
    std::string User, Comp, Title;
    TDateTime Date;
    int32_t Pages, Copies;
    bool Color, Duplex;
    int32_t Width, Height;
    // The value is in raw currency units; the tests show 15000 formatting as $1.50 and -500 as
    // -$0.05.
    int64_t CostRaw;
    int32_t PrinterID;
};

// Copies every TJob field into a new item and hands ownership to the caller, ready to append to a
// model or pass to TopUp.
inline std::unique_ptr<TBaseHistoryItem> MakeJob(const TJob& J) {
    auto Item = std::make_unique<TBaseHistoryItem>();
    Item->SetID(J.ID);
    Item->SetUserName(J.User);
    Item->SetCompName(J.Comp);
    Item->SetDocumentTitle(J.Title);
    Item->SetPrintDate(J.Date);
    Item->SetPageCount(J.Pages);
    Item->SetCopies(J.Copies);
    Item->SetColor(J.Color);
    Item->SetDuplex(J.Duplex);
    Item->SetPageWidth(J.Width);
    Item->SetPageHeight(J.Height);
    Item->SetCost(TCurrency::FromRaw(J.CostRaw));
    Item->SetPrinterID(J.PrinterID);
    return Item;
}

// ACostRaw uses the same raw units as TJob: 25000 formats as $2.50.
inline std::unique_ptr<TGroupedUsageItem> MakeUsage(const std::string& AGroup, int AJobs, int AColor,
                                                    int ADuplex, int APages, int64_t ACostRaw) {
    auto Item = std::make_unique<TGroupedUsageItem>();
    Item->SetGroupField(AGroup);
    Item->SetJobs(AJobs);
    Item->SetColor(AColor);
    Item->SetDuplex(ADuplex);
    Item->SetPages(APages);
    Item->SetCost(TCurrency::FromRaw(ACostRaw));
    return Item;
}

}  // namespace guitest
