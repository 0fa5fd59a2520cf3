/*
 * Reads a media stream from a descriptor that is never rewound, so the bytes read to recognise the
 * format are kept in memory and delivered before anything newer. LoadInput gathers this head
 * through ReadHead, in one or two stages, and passes on the packet layout found in it. ReadChunk
 * then hands out the head piece by piece, and after it polls and reads the descriptor directly.
 * The position in the head and the end-of-input flag are members and are not reset between runs,
 * so loading has to come before reading and a later run carries on from there.
 */
#include "platform/runtime/StreamSource.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/base/MediaErrors.h"
#include "platform/runtime/InputFormat.h"
#include "platform/runtime/LiveSourceBase.h"
#include "platform/runtime/TsPackets.h"

namespace {

// How long a read waits for data before the thread looks for a stop.
constexpr int kPollMilliseconds = 100;

class CStreamSource final : public CLiveSourceBase {
public:
    CStreamSource(int fd, bool owned, HRESULT* phr)
        : CLiveSourceBase("stream source", CLSID_StreamSource, phr), m_fd(fd), m_owned(owned) {}
    ~CStreamSource() override {
        // The streaming has to end before the descriptor is closed: a thread still in poll or read
        // could otherwise meet the same number reused for another file.
        EndStreaming();
        if (m_owned && m_fd >= 0) ::close(m_fd);
    }

protected:
    HRESULT LoadInput(const std::string& name, GUID& subtype, size_t& firstPacket, size_t& packetSize,
                      std::string& error) override {
        const std::string input = name + (name == kStandardInputName ? ": standard input" : ": the input");
        bool ended = false, cut = false;
        if (!ReadHead(kInputTransportHead, ended, cut, error)) return E_READ_FAULT;
        // ReadHead appends and its limit is the size of the whole head, so this second stage keeps
        // the bytes of the first. It is skipped when the input ended or the wait was cut, as more
        // waiting would gain nothing or break the deadline.
        if (!ended && !cut && InputNeedsSectionHead(m_head, subtype) && !ReadHead(kInputSectionHead, ended, cut, error))
            return E_READ_FAULT;
        if (m_head.empty()) {
            // An empty head without an end means a cut wait, and the packet limit cannot be the
            // cause because it is tested only after bytes arrive. That leaves a signal or the
            // deadline.
            if (!ended) {
                error = name + ": nothing came from the input before " +
                        (m_interrupted ? "the interrupt" : "the time was up");
                return E_ABORT;
            }
            error = input + " is empty";
            return VFW_E_UNKNOWN_FILE_TYPE;
        }
        const SInputFormat found = DetectInputFormat(m_head, ended, name, subtype);
        if (found.format == EInputFormat::Unknown) {
            error = found.error;
            if (cut) error += ", from the " + std::to_string(m_head.size()) + " bytes that came in time";
            return VFW_E_UNKNOWN_FILE_TYPE;
        }
        subtype = found.Subtype();
        const STsFormat& format = found.packets;
        firstPacket = format.firstPacket;
        packetSize = format.packetSize;
        m_packetSize = format.packetSize;
        m_firstPacket = format.firstPacket;
        // With the end already seen while loading, ReadChunk returns 0 after the head instead of
        // polling again, which on a terminal could wait for new input.
        m_ended = ended;
        return S_OK;
    }

    long ReadChunk(uint8_t* buffer, size_t size, bool& nothingYet, std::string& error) override {
        if (m_headSent < m_head.size()) {
            // The whole head is counted once, at its first piece. A head of 250000 bytes read with
            // a size of 100000 goes out as 100000, 100000 and 50000, but is counted as 250000 at
            // once.
            if (m_headSent == 0) Count(m_head.size(), m_headFirst, m_headLast);  // as it came in
            const size_t n = std::min(size, m_head.size() - m_headSent);
            std::memcpy(buffer, m_head.data() + m_headSent, n);
            m_headSent += n;
            // Assigning a new vector releases the memory, which clear() would keep. The size is
            // then 0 and m_headSent is not, so the head branch is not entered again.
            if (m_headSent == m_head.size()) m_head = std::vector<uint8_t>();  // not needed again
            return static_cast<long>(n);
        }
        if (m_ended) return 0;
        pollfd entry{m_fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kPollMilliseconds);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            nothingYet = true;
            return 0;
        }
        const ssize_t got = ::read(m_fd, buffer, size);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            // A return of 0 alone means the end of the input; this flag marks it as a pause.
            nothingYet = true;
            return 0;
        }
        if (got < 0) {
            error = m_name + ": read error: " + std::strerror(errno);
            return -1;
        }
        if (got == 0) m_ended = true;
        const auto now = std::chrono::steady_clock::now();
        Count(static_cast<size_t>(got), now, now);
        return static_cast<long>(got);
    }

