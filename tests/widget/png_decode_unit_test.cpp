/* png_decode_unit_test.cpp: the PNG decoder on real files (PngSuite, libpng's test
   images and known crashers, read in place) and on content cut, broken or too large. */
#include "host_fixture.h"

#include <psapi.h>
#include <zlib.h>

#include "png_decode.h"
#include "png_test_files.h"
#include "process_commit.h"

namespace {

const std::string SUITE = corpusDir("PNGSUITE_DIR");
const std::string TESTPNGS = corpusDir("PNG_TESTPNGS_DIR");

#define REQUIRE_CORPUS()                                                                    \
    ASSERT_FALSE(SUITE.empty() || TESTPNGS.empty())                                          \
        << "PNGSUITE_DIR and PNG_TESTPNGS_DIR are set by tools/fixtures/pngsuite.sh (run the " \
           "tests through tools/test.sh)"

bool decode(ImageBuffer* image, const std::string& bytes)
{
    return image->decodePng((const uint8_t*)bytes.data(), (int32_t)bytes.size());
}

const uint8_t* pixelAt(const ImageBuffer& image, int x, int y)
{
    return image.pixels + ((size_t)y * image.width + x) * 4;
}

/* What the file's own chunks say libpng's rows hold after expansion: grey 1 (2
   with tRNS), grey and alpha 2, colour 3 (4 with tRNS), colour and alpha 4. */
struct HeaderFacts {
    uint32_t width, height;
    int expectedChannels;
};

HeaderFacts readHeaderFacts(const std::string& png)
{
    auto be32 = [&](size_t at) {
        return (uint32_t)(uint8_t)png[at] << 24 | (uint32_t)(uint8_t)png[at + 1] << 16 |
               (uint32_t)(uint8_t)png[at + 2] << 8 | (uint32_t)(uint8_t)png[at + 3];
    };
    HeaderFacts facts = {be32(16), be32(20), 0};
    int colourType = (uint8_t)png[25];
    bool trns = png.find("tRNS") != std::string::npos;
    switch (colourType) {
    case 0: facts.expectedChannels = trns ? 2 : 1; break;
    case 2: facts.expectedChannels = trns ? 4 : 3; break;
    case 3: facts.expectedChannels = trns ? 4 : 3; break;
    case 4: facts.expectedChannels = 2; break;
    case 6: facts.expectedChannels = 4; break;
    }
    return facts;
}

TEST(PngDecodeCorpus, EveryImageThatLibpngAcceptsDecodesWithItsOwnSizeAndChannels)
{
    REQUIRE_CORPUS();
    const std::string dirs[] = {SUITE, SUITE + "/interlaced", TESTPNGS};
    int decoded = 0;
    for (const std::string& dir : dirs) {
        for (const std::string& name : pngFilesIn(dir)) {
            SCOPED_TRACE(dir + "/" + name);
            std::string bytes = readWholeFile(dir + "/" + name);
            ASSERT_GT(bytes.size(), 33u);
            HeaderFacts facts = readHeaderFacts(bytes);
            ImageBuffer image;
            ASSERT_TRUE(decode(&image, bytes));
            ASSERT_NE(nullptr, image.pixels);
            EXPECT_EQ((int32_t)facts.width, image.width);
            EXPECT_EQ((int32_t)facts.height, image.height);
            EXPECT_EQ(image.width * 4 * image.height, image.byteCount);
            EXPECT_EQ(facts.expectedChannels, image.channels);
            decoded++;
        }
    }
    EXPECT_GE(decoded, 160) << "PngSuite's 51 images, its 9 interlaced ones and 104 test images";
}

TEST(PngDecodeCorpus, KnownCrashersAreRefused)
{
    REQUIRE_CORPUS();
    std::vector<std::string> names = pngFilesIn(TESTPNGS + "/crashers");
    ASSERT_GE(names.size(), 20u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ImageBuffer image;
        bool ok = decode(&image, readWholeFile(TESTPNGS + "/crashers/" + name));
        if (name == "empty_ancillary_chunks.png") {
            /* Empty ancillary chunks are only warnings to libpng: a valid 1 x 1 image. */
            ASSERT_TRUE(ok);
            EXPECT_EQ(1, image.width);
            EXPECT_EQ(1, image.height);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(nullptr, image.pixels);
        EXPECT_EQ(0, image.byteCount);
    }
}

/* Expected values read from the files with an independent PNG reader, as libpng
   delivers them with 16-bit stripping, expansion and B, G, R order. */
struct PixelRow {
    const char* file;
    int x, y;
    uint8_t b, g, r, a;
    const char* what;
};

const PixelRow PIXELS[] = {
    {"basn3p08.png", 13, 7, 0, 119, 58, 255, "palette without tRNS"},
    {"basn3p08.png", 31, 31, 255, 254, 255, 255, "palette without tRNS"},
    {"ftbbn3p08.png", 0, 0, 255, 255, 255, 0, "palette with tRNS, transparent entry"},
    {"ftbbn3p08.png", 13, 7, 79, 79, 143, 255, "palette with tRNS, opaque entry"},
    {"basn3p01.png", 5, 20, 34, 255, 238, 255, "1-bit palette"},
    {"basn2c16.png", 13, 7, 0, 198, 148, 255, "16-bit RGB: high bytes"},
    {"basn2c16.png", 0, 0, 0, 255, 255, 255, "16-bit RGB: high bytes"},
    {"basn6a16.png", 13, 7, 0, 255, 165, 115, "16-bit RGBA: high bytes"},
    {"basn0g16.png", 13, 7, 131, 131, 131, 255, "16-bit grey"},
    {"basn0g08.png", 13, 7, 237, 237, 237, 255, "8-bit grey into B, G and R"},
    {"basn0g04.png", 13, 7, 68, 68, 68, 255, "4-bit grey scaled to 8 bits"},
    {"basn0g01.png", 0, 0, 255, 255, 255, 255, "1-bit grey white"},
    {"basn0g01.png", 13, 7, 0, 0, 0, 255, "1-bit grey black"},
    {"basn4a08.png", 13, 7, 197, 197, 197, 106, "grey and alpha"},
    {"basn4a16.png", 5, 20, 146, 146, 146, 82, "16-bit grey and alpha"},
    {"ftbwn0g16.png", 0, 0, 255, 255, 255, 0, "16-bit grey with tRNS"},
    {"ftbwn0g16.png", 5, 20, 96, 96, 96, 255, "16-bit grey with tRNS"},
    {"basn2c08.png", 13, 7, 18, 255, 255, 255, "RGB without alpha"},
    {"basn2c08.png", 5, 20, 255, 255, 122, 255, "RGB without alpha"},
    {"ftbrn2c08.png", 0, 0, 255, 255, 255, 0, "RGB with a tRNS colour"},
    {"ftbrn2c08.png", 5, 20, 0, 164, 0, 255, "RGB with a tRNS colour"},
    {"basn6a08.png", 5, 20, 127, 255, 3, 41, "RGBA"},
    {"basn6a08.png", 0, 0, 8, 0, 255, 0, "RGBA, transparent: straight colour kept"},
};

TEST(PngDecodeCorpus, PixelsComeOutAsBgraWithTheImagesOwnAlpha)
{
    REQUIRE_CORPUS();
    for (const PixelRow& row : PIXELS) {
        SCOPED_TRACE(std::string(row.file) + " (" + std::to_string(row.x) + ", " + std::to_string(row.y) +
                     "): " + row.what);
        ImageBuffer image;
        ASSERT_TRUE(decode(&image, readWholeFile(SUITE + "/" + row.file)));
        const uint8_t* p = pixelAt(image, row.x, row.y);
        EXPECT_EQ(row.b, p[0]);
        EXPECT_EQ(row.g, p[1]);
        EXPECT_EQ(row.r, p[2]);
        EXPECT_EQ(row.a, p[3]);
    }
}

TEST(PngDecodeCorpus, ImagesWithoutAlphaAreOpaqueAndGreyIsGreyEverywhere)
{
    REQUIRE_CORPUS();
    struct Row {
        const char* file;
        bool grey;
    } rows[] = {{"basn3p08.png", false}, {"basn2c08.png", false}, {"basn2c16.png", false},
                {"basn0g01.png", true},  {"basn0g08.png", true},  {"basn0g16.png", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        ImageBuffer image;
        ASSERT_TRUE(decode(&image, readWholeFile(SUITE + "/" + row.file)));
        int notOpaque = 0, notGrey = 0;
        for (int32_t i = 0; i < image.byteCount; i += 4) {
            const uint8_t* p = image.pixels + i;
            if (p[3] != 255) notOpaque++;
            if (p[0] != p[1] || p[1] != p[2]) notGrey++;
        }
        EXPECT_EQ(0, notOpaque);
        if (row.grey) {
            EXPECT_EQ(0, notGrey);
        }
    }
}

TEST(PngDecodeCorpus, InterlacedImagesGiveTheSamePixelsAsTheirTwins)
{
    REQUIRE_CORPUS();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& name : pngFilesIn(SUITE))
        if (name[0] == 'i') pairs.push_back({SUITE + "/" + name, SUITE + "/" + name.substr(1)});
    for (const std::string& name : pngFilesIn(SUITE + "/interlaced"))
        pairs.push_back({SUITE + "/interlaced/" + name, SUITE + "/" + name.substr(1)});
    int compared = 0;
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.first);
        std::string interlacedBytes = readWholeFile(pair.first);
        ASSERT_GT(interlacedBytes.size(), 33u);
        if (interlacedBytes[28] != 1) continue; /* three i* files of the suite are not interlaced */
        compared++;
        ImageBuffer interlaced, plain;
        ASSERT_TRUE(decode(&interlaced, interlacedBytes));
        ASSERT_TRUE(decode(&plain, readWholeFile(pair.second)));
        ASSERT_EQ(plain.byteCount, interlaced.byteCount);
        EXPECT_EQ(0, memcmp(plain.pixels, interlaced.pixels, (size_t)plain.byteCount));
    }
    EXPECT_EQ(27, compared) << "PngSuite's 18 interlaced twins and the 9 of its interlaced directory";
}

