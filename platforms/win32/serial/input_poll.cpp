/* input_poll.cpp: the wait of Serial.read: the budget of polls a read may spend,
   and the loop that polls the input queue until enough bytes are there. */
#include <limits.h>
#include <string.h>

#include "serial_private.h"

#define MIN_READ_BUDGET 500
#define POLLS_PER_BYTE 15

/* Polls a read of count bytes may wait: 15 a byte, never fewer than 500;
   -1 for a count below 0 or one whose budget leaves the int range. */
int readBudget(int count)
{
    if (count < 0 || count > INT_MAX / POLLS_PER_BYTE) return -1;
    int budget = POLLS_PER_BYTE * count;
    return budget < MIN_READ_BUDGET ? MIN_READ_BUDGET : budget;
}

static int queuedBytes(const CommOps* ops, HANDLE port, DWORD* queued)
{
    DWORD errors = 0;
    COMSTAT status;
    memset(&status, 0, sizeof status);
    if (!ops->clearCommError(port, &errors, &status)) return 0;
    *queued = status.cbInQue;
    return 1;
}

/* 1 once count bytes wait in the input queue; 0 when the budget of polls (a
   Sleep(1) and a queue count each) runs out first. The line errors are cleared
   and not looked at. Without a queue count (a closed port, or a handle that is
   no comm device) there is nothing to wait for, and the wait ends at once. */
int waitForInput(const CommOps* ops, HANDLE port, DWORD count, int budget)
{
    DWORD queued = 0;
    if (!queuedBytes(ops, port, &queued)) return 0;
    while (queued < count) {
        if (budget <= 0) return 0;
        ops->sleep(1);
        budget--;
        if (!queuedBytes(ops, port, &queued)) return 0;
    }
    return 1;
}
