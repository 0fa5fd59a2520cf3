// text-sections FILE: writes a small section file of DVB and ATSC tables whose texts are in
// many scripts (accented Latin, Cyrillic, Greek, Turkish, Polish, Chinese, Japanese and
// Korean, a character beyond the Basic Multilingual Plane) and hold line breaks, so that a
// comparison of the program on two platforms shows every character surviving whatever the
// ANSI code page: each code page lacks some of them. The texts come in the character tables
// a broadcaster may select (UTF-8, the one-byte ISO 8859 tables, the 16-bit form, KS X 1001,
// GB 2312, Big5, the default table read both ways, an ATSC string in UTF-16) and one holds a
// byte that decodes in no table, so that a platform difference in any decoding shows.

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "sections/SectionBuilder.h"

namespace {

constexpr uint16_t kTransportStreamId = 0x0501;
constexpr uint16_t kOriginalNetworkId = 0x2205;

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        for (const uint8_t b : part) out.push_back(b);
    return out;
}

// A text field: the selector bytes (none for the default table), then the text's bytes.
std::vector<uint8_t> Text(std::initializer_list<uint8_t> selector, std::string_view bytes) {
    std::vector<uint8_t> out(selector);
    for (const char c : bytes) out.push_back(static_cast<uint8_t>(c));
    return out;
}

std::vector<uint8_t> Utf8Text(std::string_view text) { return Text({0x15}, text); }

// UTF-16 big-endian, as the 16-bit table and an ATSC string in mode 0x3F hold it.
std::vector<uint8_t> Utf16(std::u16string_view text) {
    std::vector<uint8_t> out;
    for (const char16_t u : text) {
        out.push_back(static_cast<uint8_t>(u >> 8));
        out.push_back(static_cast<uint8_t>(u));
    }
    return out;
}

// A text in the 16-bit table (selector 0x11).
std::vector<uint8_t> BmpText(std::u16string_view text) { return Concat({{0x11}, Utf16(text)}); }

// A length byte, then the bytes.
std::vector<uint8_t> Counted(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(bytes.size()));
    for (const uint8_t b : bytes) out.push_back(b);
    return out;
}


CSectionBuilder SiSection(uint8_t tableId, uint16_t extension, uint8_t number = 0, uint8_t last = 0) {
    CSectionBuilder b = CSectionBuilder::Long(tableId, extension, 0, number, last);
    b.SyntaxBits(true, true);
    return b;
}

struct SService {
    uint16_t id;
    std::vector<uint8_t> provider;
    std::vector<uint8_t> name;
};

// A line break in a UTF-8 text: the control code 0x8A as U+E08A.
#define LINE_BREAK "\xEE\x82\x8A"

const std::vector<SService> kServices = {
    {0x0101, Utf8Text("Télévision française"), Utf8Text("Première Chaîne €")},
    {0x0102, Text({0x01}, "\xBF\xD5\xE0\xD2\xEB\xD9 \xDA\xD0\xDD\xD0\xDB"),  // ISO 8859-5: Первый канал
     Utf8Text("Россия 24 — Новости")},
    {0x0103, Text({0x03}, "\xC5\xD1\xD4"),  // ISO 8859-7: ΕΡΤ
     Text({0x03}, "\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDE \xD4\xE7\xEB\xE5\xFC\xF1\xE1\xF3\xE7")},  // Ελληνική Τηλεόραση
    {0x0104, Text({0x13}, "\xD6\xD0\xB9\xFA\xD6\xD0\xD1\xEB\xB5\xE7\xCA\xD3\xCC\xA8"),  // GB 2312: 中国中央电视台
     Utf8Text("日本放送 テレビ")},
    {0x0105, Utf8Text("Ølstrøm Ærø"), Utf8Text("Notes 𝄞 ♪ Ünïcödé")},
    {0x0106, Text({0x05}, "TRT Haber A\xF0\xFD"),  // ISO 8859-9: TRT Haber Ağı
     Text({0x10, 0x00, 0x02}, "\xA3\xF3" "d\xBC \xC8" "esk\xE1")},  // ISO 8859-2: Łódź Česká
    {0x0107, Text({0x12}, "\xC7\xD1\xB1\xB9\xB9\xE6\xBC\xDB\xB0\xF8\xBB\xE7"),  // KS X 1001: 한국방송공사
     Text({0x14}, "\xA4\xA4\xB5\xD8\xB9q\xB5\xF8\xA4\xBD\xA5q")},  // Big5: 中華電視公司
    {0x0108, BmpText(u"Café Live Ωμέγα"), Utf8Text("Caf\xFF Live")},  // a byte that is no UTF-8
};

