/*
 * Carries the part that live sources share: it loads one input, keeps its media type and
 * statistics, and runs the thread that turns input bytes into samples on the output pin. A derived
 * source supplies the input itself through LoadInput, StartInput, ReadChunk and StopInput. Load
 * must succeed before StartStreaming, which resets the counters and starts Stream; EndStreaming
 * joins that thread before the input is closed. Settings are guarded by m_lock, while the error
 * text and the statistics have mutexes of their own because the streaming side and the host use
 * them at the same time.
 */
#include "platform/runtime/LiveSourceBase.h"

#include <algorithm>

#include "platform/base/ComRuntime.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/MediaSample.h"
#include "platform/base/MediaTypes.h"
#include "platform/runtime/Mpeg2Demultiplexer.h"
#include "platform/runtime/WideText.h"

bool LiveSourceName(LPCOLESTR text, std::string& out) { return WideToUtf8(text, out) && !out.empty(); }

// The filter base and the pin get the same lock that Load, GetCurFile and SetLoadDeadline take.
CLiveSourceBase::CLiveSourceBase(const char* name, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(name, nullptr, &m_lock, clsid), m_pin("live source output", this, &m_lock, phr) {}

// The derived source stops its input in its own destructor, before its members go.
CLiveSourceBase::~CLiveSourceBase() {
    AskToStop();
    // Destroying a std::thread that is still joinable would end the program.
    if (m_thread.joinable()) m_thread.join();
}

STDMETHODIMP CLiveSourceBase::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv != nullptr) {
        if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        if (riid == IID_IFileSourceInfo) return GetInterface(static_cast<IFileSourceInfo*>(this), ppv);
        if (riid == IID_ILiveSource) return GetInterface(static_cast<ILiveSource*>(this), ppv);
        if (riid == IID_ISourcePacketLimit) return GetInterface(static_cast<ISourcePacketLimit*>(this), ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

void CLiveSourceBase::SetError(std::string text) {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_error = std::move(text);
}

// Takes one input for the life of the source; after a failure m_bLoaded is still false and Load
// may be tried again. m_lock is held while LoadInput waits for the head, so GetCurFile and
// SetLoadDeadline block until then, but GetErrorText and GetLiveStatistics do not.
STDMETHODIMP CLiveSourceBase::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    if (pszFileName == nullptr) {
        SetError("no input given");
        return E_POINTER;
    }
    CAutoLock lock(&m_lock);
    std::string name;
    if (!LiveSourceName(pszFileName, name)) {
        SetError("the input name is not valid");
        return E_INVALIDARG;
    }
    name = ShortDisplayName(name);
    if (m_bLoaded) {
        SetError(name + ": the source has an input already");
        return E_UNEXPECTED;
    }
    GUID subtype = GUID_NULL;
    if (pmt != nullptr) {
        const bool known = pmt->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT || pmt->subtype == MEDIASUBTYPE_SectionFile;
        // GUID_NULL as major type or subtype means not given.
        if ((pmt->majortype != GUID_NULL && pmt->majortype != MEDIATYPE_Stream) ||
            (!known && pmt->subtype != GUID_NULL)) {
            SetError(name + ": the media type given is neither a transport stream nor a section file");
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        subtype = pmt->subtype;
    }
    m_name = name;
    // Without a limit the deadline is the clock's largest time, which is never reached, so the
    // waiting code needs no separate case.
    m_loadDeadline = m_loadSeconds > 0 ? std::chrono::steady_clock::now() +
                                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 std::chrono::duration<double>(m_loadSeconds))
                                       : std::chrono::steady_clock::time_point::max();
    std::string error;
    size_t firstPacket = 0, packetSize = 0;
    const HRESULT hr = LoadInput(name, subtype, firstPacket, packetSize, error);
    if (FAILED(hr)) {
        SetError(error);
        return hr;
    }
    m_type.InitMediaType();
    m_type.SetType(&MEDIATYPE_Stream);
    m_type.SetSubtype(&subtype);
    m_type.SetFormatType(&FORMAT_None);
    m_type.SetVariableSize();
    m_firstPacket = firstPacket;
    // A packet size of 0 marks a section file and makes StartStreaming ignore the packet limit.
    m_packetSize = subtype == MEDIASUBTYPE_MPEG2_TRANSPORT ? packetSize : 0;
    m_wideName = pszFileName;
    m_bLoaded = true;
    SetError(std::string());
    return S_OK;
}

STDMETHODIMP CLiveSourceBase::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    CAutoLock lock(&m_lock);
    return CopyCurrentFile(m_bLoaded, m_wideName, m_type, ppszFileName, pmt);
}

STDMETHODIMP CLiveSourceBase::GetProgress(uint64_t* pBytesRead, uint64_t* pBytesTotal) {
    if (pBytesRead == nullptr || pBytesTotal == nullptr) return E_POINTER;
    *pBytesRead = m_bytesRead.load();
    *pBytesTotal = 0;
    return S_OK;
}

STDMETHODIMP CLiveSourceBase::GetErrorText(char* pszText, ULONG cchText) {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return CopyErrorText(m_error, pszText, cchText);
}

