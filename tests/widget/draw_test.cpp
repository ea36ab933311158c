/* draw_test.cpp: Widget.draw painting a Component from its PAINT event, checked by
   reading the window's pixels back: the scaled image with its alpha, the text, GDI use. */
#include "draw_test_window.h"

namespace {

// Colours are written as 0xRRGGBB, the form in which at() hands back captured pixels.
const uint32_t WHITE = 0xFFFFFF, RED = 0xFF0000, BLUE = 0x0000FF, GREEN = 0x00FF00, BLACK = 0;

class DrawTest : public DrawWindowTest {
protected:
    void SetUp() override
    {
        DrawWindowTest::SetUp();
        // px builds one pixel as four characters in blue, green, red, alpha order. image sets the
        // three properties that make up the component's image.
        Run("function px(b, g, r, a) { return String.fromCharCode(b, g, r, a); }"
            "var opaqueRed = px(0, 0, 255, 255), opaqueBlue = px(255, 0, 0, 255), clear = px(0, 0, 0, 0);"
            "function image(w, h, content) { c.imageWidth = w; c.imageHeight = h; c.imageContent = content; }");
    }

    // Holds the last capture row by row, CHILD_W pixels per row, which is how at() indexes it.
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[(size_t)y * CHILD_W + x]; }

    // The capture comes after the paint so that it shows what this paint drew.
    void paintAndCapture()
    {
        paint();
        pixels = capture();
    }

    /* Columns where any pixel differs from white: the text's ink. */
    void inkColumns(int* left, int* right) const
    {
        *left = -1;
        *right = -1;
        // Columns are scanned left to right, and each stops at its first non-white pixel. left is
        // set once and right moves to the last inked column, so both stay -1 when everything is
        // white.
        for (int x = 0; x < CHILD_W; x++)
            for (int y = 0; y < CHILD_H; y++)
                if (at(x, y) != WHITE) {
                    if (*left < 0) *left = x;
                    *right = x;
                    break;
                }
    }
};

struct PixelCheck {
    int x, y;
    uint32_t colour;
};

#define EXPECT_PIXELS(checks)                                                                            \
    for (const PixelCheck& check : checks) {                                                             \
        EXPECT_EQ(check.colour, at(check.x, check.y)) << "pixel (" << check.x << ", " << check.y << ")"; \
    }

TEST_F(DrawTest, TheImageIsScaledToWAndHAtTheClientOrigin)
{
    // A 2 x 1 image stretched to 4 x 2 gives each source pixel a 2 x 2 block: red at x 0 and 1,
    // blue at x 2 and 3.
    Run("image(2, 1, opaqueRed + opaqueBlue); c.w = 4; c.h = 2");
    paintAndCapture();
    const PixelCheck scaled[] = {{0, 0, RED},   {1, 1, RED},    {2, 0, BLUE},   {3, 1, BLUE},
                                 {4, 0, WHITE}, {0, 2, WHITE}, {100, 50, WHITE}};
    EXPECT_PIXELS(scaled);
    // Without w and h the image is drawn one window pixel per image pixel.
    Run("delete c.w; delete c.h");
    paintAndCapture();
    const PixelCheck ownSize[] = {{0, 0, RED}, {1, 0, BLUE}, {2, 0, WHITE}, {0, 1, WHITE}};
    EXPECT_PIXELS(ownSize);
}

TEST_F(DrawTest, AFractionalImageWidthCountsAsItsIntegerPartForHeaderAndDrawnWidth)
{
    /* Ten black pixels and a red eleventh: with a header width of 10 the red one
       lies beyond the single row; with 11 it would be drawn. */
    Run("var row = ''; for (var i = 0; i < 10; i++) row += px(0, 0, 0, 255);"
        "image(10.9, 1, row + opaqueRed)");
    paintAndCapture();
    // With 10.9 cut to 10, the image is 10 x 1, so only x 0 to 9 of row 0 change.
    const PixelCheck checks[] = {{0, 0, BLACK}, {9, 0, BLACK}, {10, 0, WHITE}, {0, 1, WHITE}};
    EXPECT_PIXELS(checks);
    int red = 0;
    // The whole capture is searched, so the eleventh pixel must not appear anywhere.
    for (uint32_t p : pixels) red += p == RED;
    EXPECT_EQ(0, red);
}

