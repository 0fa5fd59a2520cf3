#include "platform/runtime/FileSource.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/BaseFilter.h"
#include "platform/base/ComRuntime.h"
#include "platform/base/CritSec.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/MediaSample.h"
#include "platform/base/MediaType.h"
#include "platform/base/OutputPin.h"
#include "platform/runtime/InputFormat.h"
#include "platform/runtime/Mpeg2Demultiplexer.h"
#include "platform/runtime/StreamSourcePin.h"
#include "platform/runtime/TsPackets.h"
#include "platform/runtime/WideText.h"

namespace {

#ifndef _WIN32
// The mapped windows of the file sources, for the process-wide SIGBUS handler: a read of a
// mapped page past the end of a file that was cut short raises SIGBUS, and inside one of
// these windows the handler puts zero pages over the window from the faulting page on and
// marks the window cut, so that the read goes on (with zeros) and the source learns of the
// cut when the sample comes back. A fixed table of atomics: the handler takes no lock and
// allocates nothing. A window is registered before any sample points into it and
// unregistered before it is unmapped.
struct SMapGuardSlot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};  // 0 while the slot is free or being taken
    std::atomic<bool> cut{false};
};

class CMapGuard {
public:
    // The slot for the window, or -1 when the table is full (the window is then not mapped).
    static int Register(void* base, size_t length) {
        std::call_once(s_install, Install);
        if (!s_installed.load()) return -1;
        const auto begin = reinterpret_cast<uintptr_t>(base);
        for (int i = 0; i < kSlots; ++i) {
            uintptr_t expected = 0;
            if (!s_slots[i].begin.compare_exchange_strong(expected, begin)) continue;
            s_slots[i].cut.store(false);
            s_slots[i].end.store(begin + length);  // the window counts from here on
            return i;
        }
        return -1;
    }
    static void Unregister(int slot) {
        if (slot < 0) return;
        s_slots[slot].end.store(0);
        s_slots[slot].begin.store(0);
    }
    // Whether a read in the window found the file cut short.
    static bool WasCut(int slot) { return slot >= 0 && s_slots[slot].cut.load(); }

private:
    static constexpr int kSlots = 64;
    using SSlot = SMapGuardSlot;

    static void Install() {
        s_pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        if (::sigaction(SIGBUS, nullptr, &s_previous) != 0) return;
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        s_installed.store(::sigaction(SIGBUS, &action, nullptr) == 0);
    }

    static void OnBusError(int signal, siginfo_t* info, void* context) {
        const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
        if (info->si_code > 0) {  // raised by a fault, not sent
            for (SSlot& slot : s_slots) {
                const uintptr_t end = slot.end.load();
                const uintptr_t begin = slot.begin.load();
                if (begin == 0 || address < begin || address >= end) continue;
                const uintptr_t page = address & ~(s_pageSize - 1);
                // The system call itself: no interceptor of a sanitizer between.
                const long mapped = ::syscall(SYS_mmap, page, end - page, PROT_READ | PROT_WRITE,
                                              MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (mapped == -1) break;
                slot.cut.store(true);
                return;  // the read is made again and finds zeros
            }
        }
        // Not ours: as if this handler had never been installed.
        if ((s_previous.sa_flags & SA_SIGINFO) != 0 && s_previous.sa_sigaction != nullptr) {
            s_previous.sa_sigaction(signal, info, context);
            return;
        }
        if (s_previous.sa_handler == SIG_IGN && info->si_code <= 0) return;
        if (s_previous.sa_handler != SIG_DFL && s_previous.sa_handler != SIG_IGN) {
            s_previous.sa_handler(signal);
            return;
        }
        // The default action: a fault comes again when the handler returns and ends the
        // process; a signal that was sent is sent again, delivered once the handler is left.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(SIGBUS, &fallback, nullptr);
        if (info->si_code <= 0) ::raise(signal);
    }

    static inline SSlot s_slots[kSlots];
    static inline std::once_flag s_install;
    static inline std::atomic<bool> s_installed{false};
    static inline struct sigaction s_previous {};
    static inline uintptr_t s_pageSize = 4096;
};

// The result and the text for a file that fopen refused.
HRESULT OpenFailure(int error, const std::string& path, std::string& text) {
    text = path + ": cannot open: " + std::strerror(error);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return E_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return E_ACCESSDENIED;
    default:
        return E_READ_FAULT;
    }
}

