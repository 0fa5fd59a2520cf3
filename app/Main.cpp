// kestrival: the command-line host of the section-table analyser.
#include <clocale>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <locale.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <vector>

#include <windows.h>
#endif

#include "app/AnalyserGraph.h"
#include "app/Dump.h"
#include "app/Epg.h"
#ifndef _WIN32
#include "app/Monitor.h"
#include "monitor/Metrics.h"
#endif
#include "app/Register.h"
#include "app/Summary.h"
#include "app/Version.h"
#include "dvb/CharacterTables.h"
#include "platform/runtime/WideText.h"
#ifdef _WIN32
#include "app/windows/Frame.h"
#else
#include "app/View.h"
#endif

namespace {

// The usage of each command, in the order that --help lists them; `kestrival COMMAND
// --help` prints its command's alone (with what INPUT and the run limits are, for the
// commands that take them).
struct SCommandUsage {
    const char* commands;  // the commands it describes, separated by spaces
    bool limits;           // whether they take INPUT with --duration or --packets
    const char* text;
};

const char kInputAndLimits[] =
    "  INPUT      a file, - for standard input, or udp://[SOURCE@]ADDRESS:PORT[?interface=NAME]\n"
    "             (a live input runs until stopped: by a limit below or by Ctrl-C)\n"
    "  --duration SECONDS  stop after so many seconds and print the result\n"
    "  --packets N         stop after N transport packets and print the result\n";

const char kTexts[] =
    "  --default-charset NAME  read every DVB text that names no character table in NAME:\n"
    "             iso6937, iso8859-1 to iso8859-15, utf-8 (by default each such text is read\n"
    "             as ISO 6937 or ISO 8859-1, as the text shows)\n";

const SCommandUsage kUsages[] = {
    {"summary", true,
     "usage: kestrival summary [--forwarded] [--duration SECONDS | --packets N] INPUT\n"
     "  summary  run INPUT (a transport stream or a section file) through the analyser and\n"
     "           print what its table store holds\n"
     "  --forwarded  add the sibling decoder to the graph and print what it received\n"},
    {"dump", true,
     "usage: kestrival dump [--json] [--details] [--page N] [--duration SECONDS | --packets N] INPUT\n"
     "  dump     run INPUT through the analyser, then print every property page of the filter\n"
     "           as it shows the tables: header fields and lists\n"
     "  --json     one JSON document instead of text\n"
     "  --details  add, for each row of a page's selecting list, the page after selecting it\n"
     "  --page N   only page N (counted from 1 in the filter's page order)\n"},
    {"epg", true,
     "usage: kestrival epg [--json] [--all-channels] [--duration SECONDS | --packets N] INPUT\n"
     "  epg      run INPUT through the analyser, then print the programme guide that its table\n"
     "           store holds (SDT services and DVB EIT events, VCT channels and ATSC EIT events)\n"
     "           as XMLTV, times in UTC\n"
     "  --json     the same guide as one JSON document\n"
     "  --all-channels  keep the channels without programmes (left out by default)\n"},
#ifndef _WIN32
    {"monitor", true,
     "usage: kestrival monitor [--json] [--interval SECONDS] [--duration SECONDS | --packets N]\n"
     "                         [--metrics HOST:PORT] [--fail-on 1|2|3] [--pid-period SECONDS] INPUT\n"
     "  monitor  the first, second and third priority indicators of the transport stream INPUT\n"
     "           (sync, continuity, PSI and SI intervals, PCR, PTS), per indicator and PID\n"
     "  --json        one JSON document instead of text\n"
     "  --interval S  on a live input, a report every S seconds as well as at the end\n"
     "  --metrics HOST:PORT  serve the counters for Prometheus at http://HOST:PORT/metrics\n"
     "  --fail-on P   exit with status 3 when an indicator of priority P or higher fired\n"
     "  --pid-period S  the period for PID_error (default 5 seconds)\n"},
#endif
    {"register unregister", false,
     "usage: kestrival register [MODULE] | unregister [MODULE]\n"
     "  register    run the module's self-registration (MODULE: the program's own Morvanel.ax)\n"
     "  unregister  remove the module's registration\n"},
#ifdef _WIN32
    {"frame", false,
     "usage: kestrival frame [--loop] INPUT\n"
     "  frame    run INPUT through the analyser and open the filter's property frame (its pages\n"
     "           as tabs); the graph runs until the frame is closed\n"
     "  --loop      start the input again at its end, at the pace of its PCRs\n"},
#endif
    {"view", false,
     "usage: kestrival view [--fast | --rate BITS] [--loop] [--no-follow] [--view-dir DIR]\n"
     "                      [--player CMD ARGS...] INPUT\n"
     "  view     the property pages of the filter on the terminal while INPUT plays, paced by its PCRs\n"
     "  --fast      as fast as it goes\n"
     "  --rate N    N bit/s for an input without PCRs\n"
     "  --loop      start the input again at its end\n"
     "  --no-follow keep each page as it was read when shown (by default the page in front is\n"
     "              read again, at most once a second, while the tables change)\n"
     "  --view-dir DIR  where Start Viewing writes video.es and audio.es (default: .)\n"
     "  --player CMD ARGS...  feed each viewed stream to its own CMD on standard input instead\n"
     "              (the last option: the words after it up to INPUT are the command)\n"},
};

// Every command's usage (the input and the run limits after the first that takes them),
// then the program's own options.
void Usage(FILE* out) {
    bool limits = false;
    for (const SCommandUsage& usage : kUsages) {
        std::fputs(usage.text, out);
        if (usage.limits && !limits) std::fputs(kInputAndLimits, out);
        limits = limits || usage.limits;
    }
    std::fputs("every command that reads INPUT also takes:\n", out);
    std::fputs(kTexts, out);
    std::fputs("usage: kestrival --help | --version\n"
               "  --help     this text (COMMAND --help: the command's alone)\n"
               "  --version  the program's version and the commit it was built from\n",
               out);
}

bool IsHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

// Whether a usage describes the command: one of the words of its `commands`.
bool Describes(const SCommandUsage& usage, const char* command) {
    const size_t length = std::strlen(command);
    for (const char* name = usage.commands; *name != '\0';) {
        const size_t word = std::strcspn(name, " ");
        if (word == length && std::strncmp(name, command, length) == 0) return true;
        name += word;
        name += std::strspn(name, " ");
    }
    return false;
}

int Finish(int status, const char* command);

// COMMAND --help: the command's usage on the standard output, and the program ends.
[[noreturn]] void CommandHelp(const char* command) {
    for (const SCommandUsage& usage : kUsages) {
        if (!Describes(usage, command)) continue;
        std::fputs(usage.text, stdout);
        if (usage.limits) std::fputs(kInputAndLimits, stdout);
        if (!Describes(usage, "register")) std::fputs(kTexts, stdout);
    }
    std::exit(Finish(0, command));
}

// An argument that is neither an option nor in the place of INPUT (or MODULE).
void ExtraArgument(const char* command, const char* argument, const char* what) {
    std::fprintf(stderr, "kestrival: %s takes one %s, the last argument: %s is an extra argument\n", command, what,
                 DisplayName(argument).c_str());
}

// A whole number from min to max, all digits (no sign, no spaces): the option's value.
// False after a message that names the option and says what it needs.
bool ParseNumber(const char* option, const char* text, unsigned long long min, unsigned long long max,
                 const char* needs, unsigned long long& value) {
    bool digits = *text != '\0';
    for (const char* p = text; *p != '\0'; ++p) digits = digits && *p >= '0' && *p <= '9';
    errno = 0;
    const unsigned long long number = digits ? std::strtoull(text, nullptr, 10) : 0;
    if (!digits || errno == ERANGE || number < min || number > max) {
        std::fprintf(stderr, "kestrival: %s needs %s from %llu to %llu, not \"%s\"\n", option, needs, min, max, text);
        return false;
    }
    value = number;
    return true;
}

// Whether the option at argv[i] has a value before INPUT; says so when not.
bool HasValue(int argc, char** argv, int i) {
    if (i + 2 < argc) return true;
    std::fprintf(stderr, "kestrival: %s needs a value before INPUT\n", argv[i]);
    return false;
}

// --duration SECONDS or --packets N at argv[i]: 1 when taken (i moved to the value), 0
// when argv[i] is neither, -1 after a message for a bad or missing value.
// A number of seconds above 0 for the option: digits with at most one decimal point (no
// sign, exponent, hex or words). False after a message that names the option.
bool ParseSeconds(const char* option, const char* value, double& result) {
    bool plain = *value != '\0' && std::strspn(value, "0123456789.") == std::strlen(value) &&
                 std::strchr(value, '.') == std::strrchr(value, '.') && std::strcmp(value, ".") != 0;
    const double seconds = plain ? std::strtod(value, nullptr) : 0;
    if (!plain || !(seconds > 0) || seconds > 1e9) {
        std::fprintf(stderr, "kestrival: %s needs a number of seconds above 0 and up to 1e9, not \"%s\"\n", option,
                     value);
        return false;
    }
    result = seconds;
    return true;
}

int ParseRunLimit(int argc, char** argv, int& i, double& duration, uint64_t& packets) {
    const bool isDuration = std::strcmp(argv[i], "--duration") == 0;
    if (!isDuration && std::strcmp(argv[i], "--packets") != 0) return 0;
    // One limit ends a run: both would leave which one holds to chance.
    if (isDuration ? packets != 0 : duration != 0) {
        std::fprintf(stderr, "kestrival: --duration and --packets cannot be given together: give one or the other\n");
        return -1;
    }
    if (!HasValue(argc, argv, i)) return -1;
    const char* value = argv[++i];
    if (isDuration) return ParseSeconds("--duration", value, duration) ? 1 : -1;
    unsigned long long count = 0;
    if (!ParseNumber("--packets", value, 1, UINT64_MAX / 1024, "a packet count", count)) return -1;
    packets = count;
    return 1;
}

// --default-charset NAME at argv[i], which every command that reads INPUT takes: 1 when
// taken (i moved to the value), -1 after a message for a bad or missing name.
int ParseDefaultCharset(int argc, char** argv, int& i) {
    if (!HasValue(argc, argv, i)) return -1;
    const char* name = argv[++i];
    SDefaultTable table;
    if (*name == '\0' || !DefaultTableByName(name, table)) {
        std::fprintf(stderr,
                     "kestrival: --default-charset needs iso6937, iso8859-1 to iso8859-15 (not iso8859-12) or "
                     "utf-8, not \"%s\"\n",
                     name);
        return -1;
    }
    SetDefaultCharacterTable(name);
    return 1;
}

// Walks the options between the command and INPUT, the last argument: take(i) handles
// argv[i] (moving i past any values it takes) and returns 1, 0 for an option it does not
// know, or -1 after saying what is wrong. --help (or -h) in the place of an option or of
// INPUT prints the command's usage and ends the program. The index of INPUT, or -1 when
// the options are wrong (the usage is printed for an unknown one), an argument stands
// before INPUT that is no option, or INPUT is missing.
template <class Take>
int ParseOptions(int argc, char** argv, Take take) {
    int i = 2;
    for (; i < argc - 1; ++i) {
        if (IsHelp(argv[i])) CommandHelp(argv[1]);
        const int taken = std::strcmp(argv[i], "--default-charset") == 0 ? ParseDefaultCharset(argc, argv, i) : take(i);
        if (taken < 0) return -1;
        if (taken == 0 && (argv[i][0] != '-' || argv[i][1] == '\0')) {
            // Before options only: INPUT itself, put before them (said below).
            if (std::strncmp(argv[argc - 1], "--", 2) == 0) {
                i = argc - 1;
                break;
            }
            ExtraArgument(argv[1], argv[i], "INPUT");
            return -1;
        }
        if (taken == 0) {
            std::fprintf(stderr, "kestrival: unknown option %s\n", DisplayName(argv[i]).c_str());
            Usage(stderr);
            return -1;
        }
    }
    if (IsHelp(argv[i])) CommandHelp(argv[1]);
    // An option in the place of INPUT: INPUT was left out. (A file whose name starts with
    // "--" is given as ./--name.)
    if (std::strncmp(argv[i], "--", 2) == 0) {
        std::fprintf(stderr, "kestrival: %s needs an INPUT after its options (%s is an option)\n", argv[1], argv[i]);
        return -1;
    }
    return i;
}

// The program's own figures are written in the C locale, whatever locale the process is
// in: this thread keeps its own.
void KeepNumbersInTheCLocale() {
#ifdef _WIN32
    _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    std::setlocale(LC_ALL, "C");
#else
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c != static_cast<locale_t>(0)) uselocale(c);
#endif
}

