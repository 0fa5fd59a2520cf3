// Writes the bundled demo input: kestrival-demo-gen OUTDIR
// OUTDIR/demo-sections.bin holds the demo sections back to back, OUTDIR/demo.ts the demo
// multiplex as a transport stream.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/DemoInput.h"

namespace {

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write the demo input\n", path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: %s OUTDIR\n  writes the demo stream demo.ts and the demo section file demo-sections.bin into OUTDIR\n", argv[0]);
        return 0;
    }
    // An option is no folder: a name that starts with "-" is given as ./-name.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!Write(dir / "demo-sections.bin", BuildDemoSections())) return 1;
    if (!Write(dir / "demo.ts", BuildDemoTransportStream())) return 1;
    return 0;
}
