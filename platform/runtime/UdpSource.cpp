#include "platform/runtime/UdpSource.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "platform/base/MediaTypes.h"
#include "platform/base/MediaErrors.h"
#include "platform/runtime/LiveSourceBase.h"
#include "platform/runtime/Mpeg2Demultiplexer.h"

namespace {

constexpr size_t kPacket = 188;
// Also the longest that the reception thread takes to see m_receiving cleared, and that ReadChunk
// sleeps before it returns empty-handed.
constexpr int kPollMilliseconds = 100;
// More than the largest UDP payload over IPv4 (65507 bytes), so recv never cuts a datagram short.
constexpr size_t kMaxDatagram = 65536;

// Gives the address in network byte order. An empty host means every local address; a numeric one
// needs no name lookup; for a name, the first IPv4 result is taken.
bool Resolve(const std::string& host, in_addr& out, std::string& error) {
    if (host.empty()) {
        out.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (::inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (rc != 0 || result == nullptr) {
        error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
        return false;
    }
    out = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
    ::freeaddrinfo(result);
    return true;
}

// The index of the interface named, or of the one that has this IPv4 address; 0 when none.
unsigned InterfaceIndex(const std::string& name) {
    in_addr address{};
    // Text that is no IPv4 address is taken as an interface name. if_nametoindex also gives 0 on
    // failure, which is no valid index.
    if (::inet_pton(AF_INET, name.c_str(), &address) != 1) return ::if_nametoindex(name.c_str());
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    unsigned index = 0;
    for (const ifaddrs* p = list; p != nullptr && index == 0; p = p->ifa_next) {
        // An interface may be listed without an address, so the null test must come before the
        // family is read.
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) continue;
        if (reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr == address.s_addr)
            index = ::if_nametoindex(p->ifa_name);
    }
    ::freeifaddrs(list);
    return index;
}

// The socket lives from a successful LoadInput to the destructor, across stops and restarts; the
// thread and the queued data live only from StartInput to StopInput.
class CUdpSource final : public CLiveSourceBase {
public:
    explicit CUdpSource(HRESULT* phr) : CLiveSourceBase("UDP source", CLSID_UdpSource, phr) {}
    ~CUdpSource() override {
        // Streaming must end before the socket closes, since the reception thread uses m_socket
        // without a lock. It must also end here: in the base destructor, virtual calls no longer
        // reach this class's StopInput.
        EndStreaming();
        if (m_socket >= 0) ::close(m_socket);
    }

protected:
    HRESULT LoadInput(const std::string& name, GUID& subtype, size_t& firstPacket, size_t& packetSize,
                      std::string& error) override {
        if (subtype == MEDIASUBTYPE_SectionFile) {
            error = name + ": a UDP input carries a transport stream";
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        SUdpAddress parts;
        std::string why;
        if (!ParseUdpAddress(name, parts, why)) {
            error = name + ": " + why;
            return E_INVALIDARG;
        }
        const HRESULT hr = OpenSocket(parts, why);
        if (FAILED(hr)) {
            error = name + ": " + why;
            return hr;
        }
        // The layout needs no probing: Take queues nothing but whole packets that begin with their
        // sync byte, so the first byte read starts a packet.
        subtype = MEDIASUBTYPE_MPEG2_TRANSPORT;
        firstPacket = 0;
        packetSize = kPacket;
        return S_OK;
    }

    HRESULT StartInput(std::string& error) override {
        (void)error;
        // Set before the thread exists, or Receive could find it false and return at once. The
        // sequence is reset here too, while no other thread can touch it.
        m_receiving = true;
        m_sequence.Reset();
        m_receiver = std::thread([this] { Receive(); });
        return S_OK;
    }

    void StopInput() override {
        // The order matters: once the thread is joined nothing can be queued any more, so the
        // queue stays empty for the next start.
        m_receiving = false;
        if (m_receiver.joinable()) m_receiver.join();
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear();
        m_queueBytes = 0;
        m_frontOffset = 0;
    }

    long ReadChunk(uint8_t* buffer, size_t size, bool& nothingYet, std::string& error) override {
        (void)error;
        std::unique_lock<std::mutex> lock(m_queueMutex);
        // The wait is bounded because a stop request by itself does not signal m_ready; the
        // predicate sees it at the latest when the time is up.
        m_ready.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds),
                         [this] { return !m_queue.empty() || StopRequested(); });
        size_t n = 0;
        while (!m_queue.empty() && size - n >= kPacket) {
            std::vector<uint8_t>& front = m_queue.front();
            // Copies whole packets only. With size 1000 and a queued datagram of 1316 bytes, 1000
            // / 188 * 188 = 940 bytes are taken, m_frontOffset becomes 940, and the other 376
            // bytes wait for the next call.
            const size_t take = std::min(front.size() - m_frontOffset, (size - n) / kPacket * kPacket);
            std::memcpy(buffer + n, front.data() + m_frontOffset, take);
            n += take;
            m_frontOffset += take;
            m_queueBytes -= take;
            if (m_frontOffset == front.size()) {
                m_queue.pop_front();
                m_frontOffset = 0;
            }
        }
        // An empty result is always reported as "nothing yet": no path here signals an end of the
        // stream.
        nothingYet = n == 0;
        return static_cast<long>(n);
    }

private:
    // The addresses and the interface are checked before the socket is opened, so those failures
    // have nothing to close. Later ones close fd themselves.
    HRESULT OpenSocket(const SUdpAddress& parts, std::string& error) {
        in_addr group{}, source{};
        if (!Resolve(parts.address, group, error)) return E_INVALIDARG;
        if (!parts.source.empty() && !Resolve(parts.source, source, error)) return E_INVALIDARG;
        // IN_MULTICAST expects host byte order, while Resolve gives network order.
        const bool multicast = IN_MULTICAST(ntohl(group.s_addr));
        if (!parts.source.empty() && !multicast) {
            error = "a source is given, but " + parts.address + " is no multicast group";
            return E_INVALIDARG;
        }
        unsigned interfaceIndex = 0;
        if (!parts.interface.empty()) {
            interfaceIndex = InterfaceIndex(parts.interface);
            if (interfaceIndex == 0) {
                error = "no network interface " + parts.interface;
                return E_INVALIDARG;
            }
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = std::string("cannot open a socket: ") + std::strerror(errno);
            return E_FAIL;
        }
        // Receivers of a group share its port, each with every datagram. A unicast port is
        // not shared: the newest socket on it would take the datagrams from the others.
        if (multicast) {
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        // As large a receive buffer as we may have: a burst must outlast a slow consumer.
        const int buffer = kUdpReceiveBuffer;
        // The forced size may exceed the system's limit but needs a privilege; without it, the
        // plain option is used and the kernel caps the size.
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(parts.port);
        local.sin_addr = group;  // a group: only its datagrams; else the local address
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            // The text is built before close, which may change errno.
            error = "cannot bind to port " + std::to_string(parts.port) + ": " +
                    (errno == EADDRINUSE ? std::string("the port is in use") : std::string(std::strerror(errno)));
            ::close(fd);
            return E_FAIL;
        }
        if (multicast) {
            // On Linux this is on by default and lets in multicast that other sockets of the
            // machine have joined. Off, only this socket's own memberships count.
            const int off = 0;
            ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
            sockaddr_in groupAddress{};
            groupAddress.sin_family = AF_INET;
            groupAddress.sin_addr = group;
            int rc = 0;
            if (parts.source.empty()) {
                group_req request{};
                // An index of 0, when no interface is named, leaves the choice to the kernel.
                request.gr_interface = interfaceIndex;
                std::memcpy(&request.gr_group, &groupAddress, sizeof groupAddress);
                rc = ::setsockopt(fd, IPPROTO_IP, MCAST_JOIN_GROUP, &request, sizeof request);
            } else {
                group_source_req request{};
                request.gsr_interface = interfaceIndex;
                std::memcpy(&request.gsr_group, &groupAddress, sizeof groupAddress);
                sockaddr_in sourceAddress{};
                sourceAddress.sin_family = AF_INET;
                sourceAddress.sin_addr = source;
                std::memcpy(&request.gsr_source, &sourceAddress, sizeof sourceAddress);
                rc = ::setsockopt(fd, IPPROTO_IP, MCAST_JOIN_SOURCE_GROUP, &request, sizeof request);
            }
            if (rc != 0) {
                error = "cannot join the multicast group " + parts.address + ": " + std::strerror(errno);
                ::close(fd);
                return E_FAIL;
            }
        }
        // Stored only after every step has succeeded, so the destructor never closes a descriptor
        // that a failure path has already closed.
        m_socket = fd;
        return S_OK;
    }

    void Receive() {
        std::vector<uint8_t> datagram(kMaxDatagram);
        while (m_receiving.load()) {
            pollfd entry{m_socket, POLLIN, 0};
            if (::poll(&entry, 1, kPollMilliseconds) <= 0) continue;
            // Even after poll reports data, a blocking recv could wait, for instance when the
            // datagram is discarded for a bad checksum; the thread would then miss a stop.
            const ssize_t got = ::recv(m_socket, datagram.data(), datagram.size(), MSG_DONTWAIT);
            if (got < 0) continue;  // EAGAIN, EINTR, or an ICMP error that a later datagram clears
            Take(datagram.data(), static_cast<size_t>(got));
        }
    }

    // Runs on the reception thread. The queue lock is released before the statistics lock is
    // taken, so counting never holds up ReadChunk.
    void Take(const uint8_t* data, size_t size) {
        const SUdpPayload payload = ParseUdpDatagram(data, size);
        const size_t bytes = payload.packets * kPacket;
        bool queued = false;
        if (payload.packets != 0) {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            // A full queue drops the new datagram whole and keeps the older data, so what is
            // queued stays in packet units.
            if (m_queueBytes + bytes <= kUdpQueueBytes) {
                m_queue.emplace_back(data + payload.offset, data + payload.offset + bytes);
                m_queueBytes += bytes;
                queued = true;
            }
        }
        if (queued) m_ready.notify_one();
        std::lock_guard<std::mutex> lock(m_statsMutex);
        ++m_stats.datagrams;
        if (payload.packets == 0) {  // junk, or a header without packets: no part of the sequence
            ++m_stats.datagramsDropped;
            return;
        }
        if (payload.rtp) {
            ++m_stats.rtpDatagrams;
            // Done even when the queue had no room: rtpLosses then tells only of numbers that did
            // not arrive, and packetsDropped of data lost here.
            m_sequence.Take(payload.sequence, m_stats);
        }
        if (payload.rest != 0) {
            ++m_stats.datagramsTruncated;
            m_stats.bytesTruncated += payload.rest;
        }
        CountIn(bytes);
        m_stats.packets += payload.packets;
        if (!queued) m_stats.packetsDropped += payload.packets;
    }

    int m_socket = -1;
    std::thread m_receiver;
    std::atomic<bool> m_receiving{false};
    CRtpSequence m_sequence;  // the reception thread's, under m_statsMutex
    std::mutex m_queueMutex;
    std::condition_variable m_ready;
    std::deque<std::vector<uint8_t>> m_queue;
    // Bytes still to be read, without the part of the front datagram already handed out.
    size_t m_queueBytes = 0;
    // How much of the front datagram ReadChunk has taken; a multiple of 188, and 0 again whenever
    // the front is removed.
    size_t m_frontOffset = 0;
};

}  // namespace