/* Content placed so that its last byte is the last one before an inaccessible
   page: a read past the end faults at once. */
class GuardedBytes {
public:
    explicit GuardedBytes(const std::string& bytes)
    {
        size_t page = 4096, pages = bytes.size() / page + 1;
        region = (uint8_t*)VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old;
        VirtualProtect(region + pages * page, page, PAGE_NOACCESS, &old);
        data = region + pages * page - bytes.size();
        memcpy((void*)data, bytes.data(), bytes.size());
    }
    ~GuardedBytes() { VirtualFree(region, 0, MEM_RELEASE); }
    uint8_t* region;
    const uint8_t* data;
};

/* Anonymous memory the process holds (Wine reports it as PagefileUsage): a
   decode that left libpng's structures and inflate window behind (some 40 KB
   each) would raise it by tens of megabytes over a few thousand decodes. */
long long processMemory()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return (long long)counters.PagefileUsage;
}

const long long MEGABYTE = 1 << 20;

TEST(PngDecodeContent, ProcessMemorySeesHeapBlocksOfTheRuntime)
{
    /* Blocks of the size of libpng's inflate state, kept as a leak would keep them. */
    std::vector<void*> blocks;
    long long before = processMemory();
    for (int i = 0; i < 500; i++) {
        blocks.push_back(malloc(40000));
        memset(blocks.back(), 1, 40000);
    }
    long long during = processMemory();
    for (void* block : blocks) free(block);
    EXPECT_GE(during - before, 18 * MEGABYTE);
}