#ifdef _WIN32
// The arguments as UTF-8, from the wide command line, whatever the ANSI code page: paths are
// UTF-8 throughout the program, as on Linux. The output is written as bytes, as on Linux (no
// line ends translated).
std::vector<std::string> g_arguments;
std::vector<char*> g_argv;
void TakeWindowsArguments(int& argc, char**& argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;
    for (int i = 0; i < count; ++i) {
        const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
        if (length > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), length, nullptr, nullptr);
        g_arguments.push_back(text);
    }
    LocalFree(wide);
    for (std::string& argument : g_arguments) g_argv.push_back(argument.data());
    g_argv.push_back(nullptr);
    argc = count;
    argv = g_argv.data();
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}
#endif

// A report that did not reach its file is a failure: the exit status says so.
int Finish(int status, const char* command) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int error = errno;
#ifdef _WIN32
        // The C runtime gives a write to a pipe that its reader closed as EINVAL; the
        // system's own error says what happened.
        const bool closed = error == EPIPE || _doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE ||
                            _doserrno == ERROR_PIPE_NOT_CONNECTED;
#else
        const bool closed = error == EPIPE;
#endif
        std::fprintf(stderr, "kestrival: %s: cannot write the output: %s\n", command,
                     closed ? "the reader closed it" : std::strerror(error));
        return status != 0 ? status : 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    TakeWindowsArguments(argc, argv);
