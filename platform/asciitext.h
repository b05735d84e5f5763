#pragma once
// The ASCII case rules of DOS names, keys and drive letters: only "a".."z"
// and "A".."Z" are letters; every other byte, also above 127, stays as it is
// (DOS leaves the code page's own letters alone).

#include <string>
#include <string_view>

namespace qp {

constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

}  // namespace qp