/* Decodes that fail after the inflater has started, repeated: what each leaves
   behind adds up. */
void expectNoGrowth(const std::string& bytes, int times)
{
    ImageBuffer image;
    for (int i = 0; i < 50; i++) image.decodePng((const uint8_t*)bytes.data(), (int32_t)bytes.size());
    long long before = processMemory();
    for (int i = 0; i < times; i++) ASSERT_FALSE(image.decodePng((const uint8_t*)bytes.data(), (int32_t)bytes.size()));
    EXPECT_LT(processMemory() - before, 2 * MEGABYTE) << "memory left behind by " << times << " failed decodes";
}

TEST(PngDecodeContent, ContentCutAnywhereFailsReadsNothingPastItsEndAndKeepsNoMemory)
{
    REQUIRE_CORPUS();
    const char* files[] = {"basn6a08.png", "ibasn3p08.png", "basn0g16.png"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        std::string bytes = readWholeFile(SUITE + "/" + file);
        for (size_t cut = 0; cut < bytes.size(); cut++) {
            GuardedBytes guarded(bytes.substr(0, cut));
            ImageBuffer image;
            ASSERT_FALSE(image.decodePng(guarded.data, (int32_t)cut)) << "cut at " << cut;
            ASSERT_EQ(nullptr, image.pixels);
        }
        /* The whole content decodes from the same place, up to its last byte. */
        GuardedBytes whole(bytes);
        ImageBuffer image;
        EXPECT_TRUE(image.decodePng(whole.data, (int32_t)bytes.size()));
        expectNoGrowth(bytes.substr(0, bytes.size() - 20), 3000);
    }
}

