// The news panel under the largest feed the launcher accepts (just under the
// 4 MiB download cap), next to a feed of ordinary size, in one run: how long
// the window is busy from the news report to the first finished paint, and
// how long each paint takes while the player scrolls through the notes.
// Usage: news_bench [scroll paints]   (default 200)
// bench/run-news.sh builds and runs it under Wine.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/launcher_app.h"
#include "app/main_window.h"
#include "app/paint.h"
#include "gfx/artwork.h"
#include "news/feed.h"
#include "util/handles.h"

namespace {

using varnholt::LauncherApp;

constexpr std::size_t kDownloadCap = 4194304;

double Now() {
    static LARGE_INTEGER frequency{};
    if (!frequency.QuadPart) ::QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::string Head(const char* title) {
    return std::string("{\"releases\": [{\"version\": \"1.0.8\", \"date\": \"2026-12-12\", \"title\": \"") + title +
           "\", \"blocks\": [";
}
const char kTail[] = "]}]}";

// One bullets block of one-word items, as many as fit under the cap.
std::string OneWordBulletsFeed() {
    std::string feed = Head("Four megabytes of one-word bullets") + "{\"type\": \"bullets\", \"items\": [";
    char item[32];
    for (int i = 0;; ++i) {
        const int length = std::snprintf(item, sizeof item, "%s\"w%07d\"", i ? ", " : "", i);
        if (feed.size() + static_cast<std::size_t>(length) + 2 + sizeof kTail >= kDownloadCap) break;
        feed.append(item, static_cast<std::size_t>(length));
    }
    return feed + "]}" + kTail;
}

// Paragraphs of ordinary words: every line costs a few measurements.
std::string ParagraphsFeed() {
    const std::string words =
        "The northern pass is open again after the avalanche and caravans from Varnholt reach the coast in two "
        "days while the smiths of the lower town forge new blades for the winter guard ";
    std::string paragraph;
    while (paragraph.size() < 1500) paragraph += words;
    paragraph.pop_back();
    std::string feed = Head("Four megabytes of paragraphs");
    const std::string block = "{\"type\": \"paragraph\", \"text\": \"" + paragraph + "\"}";
    for (bool first = true; feed.size() + block.size() + 2 + sizeof kTail < kDownloadCap; first = false)
        feed += (first ? "" : ", ") + block;
    return feed + kTail;
}

// What a release usually holds.
std::string OrdinaryFeed() {
    return Head("Release 1.0.8") +
           "{\"type\": \"heading\", \"text\": \"What is new\"}, {\"type\": \"bullets\", \"items\": [\"The northern "
           "pass is open again\", \"Faster loading of the coast\", \"Sharper shadows in the lower town\"]}, "
           "{\"type\": \"paragraph\", \"text\": \"Thank you for playing.\"}" +
           kTail;
}

struct Figures {
    double parseMs = 0;   // news thread, not the window
    double reportMs = 0;  // the window handling the news report
    double firstPaintMs = 0;
    double scrollMeanMs = 0;
    double scrollMedianMs = 0;
    double scroll95Ms = 0;  // 95th percentile
    double scrollMaxMs = 0;
    int scrollsOver50 = 0;  // paints over the goal
    int scrolls = 0;
    std::size_t lines = 0;
};

// Times one paint of the whole window, as WM_PAINT does it.
double TimedPaint(LauncherApp& app, HDC dc) {
    const double start = Now();
    varnholt::PaintWindow(app, app.window, dc);
    return Now() - start;
}

// The figures for one feed, in the launcher's window and its device context.
Figures MeasureIn(LauncherApp& app, HWND window, HDC dc, const std::string& feed, int scrollPaints) {
    Figures figures;
    double start = Now();
    const bool parsed = varnholt::ParseNewsFeed(*app.news, feed);
    figures.parseMs = Now() - start;
    if (!parsed) std::fprintf(stderr, "news_bench: the feed did not parse\n");

    TimedPaint(app, dc);  // the window as it is before the news arrive
    start = Now();
    ::SendMessageW(window, varnholt::MSG_NEWS_CHANGED, 0, 0);
    figures.reportMs = Now() - start;
    figures.firstPaintMs = TimedPaint(app, dc);
    figures.lines = app.newsView.lines.size();

    // One wheel notch down per paint, back to the top once the end is reached.
    std::vector<double> times;
    for (int i = 0; i < scrollPaints; ++i) {
        const int before = app.newsView.scrollOffset;
        varnholt::ScrollNewsBy(app.newsView, 40);
        if (app.newsView.scrollOffset == before) varnholt::ScrollNewsBy(app.newsView, -app.newsView.contentHeight);
        times.push_back(TimedPaint(app, dc));
    }
    std::sort(times.begin(), times.end());
    double total = 0;
    for (double ms : times) total += ms;
    figures.scrolls = scrollPaints;
    figures.scrollMeanMs = total / scrollPaints;
    figures.scrollMedianMs = times[times.size() / 2];
    figures.scroll95Ms = times[times.size() * 95 / 100];
    figures.scrollMaxMs = times.back();
    figures.scrollsOver50 =
        static_cast<int>(std::count_if(times.begin(), times.end(), [](double ms) { return ms > 50; }));
    return figures;
}

// Empty when the window or its device context could not be had: nothing
// measured then would be the panel's.
std::optional<Figures> Measure(const std::string& feed, int scrollPaints) {
    std::optional<Figures> figures;
    LauncherApp app;
    varnholt::LoadArtwork(app.artwork, ::GetModuleHandleW(nullptr));
    if (const HWND window = varnholt::CreateLauncherWindow(app, ::GetModuleHandleW(nullptr))) {
        {
            // Released before the window goes.
            const varnholt::unique_hdc_window dc(window);
            if (dc.get()) figures = MeasureIn(app, window, dc.get(), feed, scrollPaints);
        }
        ::DestroyWindow(window);
    }
    app.background = varnholt::PaintBackground{};  // its GDI+ images go before GDI+ does
    varnholt::ReleaseArtwork(app.artwork);
    return figures;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int scrollPaints = argc > 1 ? std::max(1, _wtoi(argv[1])) : 200;
    const struct {
        const char* name;
        std::string feed;
    } feeds[] = {
        {"ordinary feed (reference)", OrdinaryFeed()},
        {"one-word bullets, max size", OneWordBulletsFeed()},
        {"paragraphs, max size", ParagraphsFeed()},
    };
    std::printf("news panel, 1000 x 600 window at 96 DPI, %d scroll paints per feed; goal: every paint under 50 ms\n",
                scrollPaints);
    std::printf("%-28s %8s %7s %8s %8s %8s | %s\n", "feed", "KiB", "parse", "report", "paint", "sum",
                "scroll paint: mean median p95 max >50ms");
    for (const auto& f : feeds) {
        const std::optional<Figures> measured = Measure(f.feed, scrollPaints);
        if (!measured) {
            std::fprintf(stderr, "news_bench: no launcher window for the %s\n", f.name);
            return 1;
        }
        const Figures& r = *measured;
        std::printf("%-28s %8.1f %7.1f %8.1f %8.1f %8.1f | %6.1f %6.1f %6.1f %6.1f %6d   (%zu lines)\n", f.name,
                    f.feed.size() / 1024.0, r.parseMs, r.reportMs, r.firstPaintMs, r.reportMs + r.firstPaintMs,
                    r.scrollMeanMs, r.scrollMedianMs, r.scroll95Ms, r.scrollMaxMs, r.scrollsOver50, r.lines);
    }
    std::printf("all times in ms. parse: the news thread reads the feed; report: the window takes the notes (and\n"
                "lays them out); paint: the first paint after it; sum: how long a click waits for the window;\n"
                "scroll paint: one whole-window paint per wheel notch; >50ms: how many of them missed the goal (the\n"
                "ordinary feed shows what the machine's scheduling alone adds)\n");
    return 0;
}
