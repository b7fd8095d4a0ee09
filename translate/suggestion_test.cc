#include "translate/suggestion.h"

#include "translate/request_kind.h"

#include <cctype>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

struct SuggestionCase {
  const char* field;
  const char* suggestion;  // "" for none
};

const SuggestionCase kSuggestions[] = {
    // The same letters but for case and separators.
    {"GET_KEEPALIVE", "GET_KEEP_ALIVE"},
    {"SSLGET", "SSL_GET"},
    {"SSL-GET", "SSL_GET"},
    {"getkeepalive", "GET_KEEP_ALIVE"},
    {"ssl.get.keep alive", "SSL_GET_KEEP_ALIVE"},
    // The same words in another order.
    {"KEEP_ALIVE_GET", "GET_KEEP_ALIVE"},
    {"GET_SSL", "SSL_GET"},
    {"KEEP_ALIVE_SSL_GET", "SSL_GET_KEEP_ALIVE"},
    // A few edits; two kinds that tie are both named.
    {"GTE", "GET"},
    {"get_keep_alive2", "GET_KEEP_ALIVE"},
    {"SSL_KEEP_ALIVE", "GET_KEEP_ALIVE or SSL_GET_KEEP_ALIVE"},
    {"SSL_GTE", "SSL_GET"},
    // A unique prefix of four letters or more.
    {"SSL_GET_KEEP", "SSL_GET_KEEP_ALIVE"},
    {"GET_KEEP", "GET_KEEP_ALIVE"},
    // Other verbs, short words and URLs get none.
    {"POST", ""},
    {"HEAD", ""},
    {"PUT", ""},
    {"SSL_POST", ""},
    {"G", ""},
    {"SSL", ""},
    {"X", ""},
    {"1", ""},
    {"/get", ""},
    {"/GET", ""},
    {"SSLG", ""},  // the start of two kinds
};

std::string Flip(const std::string& text) {
  std::string flipped = text;
  for (char& c : flipped)
    c = std::isupper(static_cast<unsigned char>(c))
            ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
            : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return flipped;
}

TEST(SuggestRequestKindTest, NamesTheKindANearMissMeant) {
  for (const SuggestionCase& c : kSuggestions) {
    const std::string field = c.field;
    EXPECT_EQ(c.suggestion, SuggestRequestKind(field.data(), field.size()))
        << field;
    const std::string flipped = Flip(field);
    EXPECT_EQ(c.suggestion, SuggestRequestKind(flipped.data(), flipped.size()))
        << flipped;
  }
}

// The list that messages and SARIF rules give is the table's.
TEST(RequestKindTest, ListedAsTheTableHasThem) {
  std::string listed;
  const size_t count = sizeof kRequestKinds / sizeof kRequestKinds[0];
  for (size_t i = 0; i < count; ++i) {
    listed += i == 0 ? "" : i + 1 == count ? " or " : ", ";
    listed += kRequestKinds[i].name;
    EXPECT_EQ(strlen(kRequestKinds[i].name), kRequestKinds[i].length);
  }
  EXPECT_EQ(listed, QUELT_REQUEST_KINDS);
}

}  // namespace
