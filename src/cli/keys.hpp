#pragma once

#include <cstddef>
#include <string>

namespace cli {

// The keys a list selector reacts to. Everything else decodes to None.
enum class Key {
    None,
    Up,
    Down,
    Left,   // a window back (also Page Up)
    Right,  // a window on (also Page Down)
    Enter,
    Interrupt,   // Ctrl-C
    EndOfInput,  // Ctrl-D
    Suspend,     // Ctrl-Z
};

// Turns the bytes a keyboard sends, one at a time, into keys. Arrow keys come
// as ESC [ A (normal cursor mode) or ESC O A (application mode), possibly
// with modifier parameters (ESC [ 1 ; 5 A); unknown sequences are swallowed
// whole so that their tail never reads as ordinary keys. A control byte in
// the middle of a sequence ends it and counts on its own, so Ctrl-C always
// works. Never waits: a lone ESC simply stays pending.
class KeyDecoder {
public:
    Key feed(unsigned char byte);

private:
    Key plain(unsigned char byte);

    enum class State { Ground, Escape, Csi, Ss3 };
    State state_ = State::Ground;
    // Parameter bytes of the current CSI sequence; only short ones matter.
    std::string params_;
};

}  // namespace cli
