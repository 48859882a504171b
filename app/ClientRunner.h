#pragma once

#include "app/ClientOptions.h"

namespace kez {

// Sets up the engine from the options, builds the start scene and drives the
// player loop in real time at the target frame rate until the application
// quits, a budget ends or the process is asked to stop (SIGINT/SIGTERM).
// Returns the process exit code.
int RunClient(const ClientOptions& options);

// The options of the running client (the host behaviour file and the like),
// for parts that read them after start-up.
const ClientOptions& CurrentClientOptions();

}  // namespace kez