// Opens the file for reading (`path` its bytes, `shown` its name in messages); null, with
// the result and the text, when it is missing, a folder or cannot be opened.
std::FILE* OpenInput(const std::wstring&, const std::string& path, const std::string& shown, HRESULT& hr,
                     std::string& text) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        hr = OpenFailure(errno, shown, text);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        hr = E_READ_FAULT;
        text = shown + ": cannot read: is a directory";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) hr = OpenFailure(errno, shown, text);
    return file;
}

// The size of the open file now, and whether it is a regular file (one whose size counts).
bool CurrentSize(std::FILE* file, uint64_t& size, bool& regular) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    regular = S_ISREG(info.st_mode);
    return true;
}
#else
// Windows: the file is opened through the system's file API with every sharing allowed, as a
// file on Linux may be written, cut or removed while the source reads it, and read through
// the C runtime's stream over that handle. It is not mapped: a window of a mapped file cut
// short elsewhere would fault the reading thread.

// The system's text for an error, without its line end.
std::string SystemErrorText(DWORD error) {
    char text[512] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        0, text, sizeof text, nullptr);
    std::string out(text, length);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (out.empty()) out = "error " + std::to_string(error);
    return out;
}

std::FILE* OpenInput(const std::wstring& name, const std::string&, const std::string& shown, HRESULT& hr,
                     std::string& text) {
    auto fail = [&](DWORD error) -> std::FILE* {
        text = shown + ": cannot open: " + SystemErrorText(error);
        hr = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
                 ? E_FILE_NOT_FOUND
             : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? E_ACCESSDENIED
                                                                                 : E_READ_FAULT;
        return nullptr;
    };
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        hr = E_READ_FAULT;
        text = shown + ": cannot read: is a directory";
        return nullptr;
    }
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(GetLastError());
    // Files only: a device name (COM1, CON, NUL, ...) or a pipe would be read for as long as
    // it gives bytes, or waited on.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        hr = E_READ_FAULT;
        text = shown + ": cannot read: not a file but a device or a pipe";
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return fail(ERROR_TOO_MANY_OPEN_FILES);
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (file == nullptr) {
        _close(fd);
        return fail(ERROR_TOO_MANY_OPEN_FILES);
    }
    return file;
}

bool CurrentSize(std::FILE* file, uint64_t& size, bool& regular) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    LARGE_INTEGER length{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &length)) return false;
    size = static_cast<uint64_t>(length.QuadPart);
    regular = GetFileType(handle) == FILE_TYPE_DISK;
    return true;
}
#endif  // _WIN32

// Reads up to `limit` bytes from the file's current position onto the end of `bytes`.
// False on a read error.
bool ReadUpTo(std::FILE* file, std::vector<uint8_t>& bytes, size_t limit) {
    const size_t old = bytes.size();
    if (limit <= old) return true;
    bytes.resize(limit);
    const size_t got = std::fread(bytes.data() + old, 1, limit - old, file);
    bytes.resize(old + got);
    return std::ferror(file) == 0;
}

// Paced delivery: the moment each chunk is due, from the stream's PCRs or a bit rate.
class CPacer {
public:
    using Clock = std::chrono::steady_clock;

    CPacer(const SFileSourcePacing& pacing, const STsFormat& format) : m_pacing(pacing), m_format(format) {}

    bool IsPaced() const { return m_pacing.byPcr || m_pacing.bitRate != 0; }
    // How much one paced chunk holds: a few packets, or a small piece of a section file.
    size_t ChunkSize() const {
        if (m_format.IsTransportStream()) return 16 * m_format.packetSize;
        return 1024;
    }

    // How much of a chunk read goes out at once: up to the packet of its second PCR, so
    // that every PCR sets the moment of the bytes it starts.
    size_t PacedLength(const uint8_t* data, size_t size, uint64_t offset) {
        if (!m_pacing.byPcr || !m_format.IsTransportStream()) return size;
        size_t count = 0, cut = size;
        ForEachPcrAt(data, size, offset, [&](size_t pos, uint64_t) {
            if (++count == 2 && cut == size) cut = pos;
        });
        return cut;
    }

