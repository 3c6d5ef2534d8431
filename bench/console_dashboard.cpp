// Drawing the console's Dashboard tab from a year's daily series: the time
// chart's 365 days (mono and colour stacked), cost per printer, top users
// and computers (ranked over weekdays), jobs by hour and by weekday, ten
// quotas and the paper figures, put in the models, laid out and painted as
// the tab shows them in a 1100x900 pane (the part on the screen), as the
// replies' arrival does; and the whole dashboard painted at once (what a
// picture of all of it costs). The reference is the least such a picture
// costs: the same bars painted with plain QPainter rectangles on a picture
// of the same size, in the same run.
//
// Usage: bench_console_dashboard [repeats [picture.png]]
// With a file name, the dashboard as drawn is saved there to look at.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "Dashboard.h"
#include "PaneForm.h"

namespace {

using TClock = std::chrono::steady_clock;

double MedianMs(int Repeats, const std::function<void()>& Work) {
    std::vector<double> Times;
    for (int I = 0; I < Repeats; ++I) {
        const auto Start = TClock::now();
        Work();
        Times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Start).count());
    }
    std::sort(Times.begin(), Times.end());
    return Times[Times.size() / 2];
}

struct TReplies {
    std::vector<TUsagePointRecord> Days, Printers, Users, Computers, Hours;
    TQuotaStatusRecords Quotas;
};

TUsagePointRecord Point(std::mt19937& Random, TDateTime Start, int32_t Bucket, const std::string& Series) {
    TUsagePointRecord P;
    P.Start = Start;
    P.Bucket = Bucket;
    P.Series = Series;
    P.Jobs = Random() % 200;
    P.ColorPages = Random() % 400;
    P.MonoPages = Random() % 1600;
    P.Pages = P.ColorPages + P.MonoPages;
    P.SavedSheets = P.Pages / 5;
    P.Sheets = P.Pages - P.SavedSheets;
    P.DuplexJobs = P.Jobs / 3;
    P.Cost = TCurrency::FromDouble(P.Pages * 0.05);
    return P;
}

TReplies MakeReplies(TDateTime From) {
    std::mt19937 Random(7);
    TReplies R;
    for (int D = 0; D < 365; ++D) R.Days.push_back(Point(Random, From + D, 0, ""));
    const auto Split = [&](std::vector<TUsagePointRecord>& Points, const std::string& Prefix, int Names) {
        for (int B = 0; B < 7; ++B)
            for (int N = 0; N <= Names; ++N)
                Points.push_back(Point(Random, 0, B, N == Names ? OthersSeries : Prefix + std::to_string(N)));
    };
    Split(R.Printers, "Printer ", 12);
    Split(R.Users, "user", DashboardTopNames);
    Split(R.Computers, "WS-", DashboardTopNames);
    for (int H = 0; H < 24; ++H) R.Hours.push_back(Point(Random, 0, H, ""));
    for (int Q = 0; Q < 10; ++Q) {
        TQuotaStatusRecord S;
        S.User = "user" + std::to_string(Q);
        S.QuotaID = Q + 1;
        S.Scope = "user";
        S.Target = S.User;
        S.Period = "month";
        S.HasPageLimit = true;
        S.PageLimit = 500;
        S.PagesUsed = int32_t(Random() % 600);
        R.Quotas.push_back(S);
    }
    return R;
}

