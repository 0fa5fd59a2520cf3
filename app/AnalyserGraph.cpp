#include "app/AnalyserGraph.h"

#include "app/Register.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "include/kestrival/Classes.h"
#include "include/kestrival/TextOptions.h"
#include "platform/base/ComRuntime.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/MediaType.h"
#include "platform/base/MediaTypes.h"
#include "platform/base/SystemFunctions.h"
#include "platform/runtime/ComRuntime.h"
#include "platform/runtime/EsFileRenderer.h"
#include "platform/runtime/FileSource.h"
#include "platform/runtime/FilterGraph.h"
#include "platform/runtime/VbiDecoderStandIn.h"
#include "platform/runtime/WideText.h"
#ifndef _WIN32
#include "platform/runtime/StreamSource.h"
#include "platform/runtime/UdpSource.h"
#endif

namespace {

// Takes the pointer by reference and nulls it, so a second call on the same pointer does nothing.
template <class T>
void ReleaseAndClear(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

// The pin comes back with a reference that the caller must release; null stands for any failure of
// the lookup.
IPin* FindPin(IBaseFilter* pFilter, const wchar_t* name) {
    IPin* pPin = nullptr;
    return SUCCEEDED(pFilter->FindPin(name, &pPin)) ? pPin : nullptr;
}

// Eight hex digits after the prefix, so E_FAIL gives "0x80004005": ten characters and the
// terminator, which fit the buffer.
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8X", static_cast<unsigned>(hr));
    return text;
}

std::string& DefaultCharacterTableName() {
    static std::string name;
    return name;
}

// The program's paths are UTF-8. On Windows std::filesystem takes and gives narrow text in
// the ANSI code page, which cannot hold every folder name: the paths pass as UTF-8 (char8_t)
// there, so that the path stays whole between the system's wide names and ours.
std::filesystem::path PathOf(const std::string& utf8) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return std::filesystem::path(utf8);
#endif
}

std::string Utf8Of(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

}  // namespace

void SetDefaultCharacterTable(const std::string& name) { DefaultCharacterTableName() = name; }

std::string ProgramModule() {
    const std::filesystem::path folder = PathOf(GetProgramDirectory());
    const std::filesystem::path beside = folder / kModuleFileName;
#ifdef KESTRIVAL_MODULEDIR_FROM_BINDIR
    std::error_code error;
    if (!std::filesystem::exists(beside, error)) {
        // The program's folder is its real one (symbolic links resolved), so ".." is its parent.
        const std::filesystem::path installed =
            (folder / KESTRIVAL_MODULEDIR_FROM_BINDIR / kModuleFileName).lexically_normal();
        if (std::filesystem::exists(installed, error)) return Utf8Of(installed);
    }
#endif
    return Utf8Of(beside);
}

HRESULT CreateModuleObject(REFCLSID clsid, REFIID riid, void** ppv, std::string& error) {
    const std::string beside = ProgramModule();
    CoAddActivationModule(beside);
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
    std::string why = FAILED(hr) ? GetLastModuleError() : "";
#ifdef _WIN32
    // The system's CoCreateInstance knows only the registry: a class that is not registered
    // comes from the program's own module, as the Linux runtime's activation list gives it.
    if (hr == REGDB_E_CLASSNOTREG) {
        hr = CoCreateInstanceFromModule(beside, clsid, nullptr, riid, ppv);
        if (SUCCEEDED(hr)) return hr;
        why = hr == CLASS_E_CLASSNOTAVAILABLE ? beside + ": the module does not provide the class" : GetLastModuleError();
        hr = REGDB_E_CLASSNOTREG;
    } else
#endif
    if (FAILED(hr) && hr != REGDB_E_CLASSNOTREG) {
        // A registration that cannot be used (the registry file unreadable, its module gone or
        // broken, or a class that the module does not make, however the system reports it) is
        // passed over for the program's own module, which is said once a run.
        const HRESULT hrBeside = CoCreateInstanceFromModule(beside, clsid, nullptr, riid, ppv);
        if (SUCCEEDED(hrBeside)) {
            static std::atomic<bool> s_said{false};
            if (!s_said.exchange(true)) {
                const std::string what = hr == REGDB_E_READREGDB ? "the registry cannot be read"
                                         : hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)
                                             ? "the registered module cannot be loaded"
                                             : "the registered class cannot be created: " + DescribeResult(hr);
                std::fprintf(stderr, "kestrival: %s%s; using the program's own module: %s\n", what.c_str(),
                             why.empty() ? "" : (" (" + why + ")").c_str(), beside.c_str());
            }
            return hrBeside;
        }
        why += std::string(why.empty() ? "" : "; ") + "nor from the program's own module: " +
               (hrBeside == CLASS_E_CLASSNOTAVAILABLE ? beside + ": the module does not provide the class"
                                                      : GetLastModuleError());
    }
    if (FAILED(hr)) {
        error = Hex(hr);
        if (hr == REGDB_E_CLASSNOTREG) error += ", the class is not registered";
        if (!why.empty()) error += "; " + why;
    }
    return hr;
}

