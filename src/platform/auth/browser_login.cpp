#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <atomic>
#include <map>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/auth/cache.hpp"
#include "platform/auth/callback_server.hpp"
#include "platform/auth/peer_owner.hpp"
#include "platform/auth/session.hpp"
#include "platform/cleanhttp/libraries.hpp"

namespace auth {
namespace {

constexpr char kCallbackPath[] = "/oidc/callback";
constexpr char kBoldYellow[] = "\x1b[1;33m";
constexpr char kBoldGreen[] = "\x1b[1;32m";
constexpr char kReset[] = "\x1b[0m";
constexpr char kFailurePage[] = "Login is not successful. You may close the browser and try again.\n";

// Wake-up reasons written to the flow's pipe.
constexpr char kWakeCallback = 'C';
constexpr char kWakeInterrupt = 'I';

// A pipe whose write end a signal handler may use.
struct WakePipe {
    int fds[2] = {-1, -1};
    WakePipe() {
        if (::pipe2(fds, O_CLOEXEC) == 0) ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    }
    ~WakePipe() {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    bool ok() const { return fds[0] >= 0; }
    void wake(char why) const {
        [[maybe_unused]] auto n = ::write(fds[1], &why, 1);
    }
};

std::atomic<int> interruptFd{-1};
// Raised by Ctrl-C while a login runs; token requests watch it.
std::atomic<bool> interruptRaised{false};

extern "C" void onInterrupt(int) {
    const int saved = errno;
    interruptRaised.store(true);
    const int fd = interruptFd.load();
    if (fd >= 0) {
        const char c = kWakeInterrupt;
        [[maybe_unused]] auto n = ::write(fd, &c, 1);
    }
    errno = saved;
}

// While alive, Ctrl-C wakes the login flow instead of ending the process.
class InterruptSubscription {
public:
    explicit InterruptSubscription(int wakeFd) {
        interruptRaised.store(false);
        interruptFd.store(wakeFd);
        struct sigaction sa{};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &sa, &old_);
    }
    ~InterruptSubscription() {
        ::sigaction(SIGINT, &old_, nullptr);
        interruptFd.store(-1);
    }
    InterruptSubscription(const InterruptSubscription&) = delete;
    InterruptSubscription& operator=(const InterruptSubscription&) = delete;

private:
    struct sigaction old_{};
};

// Hands requests on with the interrupt flag attached: a slow identity
// provider must not hold a user who pressed Ctrl-C.
class Interruptible : public base::RoundTripper {
public:
    explicit Interruptible(base::RoundTripper& next) : next_(next) {}
    base::Result<base::Response> roundTrip(base::Request request) override {
        request.cancelled = &interruptRaised;
        return next_.roundTrip(std::move(request));
    }

private:
    base::RoundTripper& next_;
};

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The redirect's receiver: records the first good code and wakes the flow once.
struct callbackEndpoint {
    std::string expectedState;
    const WakePipe* wake = nullptr;
    std::ostream* out = nullptr;
    std::mutex mu;
    std::string code;
    std::atomic<bool> handedOff{false};

    CallbackServer::Reply ServeHTTP(const std::map<std::string, std::string>& query) {
        const auto param = [&query](const char* name) {
            const auto it = query.find(name);
            return it == query.end() ? std::string() : it->second;
        };
        const std::string gotCode = param("code");
        const std::string gotState = param("state");
        const bool success = !gotCode.empty() && sameText(gotState, expectedState);
        const bool first = !handedOff.exchange(true);
        if (first && success) {
            std::lock_guard lock(mu);
            code = gotCode;
        }
        CallbackServer::Reply reply;
        if (success) {
            reply.body = "Login is successful. You may close the browser and return to the command line.\n";
            if (first) {
                std::lock_guard lock(mu);
                *out << kBoldGreen << "Success!" << kReset << '\n' << std::flush;
            }
        } else {
            reply.body = kFailurePage;
        }
        if (first) wake->wake(kWakeCallback);
        return reply;
    }
};

// Whether a callback from a socket of this owner may log the user in. Any
// local user can reach the loopback port, and anyone who can read the
// browser's command line knows the state: a callback from another user would
// log the victim in with the attacker's account. Root can read our memory
// anyway. Where the system keeps no socket tables there is nothing to check.
bool peerMayAnswer(const PeerOwner& owner) {
    switch (owner.kind) {
        case PeerOwner::Kind::noTables: return true;
        case PeerOwner::Kind::notFound: return false;
        case PeerOwner::Kind::found: return owner.uid == ::geteuid() || owner.uid == 0;
    }
    return false;
}

// One listener of the callback server, on one loopback address.
class Listener {
public:
    Listener(callbackEndpoint& endpoint, const std::function<PeerOwner(int)>& ownerOf)
        : server_(kCallbackPath, [&endpoint](const std::map<std::string, std::string>& query) {
              return endpoint.ServeHTTP(query);
          }) {
        // A refused peer sees the failure page, and the login waits on for
        // the real callback.
        server_.peerFilter = [ownerOf](int fd) -> std::optional<CallbackServer::Reply> {
            if (peerMayAnswer(ownerOf ? ownerOf(fd) : peerOwner(fd))) return std::nullopt;
            return CallbackServer::Reply{200, kFailurePage};
        };
    }