    // A new time base, as at the start of a pass over the file.
    void Restart() {
        m_haveAnchor = false;
        m_rateAnchorSet = false;
    }

    // When the chunk that starts at `offset` in the file should go out.
    Clock::time_point DueTime(const uint8_t* data, size_t size, uint64_t offset) {
        const Clock::time_point now = Clock::now();
        if (m_pacing.byPcr && m_format.IsTransportStream()) {
            bool found = false;
            Clock::time_point due{};
            ForEachPcr(data, size, offset, [&](uint64_t pcr) {
                const Clock::time_point at = PcrTime(pcr, now);
                if (!found) due = at;
                found = true;
            });
            if (found) {
                m_lastDue = std::max(m_lastDue, due);
                return due;
            }
            if (m_haveAnchor) return m_lastDue;  // between PCRs: with the one before
        }
        if (m_pacing.bitRate == 0) return now;
        if (!m_rateAnchorSet) {
            m_rateAnchorSet = true;
            m_rateWall = std::max(now, m_lastDue);
            m_rateOffset = offset;
        }
        const double seconds = static_cast<double>(offset - m_rateOffset) * 8.0 / static_cast<double>(m_pacing.bitRate);
        const Clock::time_point due =
            m_rateWall + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        m_lastDue = std::max(m_lastDue, due);
        return due;
    }

private:
    static constexpr uint64_t kPcrHz = 27000000;

    template <class F>
    void ForEachPcr(const uint8_t* data, size_t size, uint64_t offset, F f) {
        ForEachPcrAt(data, size, offset, [&](size_t, uint64_t pcr) { f(pcr); });
    }

    // f(position of the packet unit, PCR in 27 MHz ticks) for each PCR of the PCR PID.
    template <class F>
    void ForEachPcrAt(const uint8_t* data, size_t size, uint64_t offset, F f) {
        const size_t unit = m_format.packetSize;
        const uint64_t first = m_format.firstPacket;
        size_t pos = 0;
        if (offset < first) {
            pos = static_cast<size_t>(first - offset);
        } else if ((offset - first) % unit != 0) {
            pos = unit - static_cast<size_t>((offset - first) % unit);
        }
        for (; pos + unit <= size; pos += unit) {
            const uint8_t* p = data + pos + m_format.syncOffset;
            if (p[0] != 0x47 || (p[3] & 0x20) == 0 || p[4] < 7 || (p[5] & 0x10) == 0) continue;
            const uint16_t pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
            if (m_pcrPid < 0) m_pcrPid = pid;
            if (pid != m_pcrPid) continue;
            const uint64_t base = (static_cast<uint64_t>(p[6]) << 25) | (static_cast<uint64_t>(p[7]) << 17) |
                                  (static_cast<uint64_t>(p[8]) << 9) | (static_cast<uint64_t>(p[9]) << 1) |
                                  (p[10] >> 7);
            f(pos, base * 300 + (((p[10] & 1u) << 8) | p[11]));
        }
    }