// Each call replaces what was known of the CLSID: the old entry goes whatever the result, and a
// new one is added on failure. So the list holds at most one reason per CLSID, and a page that
// succeeds on a second try no longer reports an error.
HRESULT CComPageCreator::CreatePage(REFCLSID clsid, IPropertyPage** ppPage) {
    if (ppPage == nullptr) return E_POINTER;
    std::string why;
    const HRESULT hr = CreateModuleObject(clsid, IID_IPropertyPage, reinterpret_cast<void**>(ppPage), why);
    for (auto it = m_errors.begin(); it != m_errors.end(); ++it) {
        if (it->first == clsid) {
            // Erasing invalidates the iterator, so the loop must be left at once; there is no
            // second entry to look for.
            m_errors.erase(it);
            break;
        }
    }
    if (FAILED(hr)) m_errors.emplace_back(clsid, why.empty() ? Hex(hr) : why);
    return hr;
}

std::string CComPageCreator::ErrorFor(REFCLSID clsid) const {
    for (const auto& [failed, why] : m_errors)
        if (failed == clsid) return why;
    return {};
}

// One page that could be made is enough for an empty answer, and so is a frame that has no pages
// at all. Otherwise the first page speaks for the rest, with its bare result code when the creator
// has no reason recorded or there is no creator.
std::string NoPagesError(const CPropertyFrame& frame, const CComPageCreator* pCreator) {
    const std::vector<PropertyFramePage>& pages = frame.Pages();
    if (pages.empty()) return {};
    for (const PropertyFramePage& page : pages)
        if (page.pPage != nullptr) return {};
    std::string why = pCreator != nullptr ? pCreator->ErrorFor(pages.front().clsid) : "";
    if (why.empty()) why = Hex(pages.front().createResult);
    return "the filter's pages cannot be opened: none of its " + std::to_string(pages.size()) +
           " pages can be created (page 1 " + GuidToString(pages.front().clsid) + ": " + why + ")";
}

std::wstring WidenUtf8(const std::string& text) { return Utf8ToWide(text); }

std::string HostModule() { return Utf8Of(PathOf(GetProgramDirectory()) / kHostModuleFileName); }

