#include "app/View.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "app/AnalyserGraph.h"
#include "app/Dump.h"
#include "app/Terminal.h"
#include "app/TextOut.h"
#include "atsc/SttSection.h"
#include "dvb/DvbTime.h"
#include "dvb/TdtSection.h"
#include "dvb/TotSection.h"
#include "include/kestrival/StoreInspection.h"
#include "include/kestrival/StoreReadGuard.h"
#include "include/kestrival/TableInfo.h"
#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/LiveSource.h"
#include "platform/runtime/Dialog.h"
#include "platform/runtime/FileSource.h"
#include "platform/runtime/FilterGraph.h"
#include "platform/runtime/PropertyFrame.h"

extern char** environ;

namespace {

template <class T>
void ReleaseAndClear(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

// The characters of a UTF-8 text, one string each.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

char32_t Decode(const std::string& ch) {
    const auto b = static_cast<unsigned char>(ch[0]);
    if (b < 0x80 || ch.size() == 1) return b;
    char32_t code = b & (0xFF >> (ch.size() + 1));
    for (size_t k = 1; k < ch.size(); ++k) code = (code << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
    return code;
}

// Characters that do not take exactly one cell: combining marks, zero-width and format
// characters, and the wide East Asian ranges.
bool IsSingleCell(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F))
        return false;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x1F000)
        return false;
    return true;
}

int Width(const std::string& text) { return static_cast<int>(Characters(text).size()); }

std::string Clip(const std::string& text, int width) {
    if (width <= 0) return std::string();
    std::vector<std::string> chars = Characters(text);
    if (static_cast<int>(chars.size()) <= width) return text;
    std::string out;
    for (int i = 0; i < width; ++i) out += chars[static_cast<size_t>(i)];
    return out;
}

// A control's text for one line: the line breaks that end it (time texts end in one) go.
std::string ControlLine(std::string text) {
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return TerminalText(text);
}

int RoundDiv(long value, long unit) { return unit > 0 ? static_cast<int>((value + unit / 2) / unit) : 0; }

