// What a local peer sends to the login's callback port, read by the callback
// server, and the kernel socket table lines its owner check reads.
#include <map>

#include "fuzz.hpp"
#include "platform/auth/callback_server.hpp"
#include "platform/auth/peer_owner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    // The input arrives in reads of uneven sizes.
    auth::RequestHead head;
    std::size_t at = 0;
    std::size_t step = 1;
    while (at < input.size() && !head.complete()) {
        head.append(input.substr(at, step));
        at += step;
        step = step * 3 % 17 + 1;
    }
    auth::RequestHead whole;
    whole.append(input);
    fuzz::check(head.complete() == whole.complete(), "the head ends where it ends, however it is read");
    if (whole.complete()) fuzz::check(head.head() == whole.head(), "the same head however it is read");
    fuzz::check(whole.scanned() <= input.size(), "one look at each byte");

    const auth::Routing r = auth::route(whole.head(), "/oidc/callback");
    fuzz::check(r.status == 0 || r.status == 400 || r.status == 404 || r.status == 405, "a known answer");
    if (r.status != 0) fuzz::check(r.query.empty(), "refused requests carry no query");

    (void)auth::findSocketOwner(input, "0100007F:D431", "0100007F:20FB");
    return 0;
}
