#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/http.hpp"
#include "platform/oauth2/token.hpp"

namespace httpclient {

// Whatever hands out access tokens: the platform configuration's Token, or a
// Config's, which forwards to it.
using TokenSource = std::function<base::Result<oauth2::Token>()>;

// "Bearer" for an empty type or "bearer" in any case, "MAC" and "Basic" for
// "mac" and "basic" in any case, any other type as received.
std::string authorizationType(std::string_view tokenType);

// Adds "Authorization: <type> <access token>" with a token from `source` to a
// copy of each request (the caller's request is never changed) and hands the
// copy to `next`. Without a token nothing is sent: the request fails with the
// token error, in the form `Get "https://host/path": <token error>`.
class TokenTransport : public base::RoundTripper {
public:
    TokenTransport(TokenSource source, std::shared_ptr<base::RoundTripper> next);
    base::Result<base::Response> roundTrip(base::Request request) override;

private:
    TokenSource source_;
    std::shared_ptr<base::RoundTripper> next_;
};

// Changes an outgoing request; an error does not stop the request.
using RequestModifier = std::function<base::Result<void>(base::Request&)>;

// Runs every modifier in order on the request, then sends it with
// OriginalRoundTripper. A failing modifier prints "failed to apply
// middleware: %#v" (no line break) to standard output and the next one runs.
struct roundTripperWithMiddleware : base::RoundTripper {
    std::shared_ptr<base::RoundTripper> OriginalRoundTripper;
    std::vector<RequestModifier> MiddlewareOptions;

    roundTripperWithMiddleware(std::shared_ptr<base::RoundTripper> original, std::vector<RequestModifier> options,
                               std::ostream* out = nullptr);
    base::Result<base::Response> roundTrip(base::Request request) override;

private:
    std::ostream* out_;  // standard output unless a test gives another stream
};

// Sets "X-Kor-Source-Channel" to `sourceChannel`, replacing earlier values.
RequestModifier withSourceChannel(std::string sourceChannel);

// Fills the first "organizations//" of the path with the organization ID and
// then the first "projects//" with the project ID. Never fails.
RequestModifier withOrgAndProjectIDs(std::string organizationID, std::string projectID);

// The "%#v" form of an error value, as the middleware failure prints it:
// &errors.errorString{s:"boom"}, &fmt.wrapError{msg:"a: b", err:...}.
std::string goSyntax(const base::Error& err);

}  // namespace httpclient