private:
    // Reads from the descriptor onto the head until it holds `limit` bytes, the input ends
    // (`ended`), or the wait is cut (`cut`): by the deadline, by a signal, or by a packet
    // limit that the head reaches.
    bool ReadHead(size_t limit, bool& ended, bool& cut, std::string& error) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = LoadDeadline();
        while (m_head.size() < limit) {
            int timeout = -1;
            if (deadline != Clock::time_point::max()) {
                // Rounding up keeps a remainder of 0.4 ms as a wait of 1 ms; rounding down would
                // give 0 and cut the wait early.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) {
                    cut = true;
                    return true;
                }
                // The cap keeps the value within an int. A deadline 150 s away is waited for in
                // turns of at most 60 s.
                timeout = static_cast<int>(std::min<long long>(left, 60000));
            }
            pollfd entry{m_fd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, timeout);
            if (ready < 0 && errno == EINTR) {
                m_interrupted = cut = true;
                return true;
            }
            if (ready == 0) continue;  // the deadline is looked at again
            const size_t old = m_head.size();
            m_head.resize(limit);
            const ssize_t got = ready < 0 ? -1 : ::read(m_fd, m_head.data() + old, limit - old);
            // Shrinks the head to what really came; a failed read leaves it at its old size.
            m_head.resize(old + static_cast<size_t>(std::max<ssize_t>(got, 0)));
            if (got < 0 && errno == EINTR) {
                m_interrupted = cut = true;
                return true;
            }
            if (got < 0 && errno == EAGAIN) continue;
            if (got < 0) {
                error = m_name + ": read error: " + std::strerror(errno);
                return false;
            }
            if (got == 0) {
                ended = true;
                return true;
            }
            const Clock::time_point now = Clock::now();
            if (old == 0) m_headFirst = now;
            m_headLast = now;
            if (const uint64_t packets = PacketLimit(); packets != 0) {
                const STsFormat format = DetectInputPackets(m_head.data(), m_head.size());
                // With a limit of 10 packets of 188 bytes, the first at offset 4, the head
                // suffices at 1884 bytes, so a slow input need not fill the whole limit.
                if (format.IsTransportStream() && m_head.size() >= format.firstPacket + packets * format.packetSize) {
                    cut = true;
                    return true;
                }
            }
        }
        return true;
    }

    // Takes m_statsMutex itself, so the caller must not hold it.
    void Count(size_t bytes, std::chrono::steady_clock::time_point first, std::chrono::steady_clock::time_point last) {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        CountIn(bytes, first, last);
        m_total += bytes;
        // Dividing the running total counts a packet split between two reads once its rest
        // arrives: 1000 bytes with the first packet at 100 give 900 / 188 = 4. The comparison
        // keeps the unsigned subtraction from wrapping.
        if (m_packetSize != 0 && m_total > m_firstPacket) m_stats.packets = (m_total - m_firstPacket) / m_packetSize;
    }

    int m_fd;
    bool m_owned;
    std::vector<uint8_t> m_head;
    std::chrono::steady_clock::time_point m_headFirst{};  // when the head's first and last bytes came
    std::chrono::steady_clock::time_point m_headLast{};
    size_t m_headSent = 0;
    bool m_ended = false;
    bool m_interrupted = false;
    size_t m_packetSize = 0;
    size_t m_firstPacket = 0;
    uint64_t m_total = 0;  // bytes over all runs, for the packet count
};

}  // namespace

HRESULT CreateStreamSource(IBaseFilter** ppFilter, int fd, bool closeWithSource) {
    if (ppFilter == nullptr) {
        if (closeWithSource && fd >= 0) ::close(fd);
        return E_POINTER;
    }
    HRESULT hr = S_OK;
    auto* pSource = new CStreamSource(fd, closeWithSource, &hr);
    if (FAILED(hr)) {
        // The destructor closes an owned descriptor, so closing it here as well would be a second
        // close.
        delete pSource;
        *ppFilter = nullptr;
        return hr;
    }
    *ppFilter = static_cast<IBaseFilter*>(pSource);
    (*ppFilter)->AddRef();
    return S_OK;
}
