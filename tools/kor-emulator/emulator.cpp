/*
 * Starts and runs the emulator. start parses the listen addresses, prepares the working directory,
 * certificates, store and identity, and registers every route on one Router. It then binds an
 * HTTPS server and an optional plain HTTP server, each running on its own thread. Both servers
 * send every request to handle, which first consults the diagnostics fault queue, then either
 * fakes an answer or calls route; route matches the path on the Router and turns thrown errors
 * into JSON status bodies. The emulator.json and env files are written only once the servers run,
 * and stop, also called by the destructor, stops the servers, joins their threads and saves the
 * store.
 */
#include "emulator.hpp"

#include "certs.hpp"
#include "routes.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <iostream>

namespace kor_emulator {

namespace fs = std::filesystem;

namespace {

// The longest path or target accepted before routing; a longer one gets 414.
constexpr size_t kMaxPath = 2048;
// The most request headers accepted; more get 431.
constexpr size_t kMaxHeaders = 100;

// Leaves values made only of the listed characters as they are and wraps anything else in single
// quotes, writing each quote inside as '\''. So it's becomes 'it'\''s', and an empty value becomes
// ''.
std::string shellQuote(const std::string& value) {
    bool plain = !value.empty() && value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                           "0123456789_-.,:/@[]+=%") == std::string::npos;
    if (plain) return value;
    std::string out = "'";
    for (char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Gives the message for the bodies the error handler writes when the library refuses a request
// before routing.
std::string messageForStatus(int status) {
    switch (status) {
        case 400: return "malformed request";
        case 404: return "not found";
        case 413: return fmt::format("request body too large (limit {} bytes)", Emulator::kMaxBody);
        case 414: return "request target too long";
        case 431: return "too many or too large request headers";
        default: return fmt::format("request failed with HTTP status {}", status);
    }
}

}  // namespace

std::expected<HostPort, std::string> parseHostPort(std::string_view text) {
    HostPort hp{"127.0.0.1", 0};
    std::string_view portText = text;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::unexpected(fmt::format("bad address \"{}\": expected [HOST]:PORT", text));
        hp.host = std::string(text.substr(1, close - 1));
        portText = text.substr(close + 2);
    } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        if (text.find(':') != colon) return std::unexpected(fmt::format("bad address \"{}\": put IPv6 hosts in brackets", text));
        if (colon > 0) hp.host = std::string(text.substr(0, colon));
        portText = text.substr(colon + 1);
    }
    // The five-digit limit keeps stoi from overflowing, so "123456" fails on its length and
    // "70000" on the value check.
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(portText)) > 65535)
        return std::unexpected(fmt::format("bad address \"{}\": the port must be a number from 0 to 65535", text));
    hp.port = std::stoi(std::string(portText));
    return hp;
}