#endif
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", VersionText().c_str());
        return Finish(0, "--version");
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
        if (input < 0) return 2;
        KeepNumbersInTheCLocale();
        return Finish(RunSummary(argv[input], options, stdout, stderr), "summary");
    }
    if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) {
        SDumpOptions options;
        const int input = ParseOptions(argc, argv, [&](int& i) {
            if (std::strcmp(argv[i], "--json") == 0) {
                options.json = true;
            } else if (std::strcmp(argv[i], "--details") == 0) {
                options.details = true;
            } else if (std::strcmp(argv[i], "--page") == 0) {
                if (!HasValue(argc, argv, i)) return -1;
                unsigned long long page = 0;
                if (!ParseNumber("--page", argv[++i], 1, 1000, "a page number", page)) return -1;
                options.page = static_cast<int>(page);
            } else {
                return ParseRunLimit(argc, argv, i, options.duration, options.packets);
            }
            return 1;
        });
        if (input < 0) return 2;
        KeepNumbersInTheCLocale();
        return Finish(RunDump(argv[input], options, stdout, stderr), "dump");
    }
    if (argc >= 3 && std::strcmp(argv[1], "epg") == 0) {
        SEpgOptions options;
        const int input = ParseOptions(argc, argv, [&](int& i) {
            if (std::strcmp(argv[i], "--json") == 0) {
                options.json = true;
                return 1;
            }
            if (std::strcmp(argv[i], "--all-channels") == 0) {
                options.allChannels = true;
                return 1;
            }
            return ParseRunLimit(argc, argv, i, options.duration, options.packets);
        });
        if (input < 0) return 2;
        KeepNumbersInTheCLocale();
        return Finish(RunEpg(argv[input], options, stdout, stderr), "epg");
    }
