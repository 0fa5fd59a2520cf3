#pragma once
// The interface of the sibling decoder filter, "Kestrival VBI Decoder", and the messages
// that the service-information forwarder delivers through it.
//
// Every message is one call of ReceiveServiceInfo with a code and a block of fixed layout.
// Multi-byte fields are integers in the machine's (little-endian) order; every byte not
// named here is 0. The block, the arrays and the strings it points to belong to the
// sender and live only for the duration of the call: a receiver copies what it keeps.
//
// Texts (service names, event names and texts) are UTF-8, whatever character table the
// stream used, and their lengths count bytes; a name cut to its field is cut between two
// characters.

#include <cstddef>

#include "platform/base/Guid.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

inline constexpr IID IID_IServiceInfoSink = MakeGuid("{EEF67B89-64CA-46B8-83DC-5930383BA7BE}");

// The name under which the decoder filter is found in the graph.
inline constexpr const WCHAR* kVbiDecoderFilterName = L"Kestrival VBI Decoder";

struct IServiceInfoSink : public IUnknown {
    // The number of messages the decoder has taken in so far. Not called by the forwarder.
    STDMETHOD(GetReceivedCount)(DWORD* pCount) = 0;
    // Forgets what the decoder has taken in so far. Not called by the forwarder.
    STDMETHOD(ClearReceived)() = 0;
    // One message: reserved is 0, code one of the message codes below, pBlock its block.
    STDMETHOD(ReceiveServiceInfo)(DWORD reserved, DWORD code, void* pBlock) = 0;

protected:
    ~IServiceInfoSink() = default;
};

// The marker word of the SDT and EIT blocks.
inline constexpr DWORD kServiceInfoMarker = 0x81000000u;

// SDT: the services of one section that carry a service descriptor.
namespace sdt_message {
inline constexpr DWORD kCode = 0x101;
inline constexpr size_t kBlockSize = 100;
inline constexpr size_t kCountOffset = 22;    // 8 bits: number of service records
inline constexpr size_t kMarkerOffset = 28;   // 32 bits: kServiceInfoMarker
inline constexpr size_t kRecordsOffset = 32;  // pointer to the record array

// One service record.
inline constexpr size_t kRecordSize = 84;
inline constexpr size_t kIdOffset = 0;          // 32 bits: transport_stream_id << 16 | service_id
inline constexpr size_t kNameLengthOffset = 6;  // 8 bits: at most kMaxNameLength
inline constexpr size_t kNameOffset = 16;       // the name, zero-padded and zero-terminated
inline constexpr size_t kMaxNameLength = 63;
}  // namespace sdt_message

// EIT: one message per event.
namespace eit_message {
inline constexpr DWORD kCode = 0x102;
inline constexpr size_t kBlockSize = 88;
inline constexpr size_t kStartOffset = 8;        // 32 bits: start_time_mjd << 16 | BCD hhmm
inline constexpr size_t kEndOffset = 12;         // 32 bits: end time as BCD hhmm
inline constexpr size_t kDurationOffset = 16;    // 32 bits: minutes, rounded
inline constexpr size_t kNameLengthOffset = 31;  // 8 bits
inline constexpr size_t kTextLengthOffset = 35;  // 8 bits
inline constexpr size_t kIdOffset = 60;          // 32 bits: transport_stream_id << 16 | service_id
inline constexpr size_t kMarkerOffset = 64;      // 32 bits: kServiceInfoMarker
inline constexpr size_t kNameOffset = 72;        // pointer to the zero-terminated name, or null
inline constexpr size_t kTextOffset = 80;        // pointer to the zero-terminated text, or null
}  // namespace eit_message

// TDT: the broadcast UTC date and time.
namespace tdt_message {
inline constexpr DWORD kCode = 0x183;
inline constexpr size_t kBlockSize = 32;
inline constexpr size_t kMjdOffset = 0;      // 16 bits (bytes 2 and 3 are 0)
inline constexpr size_t kBcdOffset = 4;      // 32 bits: the 24-bit BCD hhmmss as received
inline constexpr size_t kYearOffset = 8;     // 32 bits each from here on
inline constexpr size_t kMonthOffset = 12;
inline constexpr size_t kDayOffset = 16;
inline constexpr size_t kHoursOffset = 20;
inline constexpr size_t kMinutesOffset = 24;
inline constexpr size_t kSecondsOffset = 28;
}  // namespace tdt_message

static_assert(sizeof(void*) <= 8, "the message blocks hold pointers of at most 8 bytes");
