// How a run ends and what the program says of it: limits that hold however fast the graph's
// events come, a report that stays small when the tables keep changing, options refused
// by name, every command's --help, output that cannot be written, and figures in the C
// locale.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/TsPacketiser.h"
#include "sections/SectionBuilder.h"
#include "tests/app/CommandOutput.h"
#include "tests/support/SectionTestSupport.h"
#include "tests/support/TestData.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The program run through the shell: its status, standard output and standard error.
SOutcome RunProgram(const std::string& arguments, const std::string& environment = "") {
    const std::filesystem::path out = TestTempDir() / "program.out";
    const std::filesystem::path err = TestTempDir() / "program.err";
    const std::string command = environment + " " + KESTRIVAL_PROGRAM + " " + arguments + " >" + out.string() +
                                " 2>" + err.string();
    const int status = std::system(command.c_str());
    auto text = [](const std::filesystem::path& path) {
        const Bytes bytes = ReadFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out), text(err)};
}

// A PAT naming programme 1 on PID 0x100, then the programme's PMT in `versions` versions,
// one after the other, each in a packet of its own.
Bytes ChangingPmtStream(size_t versions) {
    Bytes stream;
    CTsPacketiser pat(0x0000);
    pat.AddSection(CSectionBuilder::Long(0x00, 1).U16(1).Pid(0x0100).Build(), stream);
    CTsPacketiser pmt(0x0100);
    for (size_t v = 0; v < versions; ++v) {
        CSectionBuilder section = CSectionBuilder::Long(0x02, 1, static_cast<uint8_t>(v % 32));
        section.Pid(0x1FFF).U16(0xF000).U8(0x02).Pid(0x0200).U16(0xF000);
        pmt.AddSection(section.Build(), stream);
    }
    return stream;
}

TEST(RunLimitTest, AChangingPmtIsCountedNotListed) {
    const auto path = WriteTestFile("changing-pmt.ts", ChangingPmtStream(3000));
    const SOutcome outcome = Summarise(path.string());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string events = Line(outcome.out, "Graph events:");
    EXPECT_LT(events.size(), 300u) << events;
    EXPECT_NE(events.find("EC_TABLE_RECEIVED (3000 times) for PMTs 0x0001 (3000 times);"), std::string::npos)
        << events;
    EXPECT_NE(events.find("EC_COMPLETE; the last 8 in order: EC_TABLE_RECEIVED 0x0001"), std::string::npos) << events;
    std::filesystem::remove(path);
    // A stream whose tables each came once keeps its plain line.
    const auto once = WriteTestFile("one-pmt.ts", ChangingPmtStream(1));
    EXPECT_EQ(Line(Summarise(once.string()).out, "Graph events:"),
              "Graph events: EC_TABLE_RECEIVED for PMTs 0x0001; EC_COMPLETE");
}

// Standard input that never ends, every packet a new PMT version: the run stops at its
// --duration although an event comes all the time.
TEST(RunLimitTest, DurationHoldsWhileEventsFlood) {
    const auto flood = WriteTestFile("flood.ts", ChangingPmtStream(20000));
    // `yes`-like: the file again and again, for at most 60 s should the limit fail.
    const std::string feed = "timeout 60 sh -c 'while cat " + flood.string() + "; do :; done' 2>/dev/null | ";
    const SOutcome outcome = RunProgram("summary --duration 1 -", feed);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(Line(outcome.out, "Run: stopped after").find("(--duration 1), before the end of the input"),
              std::string::npos)
        << outcome.out;
    EXPECT_LT(Line(outcome.out, "Graph events:").size(), 400u);
    double seconds = 0;
    ASSERT_EQ(std::sscanf(Line(outcome.out, "Run: stopped after").c_str(), "Run: stopped after %lf s", &seconds), 1);
    EXPECT_LT(seconds, 30.0);
    std::filesystem::remove(flood);
}