bool ParseUdpAddress(const std::string& text, SUdpAddress& address, std::string& error) {
    address = SUdpAddress{};
    const size_t scheme = sizeof kUdpScheme - 1;
    if (text.compare(0, scheme, kUdpScheme) != 0) {
        error = "not a udp:// address";
        return false;
    }
    std::string rest = text.substr(scheme);
    const size_t query = rest.find('?');
    if (query != std::string::npos) {
        const std::string options = rest.substr(query + 1);
        rest.erase(query);
        const std::string key = "interface=";
        if (options.compare(0, key.size(), key) != 0 || options.size() == key.size() ||
            options.find('&') != std::string::npos) {
            error = "the only option is interface=NAME, not " + options;
            return false;
        }
        address.interface = options.substr(key.size());
    }
    const size_t at = rest.find('@');
    if (at != std::string::npos) {
        address.source = rest.substr(0, at);
        rest.erase(0, at + 1);
        if (address.source.empty()) {
            error = "the source before @ is empty";
            return false;
        }
    }
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos) {
        error = "no port: the form is udp://[SOURCE@]ADDRESS:PORT[?interface=NAME]";
        return false;
    }
    address.address = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1);
    unsigned long value = 0;
    // At most five digits, so a number long enough to overflow `value` is refused whatever it
    // wraps to. Leading zeros pass: 00080 is 80.
    bool valid = !port.empty() && port.size() <= 5;
    for (char c : port) {
        if (c < '0' || c > '9') valid = false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!valid || value == 0 || value > 65535) {
        error = "the port must be a number from 1 to 65535, not \"" + port + "\"";
        return false;
    }
    address.port = static_cast<uint16_t>(value);
    return true;
}

