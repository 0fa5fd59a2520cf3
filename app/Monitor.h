#pragma once
// kestrival monitor: the indicators of the three priorities over an input, as text or
// JSON, with a Prometheus endpoint while the run lasts.

#include <cstdint>
#include <cstdio>
#include <string>

struct SMonitorCommandOptions {
    bool json = false;
    double interval = 0;   // seconds between reports on a live input (0: only at the end)
    double duration = 0;   // stop after so many seconds (0: at the end of the input)
    uint64_t packets = 0;  // stop after so many packets (0: no limit)
    std::string metrics;   // HOST:PORT to serve /metrics on (empty: none)
    int failOn = 0;        // exit 3 when an indicator of this priority or higher fired (0: never)
    double pidPeriod = 0;  // PID_error's period in seconds (0: the default)
};

// The exit status: 0 when the run ended cleanly, whatever it found (3 with --fail-on when
// an indicator of that priority or higher fired), 1 when the input could not be read.
int RunMonitor(const std::string& input, const SMonitorCommandOptions& options, FILE* out, FILE* err);