#ifndef _WIN32
    if (argc >= 3 && std::strcmp(argv[1], "monitor") == 0) {
        SMonitorCommandOptions options;
        const int input = ParseOptions(argc, argv, [&](int& i) {
            if (std::strcmp(argv[i], "--json") == 0) {
                options.json = true;
            } else if (std::strcmp(argv[i], "--interval") == 0 || std::strcmp(argv[i], "--pid-period") == 0) {
                if (!HasValue(argc, argv, i)) return -1;
                double& value = argv[i][2] == 'i' ? options.interval : options.pidPeriod;
                const char* option = argv[i];
                if (!ParseSeconds(option, argv[++i], value)) return -1;
            } else if (std::strcmp(argv[i], "--metrics") == 0) {
                if (!HasValue(argc, argv, i)) return -1;
                options.metrics = argv[++i];
                std::string host, error;
                uint16_t port = 0;
                if (!ParseHostPort(options.metrics, host, port, error)) {
                    std::fprintf(stderr, "kestrival: --metrics: %s\n", error.c_str());
                    return -1;
                }
            } else if (std::strcmp(argv[i], "--fail-on") == 0) {
                if (!HasValue(argc, argv, i)) return -1;
                unsigned long long priority = 0;
                if (!ParseNumber("--fail-on", argv[++i], 1, 3, "a priority", priority)) return -1;
                options.failOn = static_cast<int>(priority);
            } else {
                return ParseRunLimit(argc, argv, i, options.duration, options.packets);
            }
            return 1;
        });
        if (input < 0) return 2;
        KeepNumbersInTheCLocale();
        return Finish(RunMonitor(argv[input], options, stdout, stderr), "monitor");
    }
