// quorix-store: the development store server.
//
//   quorix-store serve --root <folder> [--port <n>] [--data-dir <folder>] [--host <address>]
//                      [--statsd-port <n>] [--admin] [--exit-with-parent]
//
// Prints one line once it listens, for people and for the programs that start it:
//   listening https://127.0.0.1:PORT ca=/path/to/ca.pem
// with --admin followed by the token the admin endpoints ask for:
//   admin-token <64 hexadecimal digits>
// and then the UDP address of its statsd receiver:
//   statsd udp 127.0.0.1:PORT
// and serves until SIGINT or SIGTERM. Besides the files it answers the store's web API
// (see StoreWebAPI.h) over the data in its data folder, seeded with the test customers.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Platform/Security/CodeSigningAuthority.h"
#include "StoreServer/StoreServer.h"
#include "StoreServer/StoreWebAPI.h"

namespace {

// Prints the help text to the given stream and hands back `status`, so callers can write `return
// usage(...)`; help requests go to stdout with 0, mistakes go to stderr with 2.
int usage(FILE* out, int status) {
    std::fprintf(out,
                 "usage: quorix-store serve --root <folder> [--port <n>] [--data-dir <folder>]\n"
                 "                          [--host <address>] [--statsd-port <n>] [--admin]\n"
                 "                          [--code-signing <folder>] [--exit-with-parent]\n"
                 "\n"
                 "Serves the folder over HTTPS with a local certificate authority (made in the data\n"
                 "folder on first start; default <Application Support>/quorix-store). Port 0 or none\n"
                 "picks a free port. The first output line names the address and the CA file:\n"
                 "  listening https://127.0.0.1:PORT ca=/path/ca.pem\n"
                 "The web API (manifest /endpoints.json, customer API /api/customer/v3/..., events\n"
                 "POST /events) works on the data folder's store.sqlite, seeded with test customers;\n"
                 "its statsd receiver (--statsd-port, default any free port) is announced as\n"
                 "  statsd udp 127.0.0.1:PORT\n"
                 "--admin turns on the endpoints for tests and prints a second line with their token:\n"
                 "  admin-token <token>\n"
                 "Requests to them carry \"Authorization: Bearer <token>\": faults with POST /_faults\n"
                 "{\"path\":\"/a.zip\",\"kind\":\"cut\",\"afterBytes\":1000} (kinds cut, stall, status,\n"
                 "wrongLength, drip), DELETE /_faults, GET /_requests, any /_echo, GET or DELETE\n"
                 "/_events and /_statsd.\n"
                 "The store's code-signing authority (--code-signing, default the one the build signs\n"
                 "Quorix.app with) is kept or made at start; its certificate, the code-signing anchor\n"
                 "that clients of this store trust, is announced last:\n"
                 "  code-signing-anchor /path/anchor.pem\n");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A bare invocation with no command is a usage error and exits with 2.
    if (argc < 2) return usage(stderr, 2);
    const std::string_view command = argv[1];
    // The three help spellings print to stdout and succeed, so the help can be piped or paged.
    if (command == "--help" || command == "-h" || command == "help") return usage(stdout, 0);
    if (command != "serve") return usage(stderr, 2);

    store::StoreServerOptions options;
    store::StoreWebAPIOptions apiOptions;
    bool exitWithParent = false;
    // The code-signing folder defaults to the build-time QX_STORE_CODE_SIGNING_AUTHORITY, and
    // --code-signing replaces it.
    std::string codeSigningFolder = QX_STORE_CODE_SIGNING_AUTHORITY;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // An option that takes a value matches only when another argument follows. A trailing
        // "--root" with nothing after it falls through to the unknown-or-incomplete branch and
        // exits with 2.
        const bool hasValue = i + 1 < argc;
        if (argument == "--root" && hasValue) {
            // argv[++i] takes the value and moves past it, so the loop never reads the value as an
            // option.
            options.rootDirectory = argv[++i];
        } else if (argument == "--data-dir" && hasValue) {
            options.dataDirectory = argv[++i];
        } else if (argument == "--code-signing" && hasValue) {
            codeSigningFolder = argv[++i];
        } else if (argument == "--host" && hasValue) {
            options.host = argv[++i];
        } else if (argument == "--port" && hasValue) {
            const std::string_view text = argv[++i];
            int port = -1;
            // from_chars must consume the whole text as a decimal int. "80x" fails the end check,
            // "" or "99999999999" fail through ec, and "-1" or "70000" fail the range check. Port
            // 0 is accepted and asks for a free port.
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
            if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
                std::fprintf(stderr, "quorix-store: invalid port \u201c%s\u201d\n", argv[i]);
                return 2;
            }
            options.port = port;
        } else if (argument == "--statsd-port" && hasValue) {
            const std::string_view text = argv[++i];
            int port = -1;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
            if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
                std::fprintf(stderr, "quorix-store: invalid statsd port \u201c%s\u201d\n", argv[i]);
                return 2;
            }
            // The statsd port goes into the web API's options, not the server's, because the
            // receiver belongs to the API.
            apiOptions.statsdPort = port;
        } else if (argument == "--admin") {
            // Flags are applied in order, so "--admin --no-faults" leaves admin off and
            // "--no-faults --admin" turns it on.
            options.admin = true;
        } else if (argument == "--no-faults") {
            options.admin = false;  // the default; still taken from older scripts
        } else if (argument == "--exit-with-parent") {
            exitWithParent = true;
        } else {
            std::fprintf(stderr, "quorix-store: unknown or incomplete option \u201c%s\u201d\n", argv[i]);
            return usage(stderr, 2);
        }
    }
    // The root is checked only after the loop so it may appear anywhere among the options; nothing
    // else gives it a value.
    if (options.rootDirectory.empty()) {
        std::fprintf(stderr, "quorix-store: --root is required\n");
        return 2;
    }

    // The signals that end the server are taken by sigwait below; block them before any
    // thread starts, so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // If SIGINT reached a thread that did not have it blocked, its default action would end the
    // process without reaching server->stop() below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, writing to a socket the client has closed returns an error instead of
    // killing the process.
    signal(SIGPIPE, SIG_IGN);
    if (exitWithParent) {
        // When the parent dies, the kernel sends SIGTERM. That signal is blocked, so sigwait
        // collects it and the shutdown is the same as for an ordinary SIGTERM.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Checked after prctl because a parent that died before the call would never trigger the
        // death signal. A parent id of 1 is taken as that case, and the process exits 0 without
        // serving.
        if (getppid() == 1) return 0;  // the parent is already gone
    }

    // One error slot serves all three start steps. Each failure prints the error's description, or
    // a fallback text, and exits 1.
    pf::Ref<pf::Error> error;
    auto server = store::StoreServer::start(options, &error);
    if (!server) {
        std::fprintf(stderr, "quorix-store: %s\n", error ? error->localizedDescription().c_str() : "could not start");
        return 1;
    }
    // The API is installed on a server that is already running, so this step must come after a
    // successful start.
    auto api = store::StoreWebAPI::install(*server, apiOptions, &error);
    if (!api) {
        std::fprintf(stderr, "quorix-store: %s\n", error ? error->localizedDescription().c_str() : "could not start");
        return 1;
    }
    auto codeSigning = pf::CodeSigningAuthority::prepare(codeSigningFolder, "Quorix Development Code Signing Authority", &error);
    if (!codeSigning) {
        std::fprintf(stderr, "quorix-store: %s\n", error ? error->localizedDescription().c_str() : "no code-signing authority");
        return 1;
    }
    // The announcement lines come in a fixed order: listening, admin-token only with --admin,
    // statsd, and code-signing-anchor last, as the usage text promises.
    std::printf("listening %s ca=%s\n", server->baseURL().c_str(), server->caFile().c_str());
    if (options.admin) std::printf("admin-token %s\n", server->adminToken().c_str());
    // The port is read back from the receiver, so with no --statsd-port, or with 0, the line names
    // the port actually bound.
    std::printf("statsd udp %s:%d\n", server->host().c_str(), api->statsdReceiver().port());
    std::printf("code-signing-anchor %s\n", codeSigning->certificateFile().c_str());
    // stdout is usually a pipe when another program starts the server, and so it is
    // block-buffered. Without this flush, a parent waiting for the lines would get nothing until
    // the process exits.
    std::fflush(stdout);

    int received = 0;
    // Blocks until SIGINT or SIGTERM. Both are still pending because they were blocked before any
    // thread started.
    sigwait(&stopSignals, &received);
    // The server stops first and the API is released afterwards, the reverse of the order in which
    // they started.
    server->stop();
    api.reset();
    return 0;
}
