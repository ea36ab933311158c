/* png_images_unit_bench.cpp: benchmark of Widget.loadImage on a 2000 x 2000 RGBA PNG
   against libpng's own png_read_png of the same bytes: time and peak memory. */
#include "host_fixture.h"

#include <png.h>

#include <algorithm>

#include "png_decode.h"
#include "process_commit.h"

namespace {

// SIDE gives 2000 x 2000 pixels, 16 MB at four bytes each; with nine rounds, the median is the
// fifth-smallest value.
const int SIDE = 2000, ROUNDS = 9;

/* A photo-like picture: gradients, noise and an alpha that varies, a third opaque. */
std::string makeLargePng()
{
    std::vector<uint8_t> rgba((size_t)SIDE * SIDE * 4);
    // A fixed seed for the linear congruential step makes every run encode the same picture, and
    // so the same PNG bytes.
    uint32_t seed = 12345;
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            seed = seed * 1103515245u + 12345u;
            uint8_t* p = &rgba[((size_t)y * SIDE + x) * 4];
            p[0] = (uint8_t)(x * 255 / SIDE);
            p[1] = (uint8_t)(y * 255 / SIDE);
            p[2] = (uint8_t)(96 + ((seed >> 16) & 63));
            // Pixels with (x + y) % 3 == 0 are opaque. The others take (x ^ y) & 255, which spans
            // 0 to 255, so premultiplication meets every alpha.
            p[3] = (x + y) % 3 == 0 ? 255 : (uint8_t)((x ^ y) & 255);
        }
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = SIDE;
    image.height = SIDE;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call, with a null buffer, only sets size; the second writes into a buffer of that
    // size, and the resize trims to the bytes actually written.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, &png[0], &size, 0, rgba.data(), 0, nullptr)) return std::string();
    png.resize(size);
    return png;
}

struct Reader {
    const uint8_t* data;
    size_t size, at;
};

void readFromReader(png_structp png, png_bytep out, png_size_t length)
{
    Reader* r = (Reader*)png_get_io_ptr(png);
    // Reading past the end calls png_error, which jumps back to libpngReadPng's setjmp; at never
    // exceeds size, so the subtraction cannot wrap.
    if (length > r->size - r->at) png_error(png, "short");
    memcpy(out, r->data + r->at, length);
    r->at += length;
}

/* libpng alone: the same read with the same transforms, its rows kept in memory. */
bool libpngReadPng(const std::string& bytes)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Any libpng error lands here: the structs are destroyed and the read counts as failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    Reader reader = {(const uint8_t*)bytes.data(), bytes.size(), 0};
    png_set_read_fn(png, &reader, readFromReader);
    // STRIP_16, EXPAND and BGR give 8-bit B, G, R samples with expanded alpha, the channel order
    // the module produces.
    png_read_png(png, info, PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_BGR, nullptr);
    // Reading the first row pointer through volatile keeps the decoded rows from being treated as
    // unused.
    volatile png_bytep first = png_get_rows(png, info)[0];
    (void)first;
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

double seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values; for nine rounds it is index 4.
    return v[v.size() / 2];
}

const double MB = 1e6;

