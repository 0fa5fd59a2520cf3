// kestrival: the command-line host of the section-table analyser.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Summary.h"

namespace {

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: kestrival summary INPUT\n"
                 "  summary  decode the tables of INPUT (a section file) and print what the store holds\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "summary") == 0)
        return RunSummary(argv[2], stdout, stderr);
    Usage(stderr);
    return 2;
}
