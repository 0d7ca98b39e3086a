// Serves GET /status with the body the program answers before any typing, through the real
// server and router, so that the HTTP layer can be measured on its own. Prints the port once
// listening; SIGINT or SIGTERM shuts it down.
//
//   http_status_server [port]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/json_writer.h"
#include "net/http_server.h"
#include "net/responses.h"

int main(int argc, char** argv) {
  using namespace skribel;
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Router router;
  router.handle("/status", [](const HttpRequest&) {
    return jsonResponse(200, toJson(JsonMap{{"connected", false}, {"port", std::int64_t{8080}}}),
                        "Failed to encode status response: %v");
  });
  HttpServer server(port, std::move(router));
  Result<int> listening = server.Listen();
  if (!listening) {
    std::fprintf(stderr, "%s\n", listening.error().message().c_str());
    return 1;
  }
  std::printf("%d\n", *listening);
  std::fflush(stdout);

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    (void)server.Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  });
  Result<void> served = server.Serve();
  stopper.join();
  if (!served) std::fprintf(stderr, "%s\n", served.error().message().c_str());
  return served ? 0 : 1;
}