#endif
#ifdef _WIN32
    if (argc >= 3 && std::strcmp(argv[1], "view") == 0) {
        std::fprintf(stderr, "kestrival: view is not built for Windows (frame opens the filter's property frame)\n");
        return 2;
    }
    if (argc >= 3 && std::strcmp(argv[1], "frame") == 0) {
        SFrameOptions options;
        const int input = ParseOptions(argc, argv, [&](int& i) {
            if (std::strcmp(argv[i], "--loop") != 0) return 0;
            options.loop = true;
            return 1;
        });
        if (input < 0) return 2;
        KeepNumbersInTheCLocale();
        return Finish(RunFrame(argv[input], options, stderr), "frame");
    }
#else
    // The system's property frame is Windows': on Linux, view shows the pages on the terminal.
    if (argc >= 2 && std::strcmp(argv[1], "frame") == 0) {
        std::fprintf(stderr, "kestrival: frame needs Windows (kestrival.exe frame); here, kestrival view shows "
                             "the filter's pages on the terminal\n");
        return 2;
    }
    if (argc >= 3 && std::strcmp(argv[1], "view") == 0) {
        SViewOptions options;
        const int input = ParseOptions(argc, argv, [&](int& i) {
            if (std::strcmp(argv[i], "--fast") == 0) {
                options.fast = true;
            } else if (std::strcmp(argv[i], "--loop") == 0) {
                options.loop = true;
            } else if (std::strcmp(argv[i], "--no-follow") == 0) {
                options.follow = false;
            } else if (std::strcmp(argv[i], "--rate") == 0) {
                if (!HasValue(argc, argv, i)) return -1;
                unsigned long long rate = 0;
                if (!ParseNumber("--rate", argv[++i], 1, 100000000000ull, "a bit rate", rate)) return -1;
                options.rate = rate;
            } else if (std::strcmp(argv[i], "--view-dir") == 0) {
                if (!HasValue(argc, argv, i)) return -1;
                options.viewDir = argv[++i];
            } else if (std::strcmp(argv[i], "--player") == 0) {
                if (!HasValue(argc, argv, i)) return -1;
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
#endif
    if (argc >= 2 && (std::strcmp(argv[1], "register") == 0 || std::strcmp(argv[1], "unregister") == 0)) {
        // MODULE is the only argument: no option but --help (a module whose name starts with
        // "-" is given as ./-name).
        for (int i = 2; i < argc; ++i) {
            if (IsHelp(argv[i])) CommandHelp(argv[1]);
        }
        for (int i = 2; i < argc; ++i) {
            if (argv[i][0] == '-' && argv[i][1] != '\0') {
                std::fprintf(stderr, "kestrival: unknown option %s\n", DisplayName(argv[i]).c_str());
                Usage(stderr);
                return 2;
            }
        }
        if (argc > 3) {
            ExtraArgument(argv[1], argv[2], "MODULE");
            return 2;
        }
        return Finish(RunRegister(argc == 3 ? argv[2] : "", std::strcmp(argv[1], "register") == 0, stdout, stderr),
                      argv[1]);
    }
    Usage(stderr);
    return 2;
}
