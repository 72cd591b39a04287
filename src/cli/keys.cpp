/*
 * Decodes keyboard bytes into Key values with a four-state machine. Ground maps single bytes,
 * Escape looks at the byte after ESC, Csi collects parameter bytes until a final byte, and Ss3
 * takes one final byte. Every path that ends a sequence sets state_ back to Ground before it
 * returns. plain handles Ground bytes and also any byte that breaks off a sequence.
 */
#include "cli/keys.hpp"

namespace cli {

namespace {

constexpr unsigned char kEsc = 0x1b;
// Caps params_, so a very long parameter run cannot grow it; only short values are ever compared.
constexpr std::size_t kMaxParams = 16;

// Shared by CSI and SS3 finals; modifier parameters such as "1;5" are ignored, so only the final
// byte decides the key.
Key arrow(unsigned char final) {
    switch (final) {
        case 'A':
            return Key::Up;
        case 'B':
            return Key::Down;
        case 'C':
            return Key::Right;
        case 'D':
            return Key::Left;
        default:
            return Key::None;
    }
}

}  // namespace

Key KeyDecoder::plain(unsigned char byte) {
    switch (byte) {
        case kEsc:
            state_ = State::Escape;
            return Key::None;
        case '\r':
        case '\n':
            return Key::Enter;
        case 0x03:
            return Key::Interrupt;
        case 0x04:
            return Key::EndOfInput;
        case 0x1a:
            return Key::Suspend;
        default:
            return Key::None;
    }
}

Key KeyDecoder::feed(unsigned char byte) {
    switch (state_) {
        case State::Ground:
            return plain(byte);
        case State::Escape:
            if (byte == '[') {
                state_ = State::Csi;
                params_.clear();
                return Key::None;
            }
            if (byte == 'O') {
                state_ = State::Ss3;
                return Key::None;
            }
            // ESC ESC (Alt with an arrow on some terminals) keeps waiting.
            if (byte == kEsc) return Key::None;
            // Any other byte ends the escape and is decoded as on the ground: ESC x gives nothing,
            // while ESC followed by 0x03 gives Interrupt.
            state_ = State::Ground;
            return plain(byte);
        case State::Csi:
            // Parameter and intermediate bytes. Past kMaxParams they are dropped, so 1000 digits
            // followed by B still decode as Down.
            if (byte >= 0x20 && byte <= 0x3f) {
                if (params_.size() < kMaxParams) params_.push_back(static_cast<char>(byte));
                return Key::None;
            }
            state_ = State::Ground;
            if (byte >= 0x40 && byte <= 0x7e) {
                // Tilde keys are told apart only by their parameters: "5" and "6" page by a
                // window, while any other value, such as "3" or "200", is swallowed as None.
                if (byte == '~') {
                    if (params_ == "5") return Key::Left;
                    if (params_ == "6") return Key::Right;
                    return Key::None;
                }
                return arrow(byte);
            }
            // A byte in neither range, such as 0x03, abandons the sequence and is decoded on its
            // own.
            return plain(byte);
        case State::Ss3:
            state_ = State::Ground;
            if (byte >= 0x40 && byte <= 0x7e) return arrow(byte);
            return plain(byte);
    }
    return Key::None;
}

}  // namespace cli
