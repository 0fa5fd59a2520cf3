// kestrival: the command-line host of the section-table analyser.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Dump.h"
#include "app/Register.h"
#include "app/Summary.h"
#include "app/View.h"

namespace {

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: kestrival summary [--forwarded] [--duration SECONDS | --packets N] INPUT\n"
                 "  summary  run INPUT (a transport stream or a section file) through the analyser and\n"
                 "           print what its table store holds\n"
                 "  --forwarded  add the sibling decoder to the graph and print what it received\n"
                 "  INPUT      a file, - for standard input, or udp://[SOURCE@]ADDRESS:PORT[?interface=NAME]\n"
                 "             (a live input runs until stopped: by a limit below or by Ctrl-C)\n"
                 "  --duration SECONDS  stop after so many seconds and print the result\n"
                 "  --packets N         stop after N transport packets and print the result\n"
                 "usage: kestrival dump [--json] [--details] [--page N] [--duration SECONDS | --packets N] INPUT\n"
                 "  dump     run INPUT through the analyser, then print every property page of the filter\n"
                 "           as it shows the tables: header fields and lists\n"
                 "  --json     one JSON document instead of text\n"
                 "  --details  add, for each row of a page's selecting list, the page after selecting it\n"
                 "  --page N   only page N (counted from 1 in the filter's page order)\n"
                 "usage: kestrival register [MODULE] | unregister [MODULE]\n"
                 "  register    run the module's self-registration (MODULE: Morvanel.ax beside the program)\n"
                 "  unregister  remove the module's registration\n"
                 "usage: kestrival view [--fast | --rate BITS] [--loop] [--view-dir DIR] [--player CMD ARGS...] INPUT\n"
                 "  view     the property pages of the filter on the terminal while INPUT plays, paced by its PCRs\n"
                 "  --fast      as fast as it goes\n"
                 "  --rate N    N bit/s for an input without PCRs\n"
                 "  --loop      start the input again at its end\n"
                 "  --view-dir DIR  where Start Viewing writes video.es and audio.es (default: .)\n"
                 "  --player CMD ARGS...  feed each viewed stream to its own CMD on standard input instead\n"
                 "              (the last option: the words after it up to INPUT are the command)\n");
}

// --duration SECONDS or --packets N at argv[i] (with the value before INPUT): 1 when taken
// (i moved to the value), 0 when argv[i] is neither, -1 after a message for a bad value.
int ParseRunLimit(int argc, char** argv, int& i, double& duration, uint64_t& packets) {
    const bool isDuration = std::strcmp(argv[i], "--duration") == 0;
    if ((!isDuration && std::strcmp(argv[i], "--packets") != 0) || i + 2 >= argc) return 0;
    const char* value = argv[++i];
    char* end = nullptr;
    if (isDuration) {
        const double seconds = std::strtod(value, &end);
        if (*value == '\0' || *end != '\0' || !(seconds > 0) || seconds > 1e9) {
            std::fprintf(stderr, "kestrival: --duration needs a number of seconds above 0, not %s\n", value);
            return -1;
        }
        duration = seconds;
    } else {
        const unsigned long long count = std::strtoull(value, &end, 10);
        if (*value == '\0' || *value == '-' || *end != '\0' || count == 0) {
            std::fprintf(stderr, "kestrival: --packets needs a packet count above 0, not %s\n", value);
            return -1;
        }
        packets = count;
    }
    return 1;
}

// Walks the options between the command and INPUT, the last argument: take(i) handles
// argv[i] (moving i past any values it takes) and returns 1, 0 for an option it does not
// know, or -1 after saying what is wrong. The index of INPUT, or -1 when the options are
// wrong (the usage is printed for an unknown one).
template <class Take>
int ParseOptions(int argc, char** argv, Take take) {
    int i = 2;
    for (; i < argc - 1; ++i) {
        const int taken = take(i);
        if (taken < 0) return -1;
        if (taken == 0) {
            std::fprintf(stderr, "kestrival: unknown option %s\n", argv[i]);
            Usage(stderr);
            return -1;
        }
    }
    return i;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "summary") == 0) {
        SSummaryOptions options;
        const int input = ParseOptions(argc, argv, [&](int& i) {
            if (std::strcmp(argv[i], "--forwarded") == 0) {
                options.forwarded = true;
                return 1;
            }
            return ParseRunLimit(argc, argv, i, options.duration, options.packets);
        });
        return input < 0 ? 2 : RunSummary(argv[input], options, stdout, stderr);
    }
    if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) {
        SDumpOptions options;
        const int input = ParseOptions(argc, argv, [&](int& i) {
            if (std::strcmp(argv[i], "--json") == 0) {
                options.json = true;
            } else if (std::strcmp(argv[i], "--details") == 0) {
                options.details = true;
            } else if (std::strcmp(argv[i], "--page") == 0 && i + 2 < argc) {
                char* end = nullptr;
                const long page = std::strtol(argv[++i], &end, 10);
                if (*argv[i] == '\0' || *end != '\0' || page < 1 || page > 1000) {
                    std::fprintf(stderr, "kestrival: --page needs a page number from 1, not %s\n", argv[i]);
                    return -1;
                }
                options.page = static_cast<int>(page);
            } else {
                return ParseRunLimit(argc, argv, i, options.duration, options.packets);
            }
            return 1;
        });
        return input < 0 ? 2 : RunDump(argv[input], options, stdout, stderr);
    }
    if (argc >= 3 && std::strcmp(argv[1], "view") == 0) {
        SViewOptions options;
        const int input = ParseOptions(argc, argv, [&](int& i) {
            if (std::strcmp(argv[i], "--fast") == 0) {
                options.fast = true;
            } else if (std::strcmp(argv[i], "--loop") == 0) {
                options.loop = true;
            } else if (std::strcmp(argv[i], "--rate") == 0 && i + 2 < argc) {
                char* end = nullptr;
                const unsigned long long rate = std::strtoull(argv[++i], &end, 10);
                if (*argv[i] == '\0' || *argv[i] == '-' || *end != '\0' || rate == 0) {
                    std::fprintf(stderr, "kestrival: --rate needs a bit rate above 0, not %s\n", argv[i]);
                    return -1;
                }
                options.rate = rate;
            } else if (std::strcmp(argv[i], "--view-dir") == 0 && i + 2 < argc) {
                options.viewDir = argv[++i];
            } else if (std::strcmp(argv[i], "--player") == 0 && i + 2 < argc) {
                // The words up to INPUT are the command.
                for (++i; i < argc - 1; ++i) options.player.push_back(argv[i]);
                --i;
            } else {
                return 0;
            }
            return 1;
        });
        return input < 0 ? 2 : RunView(argv[input], options, stderr);
    }
    if ((argc == 2 || argc == 3) && (std::strcmp(argv[1], "register") == 0 || std::strcmp(argv[1], "unregister") == 0))
        return RunRegister(argc == 3 ? argv[2] : "", std::strcmp(argv[1], "register") == 0, stdout, stderr);
    Usage(stderr);
    return 2;
}