TEST(PngDecodeContent, BrokenContentIsRefusedAndKeepsNoMemory)
{
    REQUIRE_CORPUS();
    std::string good = readWholeFile(SUITE + "/basn2c08.png");
    std::string badSignature = good, badHeaderCrc = good, badDataCrc = good;
    badSignature[1] = 'Q';
    badHeaderCrc[29] ^= 0x01;
    size_t idat = good.find("IDAT");
    badDataCrc[idat + 4 + 10] ^= 0x40;
    struct Row {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"empty", std::string()},
        {"7 bytes of the signature", good.substr(0, 7)},
        {"signature only", good.substr(0, 8)},
        {"text that is not PNG", std::string("GIF89a, certainly not a PNG file")},
        {"a wrong signature byte", badSignature},
        {"IHDR with a bad CRC", badHeaderCrc},
        {"IDAT with a bad CRC", badDataCrc},
        {"cut after the header", good.substr(0, 33)},
        {"width 0", withHeader(good, 0, 32)},
        {"width 1,000,001", withHeader(good, 1000001, 32)},
        {"height 1,000,001", withHeader(good, 32, 1000001)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ImageBuffer image;
        EXPECT_FALSE(decode(&image, row.bytes));
        EXPECT_EQ(nullptr, image.pixels);
    }
    ImageBuffer image;
    EXPECT_FALSE(image.decodePng(nullptr, 100)) << "no content at all";
    expectNoGrowth(badDataCrc, 3000);
}

TEST(PngDecodeContent, OneMillionPixelsWideIsTheLimitOfLibpng)
{
    const uint32_t widths[] = {1000000, 1000001};
    for (uint32_t width : widths) {
        SCOPED_TRACE(width);
        ImageBuffer image;
        bool ok = decode(&image, makePng(width, 1, 2, std::string((size_t)width * 3, '\x7f')));
        EXPECT_EQ(width == 1000000, ok);
        if (ok) {
            EXPECT_EQ(0x7f, pixelAt(image, 999999, 0)[2]);
        }
    }
}