SUdpPayload ParseUdpDatagram(const uint8_t* data, size_t size) {
    SUdpPayload payload;
    size_t end = size;
    // RTP version 2 has the top bits 10. A bare packet starts with 0x47, whose top bits are 01, so
    // the two cannot be confused.
    if (size >= 12 && (data[0] & 0xC0) == 0x80) {
        const unsigned type = data[1] & 0x7F;
        // 33 is the static RTP type of a transport stream; from 96 on types are dynamic and may
        // carry one.
        if (type != 33 && type < 96) return payload;  // RTP, but not of a transport stream
        payload.rtp = true;
        payload.sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
        // The fixed header and 4 bytes for each contributing source. With two sources offset is
        // 20; an extension of 3 words then adds 4 + 12 and makes it 36.
        size_t offset = 12 + 4 * static_cast<size_t>(data[0] & 0x0F);
        if ((data[0] & 0x10) != 0) {  // header extension
            if (offset + 4 > size) return payload;
            offset += 4 + 4 * static_cast<size_t>((data[offset + 2] << 8) | data[offset + 3]);
        }
        if ((data[0] & 0x20) != 0 && size > 0) {  // padding, counted by the last byte
            const size_t padding = data[size - 1];
            // The padding count includes its own byte, so 0 is invalid; one above size would make
            // the subtraction wrap.
            if (padding == 0 || padding > size) return payload;
            end = size - padding;
        }
        // Header fields can claim more than the datagram holds. This test keeps `end -
        // payload.offset` below from wrapping.
        if (offset > end) return payload;
        payload.offset = offset;
    }
    size_t packets = 0;
    // Stops at the first unit that is incomplete or lacks its sync byte; everything after it
    // becomes `rest`. If the third of seven packets is damaged, packets is 2 and rest is 1316 -
    // 376 = 940.
    while (payload.offset + (packets + 1) * kPacket <= end && data[payload.offset + packets * kPacket] == 0x47)
        ++packets;
    payload.packets = packets;
    if (packets != 0) payload.rest = end - payload.offset - packets * kPacket;
    return payload;
}

