#include "cli/selector.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "cli/tty_session.hpp"

namespace cli {

const base::Error& ErrInterrupt() {
    static const base::Error err("^C");
    return err;
}

const base::Error& ErrEOF() {
    static const base::Error err("^D");
    return err;
}

// ---- the window ------------------------------------------------------------

ListWindow::ListWindow(std::size_t count_, std::size_t size_, std::size_t cursor_)
    : count(count_), size(std::max<std::size_t>(size_, 1)) {
    cursor = count == 0 ? 0 : std::min(cursor_, count - 1);
    start = cursor + 1 > size ? cursor + 1 - size : 0;
}

std::size_t ListWindow::end() const {
    return std::min(start + size, count);
}

bool ListWindow::move(Key key) {
    if (count == 0) return false;
    const std::size_t oldCursor = cursor, oldStart = start;
    const std::size_t lastStart = count > size ? count - size : 0;
    switch (key) {
        case Key::Up:
            if (cursor > 0) --cursor;
            break;
        case Key::Down:
            if (cursor + 1 < count) ++cursor;
            break;
        case Key::Right:
            if (start < lastStart) {
                start = std::min(start + size, lastStart);
                cursor = std::min(cursor + size, count - 1);
            } else {
                cursor = count - 1;
            }
            break;
        case Key::Left:
            if (start > 0) {
                start = start > size ? start - size : 0;
                cursor = cursor > size ? cursor - size : 0;
            } else {
                cursor = 0;
            }
            break;
        default:
            return false;
    }
    // Keep the cursor in view.
    if (cursor < start) start = cursor;
    if (cursor >= start + size) start = cursor + 1 - size;
    return cursor != oldCursor || start != oldStart;
}

// ---- drawing ---------------------------------------------------------------

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kHelp = "Use the arrow keys to navigate: \u2193 \u2191 \u2192 \u2190";

std::vector<Line> frameLines(const Select& select, const ListWindow& window) {
    const SelectTemplates& t = select.templates;
    std::vector<Line> lines;
    lines.push_back({{"?", kBlue}, {" " + select.label + ": ", kPlain}});
    for (std::size_t i = window.start; i < window.end(); ++i) {
        if (i == window.cursor) {
            lines.push_back(t.active ? t.active(i)
                                     : Line{{"\u25b8", kBold}, {" ", kPlain}, {select.items[i], kUnderline}});
        } else {
            lines.push_back(t.inactive ? t.inactive(i) : Line{{"  " + select.items[i], kPlain}});
        }
    }
    if (t.details) {
        for (Line& line : t.details(window.cursor)) lines.push_back(std::move(line));
    }
    lines.push_back({{std::string(kHelp), kFaint}});
    return lines;
}

// Writes everything or gives up on a dead output: a closed terminal must not
// stop the clean-up, and the input side notices the hang-up anyway.
void writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
        } else {
            return;
        }
    }
}

// Keeps track of what is on the screen, so that every path out can take it
// away again: the frame is redrawn in place (cursor up over the lines drawn,
// erase to the end of the screen) in a single write.
class Painter {
public:
    Painter(int fd, std::size_t columns) : fd_(fd), columns_(columns) {}

    void draw(const std::vector<Line>& lines) {
        std::string out = erase();
        const std::size_t width = columns_ ? columns_ : terminalColumns(fd_);
        const std::size_t limit = width > 1 ? width - 1 : 0;
        for (const Line& line : lines) out += renderLine(line, limit);
        drawn_ = lines.size();
        if (!cursorHidden_) {
            out.insert(0, kHideCursor);
            cursorHidden_ = true;
        }
        writeAll(fd_, out);
    }

    // Takes the frame away, leaves `last` (may be empty) and shows the cursor.
    void finish(const std::string& last) {
        std::string out = erase();
        out += last;
        if (cursorHidden_) out += kShowCursor;
        cursorHidden_ = false;
        drawn_ = 0;
        writeAll(fd_, out);
    }

