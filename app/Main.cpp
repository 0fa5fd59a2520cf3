// kestrival: the command-line host of the section-table analyser.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Summary.h"

namespace {

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: kestrival summary [--forwarded] INPUT\n"
                 "  summary  run INPUT (a transport stream or a section file) through the analyser and\n"
                 "           print what its table store holds\n"
                 "  --forwarded  add the sibling decoder to the graph and print what it received\n");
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
    Usage(stderr);
    return 2;
}
