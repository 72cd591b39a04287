#pragma once

#include <memory>

#include "base/error.hpp"
#include "base/http.hpp"
#include "platform/httpclient/config.hpp"
#include "platform/httpclient/runtime.hpp"

namespace httpclient {

// The API client runtime for the platform's REST APIs, on its own copy of
// `config` (canonicalized): requests go to the API address over https (http
// when the API has no TLS settings) through, in this order, the request
// modifiers (source channel; organization and project IDs when the profile
// has both), the token transport and `bottom`: the program's pooled transport,
// which gets the API's TLS settings, or a test's fake. Fails with "invalid
// config: %w", or "no transport for API requests" without `bottom`.
base::Result<std::shared_ptr<Runtime>> New(Config config, std::shared_ptr<base::RoundTripper> bottom);

}  // namespace httpclient
