/* examples_test.cpp: every script of examples/ run by scripthost.exe as a newcomer runs
   it, against the run's broker, COM pair and PNG corpus: each ends by itself, exit code 0. */
#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "draw_test_window.h"
#include "host_fixture.h"
#include "port_fixture.h"

namespace {

/* The source tree's examples folder, through Wine's drive Z:. */
std::string examplePath(const char* name)
{
    std::string path = std::string("Z:") + EXAMPLES_DIR + "/" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

/* scripthost.exe beside this program, started with the given arguments; its
   standard output and error, together, are gathered by a thread until it ends. */
class ExampleProcess {
public:
    PROCESS_INFORMATION info = {};

    ~ExampleProcess()
    {
        if (info.hProcess && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
        if (reader.joinable()) reader.join();
        if (info.hProcess) CloseHandle(info.hProcess);
        if (info.hThread) CloseHandle(info.hThread);
    }

    bool start(const std::vector<std::string>& args)
    {
        std::string command = "\"" + pathBesideExecutable("scripthost.exe") + "\"";
        for (const std::string& arg : args) command += " \"" + arg + "\"";
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        HANDLE nothing = CreateFileA("NUL", GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nothing;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
        CloseHandle(writeEnd);
        CloseHandle(nothing);
        if (!started) {
            CloseHandle(readEnd);
            return false;
        }
        /* The pipe is drained until the process has ended, not until its end of
           file: a process that Wine starts for the example (its desktop) may
           hold the write end for the rest of the session. */
        reader = std::thread([this, readEnd] {
            char chunk[4096];
            for (;;) {
                bool ended = WaitForSingleObject(info.hProcess, 10) == WAIT_OBJECT_0;
                DWORD queued = 0, got = 0;
                while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &queued, nullptr) && queued > 0 &&
                       ReadFile(readEnd, chunk, queued < sizeof chunk ? queued : sizeof chunk, &got, nullptr) && got > 0)
                    text.append(chunk, got);
                if (ended) break;
            }
            CloseHandle(readEnd);
        });
        return true;
    }

    bool running() { return WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }

    /* Waits up to ms for the end. True with the exit code and all the output. */
    bool finish(DWORD ms, DWORD* exitCode, std::string* output)
    {
        if (WaitForSingleObject(info.hProcess, ms) != WAIT_OBJECT_0) return false;
        GetExitCodeProcess(info.hProcess, exitCode);
        reader.join();
        *output = text;
        return true;
    }

private:
    std::thread reader;
    std::string text;
};

/* An example that ended by itself within ms, with exit code 0 and nothing
   reported by the host or by a script; gives its output. */
std::string expectCleanEnd(ExampleProcess& run, DWORD ms)
{
    DWORD exitCode = 0xAAAAAAAA;
    std::string output;
    if (!run.finish(ms, &exitCode, &output)) {
        ADD_FAILURE() << "still running after " << ms << " ms";
        return output;
    }
    EXPECT_EQ(0u, exitCode) << output;
    const char* errors[] = {"script error:", "scripthost:", "host rule broken:"};
    for (const char* error : errors) EXPECT_EQ(std::string::npos, output.find(error)) << output;
    return output;
}

void expectLine(const std::string& output, const std::string& line)
{
    EXPECT_NE(std::string::npos, output.find(line)) << "no \"" << line << "\" in:\n" << output;
}

const char* const EXAMPLES[] = {"mqtt_example.js", "serial_example.js", "widget_example.js"};

TEST(Examples, EveryScriptOfTheFolderIsRunHere)
{
    std::vector<std::string> found;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(examplePath("*.js").c_str(), &entry);
    ASSERT_NE(INVALID_HANDLE_VALUE, find) << examplePath("*.js");
    do {
        found.push_back(entry.cFileName);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(std::vector<std::string>(std::begin(EXAMPLES), std::end(EXAMPLES)), found)
        << "a new example needs its run in this file";
}

TEST(Examples, MqttEchoesThroughTheBroker)
{
    std::string host = environmentText("MQTT_HOST"), port = environmentText("MQTT_PORT");
    if (host.empty() || port.empty())
        GTEST_SKIP() << "mqtt_example.js: no broker (MQTT_HOST and MQTT_PORT come from tools/fixtures/mqtt.sh)";
    ExampleProcess run;
    ASSERT_TRUE(run.start({pathBesideExecutable("pirrow.dll"), examplePath("mqtt_example.js"), host, port}));
    std::string output = expectCleanEnd(run, 60000);
    expectLine(output, "connected to " + host + ":" + port + " as \"example-client\"");
    expectLine(output, "example/ping");
    expectLine(output, "example/pong");
    expectLine(output, "2 message(s) received");
}

TEST(Examples, SerialGetsTheAnswerOfThePeer)
{
    std::string port = environmentText("SERIAL_PORT_A"), peerName = environmentText("SERIAL_PORT_B");
    if (port.empty() || peerName.empty())
        GTEST_SKIP() << "serial_example.js: no COM pair (SERIAL_PORT_A and SERIAL_PORT_B come from tools/fixtures/serial.sh)";
    resetTestPort(port);
    resetTestPort(peerName);
    HANDLE peer = openTestPort(peerName);
    ASSERT_NE(INVALID_HANDLE_VALUE, peer) << peerName;
    setWaitingReads(peer, 30000);
    ExampleProcess run;
    ASSERT_TRUE(run.start({pathBesideExecutable("sandeck.dll"), examplePath("serial_example.js"), port}));
    std::string line = readBytes(peer, 6);
    writeBytes(peer, "pong!");
    std::string output = expectCleanEnd(run, 60000);
    CloseHandle(peer);
    EXPECT_EQ("PING\r\n", line);
    expectLine(output, port + " open, handle ");
    expectLine(output, "sent 6 bytes");
    expectLine(output, "answer: 70 6f 6e 67 21");
    expectLine(output, port + " closed");
}

/* The screen's pixels of a rectangle. */
std::vector<uint32_t> screenPixels(const RECT& r)
{
    HDC screen = GetDC(nullptr);
    std::vector<uint32_t> out = capturePixels(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
    ReleaseDC(nullptr, screen);
    return out;
}

/* The child windows of a window, in the order Windows keeps them. */
BOOL CALLBACK collectChild(HWND child, LPARAM data)
{
    ((std::vector<HWND>*)data)->push_back(child);
    return TRUE;
}

std::vector<HWND> childWindows(HWND parent)
{
    std::vector<HWND> children;
    EnumChildWindows(parent, collectChild, (LPARAM)&children);
    return children;
}

RECT screenRect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

int notWhite(const std::vector<uint32_t>& pixels)
{
    return (int)std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0xFFFFFF; });
}

/* The first and last column of a rectangle's pixels (width w) that hold anything
   but white; -1 and -1 when none does. */
void inkColumns(const std::vector<uint32_t>& pixels, int w, int* first, int* last)
{
    *first = *last = -1;
    for (size_t i = 0; i < pixels.size(); i++) {
        if (pixels[i] == 0xFFFFFF) continue;
        int x = (int)(i % (size_t)w);
        if (*first < 0 || x < *first) *first = x;
        if (x > *last) *last = x;
    }
}

/* The example's Frame: erased to white around its picture, the picture drawn (a
   client area that stays black is the handler defined too late) and the caption
   below it whole, with white on both sides of its text, although the 128-pixel
   picture is narrower than the line. Closed as a user closes it; the script then
   ends by itself. */
TEST(Examples, WidgetShowsThePictureAndItsWholeCaptionInAnErasedFrameAndEndsWhenItIsClosed)
{
    std::string suite = environmentText("PNGSUITE_DIR");
    if (suite.empty())
        GTEST_SKIP() << "widget_example.js: no PNG corpus (PNGSUITE_DIR comes from tools/fixtures/pngsuite.sh)";
    ExampleProcess run;
    ASSERT_TRUE(run.start({pathBesideExecutable("faunel.dll"), examplePath("widget_example.js"), suite + "/basn6a08.png"}));
    /* The script sizes the Frame, then makes the picture and the caption in it. */
    HWND frame = nullptr, picture = nullptr, caption = nullptr;
    for (DWORD start = GetTickCount(); run.running() && GetTickCount() - start < 30000; Sleep(50)) {
        HWND found = FindWindowW(L"WndClass", L"Widget example");
        DWORD owner = 0;
        if (found && GetWindowThreadProcessId(found, &owner) && owner == run.info.dwProcessId) frame = found;
        if (!frame) continue;
        picture = caption = nullptr;
        for (HWND child : childWindows(frame)) {
            RECT r = screenRect(child);
            if (r.right - r.left == 128 && r.bottom - r.top == 128) picture = child;
            else if (IsWindowVisible(child) && r.bottom - r.top > 0 && r.bottom - r.top < 128) caption = child;
        }
        if (picture && caption) break;
    }
    ASSERT_NE(nullptr, frame) << "no window \"Widget example\" of the example's process";
    ASSERT_NE(nullptr, picture) << "no 128 x 128 picture in the Frame";
    ASSERT_NE(nullptr, caption) << "no caption line in the Frame";
    RECT client = {};
    GetClientRect(frame, &client);
    POINT origin = {0, 0};
    ClientToScreen(frame, &origin);
    RECT margin = {origin.x, origin.y, origin.x + client.right, origin.y + 10};
    RECT pictureArea = screenRect(picture), captionArea = screenRect(caption);
    EXPECT_GE(captionArea.left, origin.x) << "the caption lies inside the Frame";
    EXPECT_LE(captionArea.right, origin.x + client.right);
    EXPECT_GE(captionArea.top, pictureArea.bottom) << "the caption lies below the picture";
    int captionWidth = captionArea.right - captionArea.left;
    int notWhiteMargin = -1, drawnPixels = -1, inkFirst = -1, inkLast = -1;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(100)) {
        notWhiteMargin = notWhite(screenPixels(margin));
        drawnPixels = notWhite(screenPixels(pictureArea));
        inkColumns(screenPixels(captionArea), captionWidth, &inkFirst, &inkLast);
        if (notWhiteMargin == 0 && drawnPixels > 128 * 128 / 2 && inkFirst > 0 && inkLast < captionWidth - 1) break;
    }
    EXPECT_EQ(0, notWhiteMargin) << "pixels of the Frame's margin that are not white";
    EXPECT_GT(drawnPixels, 128 * 128 / 2) << "pixels of the picture that are not white";
    /* A line cut by its window has ink in its first and last columns. */
    EXPECT_GT(inkFirst, 0) << "the caption's text starts at its window's left edge";
    EXPECT_LT(inkLast, captionWidth - 1) << "the caption's text ends at its window's right edge";
    EXPECT_GT(inkLast - inkFirst, 128) << "a line of 21 bold characters is wider than the picture";

    PostMessageW(frame, WM_CLOSE, 0, 0);
    std::string output = expectCleanEnd(run, 30000);
    expectLine(output, "closing the window");
    expectLine(output, "window closed");
    EXPECT_FALSE(IsWindow(frame));
}

} // namespace