HRESULT CreateHostFilter(REFCLSID clsid, IBaseFilter** ppFilter) {
    // Checked before the next line writes through the pointer.
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
#ifdef _WIN32
    // The system's filter when it has one registered (its MPEG-2 demultiplexer), else ours.
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    if (SUCCEEDED(hr)) return hr;
    // Any failure of the system's lookup leads here, not just a class that is not registered, and
    // the result of this second attempt is what the caller gets.
    return CoCreateInstanceFromModule(HostModule(), clsid, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
#else
    if (clsid == CLSID_MPEG2Demultiplexer) return CreateMpeg2Demultiplexer(ppFilter);
    if (clsid == CLSID_FileSource) return CreateFileSource(ppFilter);
    if (clsid == CLSID_VbiDecoderStandIn) return CreateVbiDecoderStandIn(ppFilter);
    // The runtime has no other host filters, so an unknown CLSID gets the same answer that COM
    // gives for a class nobody registered.
    return REGDB_E_CLASSNOTREG;
#endif
}

const std::vector<WORD>& CAnalyserGraph::StartingPids() {
    // Static, so every call returns the same vector. Open depends on that: it takes begin() and
    // end() from two separate calls, which must belong to one container.
    static const std::vector<WORD> pids = {0x0000, 0x0001, 0x0010, 0x0011, 0x0012, 0x0013,
                                           0x0014, 0x001E, 0x001F, 0x1FFB};
    return pids;
}

CAnalyserGraph::~CAnalyserGraph() {
    if (m_pGraph != nullptr) {
        if (auto* pControl = QueryAs<IMediaControl>(m_pGraph, IID_IMediaControl)) {
            pControl->Stop();
            pControl->Release();
        }
    }
    ReleaseAndClear(m_pSectionPin);
    // Leaving the graph disconnects the filters: the section filter empties its store
    // while the demultiplexer is still there to unmap from.
    if (m_pGraph != nullptr) {
        for (IBaseFilter* pFilter : {m_pFilter, m_pDemux, m_pSink, m_pSource})
            if (pFilter != nullptr) m_pGraph->RemoveFilter(pFilter);
    }
    ReleaseAndClear(m_pSink);
    ReleaseAndClear(m_pFilter);
    ReleaseAndClear(m_pDemux);
    ReleaseAndClear(m_pSource);
    ReleaseAndClear(m_pGraph);
    if (m_bComEntered) CoUninitialize();
}

// The graph and the source with the input loaded; the demultiplexer too when asked for.
bool CAnalyserGraph::OpenSource(const std::string& input, const SRunLimits& limits, bool demultiplexer,
                                std::string& error) {
    m_openedAt = std::chrono::steady_clock::now();
    m_input = input;
    const std::string shown = ShortDisplayName(input);
    if (!m_bComEntered) m_bComEntered = SUCCEEDED(CoInitialize(nullptr));
    const HRESULT hrSource = FAILED(CreateFilterGraph(&m_pGraph)) ? E_FAIL : CreateInputSource(input, &m_pSource);
    const HRESULT hrDemux =
        FAILED(hrSource) || !demultiplexer ? S_OK : CreateHostFilter(CLSID_MPEG2Demultiplexer, &m_pDemux);
    if (FAILED(hrSource) || FAILED(hrDemux)) {
        const HRESULT hr = FAILED(hrSource) ? hrSource : hrDemux;
        error = hr == E_ABORT ? shown + ": cannot open: " + std::strerror(EINTR) : shown + ": cannot build the graph";
        // A filter's module that cannot be loaded (the host module missing beside the
        // program, say) is named, with the loader's reason.
        if (hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) || hr == CO_E_ERRORINDLL) {
            const std::string why = GetLastModuleError();
            if (!why.empty()) error += ": " + why;
        }
        return false;
    }

    // The limits that the source keeps itself, before it loads: a live source's wait for
    // its head ends with them too, at half the duration, so that the run has the other half
    // to take in what came.
    SetSourcePacketLimit(m_pSource, limits.packets);
    if (auto* pLive = QueryAs<ILiveSource>(m_pSource, IID_ILiveSource)) {
        pLive->SetLoadDeadline(limits.duration / 2);
        pLive->Release();
    }

    // The source first: it says what the input is.
    auto* pLoad = QueryAs<IFileSourceFilter>(m_pSource, IID_IFileSourceFilter);
    const std::wstring path = WidenUtf8(input);
    const HRESULT hrLoad = pLoad != nullptr ? pLoad->Load(path.c_str(), nullptr) : E_NOINTERFACE;
    if (FAILED(hrLoad)) {
        char text[1024] = "";
        if (auto* pInfo = QueryAs<IFileSourceInfo>(m_pSource, IID_IFileSourceInfo)) {
            pInfo->GetErrorText(text, sizeof text);
            pInfo->Release();
        }
        error = text[0] != '\0' ? std::string(text) : shown + ": cannot open (" + Hex(hrLoad) + ")";
        if (pLoad != nullptr) pLoad->Release();
        return false;
    }
    AM_MEDIA_TYPE type{};
    LPOLESTR name = nullptr;
    if (SUCCEEDED(pLoad->GetCurFile(&name, &type))) {
        m_bTransportStream = type.subtype == MEDIASUBTYPE_MPEG2_TRANSPORT;
        FreeMediaType(type);
        CoTaskMemFree(name);
    }
    pLoad->Release();
#ifdef _WIN32
    // The system's demultiplexer takes transport streams only: a section file goes to the
    // host module's (the one that answers IDemuxStatistics) where the system's was made.
    if (!m_bTransportStream && m_pDemux != nullptr) {
        if (auto* pStatistics = QueryAs<IDemuxStatistics>(m_pDemux, IID_IDemuxStatistics)) {
            pStatistics->Release();
        } else {
            IBaseFilter* pOwn = nullptr;
            if (SUCCEEDED(CoCreateInstanceFromModule(HostModule(), CLSID_MPEG2Demultiplexer, nullptr, IID_IBaseFilter,
                                                     reinterpret_cast<void**>(&pOwn)))) {
                m_pDemux->Release();
                m_pDemux = pOwn;
            }
        }
    }
#endif
    if (auto* pLive = QueryAs<ILiveSource>(m_pSource, IID_ILiveSource)) {
        m_bLive = true;
        pLive->Release();
    }
    if (auto* pInfo = QueryAs<IFileSourceInfo>(m_pSource, IID_IFileSourceInfo)) {
        uint64_t read = 0;
        pInfo->GetProgress(&read, &m_inputSize);
        pInfo->Release();
    }

    return true;
}

