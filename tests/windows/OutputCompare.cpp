// output-compare LINUX_OUTPUT WINDOWS_OUTPUT NAME CODE_PAGE: compares what the Linux program
// printed with what kestrival.exe printed for the same command on the same input, byte for
// byte: the pages hand their texts to the system as UTF-16 and the program reads them back
// so, so that no ANSI code page changes a character. Run under Wine beside kestrival.exe, it
// first checks that the process's ANSI code page is CODE_PAGE, so that a comparison meant for
// a code page never passes in another (a locale that Wine does not know gives 1252).
// Prints the figures and, where the outputs differ, the first differing lines.
// Exit status: 0 equal, 1 different, 2 unreadable, 3 another ANSI code page.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ReadFile(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

size_t NonAsciiBytes(const std::string& text) {
    size_t count = 0;
    for (const char c : text) count += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LINUX_OUTPUT WINDOWS_OUTPUT NAME CODE_PAGE\n", argv[0]);
        return 2;
    }
    const unsigned codePage = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
    if (GetACP() != codePage) {
        std::printf("%s: the ANSI code page is %u, not %u: Wine did not take the locale\n", argv[3], GetACP(),
                    codePage);
        return 3;
    }
    std::string linuxText, windows;
    for (const auto& [path, text] : {std::make_pair(argv[1], &linuxText), std::make_pair(argv[2], &windows)}) {
        if (!ReadFile(path, *text)) {
            std::fprintf(stderr, "%s: cannot read\n", path);
            return 2;
        }
    }
    std::printf("%s: %zu bytes, %zu of them in non-ASCII characters, ANSI code page %u", argv[3], linuxText.size(),
                NonAsciiBytes(linuxText), codePage);
    if (linuxText == windows) {
        std::printf(": equal\n");
        return 0;
    }
    const std::vector<std::string> want = Lines(linuxText), got = Lines(windows);
    size_t differing = 0;
    for (size_t i = 0; i < want.size() || i < got.size(); ++i) {
        const std::string* a = i < want.size() ? &want[i] : nullptr;
        const std::string* b = i < got.size() ? &got[i] : nullptr;
        if (a != nullptr && b != nullptr && *a == *b) continue;
        if (++differing <= 5)
            std::printf("\n  line %zu: Linux: %s\n         Windows: %s", i + 1, a != nullptr ? a->c_str() : "(none)",
                        b != nullptr ? b->c_str() : "(none)");
    }
    std::printf("\n%s: %zu of %zu lines differ\n", argv[3], differing, want.size() > got.size() ? want.size() : got.size());
    return 1;
}
