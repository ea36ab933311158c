/* process_commit.h: the committed private memory of the test process, and its peak
   above the start while a job runs, for the decoder's memory bounds and benchmark. */
#ifndef PROCESS_COMMIT_H
#define PROCESS_COMMIT_H

#include <windows.h>

#include <atomic>
#include <thread>

/* Every committed private region of the address space, summed. */
inline long long committedPrivateBytes()
{
    long long total = 0;
    MEMORY_BASIC_INFORMATION m;
    for (const char* at = nullptr; VirtualQuery(at, &m, sizeof m) == sizeof m; at = (const char*)m.BaseAddress + m.RegionSize)
        if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += (long long)m.RegionSize;
    return total;
}

/* The job's peak commit above what the process held before it, sampled by a
   thread every millisecond while the job runs. */
template <class Job> long long peakExtraBytes(Job job)
{
    std::atomic<bool> running(true);
    std::atomic<long long> peak(0);
    std::thread sampler([&] {
        while (running) {
            long long now = committedPrivateBytes();
            if (now > peak) peak = now;
            Sleep(1);
        }
    });
    /* The start is taken with the sampler's own stack already committed. */
    Sleep(20);
    long long start = committedPrivateBytes();
    peak = start;
    job();
    Sleep(20);
    running = false;
    sampler.join();
    return peak - start;
}

#endif