bool CAnalyserGraph::OpenToSink(const std::string& input, const SRunLimits& limits, IBaseFilter* pSink,
                                std::string& error) {
    if (!OpenSource(input, limits, false, error)) return false;
    if (FAILED(m_pGraph->AddFilter(m_pSource, L"File Source")) || FAILED(m_pGraph->AddFilter(pSink, L"Sink"))) {
        error = input + ": cannot add the filters to the graph";
        return false;
    }
    m_pSink = pSink;
    m_pSink->AddRef();
    IPin* pOut = FindPin(m_pSource, L"Output");
    IPin* pIn = FindPin(pSink, L"In");
    const HRESULT hr = pOut != nullptr && pIn != nullptr ? m_pGraph->ConnectDirect(pOut, pIn, nullptr) : E_FAIL;
    ReleaseAndClear(pOut);
    ReleaseAndClear(pIn);
    if (FAILED(hr)) {
        error = input + ": cannot connect the source (" + Hex(hr) + ")";
        return false;
    }
    return true;
}

bool CAnalyserGraph::Open(const std::string& input, const SRunLimits& limits, std::string& error) {
    if (!OpenSource(input, limits, true, error)) return false;
    const std::string shown = DisplayName(input);

    // The filter comes from the module, registered or the program's own.
    std::string why;
    HRESULT hr = CreateModuleObject(CLSID_SectionFilter, IID_IBaseFilter, reinterpret_cast<void**>(&m_pFilter), why);
    if (FAILED(hr)) {
        error = input + ": cannot create the section filter (" + why + ")";
        return false;
    }

    if (!DefaultCharacterTableName().empty()) {
        std::wstring wide(DefaultCharacterTableName().begin(), DefaultCharacterTableName().end());
        auto* pTexts = QueryAs<IDefaultCharacterTable>(m_pFilter, IID_IDefaultCharacterTable);
        hr = pTexts != nullptr ? pTexts->SetDefaultCharacterTable(wide.c_str()) : E_NOINTERFACE;
        if (pTexts != nullptr) pTexts->Release();
        if (FAILED(hr)) {
            error = input + ": the section filter does not take the default character table " +
                    DefaultCharacterTableName() + " (" + Hex(hr) + ")";
            return false;
        }
    }

    if (FAILED(m_pGraph->AddFilter(m_pSource, L"File Source")) ||
        FAILED(m_pGraph->AddFilter(m_pDemux, L"MPEG-2 Demultiplexer")) ||
        FAILED(m_pGraph->AddFilter(m_pFilter, L"Kestrival PSIP/SI Filter"))) {
        error = input + ": cannot add the filters to the graph";
        return false;
    }
    IPin* pOut = FindPin(m_pSource, L"Output");
    IPin* pIn = FindPin(m_pDemux, L"Input");
    hr = pOut != nullptr && pIn != nullptr ? m_pGraph->ConnectDirect(pOut, pIn, nullptr) : E_FAIL;
    ReleaseAndClear(pOut);
    ReleaseAndClear(pIn);
    if (FAILED(hr)) {
        error = input + ": the demultiplexer does not take this input (" + Hex(hr) + ")";
        return false;
    }

    auto* pDemux = QueryAs<IMpeg2Demultiplexer>(m_pDemux, IID_IMpeg2Demultiplexer);
    CMediaType sections(&MEDIATYPE_MPEG2_SECTIONS);
    wchar_t pinName[] = L"PSI";
    hr = pDemux != nullptr ? pDemux->CreateOutputPin(&sections, pinName, &m_pSectionPin) : E_NOINTERFACE;
    if (pDemux != nullptr) pDemux->Release();
    IPin* pFilterIn = FindPin(m_pFilter, L"Input");
    if (SUCCEEDED(hr)) hr = pFilterIn != nullptr ? m_pGraph->ConnectDirect(m_pSectionPin, pFilterIn, nullptr) : E_FAIL;
    ReleaseAndClear(pFilterIn);
    if (FAILED(hr)) {
        error = input + ": cannot connect the section filter (" + Hex(hr) + ")";
        return false;
    }

    auto* pMap = QueryAs<IMPEG2PIDMap>(m_pSectionPin, IID_IMPEG2PIDMap);
    std::vector<ULONG> pids(StartingPids().begin(), StartingPids().end());
    hr = pMap != nullptr ? pMap->MapPID(static_cast<ULONG>(pids.size()), pids.data(), MEDIA_MPEG2_PSI) : E_NOINTERFACE;
    if (pMap != nullptr) pMap->Release();
    if (FAILED(hr)) {
        error = input + ": cannot map the starting PIDs (" + Hex(hr) + ")";
        return false;
    }
    return true;
}

