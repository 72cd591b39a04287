/*
 * Turns command results and failures into terminal output. displayOutput lower-cases the format
 * name and then either streams the result's JSON payload or calls its Print, warning about unknown
 * names first. newTable picks a header for each table layout. fmtErr and reportFailure build the
 * "Error: " line and show any control characters as inert text.
 */
#include "command/output.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "secrets/payloader.hpp"

namespace command {

int displayOutput(const std::string& format, Displayer& result) {
    // Lower-casing makes "JSON" and "Json" select JSON too.
    const std::string name = base::toLower(format);
    if (name == "json") {
        // Straight to the output in pieces: a list of thousands of secrets is
        // never held twice. (Encoding records cannot fail half-way.)
        base::JsonWriter out(result.Ui().out());
        if (auto written = result.Payload(out); !written) {
            result.Ui().Error(fmt::format("Error marshaling to JSON: {}", written.error().message()));
            return 1;
        }
        result.Ui().Output(out.str());
        return 0;
    }
    // An empty format means a table and gives no warning.
    if (!name.empty() && name != "table") {
        // The format is shown as given, not lower-cased, and made inert because it comes from the
        // caller.
        result.Ui().Warn(fmt::format("The output format {} is not supported", base::inert(format)));
    }
    result.Print();
    return 0;
}

cli::Table newTable(TableType type, cli::Ui& ui) {
    std::vector<std::string> header;
    switch (type) {
        case TableType::App: header = {"Name", "Description", "Created At"}; break;
        case TableType::Secret: header = {"Name", "Latest Version", "Created At"}; break;
        case TableType::SecretValue: header = {"Name", "Value", "Latest Version", "Created At"}; break;
        case TableType::Version: header = {"Version", "Created At", "Created By"}; break;
    }
    return cli::Table(std::move(header), ui.out(), ui.colour());
}

std::string fmtErr(const base::Error& err) {
    // The service's own message is preferred over the error's wrapped text.
    if (const auto* reply = secrets::asPayloader(err)) return "Error: " + base::inert(reply->GetPayload().Message);
    return "Error: " + base::inert(err.message());
}

int reportFailure(cli::Ui& ui, const base::Error& err) {
    ui.Error(fmtErr(err));
    return 1;
}

}  // namespace command