TEST_F(DrawTest, PixelsAreCompositedByTheirPremultipliedAlpha)
{
    // The third pixel is blue 0, green 0, red 128, alpha 128: half red with its colour already
    // multiplied by its alpha.
    Run("image(3, 1, clear + px(0, 255, 0, 255) + px(0, 0, 128, 128))");
    paintAndCapture();
    EXPECT_EQ(WHITE, at(0, 0)) << "a transparent pixel leaves the window's pixel";
    EXPECT_EQ(GREEN, at(1, 0)) << "an opaque one replaces it";
    /* Half red over white: R 128 + 255 * 127 / 255, G and B 255 * 127 / 255. */
    uint32_t half = at(2, 0);
    // The red channel sits in the top byte of 0xRRGGBB: 128 + 255 * 127 / 255 = 255.
    EXPECT_EQ(255u, half >> 16);
    EXPECT_NEAR(127, (int)((half >> 8) & 0xFF), 1);
    EXPECT_NEAR(127, (int)(half & 0xFF), 1);
}

TEST_F(DrawTest, ContentShorterThanTheImageDrawsOnlyThePixelsPresent)
{
    // Two characters are half a pixel, so only the one complete red pixel is drawn.
    Run("image(2, 2, opaqueRed + String.fromCharCode(255, 0))");
    paintAndCapture();
    const PixelCheck checks[] = {{0, 0, RED}, {1, 0, WHITE}, {0, 1, WHITE}, {1, 1, WHITE}};
    EXPECT_PIXELS(checks);
    Run("image(2, 2, '')");
    paintAndCapture();
    EXPECT_EQ(WHITE, at(0, 0));
    // The w and h of 2 would stretch the image, yet a negative width still draws nothing.
    Run("image(-2, 2, opaqueRed + opaqueRed); c.w = 2; c.h = 2");
    paintAndCapture();
    EXPECT_EQ(WHITE, at(0, 0)) << "a negative size copies nothing";
}

/* The image is the bytes of the one imageContent value the draw reads, however
   a getter or a toString answers when asked again: a short text draws only its
   pixel, never what lies past it; a long one draws whole. SHORT and LONG hold no
   zero byte, so an object's text is all of them; the last row has one end it.
   answered counts the getter's and toString's answers. */
