/*
 * Checks the alert item's text for each listed type and action, how its value is kept as text, the
 * defaults of a new item and the full copy made by AssignDefinition. It also checks the control
 * fields of the alert info.
 */
#include <gtest/gtest.h>

#include "CommonAlerts.h"

// One item is reused for every case, so each setter must fully replace the earlier type or action.
// Values outside the listed enumerators (5, 3) must give empty text and a non-integer value.
TEST(CommonAlertsItem, TypesActionsAndWhetherTheValueIsANumber) {
    struct Case {
        TAlertType Type;
        const char* Text;
        bool Integer;
    } Cases[] = {{atTitleText, "Title contains", false},       {atPageCount, "Page count exceeds", true},
                 {atQueueTime, "Queue time exceeds", true},    {atSpecUser, "Submitted by user", false},
                 {atSpecComp, "Submitted by computer", false}, {static_cast<TAlertType>(5), "", false}};
    TCommonAlertItem Alert;
    for (const auto& C : Cases) {
        Alert.SetAlertType(C.Type);
        EXPECT_EQ(Alert.AlertTypeAsString(), C.Text);
        EXPECT_EQ(Alert.IsIntegerValue(), C.Integer) << C.Text;
    }
    struct Action {
        TAlertAction Action;
        const char* Text;
    } Actions[] = {{aaEmail, "Email"},
                   {aaExecApp, "Launch"},
                   {aaCancelJob, "Cancel job"},
                   {static_cast<TAlertAction>(3), ""}};
    for (const auto& A : Actions) {
        Alert.SetAlertAction(A.Action);
        EXPECT_EQ(Alert.AlertActionAsString(), A.Text);
    }
}

// Integer values are stored as decimal text, with negatives keeping their minus sign, and text
// values are stored as given, commas included.
TEST(CommonAlertsItem, ValueIsKeptAsText) {
    TCommonAlertItem Alert;
    Alert.SetAlertValue(int64_t{250});
    EXPECT_EQ(Alert.AlertValue(), "250");
    EXPECT_EQ(Alert.AlertValueAsString(), "250");
    Alert.SetAlertValue(int64_t{-3});
    EXPECT_EQ(Alert.AlertValueAsString(), "-3");
    Alert.SetAlertValue("secret, confidential");
    EXPECT_EQ(Alert.AlertValueAsString(), "secret, confidential");
}

// The copy goes into an item appended by AddNew and is read back at index 0. Each field set on
// Source must therefore arrive, and the printer must differ from the AllPrinters default.
TEST(CommonAlertsItem, NewAlertWatchesAllPrintersAndAssignCopiesEverything) {
    TCommonAlertItem Source;
    EXPECT_EQ(Source.PrinterID(), AllPrinters);
    Source.SetItemID(12);
    Source.SetItemName("Big jobs");
    Source.SetPrinterID(3);
    Source.SetAlertType(atPageCount);
    Source.SetAlertValue(int64_t{100});
    Source.SetAlertAction(aaExecApp);
    Source.SetAlertTarget("/usr/local/bin/notify");
    TCommonAlertItemList List;
    List.AddNew().AssignDefinition(Source);
    const TCommonAlertItem& Copy = List.Items(0);
    EXPECT_EQ(Copy.ItemID(), 12);
    EXPECT_EQ(Copy.ItemName(), "Big jobs");
    EXPECT_EQ(Copy.PrinterID(), 3);
    EXPECT_EQ(Copy.AlertType(), atPageCount);
    EXPECT_EQ(Copy.AlertValue(), "100");
    EXPECT_EQ(Copy.AlertAction(), aaExecApp);
    EXPECT_EQ(Copy.AlertTarget(), "/usr/local/bin/notify");
}

// Handle and job are set by one call and must read back unchanged, together with page count and
// title.
TEST(CommonAlertsInfo, ControlInfoSetsHandleAndJobTogether) {
    TCommonAlertInfo Info;
    Info.SetControlInfo(0xABCDu, 42);
    Info.SetPageCount(7);
    Info.SetDocTitle("report.pdf");
    EXPECT_EQ(Info.PrinterHandle(), 0xABCDu);
    EXPECT_EQ(Info.JobId(), 42u);
    EXPECT_EQ(Info.PageCount(), 7);
    EXPECT_EQ(Info.DocTitle(), "report.pdf");
}
