#include <gtest/gtest.h>

#include "CommonAlerts.h"

TEST(CommonAlertsItem, TypesActionsAndWhetherTheValueIsANumber) {
    struct Case {
        TAlertType type;
        const char* text;
        bool integer;
    } cases[] = {{atTitleText, "Title contains", false},       {atPageCount, "Page count exceeds", true},
                 {atQueueTime, "Queue time exceeds", true},    {atSpecUser, "Submitted by user", false},
                 {atSpecComp, "Submitted by computer", false}, {static_cast<TAlertType>(5), "", false}};
    TCommonAlertItem alert;
    for (const auto& c : cases) {
        alert.SetAlertType(c.type);
        EXPECT_EQ(alert.AlertTypeAsString(), c.text);
        EXPECT_EQ(alert.IsIntegerValue(), c.integer) << c.text;
    }
    struct Action {
        TAlertAction action;
        const char* text;
    } actions[] = {{aaEmail, "Email"},
                   {aaExecApp, "Launch"},
                   {aaCancelJob, "Cancel job"},
                   {static_cast<TAlertAction>(3), ""}};
    for (const auto& a : actions) {
        alert.SetAlertAction(a.action);
        EXPECT_EQ(alert.AlertActionAsString(), a.text);
    }
}

TEST(CommonAlertsItem, ValueIsKeptAsText) {
    TCommonAlertItem alert;
    alert.SetAlertValue(int64_t{250});
    EXPECT_EQ(alert.AlertValue(), "250");
    EXPECT_EQ(alert.AlertValueAsString(), "250");
    alert.SetAlertValue(int64_t{-3});
    EXPECT_EQ(alert.AlertValueAsString(), "-3");
    alert.SetAlertValue("secret, confidential");
    EXPECT_EQ(alert.AlertValueAsString(), "secret, confidential");
}

TEST(CommonAlertsItem, NewAlertWatchesAllPrintersAndAssignCopiesEverything) {
    TCommonAlertItem source;
    EXPECT_EQ(source.PrinterID(), AllPrinters);
    source.SetItemID(12);
    source.SetItemName("Big jobs");
    source.SetPrinterID(3);
    source.SetAlertType(atPageCount);
    source.SetAlertValue(int64_t{100});
    source.SetAlertAction(aaExecApp);
    source.SetAlertTarget("/usr/local/bin/notify");
    TCommonAlertItemList list;
    list.AddNew().AssignDefinition(source);
    const TCommonAlertItem& copy = list.Items(0);
    EXPECT_EQ(copy.ItemID(), 12);
    EXPECT_EQ(copy.ItemName(), "Big jobs");
    EXPECT_EQ(copy.PrinterID(), 3);
    EXPECT_EQ(copy.AlertType(), atPageCount);
    EXPECT_EQ(copy.AlertValue(), "100");
    EXPECT_EQ(copy.AlertAction(), aaExecApp);
    EXPECT_EQ(copy.AlertTarget(), "/usr/local/bin/notify");
}

TEST(CommonAlertsInfo, ControlInfoSetsHandleAndJobTogether) {
    TCommonAlertInfo info;
    info.SetControlInfo(0xABCDu, 42);
    info.SetPageCount(7);
    info.SetDocTitle("report.pdf");
    EXPECT_EQ(info.PrinterHandle(), 0xABCDu);
    EXPECT_EQ(info.JobId(), 42u);
    EXPECT_EQ(info.PageCount(), 7);
    EXPECT_EQ(info.DocTitle(), "report.pdf");
}