TEST_F(DrawTest, TheImageIsTheContentOfTheOneValueRead)
{
    // new Array(257).join repeats the LONG pixel 256 times, exactly SIDE * SIDE.
    const int SIDE = 16; /* room for the long text, so any byte copied from past the short one shows */
    // px(16, 32, 255, 255) is blue 16, green 32, red 255, which is 0xFF2010; the LONG pixel is
    // blue 255, green 32, red 16, which is 0x1020FF.
    const uint32_t SHORT_COLOUR = 0xFF2010, LONG_COLOUR = 0x1020FF;
    Run("var answered = 0, SHORT = px(16, 32, 255, 255), LONG = new Array(" + std::to_string(SIDE * SIDE + 1) +
        ").join(px(255, 32, 16, 255)), ZERO_INSIDE = SHORT + '\\x00' + LONG;"
        "function answer(first, later) { return answered++ === 0 ? first : later; }"
        "function getter(first, later) { delete c.imageContent; Object.defineProperty(c, 'imageContent',"
        "  {configurable: true, get: function () { return answer(first, later); }}); }"
        "function object(first, later) { delete c.imageContent;"
        "  c.imageContent = {toString: function () { return answer(first, later); }}; }"
        "c.imageWidth = " + std::to_string(SIDE) + "; c.imageHeight = " + std::to_string(SIDE));
    struct Row {
        const char* content; /* sets c.imageContent */
        bool whole;          /* the long text is drawn, else the short one */
    } rows[] = {
        {"getter(SHORT, LONG)", false},
        {"getter(LONG, SHORT)", true},
        {"object(SHORT, LONG)", false},
        {"object(LONG, SHORT)", true},
        {"object(ZERO_INSIDE, ZERO_INSIDE)", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.content);
        // answered is reset after the setup so that only the paint's read counts.
        Run(std::string(row.content) + "; answered = 0");
        paintAndCapture();
        EXPECT_EQ("1", Run("String(answered)")) << "read and converted once";
        int wrong = 0, firstX = -1, firstY = -1;
        uint32_t firstGot = 0;
        for (int y = 0; y < CHILD_H; y++)
            for (int x = 0; x < CHILD_W; x++) {
                // A whole draw fills the 16 x 16 corner with LONG_COLOUR. A short one colours only
                // (0, 0) with SHORT_COLOUR. Every other pixel must stay white.
                bool inImage = row.whole ? x < SIDE && y < SIDE : x == 0 && y == 0;
                uint32_t want = inImage ? (row.whole ? LONG_COLOUR : SHORT_COLOUR) : WHITE;
                if (at(x, y) == want) continue;
                // Every mismatch is counted, but only the first is kept for the message.
                if (wrong++ == 0) {
                    firstX = x;
                    firstY = y;
                    firstGot = at(x, y);
                }
            }
        EXPECT_EQ(0, wrong) << "first wrong pixel (" << firstX << ", " << firstY << ") is 0x" << std::hex << firstGot;
    }
}

int countColour(const std::vector<uint32_t>& pixels, uint32_t colour)
{
    int n = 0;
    for (uint32_t p : pixels) n += p == colour;
    return n;
}