    Clock::time_point PcrTime(uint64_t pcr, Clock::time_point now) {
        if (!m_haveAnchor || pcr < m_lastPcr || pcr - m_lastPcr > kPcrHz) {
            // A new time base: the first PCR, a jump, the wrap of the clock or a new pass.
            m_haveAnchor = true;
            m_anchorPcr = pcr;
            m_anchorWall = std::max(now, m_lastDue);
        }
        m_lastPcr = pcr;
        const double seconds = static_cast<double>(pcr - m_anchorPcr) / static_cast<double>(kPcrHz);
        return m_anchorWall + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    SFileSourcePacing m_pacing;
    STsFormat m_format;
    int m_pcrPid = -1;
    bool m_haveAnchor = false;
    uint64_t m_anchorPcr = 0;
    uint64_t m_lastPcr = 0;
    Clock::time_point m_anchorWall{};
    Clock::time_point m_lastDue{};
    bool m_rateAnchorSet = false;
    Clock::time_point m_rateWall{};
    uint64_t m_rateOffset = 0;
};

class CFileSource final : public CBaseFilter,
                          public IFileSourceFilter,
                          public IFileSourceInfo,
                          public IFileSourcePacing,
                          public ISourcePacketLimit {
public:
    explicit CFileSource(HRESULT* phr)
        : CBaseFilter("file source", nullptr, &m_lock, CLSID_FileSource), m_pin("file source output", this, &m_lock, phr) {}

    ~CFileSource() override { EndStreaming(); }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr) {
            if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
            if (riid == IID_IFileSourceInfo) return GetInterface(static_cast<IFileSourceInfo*>(this), ppv);
            if (riid == IID_IFileSourcePacing) return GetInterface(static_cast<IFileSourcePacing*>(this), ppv);
            if (riid == IID_ISourcePacketLimit) return GetInterface(static_cast<ISourcePacketLimit*>(this), ppv);
        }
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // IFileSourceInfo
    STDMETHODIMP GetProgress(uint64_t* pBytesRead, uint64_t* pBytesTotal) override {
        if (pBytesRead == nullptr || pBytesTotal == nullptr) return E_POINTER;
        *pBytesRead = m_bytesRead.load();
        *pBytesTotal = m_bytesTotal.load();
        return S_OK;
    }
    STDMETHODIMP GetErrorText(char* pszText, ULONG cchText) override {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return CopyErrorText(m_error, pszText, cchText);
    }

    // IFileSourcePacing
    STDMETHODIMP SetPacing(const SFileSourcePacing* pPacing) override {
        if (pPacing == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_pacingMutex);
        m_pacing = *pPacing;
        return S_OK;
    }
    STDMETHODIMP GetLoopCount(uint64_t* pCount) override {
        if (pCount == nullptr) return E_POINTER;
        *pCount = m_loops.load();
        return S_OK;
    }

    // ISourcePacketLimit
    STDMETHODIMP SetPacketLimit(uint64_t packets) override {
        m_packetLimit = packets;
        return S_OK;
    }

    // For the pin, with the filter lock held.
    bool IsLoaded() const { return m_bLoaded; }
    const CMediaType& Type() const { return m_type; }
    HRESULT StartStreaming();
    void AskToStop() {
        {
            std::lock_guard<std::mutex> lock(m_waitMutex);
            m_stop = true;
        }
        m_wake.notify_all();
    }
    void EndStreaming();

private:
    HRESULT Fail(HRESULT hr, std::string text) {
        SetError(std::move(text));
        return hr;
    }
    void SetError(std::string text) {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_error = std::move(text);
    }
    void Stream();
    int64_t StreamMapped();
    // Ends the stream of a file that was cut short, as a read error does.
    void EndCutShort();
    // Ends the stream at the packet limit.
    void EndAtLimit() {
        if (!m_stop.load()) m_pin.DeliverEndOfStream();
    }
    // Sleeps until the moment; false when asked to stop before it.
    bool WaitUntil(std::chrono::steady_clock::time_point due) {
        std::unique_lock<std::mutex> lock(m_waitMutex);
        return !m_wake.wait_until(lock, due, [this] { return m_stop.load(); });
    }

    CCritSec m_lock;
    CStreamSourcePin<CFileSource> m_pin;

    // Guarded by the filter lock.
    bool m_bLoaded = false;
    std::wstring m_name;
    std::string m_path;     // the bytes of the path
    std::string m_display;  // the path for messages
    CMediaType m_type;
    STsFormat m_format;     // of a transport stream: where its packets are
    std::FILE* m_file = nullptr;  // open while streaming; used by the thread only then
    // Mapped windows whose samples someone downstream still held when the thread moved on;
    // unregistered and unmapped when streaming ends.
    struct SHeldMap {
        void* map;
        size_t size;
        int slot;
    };
    std::vector<SHeldMap> m_heldMaps;
    uint64_t m_runLimit = 0;  // bytes to deliver in the run (0: all); set before the thread starts
    uint64_t m_runSize = 0;   // the size a pass must reach: the file's size at Load
    std::thread m_thread;

    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_bytesRead{0};
    std::atomic<uint64_t> m_bytesTotal{0};
    std::atomic<uint64_t> m_packetLimit{0};
    std::mutex m_errorMutex;
    std::string m_error;

