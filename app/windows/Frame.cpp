#include "app/windows/Frame.h"

#include <windows.h>

#include <olectl.h>

#include <vector>

#include "app/AnalyserGraph.h"
#include "platform/base/Guid.h"
#include "platform/base/Unknown.h"
#include "platform/runtime/FileSource.h"
#include "platform/runtime/WideText.h"

namespace {

// What a looped input without PCRs goes out at: a section file, a stream without PCRs.
constexpr uint64_t kLoopBitRate = 1000000;

// The running graph, read from the frame's thread: the frame's modal loop dispatches the
// thread timer that reads the graph's events, so that nothing else touches the graph.
struct SFrameRun {
    IMediaEvent* pEvents = nullptr;
    IFileSourceInfo* pInfo = nullptr;
    std::string input;
    std::string error;
};
SFrameRun* g_run = nullptr;

void CALLBACK ReadGraphEvents(HWND, UINT, UINT_PTR, DWORD) {
    if (g_run == nullptr || g_run->pEvents == nullptr) return;
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    while (g_run->pEvents->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        g_run->pEvents->FreeEventParams(code, param1, param2);
        if ((code == EC_ERRORABORT || code == EC_USERABORT) && g_run->error.empty()) {
            char text[1024] = "";
            if (g_run->pInfo != nullptr) g_run->pInfo->GetErrorText(text, sizeof text);
            g_run->error = text[0] != '\0' ? std::string(text) : g_run->input + ": the stream ended in an error";
        }
    }
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8X", static_cast<unsigned>(hr));
    return text;
}

// The system's frame creates each page through CoCreateInstance, which knows the registry
// only. A page whose class it cannot get (not registered, or registered to a module that is
// gone) is served for this process by the class factory of the program's own module,
// registered with CoRegisterClassObject for as long as the frame is open. The cookies of
// what was registered, to revoke; false, with the reason, when a page has no class at all.
bool ServeUnregisteredPages(const CAUUID& pages, std::vector<DWORD>& cookies, std::string& error) {
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    for (ULONG i = 0; i < pages.cElems; ++i) {
        IClassFactory* pFactory = nullptr;
        if (SUCCEEDED(CoGetClassObject(pages.pElems[i], CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                       reinterpret_cast<void**>(&pFactory)))) {
            pFactory->Release();
            continue;
        }
        const std::string module = ProgramModule();
        if (getClassObject == nullptr) {
            // Loaded already for the filter; kept loaded while the process runs.
            HMODULE handle = LoadLibraryW(Utf8ToWide(module).c_str());
            if (handle != nullptr)
                getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
                    reinterpret_cast<void*>(GetProcAddress(handle, "DllGetClassObject")));
            if (getClassObject == nullptr) {
                error = module + ": cannot load the module for the filter's pages";
                return false;
            }
        }
        HRESULT hr = getClassObject(pages.pElems[i], IID_IClassFactory, reinterpret_cast<void**>(&pFactory));
        DWORD cookie = 0;
        if (SUCCEEDED(hr)) {
            hr = CoRegisterClassObject(pages.pElems[i], pFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
            pFactory->Release();
        }
        if (FAILED(hr)) {
            error = module + ": cannot serve the filter's page " + GuidToString(pages.pElems[i]) + " (" + Hex(hr) + ")";
            return false;
        }
        cookies.push_back(cookie);
    }
    return true;
}

}  // namespace

