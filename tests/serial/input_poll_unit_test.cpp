/* input_poll_unit_test.cpp: the read budget and the waiting loop of Serial.read,
   counted poll by poll against a stand-in port. */
#include <limits.h>

#include <string>

#include "host_fixture.h"
#include "serial_private.h"

namespace {

/* A port whose input queue grows when a given poll is reached, and whose
   ClearCommError may start failing; every call lands in a log. */
struct FakeQueue {
    HANDLE expectedHandle;
    DWORD initially;  /* queued before the first poll */
    int arriveAtCall; /* from this ClearCommError call on (0 = the first)... */
    DWORD arriving;   /* ...this many bytes are queued; -1: never */
    int failFromCall; /* from this call on ClearCommError fails; -1: never */
    int calls;
    std::string log; /* Q: a queue count, S: a Sleep(1), s: a Sleep of another length */
    bool foreignHandle;
};
FakeQueue g_queue;

BOOL WINAPI fakeClearCommError(HANDLE port, LPDWORD errors, LPCOMSTAT status)
{
    int call = g_queue.calls++;
    g_queue.log += 'Q';
    if (port != g_queue.expectedHandle) g_queue.foreignHandle = true;
    if (errors) *errors = CE_FRAME;
    if (g_queue.failFromCall >= 0 && call >= g_queue.failFromCall) {
        status->cbInQue = 0xFFFFFFFFu; /* what a failed call leaves must not be trusted */
        return FALSE;
    }
    bool arrived = g_queue.arriveAtCall >= 0 && call >= g_queue.arriveAtCall;
    status->cbInQue = arrived ? g_queue.arriving : g_queue.initially;
    return TRUE;
}

VOID WINAPI fakeSleep(DWORD milliseconds) { g_queue.log += milliseconds == 1 ? 'S' : 's'; }

BOOL WINAPI unexpectedTimeouts(HANDLE, LPCOMMTIMEOUTS) { ADD_FAILURE() << "no timeouts call in the wait"; return FALSE; }
BOOL WINAPI unexpectedSetup(HANDLE, DWORD, DWORD) { ADD_FAILURE() << "no SetupComm in the wait"; return FALSE; }
BOOL WINAPI unexpectedState(HANDLE, LPDCB) { ADD_FAILURE() << "no comm state call in the wait"; return FALSE; }

const CommOps fakeOps = {unexpectedTimeouts, unexpectedTimeouts, unexpectedSetup, unexpectedState,
                         unexpectedState,    fakeClearCommError, fakeSleep};

/* The log of a wait that made n polls: a first queue count, then n times a
   Sleep(1) followed by a queue count. */
std::string pollLog(int n)
{
    std::string log = "Q";
    for (int i = 0; i < n; i++) log += "SQ";
    return log;
}

TEST(ReadBudget, FifteenPollsAByteAndNeverFewerThanFiveHundred)
{
    struct Row {
        int count;
        int budget;
    } rows[] = {
        {0, 500},           {1, 500},           {33, 500},           {34, 510},        {35, 525},
        {1000, 15000},      {INT_MAX / 15, 2147483640},                {INT_MAX / 15 + 1, -1},
        {INT_MAX, -1},      {-1, -1},           {INT_MIN, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(row.budget, readBudget(row.count));
    }
}

TEST(InputWait, PollsUntilTheBytesAreQueuedOrTheBudgetIsSpent)
{
    struct Row {
        const char* name;
        int count;
        DWORD initially;
        int arriveAtCall;
        DWORD arriving;
        int failFromCall;
        int expected;  /* waitForInput's answer */
        int polls;     /* Sleep(1) calls made */
    } rows[] = {
        {"0 bytes wanted: no wait", 0, 0, -1, 0, -1, 1, 0},
        {"1 byte, nothing arrives", 1, 0, -1, 0, -1, 0, 500},
        {"33 bytes, nothing arrives", 33, 0, -1, 0, -1, 0, 500},
        {"34 bytes, nothing arrives", 34, 0, -1, 0, -1, 0, 510},
        {"100 bytes, nothing arrives", 100, 0, -1, 0, -1, 0, 1500},
        {"3 wanted, 5 already queued", 3, 5, -1, 0, -1, 1, 0},
        {"10 wanted, 4 arrive", 10, 0, 3, 4, -1, 0, 500},
        {"10 wanted, 10 arrive at poll 7", 10, 0, 7, 10, -1, 1, 7},
        {"1 wanted, it arrives with the last poll", 1, 0, 500, 1, -1, 1, 500},
        {"1 wanted, it arrives one poll too late", 1, 0, 501, 1, -1, 0, 500},
        {"34 wanted, they arrive with poll 510", 34, 0, 510, 34, -1, 1, 510},
        {"queue count fails at once", 1, 0, -1, 0, 0, 0, 0},
        {"queue count fails after 3 polls", 5, 0, -1, 0, 3, 0, 3},
        {"queue count fails once the bytes would be there", 2, 0, 4, 2, 4, 0, 4},
    };
    HANDLE handle = (HANDLE)(INT_PTR)0x1234;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_queue = FakeQueue{handle, row.initially, row.arriveAtCall, row.arriving, row.failFromCall, 0, "", false};
        EXPECT_EQ(row.expected, waitForInput(&fakeOps, handle, (DWORD)row.count, readBudget(row.count)));
        EXPECT_EQ(pollLog(row.polls), g_queue.log);
        EXPECT_FALSE(g_queue.foreignHandle) << "every poll asks the port it was given";
    }
}

TEST(InputWait, ABudgetSpentBeforeTheFirstPollStillLooksOnce)
{
    HANDLE handle = (HANDLE)(INT_PTR)0x88;
    g_queue = FakeQueue{handle, 2, -1, 0, -1, 0, "", false};
    EXPECT_EQ(1, waitForInput(&fakeOps, handle, 2, 0)) << "what is queued is taken without a poll";
    EXPECT_EQ("Q", g_queue.log);
    g_queue = FakeQueue{handle, 1, -1, 0, -1, 0, "", false};
    EXPECT_EQ(0, waitForInput(&fakeOps, handle, 2, 0));
    EXPECT_EQ("Q", g_queue.log);
}

} // namespace
