/* png_images_test.cpp: Widget.loadImage and Widget.loadIcon through the reference host:
   premultiplied content, the result objects, failures without a report, the icon's bitmaps. */
#include "draw_test_window.h"
#include "host_fixture.h"
#include "png_test_files.h"

namespace {

/* A script string literal holding the bytes one per character. */
std::string jsBytes(const std::string& bytes)
{
    // Each byte becomes a four-character \xNN escape built from its high and low nibble, so zero
    // bytes and bytes above 127 reach the script as exactly one character each; byte 0x89, for
    // example, gives \x89 from hex[8] and hex[9].
    static const char hex[] = "0123456789abcdef";
    std::string s = "'";
    for (unsigned char c : bytes) s += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    return s + "'";
}

// Script helper that lists a string's character codes joined by commas, so that binary content
// such as imageContent can be compared as text; three characters with codes 1, 2 and 3 give
// "1,2,3".
const char* CODES_OF = "function codes(s) { var a = []; for (var i = 0; i < s.length; i++) a.push(s.charCodeAt(i)); "
                       "return a.join(','); }";

class PngImagesTest : public HostTest {
protected:
    // Every test below needs Widget loaded from the module and codes defined in the script before
    // its first Run.
    void SetUp() override
    {
        HostTest::SetUp();
        LoadModule("faunel.dll");
        Run(CODES_OF);
    }
};

TEST_F(PngImagesTest, ContentIsPremultipliedByAlphaShiftedRightByEight)
{
    // Each row pairs one input pixel with the expected B,G,R,A codes of the output. In the second
    // row, R 255 times A 254 is 64770, and 64770 >> 8 is 253, where dividing by 255 would keep
    // 254; G gives 5080 >> 8 = 19 and B gives 2540 >> 8 = 9.
    struct Row {
        Bgra in;
        const char* out;
        const char* what;
    } rows[] = {
        {{200, 100, 50, 128}, "100,50,25,128", "half alpha"},
        {{10, 20, 255, 254}, "9,19,253,254", "A 254: R 255 gives 253, (c * A) >> 8 and not c * A / 255"},
        {{1, 2, 3, 255}, "1,2,3,255", "A 255 keeps its colour"},
        {{200, 200, 200, 0}, "0,0,0,0", "A 0 gives zeros"},
        {{255, 255, 255, 1}, "0,0,0,1", "A 1"},
    };
    std::vector<Bgra> pixels;
    for (const Row& row : rows) pixels.push_back(row.in);
    // Colour type 6 is RGBA (makePng always writes 8-bit samples), and all five pixels sit in one
    // row, so pixel i's output starts at byte 4 * i.
    std::string png = makePng((uint32_t)pixels.size(), 1, 6, rgbaSamples(pixels));
    Run("var img = Widget.loadImage(" + jsBytes(png) + ")");
    // Four output bytes per pixel, so five pixels must give a length of 20.
    EXPECT_EQ(std::to_string(pixels.size() * 4), Run("img.imageContent.length"));
    for (size_t i = 0; i < pixels.size(); i++) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(rows[i].out, Run("codes(img.imageContent.substr(" + std::to_string(i * 4) + ", 4))"));
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(PngImagesTest, AnOpaqueRedPixelIsZeroZero255255)
{
    // Colour type 2 is RGB without alpha, so the pixel comes out with alpha 255 and in B, G, R
    // order, which puts the R sample 255 third.
    Run("var img = Widget.loadImage(" + jsBytes(makePng(1, 1, 2, std::string("\xff\x00\x00", 3))) + ")");
    EXPECT_EQ("1 1 0,0,255,255", Run("img.imageWidth + ' ' + img.imageHeight + ' ' + codes(img.imageContent)"));
}

TEST_F(PngImagesTest, TheImageObjectHasThreeReadOnlyEnumerablePropertiesInOrder)
{
    // Six all-zero pixels fill the 3 x 2 image, so the content is 24 zero bytes.
    std::vector<Bgra> pixels(6, Bgra{0, 0, 0, 0});
    Run("var img = Widget.loadImage(" + jsBytes(makePng(3, 2, 6, rgbaSamples(pixels))) + ")");
    EXPECT_EQ("imageWidth,imageHeight,imageContent", Run("Object.keys(img).join(',')"));
    EXPECT_EQ("number number string", Run("typeof img.imageWidth + ' ' + typeof img.imageHeight + ' ' + "
                                          "typeof img.imageContent"));
    EXPECT_EQ("3 2 24", Run("img.imageWidth + ' ' + img.imageHeight + ' ' + img.imageContent.length"));
    // Offset 20 is the last pixel, so zeros at the very end prove that the content string is not
    // cut short at its first zero byte.
    EXPECT_EQ("0,0,0,0", Run("codes(img.imageContent.substr(20, 4))")) << "zero bytes are kept";
    // Run, not RunFails: these assignments to read-only properties must pass without an error and
    // leave every value as it was.
    Run("img.imageWidth = 99; img.imageHeight = 99; img.imageContent = 'x'");
    EXPECT_EQ("3 2 24", Run("img.imageWidth + ' ' + img.imageHeight + ' ' + img.imageContent.length"));
    EXPECT_EQ("false,false,false", Run("['imageWidth', 'imageHeight', 'imageContent'].map(function (k) { "
                                       "return Object.getOwnPropertyDescriptor(img, k).writable; }).join(',')"));
}

/* Content that decodes to nothing: both natives return 0 and report nothing. */
TEST_F(PngImagesTest, ContentThatDoesNotDecodeFailsWithoutAReport)
{
    // A valid 2 x 2 RGB image of 12 samples. The failing rows below cut or edit it; 33 bytes is
    // the 8-byte signature plus the 25-byte IHDR chunk, and withHeader keeps the CRC right so that
    // only the size limit can reject those rows.
    std::string good = makePng(2, 2, 2, std::string(12, '\x40'));
    struct Row {
        const char* what;
        std::string argument;
    } rows[] = {
        {"empty string", "''"},
        {"7 bytes", jsBytes(good.substr(0, 7))},
        {"text that is not PNG", "'this is certainly not a PNG file'"},
        {"cut after the header", jsBytes(good.substr(0, 33))},
        {"cut in the image data", jsBytes(good.substr(0, good.size() - 20))},
        {"wider than 1,000,000 pixels", jsBytes(withHeader(good, 1000001, 2))},
        {"higher than 1,000,000 pixels", jsBytes(withHeader(good, 2, 1000001))},
        {"94 bytes declaring 1,000,000 x 1,000,000 pixels", jsBytes(cutGreyPng(1000000, 1000000))},
        {"undefined", "undefined"},
        {"a number", "12345678"},
    };
    // Both natives get every row, because both decode the same way and must fail the same way.
    const char* natives[] = {"loadImage", "loadIcon"};
    for (const char* native : natives) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(native) + ": " + row.what);
            // Cleared for each row, so that a report can only come from this row's call.
            Reports().clear();
            std::string error = RunFails(std::string("Widget.") + native + "(" + row.argument + ")");
            EXPECT_TRUE(Reports().empty()) << "reported: " << joinLines(Reports());
            // The error the script sees must name the failure without a report, which sets it
            // apart from the usage failure that reports.
            EXPECT_NE(std::string::npos, error.find("without a report")) << error;
        }
    }
}

