#pragma once
// The terminal that kestrival view draws on: full screen through ncurses, with the keyboard
// and the mouse. It draws only what a screen (View.h) holds, whose cells never carry control
// characters.

#include <cstdio>
#include <string>

#include "app/View.h"

struct STerminalInput {
    enum EKind { kNone, kKey, kMouse };
    EKind kind = kNone;
    int key = 0;  // a character or an EViewKey
    int row = 0, col = 0;
    EMouseAction action = EMouseAction::Click;
};

class CTerminal {
public:
    CTerminal() = default;
    ~CTerminal() { End(); }
    CTerminal(const CTerminal&) = delete;
    CTerminal& operator=(const CTerminal&) = delete;

    // Takes over the terminal; false, with a message, when standard output is no terminal,
    // no keyboard can be had or it cannot be set up. The keys come from standard input when
    // it is the terminal, else (the stream arriving on it) from the process's terminal,
    // /dev/tty.
    bool Begin(std::string& error);
    // Gives the terminal back as it was. Safe to call more than once.
    void End();

    void Size(int& width, int& height) const;
    void Draw(const SScreen& screen);
    // Waits up to timeoutMs for a key or a mouse action.
    STerminalInput Read(int timeoutMs);

private:
    void* m_screen = nullptr;  // the ncurses screen
    FILE* m_keyboard = nullptr;  // /dev/tty when standard input is not the terminal
    bool m_active = false;
    bool m_utf8 = false;
};
