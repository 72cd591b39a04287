#pragma once

// How a failed exchange reads. The transport's errors are worded like those of
// Go's HTTP client, which scripts and users know: the reason behind a libcurl
// failure ("dial tcp 127.0.0.1:1: connect: connection refused").

#include <string>

#include "base/error.hpp"
#include "base/http.hpp"
#include "platform/cleanhttp/libraries.hpp"

namespace cleanhttp {

// What is known of an exchange that libcurl gave up on.
struct CurlFailure {
    const CurlLibrary& curl;
    CURLcode code;
    CURL* handle;  // asked for the peer, the system error, the certificate check
    const base::Request& request;
    const std::string& proxy;  // the proxy in use, as configured; may be empty
    const char* errbuf;        // libcurl's own words; may be empty
    bool bodyTooLarge;         // the body outgrew kMaxResponseBody
    bool cancelled;            // abandoned through Request::cancelled
    bool handshakeTimedOut;    // abandoned: the TLS handshake took too long
};

// The reason, to go inside urlError: base::ErrDeadlineExceeded() when the
// request's deadline has passed, base::ErrCanceled() when it was abandoned.
base::Error curlFailureReason(const CurlFailure& failure);

}  // namespace cleanhttp
