#pragma once

// What the typing benchmarks measure, for every backend and every tool they compare it with:
// the time from a call to the recording client reading the key press, characters per second,
// and the characters that arrived wrong.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "harness/recorder_process.h"

namespace skribel::bench {

using TypeFunction = std::function<Result<void>(const std::string&)>;
// Every key event the recording client received since the last call.
using TakeFunction = std::function<std::vector<testing::RecordedKey>()>;

// From the call that types one character to the client reading its key press.
void KeyPressLatency(benchmark::State& state, TypeFunction type, TakeFunction take);
// A whole text as one event, from the call to the client reading its last key press.
void TextThroughput(benchmark::State& state, TypeFunction type, TakeFunction take,
                    std::string text);

// 1,000 printable ASCII characters.
std::string asciiText();
// Two hundred different characters a US layout lacks.
std::string missingText();

// The cases every typing benchmark runs, in process and with `tool` run once per event:
// key press latency, the ASCII text and the text of missing characters.
void registerTypingBenchmarks(const std::string& tool, TypeFunction inProcess, TypeFunction viaTool,
                              TakeFunction take);

}  // namespace skribel::bench
