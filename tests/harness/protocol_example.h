#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace skribel::testing {

// The lines "<name> <value>" of the code block under "### Worked example" in the protocol
// document: the sealed form's worked example, by name (key, nonce, event, mac, cipher, sealed).
inline std::map<std::string, std::string> sealedFormExample(const std::string& documentPath) {
  std::ifstream file(documentPath);
  std::stringstream text;
  text << file.rdbuf();
  const std::string document = text.str();
  const std::size_t section = document.find("### Worked example");
  const std::size_t open = document.find("```\n", section);
  const std::size_t close = document.find("```", open + 4);
  if (section == std::string::npos || open == std::string::npos || close == std::string::npos) {
    throw std::runtime_error("no worked example in " + documentPath);
  }
  std::map<std::string, std::string> values;
  std::istringstream block(document.substr(open + 4, close - open - 4));
  for (std::string line; std::getline(block, line);) {
    const std::size_t space = line.find(' ');
    values[line.substr(0, space)] = line.substr(line.find_first_not_of(' ', space));
  }
  return values;
}

}  // namespace skribel::testing