/* An RGB image of zero bytes, compressed for real (stored blocks would be 1.6 GB). */
std::string zeroRgbPng(uint32_t width, uint32_t height)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", pngHeaderBody(width, height, 8, 2));
    std::vector<unsigned char> row((size_t)width * 3 + 1, 0), out(1 << 20);
    std::string idat;
    z_stream z = {};
    deflateInit(&z, Z_BEST_SPEED);
    for (uint32_t r = 0; r <= height; r++) {
        z.next_in = row.data();
        z.avail_in = r < height ? (uInt)row.size() : 0;
        int flush = r < height ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            deflate(&z, flush);
            idat.append((const char*)out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", std::string());
    return png;
}

TEST(PngDecodeContent, PixelBuffersUpTo2147483647BytesAreMadeAndLargerOnesRefused)
{
    /* 486,737 x 1,103 pixels of 4 bytes are 2,147,483,644 bytes, the largest
       buffer within the limit; one more row is beyond it. */
    struct Row {
        uint32_t height;
        bool decodes;
    } rows[] = {{1104, false}, {1103, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.height);
        /* A 32-bit process has no room for a 2 GB buffer. */
        if (row.decodes && sizeof(void*) == 4) continue;
        ImageBuffer image;
        bool ok = decode(&image, zeroRgbPng(486737, row.height));
        ASSERT_EQ(row.decodes, ok);
        if (!ok) continue;
        EXPECT_EQ(2147483644, image.byteCount);
        const uint8_t* last = pixelAt(image, 486736, 1102);
        EXPECT_EQ(0, last[0]);
        EXPECT_EQ(255, last[3]);
    }
}

/* A few bytes whose header declares a huge image: beyond the limit they are
   refused before anything is allocated for the image, however large it says it
   is; just within it they are read and refused where the data ends (in a 64-bit
   process; a 32-bit one has no room for the buffer and refuses them before). */
TEST(PngDecodeContent, HeadersDeclaringHugeImagesAreRefusedWithoutTheirMemory)
{
    struct Row {
        uint32_t width, height;
        bool refusedUnread;
        const char* what;
    } rows[] = {
        {1000000, 1000000, true, "10^12 pixels"},
        {1000000, 537, true, "2,148,000,000 bytes of pixels, just beyond the limit"},
        {1000000, 536, false, "2,144,000,000 bytes of pixels, just within: refused at the cut"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string png = cutGreyPng(row.width, row.height);
        ASSERT_EQ(94u, png.size());
        ImageBuffer image;
        bool ok = true;
        DWORD started = GetTickCount();
        long long peak = peakExtraBytes([&] { ok = decode(&image, png); });
        DWORD took = GetTickCount() - started;
        EXPECT_FALSE(ok);
        EXPECT_EQ(nullptr, image.pixels);
        EXPECT_LT(took, 10000u) << "milliseconds";
        if (row.refusedUnread) {
            EXPECT_LT(peak, 4 * MEGABYTE) << "bytes committed above the start";
        }
        long long before = committedPrivateBytes();
        EXPECT_FALSE(decode(&image, png));
        EXPECT_LT(committedPrivateBytes() - before, MEGABYTE) << "bytes kept after the decode";
    }
}

/* libpng skips an unknown ancillary chunk even before IHDR: such a file still
   decodes, and a huge size declared after it is still refused before the read. */
TEST(PngDecodeContent, AnUnknownChunkBeforeTheHeaderChangesNothing)
{
    std::string privateChunk;
    appendChunk(privateChunk, "prVt", std::string(300, 'x'));
    std::string plain = makePng(2, 1, 2, std::string("\x10\x20\x30\x40\x50\x60", 6));
    std::string huge = cutGreyPng(1000000, 1000000);
    ImageBuffer image, reference;
    ASSERT_TRUE(decode(&reference, plain));
    ASSERT_TRUE(decode(&image, plain.substr(0, 8) + privateChunk + plain.substr(8)));
    ASSERT_EQ(reference.byteCount, image.byteCount);
    EXPECT_EQ(0, memcmp(reference.pixels, image.pixels, (size_t)image.byteCount));
    long long peak = peakExtraBytes([&] { EXPECT_FALSE(decode(&image, huge.substr(0, 8) + privateChunk + huge.substr(8))); });
    EXPECT_LT(peak, 4 * MEGABYTE) << "bytes committed above the start";
}

TEST(PngDecodeContent, GreyRowsExpandWithoutReadingPastTheirEnd)
{
    /* A 1-pixel-wide grey image: each libpng row is a single byte (two with
       alpha), so a copy that took three bytes would read into the next row. */
    std::string grey = makePng(1, 3, 0, std::string("\x10\x20\x30", 3));
    std::string greyAlpha = makePng(1, 2, 4, std::string("\x40\x80\x50\x00", 4));
    ImageBuffer image;
    ASSERT_TRUE(decode(&image, grey));
    EXPECT_EQ(1, image.channels);
    const uint8_t expectGrey[] = {0x10, 0x10, 0x10, 255, 0x20, 0x20, 0x20, 255, 0x30, 0x30, 0x30, 255};
    EXPECT_EQ(0, memcmp(expectGrey, image.pixels, sizeof expectGrey));
    ASSERT_TRUE(decode(&image, greyAlpha));
    EXPECT_EQ(2, image.channels);
    const uint8_t expectGreyAlpha[] = {0x40, 0x40, 0x40, 0x80, 0x50, 0x50, 0x50, 0x00};
    EXPECT_EQ(0, memcmp(expectGreyAlpha, image.pixels, sizeof expectGreyAlpha));
}

} // namespace
