#include "typing_measures.h"

#include <algorithm>
#include <chrono>

#include "core/utf8.h"

namespace skribel::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Characters that arrived other than sent, position by position, and those that never came.
long wrongCharacters(const std::string& sent, const std::string& received) {
  const auto a = utf8::codePoints(sent), b = utf8::codePoints(received);
  long wrong = static_cast<long>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) wrong += a[i] != b[i];
  return wrong;
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(p / 100 * (samples.size() - 1))];
}

}  // namespace

void KeyPressLatency(benchmark::State& state, TypeFunction type, TakeFunction take) {
  std::vector<double> micros;
  long wrong = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!type("a")) state.SkipWithError("typing failed");
    const auto keys = take();
    const auto press = std::find_if(keys.begin(), keys.end(), [](auto& k) { return k.press; });
    if (press == keys.end()) {
      state.SkipWithError("no key press arrived");
      break;
    }
    const std::chrono::duration<double> took = press->readAt - start;
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
    wrong += wrongCharacters("a", testing::RecorderProcess::textOf(keys));
  }
  state.counters["p50_us"] = percentile(micros, 50);
  state.counters["p99_us"] = percentile(micros, 99);
  state.counters["wrong_chars"] = static_cast<double>(wrong);
}

void TextThroughput(benchmark::State& state, TypeFunction type, TakeFunction take,
                    std::string text) {
  const double characters = static_cast<double>(utf8::codePoints(text).size());
  double seconds = 0, typed = 0;
  long wrong = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!type(text)) state.SkipWithError("typing failed");
    const auto keys = take();
    auto last = start;
    for (const auto& key : keys) {
      if (key.press) last = std::max(last, key.readAt);
    }
    const std::chrono::duration<double> took = last - start;
    state.SetIterationTime(took.count());
    seconds += took.count();
    typed += characters;
    wrong += wrongCharacters(text, testing::RecorderProcess::textOf(keys));
  }
  state.counters["chars_per_second"] = seconds > 0 ? typed / seconds : 0;
  state.counters["wrong_chars"] = static_cast<double>(wrong);
}

std::string asciiText() {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(' ' + (i * 7) % 95);
  return text;
}

std::string missingText() {
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 200; ++c) utf8::append(text, c);
  return text;
}

void registerTypingBenchmarks(const std::string& tool, TypeFunction inProcess, TypeFunction viaTool,
                              TakeFunction take) {
  const auto add = [&](const std::string& name, auto measure, int iterations, auto unit) {
    benchmark::RegisterBenchmark(name.c_str(), measure)
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(unit);
  };
  struct Way {
    std::string name;
    TypeFunction type;
    int keys, texts;  // iterations: the tool is slower by two orders of magnitude
  };
  for (const Way& way : {Way{"in_process", inProcess, 500, 20}, Way{tool, viaTool, 100, 5}}) {
    const TypeFunction type = way.type;
    add(
        "KeyPressLatency/" + way.name,
        [=](benchmark::State& state) { KeyPressLatency(state, type, take); }, way.keys,
        benchmark::kMicrosecond);
    add(
        "TextThroughput/ascii_1000_" + way.name,
        [=](benchmark::State& state) { TextThroughput(state, type, take, asciiText()); }, way.texts,
        benchmark::kMillisecond);
    add(
        "TextThroughput/missing_200_" + way.name,
        [=](benchmark::State& state) { TextThroughput(state, type, take, missingText()); },
        way.texts, benchmark::kMillisecond);
  }
}

}  // namespace skribel::bench
