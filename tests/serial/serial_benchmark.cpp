/* serial_benchmark.cpp: how fast Serial.read hands over bytes that arrive while it
   polls, and the round trips a script loop of writes and reads makes over a pty pair. */
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "port_fixture.h"

namespace {

struct LateByte {
    HANDLE peer;
    HANDLE start;       /* set when the read has begun */
    DWORD delayMs;
    LARGE_INTEGER sent; /* just before the byte was written: the latency includes the write */
};

DWORD WINAPI sendLateByte(LPVOID data)
{
    LateByte* late = (LateByte*)data;
    WaitForSingleObject(late->start, 5000);
    Sleep(late->delayMs);
    QueryPerformanceCounter(&late->sent);
    BOOL ok = writeBytes(late->peer, "!");
    return ok ? 0 : 1;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[(size_t)(p * (double)(values.size() - 1))];
}

TEST_F(SerialPortTest, LatencyFromArrivalToReadReturning)
{
    OpenPort();
    const int rounds = 300;
    std::vector<double> latencies;
    HANDLE start = CreateEventA(NULL, FALSE, FALSE, NULL);
    for (int i = 0; i < rounds; i++) {
        /* Delays spread over several polls, so arrivals fall anywhere in a poll. */
        LateByte late = {peer, start, (DWORD)(2 + i % 9), {}};
        HANDLE sender = CreateThread(NULL, 0, sendLateByte, &late, 0, NULL);
        ASSERT_NE((HANDLE)NULL, sender);
        SetEvent(start);
        std::string got = Run("serial.read({count: 1})");
        LARGE_INTEGER returned;
        QueryPerformanceCounter(&returned);
        WaitForSingleObject(sender, 5000);
        CloseHandle(sender);
        ASSERT_EQ("!", got);
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        latencies.push_back((double)(returned.QuadPart - late.sent.QuadPart) * 1000.0 / (double)frequency.QuadPart);
    }
    CloseHandle(start);
    printf("latency from arrival to read returning over %d reads: min %.3f ms, median %.3f ms, "
           "90%% %.3f ms, 99%% %.3f ms, max %.3f ms\n",
           rounds, percentile(latencies, 0), percentile(latencies, 0.5), percentile(latencies, 0.9),
           percentile(latencies, 0.99), percentile(latencies, 1));
}

struct Echo {
    HANDLE peer;
    volatile LONG stop;
    LONGLONG bytes;
};

/* Sends back whatever arrives, as soon as any of it arrives. Wine's serial reads
   wait out their total timeout even with bytes there, so the echo spins on the
   queue count and then reads what is queued without waiting. */
DWORD WINAPI echoBytes(LPVOID data)
{
    Echo* echo = (Echo*)data;
    COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 0, 1000};
    SetCommTimeouts(echo->peer, &timeouts);
    char buffer[4096];
    while (!echo->stop) {
        DWORD queued = queuedBytes(echo->peer);
        if (!queued) {
            SwitchToThread();
            continue;
        }
        DWORD got = 0, written = 0;
        ReadFile(echo->peer, buffer, queued < sizeof buffer ? queued : sizeof buffer, &got, NULL);
        if (got) WriteFile(echo->peer, buffer, got, &written, NULL);
        echo->bytes += got;
    }
    return 0;
}

TEST_F(SerialPortTest, ThroughputOfAScriptLoopOfWritesAndReads)
{
    OpenPort("baudRate: 115200");
    Echo echo = {peer, 0, 0};
    HANDLE echoThread = CreateThread(NULL, 0, echoBytes, &echo, 0, NULL);
    ASSERT_NE((HANDLE)NULL, echoThread);
    struct Row {
        int chunk, rounds;
    } rows[] = {{1, 1000}, {16, 1000}, {256, 500}, {1024, 300}};
    for (const Row& row : rows) {
        std::string script = "var chunk = ''; for (var i = 0; i < " + std::to_string(row.chunk) +
                             "; i++) chunk += String.fromCharCode(i % 256);"
                             "var bad = 0; for (var r = 0; r < " + std::to_string(row.rounds) + "; r++) {"
                             " serial.write({content: chunk}); if (serial.read({count: chunk.length}) !== chunk) bad++; }"
                             "bad";
        std::string bad;
        double ms = TimedRun(script, &bad);
        EXPECT_EQ("0", bad) << "every echo came back whole";
        double seconds = ms / 1000.0;
        printf("chunks of %4d bytes: %5d round trips in %7.1f ms: %7.1f round trips/s, %9.0f bytes/s each way\n",
               row.chunk, row.rounds, ms, row.rounds / seconds, (double)row.rounds * row.chunk / seconds);
    }
    InterlockedExchange(&echo.stop, 1);
    WaitForSingleObject(echoThread, 5000);
    CloseHandle(echoThread);
}

} // namespace