struct SEvent {
    uint16_t serviceId;
    uint16_t eventId;
    const char* language;
    std::vector<uint8_t> name;
    std::vector<uint8_t> text;
};

const std::vector<SEvent> kEvents = {
    // The default table read as ISO 8859-1, with the one-byte line break 0x8A.
    {0x0101, 0x0001, "fre", Text({}, "M\xE9t\xE9o \xE0 la carte"), Text({}, "Les pirates de la c\xF4te\x8A" "Ann\xE9" "e: 2014")},
    {0x0102, 0x0002, "rus", Text({0x01}, "\xBD\xDE\xD2\xDE\xE1\xE2\xD8"),  // Новости
     Text({0x01}, "\xBF\xD5\xE0\xD2\xD0\xEF \xE1\xE2\xE0\xDE\xDA\xD0\x8A\xB2\xE2\xDE\xE0\xD0\xEF \xE1\xE2\xE0\xDE\xDA\xD0")},
    {0x0103, 0x0003, "gre", Text({0x03}, "\xC5\xE9\xE4\xDE\xF3\xE5\xE9\xF2"),  // Ειδήσεις
     Utf8Text("Καιρός σήμερα")},
    {0x0104, 0x0004, "jpn", Utf8Text("ニュース 新闻"), Utf8Text("東京 · 北京" LINE_BREAK "天気予報")},
    {0x0106, 0x0006, "tur", Text({0x05}, "\xDEi\xFEli Haberleri"),  // Şişli Haberleri
     Text({0x10, 0x00, 0x02}, "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1")},  // Zażółć gęślą jaźń
    {0x0107, 0x0007, "kor", Text({0x12}, "\xB4\xBA\xBD\xBA"),  // 뉴스
     Text({0x14}, "\xB7s\xBB" "D\xB3\xF8\xBE\xC9")},  // 新聞報導
    // The default table read as ISO 6937 (a diacritic before its letter), and the 16-bit
    // table with its line break U+E08A.
    {0x0108, 0x0008, "ger", Text({}, "Nachrichten f\xC8ur alle"), BmpText(u"Café Live\uE08AΩμέγα")},
};

std::vector<uint8_t> Pat() {
    CSectionBuilder pat = CSectionBuilder::Long(0x00, kTransportStreamId);
    pat.U16(0x0000).Pid(0x0010);
    for (const SService& s : kServices) pat.U16(s.id).Pid(static_cast<uint16_t>(0x0100 + (s.id & 0xFF) * 0x10));
    return pat.Build();
}

// A programme's PMT with one video stream, without descriptors: the store keeps an SDT
// actual once it has the PAT and a PMT.
std::vector<uint8_t> Pmt(const SService& s) {
    CSectionBuilder pmt = CSectionBuilder::Long(0x02, s.id);
    pmt.Pid(0x1FFF).U16(0xF000);
    pmt.U8(0x02).Pid(static_cast<uint16_t>(0x0101 + (s.id & 0xFF) * 0x10)).U16(0xF000);
    return pmt.Build();
}

std::vector<uint8_t> Sdt() {
    CSectionBuilder sdt = SiSection(0x42, kTransportStreamId);
    sdt.U16(kOriginalNetworkId).U8(0xFF);
    for (const SService& s : kServices) {
        sdt.U16(s.id).U8(0xFF);
        sdt.BeginLength(12, 4 << 1);  // running, free
        sdt.Descriptor(0x48, Concat({{0x01}, Counted(s.provider), Counted(s.name)}));
        sdt.EndLength();
    }
    return sdt.Build();
}

