#pragma once

#include <string>
#include <vector>

// One run of a program as a user starts it: a fresh process whose standard output and
// error go to pipes that this side reads to the end.
struct TRunResult {
    double Seconds = 0;    // wall time from start to exit
    double CpuSeconds = 0; // user and system time of the process and its threads
    int ExitCode = -1;
    long MaxRssKb = 0; // peak resident set (file-backed pages included)
    // Only with memory probing, in kB: the peak of anonymous resident memory, and the
    // file-backed pages resident at exit.
    long RssAnonKb = -1;
    long RssFileKb = -1;
    long OutputBytes = 0; // bytes read from standard output and error
};

// Runs argv; with probeMemory the child is traced just to stop it at its exit and read
// its memory figures (the timing of such a run is not meant to be used).
TRunResult RunProcess(const std::vector<std::string>& argv, bool probeMemory = false);
