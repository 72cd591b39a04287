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
// has both), the token transport and a new pooled transport with the API's
// TLS settings. Fails with "invalid config: %w".
base::Result<std::shared_ptr<Runtime>> New(Config config);

// As New, with `bottom` in place of the pooled transport (tests, embedders).
// A pooled `bottom` gets the API's TLS settings.
base::Result<std::shared_ptr<Runtime>> New(Config config, std::shared_ptr<base::RoundTripper> bottom);

}  // namespace httpclient