bool CAnalyserGraph::AddFilter(IBaseFilter* pFilter, const wchar_t* name, std::string& error) {
    if (m_pGraph == nullptr || FAILED(m_pGraph->AddFilter(pFilter, name))) {
        error = ShortDisplayName(m_input) + ": cannot add a filter to the graph";
        return false;
    }
    return true;
}

// Default limits are both 0, which means no limit, but an interrupt still stops the run.
bool CAnalyserGraph::RunToEnd(FILE* progress, std::string& error) { return RunUntil(SRunLimits{}, progress, error); }

SDemuxStatistics CAnalyserGraph::DemuxStatistics() const {
    // Starts from zeros, which is also what callers get from a demultiplexer without this
    // interface.
    SDemuxStatistics statistics{};
    if (auto* pStatistics = QueryAs<IDemuxStatistics>(m_pDemux, IID_IDemuxStatistics)) {
        pStatistics->GetStatistics(&statistics);
        pStatistics->Release();
    }
    return statistics;
}

uint64_t CAnalyserGraph::PacketsRead() const {
    return m_hooks.packets ? m_hooks.packets() : DemuxStatistics().packetsRead;
}

std::vector<WORD> CAnalyserGraph::MappedPids() const {
    std::vector<WORD> pids;
    auto* pMap = QueryAs<IMPEG2PIDMap>(m_pSectionPin, IID_IMPEG2PIDMap);
    IEnumPIDMap* pEnum = nullptr;
    if (pMap != nullptr && SUCCEEDED(pMap->EnumPIDMap(&pEnum)) && pEnum != nullptr) {
        PID_MAP entry{};
        ULONG fetched = 0;
        while (pEnum->Next(1, &entry, &fetched) == S_OK && fetched == 1) pids.push_back(static_cast<WORD>(entry.ulPID));
        pEnum->Release();
    }
    if (pMap != nullptr) pMap->Release();
    std::sort(pids.begin(), pids.end());
    return pids;
}

namespace {

// The one kind of object that a signal handler may portably write, and volatile so that the
// polling loop reads it afresh.
volatile std::sig_atomic_t g_interrupted = 0;
int g_interruptScopes = 0;  // on the command's thread
#ifdef _WIN32
BOOL WINAPI OnInterrupt(DWORD type) {
    // Returning FALSE passes other events, such as the closing of the console, to the next
    // handler, so they keep their usual effect.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    g_interrupted = 1;
    return TRUE;
}
#else
// Does nothing but set the flag, since very little else is allowed inside a signal handler.
void OnInterrupt(int) { g_interrupted = 1; }
struct sigaction g_beforeScopes {};
#endif

// The basic counts are always shown, and each further group only when one of its counters is not
// zero. One reordered packet alone adds ", 1 reordered, 0 duplicates, 0 RTP restarts". The rate is
// divided by a million: 38400000 is shown as "38.40 Mbit/s".
std::string LiveStatusText(const std::string& input, bool udp, uint64_t bytesRead, const SLiveSourceStatistics& s) {
    char text[512];
    if (!udp) {
        std::snprintf(text, sizeof text, "%s: %llu bytes read", input.c_str(), static_cast<unsigned long long>(bytesRead));
        return text;
    }
    std::snprintf(text, sizeof text, "%s: %llu datagrams, %llu packets, %llu RTP losses, %.2f Mbit/s", input.c_str(),
                  static_cast<unsigned long long>(s.datagrams), static_cast<unsigned long long>(s.packets),
                  static_cast<unsigned long long>(s.rtpLosses), static_cast<double>(s.bitRate) / 1e6);
    std::string line = text;
    if (s.rtpReordered != 0 || s.rtpDuplicates != 0 || s.rtpRestarts != 0) {
        std::snprintf(text, sizeof text, ", %llu reordered, %llu duplicates, %llu RTP restarts",
                      static_cast<unsigned long long>(s.rtpReordered), static_cast<unsigned long long>(s.rtpDuplicates),
                      static_cast<unsigned long long>(s.rtpRestarts));
        line += text;
    }
    if (s.datagramsDropped != 0 || s.packetsDropped != 0) {
        std::snprintf(text, sizeof text, ", %llu datagrams and %llu packets dropped",
                      static_cast<unsigned long long>(s.datagramsDropped),
                      static_cast<unsigned long long>(s.packetsDropped));
        line += text;
    }
    if (s.datagramsTruncated != 0) {
        std::snprintf(text, sizeof text, ", %llu datagrams truncated (%llu bytes lost)",
                      static_cast<unsigned long long>(s.datagramsTruncated),
                      static_cast<unsigned long long>(s.bytesTruncated));
        line += text;
    }
    return line;
}

}  // namespace

