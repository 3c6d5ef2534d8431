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
    explicit TFormatScope(const TFormatSettings& ASettings) : FSaved(GetFormatSettings()) {
        SetFormatSettings(ASettings);
    }
    ~TFormatScope() { SetFormatSettings(FSaved); }
    TFormatScope(const TFormatScope&) = delete;
    TFormatScope& operator=(const TFormatScope&) = delete;

private:
    TFormatSettings FSaved;
};

struct TJob {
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
    int64_t CostRaw;
    int32_t PrinterID;
};

inline std::unique_ptr<TBaseHistoryItem> MakeJob(const TJob& J) {
    auto item = std::make_unique<TBaseHistoryItem>();
    item->SetID(J.ID);
    item->SetUserName(J.User);
    item->SetCompName(J.Comp);
    item->SetDocumentTitle(J.Title);
    item->SetPrintDate(J.Date);
    item->SetPageCount(J.Pages);
    item->SetCopies(J.Copies);
    item->SetColor(J.Color);
    item->SetDuplex(J.Duplex);
    item->SetPageWidth(J.Width);
    item->SetPageHeight(J.Height);
    item->SetCost(TCurrency::FromRaw(J.CostRaw));
    item->SetPrinterID(J.PrinterID);
    return item;
}

inline std::unique_ptr<TGroupedUsageItem> MakeUsage(const std::string& AGroup, int AJobs, int AColor,
                                                    int ADuplex, int APages, int64_t ACostRaw) {
    auto item = std::make_unique<TGroupedUsageItem>();
    item->SetGroupField(AGroup);
    item->SetJobs(AJobs);
    item->SetColor(AColor);
    item->SetDuplex(ADuplex);
    item->SetPages(APages);
    item->SetCost(TCurrency::FromRaw(ACostRaw));
    return item;
}

}  // namespace guitest