// The same bars as plain rectangles: the floor of painting them.
void PaintBars(QImage& Picture, const TReplies& R) {
    Picture.fill(Qt::white);
    QPainter Painter(&Picture);
    const auto Bars = [&Painter](QRectF Area, const std::vector<std::vector<double>>& Stacks) {
        double Max = 1;
        for (const auto& Stack : Stacks) {
            double Sum = 0;
            for (double V : Stack) Sum += V;
            Max = std::max(Max, Sum);
        }
        const double Width = Area.width() / double(Stacks.size());
        for (size_t I = 0; I < Stacks.size(); ++I) {
            double Top = Area.bottom();
            for (size_t S = 0; S < Stacks[I].size(); ++S) {
                const double Height = Stacks[I][S] / Max * Area.height();
                Top -= Height;
                Painter.fillRect(QRectF(Area.left() + I * Width, Top, Width * 0.8, Height),
                                 S == 0 ? QColor(0x5A6B7D) : QColor(0xE07B39));
            }
        }
        Painter.drawText(Area.topLeft(), "Chart");
    };
    std::vector<std::vector<double>> Days, Hours, Named;
    for (const TUsagePointRecord& P : R.Days) Days.push_back({double(P.MonoPages), double(P.ColorPages)});
    for (const TUsagePointRecord& P : R.Hours) Hours.push_back({double(P.Jobs)});
    for (size_t I = 0; I < 11; ++I) Named.push_back({double(R.Users[I].Pages)});
    const double W = Picture.width(), H = Picture.height() / 4.0;
    Bars(QRectF(10, 10, W - 20, H - 20), Days);
    for (int Row = 1; Row < 4; ++Row) {
        Bars(QRectF(10, Row * H + 10, W / 2 - 20, H - 20), Row == 3 ? Hours : Named);
        Bars(QRectF(W / 2 + 10, Row * H + 10, W / 2 - 20, H - 20), Named);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication App(argc, argv);
    const int Repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    TPaneSetup Setup;
    AddDashboard(Setup);
    TConnParams Params;
    Params.HostName = "127.0.0.1";
    TPaneForm Pane(Params, TMainCommands{}, Setup);
    TDashboard& Board = *TDashboard::Of(Pane);
    Pane.Tabs()->setCurrentWidget(Board.Page());
    Pane.resize(1100, 900);
    Pane.show();
    QApplication::processEvents();
    const TDateTime From = EncodeDate(2025, 1, 1);
    const TReplies Replies = MakeReplies(From);
    QWidget* Content = qobject_cast<QScrollArea*>(Board.Page())->widget();

    const auto Fill = [&] {
        Board.SetRange(TDashboardRange{From, From + 364, spDay, false}, "All printers");
        Board.ShowTime(Replies.Days);
        Board.ShowPrinters(Replies.Printers);
        Board.ShowUsers(Replies.Users);
        Board.ShowComputers(Replies.Computers);
        Board.ShowHours(Replies.Hours);
        Board.ShowQuotas(Replies.Quotas);
    };
    // The charts lay themselves out on the next turn of the event loop.
    const auto Draw = [&](QWidget* Shown) {
        Fill();
        QApplication::processEvents();
        (void)Shown->grab();
    };
    Draw(Content);  // fonts and caches warmed up
    const double FillMs = MedianMs(Repeats, Fill);
    const double ScreenMs = MedianMs(Repeats, [&] { Draw(Board.Page()); });
    const double WholeMs = MedianMs(Repeats, [&] { Draw(Content); });
    QImage Screen(Board.Page()->size(), QImage::Format_ARGB32_Premultiplied);
    QImage Whole(Content->size(), QImage::Format_ARGB32_Premultiplied);
    const double ScreenReferenceMs = MedianMs(Repeats, [&] { PaintBars(Screen, Replies); });
    const double WholeReferenceMs = MedianMs(Repeats, [&] { PaintBars(Whole, Replies); });

    std::printf("%zu days, %d repeats (medians); tab on the screen %dx%d, whole dashboard %dx%d pixels\n",
                Replies.Days.size(), Repeats, Board.Page()->width(), Board.Page()->height(), Content->width(),
                Content->height());
    std::printf("ours: replies into the models and charts                    %8.2f ms\n", FillMs);
    std::printf("reference: the bars as QPainter rectangles, screen's size   %8.2f ms\n", ScreenReferenceMs);
    std::printf("ours: replies to the laid out, painted tab on the screen    %8.2f ms  %s\n", ScreenMs,
                ScreenMs < 100 ? "(aim < 100 ms: yes)" : "(aim < 100 ms: NO)");
    std::printf("reference: the bars as QPainter rectangles, whole size      %8.2f ms\n", WholeReferenceMs);
    std::printf("ours: replies to the whole dashboard painted                %8.2f ms\n", WholeMs);
    if (argc > 2 && !Content->grab().save(argv[2])) std::fprintf(stderr, "cannot save %s\n", argv[2]);
    return 0;
}