/* An object argument is converted to text once, and that text ends at its first
   zero byte. A toString that answers a short text first and a long one after
   must not pair the short text with the long one's length (the decoder would
   read past it), and since every PNG holds zero bytes in its first chunk's
   length, no object, a String object among them, decodes. */
TEST_F(PngImagesTest, AnObjectIsConvertedOnceAndItsTextEndsAtItsFirstZeroByte)
{
    // The corpus path comes from the environment; without it the test stops here.
    std::string suite = corpusDir("PNGSUITE_DIR");
    ASSERT_FALSE(suite.empty()) << "set by tools/fixtures/pngsuite.sh";
    std::string png = makePng(2, 2, 2, std::string(12, '\x40'));
    // SHORT is LONG's 8-byte signature plus "x". A native that converted the object twice could
    // pair one answer's bytes with the other answer's length.
    Run("var LONG = " + jsBytes(png) + ", SHORT = " + jsBytes(png.substr(0, 8) + "x"));
    Run("var file = readFile('" + suite + "/basn6a08.png')");
    // The file decodes as a plain string, so the object rows below can fail only because of the
    // object.
    ASSERT_EQ("32", Run("Widget.loadImage(file).imageWidth")) << "the file itself decodes";
    // answers resets the counter, so each row counts only its own toString calls: the first call
    // returns first and every later call returns later.
    Run("var conversions = 0; function answers(first, later) { conversions = 0; return {toString: function () {"
        " return conversions++ === 0 ? first : later; }}; }");
    struct Row {
        const char* argument;
        int conversions; /* -1: the engine's own toString, not counted */
    } rows[] = {
        {"answers(SHORT, LONG)", 1},
        {"answers(LONG, SHORT)", 1},
        {"new String(file)", -1},
    };
    const char* natives[] = {"loadImage", "loadIcon"};
    for (const char* native : natives) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(native) + "(" + row.argument + ")");
            Reports().clear();
            std::string error = RunFails(std::string("Widget.") + native + "(" + row.argument + ")");
            EXPECT_NE(std::string::npos, error.find("without a report")) << error;
            EXPECT_TRUE(Reports().empty()) << "reported: " << joinLines(Reports());
            // The String object row is not counted, because the engine's toString never touches
            // conversions.
            if (row.conversions >= 0) {
                EXPECT_EQ(std::to_string(row.conversions), Run("conversions"));
            }
        }
    }
    // After the object rows, the same file as a primitive string still decodes, this time through
    // loadIcon.
    EXPECT_EQ("32", Run("Widget.loadIcon(file).iconWidth")) << "a string holding the same bytes still decodes";
}

