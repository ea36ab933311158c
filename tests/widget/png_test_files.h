/* png_test_files.h: PNG content for the image tests: the libpng corpus read in place
   (PngSuite, test images, crashers) and small PNGs written here with stored deflate. */
#ifndef PNG_TEST_FILES_H
#define PNG_TEST_FILES_H

#include <windows.h>

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

/* Directory of a corpus, from the environment that tools/fixtures/pngsuite.sh sets;
   empty when the run has no libpng source. */
inline std::string corpusDir(const char* variable, const char* subdir = nullptr)
{
    const char* dir = getenv(variable);
    if (!dir || !*dir) return std::string();
    std::string path(dir);
    if (subdir) path += std::string("/") + subdir;
    return path;
}

/* The *.png file names of a directory, sorted. */
inline std::vector<std::string> pngFilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((dir + "/*.png").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string readWholeFile(const std::string& path)
{
    std::string bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

/* ---- a small PNG writer of the tests' own: stored deflate blocks, CRC-32, Adler-32 ---- */

inline uint32_t pngCrc(const std::string& bytes, size_t from, size_t count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < from + count; i++) {
        crc ^= (uint8_t)bytes[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline void putBigEndian32(std::string& out, uint32_t v)
{
    out += (char)(v >> 24);
    out += (char)(v >> 16);
    out += (char)(v >> 8);
    out += (char)v;
}

inline void appendChunk(std::string& png, const char* type, const std::string& body)
{
    putBigEndian32(png, (uint32_t)body.size());
    size_t typeAt = png.size();
    png += std::string(type, 4) + body;
    putBigEndian32(png, pngCrc(png, typeAt, 4 + body.size()));
}

/* A zlib stream of stored (uncompressed) blocks. */
inline std::string storedZlib(const std::string& data)
{
    std::string out("\x78\x01", 2);
    size_t at = 0;
    do {
        size_t n = std::min<size_t>(65535, data.size() - at);
        bool last = at + n == data.size();
        out += (char)(last ? 1 : 0);
        out += (char)(n & 0xFF);
        out += (char)(n >> 8);
        out += (char)(~n & 0xFF);
        out += (char)((~n >> 8) & 0xFF);
        out.append(data, at, n);
        at += n;
    } while (at < data.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian32(out, (b << 16) | a);
    return out;
}

inline std::string pngHeaderBody(uint32_t width, uint32_t height, int bitDepth, int colourType)
{
    std::string ihdr;
    putBigEndian32(ihdr, width);
    putBigEndian32(ihdr, height);
    ihdr += (char)bitDepth;
    ihdr += (char)colourType;
    ihdr += std::string("\0\0\0", 3); /* deflate, adaptive filtering, no interlace */
    return ihdr;
}

/* A PNG of 8-bit samples: rows are the raw samples of each row (no filter byte),
   extra chunks (PLTE, tRNS) go between IHDR and IDAT. */
inline std::string makePng(uint32_t width, uint32_t height, int colourType, const std::string& samples,
                           const std::string& extraChunks = std::string())
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", pngHeaderBody(width, height, 8, colourType));
    png += extraChunks;
    size_t rowBytes = height ? samples.size() / height : 0;
    std::string filtered;
    for (uint32_t r = 0; r < height; r++) filtered += '\0' + samples.substr(r * rowBytes, rowBytes);
    appendChunk(png, "IDAT", storedZlib(filtered));
    appendChunk(png, "IEND", std::string());
    return png;
}

/* The file with its IHDR fields replaced and the chunk's CRC made right again. */
inline std::string withHeader(std::string png, uint32_t width, uint32_t height)
{
    std::string fields;
    putBigEndian32(fields, width);
    putBigEndian32(fields, height);
    png.replace(16, 8, fields);
    std::string crc;
    putBigEndian32(crc, pngCrc(png, 12, 17));
    png.replace(29, 4, crc);
    return png;
}

/* An 8-bit grey PNG that declares width x height and ends 53 bytes into its
   first IDAT: 94 bytes, the header of a huge image with almost none of its data. */
inline std::string cutGreyPng(uint32_t width, uint32_t height)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", pngHeaderBody(width, height, 8, 0));
    std::string data = storedZlib(std::string(65535, '\0'));
    putBigEndian32(png, (uint32_t)data.size());
    png += "IDAT" + data.substr(0, 53);
    return png;
}

/* Bytes of a string written as B, G, R, A quadruples, in PNG order R, G, B, A. */
struct Bgra {
    uint8_t b, g, r, a;
};

inline std::string rgbaSamples(const std::vector<Bgra>& pixels)
{
    std::string s;
    for (const Bgra& p : pixels) s += std::string{(char)p.r, (char)p.g, (char)p.b, (char)p.a};
    return s;
}

#endif