STDMETHODIMP CLiveSourceBase::GetLiveStatistics(SLiveSourceStatistics* pStatistics) {
    if (pStatistics == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_statsMutex);
    *pStatistics = m_stats;
    // One moment of input gives a span of 0 and leaves the bit rate at 0 instead of dividing by
    // it. Example: 1,000,000 bytes over 2 seconds give 4,000,000 bits per second.
    if (m_haveIn) {
        pStatistics->seconds = std::chrono::duration<double>(m_lastIn - m_firstIn).count();
        if (pStatistics->seconds > 0)
            pStatistics->bitRate = static_cast<uint64_t>(static_cast<double>(m_stats.bytes) * 8.0 / pStatistics->seconds);
    }
    return S_OK;
}

STDMETHODIMP CLiveSourceBase::SetPacketLimit(uint64_t packets) {
    // Only stored here; StartStreaming reads it once, so a running stream keeps its limit.
    m_packetLimit = packets;
    return S_OK;
}

STDMETHODIMP CLiveSourceBase::SetLoadDeadline(double seconds) {
    CAutoLock lock(&m_lock);
    // The comparison also turns a negative number or a NaN into 0, no limit.
    m_loadSeconds = seconds > 0 ? seconds : 0;
    return S_OK;
}

// For bytes that came at a single moment; m_statsMutex must be held here too.
void CLiveSourceBase::CountIn(uint64_t bytes) {
    const auto now = std::chrono::steady_clock::now();
    CountIn(bytes, now, now);
}

void CLiveSourceBase::CountIn(uint64_t bytes, std::chrono::steady_clock::time_point first,
                              std::chrono::steady_clock::time_point last) {
    // Called with m_statsMutex held.
    if (!m_haveIn) {
        // StartStreaming resets only the flag, so both times may still be those of an earlier run
        // and must be set before the minimum and maximum below.
        m_haveIn = true;
        m_firstIn = first;
        m_lastIn = last;
    }
    m_firstIn = std::min(m_firstIn, first);
    m_lastIn = std::max(m_lastIn, last);
    m_stats.bytes += bytes;
}

HRESULT CLiveSourceBase::StartStreaming() {
    // A thread that ended by itself at the end of the stream is still joinable, and assigning a
    // new one over it would end the program. Joining also comes before m_stop is cleared, or the
    // old thread could miss its stop.
    EndStreaming();
    if (!m_bLoaded) return VFW_E_NOT_CONNECTED;
    m_stop = false;
    m_bytesRead = 0;
    {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        m_stats = SLiveSourceStatistics{};
        m_haveIn = false;
    }
    const uint64_t packets = m_packetLimit.load();
    // The limit becomes a byte position that includes what lies before the first packet: 10
    // packets of 188 bytes from offset 4 end at 1884. 0 means no limit.
    m_runLimit = packets != 0 && m_packetSize != 0 ? m_firstPacket + packets * m_packetSize : 0;
    std::string error;
    // The input is started before the thread that reads from it, and a failure here leaves no
    // thread behind.
    const HRESULT hr = StartInput(error);
    if (FAILED(hr)) {
        SetError(error);
        return hr;
    }
    m_thread = std::thread([this] { Stream(); });
    return S_OK;
}

void CLiveSourceBase::EndStreaming() {
    AskToStop();
    if (m_thread.joinable()) m_thread.join();
    // Only after the join, since the thread may be inside ReadChunk until then.
    StopInput();
}

void CLiveSourceBase::Stream() {
    for (;;) {
        if (m_stop.load()) return;
        BYTE* pBuffer = nullptr;
        size_t want = 0;
        IMediaSample* pSample = m_pin.NextChunkBuffer(&pBuffer, &want);
        // No buffer ends the thread without an end of stream.
        if (pSample == nullptr) return;
        const uint64_t offset = m_bytesRead.load();
        // Cutting each chunk to what is left keeps the position from passing the limit, so the
        // subtraction cannot wrap. At the limit want is 0, which counts as the end of the input
        // below.
        if (m_runLimit != 0) want = static_cast<size_t>(std::min<uint64_t>(want, m_runLimit - offset));
        long got = 0;
        std::string error;
        for (;;) {
            bool nothingYet = false;
            // ReadChunk returns a positive count for data, a negative one for an error, and 0 for
            // the end of the input unless it sets nothingYet. In that case the loop asks again
            // with the same buffer, looking at m_stop between the tries so that a silent input
            // does not hold up a stop.
            got = want == 0 ? 0 : ReadChunk(pBuffer, want, nothingYet, error);
            if (got != 0 || !nothingYet) break;
            if (m_stop.load()) {
                pSample->Release();
                return;
            }
        }
        if (got <= 0) {
            pSample->Release();
            if (got < 0) {
                // The text is set before the event goes out, so a host that reacts to the event
                // finds it. The end of stream still follows an error, but not a stop.
                SetError(error);
                NotifyEvent(EC_ERRORABORT, E_READ_FAULT, 0);
            }
            if (!m_stop.load()) m_pin.DeliverEndOfStream();
            return;
        }
        pSample->SetActualDataLength(static_cast<LONG>(got));
        pSample->SetSyncPoint(offset == 0 ? TRUE : FALSE);
        const HRESULT hr = m_pin.Deliver(pSample);
        pSample->Release();
        m_bytesRead += static_cast<uint64_t>(got);
        // Any answer but S_OK, S_FALSE included, means that downstream takes no more, and the
        // thread ends without an end of stream.
        if (hr != S_OK) return;
    }
}
