#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

/** A thread that asks for 1 ms sleeps and notes every sleep that lasted 10 ms longer: the
    times when the machine did not run this process's threads, which no part of it chose.
    The soak holds a late wait against these to tell the server's lateness from the machine's.
    Its stalls are written by its own thread and read by any, under its lock. */
class SchedulingProbe
{
public:
    SchedulingProbe();
    ~SchedulingProbe();

    SchedulingProbe (const SchedulingProbe&) = delete;
    SchedulingProbe& operator= (const SchedulingProbe&) = delete;

    /** The longest stall that overlaps the interval (millisecond counter times); 0 if none. */
    double longestStallDuring (double from, double to) const;

    double longestStall() const;
    int stallCount() const;

    static constexpr double stallThresholdMs = 10.0;

private:
    struct Stall
    {
        double from, to;
    };

    void run();

    static constexpr size_t maxStalls = 100000;
    mutable std::mutex lock;
    std::vector<Stall> stalls;
    std::atomic<bool> stop { false };
    std::thread thread;
};