// Each failure returns an error string, and the half-built Emulator is destroyed through its
// unique_ptr, whose destructor calls stop.
std::expected<std::unique_ptr<Emulator>, std::string> Emulator::start(Options options) {
    // A peer that goes away mid-answer must not end the process.
    signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<Emulator> emu(new Emulator());
    emu->options_ = options;
    auto httpsAddr = parseHostPort(options.listen);
    if (!httpsAddr) return std::unexpected(httpsAddr.error());
    emu->httpsAddr_ = *httpsAddr;
    if (options.httpListen) {
        auto httpAddr = parseHostPort(*options.httpListen);
        if (!httpAddr) return std::unexpected(httpAddr.error());
        emu->httpAddr_ = *httpAddr;
    }

    std::error_code ec;
    // Without a dir option, a fresh directory is made under $TMPDIR, or under /tmp when that is
    // unset or empty; mkdtemp replaces the XXXXXX and creates the directory with owner-only
    // access.
    if (options.dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = (fs::path(tmp && *tmp ? tmp : "/tmp") / "kor-emulator.XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return std::unexpected("cannot create a temporary directory");
        emu->dir_ = tmpl;
    } else {
        emu->dir_ = fs::absolute(options.dir, ec);
        // Permissions are set to owner-only only when the directory was created here; an existing
        // directory keeps its own.
        if (fs::create_directories(emu->dir_, ec)) fs::permissions(emu->dir_, fs::perms::owner_all, ec);
        if (!fs::is_directory(emu->dir_)) return std::unexpected(fmt::format("cannot use directory {}", emu->dir_.string()));
    }
    // Whoever waits for DIR/env must not see the previous run's file.
    fs::remove(emu->dir_ / "env", ec);
    fs::remove(emu->dir_ / "emulator.json", ec);

    // The certificate is made for the HTTPS listen host.
    std::vector<std::string> hosts{emu->httpsAddr_.host};
    auto certs = ensureCertificates(emu->dir_, hosts);
    if (!certs) return std::unexpected(certs.error());
    // A seed given together with an existing state.json only triggers a warning here; both still
    // go to Store::open.
    if (options.seed && fs::exists(emu->dir_ / "state.json"))
        std::cerr << "kor-emulator: " << (emu->dir_ / "state.json").string() << " exists; the seed file is not used\n";
    auto store = Store::open(emu->dir_, options.seed);
    if (!store) return std::unexpected(store.error());
    emu->store_ = std::move(*store);
    emu->identity_ = std::make_unique<Identity>(*emu->store_, options.tokenTtl);

    // All routes share one Router. The info callback holds a raw pointer to this Emulator, which
    // stays valid while the servers run because stop joins their threads before the Emulator is
    // gone.
    emu->identity_->addRoutes(emu->router_);
    addSecretsRoutes(emu->router_, *emu->store_, *emu->identity_);
    addResourceManagerRoutes(emu->router_, *emu->store_, *emu->identity_);
    Emulator* self = emu.get();
    emu->diagnostics_.addRoutes(emu->router_, *emu->store_, [self] { return self->info(false); });

    emu->https_ = std::make_unique<httplib::SSLServer>(certs->cert.c_str(), certs->key.c_str());
    if (!emu->https_->is_valid()) return std::unexpected("cannot set up TLS with the server certificate");
    emu->configure(*emu->https_, emu->httpsFd_);
    // Port 0 lets the library pick a free port and returns it; a fixed port gives itself on
    // success or -1. fd is taken by reference because the socket options callback fills it in
    // during the bind.
    auto bind = [](httplib::Server& s, const HostPort& hp, const int& fd) {
        int port = hp.port == 0 ? s.bind_to_any_port(hp.host) : (s.bind_to_port(hp.host, hp.port) ? hp.port : -1);
        // The library listens with a backlog of 5; a burst of clients would
        // see dropped connects and retries. Listening again raises it.
        if (port > 0 && fd >= 0) ::listen(fd, 1024);
        return port;
    };
    // The HTTPS server is required, so failing to bind it fails the whole start.
    emu->httpsPort_ = bind(*emu->https_, emu->httpsAddr_, emu->httpsFd_);
    if (emu->httpsPort_ <= 0) return std::unexpected(fmt::format("cannot listen on {}", options.listen));
    if (options.httpListen) {
        emu->http_ = std::make_unique<httplib::Server>();
        emu->configure(*emu->http_, emu->httpFd_);
        emu->httpPort_ = bind(*emu->http_, emu->httpAddr_, emu->httpFd_);
        if (emu->httpPort_ <= 0) return std::unexpected(fmt::format("cannot listen on {}", *options.httpListen));
    }
    // Each server listens on its own thread, while handlers run on the thread pools set up in
    // configure.
    emu->threads_.emplace_back([self] { self->https_->listen_after_bind(); });
    if (emu->http_) emu->threads_.emplace_back([self] { self->http_->listen_after_bind(); });
    // stop() only takes effect on a running server, so a quick start and stop
    // must not race the listener threads.
    for (int i = 0; i < 5000 && !(emu->https_->is_running() && (!emu->http_ || emu->http_->is_running())); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The files are written only after the servers run. emulator.json holds the client secret and
    // is written 0600; env, built without the secret, is written 0644.
    if (auto w = writeFileAtomically(emu->dir_ / "emulator.json", emu->info(true).dump(2) + "\n", 0600); !w)
        return std::unexpected(w.error());
    if (auto w = writeFileAtomically(emu->dir_ / "env", emu->envText(), 0644); !w) return std::unexpected(w.error());
    return emu;
}

Emulator::~Emulator() { stop(); }

// stopped_ makes repeated calls, such as stop followed by the destructor, do nothing. The store is
// saved after the threads are joined, so no handler is still changing it.
void Emulator::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (https_) https_->stop();
    if (http_) http_->stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    if (store_) store_->save();
}

std::string Emulator::urlHost(const std::string& host) const {
    std::string h = host;
    if (h.empty() || h == "0.0.0.0") h = "127.0.0.1";
    if (h == "::") h = "::1";
    return h.find(':') != std::string::npos ? "[" + h + "]" : h;
}

// Each id comes from the first record of its kind, or is empty text when there is none; project_id
// is the first project of the first organization. The secret is included only when asked for,
// which the /_emulator/info route never does.
json Emulator::info(bool withSecret) const {
    std::string host = urlHost(httpsAddr_.host);
    json j{{"dir", dir_.string()},
           {"auth_url", fmt::format("https://{}:{}", host, httpsPort_)},
           {"api_address", fmt::format("{}:{}", host, httpsPort_)},
           {"ca_file", (dir_ / "ca.pem").string()},
           {"https_port", httpsPort_},
           {"http_port", httpPort_},
           {"pid", static_cast<int>(getpid())}};
    store_->read([&](const Data& d) {
        j["oauth_client_id"] = d.clients.empty() ? "" : d.clients.front().clientId;
        j["organization_id"] = d.organizations.empty() ? "" : d.organizations.front().id;
        j["project_id"] = "";
        for (const auto& p : d.projects)
            if (!d.organizations.empty() && p.organizationId == d.organizations.front().id) {
                j["project_id"] = p.id;
                break;
            }
        j["client_id"] = d.principals.empty() ? "" : d.principals.front().clientId;
        if (withSecret) j["client_secret"] = d.principals.empty() ? "" : d.principals.front().clientSecret;
        j["user_id"] = d.users.empty() ? "" : d.users.front().id;
        j["user_email"] = d.users.empty() ? "" : d.users.front().email;
    });
    if (http_) {
        std::string httpHost = urlHost(httpAddr_.host);
        j["http_auth_url"] = fmt::format("http://{}:{}", httpHost, httpPort_);
        j["http_api_address"] = fmt::format("{}:{}", httpHost, httpPort_);
    }
    return j;
}

// Emits six NAME=value lines from info without the secret, each value shell-quoted, so an empty
// project id is written as KOR_PROJECT_ID=''.
std::string Emulator::envText() const {
    json i = info(false);
    std::string out;
    for (auto [name, key] : {std::pair{"KOR_AUTH_URL", "auth_url"}, {"KOR_API_ADDRESS", "api_address"},
                             {"KOR_OAUTH_CLIENT_ID", "oauth_client_id"}, {"SSL_CERT_FILE", "ca_file"},
                             {"KOR_ORGANIZATION_ID", "organization_id"}, {"KOR_PROJECT_ID", "project_id"}})
        out += fmt::format("{}={}\n", name, shellQuote(i[key].get<std::string>()));
    return out;
}

void Emulator::configure(httplib::Server& server, int& listenFd) {
    // threads sizes each server's worker pool. Read, write and keep-alive timeouts are 5 s, and
    // one connection serves at most 100 requests.
    int threads = options_.threads;
    server.set_socket_options([&listenFd](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Inherited by accepted sockets: headers and body go out as separate
        // writes, which Nagle plus delayed ACKs would hold back ~40 ms each.
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // Records the listening socket so that start's bind can raise its backlog.
        listenFd = sock;
    });
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    server.set_read_timeout(5);
    server.set_write_timeout(5);
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(100);
    // The library refuses bodies above kMaxBody, and the error handler explains the refusal with
    // the 413 message.
    server.set_payload_max_length(kMaxBody);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Checked before routing: the library matches paths with regular
        // expressions whose cost grows with the path.
        if (req.path.size() > kMaxPath || req.target.size() > kMaxPath) {
            res.status = 414;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.headers.size() > kMaxHeaders) {
            res.status = 431;
            return httplib::Server::HandlerResponse::Handled;
        }
        // A POST without Content-Length or chunked body (curl -X POST) has an
        // empty body; answered here, since the library would refuse it.
        bool bodyMethod = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
        if (bodyMethod && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
            handle(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every method on every path goes to handle; the real matching, with its 404 and 405 answers,
    // happens in the Router.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server.Get("/.*", handler);
    server.Post("/.*", handler);
    server.Put("/.*", handler);
    server.Patch("/.*", handler);
    server.Delete("/.*", handler);
    server.Options("/.*", handler);
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // Keeps whatever a handler or fault already wrote: a body, an injected fault (close leaves
        // status 500 with no body) or a truncating content provider with its announced length.
        // Only bare library errors get a JSON status body with a message from messageForStatus.
        if (!res.body.empty() || res.has_header("X-Kor-Emulator-Fault") || res.content_length_ > 0)
            return httplib::Server::HandlerResponse::Unhandled;
        sendJson(res, res.status, rpcStatus(rpcCodeForHttp(res.status), messageForStatus(res.status)));
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Any exception that escapes a handler becomes a generic 500, with no detail from the
    // exception.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendJson(res, 500, rpcStatus(rpc::Internal, "internal error"));
    });
    if (options_.verbose)
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::cerr << fmt::format("{} {} {}\n", req.method, req.path, res.status) << std::flush;
        });
}

