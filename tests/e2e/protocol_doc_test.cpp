// docs/protocol.md, the document for phone-app makers, against the real program: its example
// QR payload has the form the window's code has, and each curl command of its worked session,
// run as written, gets the answer printed under it. Tokens, times, Date headers and the port
// differ from run to run and are compared by their form; header order is not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_program.h"

namespace skribel::testing {
namespace {

struct FencedBlock {
  std::string language;  // the info string after the opening fence
  std::string text;      // its lines, each ending in a line feed
};

// The fenced code blocks of the markdown section that starts with the line `heading`, in order.
std::vector<FencedBlock> blocksOfSection(const std::string& markdown, const std::string& heading) {
  std::vector<FencedBlock> blocks;
  std::istringstream lines(markdown);
  std::string line;
  bool inSection = false;
  std::optional<FencedBlock> open;
  while (std::getline(lines, line)) {
    if (open) {
      if (line == "```") {
        blocks.push_back(std::move(*open));
        open.reset();
      } else {
        open->text += line + "\n";
      }
    } else if (line.starts_with("## ")) {
      inSection = line == heading;
    } else if (inSection && line.starts_with("```")) {
      open = FencedBlock{line.substr(3), ""};
    }
  }
  return blocks;
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` holds an RFC 3339 UTC time to whole seconds at `at`: 2026-12-17T09:27:02Z.
bool wireTimeAt(const std::string& text, std::size_t at) {
  constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() - at < kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    if (kForm[i] == 'd' ? !isDigit(text[at + i]) : text[at + i] != kForm[i]) return false;
  }
  return true;
}

// `text` with what differs between runs replaced by its kind: 64-digit tokens, wire times, the
// Date header's value and the port in a status answer.
std::string byForm(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t hex = i;
    while (hex < text.size() && isLowerHex(text[hex])) ++hex;
    const bool bounded = i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]));
    if (hex - i == 64 && bounded &&
        (hex == text.size() || !std::isalnum(static_cast<unsigned char>(text[hex])))) {
      out += "<token>";
      i = hex;
    } else if (wireTimeAt(text, i)) {
      out += "<time>";
      i += 20;
    } else if (text.compare(i, 7, "\"port\":") == 0) {
      out += "\"port\":<port>";
      for (i += 7; i < text.size() && isDigit(text[i]);) ++i;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// An HTTP answer as curl -si prints it, by form, with line feeds for CRLF and the header lines
// sorted.
std::string answerByForm(std::string answer) {
  std::erase(answer, '\r');
  const std::size_t headEnd = answer.find("\n\n");
  std::istringstream head(answer.substr(0, headEnd));
  std::string statusLine;
  std::getline(head, statusLine);
  std::vector<std::string> headers;
  for (std::string line; std::getline(head, line);) {
    headers.push_back(line.starts_with("Date: ") ? "Date: <date>" : line);
  }
  std::sort(headers.begin(), headers.end());
  std::string out = statusLine + "\n";
  for (const std::string& header : headers) out += header + "\n";
  if (headEnd != std::string::npos) out += answer.substr(headEnd + 1);
  return byForm(out);
}

// `json` with the value of member `name` replaced by `placeholder`, inside its quotes if it
// has them.
std::string withMember(std::string json, const std::string& name, const std::string& placeholder) {
  const std::string value = member(json, name);
  const std::string key = "\"" + name + "\":";
  std::size_t start = json.find(key);
  if (start == std::string::npos) return json;
  start += key.size();
  if (json[start] == '"') ++start;
  return json.replace(start, value.size(), placeholder);
}

std::string payloadByForm(std::string payload) {
  payload = withMember(payload, "server_ip", "<address>");
  payload = withMember(payload, "server_port", "<port>");
  payload = withMember(payload, "server_name", "<name>");
  return byForm(payload);
}

std::string protocolDocument() { return readFile(SKRIBEL_PROTOCOL_DOC); }

class ProtocolDocument : public DesktopProgram {};

TEST_F(ProtocolDocument, ExamplePayloadHasTheFormOfTheCodeInTheWindow) {
  const std::vector<FencedBlock> blocks = blocksOfSection(protocolDocument(), "## The QR code");
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].language, "json");
  const std::optional<std::string> payload = shownPayload();
  ASSERT_TRUE(payload) << "no readable QR code in the window";

  std::string documented = blocks[0].text;
  documented.pop_back();  // the payload has no line feed of its own
  EXPECT_EQ(payloadByForm(documented), payloadByForm(*payload));
}

TEST_F(ProtocolDocument, WorkedSessionGetsTheDocumentedAnswers) {
  const std::vector<FencedBlock> blocks =
      blocksOfSection(protocolDocument(), "## A worked session");
  const std::optional<std::string> payload = shownPayload();
  ASSERT_TRUE(payload) << "no readable QR code in the window";
  ProgramLaunch shell = onThisDisplay({"bash", "-c", ""});
  shell.environment.insert({{"HOST", "127.0.0.1"},
                            {"PORT", member(*payload, "server_port")},
                            {"PAIRING_TOKEN", member(*payload, "pairing_token")},
                            {"http_proxy", std::nullopt},
                            {"HTTP_PROXY", std::nullopt},
                            {"all_proxy", std::nullopt},
                            {"ALL_PROXY", std::nullopt}});

  ASSERT_GE(blocks.size(), 2u);
  ASSERT_EQ(blocks.size() % 2, 0u) << "each command needs its answer";
  for (std::size_t i = 0; i < blocks.size(); i += 2) {
    const FencedBlock& command = blocks[i];
    const FencedBlock& answer = blocks[i + 1];
    ASSERT_EQ(command.language, "sh") << command.text;
    ASSERT_EQ(answer.language, "http") << command.text;

    shell.command.back() = "set -o pipefail\n" + command.text;
    const ProgramRun run = runProgram(shell);
    ASSERT_EQ(run.status, 0) << command.text << run.standardError;
    EXPECT_EQ(answerByForm(run.standardOutput), answerByForm(answer.text)) << command.text;
    if (const std::string session = member(run.standardOutput, "session_token"); !session.empty()) {
      shell.environment["SESSION_TOKEN"] = session;
    }
  }
  EXPECT_NE(shell.environment.count("SESSION_TOKEN"), 0u) << "the session never paired";
}

}  // namespace
}  // namespace skribel::testing
