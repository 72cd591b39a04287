#pragma once

// How command results reach the user: as JSON, as a table, or as the
// result's own lines, and how failures of service calls read.

#include <string>

#include "base/error.hpp"
#include "base/json_writer.hpp"
#include "base/record.hpp"
#include "cli/table.hpp"
#include "cli/ui.hpp"

namespace command {

// A printable command result.
class Displayer {
public:
    virtual ~Displayer() = default;
    // Writes the value that JSON output shows; fails when it cannot be encoded.
    virtual base::Result<void> Payload(base::JsonWriter& out) const = 0;
    // Prints the result for people: a table, or lines through the UI.
    virtual void Print() = 0;
    virtual cli::Ui& Ui() = 0;
};

// A result record: the service's reply and the UI it prints through.
template <class Reply>
class ResultRecord : public Displayer {
public:
    ResultRecord(Reply reply, cli::Ui& ui) : reply_(std::move(reply)), ui_(&ui) {}
    cli::Ui& Ui() override { return *ui_; }
    const Reply& reply() const { return reply_; }

protected:
    // Writes `value` as JSON: records in their field order, an absent record
    // or list as null.
    template <class T>
    static base::Result<void> encode(base::JsonWriter& out, const T& value) {
        base::writeJson(out, value);
        return {};
    }

    Reply reply_;
    cli::Ui* ui_;
};

// Prints `result` in the output format named by `format` (compared in lower
// case): "json" as compact JSON through Output, "" and "table" through Print,
// anything else with a warning and then through Print. Returns the exit
// status: 0, or 1 when the JSON encoding failed.
int displayOutput(const std::string& format, Displayer& result);

// The table layouts of the results.
enum class TableType { App = 0, Secret = 1, SecretValue = 2, Version = 3 };

// An empty table with the layout's header, printing to the UI's output
// stream, coloured when the UI's output allows it.
cli::Table newTable(TableType type, cli::Ui& ui);

// The line a command prints for a failed call or a failed validation:
// "Error: " and the service's own message when the error carries the
// service's status record, else "Error: " and the error's text. Control
// characters that came with the text are shown inert.
std::string fmtErr(const base::Error& err);

// Prints fmtErr(err) through Error and returns 1, the status of a failed command.
int reportFailure(cli::Ui& ui, const base::Error& err);

}  // namespace command