std::vector<uint8_t> Nit() {
    CSectionBuilder nit = SiSection(0x40, kOriginalNetworkId);
    nit.BeginLength(12, 0xF);
    nit.Descriptor(0x40, Utf8Text("Réseau Восток 東方"));
    nit.EndLength();
    nit.BeginLength(12, 0xF);
    nit.U16(kTransportStreamId).U16(kOriginalNetworkId);
    nit.BeginLength(12, 0xF);
    std::vector<uint8_t> services;
    for (const SService& s : kServices)
        for (const uint8_t b : {static_cast<uint8_t>(s.id >> 8), static_cast<uint8_t>(s.id), uint8_t{0x01}})
            services.push_back(b);
    nit.Descriptor(0x41, services);
    nit.EndLength();
    nit.EndLength();
    return nit.Build();
}

// The time of the stream, in a TDT and a TOT without descriptors: the pages show events
// while both are stored.
std::vector<uint8_t> Tdt() {
    CSectionBuilder tdt = CSectionBuilder::Short(0x70);
    tdt.U16(0xEFC2).U24(0x200500);  // 2026-12-04 20:05
    return tdt.Build();
}

std::vector<uint8_t> Tot() {
    CSectionBuilder tot = CSectionBuilder::Short(0x73, true);
    tot.U16(0xEFC2).U24(0x200500).BeginLength(12, 0xF).EndLength();
    return tot.Build();
}

// An ATSC terrestrial channel whose short name (UTF-16 by rule) and long name (an extended
// channel name descriptor: a multiple string in UTF-16, mode 0x3F, and in the Latin-1 page,
// mode 0x00) hold characters beyond ASCII.
std::vector<uint8_t> Tvct() {
    CSectionBuilder tvct = CSectionBuilder::Long(0xC8, kTransportStreamId);
    tvct.U8(0).U8(1);                                     // protocol version, one channel
    tvct.Bytes(Utf16(std::u16string(u"Télé Ω\0", 7)));   // the 7 units of the short name
    tvct.Bytes({0xF0, 0x1C, 0x01, 0x04}).U32(0);          // 7.1, modulation 4; no frequency
    tvct.U16(kTransportStreamId).U16(0x0101).U8(0x0D).U8(0xC2).U16(1);  // program, flags, type, source
    const std::vector<uint8_t> name = Concat({{0x02, 'e', 'n', 'g', 0x01, 0x00, 0x3F}, Counted(Utf16(u"Télévision Ωμέγα 東京")),
                                              {'f', 'r', 'a', 0x01, 0x00, 0x00}, Counted(Text({}, "T\xE9l\xE9vision"))});
    // Descriptor loop lengths of 10 bits behind 6 reserved bits.
    tvct.U16(static_cast<uint16_t>(0xFC00 | (2 + name.size()))).Descriptor(0xA0, name);
    tvct.U16(0xFC00);  // no additional descriptors
    return tvct.Build();
}

// The present event of each service of kEvents, in an EIT present/following actual.
std::vector<uint8_t> Eit(const SEvent& e) {
    CSectionBuilder eit = SiSection(0x4E, e.serviceId, 0, 1);
    eit.U16(kTransportStreamId).U16(kOriginalNetworkId).U8(0x01).U8(0x4E);
    eit.U16(e.eventId).U16(0xEFC2).U24(0x200000).U24(0x003000);  // 2026-12-04 20:00, 30 minutes
    eit.BeginLength(12, 4 << 1);
    std::vector<uint8_t> language(e.language, e.language + 3);
    eit.Descriptor(0x4D, Concat({language, Counted(e.name), Counted(e.text)}));
    eit.EndLength();
    return eit.Build();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<uint8_t>> sections{Pat()};
    for (const SService& s : kServices) sections.push_back(Pmt(s));
    sections.push_back(Sdt());
    sections.push_back(Nit());
    sections.push_back(Tdt());
    sections.push_back(Tot());
    for (const SEvent& e : kEvents) sections.push_back(Eit(e));
    sections.push_back(Tvct());
    std::ofstream out(argv[1], std::ios::binary);
    for (const auto& section : sections)
        out.write(reinterpret_cast<const char*>(section.data()), static_cast<std::streamsize>(section.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}
