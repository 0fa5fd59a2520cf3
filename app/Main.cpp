// kestrival: the command-line host of the section-table analyser.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Dump.h"
#include "app/Register.h"
#include "app/Summary.h"

namespace {

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: kestrival summary [--forwarded] INPUT\n"
                 "  summary  run INPUT (a transport stream or a section file) through the analyser and\n"
                 "           print what its table store holds\n"
                 "  --forwarded  add the sibling decoder to the graph and print what it received\n"
                 "usage: kestrival dump [--json] [--details] [--page N] INPUT\n"
                 "  dump     run INPUT through the analyser, then print every property page of the filter\n"
                 "           as it shows the tables: header fields and lists\n"
                 "  --json     one JSON document instead of text\n"
                 "  --details  add, for each row of a page's selecting list, the page after selecting it\n"
                 "  --page N   only page N (counted from 1 in the filter's page order)\n"
                 "usage: kestrival register [MODULE] | unregister [MODULE]\n"
                 "  register    run the module's self-registration (MODULE: Morvanel.ax beside the program)\n"
                 "  unregister  remove the module's registration\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "summary") == 0) {
        SSummaryOptions options;
        int i = 2;
        for (; i < argc - 1; ++i) {
            if (std::strcmp(argv[i], "--forwarded") == 0) {
                options.forwarded = true;
            } else {
                std::fprintf(stderr, "kestrival: unknown option %s\n", argv[i]);
                Usage(stderr);
                return 2;
            }
        }
        return RunSummary(argv[i], options, stdout, stderr);
    }
    if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) {
        SDumpOptions options;
        int i = 2;
        for (; i < argc - 1; ++i) {
            if (std::strcmp(argv[i], "--json") == 0) {
                options.json = true;
            } else if (std::strcmp(argv[i], "--details") == 0) {
                options.details = true;
            } else if (std::strcmp(argv[i], "--page") == 0 && i + 2 < argc) {
                char* end = nullptr;
                const long page = std::strtol(argv[++i], &end, 10);
                if (*argv[i] == '\0' || *end != '\0' || page < 1 || page > 1000) {
                    std::fprintf(stderr, "kestrival: --page needs a page number from 1, not %s\n", argv[i]);
                    return 2;
                }
                options.page = static_cast<int>(page);
            } else {
                std::fprintf(stderr, "kestrival: unknown option %s\n", argv[i]);
                Usage(stderr);
                return 2;
            }
        }
        return RunDump(argv[i], options, stdout, stderr);
    }
    if ((argc == 2 || argc == 3) && (std::strcmp(argv[1], "register") == 0 || std::strcmp(argv[1], "unregister") == 0))
        return RunRegister(argc == 3 ? argv[2] : "", std::strcmp(argv[1], "register") == 0, stdout, stderr);
    Usage(stderr);
    return 2;
}