TEST_F(HostTest, LoadImageOf2000x2000AgainstLibpngReadPng)
{
    LoadModule("faunel.dll");
    std::string png = makeLargePng();
    ASSERT_FALSE(png.empty());
    printf("bench: %d x %d RGBA PNG of %.2f MB\n", SIDE, SIDE, png.size() / MB);
    ASSERT_TRUE(hostRun(host, "var content = ''"));
    /* The script gets the file's bytes as readFile would give them. */
    std::string path = pathBesideExecutable("bench-2000.png");
    // The PNG goes to a file, so that the script's readFile gives the bytes just as it would for
    // any file.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, png.data(), (DWORD)png.size(), &written, nullptr);
    CloseHandle(file);
    std::string quoted;
    // Backslashes become slashes, so the path can sit inside a script string literal without
    // escapes.
    for (char ch : path) quoted += ch == '\\' ? std::string("/") : std::string(1, ch);
    Run("var content = readFile('" + quoted + "'); var img = null");

    std::vector<double> libpng, decode, straight, loadImage, hostIn, hostOut;
    ScriptContext cx = hostContext(host);
    const HostModuleApi* api = hostApi(host);
    for (int round = 0; round < ROUNDS; round++) {
        double t0 = seconds();
        ASSERT_TRUE(libpngReadPng(png));
        double t1 = seconds();
        {
            // Each ImageBuffer goes out of scope inside its timed span.
            ImageBuffer image;
            ASSERT_TRUE(image.decodePng((const uint8_t*)png.data(), (int32_t)png.size(), PIXELS_PREMULTIPLIED));
        }
        double t2 = seconds();
        decode.push_back(t2 - t1);
        {
            ImageBuffer image;
            ASSERT_TRUE(image.decodePng((const uint8_t*)png.data(), (int32_t)png.size(), PIXELS_STRAIGHT));
        }
        straight.push_back(seconds() - t2);
        // t2 is taken again, so loadImage's time leaves out the straight decode.
        t2 = seconds();
        Run("img = Widget.loadImage(content); img.imageWidth");
        double t3 = seconds();
        // Dropping the image and collecting happen outside the timing, so each round starts
        // without the previous image.
        Run("img = null; gc()");
        /* What the reference host itself spends on the native's host calls: the
           content's bytes in, a 16 MB byte string out. */
        hostEnter(host);
        ScriptValue content = hostEvalValue(host, "content");
        double t4 = seconds();
        const char* bytes = api->getStringBytes(cx, content);
        int length = api->getStringLength(cx, content);
        double t5 = seconds();
        // The 16 MB string is built before t6, so only newStringFromBytes falls between t6 and t7.
        std::string pixels((size_t)SIDE * SIDE * 4, '\x80');
        double t6 = seconds();
        api->newStringFromBytes(cx, pixels.data(), (int)pixels.size());
        double t7 = seconds();
        hostLeave(host);
        (void)bytes;
        (void)length;
        Run("gc()");
        libpng.push_back(t1 - t0);
        loadImage.push_back(t3 - t2);
        hostIn.push_back(t5 - t4);
        hostOut.push_back(t7 - t6);
    }
    double base = median(libpng), ours = median(decode), native = median(loadImage);
    printf("bench: medians of %d rounds, each timing libpng and the module on the same bytes\n", ROUNDS);
    printf("bench:   libpng png_read_png (0x91, rows in memory)   %8.1f ms\n", base * 1e3);
    printf("bench:   decodePng premultiplied (module, no host)     %8.1f ms  %.2fx libpng (%+.1f%%)\n", ours * 1e3,
           ours / base, (ours - base) / base * 100);
    printf("bench:     straight (as for an icon) %.1f ms; fastest rounds: libpng %.1f, premultiplied %.1f ms\n",
           median(straight) * 1e3, *std::min_element(libpng.begin(), libpng.end()) * 1e3,
           *std::min_element(decode.begin(), decode.end()) * 1e3);
    printf("bench:   Widget.loadImage through the reference host  %8.1f ms  %.2fx libpng (%+.1f%%)\n", native * 1e3,
           native / base, (native - base) / base * 100);
    /* What the host itself spends on the native's two string calls, timed on its
       own and printed beside, never subtracted: no line may read better than
       libpng alone by leaving out work measured elsewhere. */
    printf("bench:   the host's string work alone, timed apart     %8.1f ms (bytes in %.1f, string out %.1f)\n",
           (median(hostIn) + median(hostOut)) * 1e3, median(hostIn) * 1e3, median(hostOut) * 1e3);

    // Peak memory is measured separately, once per path, after the timed rounds.
    long long peakLibpng = peakExtraBytes([&] { libpngReadPng(png); });
    long long peakDecode = peakExtraBytes([&] {
        ImageBuffer image;
        image.decodePng((const uint8_t*)png.data(), (int32_t)png.size(), PIXELS_PREMULTIPLIED);
    });
    long long peakLoad = peakExtraBytes([&] { hostRun(host, "img = Widget.loadImage(content); img = null"); });
    printf("bench: peak committed memory above the start (sampled every ms)\n");
    printf("bench:   libpng png_read_png              %7.1f MB\n", peakLibpng / MB);
    printf("bench:   decodePng premultiplied          %7.1f MB  extra %+6.1f MB (one pixel buffer is %.1f MB)\n",
           peakDecode / MB, (peakDecode - peakLibpng) / MB, SIDE * SIDE * 4 / MB);
    printf("bench:   Widget.loadImage with the host   %7.1f MB  extra %+6.1f MB (pixels + the host's string)\n",
           peakLoad / MB, (peakLoad - peakLibpng) / MB);
    DeleteFileA(path.c_str());
}

} // namespace