    // 0 on success, else the errno of the failed bind.
    int bind(const std::string& host, int port) { return server_.bind(host, port); }
    // 0 on success, else the errno of what kept it from serving.
    int start() { return server_.start(); }
    // Graceful: no new connections, requests in progress finish.
    void stop() { server_.stop(); }

private:
    CallbackServer server_;
};

// Why the credential cache just written would not serve the next run, if it
// would not.
std::optional<base::Error> cacheUnusable(Time now) {
    auto back = Read();
    if (!back) return base::Error::wrap("the cache written does not read back: " + back.error().message(), back.error());
    if (back->AccessTokenExpiry == kZeroTime) {
        return base::Error("the identity provider gave the access token no lifetime");
    }
    if (back->AccessTokenExpiry < now) {
        return base::Error("the access token written has already expired");
    }
    return std::nullopt;
}

base::Result<std::string> pkceChallenge(const std::string& verifier) {
    auto digest = cleanhttp::sha256(verifier);
    if (!digest) return std::unexpected(digest.error());
    return base::base64UrlEncode(*digest);
}

}  // namespace

base::Result<oauth2::Token> oauthBrowser::GetTokenFromBrowser(base::RoundTripper& client,
                                                              const oauth2::Config& config) {
    std::ostream& out = *settings_.out;
    out << kBoldYellow
        << fmt::format("The default web browser has been opened at {}. Please continue the login in the web browser.\n",
                       config.endpoint.AuthURL)
        << kReset << std::flush;

    auto state = generateRandomString(32);
    if (!state) return base::fail(base::Error::wrap("failed to generate state: " + state.error().message(), state.error()));
    // PKCE: the code is useless to whoever intercepts it without the verifier.
    auto verifier = generateRandomString(32);
    if (!verifier) {
        return base::fail(base::Error::wrap("failed to generate state: " + verifier.error().message(), verifier.error()));
    }
    auto challenge = pkceChallenge(*verifier);
    if (!challenge) return std::unexpected(challenge.error());
    const std::string authURL = oauth2::authCodeURL(config, *state,
                                                    {{"access_type", {"offline"}},
                                                     {"audience", {settings_.audience}},
                                                     {"code_challenge", {*challenge}},
                                                     {"code_challenge_method", {"S256"}}});

    WakePipe wake;
    if (!wake.ok()) return base::fail("failed to start callback server: " + base::errnoText(errno));
    InterruptSubscription interrupts(wake.fds[1]);

    callbackEndpoint endpoint;
    endpoint.expectedState = *state;
    endpoint.wake = &wake;
    endpoint.out = &out;

    // The sockets are bound before the browser starts, so that a fast
    // redirect cannot arrive before anyone listens; a bind failure is still
    // reported after the browser has been opened. Loopback only: the code
    // must not be reachable from other machines.
    Listener v4(endpoint, settings_.peerOwnerOf);
    Listener v6(endpoint, settings_.peerOwnerOf);
    std::optional<base::Error> bindFailure;
    bool haveV6 = false;
    if (const int err = v4.bind("127.0.0.1", settings_.port); err != 0) {
        bindFailure = base::Error(fmt::format("failed to start callback server: listen tcp 127.0.0.1:{}: bind: {}",
                                              settings_.port, base::errnoText(err)));
    } else if (const int err6 = v6.bind("::1", settings_.port); err6 == 0) {
        haveV6 = true;
    } else if (err6 != EADDRNOTAVAIL && err6 != EAFNOSUPPORT) {
        bindFailure = base::Error(fmt::format("failed to start callback server: listen tcp [::1]:{}: bind: {}",
                                              settings_.port, base::errnoText(err6)));
    }

    auto opened = settings_.openBrowser ? settings_.openBrowser(authURL)
                                        : base::Result<void>(base::fail("no browser opener given"));
    if (!opened) {
        return base::fail(base::Error::wrap(
            fmt::format("failed to open browser at URL {}: {}", base::quote(authURL), opened.error().message()),
            opened.error()));
    }
    if (bindFailure) return base::fail(*bindFailure);

    // A server that cannot serve is reported now, not as a time-out minutes later.
    for (Listener* l : {&v4, haveV6 ? &v6 : nullptr}) {
        if (l == nullptr) continue;
        if (const int err = l->start(); err != 0) {
            return base::fail("failed to start callback server: " + base::errnoText(err));
        }
    }

    const auto deadline = std::chrono::steady_clock::now() + settings_.timeout;
    char why = 0;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{wake.fds[0], POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (n < 0 && errno == EINTR) continue;
        if (n > 0 && ::read(wake.fds[0], &why, 1) == 1) break;
    }
    // Late callbacks get their page but no longer count.
    endpoint.handedOff.store(true);

    if (why == 0) return base::fail("timed out waiting for response from provider");
    if (why == kWakeInterrupt) return base::fail("interrupted");

    v4.stop();
    v6.stop();

    std::string code;
    {
        std::lock_guard lock(endpoint.mu);
        code = endpoint.code;
    }
    Interruptible interruptible(client);
    auto token = oauth2::exchange(interruptible, config, code, now_(), {{"code_verifier", {*verifier}}});
    if (interruptRaised.load()) return base::fail("interrupted");
    if (!token) {
        return base::fail(base::Error::wrap("failed to exchange code for token: " + token.error().message(), token.error()));
    }

    const Time start = now_();
    Cache cache{token->AccessToken, token->RefreshToken, token->Expiry.value_or(kZeroTime),
                start + std::chrono::hours(24)};
    if (auto w = Write(cache, start); !w) {
        return base::fail(base::Error::wrap("failed to write token to file: " + w.error().message(), w.error()));
    }
    // "Successfully logged in" must mean that the next run is logged in: the
    // cache has to read back, and its token must not be expired already (the
    // next run would ask for a new login at once).
    if (auto unusable = cacheUnusable(now_()); unusable) {
        return base::fail(base::Error::wrap("failed to write token to file: " + unusable->message(), *unusable));
    }
    return token;
}

}  // namespace auth