int RunFrame(const std::string& input, const SFrameOptions& options, FILE* err) {
    if (input == "-" || input.rfind("udp://", 0) == 0) {
        std::fprintf(err, "kestrival: frame: %s: live inputs (- and udp://) are not built for Windows; give a file\n",
                     input.c_str());
        return 1;
    }
    // The frame and the pages' dialogs are OLE's: the thread is a single-threaded apartment.
    const bool oleEntered = SUCCEEDED(OleInitialize(nullptr));
    int status = 0;
    {
        CAnalyserGraph graph;
        std::string error;
        if (!graph.Open(input, error)) {
            std::fprintf(err, "kestrival: %s\n", error.c_str());
            if (oleEntered) OleUninitialize();
            return 1;
        }
        if (options.loop) {
            if (auto* pPacing = QueryAs<IFileSourcePacing>(graph.Source(), IID_IFileSourcePacing)) {
                SFileSourcePacing pacing;
                pacing.byPcr = true;
                pacing.bitRate = kLoopBitRate;
                pacing.loop = true;
                pPacing->SetPacing(&pacing);
                pPacing->Release();
            }
        }

        SFrameRun run;
        run.input = input;
        auto* pControl = QueryAs<IMediaControl>(graph.Graph(), IID_IMediaControl);
        run.pEvents = QueryAs<IMediaEvent>(graph.Graph(), IID_IMediaEvent);
        run.pInfo = QueryAs<IFileSourceInfo>(graph.Source(), IID_IFileSourceInfo);
        auto* pSpecify = QueryAs<ISpecifyPropertyPages>(graph.Filter(), IID_ISpecifyPropertyPages);
        CAUUID pages{};
        std::vector<DWORD> cookies;
        if (pSpecify == nullptr || FAILED(pSpecify->GetPages(&pages)) || pages.cElems == 0) {
            error = input + ": the filter names no property pages";
        } else if (ServeUnregisteredPages(pages, cookies, error)) {
            // The section filter is no renderer to the system's graph: the end of the input is
            // the filter's own EC_COMPLETE, and the graph keeps running until the frame closes.
            if (run.pEvents != nullptr) run.pEvents->CancelDefaultHandling(EC_COMPLETE);
            const HRESULT hrRun = pControl != nullptr ? pControl->Run() : E_NOINTERFACE;
            if (FAILED(hrRun)) {
                error = input + ": the graph does not run (" + Hex(hrRun) + ")";
            } else {
                // A file played once is read to its end before the frame opens, so that the
                // pages show all of it, as dump does; a looped one plays at its own pace
                // while the frame is open, and a page shows it as it is when activated.
                bool ended = options.loop || run.pEvents == nullptr;
                while (!ended) {
                    LONG code = 0;
                    LONG_PTR param1 = 0, param2 = 0;
                    if (run.pEvents->GetEvent(&code, &param1, &param2, 100) != S_OK) continue;
                    run.pEvents->FreeEventParams(code, param1, param2);
                    ended = code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT;
                    if (code == EC_ERRORABORT || code == EC_USERABORT) {
                        char text[1024] = "";
                        if (run.pInfo != nullptr) run.pInfo->GetErrorText(text, sizeof text);
                        run.error = text[0] != '\0' ? std::string(text) : input + ": the stream ended in an error";
                    }
                }
                g_run = &run;
                const UINT_PTR timer = SetTimer(nullptr, 0, 200, ReadGraphEvents);
                // The caption as a graph editor gives it: the filter's name in the graph.
                FILTER_INFO info{};
                std::wstring caption = L"Kestrival PSIP/SI Filter";
                if (SUCCEEDED(graph.Filter()->QueryFilterInfo(&info))) {
                    if (info.achName[0] != L'\0') caption = info.achName;
                    if (info.pGraph != nullptr) info.pGraph->Release();
                }
                IUnknown* pObject = graph.Filter();
                const HRESULT hrFrame = OleCreatePropertyFrame(nullptr, 0, 0, caption.c_str(), 1, &pObject, pages.cElems,
                                                               pages.pElems, GetUserDefaultLCID(), 0, nullptr);
                if (timer != 0) KillTimer(nullptr, timer);
                ReadGraphEvents(nullptr, 0, 0, 0);
                g_run = nullptr;
                pControl->Stop();
                if (FAILED(hrFrame)) error = input + ": the property frame does not open (" + Hex(hrFrame) + ")";
                else error = run.error;
            }
        }
        for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
        CoTaskMemFree(pages.pElems);
        if (pSpecify != nullptr) pSpecify->Release();
        if (run.pInfo != nullptr) run.pInfo->Release();
        if (run.pEvents != nullptr) run.pEvents->Release();
        if (pControl != nullptr) pControl->Release();
        if (!error.empty()) {
            std::fprintf(err, "kestrival: %s\n", error.c_str());
            status = 1;
        }
    }
    if (oleEntered) OleUninitialize();
    return status;
}
