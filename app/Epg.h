#pragma once
// kestrival epg: runs an input through the graph and prints the programme guide that the
// store holds, as XMLTV or as one JSON document of the same model.

#include <cstdint>
#include <cstdio>
#include <string>

struct SEpgOptions {
    bool json = false;         // one JSON document instead of XMLTV
    bool allChannels = false;  // keep the channels without programmes too
    double duration = 0;   // stop after so many seconds (0: at the end of the input)
    uint64_t packets = 0;  // stop after so many transport packets (0: no limit)
};

// The guide:
// - channels: every service of the SDT (actual and other) as "{onid}.{tsid}.{sid}.dvb",
//   every virtual channel of the TVCT and CVCT as "{tsid}.{major}.{minor}.atsc", and a
//   channel for events whose service or source no table names ("source-{id}.atsc" for
//   ATSC); sorted DVB first by their numbers, then ATSC.
// - programmes: one for each event of the DVB EIT (present/following and schedule, actual
//   and other) and of the ATSC EIT, once per event however many sections carry it,
//   sorted by channel, then start. Times are UTC; an ATSC time is GPS time less the STT's
//   GPS_UTC_offset, or less 18 s (the offset since 2017-01-01) when no STT is stored (said
//   on `err`). DVB events with an undefined start, and those whose start is no time (BCD
//   digits out of range, or MJD 0, which the decoders read as no date), are left out and
//   counted, each kind on its own (said on `err`, and in the JSON).
// - texts of the elements that hold one line (titles, names, ratings) have each line break
//   as a space.
// The document is written as it is made.
// Returns the process exit status: 0 when the input was read to its end, 1 when it could
// not be read or the stream failed.
int RunEpg(const std::string& input, const SEpgOptions& options, FILE* out, FILE* err);
