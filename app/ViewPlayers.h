#pragma once
// kestrival view: where Start Viewing's elementary streams go. The graph's file renderers
// write video.es and audio.es into one folder: the --view-dir folder, or with a --player
// command a temporary folder of FIFOs, each relayed by a thread to a player process of its own
// on its standard input. A player that is slow or gone never holds up the renderer: what it
// cannot take waits in one buffer, and once it has gone what follows is thrown away.

#include <memory>
#include <string>
#include <vector>

struct SViewOptions;

class CPlayerFeed;

class CViewOutputs {
public:
    CViewOutputs();
    ~CViewOutputs();
    CViewOutputs(const CViewOutputs&) = delete;
    CViewOutputs& operator=(const CViewOutputs&) = delete;

    // Checks the view folder, or creates the FIFOs and starts a player on each. False, with a
    // message, when that fails; Close still cleans up what was made.
    bool Open(const SViewOptions& options, std::string& error);
    // The folder the renderers write into.
    const std::string& Directory() const { return m_directory; }
    // From now on what arrives is thrown away, so that no renderer waits on a player (before
    // the graph stops).
    void Drain();
    // Ends every player's input, waits a moment for it to leave, and removes the FIFOs' folder.
    void Close();

private:
    std::vector<std::unique_ptr<CPlayerFeed>> m_players;
    std::string m_playerDir;  // the FIFOs' folder, or empty
    std::string m_directory;
};