// Standard input at 20 packets a second, far below what fills the format probe: the run
// ends at its --duration with what came decoded and its bytes counted, and an interrupt
// while the input is still being probed prints the result so far.
TEST(RunLimitTest, SlowStandardInputKeepsTheDurationAndTheInterrupt) {
    const auto stream = WriteTestFile("slow.ts", ChangingPmtStream(200));
    // 20 packets a second for at most 30 s, should the run not end.
    const std::string feed = "timeout 30 sh -c 'i=0; while [ $i -lt 10 ]; do dd if=" + stream.string() +
                             " bs=3760 skip=$i count=1 2>/dev/null || exit 0; i=$((i+1)); sleep 1; done' | ";
    const SOutcome timed = RunProgram("summary --duration 2 -", feed);
    ASSERT_EQ(timed.status, 0) << timed.err;
    EXPECT_NE(Line(timed.out, "Run:").find("(--duration 2)"), std::string::npos) << timed.out;
    EXPECT_EQ(Line(timed.out, "Packets:").rfind("Packets: 0 read", 0), std::string::npos) << timed.out;
    EXPECT_EQ(Line(timed.out, "Input bit rate:").rfind("Input bit rate: 0.000", 0), std::string::npos) << timed.out;
    EXPECT_NE(Line(timed.out, "PAT:"), "PAT: 0 section(s)");

    // The program in the background of a shell, its standard input the feed, interrupted
    // while it still waits for the head of the input.
    const std::filesystem::path out = TestTempDir() / "interrupted.out", status = TestTempDir() / "interrupted.status";
    const std::string script = feed + "{ exec 3<&0; " + KESTRIVAL_PROGRAM + " summary - <&3 >" + out.string() +
                               " 2>/dev/null & pid=$!; sleep 1.5; kill -INT $pid; wait $pid; echo $? >" +
                               status.string() + "; }";
    ASSERT_EQ(std::system(script.c_str()), 0);
    const Bytes outBytes = ReadFileBytes(out), statusBytes = ReadFileBytes(status);
    const SOutcome interrupted{std::atoi(std::string(statusBytes.begin(), statusBytes.end()).c_str()),
                               std::string(outBytes.begin(), outBytes.end()), ""};
    EXPECT_EQ(interrupted.status, 0) << interrupted.err;
    EXPECT_NE(Line(interrupted.out, "Run:").find("stopped by an interrupt"), std::string::npos) << interrupted.out;
    EXPECT_NE(Line(interrupted.out, "Packets:"), "");
}

TEST(RunLimitTest, OptionsAreRefusedByName) {
    const auto demo = WriteTestFile("options.ts", ChangingPmtStream(1)).string();
    struct SCase {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"summary --packets ' -5' " + demo, "--packets needs a packet count from 1 to"},
        {"summary --packets 99999999999999999999 " + demo, "--packets needs a packet count from 1 to"},
        {"summary --packets 0 " + demo, "--packets needs a packet count from 1 to"},
        {"summary --packets 12x " + demo, "not \"12x\""},
        {"summary --packets " + demo, "--packets needs a value before INPUT"},
        {"summary --duration -3 " + demo, "--duration needs a number of seconds"},
        {"summary --duration 1e3 " + demo, "--duration needs a number of seconds"},
        {"summary --duration nan " + demo, "--duration needs a number of seconds"},
        {"summary --forwarded", "summary needs an INPUT after its options (--forwarded is an option)"},
        {"dump --page 0 " + demo, "--page needs a page number from 1 to 1000"},
        {"dump --page " + demo, "--page needs a value before INPUT"},
        {"view --rate -1 " + demo, "--rate needs a bit rate from 1"},
        // One limit per run, whichever comes first.
        {"summary --duration 1 --packets 5 " + demo, "--duration and --packets cannot be given together"},
        {"epg --packets 5 --duration 1 " + demo, "--duration and --packets cannot be given together"},
        // INPUT is the last argument: another word is an extra argument, not an option.
        {"summary other.ts " + demo, "summary takes one INPUT, the last argument: other.ts is an extra argument"},
        {"dump --json - " + demo, "dump takes one INPUT, the last argument: - is an extra argument"},
        {"dump " + demo + " --json", "dump needs an INPUT after its options (--json is an option)"},
        {"register a.ax b.ax", "register takes one MODULE, the last argument: a.ax is an extra argument"},
        // An argument echoed in a message is shown escaped, as a file name is.
        {"summary 'x\x1B[2J.ts' " + demo, "the last argument: x\\x1B[2J.ts is an extra argument"},
        {"epg '--x\x1B[2J' " + demo, "unknown option --x\\x1B[2J\n"},
        {"unregister --all", "unknown option --all"},
        {"epg --xml " + demo, "unknown option --xml"},
        {"summary --default-charset latin1 " + demo, "--default-charset needs iso6937, iso8859-1 to iso8859-15"},
        {"dump --default-charset iso8859-12 " + demo, "not \"iso8859-12\""},
        {"epg --default-charset " + demo, "--default-charset needs a value before INPUT"},
        {"monitor --metrics 127.0.0.1 " + demo, "--metrics: \"127.0.0.1\" is no HOST:PORT"},
        {"monitor --metrics localhost:70000 " + demo, "--metrics: \"localhost:70000\" is no HOST:PORT"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const SOutcome outcome = RunProgram(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.out.empty());
    }
}