    // After a stop the screen is the shell's: draw anew below it.
    void forget() {
        drawn_ = 0;
        cursorHidden_ = false;
    }

    bool showing() const { return cursorHidden_ || drawn_ > 0; }

private:
    std::string erase() const { return drawn_ == 0 ? std::string() : fmt::format("\x1b[{}A\r\x1b[J", drawn_); }

    int fd_;
    std::size_t columns_;
    std::size_t drawn_ = 0;
    bool cursorHidden_ = false;
};

// The outcome of a run before the terminal is handed back: a choice, an
// error, or a signal to re-raise once everything is restored.
struct Outcome {
    base::Result<std::size_t> result;
    int reraise = 0;
};

std::string signalName(int sig) {
    switch (sig) {
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        default:
            return fmt::format("signal {}", sig);
    }
}

Outcome loop(const Select& select, const SelectIo& io, Painter& painter, RawMode& raw, SignalWatch& signals) {
    ListWindow window(select.items.size(), select.size, select.cursor);
    KeyDecoder decoder;
    painter.draw(frameLines(select, window));
    const bool keyboard = raw.active();
    // A stop of our own is followed by SIGCONT; the frame is already back.
    bool resumedByUs = false;
    auto suspend = [&] {
        painter.finish("");
        raw.restore();
        resumedByUs = signals.suspend();
        raw.reapply();
        painter.forget();
        painter.draw(frameLines(select, window));
    };
    for (;;) {
        pollfd fds[2] = {{io.in, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, signals.fd() >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR) return {base::fail(ErrEOF()), 0};
        for (int sig : signals.take()) {
            switch (sig) {
                case SIGINT:
                    return {base::fail(ErrInterrupt()), 0};
                case SIGTSTP:
                    suspend();
                    break;
                case SIGCONT:
                    if (resumedByUs) {
                        resumedByUs = false;
                        break;
                    }
                    // Stopped by someone else (SIGSTOP): whoever ran in
                    // between may have changed the mode and the screen.
                    raw.reapply();
                    painter.forget();
                    painter.draw(frameLines(select, window));
                    break;
                case SIGWINCH:
                    painter.draw(frameLines(select, window));
                    break;
                default:
                    return {base::fail(base::Error(fmt::format("interrupted by {}", signalName(sig)))), sig};
            }
        }
        if (ready <= 0 || fds[0].revents == 0) continue;
        unsigned char byte = 0;
        const ssize_t n = ::read(io.in, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of a pipe or file, or a terminal that went away (EIO).
        if (n <= 0) return {base::fail(ErrEOF()), 0};
        const Key key = decoder.feed(byte);
        switch (key) {
            case Key::Enter:
                return {window.cursor, 0};
            case Key::Interrupt:
                return {base::fail(ErrInterrupt()), 0};
            case Key::EndOfInput:
                return {base::fail(ErrEOF()), 0};
            case Key::Suspend:
                if (keyboard) suspend();
                break;
            default:
                if (window.move(key)) painter.draw(frameLines(select, window));
        }
    }
}

std::string chosenLine(const Select& select, std::size_t index) {
    const std::string text = select.templates.selected ? select.templates.selected(index) : select.items[index];
    return renderLine({{"\u2714", kGreen}, {" ", kPlain}, {text, kFaint}}, 0);
}

}  // namespace

base::Result<std::size_t> runSelect(const Select& select, const SelectIo& io) {
    if (select.items.empty()) return base::fail("there is nothing to select from");
    if (io.in < 0) return base::fail(ErrEOF());
    Outcome outcome;
    {
        SignalWatch signals;
        RawMode raw(io.in);
        Painter painter(io.out, io.columns);
        outcome = loop(select, io, painter, raw, signals);
        painter.finish(outcome.result ? chosenLine(select, *outcome.result) : std::string());
        raw.restore();
        signals.release();
    }
    // The terminal is as it was found; now let the signal do what it would
    // have done. If it was handled or ignored instead, report the abort.
    if (outcome.reraise != 0) ::raise(outcome.reraise);
    return outcome.result;
}

}  // namespace cli
