/*
 * Wraps one curses session on the terminal. Begin checks the terminal, creates the screen and sets
 * the input modes; End undoes this. In between, Draw paints a complete SScreen and Read waits for
 * one key or mouse event and translates it into the program's own codes. Outside an active session
 * Size gives zeros, Draw does nothing and Read returns a default input.
 */
#include "app/Terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Has to come before curses.h, which tests it while being included.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace {

attr_t Attributes(unsigned attr) {
    attr_t a = A_NORMAL;
    if ((attr & kAttrBold) != 0) a |= A_BOLD;
    if ((attr & kAttrReverse) != 0) a |= A_REVERSE;
    if ((attr & kAttrUnderline) != 0) a |= A_UNDERLINE;
    if ((attr & kAttrDim) != 0) a |= A_DIM;
    return a;
}

}  // namespace

bool CTerminal::Begin(std::string& error) {
    // A repeated call keeps the running session and succeeds.
    if (m_active) return true;
    if (::isatty(STDOUT_FILENO) == 0) {
        error = "view needs a terminal on its standard output";
        return false;
    }
    FILE* keyboard = stdin;
    // With standard input redirected, keys are read from the controlling terminal. That stream is
    // owned by m_keyboard and closed on failure below or in End.
    if (::isatty(STDIN_FILENO) == 0) {
        m_keyboard = std::fopen("/dev/tty", "r");
        if (m_keyboard == nullptr) {
            error = "view needs a terminal for its keys: standard input is no terminal and /dev/tty cannot be opened";
            return false;
        }
        keyboard = m_keyboard;
    }
    // Must precede both nl_langinfo and newterm, since each works from the locale set in the
    // process.
    std::setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    m_utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    // The terminal's description first (which, unlike a screen, a failure leaves nothing of):
    // an unknown terminal, or one that cannot place the cursor (TERM=dumb, a printing
    // terminal) and so cannot show a screen, is refused.
    int found = 0;
    // Passing &found makes setupterm return an error; with a null pointer it would print a message
    // and exit the program.
    const bool known = setupterm(nullptr, STDOUT_FILENO, &found) == OK;
    const char* move = known ? tigetstr(const_cast<char*>("cup")) : nullptr;
    // tigetstr answers null for a capability the terminal lacks and -1 for a name that is no
    // string capability. Only this result is used later, as del_curterm frees the description that
    // move points into.
    const bool movesCursor = move != nullptr && move != reinterpret_cast<char*>(-1);
    if (known) del_curterm(cur_term);
    // newterm returns null on failure, where initscr would exit, and it accepts the keyboard
    // stream chosen above.
    SCREEN* screen = movesCursor ? newterm(nullptr, stdout, keyboard) : nullptr;
    if (screen == nullptr) {
        const char* term = std::getenv("TERM");
        error = known && !movesCursor ? std::string("the terminal cannot be used: TERM=") + (term != nullptr ? term : "") +
                                            " cannot move the cursor"
                                      : "the terminal cannot be used (is TERM set?)";
        if (m_keyboard != nullptr) std::fclose(m_keyboard);
        m_keyboard = nullptr;
        return false;
    }
    m_screen = screen;
    set_term(screen);
    m_active = true;
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // Curses waits this many milliseconds after an Escape byte to see whether a key sequence
    // follows, so a lone Escape is reported after 25 ms.
    set_escdelay(25);
    curs_set(0);
    mousemask(BUTTON1_PRESSED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
    // Turns off click detection, so a press is reported at once instead of being held back for a
    // possible release.
    mouseinterval(0);
    return true;
}

void CTerminal::End() {
    if (!m_active) return;
    // Cleared first, so a second End returns at once. The keyboard stream is closed only after the
    // screen that reads from it is deleted.
    m_active = false;
    curs_set(1);
    endwin();
    delscreen(static_cast<SCREEN*>(m_screen));
    m_screen = nullptr;
    if (m_keyboard != nullptr) std::fclose(m_keyboard);
    m_keyboard = nullptr;
    std::fflush(stdout);
}

void CTerminal::Size(int& width, int& height) const {
    width = m_active ? COLS : 0;
    height = m_active ? LINES : 0;
}

void CTerminal::Draw(const SScreen& screen) {
    if (!m_active) return;
    erase();
    for (int row = 0; row < screen.height && row < LINES; ++row) {
        const auto& cells = screen.cells[static_cast<size_t>(row)];
        int col = 0;
        while (col < screen.width && col < COLS) {
            // A run of cells with the same attributes.
            const unsigned attr = cells[static_cast<size_t>(col)].attr;
            std::string run;
            const int start = col;
            // The first cell matches its own attributes, so each pass advances. Two plain cells
            // and a bold one give two writes, at columns 0 and 2. An empty cell becomes '?', which
            // keeps later cells in their columns.
            for (; col < screen.width && col < COLS && cells[static_cast<size_t>(col)].attr == attr; ++col) {
                const std::string& ch = cells[static_cast<size_t>(col)].ch;
                // The cells hold printable characters only; a terminal that is not UTF-8 gets
                // '~' for the ellipsis of a cut text and '?' for the others beyond ASCII.
                if (ch.empty() || static_cast<unsigned char>(ch[0]) < 0x20 || ch[0] == 0x7F)
                    run += '?';
                else if (!m_utf8 && ch == kEllipsis)
                    run += '~';
                else if (!m_utf8 && static_cast<unsigned char>(ch[0]) >= 0x80)
                    run += '?';
                else
                    run += ch;
            }
            attrset(Attributes(attr));
            mvaddstr(row, start, run.c_str());
        }
    }
    attrset(A_NORMAL);
    refresh();
}

STerminalInput CTerminal::Read(int timeoutMs) {
    STerminalInput input;
    if (!m_active) return input;
    // A negative timeout blocks, 0 only polls, and a positive one waits at most that many
    // milliseconds.
    timeout(timeoutMs);
    const int c = getch();
    if (c == ERR) return input;
    input.kind = STerminalInput::kKey;
    switch (c) {
    case KEY_UP: input.key = kKeyUp; break;
    case KEY_DOWN: input.key = kKeyDown; break;
    case KEY_LEFT: input.key = kKeyLeft; break;
    case KEY_RIGHT: input.key = kKeyRight; break;
    case KEY_HOME: input.key = kKeyHome; break;
    case KEY_END: input.key = kKeyEnd; break;
    case KEY_PPAGE: input.key = kKeyPageUp; break;
    case KEY_NPAGE: input.key = kKeyPageDown; break;
    case '\t': input.key = kKeyTab; break;
    case KEY_BTAB: input.key = kKeyBackTab; break;
    // After nonl() the Enter key arrives as a carriage return; the line feed and the keypad's
    // Enter are treated alike.
    case '\r':
    case '\n':
    case KEY_ENTER: input.key = kKeyEnter; break;
    case 27: input.key = kKeyEscape; break;
    case KEY_BACKSPACE:
    case 127:
    case 8: input.key = kKeyBackspace; break;
    case KEY_RESIZE: input.key = kKeyResize; break;
    case KEY_MOUSE: {
        MEVENT event{};
        // The kind and position may already be set by now, so an unusable event returns a fresh
        // default input, the same as a timeout.
        if (getmouse(&event) != OK) return STerminalInput{};
        input.kind = STerminalInput::kMouse;
        input.row = event.y;
        input.col = event.x;
        if ((event.bstate & BUTTON1_PRESSED) != 0) {
            input.action = EMouseAction::Click;
        } else if ((event.bstate & BUTTON4_PRESSED) != 0) {
            input.action = EMouseAction::WheelUp;
        } else if ((event.bstate & BUTTON5_PRESSED) != 0) {
            input.action = EMouseAction::WheelDown;
        } else {
            return STerminalInput{};
        }
        break;
    }
    default:
        if (c >= KEY_F(1) && c <= KEY_F(12)) {
            // Relies on kKeyF1 and its successors being consecutive: F5 becomes kKeyF1 + 4.
            input.key = kKeyF1 + (c - KEY_F(1));
        } else if (c >= 0 && c < 0x100) {
            // getch delivers bytes, so a UTF-8 character beyond ASCII comes in over several reads,
            // "é" as 0xC3 and then 0xA9.
            input.key = c;
        } else {
            return STerminalInput{};
        }
        break;
    }
    return input;
}