// A path longer than PATH_MAX: the message shows its start and end and keeps the reason.
TEST(RunLimitTest, AnOverlongPathIsShortenedInTheMessageWhichKeepsTheReason) {
    const std::string path = (TestTempDir() / (std::string(5000, 'a') + ".ts")).string();
    for (const std::string command : {"summary ", "dump ", "epg "}) {
        SCOPED_TRACE(command);
        const SOutcome outcome = RunProgram(command + path);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_LT(outcome.err.size(), 400u) << outcome.err;
        EXPECT_NE(outcome.err.find(TestTempDir().string() + "/aaa"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("aaa...aaa"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("aaa.ts: cannot open: " + std::string(std::strerror(ENAMETOOLONG))),
                  std::string::npos)
            << outcome.err;
    }
}

// --help after a command, wherever an option or INPUT may stand, prints that command's
// usage alone (with INPUT and the limits for the commands that take them) and succeeds,
// whatever else the line holds.
TEST(RunLimitTest, EveryCommandTakesHelp) {
    struct SCase {
        std::string arguments;
        std::string usage;
        bool limits;
    } cases[] = {
        {"summary --help", "usage: kestrival summary ", true},
        {"summary --forwarded -h", "usage: kestrival summary ", true},
        {"dump --json --help no-such-input.ts", "usage: kestrival dump ", true},
        {"epg --help", "usage: kestrival epg ", true},
        {"monitor --json --help", "usage: kestrival monitor ", true},
        {"view --help", "usage: kestrival view ", false},
        {"register --help", "usage: kestrival register ", false},
        {"unregister --help", "usage: kestrival register ", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const SOutcome outcome = RunProgram(c.arguments);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out.rfind(c.usage, 0), 0u) << outcome.out;
        EXPECT_EQ(outcome.out.find("usage:", 1), std::string::npos) << "another command's usage:\n" << outcome.out;
        EXPECT_EQ(outcome.out.find("--packets N         stop after N transport packets") != std::string::npos, c.limits)
            << outcome.out;
    }
}

TEST(RunLimitTest, OutputThatCannotBeWrittenFailsTheRun) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const auto input = WriteTestFile("full.ts", ChangingPmtStream(1)).string();
    for (const std::string command : {"summary ", "dump --json ", "dump ", "epg ", "epg --json "}) {
        SCOPED_TRACE(command);
        const std::string line = std::string(KESTRIVAL_PROGRAM) + " " + command + input + " >/dev/full 2>" +
                                 (TestTempDir() / "full.err").string();
        const int status = std::system(line.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const Bytes err = ReadFileBytes(TestTempDir() / "full.err");
        EXPECT_NE(std::string(err.begin(), err.end()).find("cannot write the output"), std::string::npos);
    }
}

// Makes the locale LANGUAGE.CHARMAP (as de_DE.UTF-8) in `dir` with localedef, for a program
// run with LOCPATH=dir; false when the machine cannot.
bool MakeLocale(const std::filesystem::path& dir, const std::string& language, const std::string& charmap) {
    const std::filesystem::path locale = dir / (language + "." + charmap);
    const std::string make = "localedef -i " + language + " -f " + charmap + " " + locale.string() + " >/dev/null 2>&1";
    return std::system(make.c_str()) == 0 || std::filesystem::exists(locale / "LC_CTYPE");
}

// The environment of a program run in the locale `name` of `dir`. With LOCPATH set, glibc's
// newlocale keeps the path list it made (in __argz_add_sep) when a library's constructor
// (p11-kit's, under the HTTP server's TLS) asks it for the C locale: not the program's leak,
// and left out of a sanitizer build's leak check.
std::string LocaleEnvironment(const std::filesystem::path& dir, const std::string& name) {
    const std::string suppression = "leak:__argz_add_sep\n";
    const auto suppressions = WriteTestFile("lsan-locale.supp", Bytes(suppression.begin(), suppression.end()));
    return "LOCPATH=" + dir.string() + " LC_ALL=" + name + " LSAN_OPTIONS=suppressions=" + suppressions.string();
}

// The program's own figures stay in the C locale whatever the user's locale, after a
// two-byte text too (the module selects no locale). Needs a locale with a decimal comma,
// made here with localedef when the machine has its sources.
TEST(RunLimitTest, FiguresKeepTheCLocaleAfterATwoByteText) {
    const std::filesystem::path locales = TestTempDir() / "locales";
    std::filesystem::create_directories(locales);
    if (!MakeLocale(locales, "de_DE", "UTF-8")) GTEST_SKIP() << "cannot make a de_DE.UTF-8 locale with localedef";

    Bytes stream = ChangingPmtStream(1);  // an SDT actual is taken after the PAT and a PMT
    CTsPacketiser sdt(0x0011);
    CSectionBuilder section = CSectionBuilder::Long(0x42, 1);
    // One service whose name is a two-byte text (selector 0x11).
    section.U16(0x0001).U8(0xFF).U16(0x0001).U8(0xFC).U16(0x8000 | 10);
    section.Bytes({0x48, 8, 0x01, 0, 5, 0x11, 0x00, 0xE9, 0x00, 0x41});
    sdt.AddSection(section.Build(), stream);
    const auto input = WriteTestFile("two-byte.ts", stream);

    const SOutcome outcome = RunProgram("summary - <" + input.string(), LocaleEnvironment(locales, "de_DE.UTF-8"));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    ASSERT_NE(outcome.out.find("\xC3\xA9" "A"), std::string::npos) << outcome.out;  // UTF-8 in any locale
    const std::string rate = Line(outcome.out, "Input bit rate:");
    double mbits = -1, seconds = -1;
    ASSERT_EQ(std::sscanf(rate.c_str(), "Input bit rate: %lf Mbit/s over %lf s", &mbits, &seconds), 2) << rate;
    EXPECT_EQ(rate.find(','), std::string::npos) << rate;
    std::filesystem::remove_all(locales);
}

// --default-charset reads a text without a selector in the table it names, in every
// command that reads a stream.
TEST(RunLimitTest, DefaultCharsetNamesTheTableOfTextsWithoutASelector) {
    Bytes stream = ChangingPmtStream(1);
    CTsPacketiser sdt(0x0011);
    CSectionBuilder section = CSectionBuilder::Long(0x42, 1);
    section.U16(0x0001).U8(0xFF).U16(0x0001).U8(0xFC).U16(0x8000 | 7);
    section.Bytes({0x48, 5, 0x01, 0, 2, 0xBF, 0xE0});
    sdt.AddSection(section.Build(), stream);
    const std::string input = WriteTestFile("default-table.ts", stream).string();
    const struct {
        const char* arguments;
        const char* name;
    } cases[] = {
        {"summary ", "\xC2\xBF\xC3\xA0"},  // by the evidence: ISO 8859-1
        {"summary --default-charset iso8859-5 ", "\xD0\x9F\xD1\x80"},
        {"epg --all-channels --default-charset iso8859-5 ", "\xD0\x9F\xD1\x80"},
        {"dump --default-charset iso6937 ", "\xC2\xBF\xE2\x84\xA6"},
    };
    for (const auto& c : cases) {
        const SOutcome outcome = RunProgram(c.arguments + input);
        ASSERT_EQ(outcome.status, 0) << c.arguments << outcome.err;
        EXPECT_NE(outcome.out.find(c.name), std::string::npos) << c.arguments << outcome.out;
    }
}

// The guide and the detailed JSON dump are the same bytes in every locale, UTF-8 ones and others
// alike: texts in one-byte, two-byte and multi-byte tables and in the default table come out
// as UTF-8, never in the locale's own character set.
TEST(RunLimitTest, TextsAreTheSameUtf8InEveryLocale) {
    const std::filesystem::path locales = TestTempDir() / "text-locales";
    std::filesystem::create_directories(locales);
    std::vector<std::string> names = {"C"};
    for (const auto& [language, charmap] : {std::pair{"de_DE", "UTF-8"}, {"ru_RU", "CP1251"}, {"ja_JP", "EUC-JP"}})
        if (MakeLocale(locales, language, charmap)) names.push_back(std::string(language) + "." + charmap);
    if (names.size() < 3) GTEST_SKIP() << "cannot make a UTF-8 and another locale with localedef";

    // Byte by byte: GCC 12 sees out-of-bounds copies in vector::insert of short vectors.
    auto append = [](Bytes& out, std::initializer_list<std::string_view> parts) {
        for (const std::string_view part : parts)
            for (const char c : part) out.push_back(static_cast<uint8_t>(c));
    };
    // A service named in ISO 8859-5 ("Пр"), its provider in the 16-bit table ("é"), and its
    // present event named in GB 2312 ("中") with a text in the default table read as ISO
    // 6937 ("für", a line break, "Météo").
    Bytes file = CSectionBuilder::Long(0x00, 2).U16(3).Pid(0x0100).Build();
    for (const uint8_t b : PmtWithStreams(3, {{0x02, 0x0101}})) file.push_back(b);
    Bytes service;
    using namespace std::string_view_literals;
    append(service, {"\x01"sv, "\x03\x11\x00\xE9"sv, "\x03\x01\xBF\xE0"sv});
    CSectionBuilder sdt = CSectionBuilder::Long(0x42, 2);
    sdt.U16(1).U8(0xFF).U16(3).U8(0xFF).BeginLength(12, 0x8).Descriptor(0x48, service).EndLength();
    Bytes event;
    append(event, {"ger"sv, "\x03\x13\xD6\xD0"sv, "\x0C" "f\xC8ur\x8AM\xC2" "et\xC2" "eo"sv});
    CSectionBuilder eit = CSectionBuilder::Long(0x4E, 3, 0, 0, 1);
    eit.U16(2).U16(1).U8(1).U8(0x4E).U16(7).U16(60370).U24(0x200000).U24(0x003000).BeginLength(12, 0x8);
    eit.Descriptor(0x4D, event).EndLength();
    // The time of the stream, in a TDT and a TOT: the pages show events while both are stored.
    const Bytes tdt = CSectionBuilder::Short(0x70).U16(60370).U24(0x200500).Build();
    const Bytes tot = CSectionBuilder::Short(0x73, true).U16(60370).U24(0x200500).BeginLength(12, 0xF).EndLength().Build();
    for (const Bytes& section : {sdt.Build(), eit.Build(), tdt, tot})
        for (const uint8_t b : section) file.push_back(b);
    const std::string input = WriteTestFile("texts.bin", file).string();

    for (const char* command : {"epg ", "dump --json --details "}) {
        std::string first;
        for (const std::string& name : names) {
            SCOPED_TRACE(command + name);
            const SOutcome outcome = RunProgram(command + input, LocaleEnvironment(locales, name));
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            if (name == "C") {
                first = outcome.out;
                for (const char* utf8 : {"\xD0\x9F\xD1\x80", "\xC3\xA9", "\xE4\xB8\xAD", "f\xC3\xBCr", "M\xC3\xA9t\xC3\xA9o"})
                    EXPECT_NE(first.find(utf8), std::string::npos) << utf8 << "\n" << first;
            } else {
                EXPECT_EQ(outcome.out, first);
            }
        }
    }
    std::filesystem::remove_all(locales);
}

}  // namespace