    std::mutex m_pacingMutex;
    SFileSourcePacing m_pacing;      // for the next run
    SFileSourcePacing m_runPacing;   // the run's own; set before the thread starts
    std::atomic<uint64_t> m_loops{0};
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
};

STDMETHODIMP CFileSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    if (pszFileName == nullptr) return Fail(E_POINTER, "no file name given");
    CAutoLock lock(&m_lock);
    std::string path;
    if (!WideToUtf8(pszFileName, path) || path.empty()) return Fail(E_INVALIDARG, "the file name is not valid");
    const std::string shown = ShortDisplayName(path);
    if (!IsStopped()) return Fail(VFW_E_NOT_STOPPED, shown + ": cannot load while the graph runs");
    if (m_pin.IsConnected()) return Fail(VFW_E_ALREADY_CONNECTED, shown + ": cannot load, the source is connected");

    GUID subtype = GUID_NULL;
    if (pmt != nullptr) {
        if (pmt->majortype != GUID_NULL && pmt->majortype != MEDIATYPE_Stream) {
            return Fail(VFW_E_TYPE_NOT_ACCEPTED, shown + ": the media type given is not a stream");
        }
        if (pmt->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT || pmt->subtype == MEDIASUBTYPE_SectionFile) {
            subtype = pmt->subtype;
        } else if (pmt->subtype != GUID_NULL) {
            return Fail(VFW_E_TYPE_NOT_ACCEPTED, shown + ": the media type given is neither a transport stream "
                                                        "nor a section file");
        }
    }

    HRESULT hrOpen = S_OK;
    std::string openError;
    std::FILE* file = OpenInput(pszFileName, path, shown, hrOpen, openError);
    if (file == nullptr) return Fail(hrOpen, openError);
    uint64_t size = 0;
    bool regular = false;
    CurrentSize(file, size, regular);
    std::vector<uint8_t> head;
    bool readOk = ReadUpTo(file, head, kInputTransportHead);
    const int readError = errno;
    if (readOk && InputNeedsSectionHead(head, subtype)) readOk = ReadUpTo(file, head, kInputSectionHead);
    const bool wholeFile = readOk && std::feof(file) != 0;
    std::fclose(file);
    if (!readOk) return Fail(E_READ_FAULT, shown + ": read error: " + std::strerror(readError));
    if (head.empty()) return Fail(VFW_E_UNKNOWN_FILE_TYPE, shown + ": the file is empty");

    const SInputFormat found = DetectInputFormat(head, wholeFile, shown, subtype);
    if (found.format == EInputFormat::Unknown) return Fail(VFW_E_UNKNOWN_FILE_TYPE, found.error);
    subtype = found.Subtype();

    m_type.InitMediaType();
    m_type.SetType(&MEDIATYPE_Stream);
    m_type.SetSubtype(&subtype);
    m_type.SetFormatType(&FORMAT_None);
    m_type.SetVariableSize();
    m_name = pszFileName;
    m_path = path;
    m_display = shown;
    m_format = found.format == EInputFormat::TransportStream ? found.packets : STsFormat{};
    m_bLoaded = true;
    m_bytesRead = 0;
    m_bytesTotal = size;
    SetError(std::string());
    return S_OK;
}

STDMETHODIMP CFileSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    CAutoLock lock(&m_lock);
    return CopyCurrentFile(m_bLoaded, m_name, m_type, ppszFileName, pmt);
}

HRESULT CFileSource::StartStreaming() {
    EndStreaming();
    if (!m_bLoaded) return VFW_E_NOT_CONNECTED;
    HRESULT hrOpen = S_OK;
    std::string openError;
    m_file = OpenInput(m_name, m_path, m_display, hrOpen, openError);
    if (m_file == nullptr) {
        SetError(openError);
        return hrOpen;
    }
    // A file shorter now than at Load was cut short too.
    uint64_t size = 0;
    bool regular = false;
    m_runSize = CurrentSize(m_file, size, regular) && regular ? m_bytesTotal.load() : 0;
    const uint64_t packets = m_packetLimit.load();
    m_runLimit = packets != 0 && m_format.IsTransportStream() ? m_format.firstPacket + packets * m_format.packetSize : 0;
    m_stop = false;
    m_bytesRead = 0;
    m_loops = 0;
    {
        std::lock_guard<std::mutex> lock(m_pacingMutex);
        m_runPacing = m_pacing;
    }
    m_thread = std::thread([this] { Stream(); });
    return S_OK;
}

