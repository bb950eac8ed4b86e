/*
 * Keeps each run's time by benchmark name as the table is printed, so that printRatio can divide
 * two once both have run.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The usual console table, then the ratio of one benchmark's time to its floor's.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio(const std::string &measured, const std::string &floor, double target)
    {
        // A name never reported reads as 0, so a missing floor prints nothing.
        if (m_seconds[floor] > 0)
            std::printf("ratio (%s / %s): %.2f (target: at most %.1f)\n", measured.c_str(),
                        floor.c_str(), m_seconds[measured] / m_seconds[floor], target);
    }

private:
    // Times are in each run's own time unit, so a ratio needs both benchmarks to share one.
    std::map<std::string, double> m_seconds;
};
