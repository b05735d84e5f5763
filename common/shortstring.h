#pragma once
// A length-prefixed text field: one length byte and N character bytes.
// Assigning a longer text cuts it to N characters silently. Assigning clears
// the bytes behind the new text, so a record built from zero bytes stays zero
// behind every text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qc {

template <size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255);
  static constexpr size_t kCapacity = N;

  uint8_t length;
  uint8_t chars[N];

  // The stored text. A length byte above N (a corrupt record) is read as N.
  std::string str() const {
    size_t n = std::min<size_t>(length, N);
    return std::string(reinterpret_cast<const char*>(chars), n);
  }
  size_t size() const { return std::min<size_t>(length, N); }

  void assign(std::string_view text) {
    size_t n = std::min(text.size(), N);
    length = static_cast<uint8_t>(n);
    std::memcpy(chars, text.data(), n);
    std::memset(chars + n, 0, N - n);
  }
  ShortString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  // Exact comparison of the stored texts, length included.
  bool operator==(const ShortString& other) const { return str() == other.str(); }
};

static_assert(sizeof(ShortString<8>) == 9 && alignof(ShortString<8>) == 1);

}  // namespace qc