void CFileSource::EndStreaming() {
    AskToStop();
    if (m_thread.joinable()) m_thread.join();
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
#ifndef _WIN32
    for (const SHeldMap& held : m_heldMaps) {
        CMapGuard::Unregister(held.slot);
        munmap(held.map, held.size);
    }
    m_heldMaps.clear();
#endif
}

void CFileSource::EndCutShort() {
    uint64_t now = 0;
    bool regular = false;
    const long long size = CurrentSize(m_file, now, regular) ? static_cast<long long>(now) : 0;
    SetError(m_display + ": the file was cut short at byte " + std::to_string(size));
    NotifyEvent(EC_ERRORABORT, E_READ_FAULT, 0);
    if (!m_stop.load()) m_pin.DeliverEndOfStream();
}

#ifndef _WIN32
namespace {
// Unpaced, a regular file is mapped a window at a time and handed on in place, in samples
// of kMappedChunk bytes: no copy. Each window is known to the SIGBUS guard while it is
// mapped. A cut of the file shows as the window's mark when a sample comes back, or as a
// smaller size at the look before the next sample; either ends the stream with the error.
constexpr size_t kMapWindow = 8u << 20;
constexpr size_t kMappedChunk = 1u << 20;
}  // namespace

// The bytes delivered from mappings, the file position moved past them; -1 when the run
// ended on the way (stop, downstream refused, the file cut short, the packet limit).
int64_t CFileSource::StreamMapped() {
    const int fd = fileno(m_file);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return 0;
    uint64_t size = static_cast<uint64_t>(info.st_size);
    if (m_runLimit != 0) size = std::min(size, m_runLimit);
    uint64_t offset = 0;
    while (offset < size) {
        if (m_stop.load()) return -1;
        const size_t window = static_cast<size_t>(std::min<uint64_t>(kMapWindow, size - offset));
        void* map = mmap(nullptr, window, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, static_cast<off_t>(offset));
        if (map == MAP_FAILED) break;  // the rest is read
        const int slot = CMapGuard::Register(map, window);
        if (slot < 0) {
            munmap(map, window);  // no mapping goes out unguarded: the rest is read
            break;
        }
        madvise(map, window, MADV_SEQUENTIAL);
        bool held = false;
        bool more = true;
        bool cut = false;
        for (size_t at = 0; at < window; at += kMappedChunk) {
            if (m_stop.load()) {
                more = false;
                break;
            }
            const size_t length = std::min(kMappedChunk, window - at);
            struct stat now;
            if (fstat(fd, &now) != 0 || static_cast<uint64_t>(now.st_size) < offset + at + length) {
                cut = true;
                break;
            }
            auto* pSample = new CMediaSample(nullptr, static_cast<BYTE*>(map) + at, static_cast<LONG>(length));
            pSample->AddRef();
            pSample->SetActualDataLength(static_cast<LONG>(length));
            pSample->SetSyncPoint(m_bytesRead.load() == 0 ? TRUE : FALSE);
            const HRESULT hr = m_pin.Deliver(pSample);
            if (pSample->Release() != 0) held = true;
            m_bytesRead += length;
            if (CMapGuard::WasCut(slot)) {
                cut = true;
                break;
            }
            if (hr != S_OK) {
                more = false;
                break;
            }
        }
        if (held) {
            m_heldMaps.push_back({map, window, slot});
        } else {
            CMapGuard::Unregister(slot);
            munmap(map, window);
        }
        if (cut) {
            EndCutShort();
            return -1;
        }
        if (!more) return -1;
        offset += window;
    }
    if (m_runLimit != 0 && offset >= m_runLimit) {
        EndAtLimit();
        return -1;
    }
    if (fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0) return -1;
    return static_cast<int64_t>(offset);
}
#endif  // _WIN32

