// text-sections FILE: writes a small section file of DVB tables whose texts are in many
// scripts (accented Latin, Cyrillic, Greek, Chinese and Japanese, a character beyond the
// Basic Multilingual Plane) and hold a line break, so that a comparison of the program on
// two platforms shows every character surviving whatever the ANSI code page: each code
// page lacks some of them. The texts are UTF-8 (selector 0x15), which both platforms
// decode alike.

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "sections/SectionBuilder.h"

namespace {

constexpr uint16_t kTransportStreamId = 0x0501;
constexpr uint16_t kOriginalNetworkId = 0x2205;

// A UTF-8 text field: selector 0x15, then the text.
std::vector<uint8_t> Utf8Text(std::string_view text) {
    std::vector<uint8_t> out;
    out.push_back(0x15);
    for (const char c : text) out.push_back(static_cast<uint8_t>(c));
    return out;
}

// A length byte, then the bytes.
std::vector<uint8_t> Counted(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(bytes.size()));
    for (const uint8_t b : bytes) out.push_back(b);
    return out;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        for (const uint8_t b : part) out.push_back(b);
    return out;
}

CSectionBuilder SiSection(uint8_t tableId, uint16_t extension, uint8_t number = 0, uint8_t last = 0) {
    CSectionBuilder b = CSectionBuilder::Long(tableId, extension, 0, number, last);
    b.SyntaxBits(true, true);
    return b;
}

struct SService {
    uint16_t id;
    const char* provider;
    const char* name;
};

// A line break in a UTF-8 text: the control code 0x8A as U+E08A.
#define LINE_BREAK "\xEE\x82\x8A"

const SService kServices[] = {
    {0x0101, "Télévision française", "Première Chaîne €"},
    {0x0102, "Первый канал", "Россия 24 — Новости"},
    {0x0103, "ΕΡΤ", "Ελληνική Τηλεόραση"},
    {0x0104, "中国中央电视台", "日本放送 テレビ"},
    {0x0105, "Ølstrøm Ærø", "Notes 𝄞 ♪ Ünïcödé"},
};

struct SEvent {
    uint16_t serviceId;
    uint16_t eventId;
    const char* name;
    const char* text;
};

const SEvent kEvents[] = {
    {0x0101, 0x0001, "Météo à la carte", "Les pirates de la côte" LINE_BREAK "Année: 2014"},
    {0x0102, 0x0002, "Новости", "Первая строка" LINE_BREAK "Вторая строка"},
    {0x0103, 0x0003, "Ειδήσεις", "Καιρός σήμερα"},
    {0x0104, 0x0004, "ニュース 新闻", "東京 · 北京" LINE_BREAK "天気予報"},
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
        sdt.Descriptor(0x48, Concat({{0x01}, Counted(Utf8Text(s.provider)), Counted(Utf8Text(s.name))}));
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

// The present event of each service of kEvents, in an EIT present/following actual.
std::vector<uint8_t> Eit(const SEvent& e) {
    CSectionBuilder eit = SiSection(0x4E, e.serviceId, 0, 1);
    eit.U16(kTransportStreamId).U16(kOriginalNetworkId).U8(0x01).U8(0x4E);
    eit.U16(e.eventId).U16(0xEFC2).U24(0x200000).U24(0x003000);  // 2026-12-04 20:00, 30 minutes
    eit.BeginLength(12, 4 << 1);
    eit.Descriptor(0x4D, Concat({{'f', 'r', 'e'}, Counted(Utf8Text(e.name)), Counted(Utf8Text(e.text))}));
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
