#include "app/ViewPlayers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/View.h"

extern char** environ;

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
        const int result = Spawn(feed[0], command);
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
            Reap();
            m_pid = -1;
        }
    }

private:
    // The player with `input` as its standard input and its output thrown away; 0 or the error.
    int Spawn(int input, const std::vector<std::string>& command) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int result = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return result;
    }

    // Half a second for the player to leave after the end of its input, then SIGTERM.
    void Reap() {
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
    }

    void Wake() {
        if (m_wake[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
        }
    }

    // The relay thread: reads a buffer from the FIFO, writes it to the player, and only then
    // reads the next, until Stop.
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
            if (pending > sent && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) Send(buffer, pending, sent);
        }
    }

    void Send(const std::vector<char>& buffer, size_t pending, size_t& sent) {
        const ssize_t n = ::write(m_feed, buffer.data() + sent, pending - sent);
        if (n > 0) sent += static_cast<size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // The player has gone: what follows is thrown away.
            ::close(m_feed);
            m_feed = -1;
            m_draining = true;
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

// ---- the outputs ------------------------------------------------------------------------------

CViewOutputs::CViewOutputs() = default;

CViewOutputs::~CViewOutputs() { Close(); }

bool CViewOutputs::Open(const SViewOptions& options, std::string& error) {
    m_directory = options.viewDir.empty() ? std::string(".") : options.viewDir;
    if (options.player.empty()) {
        std::error_code ignored;
        if (!std::filesystem::is_directory(m_directory, ignored)) {
            error = m_directory + ": not a folder (--view-dir)";
            return false;
        }
        return true;
    }
    std::string base = std::filesystem::temp_directory_path().string() + "/kestrival-view-XXXXXX";
    std::vector<char> templ(base.begin(), base.end());
    templ.push_back('\0');
    if (::mkdtemp(templ.data()) == nullptr) {
        error = std::string("cannot create a folder for the player's streams: ") + std::strerror(errno);
        return false;
    }
    m_playerDir = templ.data();
    m_directory = m_playerDir;
    for (const char* name : {"video.es", "audio.es"}) {
        m_players.push_back(std::make_unique<CPlayerFeed>());
        if (!m_players.back()->Start(m_playerDir + "/" + name, options.player, error)) return false;
    }
    return true;
}

void CViewOutputs::Drain() {
    for (auto& player : m_players) player->Drain();
}

void CViewOutputs::Close() {
    for (auto& player : m_players) player->Stop();
    m_players.clear();
    if (!m_playerDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_playerDir, ignored);
        m_playerDir.clear();
    }
}