TEST_F(DrawTest, TextIsDrawnOnlyForTypeComponentInItsColour)
{
    // A 1 x 1 blue pixel at the origin and bold text at (20, 20) in orange, so the image and the
    // text never overlap.
    Run("image(1, 1, opaqueBlue); c.utext = 'WWW'; c.textSize = 24; c.textStyle = 'B';"
        "c.textPosX = 20; c.textPosY = 20; c.textColor = 0xFF8000");
    struct Row {
        const char* type;
        bool text;
    } rows[] = {{"'Component'", true}, {"'Frame'", false}, {"undefined", false}, {"'component'", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Run(std::string("c.type = ") + row.type);
        paintAndCapture();
        EXPECT_EQ(BLUE, at(0, 0)) << "the image is drawn for every type";
        // swapped counts orange with red and blue exchanged, which would show up if the colour's
        // channels were taken in the wrong order.
        int orange = countColour(pixels, 0xFF8000), swapped = countColour(pixels, 0x0080FF);
        // Minus one for the blue pixel at the origin, so any ink besides the image makes notWhite
        // non-zero.
        int notWhite = (int)pixels.size() - countColour(pixels, WHITE) - 1;
        if (row.text) {
            EXPECT_GT(orange, 50) << "0xFF8000 is drawn as red 255, green 128, blue 0";
            EXPECT_EQ(0, swapped);
        } else {
            EXPECT_EQ(0, notWhite);
        }
    }
}

/* Width of the text as Windows lays it out with the font Widget.draw makes. */
int textWidth(const wchar_t* text, int size, bool italic)
{
    HDC screen = GetDC(nullptr);
    // A negative height asks GDI for that many pixels of character height, and the arguments match
    // the font the draw is expected to make.
    HFONT font = CreateFontW(-size, 0, 0, 0, FW_NORMAL, italic, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial");
    HGDIOBJ kept = SelectObject(screen, font);
    SIZE extent = {};
    GetTextExtentPoint32W(screen, text, (int)wcslen(text), &extent);
    // The old object is selected back before the font is deleted, so the font is no longer in the
    // DC.
    SelectObject(screen, kept);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return extent.cx;
}

TEST_F(DrawTest, AlignmentMovesTheTextOnTheDrawingWidth)
{
    Run("c.utext = 'Wg'; c.textSize = 20; c.textPosX = 10; c.textPosY = 40; c.textColor = 0;"
        "function styled(style, w) { c.textStyle = style; c.w = w; }");
    // The plain and italic widths predict where right-aligned ink starts relative to left-aligned
    // ink.
    const int width = textWidth(L"Wg", 20, false), italicWidth = textWidth(L"Wg", 20, true);
    ASSERT_GT(width, 10);
    int left, right, leftItalic, rightItalic;
    Run("styled('', 100)");
    paintAndCapture();
    std::vector<uint32_t> plain = pixels;
    inkColumns(&left, &right);
    // The text begins at textPosX 10, and its ink can only start there or further right.
    ASSERT_GE(left, 10) << "left-aligned at x 10";
    Run("styled('I', 100)");
    paintAndCapture();
    inkColumns(&leftItalic, &rightItalic);

    struct Row {
        const char* style;
        int w;
        int expectedLeft; /* ink start */
        const char* what;
    } rows[] = {
        {"R", 100, left + 100 - width, "R: the text ends at x 110"},
        {"RI", 100, leftItalic + 98 - italicWidth, "RI: italic, ends at x 108"},
        {"c", 100, left, "lower case means nothing"},
        {"xyz", 100, left, "other letters mean nothing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Run(std::string("styled('") + row.style + "', " + std::to_string(row.w) + ")");
        paintAndCapture();
        int l, r;
        inkColumns(&l, &r);
        EXPECT_EQ(row.expectedLeft, l);
    }
    Run("styled('c', 100)");
    paintAndCapture();
    // Comparing the whole frame, not only the ink edges.
    EXPECT_TRUE(plain == pixels) << "'c' draws exactly as no style";

    /* C: x is 10 + w / 2 truncated, so w 101 draws as w 100 and w 102 one further. */
    Run("styled('C', 100)");
    paintAndCapture();
    std::vector<uint32_t> centred100 = pixels;
    int l100, r100;
    inkColumns(&l100, &r100);
    // Centring moves the ink by 50 - width / 2 from the left-aligned start. One pixel of slack
    // covers the rounding of width / 2.
    EXPECT_NEAR(left + 50 - width / 2, l100, 1) << "centred on x 60";
    Run("styled('C', 101)");
    paintAndCapture();
    // 10 + 101 / 2 truncates to 60, the same as w 100, so the frame is identical.
    EXPECT_TRUE(centred100 == pixels) << "C with w 101 centres at x 60";
    Run("styled('CR', 101)");
    paintAndCapture();
    EXPECT_TRUE(centred100 == pixels) << "C wins over R";
    Run("styled('C', 102)");
    paintAndCapture();
    int l102, r102;
    inkColumns(&l102, &r102);
    // 10 + 102 / 2 is 61, so the ink starts one column further right.
    EXPECT_EQ(l100 + 1, l102);
}

TEST_F(DrawTest, TheFontDefaultsToArialOfTwelvePixelsAndTakesTheIntegerSize)
{
    Run("c.utext = 'Font check'; c.textPosX = 5; c.textPosY = 5; c.textFont = 'Arial'; c.textSize = 12");
    paintAndCapture();
    std::vector<uint32_t> reference = pixels;
    ASSERT_GT((int)pixels.size() - countColour(pixels, WHITE), 20) << "the text is drawn";
    struct Row {
        const char* change;
        bool same;
    } rows[] = {{"c.textSize = 12.7", true},    {"delete c.textSize", true},       {"delete c.textFont", true},
                {"c.textSize = 20", false},     {"c.textStyle = 'B'", false},      {"c.textStyle = 'I'", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        // Each row first restores the reference properties, so changes never build up from row to
        // row.
        Run("c.textFont = 'Arial'; c.textSize = 12; c.textStyle = ''; " + std::string(row.change));
        paintAndCapture();
        EXPECT_EQ(row.same, reference == pixels);
    }
}

TEST_F(DrawTest, ADrawOutsideAPaintChangesNothingAndSucceeds)
{
    Run("image(1, 1, opaqueRed); c.w = 50; c.h = 50");
    // Validating the whole window means no paint is due, so this draw runs outside any PAINT
    // event.
    ValidateRect(child, nullptr);
    EXPECT_EQ("undefined", Run("Widget.draw(c)"));
    pixels = capture();
    EXPECT_EQ(WHITE, at(10, 10));
    EXPECT_EQ("undefined", Run("Widget.draw({})")) << "no window";
}

TEST_F(DrawTest, ArgumentsThatAreNoComponentAreReported)
{
    struct Row {
        const char* call;
        const char* report;
    } rows[] = {{"Widget.draw()", "Native function format error: Widget.draw(<cmp>)"},
                {"Widget.draw(undefined)", "Widget: Component is undefined"},
                {"Widget.draw(7)", "Widget: Component is undefined"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        Reports().clear();
        RunFails(row.call);
        ASSERT_EQ(1u, Reports().size());
        EXPECT_EQ(row.report, Reports()[0]);
    }
}

TEST_F(DrawTest, EveryReadComesBeforeThePaintWhichRunsSuspended)
{
    Run("image(1, 1, opaqueRed); c.utext = 'x'");
    // The log is cleared and switched on only around the draw, so only that draw's host calls are
    // recorded.
    hostCallLog(host).clear();
    hostSetCallLog(host, true);
    Run("Widget.draw(c)");
    hostSetCallLog(host, false);
    // All property reads come first, and imageContent is read once as a value whose bytes and
    // length are then taken. Only after that does the pair of suspend and resume calls follow.
    const std::vector<std::string> expected = {
        "getNumberProperty",     "getStringProperty",     "getNumberProperty", "getNumberProperty",
        "getNumberProperty",     "getNumberProperty",     "getPropertyValue",  "getStringBytes",
        "getStringLength",       "getWideStringProperty", "getNumberProperty", "getNumberProperty",
        "getWideStringProperty", "getNumberProperty",     "getStringProperty", "getNumberProperty",
        "suspendRequest",        "resumeRequest"};
    EXPECT_EQ(expected, hostCallLog(host)) << joinLines(hostCallLog(host));
}

TEST_F(DrawTest, TheGdiObjectCountSeesOneBrush)
{
    int before = liveGdiObjects();
    // A negative count means the handle table cannot be read here, so the GDI checks cannot run.
    if (before < 0) GTEST_SKIP() << "no GDI handle table visible to this process";
    ASSERT_GT(before, 0);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_EQ(before + 1, liveGdiObjects());
    EXPECT_NE(0, gdiObjectType(brush));
    DeleteObject(brush);
    EXPECT_EQ(before, liveGdiObjects());
    // After DeleteObject the handle has no object type, which shows the count is tracking real
    // objects.
    EXPECT_EQ(0, gdiObjectType(brush));
}

TEST_F(DrawTest, ThousandsOfPaintsLeaveTheGdiObjectCountUnchanged)
{
    // A 64 x 64 image with alpha 200, stretched to 128 x 100 with bold, italic, centred text, so
    // the blend, scaling and font all run on every paint.
    Run("var content = ''; for (var i = 0; i < 64 * 64; i++) content += px(10, 20, 30, 200);"
        "image(64, 64, content); c.w = 128; c.h = 100; c.utext = 'Paint'; c.textStyle = 'BIC'");
    // The baseline is taken only after ten paints, so the first paints are not part of the count.
    for (int i = 0; i < 10; i++) paint();
    int before = liveGdiObjects();
    if (before < 0) GTEST_SKIP() << "no GDI handle table visible to this process";
    for (int i = 0; i < 300; i++) paint();
    EXPECT_EQ(before, liveGdiObjects()) << "after 300 PAINT events";
    Run("for (var i = 0; i < 3000; i++) Widget.draw(c)");
    EXPECT_EQ(before, liveGdiObjects()) << "after 3000 more draws";
    pixels = capture();
    // (5, 5) lies inside the stretched image.
    EXPECT_NE(WHITE, at(5, 5)) << "the paints drew";
}

} // namespace