std::string UtcText(int64_t seconds) {
    const auto t = static_cast<time_t>(seconds);
    struct tm parts {};
    if (gmtime_r(&t, &parts) == nullptr) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d UTC", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

constexpr int kStatusRows = 2;  // the key line and the status line

// ---- the player: one process a stream, fed from a FIFO that the file renderer writes --------

class CPlayerFeed {
public:
    ~CPlayerFeed() { Stop(); }

    // Creates the FIFO at path and starts the player reading its standard input.
    bool Start(const std::string& fifo, const std::vector<std::string>& command, std::string& error) {
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            error = fifo + ": cannot create: " + std::strerror(errno);
            return false;
        }
        // Read and write: the renderer's open never waits, and a reader is always there.
        m_fifo = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        int feed[2];
        if (m_fifo < 0 || ::pipe2(feed, O_CLOEXEC) != 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            error = fifo + ": cannot open: " + std::strerror(errno);
            return false;
        }
        m_feed = feed[1];
        ::fcntl(m_feed, F_SETFL, O_NONBLOCK);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int result = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(feed[0]);
        if (result != 0) {
            m_pid = -1;
            error = command[0] + ": cannot start: " + std::strerror(result);
            return false;
        }
        m_thread = std::thread([this] { Relay(); });
        return true;
    }

    // From now on what arrives is thrown away, so that no writer waits on the player.
    void Drain() {
        m_draining = true;
        Wake();
    }

    // Ends the feed: the player sees the end of its input and gets a moment to leave.
    void Stop() {
        Drain();
        m_quit = true;
        Wake();
        if (m_thread.joinable()) m_thread.join();
        for (int* fd : {&m_fifo, &m_feed, &m_wake[0], &m_wake[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        if (m_pid > 0) {
            int status = 0;
            bool gone = false;
            for (int i = 0; i < 20 && !gone; ++i) {
                gone = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
                if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            if (!gone) {
                ::kill(m_pid, SIGTERM);
                ::waitpid(m_pid, &status, 0);
            }
            m_pid = -1;
        }
    }

private:
    void Wake() {
        if (m_wake[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
        }
    }

    void Relay() {
        std::vector<char> buffer(64 * 1024);
        size_t pending = 0, sent = 0;
        while (!m_quit.load()) {
            const bool wantOut = pending > sent && !m_draining.load() && m_feed >= 0;
            pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {m_fifo, static_cast<short>(wantOut ? 0 : POLLIN), 0},
                             {m_feed, static_cast<short>(wantOut ? POLLOUT : 0), 0}};
            if (::poll(fds, 3, 500) < 0 && errno != EINTR) return;
            if ((fds[0].revents & POLLIN) != 0) {
                char bytes[16];
                while (::read(m_wake[0], bytes, sizeof bytes) > 0) {
                }
            }
            if (m_draining.load()) pending = sent = 0;
            if (pending == sent && (fds[1].revents & POLLIN) != 0) {
                const ssize_t n = ::read(m_fifo, buffer.data(), buffer.size());
                if (n > 0 && !m_draining.load()) {
                    pending = static_cast<size_t>(n);
                    sent = 0;
                }
            }
            if (pending > sent && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
                const ssize_t n = ::write(m_feed, buffer.data() + sent, pending - sent);
                if (n > 0) sent += static_cast<size_t>(n);
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    // The player has gone: what follows is thrown away.
                    ::close(m_feed);
                    m_feed = -1;
                    m_draining = true;
                }
            }
        }
    }

    pid_t m_pid = -1;
    int m_fifo = -1;
    int m_feed = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_draining{false};
    std::atomic<bool> m_quit{false};
};

}  // namespace

std::string TerminalText(const std::string& text) {
    std::string out;
    for (const std::string& ch : Characters(PrintableText(text))) out += IsSingleCell(Decode(ch)) ? ch : "?";
    return out;
}

// ---- the screen ---------------------------------------------------------------------------

SScreen::SScreen(int w, int h) : width(std::max(w, 0)), height(std::max(h, 0)) {
    cells.assign(static_cast<size_t>(height), std::vector<SCell>(static_cast<size_t>(width)));
}

void SScreen::Put(int row, int col, const std::string& text, unsigned attr, int clipLeft, int clipRight) {
    if (row < 0 || row >= height) return;
    if (clipRight < 0 || clipRight > width) clipRight = width;
    clipLeft = std::max(clipLeft, 0);
    for (const std::string& ch : Characters(text)) {
        if (col >= clipRight) break;
        if (col >= clipLeft) cells[static_cast<size_t>(row)][static_cast<size_t>(col)] = {ch, attr};
        ++col;
    }
}

void SScreen::Fill(int row, int col, int count, unsigned attr, int clipLeft, int clipRight) {
    Put(row, col, std::string(static_cast<size_t>(std::max(count, 0)), ' '), attr, clipLeft, clipRight);
}

std::vector<std::string> SScreen::Lines() const {
    std::vector<std::string> lines;
    for (const auto& row : cells) {
        std::string line;
        for (const SCell& cell : row) line += cell.ch;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string SScreen::Text() const {
    std::string text;
    for (const std::string& line : Lines()) text += line + "\n";
    return text;
}

// ---- the viewer ----------------------------------------------------------------------------

struct CViewer::SImpl {
    struct SControl {
        HWND hwnd;
        ControlKind kind;
        int top, left, bottom, right;  // cells of the page
        bool focusable;
    };
    struct SHit {
        int row, left, right;  // screen cells
        int page;              // a tab, or -1
        HWND hwnd;             // a control, or null
        int top = 0;           // the control's first screen row
    };

    CAnalyserGraph graph;
    CComPageCreator pages;
    IFilterGraph* pGraph = nullptr;
    IMediaControl* pControl = nullptr;
    IMediaEvent* pEvents = nullptr;
    IFileSourceInfo* pSourceInfo = nullptr;
    IFileSourcePacing* pPacing = nullptr;
    ILiveSource* pLive = nullptr;
    IStoreInspection* pStore = nullptr;
    IPsiTableInfo* pTables = nullptr;
    std::vector<std::unique_ptr<CPlayerFeed>> players;
    std::string playerDir;
    std::string viewDir;

    bool open = false;
    bool ended = false;
    std::string error;

    HWND focus = nullptr;
    bool followFocus = true;
    int scrollRow = 0, scrollCol = 0;
    std::map<HWND, int> listTop;
    size_t seenBoxes = 0;
    std::vector<std::string> messages;  // message boxes still to be acknowledged
    std::vector<SHit> hits;
    int pageTop = 0, pageRows = 0;

    std::vector<SControl> Controls(HWND hDlg) const {
        std::vector<SControl> controls;
        if (hDlg == nullptr) return controls;
        RECT units{0, 0, 4, 8};
        MapDialogRect(hDlg, &units);
        RECT origin{};
        GetWindowRect(hDlg, &origin);
        for (HWND hwnd : GetChildWindows(hDlg)) {
            if (!IsWindowVisible(hwnd)) continue;
            RECT r{};
            GetWindowRect(hwnd, &r);
            r = RECT{r.left - origin.left, r.top - origin.top, r.right - origin.left, r.bottom - origin.top};
            SControl c{hwnd, GetControlKind(hwnd), RoundDiv(r.top, units.bottom), RoundDiv(r.left, units.right),
                       RoundDiv(r.bottom, units.bottom), RoundDiv(r.right, units.right), false};
            if (c.kind != ControlKind::ListView && c.kind != ControlKind::GroupBox &&
                r.bottom - r.top < 2 * units.bottom) {
                // A one-line control takes the row of its middle, so that a label and the
                // field beside it, a few units apart in height, share a row.
                c.top = static_cast<int>(((r.top + r.bottom) / 2) / std::max<LONG>(units.bottom, 1));
                c.bottom = c.top + 1;
            }
            c.right = std::max(c.right, c.left + 1);
            const DWORD style = GetControlStyle(hwnd);
            c.focusable = IsWindowEnabled(hwnd) &&
                          (c.kind == ControlKind::ListView || c.kind == ControlKind::PushButton ||
                           (c.kind == ControlKind::Edit && (style & ES_READONLY) == 0));
            controls.push_back(c);
        }
        return controls;
    }

    std::vector<HWND> Focusable(HWND hDlg) const {
        std::vector<HWND> order;
        for (const SControl& c : Controls(hDlg))
            if (c.focusable) order.push_back(c.hwnd);
        return order;
    }

    void CollectMessages() {
        const std::vector<MessageBoxRecord> boxes = GetMessageBoxes();
        for (size_t i = seenBoxes; i < boxes.size(); ++i) {
            std::string text = boxes[i].caption.empty() ? std::string() : boxes[i].caption + ": ";
            messages.push_back(text + boxes[i].text);
        }
        seenBoxes = boxes.size();
    }

    // Keeps the list's focused row among its shown rows.
    void ShowFocusedRow(HWND hList, int visible) {
        const int row = GetListViewFocusedRow(hList);
        if (row < 0 || visible <= 0) return;
        int& top = listTop[hList];
        if (row < top) top = row;
        if (row >= top + visible) top = row - visible + 1;
    }

    int ListVisibleRows(HWND hList, HWND hDlg) const {
        for (const SControl& c : Controls(hDlg))
            if (c.hwnd == hList) return std::max(c.bottom - c.top - 1, 1);
        return 1;
    }
};

CViewer::CViewer() : m_impl(std::make_unique<SImpl>()) {}

CViewer::~CViewer() { Close(); }

bool CViewer::Open(const std::string& input, const SViewOptions& options, std::string& error) {
    SImpl& s = *m_impl;
    m_options = options;
    if (!s.graph.Open(input, error)) return false;

    FILTER_INFO info{};
    if (FAILED(s.graph.Filter()->QueryFilterInfo(&info)) || info.pGraph == nullptr) {
        error = input + ": the filter is not in a graph";
        return false;
    }
    s.pGraph = info.pGraph;
    s.pControl = QueryAs<IMediaControl>(s.pGraph, IID_IMediaControl);
    s.pEvents = QueryAs<IMediaEvent>(s.pGraph, IID_IMediaEvent);
    IBaseFilter* pSource = nullptr;
    if (SUCCEEDED(s.pGraph->FindFilterByName(L"File Source", &pSource)) && pSource != nullptr) {
        s.pSourceInfo = QueryAs<IFileSourceInfo>(pSource, IID_IFileSourceInfo);
        s.pPacing = QueryAs<IFileSourcePacing>(pSource, IID_IFileSourcePacing);
        s.pLive = QueryAs<ILiveSource>(pSource, IID_ILiveSource);
        pSource->Release();
    }
    s.pStore = QueryAs<IStoreInspection>(s.graph.Filter(), IID_IStoreInspection);
    s.pTables = QueryAs<IPsiTableInfo>(s.graph.Filter(), IID_IPsiTableInfo);
    if (s.pControl == nullptr || s.pEvents == nullptr) {
        error = input + ": the graph cannot be run";
        return false;
    }
    if (s.pPacing != nullptr) {
        SFileSourcePacing pacing;
        pacing.byPcr = !options.fast;
        pacing.bitRate = options.fast ? 0 : options.rate;
        pacing.loop = options.loop;
        s.pPacing->SetPacing(&pacing);
    }

    // Where a viewing goes: files in the view folder, or FIFOs that feed the players.
    s.viewDir = options.viewDir.empty() ? std::string(".") : options.viewDir;
    if (!options.player.empty()) {
        std::string base = std::filesystem::temp_directory_path().string() + "/kestrival-view-XXXXXX";
        std::vector<char> templ(base.begin(), base.end());
        templ.push_back('\0');
        if (::mkdtemp(templ.data()) == nullptr) {
            error = std::string("cannot create a folder for the player's streams: ") + std::strerror(errno);
            return false;
        }
        s.playerDir = templ.data();
        s.viewDir = s.playerDir;
        for (const char* name : {"video.es", "audio.es"}) {
            s.players.push_back(std::make_unique<CPlayerFeed>());
            if (!s.players.back()->Start(s.playerDir + "/" + name, options.player, error)) return false;
        }
    } else {
        std::error_code ignored;
        if (!std::filesystem::is_directory(s.viewDir, ignored)) {
            error = s.viewDir + ": not a folder (--view-dir)";
            return false;
        }
    }
    SetGraphRenderDirectory(s.pGraph, s.viewDir);

    // The pages come from the module through COM, as the filter names them.
    m_frame = std::make_unique<CPropertyFrame>(&s.pages);
    const HRESULT hr = m_frame->Open(s.graph.Filter(), "Kestrival PSIP/SI Filter Properties");
    if (FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "the filter's pages cannot be opened: 0x%.8X", static_cast<unsigned>(hr));
        error = text;
        return false;
    }
    if (const std::string noPages = NoPagesError(*m_frame, &s.pages); !noPages.empty()) {
        error = noPages;
        return false;
    }
    s.open = true;
    s.seenBoxes = GetMessageBoxes().size();
    s.focus = nullptr;
    const std::vector<HWND> order = s.Focusable(m_frame->ActivePageDialog());
    if (!order.empty()) s.focus = order.front();
    return true;
}

bool CViewer::Start(std::string& error) {
    SImpl& s = *m_impl;
    if (s.pControl == nullptr || FAILED(s.pControl->Run())) {
        error = s.graph.Input() + ": the graph does not run";
        return false;
    }
    return true;
}

void CViewer::Close() {
    SImpl& s = *m_impl;
    for (auto& player : s.players) player->Drain();
    if (s.pControl != nullptr) s.pControl->Stop();
    if (m_frame != nullptr) {
        m_frame->Close();
        m_frame.reset();
    }
    s.open = false;
    for (auto& player : s.players) player->Stop();
    s.players.clear();
    if (!s.playerDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(s.playerDir, ignored);
        s.playerDir.clear();
    }
    ReleaseAndClear(s.pTables);
    ReleaseAndClear(s.pStore);
    ReleaseAndClear(s.pPacing);
    ReleaseAndClear(s.pLive);
    ReleaseAndClear(s.pSourceInfo);
    ReleaseAndClear(s.pEvents);
    ReleaseAndClear(s.pControl);
    ReleaseAndClear(s.pGraph);
}

bool CViewer::ShowPage(size_t index) {
    SImpl& s = *m_impl;
    if (m_frame == nullptr || index >= m_frame->PageCount() || m_frame->Pages()[index].pPage == nullptr) return false;
    const HRESULT hr = m_frame->ShowPage(index);
    s.listTop.clear();
    s.scrollRow = s.scrollCol = 0;
    s.followFocus = true;
    const std::vector<HWND> order = s.Focusable(m_frame->ActivePageDialog());
    s.focus = order.empty() ? nullptr : order.front();
    s.CollectMessages();
    return SUCCEEDED(hr);
}

HWND CViewer::Focus() const {
    const SImpl& s = *m_impl;
    if (m_frame == nullptr) return nullptr;
    const std::vector<HWND> order = s.Focusable(m_frame->ActivePageDialog());
    return std::find(order.begin(), order.end(), s.focus) != order.end() ? s.focus : nullptr;
}

bool CViewer::SetFocus(HWND hwnd) {
    SImpl& s = *m_impl;
    if (m_frame == nullptr) return false;
    const std::vector<HWND> order = s.Focusable(m_frame->ActivePageDialog());
    if (std::find(order.begin(), order.end(), hwnd) == order.end()) return false;
    s.focus = hwnd;
    s.followFocus = true;
    return true;
}

std::string CViewer::ShownMessage() const { return m_impl->messages.empty() ? std::string() : m_impl->messages.front(); }

bool CViewer::HandleKey(int key) {
    SImpl& s = *m_impl;
    if (!s.messages.empty()) {
        if (key == kKeyEnter || key == kKeyEscape || key == ' ' || key == 'q' || key == 'Q')
            s.messages.erase(s.messages.begin());
        return true;
    }
    if (key == 'q' || key == 'Q' || key == kKeyEscape || key == 3 /* Ctrl-C */) return false;
    if (m_frame == nullptr) return true;
    if (key == kKeyResize) {
        s.followFocus = true;
        return true;
    }

    // Pages: Left and Right step through them, F1 to F12 go straight to one.
    const int pageCount = static_cast<int>(m_frame->PageCount());
    if (key == kKeyLeft || key == kKeyRight) {
        const int step = key == kKeyLeft ? -1 : 1;
        for (int n = 1; n <= pageCount; ++n) {
            const int index = ((m_frame->ActivePage() + step * n) % pageCount + pageCount) % pageCount;
            if (m_frame->Pages()[static_cast<size_t>(index)].pPage != nullptr) {
                ShowPage(static_cast<size_t>(index));
                break;
            }
        }
        return true;
    }
    if (key >= kKeyF1 && key < kKeyF1 + 12) {
        ShowPage(static_cast<size_t>(key - kKeyF1));
        return true;
    }

    HWND hDlg = m_frame->ActivePageDialog();
    const std::vector<HWND> order = s.Focusable(hDlg);
    if (key == kKeyTab || key == kKeyBackTab) {
        if (order.empty()) return true;
        auto it = std::find(order.begin(), order.end(), s.focus);
        int index = it == order.end() ? -1 : static_cast<int>(it - order.begin());
        const int n = static_cast<int>(order.size());
        index = key == kKeyTab ? (index + 1) % n : (index <= 0 ? n - 1 : index - 1);
        s.focus = order[static_cast<size_t>(index)];
        s.followFocus = true;
        return true;
    }

    HWND focus = Focus();
    if (focus == nullptr) return true;
    switch (GetControlKind(focus)) {
    case ControlKind::ListView: {
        UINT vk = 0;
        switch (key) {
        case kKeyUp: vk = VK_UP; break;
        case kKeyDown: vk = VK_DOWN; break;
        case kKeyHome: vk = VK_HOME; break;
        case kKeyEnd: vk = VK_END; break;
        case kKeyPageUp: vk = VK_PRIOR; break;
        case kKeyPageDown: vk = VK_NEXT; break;
        case ' ': vk = VK_SPACE; break;
        default: break;
        }
        if (vk != 0) {
            PressListKey(focus, vk);
            if (IsWindow(focus)) s.ShowFocusedRow(focus, s.ListVisibleRows(focus, hDlg));
        }
        break;
    }
    case ControlKind::Edit:
        if (key >= '0' && key <= '9') TypeText(focus, std::string(1, static_cast<char>(key)));
        if (key == kKeyBackspace) TypeText(focus, "\b");
        break;
    case ControlKind::PushButton:
        if (key == kKeyEnter || key == ' ') ClickButton(focus);
        break;
    default:
        break;
    }
    s.CollectMessages();
    return true;
}

void CViewer::HandleMouse(int row, int col, EMouseAction action) {
    SImpl& s = *m_impl;
    if (m_frame == nullptr) return;
    if (!s.messages.empty()) {
        if (action == EMouseAction::Click) s.messages.erase(s.messages.begin());
        return;
    }
    const SImpl::SHit* hit = nullptr;
    for (const SImpl::SHit& h : s.hits)
        if (row == h.row && col >= h.left && col < h.right) hit = &h;
    if (action != EMouseAction::Click) {
        const int step = action == EMouseAction::WheelUp ? -3 : 3;
        if (hit != nullptr && hit->hwnd != nullptr && GetControlKind(hit->hwnd) == ControlKind::ListView) {
            int& top = s.listTop[hit->hwnd];
            top = std::max(0, top + step);
        } else if (row >= s.pageTop && row < s.pageTop + s.pageRows) {
            s.scrollRow = std::max(0, s.scrollRow + step);
            s.followFocus = false;
        }
        return;
    }
    if (hit == nullptr) return;
    if (hit->page >= 0) {
        ShowPage(static_cast<size_t>(hit->page));
        return;
    }
    HWND hwnd = hit->hwnd;
    if (hwnd == nullptr) return;
    const ControlKind kind = GetControlKind(hwnd);
    SetFocus(hwnd);
    s.followFocus = false;
    if (kind == ControlKind::PushButton) {
        ClickButton(hwnd);
    } else if (kind == ControlKind::ListView) {
        const int line = row - hit->top;
        if (line >= 1) {
            const int index = s.listTop[hwnd] + line - 1;
            // The column under the pointer, from the columns' widths.
            int x = col - hit->left, column = 0, at = 0;
            const std::vector<ListViewColumnInfo> columns = GetListViewColumns(hwnd);
            for (size_t c = 0; c < columns.size(); ++c) {
                const int width = std::max(columns[c].width / 6, 1);
                if (x >= at && x < at + width) column = static_cast<int>(c);
                at += width;
            }
            ClickListRow(hwnd, index, column);
        }
    }
    s.CollectMessages();
}

void CViewer::Poll() {
    SImpl& s = *m_impl;
    if (s.pEvents != nullptr) {
        LONG code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        while (s.pEvents->GetEvent(&code, &param1, &param2, 0) == S_OK) {
            s.pEvents->FreeEventParams(code, param1, param2);
            if (code == EC_COMPLETE) s.ended = true;
            if (code == EC_ERRORABORT || code == EC_USERABORT) {
                char text[1024] = "";
                if (s.pSourceInfo != nullptr) s.pSourceInfo->GetErrorText(text, sizeof text);
                s.error = text[0] != '\0' ? std::string(text) : "the stream ended in an error";
                s.ended = true;
            }
        }
    }
    s.CollectMessages();
}

SViewStatus CViewer::Status() const {
    const SImpl& s = *m_impl;
    SViewStatus status;
    if (s.pSourceInfo != nullptr) s.pSourceInfo->GetProgress(&status.bytesRead, &status.bytesTotal);
    if (s.pPacing != nullptr) s.pPacing->GetLoopCount(&status.loops);
    SLiveSourceStatistics live{};
    if (s.pLive != nullptr && SUCCEEDED(s.pLive->GetLiveStatistics(&live))) {
        status.live = true;
        status.datagrams = live.datagrams;
        status.losses = live.rtpLosses + live.packetsDropped;
        status.bitRate = live.bitRate;
    }
    status.packetSize = s.graph.DemuxStatistics().packetSize;
    if (s.pStore != nullptr) {
        SIntakeStatistics intake{};
        s.pStore->GetIntakeStatistics(&intake);
        status.sectionsReceived = intake.stored + intake.repeats + intake.consumed + intake.dropped + intake.refused;
        status.sectionsStored = intake.stored;
        status.sectionsRefused = intake.refused;
    }
    if (s.pTables != nullptr) {
        CStoreReadGuard guard(s.pTables);
        int64_t newest = INT64_MIN;
        for (WORD tableId : {0x70, 0x73, 0xCD}) {
            void* pList = nullptr;
            if (FAILED(s.pTables->GetTable(tableId, &pList)) || pList == nullptr) continue;
            for (const CSection* section : *static_cast<const CSectionVector*>(pList)) {
                int64_t seconds = INT64_MIN;
                if (tableId == 0x70) {
                    auto* tdt = static_cast<const CTdtSection*>(section);
                    seconds = MjdUtcSeconds(tdt->GetUtcTimeMjd(), tdt->GetUtcTimeBcd());
                } else if (tableId == 0x73) {
                    auto* tot = static_cast<const CTotSection*>(section);
                    seconds = MjdUtcSeconds(tot->GetUtcTimeMjd(), tot->GetUtcTimeBcd());
                } else {
                    auto* stt = static_cast<const CSttSection*>(section);
                    seconds = stt->GetUtcSeconds();
                }
                newest = std::max(newest, seconds);
            }
        }
        if (newest != INT64_MIN) status.streamTime = UtcText(newest);
    }
    status.ended = s.ended;
    status.error = s.error;
    return status;
}

SScreen CViewer::Render(int width, int height) {
    SImpl& s = *m_impl;
    SScreen screen(width, height);
    s.hits.clear();
    if (m_frame == nullptr || width <= 0 || height <= 0) return screen;

    // The tab row: every page's title, on as many lines as it takes.
    int row = 0, col = 0;
    for (size_t i = 0; i < m_frame->PageCount(); ++i) {
        const PropertyFramePage& page = m_frame->Pages()[i];
        const bool active = static_cast<int>(i) == m_frame->ActivePage();
        const std::string title = (active ? "[" : " ") + TerminalText(page.title) + (active ? "]" : " ");
        const int w = Width(title);
        if (col > 0 && col + w + 1 > width) {
            ++row;
            col = 0;
        }
        if (col > 0) screen.Put(row, col++, "|", kAttrDim);
        unsigned attr = active ? (kAttrReverse | kAttrBold) : 0;
        if (page.pPage == nullptr) attr = kAttrDim;
        screen.Put(row, col, title, attr);
        s.hits.push_back({row, col, col + w, page.pPage != nullptr ? static_cast<int>(i) : -1, nullptr});
        col += w;
    }
    ++row;
    for (int c = 0; c < width; ++c) screen.Put(row, c, "-", kAttrDim);
    s.pageTop = row + 1;
    s.pageRows = std::max(height - s.pageTop - kStatusRows, 0);

    // The page, drawn from its dialog, scrolled when the terminal is smaller.
    HWND hDlg = m_frame->ActivePageDialog();
    const std::vector<SImpl::SControl> controls = s.Controls(hDlg);
    RECT client{};
    RECT units{0, 0, 4, 8};
    if (hDlg != nullptr) {
        GetClientRect(hDlg, &client);
        MapDialogRect(hDlg, &units);
    }
    const int pageHeight = RoundDiv(client.bottom, units.bottom);
    const int pageWidth = RoundDiv(client.right, units.right);
    HWND focus = Focus();
    if (s.followFocus && focus != nullptr) {
        for (const SImpl::SControl& c : controls) {
            if (c.hwnd != focus) continue;
            if (c.top < s.scrollRow) s.scrollRow = c.top;
            if (c.bottom > s.scrollRow + s.pageRows) s.scrollRow = std::max(c.bottom - s.pageRows, 0);
            if (c.top < s.scrollRow) s.scrollRow = c.top;
            if (c.left < s.scrollCol) s.scrollCol = c.left;
            if (c.right > s.scrollCol + width) s.scrollCol = std::max(c.right - width, 0);
            if (c.left < s.scrollCol) s.scrollCol = c.left;
        }
        s.followFocus = false;
    }
    s.scrollRow = std::clamp(s.scrollRow, 0, std::max(pageHeight - s.pageRows, 0));
    s.scrollCol = std::clamp(s.scrollCol, 0, std::max(pageWidth - width, 0));

    const int clipTop = s.pageTop, clipBottom = s.pageTop + s.pageRows;
    auto screenRow = [&](int pageRow) { return pageRow - s.scrollRow + s.pageTop; };
    auto screenCol = [&](int pageCol) { return pageCol - s.scrollCol; };
    auto put = [&](int pageRow, int pageCol, const std::string& text, unsigned attr, int left, int right) {
        const int r = screenRow(pageRow);
        if (r < clipTop || r >= clipBottom) return;
        screen.Put(r, screenCol(pageCol), text, attr, screenCol(left), screenCol(right));
    };
    auto hit = [&](int pageRow, int left, int right, HWND hwnd, int top) {
        const int r = screenRow(pageRow);
        if (r < clipTop || r >= clipBottom) return;
        s.hits.push_back({r, std::max(screenCol(left), 0), std::min(screenCol(right), width), -1, hwnd, screenRow(top)});
    };

    // The room a one-line text may take: from its left edge to the next control on its rows
    // (or the page's edge), moving left into free cells when that is not enough.
    auto room = [&](const SImpl::SControl& c, int length, int& left, int& right) {
        int limitLeft = 0, limitRight = std::max(pageWidth, c.right);
        for (const SImpl::SControl& o : controls) {
            if (o.hwnd == c.hwnd || o.bottom <= c.top || o.top >= c.bottom) continue;
            if (o.kind == ControlKind::GroupBox) {
                // A group box around the text keeps it inside its frame.
                if (o.top <= c.top && o.bottom >= c.bottom && o.left <= c.left && o.right >= c.right) {
                    limitLeft = std::max(limitLeft, std::min(o.left + 1, c.left));
                    limitRight = std::min(limitRight, std::max(o.right - 1, c.right));
                }
                continue;
            }
            if (o.left >= c.right && o.left - 1 < limitRight) limitRight = std::max(o.left - 1, c.right);
            if (o.right <= c.left && o.right + 1 > limitLeft) limitLeft = std::min(o.right + 1, c.left);
        }
        left = c.left;
        right = limitRight;
        if (length > right - left) left = std::max(limitLeft, right - length);
    };

    for (const SImpl::SControl& c : controls) {
        const bool focused = c.hwnd == focus;
        switch (c.kind) {
        case ControlKind::Static: {
            const std::string text = GetControlText(c.hwnd);
            if (c.bottom - c.top >= 2) {
                // A tall text: its lines, wrapped to its width.
                int line = c.top;
                size_t start = 0;
                while (start <= text.size() && line < c.bottom) {
                    size_t end = text.find('\n', start);
                    if (end == std::string::npos) end = text.size();
                    std::vector<std::string> chars = Characters(ControlLine(text.substr(start, end - start)));
                    const int w = c.right - c.left;
                    for (size_t at = 0; line < c.bottom && (at < chars.size() || at == 0); at += static_cast<size_t>(w)) {
                        std::string piece;
                        for (size_t k = at; k < chars.size() && k < at + static_cast<size_t>(w); ++k) piece += chars[k];
                        put(line++, c.left, piece, 0, c.left, c.right);
                        if (chars.empty()) break;
                    }
                    start = end + 1;
                }
            } else {
                const std::string line = ControlLine(text);
                int left = 0, right = 0;
                room(c, Width(line), left, right);
                put(c.top, left, line, 0, left, right);
            }
            break;
        }
        case ControlKind::Edit: {
            const std::string text = ControlLine(GetControlText(c.hwnd));
            const int w = c.right - c.left;
            const std::vector<std::string> chars = Characters(text);
            std::string shown;
            for (size_t k = chars.size() > static_cast<size_t>(w - 1) ? chars.size() - static_cast<size_t>(w - 1) : 0;
                 k < chars.size(); ++k)
                shown += chars[k];
            const unsigned attr = focused ? kAttrReverse : kAttrUnderline;
            put(c.top, c.left, std::string(static_cast<size_t>(w), ' '), attr, c.left, c.right);
            put(c.top, c.left, shown, attr, c.left, c.right);
            hit(c.top, c.left, c.right, c.hwnd, c.top);
            break;
        }
        case ControlKind::PushButton: {
            const std::string text = ControlLine(GetControlText(c.hwnd));
            const int length = Width(text);
            int left = c.left, right = c.right;
            if (length > right - left) room(c, length, left, right);
            const int w = right - left;
            const int pad = std::max((w - length) / 2, 0);
            const unsigned attr = focused ? (kAttrReverse | kAttrBold | kAttrUnderline) : kAttrReverse;
            put(c.top, left, std::string(static_cast<size_t>(w), ' '), attr, left, right);
            put(c.top, left + pad, text, attr, left, right);
            hit(c.top, left, right, c.hwnd, c.top);
            break;
        }
        case ControlKind::GroupBox: {
            const int w = c.right - c.left;
            std::string edge = "+" + std::string(static_cast<size_t>(std::max(w - 2, 0)), '-') + "+";
            put(c.top, c.left, edge, kAttrDim, c.left, c.right);
            put(c.bottom - 1, c.left, edge, kAttrDim, c.left, c.right);
            for (int r = c.top + 1; r < c.bottom - 1; ++r) {
                put(r, c.left, "|", kAttrDim, c.left, c.right);
                put(r, c.right - 1, "|", kAttrDim, c.left, c.right);
            }
            put(c.top, c.left + 1, ControlLine(GetControlText(c.hwnd)), 0, c.left, c.right);
            break;
        }
        case ControlKind::ListView: {
            const std::vector<ListViewColumnInfo> columns = GetListViewColumns(c.hwnd);
            const std::vector<std::vector<std::string>> rows = GetListViewRows(c.hwnd);
            const int visible = std::max(c.bottom - c.top - 1, 1);
            int& top = s.listTop[c.hwnd];
            top = std::clamp(top, 0, std::max(static_cast<int>(rows.size()) - visible, 0));
            const unsigned headerAttr = focused ? (kAttrReverse | kAttrBold) : (kAttrUnderline | kAttrBold);
            put(c.top, c.left, std::string(static_cast<size_t>(c.right - c.left), ' '), headerAttr, c.left, c.right);
            int x = c.left;
            for (const ListViewColumnInfo& column : columns) {
                const int w = std::max(column.width / 6, 1);
                put(c.top, x, Clip(TerminalText(column.text), w - 1), headerAttr, c.left, c.right);
                x += w;
            }
            if (static_cast<int>(rows.size()) > visible) {
                const std::string where = " " + std::to_string(top + 1) + "-" +
                                          std::to_string(std::min(top + visible, static_cast<int>(rows.size()))) + "/" +
                                          std::to_string(rows.size()) + " ";
                put(c.top, c.right - Width(where), where, headerAttr, c.left, c.right);
            }
            hit(c.top, c.left, c.right, c.hwnd, c.top);
            const int focusedRow = GetListViewFocusedRow(c.hwnd);
            for (int line = 0; line < visible; ++line) {
                const int index = top + line;
                hit(c.top + 1 + line, c.left, c.right, c.hwnd, c.top);
                if (index >= static_cast<int>(rows.size())) continue;
                unsigned attr = (GetListViewItemState(c.hwnd, index) & LVIS_SELECTED) != 0 ? kAttrReverse : 0;
                if (focused && index == focusedRow) attr |= kAttrBold | kAttrUnderline;
                put(c.top + 1 + line, c.left, std::string(static_cast<size_t>(c.right - c.left), ' '), attr, c.left,
                    c.right);
                x = c.left;
                const auto& cells = rows[static_cast<size_t>(index)];
                for (size_t k = 0; k < columns.size() && k < cells.size(); ++k) {
                    const int w = std::max(columns[k].width / 6, 1);
                    put(c.top + 1 + line, x, Clip(ControlLine(cells[k]), w - 1), attr, c.left, c.right);
                    x += w;
                }
            }
            break;
        }
        default:
            break;
        }
    }

    // A message box over the page until it is acknowledged.
    if (!s.messages.empty()) {
        const std::string text = TerminalText(s.messages.front());
        const int w = std::min(std::max(Width(text) + 4, 20), width);
        const int left = std::max((width - w) / 2, 0);
        const int r = s.pageTop + std::max(s.pageRows / 2 - 2, 0);
        screen.Put(r, left, "+" + std::string(static_cast<size_t>(std::max(w - 2, 0)), '-') + "+", kAttrBold);
        screen.Fill(r + 1, left, w, kAttrReverse);
        screen.Put(r + 1, left + 2, Clip(text, w - 4), kAttrReverse);
        screen.Fill(r + 2, left, w, kAttrReverse);
        screen.Put(r + 2, left + (w - 6) / 2, "[ OK ]", kAttrReverse | kAttrBold);
        screen.Put(r + 3, left, "+" + std::string(static_cast<size_t>(std::max(w - 2, 0)), '-') + "+", kAttrBold);
    }

    // The key line and the status line.
    screen.Put(height - 2, 0,
               Clip("Left/Right F1-F12: page  Tab: next control  arrows: select  digits: PID  Enter: press  q: quit",
                    width),
               kAttrDim);
    const SViewStatus status = Status();
    std::string line;
    char text[160];
    if (status.live || status.bytesTotal == 0) {
        // No end to count towards: what came in so far.
        if (status.packetSize != 0)
            std::snprintf(text, sizeof text, "Packet %llu", static_cast<unsigned long long>(status.bytesRead / status.packetSize));
        else
            std::snprintf(text, sizeof text, "Byte %llu", static_cast<unsigned long long>(status.bytesRead));
    } else if (status.packetSize != 0) {
        const uint64_t packets = status.bytesRead / status.packetSize, total = status.bytesTotal / status.packetSize;
        std::snprintf(text, sizeof text, "Packet %llu of %llu (%u%%)", static_cast<unsigned long long>(packets),
                      static_cast<unsigned long long>(total),
                      status.bytesTotal != 0 ? static_cast<unsigned>(status.bytesRead * 100 / status.bytesTotal) : 0u);
    } else {
        std::snprintf(text, sizeof text, "Byte %llu of %llu (%u%%)", static_cast<unsigned long long>(status.bytesRead),
                      static_cast<unsigned long long>(status.bytesTotal),
                      status.bytesTotal != 0 ? static_cast<unsigned>(status.bytesRead * 100 / status.bytesTotal) : 0u);
    }
    line = text;
    if (status.live) {
        if (status.datagrams != 0) {
            std::snprintf(text, sizeof text, ", %llu datagrams, %llu lost", static_cast<unsigned long long>(status.datagrams),
                          static_cast<unsigned long long>(status.losses));
            line += text;
        }
        std::snprintf(text, sizeof text, ", %.3f Mbit/s", static_cast<double>(status.bitRate) / 1e6);
        line += text;
    }
    if (status.loops != 0) line += ", pass " + std::to_string(status.loops + 1);
    if (status.ended) line += ", ended";
    std::snprintf(text, sizeof text, " | Sections: %llu received, %llu stored, %llu refused",
                  static_cast<unsigned long long>(status.sectionsReceived),
                  static_cast<unsigned long long>(status.sectionsStored),
                  static_cast<unsigned long long>(status.sectionsRefused));
    line += text;
    line += " | Time: " + (status.streamTime.empty() ? std::string("-") : status.streamTime);
    if (!status.error.empty()) line += " | " + TerminalText(status.error);
    screen.Put(height - 1, 0, Clip(line, width), kAttrReverse);
    screen.Fill(height - 1, Width(line), width, kAttrReverse);
    return screen;
}

// ---- the program --------------------------------------------------------------------------

namespace {

volatile sig_atomic_t g_quitSignal = 0;

void OnQuitSignal(int signal) { g_quitSignal = signal; }

}  // namespace

int RunView(const std::string& input, const SViewOptions& options, FILE* err) {
    // The signals that end the viewer only ask the loop to stop, so that the graph stops and
    // the terminal is restored; a player that goes away makes no SIGPIPE.
    struct sigaction quit {};
    quit.sa_handler = OnQuitSignal;
    sigemptyset(&quit.sa_mask);
    struct sigaction oldInt {}, oldTerm {}, oldPipe {};
    sigaction(SIGINT, &quit, &oldInt);
    sigaction(SIGTERM, &quit, &oldTerm);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe);
    g_quitSignal = 0;

    int status = 0;
    {
        CViewer viewer;
        std::string error;
        CTerminal terminal;
        if (!viewer.Open(input, options, error) || !terminal.Begin(error) || !viewer.Start(error)) {
            terminal.End();
            std::fprintf(err, "kestrival: %s\n", error.c_str());
            status = 1;
        } else {
            for (bool running = true; running && g_quitSignal == 0;) {
                viewer.Poll();
                int width = 0, height = 0;
                terminal.Size(width, height);
                terminal.Draw(viewer.Render(width, height));
                const STerminalInput event = terminal.Read(250);
                if (event.kind == STerminalInput::kKey) running = viewer.HandleKey(event.key);
                if (event.kind == STerminalInput::kMouse) viewer.HandleMouse(event.row, event.col, event.action);
            }
            viewer.Close();
            terminal.End();
        }
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    return status;
}
