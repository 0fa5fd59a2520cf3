// Writes the bundled demo input: kestrival-demo-gen OUTPUT
#include <cstdio>
#include <fstream>

#include "app/DemoInput.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> bytes = BuildDemoSections();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write the demo input\n", argv[1]);
        return 1;
    }
    return 0;
}
