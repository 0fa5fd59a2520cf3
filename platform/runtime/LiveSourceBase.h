#pragma once
// The common part of the live sources: the filter with its output pin, the interfaces, and
// the streaming thread that takes chunks from the input and delivers them. A source says
// how to load its input, how to start and stop taking it in, and how to read the next
// chunk.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/BaseFilter.h"
#include "platform/base/CritSec.h"
#include "platform/base/MediaType.h"
#include "platform/base/OutputPin.h"
#include "platform/runtime/FileSource.h"
#include "platform/runtime/LiveSource.h"
#include "platform/runtime/StreamSourcePin.h"

class CLiveSourceBase : public CBaseFilter,
                        public IFileSourceFilter,
                        public IFileSourceInfo,
                        public ILiveSource,
                        public ISourcePacketLimit {
public:
    CLiveSourceBase(const char* name, REFCLSID clsid, HRESULT* phr);
    ~CLiveSourceBase() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
    // IFileSourceInfo
    STDMETHODIMP GetProgress(uint64_t* pBytesRead, uint64_t* pBytesTotal) override;
    STDMETHODIMP GetErrorText(char* pszText, ULONG cchText) override;
    // ILiveSource
    STDMETHODIMP GetLiveStatistics(SLiveSourceStatistics* pStatistics) override;
    STDMETHODIMP SetPacketLimit(uint64_t packets) override;  // also ISourcePacketLimit's
    STDMETHODIMP SetLoadDeadline(double seconds) override;

    // For the pin, with the filter lock held.
    bool IsLoaded() const { return m_bLoaded; }
    const CMediaType& Type() const { return m_type; }
    HRESULT StartStreaming();
    void AskToStop() { m_stop = true; }
    void EndStreaming();

protected:
    // Opens the input named `name` (UTF-8). S_OK with `subtype` set (to
    // MEDIASUBTYPE_MPEG2_TRANSPORT or MEDIASUBTYPE_SectionFile), `firstPacket` and
    // `packetSize` set for a transport stream; else a failure with `error` for the user.
    // `subtype` comes in as the media type given to Load (GUID_NULL for none).
    virtual HRESULT LoadInput(const std::string& name, GUID& subtype, size_t& firstPacket, size_t& packetSize,
                              std::string& error) = 0;
    // Starts and stops taking the input in (called on the graph's thread, stopped between).
    virtual HRESULT StartInput(std::string& error) { (void)error; return S_OK; }
    virtual void StopInput() {}
    // On the streaming thread: up to `size` bytes into `buffer`. Returns the count, 0 at the
    // end of the input, -1 on a read error (with `error`). Returns soon, with 0 bytes
    // counted as "nothing yet" (`nothingYet` true), while no data is there, so that the
    // thread sees a stop.
    virtual long ReadChunk(uint8_t* buffer, size_t size, bool& nothingYet, std::string& error) = 0;

    bool StopRequested() const { return m_stop.load(); }
    // For LoadInput: the packet limit set so far (0: none), and the moment the wait for the
    // input's head ends (steady_clock's maximum: none).
    uint64_t PacketLimit() const { return m_packetLimit.load(); }
    std::chrono::steady_clock::time_point LoadDeadline() const { return m_loadDeadline; }
    // Counts the bytes taken in (for the bit rate) and, for a source that knows them, packets.
    // Bytes that came in earlier (the head read by Load) are counted with the moments they
    // came, from `first` to `last`.
    void CountIn(uint64_t bytes);
    void CountIn(uint64_t bytes, std::chrono::steady_clock::time_point first,
                 std::chrono::steady_clock::time_point last);
    std::mutex m_statsMutex;
    SLiveSourceStatistics m_stats;  // guarded by m_statsMutex
    std::string m_name;             // the input for messages (DisplayName); set before LoadInput

private:
    void Stream();
    void SetError(std::string text);

    CCritSec m_lock;
    CStreamSourcePin<CLiveSourceBase> m_pin;
    bool m_bLoaded = false;
    std::wstring m_wideName;
    CMediaType m_type;
    size_t m_firstPacket = 0;
    size_t m_packetSize = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_bytesRead{0};
    std::atomic<uint64_t> m_packetLimit{0};
    double m_loadSeconds = 0;  // guarded by the filter lock
    std::chrono::steady_clock::time_point m_loadDeadline = std::chrono::steady_clock::time_point::max();
    uint64_t m_runLimit = 0;  // bytes; 0 for none; set before the thread starts
    std::chrono::steady_clock::time_point m_firstIn{};
    std::chrono::steady_clock::time_point m_lastIn{};
    bool m_haveIn = false;  // guarded by m_statsMutex with the two above
    std::mutex m_errorMutex;
    std::string m_error;
};

// The UTF-8 form of a wide name; false when it holds no valid text.
bool LiveSourceName(LPCOLESTR text, std::string& out);
