/*
 * Implements the two request layers of the API runtime and the modifiers they run.
 * roundTripperWithMiddleware edits the request in place with each modifier in turn, then hands it
 * down. TokenTransport then sets Authorization on its own copy before passing it on. goSyntax
 * renders the errors of failed modifiers in the message that roundTripperWithMiddleware prints.
 */
#include "platform/httpclient/middleware.hpp"

#include <iostream>
#include <utility>

#include "base/text.hpp"
#include "platform/cleanhttp/pooled_transport.hpp"

namespace httpclient {

std::string authorizationType(std::string_view tokenType) {
    // E.g. "BEARER" and "" both give "Bearer", and "DPoP" is returned unchanged.
    if (tokenType.empty() || base::equalFold(tokenType, "bearer")) return "Bearer";
    if (base::equalFold(tokenType, "mac")) return "MAC";
    if (base::equalFold(tokenType, "basic")) return "Basic";
    return std::string(tokenType);
}

TokenTransport::TokenTransport(TokenSource source, std::shared_ptr<base::RoundTripper> next)
    : source_(std::move(source)), next_(std::move(next)) {}

base::Result<base::Response> TokenTransport::roundTrip(base::Request request) {
    // A missing source counts as a token failure, so nothing is sent.
    auto token = source_ ? source_() : base::Result<oauth2::Token>(base::fail("no token source"));
    if (!token) return std::unexpected(cleanhttp::urlError(request.method, request.url, std::move(token.error())));
    // `request` is this layer's own copy: the caller's stays without the header.
    request.header.set("Authorization", authorizationType(token->TokenType) + " " + token->AccessToken);
    return next_->roundTrip(std::move(request));
}

roundTripperWithMiddleware::roundTripperWithMiddleware(std::shared_ptr<base::RoundTripper> original,
                                                       std::vector<RequestModifier> options, std::ostream* out)
    : OriginalRoundTripper(std::move(original)), MiddlewareOptions(std::move(options)), out_(out) {}

base::Result<base::Response> roundTripperWithMiddleware::roundTrip(base::Request request) {
    for (const auto& modify : MiddlewareOptions) {
        // All modifiers share one request, so each sees the edits of those before it.
        if (auto applied = modify(request); !applied) {
            std::ostream& out = out_ != nullptr ? *out_ : std::cout;
            // Writes no line break; the flush makes the message appear before the request is sent.
            out << "failed to apply middleware: " << goSyntax(applied.error()) << std::flush;
        }
    }
    return OriginalRoundTripper->roundTrip(std::move(request));
}

RequestModifier withSourceChannel(std::string sourceChannel) {
    return [value = std::move(sourceChannel)](base::Request& req) -> base::Result<void> {
        // Canonicalized to "X-Kor-Source-Channel", and set drops earlier values under any casing.
        req.header.set(base::canonicalHeaderKey("X-KOR-Source-Channel"), value);
        return {};
    };
}

namespace {

void replaceFirst(std::string& text, std::string_view from, const std::string& to) {
    if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

RequestModifier withOrgAndProjectIDs(std::string organizationID, std::string projectID) {
    // The IDs are path-escaped once, here at construction, and the lambda keeps those values for
    // every request.
    return [org = base::pathEscape(organizationID),
            project = base::pathEscape(projectID)](base::Request& req) -> base::Result<void> {
        replaceFirst(req.url.path, "organizations//", "organizations/" + org + "/");
        replaceFirst(req.url.path, "projects//", "projects/" + project + "/");
        return {};
    };
}

std::string goSyntax(const base::Error& err) {
    // Wrapped errors nest recursively, e.g. wrap("x: y", Error("y")) gives &fmt.wrapError{msg:"x:
    // y", err:&errors.errorString{s:"y"}}.
    if (const base::Error* cause = err.cause()) {
        return "&fmt.wrapError{msg:" + base::quote(err.message()) + ", err:" + goSyntax(*cause) + "}";
    }
    if (!err.typeName().empty()) return "&" + err.typeName() + "{msg:" + base::quote(err.message()) + "}";
    return "&errors.errorString{s:" + base::quote(err.message()) + "}";
}

}  // namespace httpclient
