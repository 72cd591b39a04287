#pragma once

#include <iostream>
#include <string_view>

namespace cli {

// The console UI: every message a command prints, errors and warnings
// included, goes to one output stream followed by a newline. Tests hand it
// string streams.
class Ui {
public:
    Ui(std::ostream& out, std::istream& in) : out_(&out), in_(&in) {}
    virtual ~Ui() = default;

    void Output(std::string_view message) { write(message); }
    void Info(std::string_view message) { write(message); }
    void Error(std::string_view message) { write(message); }
    void Warn(std::string_view message) { write(message); }

    std::ostream& out() { return *out_; }
    std::istream& in() { return *in_; }

private:
    void write(std::string_view message) {
        *out_ << message << '\n';
        out_->flush();
    }
    std::ostream* out_;
    std::istream* in_;
};

}  // namespace cli