void CRtpSequence::Reset() {
    m_started = false;
    m_farAway = false;
    m_state.fill(kUnknown);
}

// Makes `sequence` the newest number received and forgets the history, so older numbers that still
// arrive are not taken for known losses.
void CRtpSequence::Restart(uint16_t sequence) {
    m_state.fill(kUnknown);
    m_state[sequence & 0xFF] = kReceived;
    m_next = static_cast<uint16_t>(sequence + 1);
    m_started = true;
    m_farAway = false;
}

namespace {

// The step from the number expected, modulo 2^16: from -32768 to 32767.
int SequenceStep(uint16_t sequence, uint16_t expected) {
    // The signed 16-bit view handles the wrap: with 65534 expected and 1 received, the difference
    // -65533 becomes 3, a step forward.
    return static_cast<int16_t>(static_cast<uint16_t>(sequence - expected));
}

// Forward by a loss, or back by a late datagram.
bool Near(int step) { return step >= -CRtpSequence::kMaxMisorder - 1 && step <= CRtpSequence::kMaxDropout; }

}  // namespace

void CRtpSequence::Take(uint16_t sequence, SLiveSourceStatistics& statistics) {
    if (!m_started) {
        Restart(sequence);
        return;
    }
    // After a far number F, m_farNext is F + 1. If F + 1 comes next, F is no longer counted as
    // reordered, Restart(F) expects F + 1, and the code below takes it with step 0. A number that
    // fits the old numbering leaves F a stray.
    if (m_farAway && !Near(SequenceStep(sequence, m_next)) && Near(SequenceStep(sequence, m_farNext))) {
        // The datagram far away was the first of a new numbering, not a stray one; this
        // one goes on from it (in order, or a little out of it).
        --statistics.rtpReordered;
        ++statistics.rtpRestarts;
        Restart(static_cast<uint16_t>(m_farNext - 1));
    }
    // Only the very next datagram can confirm a new numbering.
    m_farAway = false;
    const int step = SequenceStep(sequence, m_next);
    if (step >= 0 && step <= kMaxDropout) {
        // With 10 expected and 13 received, three losses are counted, 10 to 12 are marked missing
        // and 14 is expected next. If 11 then arrives late, one loss is taken back.
        statistics.rtpLosses += static_cast<uint64_t>(step);
        // The slots repeat every 256 numbers, so a longer gap needs no more passes than the table
        // has entries. A `back` of 256 hits the slot of `sequence` itself, which is why that is
        // marked received after the loop.
        for (int back = 1; back <= step && back <= static_cast<int>(m_state.size()); ++back)
            m_state[static_cast<uint16_t>(sequence - back) & 0xFF] = kMissing;
        m_state[sequence & 0xFF] = kReceived;
        m_next = static_cast<uint16_t>(sequence + 1);
    } else if (Near(step)) {  // up to kMaxMisorder behind the newest
        EState& state = m_state[sequence & 0xFF];
        if (state == kReceived) {
            ++statistics.rtpDuplicates;
            return;
        }
        ++statistics.rtpReordered;
        // A number in state kUnknown was never counted as lost, so there is no loss to take back.
        if (state == kMissing) --statistics.rtpLosses;
        state = kReceived;
    } else {
        // Far from the numbers so far: a stray datagram (counted as reordered) unless the
        // next one goes on from it.
        ++statistics.rtpReordered;
        // m_next and the table stay as they are, so a single stray does not disturb the old
        // numbering.
        m_farAway = true;
        m_farNext = static_cast<uint16_t>(sequence + 1);
    }
}

// On success the caller holds one reference and must release it; on failure the object is deleted
// directly, as nobody holds one yet.
HRESULT CreateUdpSource(IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    auto* pSource = new CUdpSource(&hr);
    if (FAILED(hr)) {
        delete pSource;
        *ppFilter = nullptr;
        return hr;
    }
    *ppFilter = static_cast<IBaseFilter*>(pSource);
    (*ppFilter)->AddRef();
    return S_OK;
}