#ifdef _WIN32
CInterruptScope::CInterruptScope() {
    // Scopes nest, and only the outermost clears the flag and installs the handler. RunUntil's own
    // scope inside a command's therefore keeps an interrupt that came during Open.
    if (g_interruptScopes++ != 0) return;
    g_interrupted = 0;
    SetConsoleCtrlHandler(OnInterrupt, TRUE);
}

CInterruptScope::~CInterruptScope() {
    if (--g_interruptScopes == 0) SetConsoleCtrlHandler(OnInterrupt, FALSE);
}
#else
CInterruptScope::CInterruptScope() {
    if (g_interruptScopes++ != 0) return;
    g_interrupted = 0;
    // Zeroed flags leave SA_RESTART off, so an open that waits for a FIFO's writer fails with
    // EINTR and CreateInputSource can return E_ABORT.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &g_beforeScopes);
}

CInterruptScope::~CInterruptScope() {
    // The last scope puts back the action that the first one found. The flag is left as it is, so
    // Interrupted can still be asked afterwards.
    if (--g_interruptScopes == 0) ::sigaction(SIGINT, &g_beforeScopes, nullptr);
}
#endif

bool CInterruptScope::Interrupted() { return g_interrupted != 0; }

HRESULT CreateInputSource(const std::string& input, IBaseFilter** ppSource) {
#ifdef _WIN32
    // Files only: the live sources (standard input, UDP) are not built for Windows.
    (void)input;
    return CreateHostFilter(CLSID_FileSource, ppSource);
#else
    if (input == kStandardInputName) return CreateStreamSource(ppSource);
    // rfind from position 0 can match at the very start only, which makes it a test for the
    // prefix.
    if (input.rfind(kUdpScheme, 0) == 0) return CreateUdpSource(ppSource);
    // What is no regular file (a FIFO, a device, a socket, a pipe as /dev/fd/N) gives its
    // bytes once: it is opened here, once, and read as a stream. Opening a FIFO waits for
    // its writer. What cannot be opened goes to the file source, which says why.
    struct stat info {};
    // stat follows symbolic links, so a link to a FIFO counts as one. Directories are left out and
    // go to the file source.
    if (::stat(input.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return CreateStreamSource(ppSource, fd, true);
        // errno must be read before any other call can change it. Other errors fall through to the
        // file source.
        if (errno == EINTR) return E_ABORT;  // an interrupt while waiting for the writer
    }
    return CreateFileSource(ppSource);
#endif
}

// RunUntil uses the answer: on false it watches the demultiplexer's packet count itself.
bool SetSourcePacketLimit(IBaseFilter* pSource, uint64_t packets) {
    auto* pLimit = QueryAs<ISourcePacketLimit>(pSource, IID_ISourcePacketLimit);
    if (pLimit == nullptr) return false;
    pLimit->SetPacketLimit(packets);
    pLimit->Release();
    return true;
}

SLiveSourceStatistics CAnalyserGraph::LiveStatistics() const {
    SLiveSourceStatistics statistics{};
    if (auto* pLive = QueryAs<ILiveSource>(m_pSource, IID_ILiveSource)) {
        pLive->GetLiveStatistics(&statistics);
        pLive->Release();
    }
    return statistics;
}

void CGraphEventLog::Add(LONG code, LONG_PTR param1) {
    // A linear search that keeps the keys in order of first arrival. The limit stops new keys
    // only: once the list is full, those already in it go on counting.
    auto bump = [](std::vector<SCount>& counts, LONG_PTR key, size_t limit) {
        for (SCount& entry : counts)
            if (entry.key == key) {
                ++entry.count;
                return;
            }
        if (counts.size() < limit) counts.push_back({key, 1});
    };
    bump(m_kinds, code, SIZE_MAX);
    // The low 16 bits are the key, so a param1 of 0x00051234 is counted under 0x1234.
    if (code == EC_TABLE_RECEIVED) bump(m_programmes, param1 & 0xFFFF, kMaxProgrammes);
    // A ring indexed by the running total: with 10 events seen, the next goes to slot 10 % 8 = 2
    // and overwrites the oldest.
    m_last[m_total % kLastEvents] = {code, param1};
    ++m_total;
}

uint64_t CGraphEventLog::Count(LONG code) const {
    for (const SCount& entry : m_kinds)
        if (entry.key == code) return entry.count;
    return 0;
}

std::vector<CGraphEventLog::SEvent> CGraphEventLog::Last() const {
    std::vector<SEvent> last;
    // After 11 events this is 3, so the loop reads slots 3 to 7 and then 0 to 2, oldest first.
    // With 8 or fewer it starts at 0.
    const uint64_t first = m_total > kLastEvents ? m_total - kLastEvents : 0;
    for (uint64_t i = first; i < m_total; ++i) last.push_back(m_last[i % kLastEvents]);
    return last;
}

bool OpenAndRun(CAnalyserGraph& graph, const std::string& input, const SRunLimits& limits, FILE* err, bool& ran,
                std::string& error) {
    if (!graph.Open(input, limits, error)) {
        std::fprintf(err, "kestrival: %s\n", error.c_str());
        return false;
    }
    ran = graph.RunUntil(limits, err, error);
    if (ran) error.clear();
    if (graph.StoppedEarly())
        std::fprintf(err, "kestrival: %s: %s, before the end of the input\n", ShortDisplayName(input).c_str(),
                     graph.StopText().c_str());
    return true;
}

std::string CAnalyserGraph::StopText() const {
    char text[160];
    switch (m_end) {
    case ERunEnd::kDuration:
        std::snprintf(text, sizeof text, "stopped after %.1f s (--duration %g)", m_runSeconds, m_limits.duration);
        return text;
    case ERunEnd::kPackets:
        std::snprintf(text, sizeof text, "stopped after %llu packets (--packets %llu)",
                      static_cast<unsigned long long>(PacketsRead()), static_cast<unsigned long long>(m_limits.packets));
        return text;
    case ERunEnd::kInterrupt:
        std::snprintf(text, sizeof text, "stopped by an interrupt after %.1f s", m_runSeconds);
        return text;
    default:
        return std::string();
    }
}

bool CAnalyserGraph::RunUntil(const SRunLimits& limits, FILE* progress, std::string& error) {
    m_end = ERunEnd::kInputEnded;
    m_limits = limits;
    auto* pControl = QueryAs<IMediaControl>(m_pGraph, IID_IMediaControl);
    auto* pEvents = QueryAs<IMediaEvent>(m_pGraph, IID_IMediaEvent);
    auto* pInfo = QueryAs<IFileSourceInfo>(m_pSource, IID_IFileSourceInfo);
    auto* pLive = QueryAs<ILiveSource>(m_pSource, IID_ILiveSource);
    // The source ends its stream at the limit itself, so that it ends on the packet.
    const bool sourceLimits = SetSourcePacketLimit(m_pSource, limits.packets);

    // Within a command's scope already, an interrupt that came while the input was opened
    // stops the run at once.
    const CInterruptScope interrupts;

#ifdef _WIN32
    // The section filter is no renderer to the system's graph, which may then never finish
    // its own EC_COMPLETE: the filter's own is read from the queue instead.
    if (pEvents != nullptr) pEvents->CancelDefaultHandling(EC_COMPLETE);
#endif
    bool ok = pControl != nullptr && pEvents != nullptr && SUCCEEDED(pControl->Run());
    if (!ok) {
        error = ShortDisplayName(m_input) + ": the graph does not run";
        m_end = ERunEnd::kError;
    }
    // A duration counts from the moment the input was opened: waiting for a slow input's
    // first bytes is part of the run.
    const auto start = m_openedAt.value_or(std::chrono::steady_clock::now());
    m_openedAt.reset();
    auto lastShown = start;
    bool shown = false;
    // The limits are looked at on every pass, however fast the events come.
    for (bool ended = !ok; !ended;) {
        LONG code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        bool got = pEvents->GetEvent(&code, &param1, &param2, 100) == S_OK;
#ifdef _WIN32
        // The graph's own choice of clock says nothing of the input; Windows keeps it to
        // itself (its default handling), Wine's graph passes it on.
        if (got && code == EC_CLOCK_CHANGED) {
            pEvents->FreeEventParams(code, param1, param2);
            got = false;
        }
#endif
        if (got) {
            m_events.Add(code, param1);
            pEvents->FreeEventParams(code, param1, param2);
            if (code == EC_COMPLETE) ended = true;
            if (code == EC_ERRORABORT || code == EC_USERABORT) {
                char text[1024] = "";
                if (pInfo != nullptr) pInfo->GetErrorText(text, sizeof text);
                error = text[0] != '\0' ? std::string(text) : ShortDisplayName(m_input) + ": the stream ended in an error";
                ok = false;
                ended = true;
                m_end = ERunEnd::kError;
            }
            if (ended) break;
        }
        const auto now = std::chrono::steady_clock::now();
        const bool timeUp = limits.duration > 0 && now - start >= std::chrono::duration<double>(limits.duration);
        const bool packetsDone = !sourceLimits && limits.packets != 0 && PacketsRead() >= limits.packets;
        if (m_hooks.tick) m_hooks.tick();
        if (CInterruptScope::Interrupted() || timeUp || packetsDone) {
            m_end = CInterruptScope::Interrupted() ? ERunEnd::kInterrupt : timeUp ? ERunEnd::kDuration : ERunEnd::kPackets;
            break;
        }
        // A live input's status line goes to a terminal only: it runs for as long as it is
        // left, and a log would fill with it.
        const bool showLive = progress != nullptr && ::isatty(::fileno(progress)) != 0;
        if (progress != nullptr && pInfo != nullptr && (pLive == nullptr || showLive) &&
            now - start > std::chrono::seconds(1) && now - lastShown >= std::chrono::milliseconds(250)) {
            lastShown = now;
            uint64_t read = 0, total = 0;
            pInfo->GetProgress(&read, &total);
            if (pLive != nullptr) {
                SLiveSourceStatistics statistics{};
                pLive->GetLiveStatistics(&statistics);
                std::string line = LiveStatusText(ShortDisplayName(m_input), IsUdp(), read, statistics);
                if (m_hooks.status) line += m_hooks.status();
                std::fprintf(progress, "\r%s   ", line.c_str());
            } else if (total == 0 || read > total) {
                // No size to count against (a device), or a file that grew.
                std::fprintf(progress, "\r%s: %llu bytes read", ShortDisplayName(m_input).c_str(), static_cast<unsigned long long>(read));
            } else {
                std::fprintf(progress, "\r%s: %3u%% (%llu of %llu bytes)", ShortDisplayName(m_input).c_str(),
                             static_cast<unsigned>(read * 100 / total), static_cast<unsigned long long>(read),
                             static_cast<unsigned long long>(total));
            }
            std::fflush(progress);
            shown = true;
        }
    }
    m_runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (shown) std::fprintf(progress, "\n");
    if (pControl != nullptr) pControl->Stop();
    // A source that ended its stream at the packet limit ended the run there: a live input
    // always, a file when it had more to read.
    if (m_end == ERunEnd::kInputEnded && limits.packets != 0 && m_bTransportStream && PacketsRead() >= limits.packets) {
        uint64_t read = 0, total = 0;
        if (pInfo != nullptr) pInfo->GetProgress(&read, &total);
        if (pLive != nullptr || read < total) m_end = ERunEnd::kPackets;
    }
    if (pLive != nullptr && pInfo != nullptr) {
        uint64_t total = 0;
        pInfo->GetProgress(&m_inputSize, &total);
    }
    if (pLive != nullptr) pLive->Release();
    if (pInfo != nullptr) pInfo->Release();
    if (pEvents != nullptr) pEvents->Release();
    if (pControl != nullptr) pControl->Release();
    return ok;
}