void CFileSource::Stream() {
    // The packet layout, for the PCRs, from the head of the file; the file is read again
    // from its start after it.
    STsFormat format;
    if (m_runPacing.byPcr) {
        std::vector<uint8_t> head;
        if (ReadUpTo(m_file, head, kInputTransportHead)) format = DetectInputPackets(head.data(), head.size());
        std::rewind(m_file);
    }
    CPacer pacer(m_runPacing, format);
    uint64_t passBytes = 0;
    uint64_t delivered = 0;  // over all passes, for the packet limit
#ifndef _WIN32
    if (!pacer.IsPaced()) {
        // The reads below go on where the mappings ended: the end of a file that grew, or
        // all of one that could not be mapped.
        const int64_t mapped = StreamMapped();
        if (mapped < 0) return;
        passBytes = delivered = static_cast<uint64_t>(mapped);
    }
#endif
    for (;;) {
        if (m_stop.load()) return;
        if (m_runLimit != 0 && delivered >= m_runLimit) {
            EndAtLimit();
            return;
        }
        BYTE* pBuffer = nullptr;
        size_t want = 0;
        IMediaSample* pSample = m_pin.NextChunkBuffer(&pBuffer, &want);
        if (pSample == nullptr) return;
        const uint64_t offset = m_bytesRead.load();
        if (pacer.IsPaced()) {
            want = std::min(want, pacer.ChunkSize());
            // Chunks start on packet boundaries, so that each one's PCRs are found whole.
            if (format.IsTransportStream() && offset < format.firstPacket)
                want = std::min(want, static_cast<size_t>(format.firstPacket - offset));
        }
        if (m_runLimit != 0) want = static_cast<size_t>(std::min<uint64_t>(want, m_runLimit - delivered));
        size_t got = std::fread(pBuffer, 1, want, m_file);
        if (got == 0 && std::ferror(m_file) == 0 && passBytes < m_runSize && !m_stop.load()) {
            // The pass ended before the size the file had: it was cut short.
            pSample->Release();
            EndCutShort();
            return;
        }
        if (got == 0 && std::ferror(m_file) == 0 && m_runPacing.loop && passBytes != 0 && !m_stop.load()) {
            // The end of a pass: the file again from its start, on a new time base.
            std::rewind(m_file);
            m_bytesRead = 0;
            ++m_loops;
            passBytes = 0;
            pacer.Restart();
            got = std::fread(pBuffer, 1, want, m_file);
        }
        if (got == 0) {
            pSample->Release();
            if (std::ferror(m_file) != 0) {
                SetError(m_display + ": read error: " + std::strerror(errno));
                NotifyEvent(EC_ERRORABORT, E_READ_FAULT, 0);
            }
            if (!m_stop.load()) m_pin.DeliverEndOfStream();
            return;
        }
        if (pacer.IsPaced()) {
            const size_t keep = pacer.PacedLength(pBuffer, got, offset);
            if (keep > 0 && keep < got &&
                std::fseek(m_file, -static_cast<long>(got - keep), SEEK_CUR) == 0)
                got = keep;
        }
        if (pacer.IsPaced() && !WaitUntil(pacer.DueTime(pBuffer, got, offset))) {
            pSample->Release();
            return;
        }
        pSample->SetActualDataLength(static_cast<LONG>(got));
        pSample->SetSyncPoint(m_bytesRead.load() == 0 ? TRUE : FALSE);
        const HRESULT hr = m_pin.Deliver(pSample);
        pSample->Release();
        m_bytesRead += got;
        passBytes += got;
        delivered += got;
        if (hr != S_OK) return;  // downstream stops, flushes or failed
    }
}

}  // namespace

HRESULT CreateFileSource(IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    auto* pSource = new CFileSource(&hr);
    if (FAILED(hr)) {
        delete pSource;
        *ppFilter = nullptr;
        return hr;
    }
    *ppFilter = static_cast<IBaseFilter*>(pSource);
    (*ppFilter)->AddRef();
    return S_OK;
}
