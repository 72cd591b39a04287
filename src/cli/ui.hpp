#pragma once

#include <iostream>
#include <string_view>

namespace cli {

// The console UI: every message a command prints, errors and warnings
// included, goes to one output stream followed by a newline. Tests hand it
// string streams.
//
// Beside it the UI carries what the rest of the console needs to know: the
// stream that the option parser's error texts go to (standard error, which
// no UI message ever uses), and whether tables on the output may be coloured
// (decided once, at start, by the one module that asks about terminals).
class Ui {
public:
    Ui(std::ostream& out, std::istream& in) : Ui(out, in, std::cerr, false) {}
    Ui(std::ostream& out, std::istream& in, std::ostream& errors, bool colour)
        : out_(&out), in_(&in), errors_(&errors), colour_(colour) {}
    virtual ~Ui() = default;

    void Output(std::string_view message) { write(message); }
    void Info(std::string_view message) { write(message); }
    void Error(std::string_view message) { write(message); }
    void Warn(std::string_view message) { write(message); }

    std::ostream& out() { return *out_; }
    std::istream& in() { return *in_; }
    std::ostream& errors() { return *errors_; }
    bool colour() const { return colour_; }

private:
    void write(std::string_view message) {
        *out_ << message << '\n';
        out_->flush();
    }
    std::ostream* out_;
    std::istream* in_;
    std::ostream* errors_;
    bool colour_;
};

}  // namespace cli
