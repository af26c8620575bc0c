// The run's report as JSON, for scripts: the outcome, and per save its path,
// status, text counts and message.
#pragma once

#include <string>

#include "sync/synchronisation_run.h"

namespace tw::cli {

std::string JsonReport(const sync::RunReport& report, bool dryRun);

// A JSON string literal. Bytes that are not valid UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace tw::cli
