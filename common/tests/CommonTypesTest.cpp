#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CommonTypes.h"

namespace {

// Installs a fixed regional convention and page-size format for one test.
class CommonTypesFormat : public ::testing::Test {
protected:
    void SetUp() override {
        FSaved = GetFormatSettings();
        TFormatSettings s;
        s.DecimalSeparator = ".";
        s.ThousandSeparator = ",";
        SetFormatSettings(s);
        ViewSizeFormatProvider = [this] { return FFormat; };
    }
    void TearDown() override {
        SetFormatSettings(FSaved);
        ViewSizeFormatProvider = nullptr;
    }
    TViewSizeFormat FFormat = sfSizeMm;
    TFormatSettings FSaved;
};

TBaseHistoryItem& AddJob(TBaseHistoryList& list, int id, int pages, int copies, bool color, bool duplex,
                         int64_t costRaw) {
    auto& job = list.AddNew();
    job.SetID(id);
    job.SetPageCount(pages);
    job.SetCopies(copies);
    job.SetColor(color);
    job.SetDuplex(duplex);
    job.SetCost(TCurrency::FromRaw(costRaw));
    return job;
}

}  // namespace

TEST(CommonTypesList, ItemsOutsideTheListFailWithListError) {
    TBaseLockableGenericList<TGenericManagedItem> list;
    EXPECT_THROW(list.Items(0), EListError);
    list.AddNew().SetItemName("a");
    list.AddNew().SetItemName("b");
    EXPECT_EQ(list.Items(1).ItemName(), "b");
    for (int bad : {-1, 2, 100}) EXPECT_THROW(list.Items(bad), EListError) << bad;
    EXPECT_THROW(list.Delete(2), EListError);
    EXPECT_THROW(list.Insert(3, std::make_unique<TGenericManagedItem>()), EListError);
    EXPECT_THROW(list.Add(nullptr), EListError);
    EXPECT_EQ(list.Count(), 2);
}