// Order: take a matching fault and sleep its delay, then close, fake an answer, or route normally
// and possibly truncate. /_emulator/ requests skip faults and are never logged.
void Emulator::handle(const httplib::Request& req, httplib::Response& res) {
    bool diagnostic = req.path.starts_with("/_emulator/");
    std::optional<Fault> fault;
    if (!diagnostic) fault = diagnostics_.takeFault(req.method, req.path);
    // The delay applies to every action; a delay-only fault then routes as usual.
    if (fault && fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    // The header tells the error handler to leave this response alone.
    if (fault) res.set_header("X-Kor-Emulator-Fault", fault->action);

    // The request is logged with status 0 before the socket is shut down, since no answer reaches
    // the client.
    if (fault && fault->action == "close") {
        diagnostics_.record(req, 0);
        res.status = 500;
        res.set_header("Connection", "close");
        closeConnectionOf(req);
        return;
    }
    if (fault && (fault->action == "respond" || fault->action == "non_json")) {
        // A non_json fault without a status answers 200.
        res.status = fault->status ? fault->status : 200;
        if (fault->action == "non_json") {
            // A string body replaces the default HTML page; a body of any other type is ignored
            // here.
            std::string body = fault->body && fault->body->is_string() ? fault->body->get<std::string>()
                                                                       : "<html><body>Service temporarily unavailable</body></html>\n";
            res.set_content(body, fault->contentType.empty() ? "text/html" : fault->contentType);
        } else if (res.status == 204 || res.status == 304) {
            // No body belongs to these.
        } else if (fault->body && fault->body->is_string()) {
            res.set_content(fault->body->get<std::string>(), fault->contentType.empty() ? "text/plain" : fault->contentType);
        } else {
            // A JSON body is sent as given. Without one, an error status gets the rpc status for
            // its code with the text injected fault, and any other status gets an empty object.
            json body = fault->body ? *fault->body
                        : res.status >= 400 ? rpcStatus(rpcCodeForHttp(res.status), "injected fault")
                                            : json::object();
            res.set_content(body.dump(), fault->contentType.empty() ? "application/json" : fault->contentType);
        }
        diagnostics_.record(req, res.status);
        return;
    }

    route(req, res);
    // A fault body replaces the routed answer before it is cut, and a fault status replaces the
    // routed status only when a body is also given.
    if (fault && fault->action == "truncate") {
        if (fault->body) {
            res.body = fault->body->is_string() ? fault->body->get<std::string>() : fault->body->dump();
            if (fault->status) res.status = fault->status;
        }
        // The body is moved out, so the content provider alone sends it.
        std::string full = std::move(res.body);
        res.body.clear();
        std::string type = res.get_header_value("Content-Type");
        // Announces the whole length, sends half, then drops the connection.
        res.set_content_provider(full.size(), type.empty() ? "application/json" : type,
                                 [full](size_t, size_t, httplib::DataSink& sink) {
                                     // Returning false stops the provider after half the announced
                                     // length, for example after 40 of 80 bytes.
                                     sink.write(full.data(), full.size() / 2);
                                     return false;
                                 });
    }
    // Logged after any truncation, with the status the client was told.
    if (!diagnostic) diagnostics_.record(req, res.status);
}

void Emulator::route(const httplib::Request& req, httplib::Response& res) {
    try {
        // Splits the raw target, so each segment is percent-decoded on its own and an encoded
        // slash stays inside its segment.
        auto segments = splitPath(req.target.empty() ? req.path : req.target);
        const Router::Handler* handler = nullptr;
        Call call{req, res, {}};
        // fail throws ApiError, so each failing case leaves the switch without falling through.
        switch (router_.find(req.method, segments, handler, call.params)) {
            case Router::Match::NoRoute:
                // The path in the message is cut to 200 characters.
                fail(404, rpc::NotFound, fmt::format("no such route: {} {}", req.method, req.path.substr(0, 200)));
            case Router::Match::WrongMethod:
                fail(405, rpc::Unimplemented, fmt::format("method {} is not allowed here", req.method));
            case Router::Match::Found:
                (*handler)(call);
        }
    } catch (const ApiError& e) {
        sendError(res, e);
    } catch (const json::exception&) {
        // A malformed JSON body thrown from a handler becomes 400, and any other standard
        // exception becomes 500 without detail.
        sendError(res, ApiError{400, rpc::InvalidArgument, "invalid request body"});
    } catch (const std::exception&) {
        sendError(res, ApiError{500, rpc::Internal, "internal error"});
    }
}

}  // namespace kor_emulator
