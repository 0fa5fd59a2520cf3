// make-rc, the host tool that writes the module's resource script from the page resource
// tables: run as the build runs it, then read back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TestData.h"

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines from `header` up to the END that closes its block; empty when absent.
std::string Block(const std::string& script, const std::string& header) {
    size_t begin = script.find(header + "\n");
    if (begin == std::string::npos) return "";
    size_t end = script.find("\nEND\n", begin);
    return end == std::string::npos ? "" : script.substr(begin, end + 5 - begin);
}

// Dialog 112 (the BAT page, whose controls the tables join from two arrays) with its
// style and font, one of its own controls and one of the shared tail, and the string table.
TEST(ResourceScriptTest, WritesDialogsWithTheirControlsAndTheStringTable) {
    const std::filesystem::path script = TestTempDir() / "Morvanel.rc";
    std::filesystem::remove(script);
    const std::string command = std::string("\"") + KESTRIVAL_MAKE_RC + "\" \"" + script.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = ReadText(script);

    const std::string bat = Block(text, "112 DIALOGEX 0, 0, 300, 280");
    ASSERT_FALSE(bat.empty()) << text;
    EXPECT_NE(bat.find("\nSTYLE 0x40000440\nFONT 8, \"MS Sans Serif\"\nBEGIN\n"), std::string::npos) << bat;
    EXPECT_NE(bat.find("\n    CONTROL \"\", 1035, \"SysListView32\", 0x50810001, 7, 67, 130, 80, 0x00000000\n"),
              std::string::npos)
        << bat;
    EXPECT_NE(bat.find("\n    CONTROL \"Static\", 1027, \"Static\", 0x50020000, 174, 261, 80, 12, 0x00000000\n"),
              std::string::npos)
        << bat;

    const std::string strings = Block(text, "STRINGTABLE\nBEGIN");
    EXPECT_NE(strings.find("\n    12, \"DVB - BAT\"\n"), std::string::npos) << text;
}

TEST(ResourceScriptTest, NamesTheFileItCannotWrite) {
    const std::filesystem::path script = TestTempDir() / "no-such-folder" / "Morvanel.rc";
    const std::filesystem::path errors = TestTempDir() / "make-rc-errors.txt";
    const std::string command = std::string("\"") + KESTRIVAL_MAKE_RC + "\" \"" + script.string() + "\" 2>\"" +
                                errors.string() + "\"";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_NE(ReadText(errors).find("cannot create " + script.string()), std::string::npos) << ReadText(errors);
}

}  // namespace
