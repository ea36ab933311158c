/* draw_bench.cpp: benchmark of Widget.draw: PAINT events per second of a Component
   showing a 1000 x 1000 image with per-pixel alpha, with and without scaling and text. */
#include "draw_test_window.h"
#include "png_test_files.h"

namespace {

const int SIDE = 1000;

double seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

class DrawBench : public DrawWindowTest {};

TEST_F(DrawBench, PaintsPerSecondOfA1000x1000Image)
{
    Run("Widget.resize({hWnd: frame.hWnd, style: frame.style, x: 10, y: 30, w: 1000, h: 990});"
        "Widget.resize({hWnd: c.hWnd, style: c.style, type: 'Component', x: 0, y: 0, w: 1000, h: 1000})");
    std::vector<Bgra> pixels((size_t)SIDE * SIDE);
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++)
            pixels[(size_t)y * SIDE + x] = Bgra{(uint8_t)x, (uint8_t)y, 128, (uint8_t)((x + y) & 255)};
    std::string path = pathBesideExecutable("draw-bench.png");
    std::string png = makePng(SIDE, SIDE, 6, rgbaSamples(pixels));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, png.data(), (DWORD)png.size(), &written, nullptr);
    CloseHandle(file);
    std::string quoted;
    for (char ch : path) quoted += ch == '\\' ? '/' : ch;
    Run("var img = Widget.loadImage(readFile('" + quoted + "'));"
        "c.imageWidth = img.imageWidth; c.imageHeight = img.imageHeight; c.imageContent = img.imageContent");
    DeleteFileA(path.c_str());

    struct Row {
        const char* what;
        const char* setup;
    } rows[] = {
        {"own size", "delete c.w; delete c.h; delete c.utext"},
        {"scaled to 500 x 500", "c.w = 500; c.h = 500; delete c.utext"},
        {"own size with a line of text", "delete c.w; delete c.h; c.utext = 'Paint'; c.textSize = 30"},
        /* The DIB section, memory DC and blend of the whole image, without the
           reference host's conversion of a 4 MB string on every read. */
        {"own size, content of one pixel", "delete c.utext; c.imageContent = img.imageContent.substr(0, 4)"},
    };
    for (const Row& row : rows) {
        Run(row.setup);
        for (int i = 0; i < 5; i++) paint();
        const int paints = 200;
        double t0 = seconds();
        for (int i = 0; i < paints; i++) paint();
        double elapsed = seconds() - t0;
        printf("bench: %d x %d image, %s: %.0f paints per second (%.2f ms each)\n", SIDE, SIDE, row.what,
               paints / elapsed, elapsed / paints * 1e3);
    }
    /* The same draws called straight from the script, with nothing to paint: the
       cost of the reads, the copy of 4 MB into the DIB section and the objects. */
    const int draws = 200;
    double t0 = seconds();
    Run("c.imageContent = img.imageContent; delete c.utext; for (var i = 0; i < " + std::to_string(draws) + "; i++) Widget.draw(c)");
    double elapsed = seconds() - t0;
    printf("bench: %d x %d image, draw outside a paint: %.0f per second (%.2f ms each)\n", SIDE, SIDE,
           draws / elapsed, elapsed / draws * 1e3);
    /* What the reference host spends handing out the 4 MB content and its length. */
    ScriptContext cx = hostContext(host);
    const HostModuleApi* api = hostApi(host);
    const int reads = 50;
    hostEnter(host);
    ScriptObject cmp = hostEvalValue(host, "c");
    t0 = seconds();
    for (int i = 0; i < reads; i++) {
        api->getStringProperty(cx, cmp, "imageContent", nullptr);
        api->getStringLength(cx, api->getPropertyValue(cx, cmp, "imageContent"));
    }
    elapsed = seconds() - t0;
    hostLeave(host);
    printf("bench: of each draw, the reference host's text and length of imageContent: %.2f ms\n",
           elapsed / reads * 1e3);
}

} // namespace
