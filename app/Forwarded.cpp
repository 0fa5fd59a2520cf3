#include "app/Forwarded.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "app/TextOut.h"
#include "dvb/DvbTime.h"
#include "include/kestrival/ServiceInfoSink.h"

namespace {

uint8_t U8At(const std::vector<BYTE>& bytes, size_t offset) { return offset < bytes.size() ? bytes[offset] : 0; }
// Copies the bytes because an offset need not be aligned for a 32-bit read; the value is taken in
// the host's byte order.
uint32_t U32At(const std::vector<BYTE>& bytes, size_t offset) {
    uint32_t value = 0;
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}
int32_t I32At(const std::vector<BYTE>& bytes, size_t offset) { return static_cast<int32_t>(U32At(bytes, offset)); }
uint16_t U16At(const std::vector<BYTE>& bytes, size_t offset) {
    uint16_t value = 0;
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result is cut at 511 characters, so FormatEit joins the event's name and text outside this
// call.
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string FormatSdt(const SForwardedMessage& m) {
    using namespace sdt_message;
    // The heading's number comes from the block, while the lines below follow the size of the
    // records; the two are not compared.
    const unsigned count = U8At(m.block, kCountOffset);
    std::string out = Format("SDT: %u service%s\n", count, count == 1 ? "" : "s");
    // An incomplete record at the end is left out, which also keeps both iterators within the
    // vector.
    for (size_t at = 0; at + kRecordSize <= m.records.size(); at += kRecordSize) {
        const std::vector<BYTE> record(m.records.begin() + static_cast<ptrdiff_t>(at),
                                       m.records.begin() + static_cast<ptrdiff_t>(at + kRecordSize));
        const uint32_t id = U32At(record, kIdOffset);
        // The name field is zero-terminated within the record.
        const char* name = reinterpret_cast<const char*>(record.data() + kNameOffset);
        // The bound matters when a name fills its field and leaves no room for a terminating zero.
        const std::string text(name, strnlen(name, kRecordSize - kNameOffset));
        // The low half of the id is the service and the high half the stream: 0x00010002 prints
        // service 0x0002 of stream 0x0001.
        out += Format("  service 0x%.4X of stream 0x%.4X: \"%s\"\n", id & 0xFFFF, id >> 16, PrintableText(text).c_str());
    }
    return out;
}

std::string FormatEit(const SForwardedMessage& m) {
    using namespace eit_message;
    const uint32_t id = U32At(m.block, kIdOffset);
    const uint32_t start = U32At(m.block, kStartOffset);
    const uint32_t end = U32At(m.block, kEndOffset);
    // The upper 16 bits of the start are the MJD; the lower 16 hold hour and minute as BCD, so
    // printing them in hex gives the clock digits: 0x1830 becomes 18:30. Of the end only the time
    // is printed, so an event past midnight shows an end earlier than its start.
    const SCalendarDate date = MjdToCalendarDate(start >> 16);
    std::string out = Format("EIT: service 0x%.4X of stream 0x%.4X, start %.4d-%.2u-%.2u %.2X:%.2X UTC, end %.2X:%.2X, "
                             "duration %u min\n",
                             id & 0xFFFF, id >> 16, date.year, date.month, date.day, (start >> 8) & 0xFF, start & 0xFF,
                             (end >> 8) & 0xFF, end & 0xFF, U32At(m.block, kDurationOffset));
    // The flag keeps an absent name apart from an empty one, which prints as "".
    out += m.hasName ? "  name: \"" + PrintableText(m.name) + "\"\n" : std::string("  name: (none)\n");
    out += m.hasText ? "  text: \"" + PrintableText(m.text) + "\"\n" : std::string("  text: (none)\n");
    return out;
}

std::string FormatTdt(const SForwardedMessage& m) {
    using namespace tdt_message;
    return Format("TDT: %.4d-%.2d-%.2d %.2d:%.2d:%.2d UTC (MJD 0x%.4X, BCD 0x%.6X)\n", I32At(m.block, kYearOffset),
                  I32At(m.block, kMonthOffset), I32At(m.block, kDayOffset), I32At(m.block, kHoursOffset),
                  I32At(m.block, kMinutesOffset), I32At(m.block, kSecondsOffset), U16At(m.block, kMjdOffset),
                  U32At(m.block, kBcdOffset));
}

}  // namespace

namespace {

std::string FormatOnce(const SForwardedMessage& message) {
    // Must come before the switch: with an empty block every field would read as 0 and print as if
    // it had been received.
    if (message.block.empty()) return Format("message 0x%X: no block\n", static_cast<unsigned>(message.code));
    switch (message.code) {
    case sdt_message::kCode: return FormatSdt(message);
    case eit_message::kCode: return FormatEit(message);
    case tdt_message::kCode: return FormatTdt(message);
    default: return Format("message 0x%X\n", static_cast<unsigned>(message.code));
    }
}

}  // namespace

std::string FormatForwardedMessage(const SForwardedMessage& message) {
    std::string text = FormatOnce(message);
    if (message.count > 1)
        text += Format("  received %llu times, the newest shown\n", static_cast<unsigned long long>(message.count));
    return text;
}

void PrintForwardedMessages(IBaseFilter* pStandIn, FILE* out) {
    std::vector<SForwardedMessage> messages;
    if (FAILED(GetForwardedMessages(pStandIn, &messages))) {
        std::fputs("no VBI decoder stand-in: nothing was recorded\n", out);
        return;
    }
    uint64_t received = 0;
    for (const SForwardedMessage& message : messages) received += message.count;
    SForwardedStatistics statistics{};
    GetForwardedStatistics(pStandIn, &statistics);
    // The short heading fits only when each kept message came once and none was dropped. Counts of
    // 1 and 3 sum to 4 for two messages, so the longer heading is used.
    if (received == messages.size() && statistics.forgotten == 0) {
        std::fprintf(out, "Forwarded messages: %zu\n", messages.size());
    } else {
        std::fprintf(out, "Forwarded messages: %llu, the newest of each of %zu kinds", static_cast<unsigned long long>(statistics.received),
                     messages.size());
        if (statistics.forgotten != 0)
            std::fprintf(out, " (%llu older kinds not kept)", static_cast<unsigned long long>(statistics.forgotten));
        std::fprintf(out, "\n");
    }
    for (const SForwardedMessage& message : messages) std::fputs(FormatForwardedMessage(message).c_str(), out);
}
