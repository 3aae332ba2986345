#include "providers/url_redaction.h"

#include <gtest/gtest.h>

namespace vurin {
namespace {

TEST(UrlRedactionTest, KeyValuesInTheQueryAreRedacted) {
    EXPECT_EQ(redactedURL("https://generativelanguage.googleapis.com/v1beta/models/"
                          "gemini-2.5-flash:generateContent?key=AIzaSECRET"),
              "https://generativelanguage.googleapis.com/v1beta/models/"
              "gemini-2.5-flash:generateContent?key=REDACTED");
    EXPECT_EQ(redactedURL("http://h/p?a=1&API_KEY=s&access_token=t&b=2#frag"),
              "http://h/p?a=1&API_KEY=REDACTED&access_token=REDACTED&b=2#frag");
    EXPECT_EQ(redactedURL("http://h/p?key=a&key=b&"), "http://h/p?key=REDACTED&key=REDACTED&");
}

TEST(UrlRedactionTest, UserInformationIsRedactedAndPlainURLsAreUntouched) {
    EXPECT_EQ(redactedURL("https://user:pass@host:8/p?q=1"), "https://REDACTED@host:8/p?q=1");
    EXPECT_EQ(redactedURL("http://127.0.0.1:8910/inference"), "http://127.0.0.1:8910/inference");
    EXPECT_EQ(redactedURL("http://h/p?flag&q=a@b"), "http://h/p?flag&q=a@b");
    EXPECT_EQ(redactedURL(""), "");
}

}  // namespace
}  // namespace vurin
