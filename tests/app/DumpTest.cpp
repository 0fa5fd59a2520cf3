/*
 * Runs the dump command on a small demo input and checks its text and JSON output, the conversion
 * of stream texts to UTF-8 and the layout derived from dialog templates. The fixture registers the
 * module's pages and then puts a page of its own in place of the programmes page, so that the list
 * contents are known and a click has a visible effect. JSON output is read by a small parser into
 * a tree of values, whose leaves the tests compare as text. Text output is compared as literal
 * fragments, so its spacing counts too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/app/CommandOutput.h"
#include "app/DemoInput.h"
#include "app/Dump.h"
#include "app/Summary.h"
#include "app/JsonWriter.h"
#include "app/TextOut.h"
#include "pages/PageClasses.h"
#include "pages/PageFramework.h"
#include "pages/PageResources.h"
#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/Dialog.h"
#include "platform/runtime/PropertyFrame.h"
#include "psi/PatSection.h"
#include "psi/PmtSection.h"
#include "tests/support/TestData.h"

namespace {

// A dialog procedure that handles nothing. The layout test uses it so that the dialogs hold just
// what their templates give them, with no page code filling in fields.
INT_PTR CALLBACK IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A programmes page of the test's own on the programmes dialog: the PAT's programmes with
// a text of bytes that are not UTF-8 and control characters, one a line break at its end, and a click on a programme
// lists its PMT's streams and writes its number into the video PID field.
constexpr CLSID kProgrammesClsid = MakeGuid("{471D8A95-1B81-4F85-9C7B-F62EA20EACE4}");
constexpr SListColumn kProgrammeColumns[] = {{"Program", 80}, {"PMT PID", 90}, {"Note", 60}};
constexpr SListColumn kStreamColumns[] = {{"Type", 40}, {"PID", 90}};
// One byte of each kind that the output must treat differently: 0xE9 is a Latin-1 letter, 0x81 is
// undefined in Windows-1252 and 0x80 is its euro sign. JSON keeps the tab and the final line break
// as escapes; the text form prints the tab as \t and drops the final break.
const char kNote[] = "Caf\xE9\t\x81\x80\n";

// InitDialog fills the programme list once, and OnNotify rebuilds the stream list from the clicked
// row. The two are linked only by the text in column 0, which must therefore begin with the
// programme number in decimal.
class CTestProgrammesPage : public CTablePage {
public:
    static CUnknown* Create(LPUNKNOWN pUnk, HRESULT*) { return new CTestProgrammesPage(pUnk); }
    explicit CTestProgrammesPage(LPUNKNOWN pUnk) : CTablePage(pUnk, IDD_PROGRAMS_PAGE, IDS_PROGRAMS_TITLE, 0) {}

protected:
    int VersionTable() const override { return 0x00; }
    void InitDialog() override {
        SetText(1003, FormatDecimalHex(m_transportStreamId));
        SetText(1004, FormatDecimal(m_version));
        m_hList = GetDlgItem(m_hDlg, 1002);
        SetUpList(m_hList, kProgrammeColumns);
        SetUpList(GetDlgItem(m_hDlg, 1005), kStreamColumns);
        int next = 0;
        // Table 0x00 is the PAT, which is what makes the cast to CPatSection valid. The next index
        // comes from the row that InsertRow returned, so the numbering runs on from one section to
        // the next.
        WalkTable(m_pTableInfo, 0x00, [&](const CSectionVector& sections) {
            for (const CSection* section : sections) {
                for (const CPatEntry* entry : static_cast<const CPatSection*>(section)->GetProgramEntries()) {
                    const int row = InsertRow(m_hList, next, FormatDecimalHex(entry->GetProgramNumber()));
                    SetCellText(m_hList, row, 1, FormatDecimalHex(entry->GetPid()));
                    SetCellText(m_hList, row, 2, kNote);
                    next = row + 1;
                }
            }
        });
    }
    void OnNotify(const NMHDR& header) override {
        // Other controls and other notifications are ignored; only a click in the programme list
        // changes the page.
        if (header.idFrom != 1002 || header.code != NM_CLICK) return;
        HWND hStreams = GetDlgItem(m_hDlg, 1005);
        // The stream list is set up again at each click, before rows are inserted from index 0.
        // The tests expect three streams for each programme, not a list that grows with every
        // selection.
        SetUpList(hStreams, kStreamColumns);
        const int selected = FindSelectedRow(m_hList);
        if (selected < 0) return;
        // strtoul stops at the first character that is not a digit, so a cell of "257  [0x0101]"
        // gives 257.
        const unsigned long programme = std::strtoul(GetCellText(m_hList, selected, 0).c_str(), nullptr, 10);
        SetText(1007, FormatDecimal(static_cast<long>(programme)));
        int next = 0;
        WalkTable(m_pTableInfo, 0x02, [&](const CSectionVector& sections) {
            for (const CSection* section : sections) {
                auto* pmt = static_cast<const CPmtSection*>(section);
                // A PMT section carries its programme number in the table id extension, so this
                // picks the sections of the clicked programme. For programme 258 of the demo input
                // the rows are PIDs 513, 514 and 515.
                if (pmt->GetTableIdExtension() != programme) continue;
                for (const CPmtStream* stream : pmt->GetStreams()) {
                    const int row = InsertRow(hStreams, next, FormatHex2(stream->GetStreamType()));
                    SetCellText(hStreams, row, 1, FormatDecimalHex(stream->GetElementaryPid()));
                    next = row + 1;
                }
            }
        });
    }
};

// A JSON value as the tiny parser below reads it.
struct SJson {
    // The kind decides which member is filled: text for strings and numbers, items for arrays,
    // names and members for objects. A Bool records only that it was one, not which, and a null
    // leaves everything at its default.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    std::string text;  // strings, and numbers as written
    std::vector<SJson> items;
    // An object's members: names[i] is the name of members[i]. (A pair would need SJson
    // whole where SJson is not yet.)
    std::vector<std::string> names;
    std::vector<SJson> members;

    // An absent name gives a shared null value instead of an error, so a chain such as
    // document["input"]["path"] can be followed without checks and ends in an empty text. When a
    // name occurs twice, the first one counts.
    const SJson& operator[](const std::string& key) const {
        static const SJson missing;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == key) return members[i];
        return missing;
    }
    const SJson& operator[](size_t i) const {
        static const SJson missing;
        return i < items.size() ? items[i] : missing;
    }
    // Needed where absence itself is tested, because operator[] gives the same result for an
    // absent name and for a null.
    bool Has(const std::string& key) const {
        for (const std::string& name : names)
            if (name == key) return true;
        return false;
    }
};

// A strict parser of one JSON document (RFC 8259): false on anything else, trailing text
// included. \u escapes of the Basic Multilingual Plane become UTF-8.
class CJsonParser {
public:
    // Only a reference is kept, so the text must outlive the parser.
    explicit CJsonParser(const std::string& text) : m_text(text) {}
    // After the value only blanks may follow: "{} x" parses the object but fails here because the
    // position is not at the end. On failure the value may be partly filled.
    bool Parse(SJson& value) {
        if (!Value(value)) return false;
        Blanks();
        return m_pos == m_text.size();
    }

private:
    void Blanks() {
        while (m_pos < m_text.size() && std::string(" \t\r\n").find(m_text[m_pos]) != std::string::npos) ++m_pos;
    }
    // The position moves only when the whole word matches.
    bool Literal(const char* word) {
        const std::string w(word);
        if (m_text.compare(m_pos, w.size(), w) != 0) return false;
        m_pos += w.size();
        return true;
    }
    // Chooses the form by the first character after the blanks. Arrays and objects call back into
    // this method for their elements, so the recursion is as deep as the document is nested.
    bool Value(SJson& value) {
        Blanks();
        if (m_pos >= m_text.size()) return false;
        const char c = m_text[m_pos];
        if (c == '{') return ObjectValue(value);
        if (c == '[') return ArrayValue(value);
        if (c == '"') {
            value.kind = SJson::String;
            return StringValue(value.text);
        }
        if (c == 't' || c == 'f') {
            value.kind = SJson::Bool;
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') return Literal("null");
        // Whatever is left must be an integer, with an optional minus sign. "0" is accepted, while
        // "01" is refused for its leading zero and "-" for having no digit. The digits are kept as
        // text, so a test compares them exactly as they were written.
        value.kind = SJson::Number;
        const size_t start = m_pos;
        if (m_text[m_pos] == '-') ++m_pos;
        if (m_pos >= m_text.size() || !std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) return false;
        if (m_text[m_pos] == '0' && m_pos + 1 < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos + 1])))
            return false;
        while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        value.text = m_text.substr(start, m_pos - start);
        return true;
    }
    bool StringValue(std::string& out) {
        // Steps over the opening quote, which the caller has already seen.
        ++m_pos;
        while (m_pos < m_text.size()) {
            // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC3 would be
            // negative and be refused below as a control character. Raw control characters must
            // fail, since that shows that the writer escaped them.
            const auto c = static_cast<unsigned char>(m_text[m_pos++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (m_pos >= m_text.size()) return false;
            const char e = m_text[m_pos++];
            // The two strings run in parallel: the escape letter's index in the first picks its
            // character in the second. An n is at index 5, where the second string holds the line
            // feed.
            const std::string simple = "\"\\/bfnrt", meaning = "\"\\/\b\f\n\r\t";
            if (const size_t k = simple.find(e); k != std::string::npos) {
                out.push_back(meaning[k]);
            } else if (e == 'u' && m_pos + 4 <= m_text.size()) {
                char* end = nullptr;
                const std::string hex = m_text.substr(m_pos, 4);
                const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
                if (*end != '\0') return false;
                m_pos += 4;
                AppendUtf8(out, static_cast<char32_t>(code));
            } else {
                return false;
            }
        }
        // The text ended before a closing quote was found.
        return false;
    }
    bool ArrayValue(SJson& value) {
        value.kind = SJson::Array;
        ++m_pos;
        Blanks();
        if (m_pos < m_text.size() && m_text[m_pos] == ']') return ++m_pos, true;
        for (;;) {
            // The element is added first and then parsed in place, which avoids copying a whole
            // subtree.
            value.items.emplace_back();
            if (!Value(value.items.back())) return false;
            Blanks();
            if (m_pos >= m_text.size()) return false;
            // The character is consumed before it is known to be a bracket, so the comma check
            // looks one position back. After a comma the loop demands another value, so "[1,]"
            // fails at the bracket.
            if (m_text[m_pos++] == ']') return true;
            if (m_text[m_pos - 1] != ',') return false;
        }
    }
    bool ObjectValue(SJson& value) {
        value.kind = SJson::Object;
        ++m_pos;
        Blanks();
        if (m_pos < m_text.size() && m_text[m_pos] == '}') return ++m_pos, true;
        for (;;) {
            Blanks();
            std::string key;
            // A name must be a string, and the check also runs after each comma, so {"a":1,} is
            // refused.
            if (m_pos >= m_text.size() || m_text[m_pos] != '"' || !StringValue(key)) return false;
            Blanks();
            if (m_pos >= m_text.size() || m_text[m_pos++] != ':') return false;
            // Name and member are added together, which keeps the two vectors at the same length
            // and lets one index serve both.
            value.names.push_back(key);
            value.members.emplace_back();
            if (!Value(value.members.back())) return false;
            Blanks();
            if (m_pos >= m_text.size()) return false;
            if (m_text[m_pos++] == '}') return true;
            if (m_text[m_pos - 1] != ',') return false;
        }
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

// Well-formed UTF-8 without zero bytes or C1 controls: a byte that is not part of such a
// sequence is read as a character of its own and re-encodes to other bytes.
bool IsUtf8(const std::string& text) {
    // For example, the lone byte E9 is read as U+00E9 and written back as C3 A9, so the texts
    // differ and the result is false.
    std::string again;
    for (const char32_t code : StreamTextCharacters(text)) AppendUtf8(again, code);
    return again == text;
}

// The module's pages, linked into this test so that one of them can be replaced by the
// test's own: their resources and the creation function of every page class.
void RegisterModulePages(CPageCreationRegistry& registry) {
    SetModuleInstance(LoadModuleResources(&GetPageResources()));
    size_t count = 0;
    const SPageClass* classes = GetPageClasses(&count);
    for (size_t i = 0; i < count; ++i) registry.Register(classes[i].clsid, classes[i].create);
}

std::string WriteDemoInput() {
    const std::filesystem::path path = TestTempDir() / "dump-demo.bin";
    const std::vector<uint8_t> bytes = BuildDemoSections();
    // Binary mode keeps the section bytes from being changed as line ends. The stream is a
    // temporary, so the file is written out and closed before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

// Each test gets its own registry and a newly written demo input.
class DumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterModulePages(m_registry);
        // This must come after the module's pages: it uses the CLSID of one of them and takes its
        // place.
        m_registry.Register(kProgrammesClsid, &CTestProgrammesPage::Create);
        m_input = WriteDemoInput();
    }
    // An empty input stands for the demo file. Output and errors go to temporary files, which
    // ReadAll reads back and closes.
    SOutcome Dump(SDumpOptions options, const std::string& input = {}) {
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        const int status = RunDump(input.empty() ? m_input : input, options, out, err, &m_registry);
        return {status, ReadAll(out), ReadAll(err)};
    }
    SJson DumpJson(SDumpOptions options) {
        options.json = true;
        const SOutcome outcome = Dump(options);
        // ASSERT macros need a function that returns void, so failures are only recorded here. The
        // caller then goes on with null values, and its own checks fail as well.
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        SJson document;
        EXPECT_TRUE(CJsonParser(outcome.out).Parse(document)) << outcome.out;
        return document;
    }

    CPageCreationRegistry m_registry;
    std::string m_input;
};


TEST(DumpTextTest, StreamTextsBecomeUtf8InTextAndJson) {
    struct SCase {
        std::string in, printable, json;
    };
    // A sequence counts as UTF-8 only when it is whole and not a C1 control; otherwise its bytes
    // are read one by one. C2 85 encodes a control, so it becomes U+00C2 and, by Windows-1252,
    // U+2026. A zero byte ends the text, even inside a std::string. Some literals are split
    // because the letter after a hex escape is itself a hex digit and would be taken into the
    // escape.
    const SCase cases[] = {
        {"BBC One", "BBC One", "\"BBC One\""},
        {"Caf\xE9", "Caf\xC3\xA9", "\"Caf\xC3\xA9\""},                     // Latin-1 byte
        {"Caf\xC3\xA9", "Caf\xC3\xA9", "\"Caf\xC3\xA9\""},                 // UTF-8 already
        {"\x80 \x9F", "\xE2\x82\xAC \xC5\xB8", "\"\xE2\x82\xAC \xC5\xB8\""},  // Windows-1252
        {"\x81|\x8D", "\\x81|\\x8D", "\"\\u0081|\\u008D\""},              // undefined there
        {"a\tb\nc\x01\x7F", "a\\tb\\nc\\x01\\x7F", "\"a\\tb\\nc\\u0001\\u007F\""},
        {"\"q\" \\", "\"q\" \\\\", "\"\\\"q\\\" \\\\\""},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // four bytes
        {"\xC2\x85", "\xC3\x82\xE2\x80\xA6", "\"\xC3\x82\xE2\x80\xA6\""},  // a C1 control as UTF-8
        {"\xE2\x8D", "\xC3\xA2\\x8D", "\"\xC3\xA2\\u008D\""},              // a cut sequence
        {std::string("ab\0cd", 5), "ab", "\"ab\""},
        // Bidirectional overrides and line separators would reorder or break the line.
        {"a\xE2\x80\xAE" "b\xE2\x80\xA8" "c\xE2\x81\xA6", "a\\u202Eb\\u2028c\\u2066", "\"a\\u202Eb\\u2028c\\u2066\""},
        {"\x1B[2J", "\\x1B[2J", "\"\\u001B[2J\""},  // a terminal escape
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(PrintableText(c.in), c.printable) << c.in;
        EXPECT_EQ(JsonString(c.in), c.json) << c.in;
    }
}

TEST(DumpLayoutTest, EveryTemplateFieldHasItsLabelAndEveryListItsHeading) {
    struct SCase {
        int dialog;
        const char* expected;
    };
    // The expected strings list the fields first and then the lists. "Network ID:=1004,1005|" is
    // one label with two fields beside it, and "1010<Tables Listing:|" is list 1010 with its
    // heading.
    const SCase cases[] = {
        {101, "Transport Stream ID:=1003|PAT Version Number:=1004|V.PID:=1007|A.PID=1006|"
              "1002<Programs (Sources/Services)  Contained in  the Transport Stream:|"
              "1005<Elementary Streams of the Selected Program (Source/Service) :|"},
        {102, "Transport Stream ID:=1003|MGT Version Number:=1005|1010<Tables Listing:|"},
        {103, "Transport Stream ID:=1003|VCT Version Number:=1011|1012<Channels Listing:|"
              "1005<Elementary Streams of the selected channel:|"},
        {104, "Transport Stream ID:=1003|SDT Version Number:=1013|TSID:=1016|ONID:=1017|"
              "1014<Actual Services Listing:|1015<Other Services Listing:|"},
        {105, "Transport Stream ID:=1003|Network ID:=1004,1005|NIT Version Number:=1015|Delivery System:=1018|"
              "Frequency:=1019|Polarisation/Bandwidth:=1020|Modulation:=1021|Symbol Rate:=1022|"
              "Orbital Position:=1023,1024|FEC Inner/Outer:=1026,1027|"
              "1016<Actual Transport Stream Listing:|1017<Service list in Transport Stream|"},
        {112, "Transport Stream ID:=1003|Bouquet ID:=1033,1005|BAT Version Number:=1034|Delivery System:=1018|"
              "Frequency:=1019|Polarisation/Bandwidth:=1020|Modulation:=1021|Symbol Rate:=1022|"
              "Orbital Position:=1023,1024|FEC Inner/Outer:=1026,1027|"
              "1035<Transport Stream Listing:|1017<Service list in Transport Stream|"},
        {106, "Transport Stream ID:=1003|CAT Version Number:=1018|CA System ID:=1019|PID:=1020|"
              "Private Data:=1021|"},
        {107, "Transport Stream ID:=1003|EIT Version Number:=1019|Title:=1022|Start Time:=1023|"
              "Length (sec):=1024|Description:=1029|Audio:=1032|Content Advisory:=1027|Caption Service:=1028|"
              "1020<Events Listing:|"},
        {108, "Transport Stream ID:=1003|EIT Version Number:=1019|Title:=1022|Start Time:=1023|"
              "Length (sec):=1024|Description:=1029|1020<Events Listing:|"},
    };
    const HINSTANCE instance = LoadModuleResources(&GetPageResources());
    HWND host = CreateHostWindow("layout", 600, 600);
    for (const SCase& c : cases) {
        HWND dialog =
            CreateDialogParamA(instance, MAKEINTRESOURCEA(static_cast<WORD>(c.dialog)), host, &IgnoreMessages, 0);
        // Stops the test here, as the layout below needs a real dialog.
        ASSERT_NE(dialog, nullptr) << c.dialog;
        std::string described;
        const SDialogLayout layout = LayOutDialog(dialog);
        for (const auto& line : layout.lines) {
            // No expected text contains a question mark, so a field that finds no label fails the
            // comparison. The same holds for a list without a heading.
            described += line.label != nullptr ? GetControlText(line.label) : std::string("?");
            for (size_t i = 0; i < line.fields.size(); ++i) {
                described += i == 0 ? "=" : ",";
                described += std::to_string(GetDlgCtrlID(line.fields[i]));
            }
            described += "|";
        }
        for (const auto& list : layout.lists) {
            described += std::to_string(GetDlgCtrlID(list.list));
            described += "<";
            described += list.heading != nullptr ? GetControlText(list.heading) : std::string("?");
            described += "|";
        }
        EXPECT_EQ(described, c.expected) << c.dialog;
        // The layout holds window handles, so the dialog is destroyed only after its description
        // is complete.
        DestroyWindow(dialog);
    }
    DestroyWindow(host);
}

TEST_F(DumpTest, JsonHoldsThePageItsControlsListsAndOneDetailPerRow) {
    SDumpOptions options;
    options.details = true;
    // Page numbers start at 1, and the first page is the one replaced by the test's own.
    options.page = 1;
    const SJson document = DumpJson(options);
    EXPECT_EQ(document["input"]["format"].text, "section file");
    EXPECT_EQ(document["input"]["path"].text, m_input);
    ASSERT_EQ(document["pages"].items.size(), 1u);
    const SJson& page = document["pages"][0];
    EXPECT_EQ(page["index"].text, "1");
    EXPECT_EQ(page["title"].text, "Programs PAT/PMT");
    EXPECT_EQ(page["clsid"].text, "{471D8A95-1B81-4F85-9C7B-F62EA20EACE4}");
    EXPECT_EQ(page["dialog"].text, "101");

    // Every control with an id, page-set or as the template has it; list views apart.
    const SJson& controls = page["controls"];
    // The names are compared in document order. 1002 and 1005 are missing because they are list
    // views, which the page reports under "lists".
    EXPECT_EQ(controls.names, (std::vector<std::string>{"1003", "1004", "1006", "1007", "1008", "1009"}));
    EXPECT_EQ(controls["1003"].text, "1025  [0x0401]");
    EXPECT_EQ(controls["1004"].text, "1");
    EXPECT_EQ(controls["1007"].text, "");
    EXPECT_EQ(controls["1008"].text, "Start Viewing");

    const SJson& programmes = page["lists"]["1002"];
    ASSERT_EQ(programmes["columns"].items.size(), 3u);
    EXPECT_EQ(programmes["columns"][1].text, "PMT PID");
    ASSERT_EQ(programmes["rows"].items.size(), 3u);
    // Rows count from 0, so this is the third programme: 259 is 0x0103 and its PMT PID 768 is
    // 0x0300.
    EXPECT_EQ(programmes["rows"][2][0].text, "259  [0x0103]");
    EXPECT_EQ(programmes["rows"][2][1].text, "768  [0x0300]");
    // The parser has undone the escapes, so this is the whole note: the byte 0x81 as U+0081, 0x80
    // as the euro sign, and the line break still at the end.
    EXPECT_EQ(programmes["rows"][0][2].text, "Caf\xC3\xA9\t\xC2\x81\xE2\x82\xAC\n");
    // No programme is selected in the page's own state, so its stream list is empty; streams
    // appear only in the details.
    EXPECT_TRUE(page["lists"]["1005"]["rows"].items.empty());

    const SJson& details = page["details"];
    ASSERT_EQ(details.items.size(), 3u);
    for (size_t row = 0; row < 3; ++row) {
        const SJson& detail = details[row];
        EXPECT_EQ(detail["list"].text, "1002");
        EXPECT_EQ(detail["row"].text, std::to_string(row));
        // The list whose row was selected is left out of the detail, which holds what the
        // selection could change.
        EXPECT_FALSE(detail["lists"].Has("1002"));
        // The click wrote the programme number here: 257, 258 and 259 for rows 0 to 2.
        EXPECT_EQ(detail["controls"]["1007"].text, std::to_string(0x101 + row));
        ASSERT_EQ(detail["lists"]["1005"]["rows"].items.size(), 3u);
        // The second stream's PID rises by 0x100 with each programme: 0x0102, 0x0202, 0x0302.
        EXPECT_EQ(detail["lists"]["1005"]["rows"][1][1].text, FormatDecimalHex(0x102 + 0x100 * row));
    }
}

TEST_F(DumpTest, JsonIsUtf8WithStreamBytesMappedAndControlsEscaped) {
    SDumpOptions options;
    options.json = true;
    options.details = true;
    const SOutcome outcome = Dump(options);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(IsUtf8(outcome.out));
    // A line feed between values is the only control character allowed in raw form. The cast keeps
    // bytes from 0x80 up from counting as negative.
    for (char c : outcome.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    // Searches the output before parsing, so it checks the escapes themselves, which the parsed
    // document no longer shows.
    EXPECT_NE(outcome.out.find("\"Caf\xC3\xA9\\t\\u0081\xE2\x82\xAC\\n\""), std::string::npos);
}

TEST_F(DumpTest, OnlyThePagesThatExistAreShown) {
    // A registry with a single page, so this test calls RunDump itself; the fixture's Dump would
    // pass the full one.
    CPageCreationRegistry onlyProgrammes;
    onlyProgrammes.Register(kProgrammesClsid, &CTestProgrammesPage::Create);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    SDumpOptions options;
    options.json = true;
    const int status = RunDump(m_input, options, out, err, &onlyProgrammes);
    const std::string text = ReadAll(out);
    // Read only to close the file.
    ReadAll(err);
    ASSERT_EQ(status, 0);
    SJson document;
    ASSERT_TRUE(CJsonParser(text).Parse(document)) << text;
    ASSERT_EQ(document["pages"].items.size(), 1u);
    EXPECT_EQ(document["pages"][0]["dialog"].text, "101");
    // The array is present even when no details were asked for, so a reader need not test for it.
    EXPECT_EQ(document["pages"][0]["details"].kind, SJson::Array);
    EXPECT_TRUE(document["pages"][0]["details"].items.empty());  // without --details

    // A page that the filter names but that cannot be made, and a number it does not name.
    for (const auto& [page, expected] : {std::pair{2, 1}, std::pair{13, 2}}) {
        out = std::tmpfile();
        err = std::tmpfile();
        options.page = page;
        EXPECT_EQ(RunDump(m_input, options, out, err, &onlyProgrammes), expected) << page;
        EXPECT_TRUE(ReadAll(out).empty());
        EXPECT_NE(ReadAll(err).find("page " + std::to_string(page)), std::string::npos);
    }
}

// The input's name reads as summary shows it: a backslash as it stands (every Windows path
// holds one), a byte that is not UTF-8 escaped.
TEST_F(DumpTest, TheInputLineNamesTheInputAsSummaryDoes) {
    const std::filesystem::path named = TestTempDir() / "dump a\\b caf\xE9.bin";
    // Overwriting lets the test run again in a directory that still holds the copy.
    std::filesystem::copy_file(m_input, named, std::filesystem::copy_options::overwrite_existing);
    SDumpOptions options;
    options.page = 1;
    const SOutcome dumped = Dump(options, named.string());
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ASSERT_EQ(RunSummary(named.string(), {}, out, err), 0);
    const std::string summary = ReadAll(out);
    ReadAll(err);
    // The line is taken with its line break, so the dump must match it to the end. If there were
    // no break, npos + 1 would be 0 and the line empty, which the next check would catch.
    const std::string line = summary.substr(0, summary.find('\n') + 1);
    // In the C++ literal, a\\b is one backslash, while caf\\xE9 is the four characters of the
    // printed escape.
    EXPECT_NE(line.find("/dump a\\b caf\\xE9.bin (section file, "), std::string::npos) << line;
    EXPECT_EQ(dumped.out.rfind(line, 0), 0u) << dumped.out.substr(0, 200);
}

// The text form leaves out the line break that ends a text and escapes the other controls.
TEST_F(DumpTest, TextShowsLabelledFieldsAndAlignedTablesWithDetails) {
    SDumpOptions options;
    options.details = true;
    options.page = 1;
    const SOutcome outcome = Dump(options);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string& text = outcome.out;
    EXPECT_EQ(text.rfind("Input: " + m_input + " (section file, ", 0), 0u) << text;
    // Columns are as wide as their longest cell, counted in characters and not bytes: "257
    // [0x0101]" takes 13, and the printed note takes 11 although it has 14 bytes. An empty list
    // keeps the widths of its headings. In the detail everything is indented two spaces further,
    // and row 1 is the second programme, 258.
    const char* expected[] = {
        "\nPage 1: Programs PAT/PMT\n"
        "  Transport Stream ID: 1025  [0x0401]\n"
        "  PAT Version Number: 1\n"
        "  V.PID:\n"
        "  A.PID:\n"
        "\n"
        "  Programs (Sources/Services)  Contained in  the Transport Stream:\n"
        "    Program        PMT PID        Note\n"
        "    -------------  -------------  -----------\n"
        "    257  [0x0101]  256  [0x0100]  Caf\xC3\xA9\\t\\x81\xE2\x82\xAC\n",
        "  Elementary Streams of the Selected Program (Source/Service) :\n"
        "    Type  PID\n"
        "    ----  ---\n"
        "    (no rows)\n",
        "\n  Row 1 of list 1002 selected:\n"
        "    Transport Stream ID: 1025  [0x0401]\n"
        "    PAT Version Number: 1\n"
        "    V.PID: 258\n"
        "    A.PID:\n"
        "\n"
        "    Elementary Streams of the Selected Program (Source/Service) :\n"
        "      Type  PID\n"
        "      ----  -------------\n"
        "      0x02  513  [0x0201]\n"
        "      0x04  514  [0x0202]\n"
        "      0x06  515  [0x0203]\n",
    };
    for (const char* part : expected) EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
    for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    // Rows are numbered from 0, so the last of the three programmes is row 2.
    EXPECT_EQ(text.find("Row 3 of list"), std::string::npos);
}

// Every capture and section file through every page there is, each row of each selecting
// list selected in turn: one well-formed UTF-8 document with every page.
TEST_F(DumpTest, SharedDataGivesOneValidDocumentWithEveryPage) {
    REQUIRE_TEST_DATA("ts");
    for (const char* folder : {"ts", "sections"}) {
        for (const auto& entry : std::filesystem::directory_iterator(TestDataPath(folder))) {
            SDumpOptions options;
            options.json = true;
            options.details = true;
            const SOutcome outcome = Dump(options, entry.path().string());
            EXPECT_EQ(outcome.status, 0) << entry.path() << outcome.err;
            EXPECT_TRUE(IsUtf8(outcome.out)) << entry.path();
            SJson document;
            // A document that does not parse ends the test, because the checks below would only
            // repeat the failure on null values.
            ASSERT_TRUE(CJsonParser(outcome.out).Parse(document)) << entry.path();
            ASSERT_FALSE(document["pages"].items.empty()) << entry.path();
            const SJson& programmes = document["pages"][0];
            EXPECT_EQ(programmes["index"].text, "1");
            // Page 1 exists for every input here, and it must give one detail for each programme,
            // down to none for an input without programmes.
            EXPECT_EQ(programmes["details"].items.size(), programmes["lists"]["1002"]["rows"].items.size());
        }
    }
}

TEST_F(DumpTest, UnreadableInputIsAnError) {
    // The file is never created, so opening it fails. The command must then return 1, print
    // nothing to its output and name the file in the error.
    const SOutcome outcome = Dump({}, (TestTempDir() / "no-such-input.ts").string());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.out.empty());
    EXPECT_NE(outcome.err.find("no-such-input.ts"), std::string::npos);
}

}  // namespace
