/*
 * Checks the shared list and item types. Owning lists throw EListError on a bad index and free
 * what they hold, and typed lists throw EInvalidCast on an item of another class. Each object has
 * a reentrant lock with a guard. History and grouped-usage lists keep a single totals row at the
 * end through InsertTotals. Page size texts read the current format through
 * ViewSizeFormatProvider. The fixture swaps the global format settings and that provider in SetUp
 * and puts both back in TearDown, so a test that needs them goes through the fixture or clears the
 * provider itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CommonTypes.h"

namespace {

// Installs a fixed regional convention and page-size format for one test.
class CommonTypesFormat : public ::testing::Test {
protected:
    // Saves the global settings before changing them so TearDown can restore exactly what was
    // there; "." and "," fix the separators that the expected size texts rely on.
    void SetUp() override {
        FSaved = GetFormatSettings();
        TFormatSettings S;
        S.DecimalSeparator = ".";
        S.ThousandSeparator = ",";
        SetFormatSettings(S);
        // The lambda captures this and reads FFormat at each call, so a test switches the size
        // format just by assigning FFormat between calls.
        ViewSizeFormatProvider = [this] { return FFormat; };
    }
    // Clearing the provider drops the lambda bound to this fixture, so a later size text does not
    // call into a destroyed fixture; with no provider, SizeAsString throws ESeriousError instead.
    void TearDown() override {
        SetFormatSettings(FSaved);
        ViewSizeFormatProvider = nullptr;
    }
    TViewSizeFormat FFormat = sfSizeMm;
    TFormatSettings FSaved;
};

// Adds one job to List and returns it, so a caller can read values such as TotalPageCount straight
// away; CostRaw is the currency's raw integer, not an amount in units.
TBaseHistoryItem& AddJob(TBaseHistoryList& List, int Id, int Pages, int Copies, bool Color, bool Duplex,
                         int64_t CostRaw) {
    auto& Job = List.AddNew();
    Job.SetID(Id);
    Job.SetPageCount(Pages);
    Job.SetCopies(Copies);
    Job.SetColor(Color);
    Job.SetDuplex(Duplex);
    Job.SetCost(TCurrency::FromRaw(CostRaw));
    return Job;
}

}  // namespace

// On two items, Items refuses -1, 2 and 100, Delete refuses 2 and Insert refuses 3, all with
// EListError; Add refuses a null item.
TEST(CommonTypesList, ItemsOutsideTheListFailWithListError) {
    TBaseLockableGenericList<TGenericManagedItem> List;
    EXPECT_THROW(List.Items(0), EListError);
    List.AddNew().SetItemName("a");
    List.AddNew().SetItemName("b");
    EXPECT_EQ(List.Items(1).ItemName(), "b");
    for (int Bad : {-1, 2, 100}) EXPECT_THROW(List.Items(Bad), EListError) << Bad;
    EXPECT_THROW(List.Delete(2), EListError);
    EXPECT_THROW(List.Insert(3, std::make_unique<TGenericManagedItem>()), EListError);
    EXPECT_THROW(List.Add(nullptr), EListError);
    // None of the refused calls changed the list.
    EXPECT_EQ(List.Count(), 2);
}

TEST(CommonTypesList, DeleteInsertExtractAndClearKeepOrder) {
    TObjectListOf<TGenericManagedItem> List;
    for (int I = 0; I < 4; ++I) List.AddNew().SetItemID(I);
    // Ids start as 0 1 2 3 and become 0 2 3 after Delete(1). Inserting a new item at the front and
    // giving it 9 makes 9 0 2 3, and Extract(3) takes the 3 out, leaving 9 0 2.
    List.Delete(1);
    List.Insert(0, std::make_unique<TGenericManagedItem>());
    List.Items(0).SetItemID(9);
    // Extract hands the item to the caller instead of freeing it, so Taken stays valid while the
    // list no longer knows it and IndexOf gives -1.
    std::unique_ptr<TGenericManagedItem> Taken = List.Extract(3);
    EXPECT_EQ(Taken->ItemID(), 3);
    std::vector<int> Ids;
    for (const auto& Item : List) Ids.push_back(Item->ItemID());
    EXPECT_EQ(Ids, (std::vector<int>{9, 0, 2}));
    EXPECT_EQ(List.IndexOf(&List.Items(2)), 2);
    EXPECT_EQ(List.IndexOf(Taken.get()), -1);
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
}

namespace {
// Counts live instances to show that a list frees what it owns.
struct TCountedItem : TObject {
    // Counts across every use of the type, so each check expects it back at zero once the owning
    // list has let go.
    static inline int Alive = 0;
    TCountedItem() { ++Alive; }
    ~TCountedItem() override { --Alive; }
};
}  // namespace

TEST(CommonTypesList, RemovingClearingAndDestroyingFreeTheItems) {
    {
        TBaseLockableObjectList List;
        for (int I = 0; I < 5; ++I) List.AddNew<TCountedItem>();
        EXPECT_EQ(TCountedItem::Alive, 5);
        List.Delete(0);
        EXPECT_EQ(TCountedItem::Alive, 4);
        List.Clear();
        EXPECT_EQ(TCountedItem::Alive, 0);
        // Left for the list's destructor at the end of the block.
        for (int I = 0; I < 3; ++I) List.AddNew<TCountedItem>();
    }
    EXPECT_EQ(TCountedItem::Alive, 0);
}

// AddNew takes an item of any class, but typed Items throws EInvalidCast on one that is not a
// printer and EListError past the end, so the two failures stay apart.
TEST(CommonTypesList, PrinterListRefusesObjectsOfAnotherClass) {
    TBasePrinterList List;
    List.AddNew<TBasePrinter>(TPrinterInfo{7, "Laser", {}});
    List.AddNew<TGenericManagedItem>();
    EXPECT_EQ(List.Items(0).PrinterID(), 7);
    EXPECT_EQ(List[0].PrinterName(), "Laser");
    EXPECT_THROW(List.Items(1), EInvalidCast);
    EXPECT_THROW(List.Items(2), EListError);
}

// Lock counts entries by the owning thread: after two Locks, one Unlock still leaves the object
// held against other threads, and only the second Unlock lets another thread's TryLock succeed.
TEST(CommonTypesLock, LockIsReentrantAndExcludesOtherThreads) {
    TBaseLockableObject Object;
    Object.Lock();
    Object.Lock();  // the same thread enters again
    std::atomic<bool> OtherGot{true};
    // Each probe runs on a new thread, because the locking thread could simply enter again; join
    // makes OtherGot final before it is checked.
    std::thread([&] { OtherGot = Object.TryLock(); }).join();
    EXPECT_FALSE(OtherGot);
    Object.Unlock();
    std::thread([&] { OtherGot = Object.TryLock(); }).join();
    EXPECT_FALSE(OtherGot) << "still held once";
    Object.Unlock();
    std::thread([&] {
        OtherGot = Object.TryLock();
        // The probe releases what it took, leaving the object unlocked.
        if (OtherGot) Object.Unlock();
    }).join();
    EXPECT_TRUE(OtherGot);
}

TEST(CommonTypesLock, GuardUnlocksWhenAnExceptionPasses) {
    TBaseLockableGenericList<TGenericManagedItem> List;
    try {
        TLockGuard<TBaseLockableGenericList<TGenericManagedItem>> Guard(List);
        // Items(0) on an empty list throws EListError, which unwinds the guard's scope; the other
        // thread's TryLock afterwards shows the guard let the lock go.
        List.Items(0);  // throws
    } catch (const EListError&) {
    }
    std::atomic<bool> OtherGot{false};
    std::thread([&] {
        OtherGot = List.TryLock();
        if (OtherGot) List.Unlock();
    }).join();
    EXPECT_TRUE(OtherGot);
}

TEST(CommonTypesHistory, InsertTotalsOnEmptyListAddsZeroTotal) {
    TBaseHistoryList List;
    List.InsertTotals();
    ASSERT_EQ(List.Count(), 1);
    // A dynamic_cast to a reference throws std::bad_cast if the row is of another class, which
    // fails the test.
    auto& Total = dynamic_cast<TBaseTotalHistoryItem&>(List.Items(0));
    EXPECT_TRUE(Total.IsTotal());
    EXPECT_EQ(Total.UserName(), "Total");
    EXPECT_EQ(Total.TotalPageCount(), 0);
    EXPECT_EQ(Total.PageCount(), 0);
    EXPECT_EQ(Total.Copies(), 0);
    EXPECT_EQ(Total.Cost(), TCurrency());
    EXPECT_EQ(Total.ColorCount(), 0);
    EXPECT_EQ(Total.DuplexCount(), 0);
    EXPECT_EQ(Total.TypeAsString(), "");
}

TEST(CommonTypesHistory, InsertTotalsSumsAndReplacesEarlierTotals) {
    TBaseHistoryList List;
    AddJob(List, 1, 3, 2, true, true, 12345);   // 6 pages, colour and duplex
    AddJob(List, 2, 10, 1, false, false, 1);    // 10 pages
    AddJob(List, 3, 4, 3, true, false, 20000);  // 12 colour pages
    // A totals row left in the middle by a caller is dropped, not counted.
    auto Stale = std::make_unique<TBaseTotalHistoryItem>();
    Stale->SetIsTotal(true);
    Stale->SetTotalPageCount(1000);
    Stale->SetCost(TCurrency::FromRaw(999999));
    List.Insert(1, std::move(Stale));

    // A second InsertTotals replaces the totals row instead of adding another, and the row goes to
    // the end, after the three jobs.
    for (int Round = 0; Round < 2; ++Round) {
        List.InsertTotals();
        ASSERT_EQ(List.Count(), 4) << Round;
        for (int I = 0; I < 3; ++I) EXPECT_FALSE(List.Items(I).IsTotal());
        auto& Total = dynamic_cast<TBaseTotalHistoryItem&>(List.Items(3));
        // Only the three jobs are summed: pages 3 + 10 + 4 = 17, copies 2 + 1 + 3 = 6, printed
        // pages 6 + 10 + 12 = 28 and raw cost 12345 + 1 + 20000 = 32346.
        EXPECT_EQ(Total.PageCount(), 17);
        EXPECT_EQ(Total.Copies(), 6);
        EXPECT_EQ(Total.TotalPageCount(), 28);
        EXPECT_EQ(Total.Cost().Raw(), 32346);
        // Colour and duplex counts sum printed pages, not jobs: colour is 6 + 12 = 18 and duplex
        // 6. TypeAsString shows both counts in brackets.
        EXPECT_EQ(Total.ColorCount(), 18);
        EXPECT_EQ(Total.DuplexCount(), 6);
        EXPECT_EQ(Total.TypeAsString(), "C (18) D (6)");
    }
}

TEST(CommonTypesHistory, TypeTexts) {
    struct Case {
        bool Color, Duplex;
        const char* Text;
    } Cases[] = {{false, false, ""}, {true, false, "C"}, {false, true, "D"}, {true, true, "CD"}};
    for (const auto& C : Cases) {
        TBaseHistoryItem Job;
        Job.SetColor(C.Color);
        Job.SetDuplex(C.Duplex);
        EXPECT_EQ(Job.TypeAsString(), C.Text);
    }
    struct TotalCase {
        int Color, Duplex;
        const char* Text;
    } Totals[] = {{0, 0, ""}, {12, 4, "C (12) D (4)"}, {12, 0, "C (12)"}, {0, 4, "D (4)"}, {-1, 0, "C (-1)"}};
    // A job shows only the letters. A totals row shows each part whose count is not zero, so -1
    // still prints as "C (-1)".
    for (const auto& C : Totals) {
        TBaseTotalHistoryItem Total;
        Total.SetColorCount(C.Color);
        Total.SetDuplexCount(C.Duplex);
        EXPECT_EQ(Total.TypeAsString(), C.Text);
    }
}

TEST(CommonTypesHistory, TotalPageCountIsCopiesTimesPages) {
    TBaseHistoryList List;
    EXPECT_EQ(AddJob(List, 1, 3, 2, false, false, 0).TotalPageCount(), 6);
    EXPECT_EQ(AddJob(List, 2, 0, 5, false, false, 0).TotalPageCount(), 0);
    TBaseTotalHistoryItem Total;
    Total.SetCopies(2);
    Total.SetPageCount(3);
    Total.SetTotalPageCount(41);
    // A job's TotalPageCount is copies times pages (2 × 3 = 6, 5 × 0 = 0), while a totals row
    // returns the 41 set on it rather than 2 × 3.
    EXPECT_EQ(Total.TotalPageCount(), 41) << "a totals row gives its stored sum";
}

TEST(CommonTypesHistory, IndexOfIdFindsTheFirstMatch) {
    TBaseHistoryList List;
    AddJob(List, 5, 1, 1, false, false, 0);
    AddJob(List, 8, 1, 1, false, false, 0);
    AddJob(List, 5, 1, 1, false, false, 0);
    EXPECT_EQ(List.IndexOfID(5), 0);
    EXPECT_EQ(List.IndexOfID(8), 1);
    EXPECT_EQ(List.IndexOfID(6), -1);
    // With a duplicated id the first index wins (0 for id 5); a missing id and an empty list both
    // give -1.
    EXPECT_EQ(TBaseHistoryList().IndexOfID(0), -1);
}

TEST(CommonTypesGrouped, InsertTotalsSumsFieldByField) {
    TGroupedUsageItemList List;
    struct Row {
        const char* Name;
        int Jobs, Color, Duplex, Pages;
        int64_t Cost;
    } Rows[] = {{"alice", 3, 1, 2, 30, 15000}, {"bob", 1, 0, 0, 2, 5}, {"carol", 0, 0, 0, 0, 0}};
    for (const auto& R : Rows) {
        auto& Item = List.AddNew();
        Item.SetGroupField(R.Name);
        Item.SetJobs(R.Jobs);
        Item.SetColor(R.Color);
        Item.SetDuplex(R.Duplex);
        Item.SetPages(R.Pages);
        Item.SetCost(TCurrency::FromRaw(R.Cost));
    }
    // Calling twice still leaves a single totals row, appended after the three groups.
    List.InsertTotals();
    List.InsertTotals();
    ASSERT_EQ(List.Count(), 4);
    const TGroupedUsageItem& Total = List.Items(3);
    EXPECT_TRUE(Total.IsTotal());
    EXPECT_EQ(Total.GroupField(), "Total");
    // Each field is a plain sum with no copies factor: jobs 3 + 1 + 0 = 4, pages 30 + 2 + 0 = 32
    // and raw cost 15000 + 5 + 0 = 15005.
    EXPECT_EQ(Total.Jobs(), 4);
    EXPECT_EQ(Total.Color(), 1);
    EXPECT_EQ(Total.Duplex(), 2);
    EXPECT_EQ(Total.Pages(), 32);
    EXPECT_EQ(Total.Cost().Raw(), 15005);
}

TEST(CommonTypesGrouped, TypedAccessRefusesRowsOfAnotherKind) {
    TGroupedUsageItemList List;
    // The qualified call reaches the base list's Add, which here accepts a history item, so only
    // typed Items notices the wrong kind.
    List.TBaseSummableList::Add(std::make_unique<TBaseHistoryItem>());
    EXPECT_THROW(List.Items(0), EInvalidCast);
}

TEST_F(CommonTypesFormat, SizeTextsOfAnA4PageInEveryFormat) {
    struct Case {
        TViewSizeFormat Format;
        int Width, Height;
        const char* Text;
        const char* Heading;
    } Cases[] = {
        {sfSizeMm, 210, 297, "210 x 297", "Size (mm)"},   {sfSizeCm, 210, 297, "21.00 x 29.70", "Size (cm)"},
        {sfSizeFt, 210, 297, "0.69 x 0.97", "Size (ft)"}, {sfSizeIn, 210, 297, "8.27 x 11.69", "Size (in)"},
        {sfAreaMm, 210, 297, "62370", "Area (mm2)"},      {sfAreaCm, 210, 297, "623.70", "Area (cm2)"},
        {sfAreaFt, 210, 297, "0.67", "Area (ft2)"},       {sfAreaIn, 210, 297, "96.67", "Area (in2)"},
        {sfAreaCm, 297, 420, "1,247.40", "Area (cm2)"},   {sfAreaMm, 0, 0, "0", "Area (mm2)"},
    };
    for (const auto& C : Cases) {
        // The fixture's provider returns FFormat, so this switches the format used by the next
        // SizeAsString.
        FFormat = C.Format;
        TBaseHistoryItem Job;
        Job.SetPageWidth(C.Width);
        Job.SetPageHeight(C.Height);
        EXPECT_EQ(Job.SizeAsString(), C.Text) << C.Heading;
        EXPECT_STREQ(ViewSizeHeadings[C.Format], C.Heading);
        EXPECT_EQ(ViewSizeHeading(C.Format), C.Heading);
    }
    // A format value outside the listed ones makes ViewSizeHeading throw EConvertError.
    EXPECT_THROW(ViewSizeHeading(static_cast<TViewSizeFormat>(8)), EConvertError);
}

TEST(CommonTypesSize, SizeTextWithoutProviderIsAClearError) {
    // Runs without the fixture, so it clears the provider itself to reach the error.
    ViewSizeFormatProvider = nullptr;
    TBaseHistoryItem Job;
    EXPECT_THROW(Job.SizeAsString(), ESeriousError);
}

TEST(CommonTypesHelpers, StripUncPrefix) {
    struct Case {
        const char* In;
        const char* Out;
    } Cases[] = {{"\\\\PC1", "PC1"}, {"\\PC1", "\\PC1"}, {"PC1", "PC1"},        {"\\\\\\PC1", "\\PC1"},
                 {"\\\\", ""},       {"", ""},           {"PC\\\\1", "PC\\\\1"}};
    // Only one leading pair of backslashes is removed: three leading backslashes keep one, a lone
    // pair becomes empty, and a pair inside the name stays.
    for (const auto& C : Cases) EXPECT_EQ(StripUncPrefix(C.In), C.Out) << C.In;
}

TEST(CommonTypesHelpers, SmtpParamsDifferOnAnyField) {
    TSmtpParams Base{"mail.example.com", "Quorvel", "q@example.com", atAuthLogin, scStartTLS, "user", "pw"};
    EXPECT_FALSE(SmtpParamsDiffer(Base, Base));
    std::vector<std::function<void(TSmtpParams&)>> Changes = {
        [](TSmtpParams& P) { P.SmtpServer = "MAIL.example.com"; },
        [](TSmtpParams& P) { P.SmtpFromName = "quorvel"; },
        [](TSmtpParams& P) { P.SmtpFromAddr = "Q@example.com"; },
        [](TSmtpParams& P) { P.SmtpAuthType = atAuthPlain; },
        [](TSmtpParams& P) { P.SmtpConnType = scTLS; },
        [](TSmtpParams& P) { P.SmtpUserName = "User"; },
        [](TSmtpParams& P) { P.SmtpPassword = "pw "; },
    };
    for (size_t I = 0; I < Changes.size(); ++I) {
        TSmtpParams Other = Base;
        Changes[I](Other);
        // Every field is compared exactly, case and a trailing space included, and the answer is
        // the same in either argument order.
        EXPECT_TRUE(SmtpParamsDiffer(Base, Other)) << "field " << I;
        EXPECT_TRUE(SmtpParamsDiffer(Other, Base)) << "field " << I;
    }
}

TEST(CommonTypesHelpers, ClearCostsZeroesAllFour) {
    TCosts Costs{TCurrency::FromRaw(1), TCurrency::FromRaw(-2), TCurrency::FromRaw(3), TCurrency::FromRaw(4)};
    // Each of the four amounts becomes zero, the negative one included.
    ClearCosts(Costs);
    for (TCurrency C : {Costs.BaseCost, Costs.ColorCost, Costs.LargeCost, Costs.DuplexCost})
        EXPECT_EQ(C.Raw(), 0);
}