TEST(CommonTypesList, DeleteInsertExtractAndClearKeepOrder) {
    TObjectListOf<TGenericManagedItem> list;
    for (int i = 0; i < 4; ++i) list.AddNew().SetItemID(i);
    list.Delete(1);
    list.Insert(0, std::make_unique<TGenericManagedItem>());
    list.Items(0).SetItemID(9);
    std::unique_ptr<TGenericManagedItem> taken = list.Extract(3);
    EXPECT_EQ(taken->ItemID(), 3);
    std::vector<int> ids;
    for (const auto& item : list) ids.push_back(item->ItemID());
    EXPECT_EQ(ids, (std::vector<int>{9, 0, 2}));
    EXPECT_EQ(list.IndexOf(&list.Items(2)), 2);
    EXPECT_EQ(list.IndexOf(taken.get()), -1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

namespace {
// Counts live instances to show that a list frees what it owns.
struct TCountedItem : TObject {
    static inline int Alive = 0;
    TCountedItem() { ++Alive; }
    ~TCountedItem() override { --Alive; }
};
}  // namespace

TEST(CommonTypesList, RemovingClearingAndDestroyingFreeTheItems) {
    {
        TBaseLockableObjectList list;
        for (int i = 0; i < 5; ++i) list.AddNew<TCountedItem>();
        EXPECT_EQ(TCountedItem::Alive, 5);
        list.Delete(0);
        EXPECT_EQ(TCountedItem::Alive, 4);
        list.Clear();
        EXPECT_EQ(TCountedItem::Alive, 0);
        for (int i = 0; i < 3; ++i) list.AddNew<TCountedItem>();
    }
    EXPECT_EQ(TCountedItem::Alive, 0);
}

TEST(CommonTypesList, PrinterListRefusesObjectsOfAnotherClass) {
    TBasePrinterList list;
    list.AddNew<TBasePrinter>(TPrinterInfo{7, "Laser", {}});
    list.AddNew<TGenericManagedItem>();
    EXPECT_EQ(list.Items(0).PrinterID(), 7);
    EXPECT_EQ(list[0].PrinterName(), "Laser");
    EXPECT_THROW(list.Items(1), EInvalidCast);
    EXPECT_THROW(list.Items(2), EListError);
}

TEST(CommonTypesLock, LockIsReentrantAndExcludesOtherThreads) {
    TBaseLockableObject object;
    object.Lock();
    object.Lock();  // the same thread enters again
    std::atomic<bool> otherGot{true};
    std::thread([&] { otherGot = object.TryLock(); }).join();
    EXPECT_FALSE(otherGot);
    object.Unlock();
    std::thread([&] { otherGot = object.TryLock(); }).join();
    EXPECT_FALSE(otherGot) << "still held once";
    object.Unlock();
    std::thread([&] {
        otherGot = object.TryLock();
        if (otherGot) object.Unlock();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(CommonTypesLock, GuardUnlocksWhenAnExceptionPasses) {
    TBaseLockableGenericList<TGenericManagedItem> list;
    try {
        TLockGuard<TBaseLockableGenericList<TGenericManagedItem>> guard(list);
        list.Items(0);  // throws
    } catch (const EListError&) {
    }
    std::atomic<bool> otherGot{false};
    std::thread([&] {
        otherGot = list.TryLock();
        if (otherGot) list.Unlock();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(CommonTypesHistory, InsertTotalsOnEmptyListAddsZeroTotal) {
    TBaseHistoryList list;
    list.InsertTotals();
    ASSERT_EQ(list.Count(), 1);
    auto& total = dynamic_cast<TBaseTotalHistoryItem&>(list.Items(0));
    EXPECT_TRUE(total.IsTotal());
    EXPECT_EQ(total.UserName(), "Total");
    EXPECT_EQ(total.TotalPageCount(), 0);
    EXPECT_EQ(total.PageCount(), 0);
    EXPECT_EQ(total.Copies(), 0);
    EXPECT_EQ(total.Cost(), TCurrency());
    EXPECT_EQ(total.ColorCount(), 0);
    EXPECT_EQ(total.DuplexCount(), 0);
    EXPECT_EQ(total.TypeAsString(), "");
}

TEST(CommonTypesHistory, InsertTotalsSumsAndReplacesEarlierTotals) {
    TBaseHistoryList list;
    AddJob(list, 1, 3, 2, true, true, 12345);   // 6 pages, colour and duplex
    AddJob(list, 2, 10, 1, false, false, 1);    // 10 pages
    AddJob(list, 3, 4, 3, true, false, 20000);  // 12 colour pages
    // A totals row left in the middle by a caller is dropped, not counted.
    auto stale = std::make_unique<TBaseTotalHistoryItem>();
    stale->SetIsTotal(true);
    stale->SetTotalPageCount(1000);
    stale->SetCost(TCurrency::FromRaw(999999));
    list.Insert(1, std::move(stale));

    for (int round = 0; round < 2; ++round) {
        list.InsertTotals();
        ASSERT_EQ(list.Count(), 4) << round;
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(list.Items(i).IsTotal());
        auto& total = dynamic_cast<TBaseTotalHistoryItem&>(list.Items(3));
        EXPECT_EQ(total.PageCount(), 17);
        EXPECT_EQ(total.Copies(), 6);
        EXPECT_EQ(total.TotalPageCount(), 28);
        EXPECT_EQ(total.Cost().Raw(), 32346);
        EXPECT_EQ(total.ColorCount(), 18);
        EXPECT_EQ(total.DuplexCount(), 6);
        EXPECT_EQ(total.TypeAsString(), "C (18) D (6)");
    }
}

TEST(CommonTypesHistory, TypeTexts) {
    struct Case {
        bool color, duplex;
        const char* text;
    } cases[] = {{false, false, ""}, {true, false, "C"}, {false, true, "D"}, {true, true, "CD"}};
    for (const auto& c : cases) {
        TBaseHistoryItem job;
        job.SetColor(c.color);
        job.SetDuplex(c.duplex);
        EXPECT_EQ(job.TypeAsString(), c.text);
    }
    struct TotalCase {
        int color, duplex;
        const char* text;
    } totals[] = {{0, 0, ""}, {12, 4, "C (12) D (4)"}, {12, 0, "C (12)"}, {0, 4, "D (4)"}, {-1, 0, "C (-1)"}};
    for (const auto& c : totals) {
        TBaseTotalHistoryItem total;
        total.SetColorCount(c.color);
        total.SetDuplexCount(c.duplex);
        EXPECT_EQ(total.TypeAsString(), c.text);
    }
}

TEST(CommonTypesHistory, TotalPageCountIsCopiesTimesPages) {
    TBaseHistoryList list;
    EXPECT_EQ(AddJob(list, 1, 3, 2, false, false, 0).TotalPageCount(), 6);
    EXPECT_EQ(AddJob(list, 2, 0, 5, false, false, 0).TotalPageCount(), 0);
    TBaseTotalHistoryItem total;
    total.SetCopies(2);
    total.SetPageCount(3);
    total.SetTotalPageCount(41);
    EXPECT_EQ(total.TotalPageCount(), 41) << "a totals row gives its stored sum";
}

TEST(CommonTypesHistory, IndexOfIdFindsTheFirstMatch) {
    TBaseHistoryList list;
    AddJob(list, 5, 1, 1, false, false, 0);
    AddJob(list, 8, 1, 1, false, false, 0);
    AddJob(list, 5, 1, 1, false, false, 0);
    EXPECT_EQ(list.IndexOfID(5), 0);
    EXPECT_EQ(list.IndexOfID(8), 1);
    EXPECT_EQ(list.IndexOfID(6), -1);
    EXPECT_EQ(TBaseHistoryList().IndexOfID(0), -1);
}

TEST(CommonTypesGrouped, InsertTotalsSumsFieldByField) {
    TGroupedUsageItemList list;
    struct Row {
        const char* name;
        int jobs, color, duplex, pages;
        int64_t cost;
    } rows[] = {{"alice", 3, 1, 2, 30, 15000}, {"bob", 1, 0, 0, 2, 5}, {"carol", 0, 0, 0, 0, 0}};
    for (const auto& r : rows) {
        auto& item = list.AddNew();
        item.SetGroupField(r.name);
        item.SetJobs(r.jobs);
        item.SetColor(r.color);
        item.SetDuplex(r.duplex);
        item.SetPages(r.pages);
        item.SetCost(TCurrency::FromRaw(r.cost));
    }
    list.InsertTotals();
    list.InsertTotals();
    ASSERT_EQ(list.Count(), 4);
    const TGroupedUsageItem& total = list.Items(3);
    EXPECT_TRUE(total.IsTotal());
    EXPECT_EQ(total.GroupField(), "Total");
    EXPECT_EQ(total.Jobs(), 4);
    EXPECT_EQ(total.Color(), 1);
    EXPECT_EQ(total.Duplex(), 2);
    EXPECT_EQ(total.Pages(), 32);
    EXPECT_EQ(total.Cost().Raw(), 15005);
}

TEST(CommonTypesGrouped, TypedAccessRefusesRowsOfAnotherKind) {
    TGroupedUsageItemList list;
    list.TBaseSummableList::Add(std::make_unique<TBaseHistoryItem>());
    EXPECT_THROW(list.Items(0), EInvalidCast);
}

TEST_F(CommonTypesFormat, SizeTextsOfAnA4PageInEveryFormat) {
    struct Case {
        TViewSizeFormat format;
        int width, height;
        const char* text;
        const char* heading;
    } cases[] = {
        {sfSizeMm, 210, 297, "210 x 297", "Size (mm)"},   {sfSizeCm, 210, 297, "21.00 x 29.70", "Size (cm)"},
        {sfSizeFt, 210, 297, "0.69 x 0.97", "Size (ft)"}, {sfSizeIn, 210, 297, "8.27 x 11.69", "Size (in)"},
        {sfAreaMm, 210, 297, "62370", "Area (mm2)"},      {sfAreaCm, 210, 297, "623.70", "Area (cm2)"},
        {sfAreaFt, 210, 297, "0.67", "Area (ft2)"},       {sfAreaIn, 210, 297, "96.67", "Area (in2)"},
        {sfAreaCm, 297, 420, "1,247.40", "Area (cm2)"},   {sfAreaMm, 0, 0, "0", "Area (mm2)"},
    };
    for (const auto& c : cases) {
        FFormat = c.format;
        TBaseHistoryItem job;
        job.SetPageWidth(c.width);
        job.SetPageHeight(c.height);
        EXPECT_EQ(job.SizeAsString(), c.text) << c.heading;
        EXPECT_STREQ(ViewSizeHeadings[c.format], c.heading);
        EXPECT_EQ(ViewSizeHeading(c.format), c.heading);
    }
    EXPECT_THROW(ViewSizeHeading(static_cast<TViewSizeFormat>(8)), EConvertError);
}

TEST(CommonTypesSize, SizeTextWithoutProviderIsAClearError) {
    ViewSizeFormatProvider = nullptr;
    TBaseHistoryItem job;
    EXPECT_THROW(job.SizeAsString(), ESeriousError);
}

TEST(CommonTypesHelpers, StripUncPrefix) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"\\\\PC1", "PC1"}, {"\\PC1", "\\PC1"}, {"PC1", "PC1"},        {"\\\\\\PC1", "\\PC1"},
                 {"\\\\", ""},       {"", ""},           {"PC\\\\1", "PC\\\\1"}};
    for (const auto& c : cases) EXPECT_EQ(StripUncPrefix(c.in), c.out) << c.in;
}

TEST(CommonTypesHelpers, SmtpParamsDifferOnAnyField) {
    TSmtpParams base{"mail.example.com", "Quorvel", "q@example.com", atAuthLogin, scStartTLS, "user", "pw"};
    EXPECT_FALSE(SmtpParamsDiffer(base, base));
    std::vector<std::function<void(TSmtpParams&)>> changes = {
        [](TSmtpParams& p) { p.SmtpServer = "MAIL.example.com"; },
        [](TSmtpParams& p) { p.SmtpFromName = "quorvel"; },
        [](TSmtpParams& p) { p.SmtpFromAddr = "Q@example.com"; },
        [](TSmtpParams& p) { p.SmtpAuthType = atAuthPlain; },
        [](TSmtpParams& p) { p.SmtpConnType = scTLS; },
        [](TSmtpParams& p) { p.SmtpUserName = "User"; },
        [](TSmtpParams& p) { p.SmtpPassword = "pw "; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        TSmtpParams other = base;
        changes[i](other);
        EXPECT_TRUE(SmtpParamsDiffer(base, other)) << "field " << i;
        EXPECT_TRUE(SmtpParamsDiffer(other, base)) << "field " << i;
    }
}

TEST(CommonTypesHelpers, ClearCostsZeroesAllFour) {
    TCosts costs{TCurrency::FromRaw(1), TCurrency::FromRaw(-2), TCurrency::FromRaw(3), TCurrency::FromRaw(4)};
    ClearCosts(costs);
    for (TCurrency c : {costs.BaseCost, costs.ColorCost, costs.LargeCost, costs.DuplexCost})
        EXPECT_EQ(c.Raw(), 0);
}