TEST_F(PngImagesTest, WithoutAnArgumentBothReportTheirUsage)
{
    struct Row {
        const char* call;
        const char* report;
    } rows[] = {
        {"Widget.loadImage()", "Native function format error: Widget.loadImage(<imageFileContent>)"},
        {"Widget.loadIcon()", "Native function format error: Widget.loadIcon(<imageFileContent>)"},
    };
    // Each call without an argument must make exactly one report, and it must be the usage text.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        Reports().clear();
        RunFails(row.call);
        // ASSERT, so that Reports()[0] is never read from an empty list.
        ASSERT_EQ(1u, Reports().size());
        EXPECT_EQ(row.report, Reports()[0]);
    }
}

/* The engine is left around the decode: between suspendRequest and resumeRequest
   no table call is made (the host fails the test otherwise), the result after. */
TEST_F(PngImagesTest, TheDecodeRunsWithTheRequestSuspendedAndTheResultIsMadeAfter)
{
    std::string png = jsBytes(makePng(1, 1, 2, std::string("\x01\x02\x03", 3)));
    Run("var png = " + png);
    // A successful image makes the object, then defines two numbers and a byte string, one
    // defineProperty each, in the order Object.keys shows.
    const std::vector<std::string> expectImage = {
        "getStringBytes", "getStringLength", "suspendRequest", "resumeRequest",      "newObject",     "newNumberValue",
        "defineProperty", "newNumberValue",  "defineProperty", "newStringFromBytes", "defineProperty"};
    // The icon differs only in its third property, a number (the handle) instead of a string.
    const std::vector<std::string> expectIcon = {
        "getStringBytes", "getStringLength", "suspendRequest", "resumeRequest",  "newObject",     "newNumberValue",
        "defineProperty", "newNumberValue",  "defineProperty", "newNumberValue", "defineProperty"};
    // A failure reads the bytes and suspends and resumes, then makes no object at all.
    const std::vector<std::string> expectFailure = {"getStringBytes", "getStringLength", "suspendRequest",
                                                    "resumeRequest"};
    struct Row {
        const char* script;
        bool fails;
        const std::vector<std::string>* calls;
    } rows[] = {{"Widget.loadImage(png)", false, &expectImage},
                {"Widget.loadIcon(png)", false, &expectIcon},
                {"Widget.loadImage(png.substr(0, 40))", true, &expectFailure},
                {"Widget.loadIcon('not a png')", true, &expectFailure}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        // The log is cleared and switched on only around this one script, so the compared list
        // holds just the native's calls.
        hostCallLog(host).clear();
        hostSetCallLog(host, true);
        if (row.fails) RunFails(row.script);
        else Run(row.script);
        hostSetCallLog(host, false);
        EXPECT_EQ(*row.calls, hostCallLog(host)) << "calls:\n" << joinLines(hostCallLog(host));
    }
    // Checked once, after all four rows have run.
    EXPECT_TRUE(Violations().empty()) << joinLines(Violations());
}

/* The 32 bits per pixel of a bitmap, top-down. */
std::vector<uint32_t> bitmapPixels(HBITMAP bitmap, int width, int height)
{
    // Pre-filled with a fixed pattern, so that pixels GetDIBits did not write cannot pass for
    // zeros.
    std::vector<uint32_t> pixels((size_t)width * height, 0xAAAAAAAAu);
    BITMAPINFO info = topDownBitmapInfo(width, height);
    HDC screen = GetDC(nullptr);
    // GetDIBits returns the number of scan lines copied; any count other than height empties the
    // vector, and the caller's size check catches that.
    int lines = GetDIBits(screen, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (lines != height) pixels.clear();
    return pixels;
}

TEST_F(PngImagesTest, AnIconKeepsStraightAlphaInItsColourBitmap)
{
    std::vector<Bgra> pixels = {{200, 100, 50, 128}, {10, 20, 255, 254}, {1, 2, 3, 255},
                                {200, 200, 200, 0},  {9, 8, 7, 6},       {0, 0, 255, 255}};
    Run("var icon = Widget.loadIcon(" + jsBytes(makePng(3, 2, 6, rgbaSamples(pixels))) + ")");
    EXPECT_EQ("iconWidth,iconHeight,hIcon", Run("Object.keys(icon).join(',')"));
    EXPECT_EQ("3 2", Run("icon.iconWidth + ' ' + icon.iconHeight"));
    // Like the image's properties, these assignments must leave the values unchanged; the next
    // line checks iconWidth.
    Run("icon.iconWidth = 5; icon.hIcon = 0");
    EXPECT_EQ("3", Run("icon.iconWidth"));
    // The handle is a number property; its decimal text is turned back into the HICON.
    HICON hIcon = (HICON)(INT_PTR)std::stoi(Run("icon.hIcon"));
    ASSERT_NE(nullptr, hIcon);
    ICONINFO info = {};
    // GetIconInfo makes copies of the mask and colour bitmaps that the caller owns, which is why
    // both are deleted at the end.
    ASSERT_TRUE(GetIconInfo(hIcon, &info));
    EXPECT_TRUE(info.fIcon) << "an icon, whose hot spot Windows puts in the centre";
    ASSERT_NE(nullptr, info.hbmColor);
    BITMAP mask = {};
    ASSERT_TRUE(GetObjectW(info.hbmMask, sizeof mask, &mask));
    // The mask has one bit per pixel and the icon's width of 3.
    EXPECT_EQ(1, mask.bmBitsPixel);
    EXPECT_EQ(3, mask.bmWidth);
    std::vector<uint32_t> colour = bitmapPixels(info.hbmColor, 3, 2);
    ASSERT_EQ(6u, colour.size());
    for (size_t i = 0; i < pixels.size(); i++) {
        SCOPED_TRACE(i);
        const Bgra& p = pixels[i];
        // The expected value is straight, not premultiplied: A in the top byte, then R, G, B. The
        // first pixel gives 0x803264C8, with B 200 kept where loadImage would halve it.
        EXPECT_EQ((uint32_t)p.a << 24 | (uint32_t)p.r << 16 | (uint32_t)p.g << 8 | p.b, colour[i]);
    }
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

/* With every GDI handle of the process taken, no DIB section can be made: the
   icon fails like a decode failure. */
TEST_F(PngImagesTest, AnIconWithoutAColourBitmapFailsWithoutAReport)
{
    // A 2 x 2 RGBA image whose every sample is 0x80.
    Run("var png = " + jsBytes(makePng(2, 2, 6, std::string(16, '\x80'))));
    std::vector<HBRUSH> taken;
    // Brushes are created until creation fails, which uses up the process's GDI handles; the cap
    // of 100000 bounds the loop.
    for (int i = 0; i < 100000; i++) {
        HBRUSH brush = CreateSolidBrush(RGB(i & 255, 1, 2));
        if (!brush) break;
        taken.push_back(brush);
    }
    // Reaching the cap would mean the table never filled, and the test would prove nothing.
    ASSERT_LT(taken.size(), 100000u) << "the GDI handle table has a limit";
    Reports().clear();
    std::string error = RunFails("Widget.loadIcon(png)");
    // The brushes are freed before any check, so that the last loadIcon and the later tests have
    // handles again.
    for (HBRUSH brush : taken) DeleteObject(brush);
    EXPECT_TRUE(Reports().empty());
    EXPECT_NE(std::string::npos, error.find("without a report")) << error;
    EXPECT_EQ("2", Run("Widget.loadIcon(png).iconWidth")) << "with handles back it works again";
}

TEST_F(PngImagesTest, EveryPngSuiteImageLoadsAndTheCrashersFailWithoutAReport)
{
    std::string suite = corpusDir("PNGSUITE_DIR"), testpngs = corpusDir("PNG_TESTPNGS_DIR");
    ASSERT_FALSE(suite.empty() || testpngs.empty()) << "set by tools/fixtures/pngsuite.sh";
    std::vector<std::string> names = pngFilesIn(suite);
    // At least 50 files, so an empty or wrong directory fails here instead of passing with nothing
    // checked.
    ASSERT_GE(names.size(), 50u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string path = suite + "/" + name;
        std::string bytes = readWholeFile(path);
        // Bytes 16 to 19 are IHDR's big-endian width (8 signature bytes, then 4 of length and 4 of
        // type); only the low two are read, which assumes widths below 65536.
        uint32_t width = (uint32_t)(uint8_t)bytes[18] << 8 | (uint8_t)bytes[19];
        Run("var file = readFile('" + path + "')");
        EXPECT_EQ(std::to_string(width), Run("Widget.loadImage(file).imageWidth"));
        EXPECT_EQ(std::to_string(width), Run("Widget.loadIcon(file).iconWidth"));
    }
    // Every crasher file must make both natives fail without a report.
    for (const std::string& name : pngFilesIn(testpngs + "/crashers")) {
        if (name == "empty_ancillary_chunks.png") continue; /* a valid image to libpng */
        SCOPED_TRACE(name);
        Run("var file = readFile('" + testpngs + "/crashers/" + name + "')");
        Reports().clear();
        RunFails("Widget.loadImage(file)");
        RunFails("Widget.loadIcon(file)");
        EXPECT_TRUE(Reports().empty());
    }
}

} // namespace
