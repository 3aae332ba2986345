#include "providers/cloud_response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/url_redaction.h"
#include "support/testing.h"

namespace vurin {
namespace {

using namespace std::string_literals;
using Text = std::optional<std::string>;

std::string repeated(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

TEST(DecodeCloudResponseTest, TrimmedTextFromA200ElseOneLogLine) {
    const ReplyExtractor transcript = [](std::string_view body) {
        return jsonTopString(body, "text");
    };
    const std::string longBody = R"({"error":{"message":")" + std::string(300, 'x') + "\"}}";
    struct Case {
        Text body;
        int status;
        Text result;
        std::string logged;
        ReplyExtractor extract = extractOpenAIChatContent;
    };
    const std::vector<Case> cases = {
        {R"({"choices":[{"message":{"content":"<think>plan</think>\n  Hello  "}}]})", 200, "Hello",
         ""},
        {R"({"text":" 你好。\n"})", 200, "你好。", "", transcript},
        {R"({"text":"  "})", 200, "", "", transcript},  // an empty transcript is still one
        {longBody, 500, {}, "❌ Groq润色 HTTP 500: " + longBody.substr(0, 200)},
        // 200 characters, not bytes.
        {repeated("错", 250), 429, {}, "❌ Groq润色 HTTP 429: " + repeated("错", 200)},
        {R"({"choices":[]})", 200, {}, R"(❌ Groq润色 HTTP 200: {"choices":[]})"},
        {"", 200, {}, "❌ Groq润色 HTTP 200: "},
        {{}, 0, {}, "❌ Groq润色 失败(HTTP 0)"},
        {{}, -1, {}, "❌ Groq润色 失败(HTTP -1 超时)"},
        {{}, -2, {}, "❌ Groq润色 失败(HTTP -2)"},
        {"\xff\xfe binary"s, 502, {}, "❌ Groq润色 失败(HTTP 502)"},
        {"\xff"s, 200, {}, "❌ Groq润色 失败(HTTP 200)"},
    };
    testing::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        log.clear();
        EXPECT_EQ(decodeCloudResponse(c.body, c.status, "Groq润色", c.extract), c.result);
        EXPECT_EQ(log.lines(), c.logged.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{c.logged});
    }
    // The extractor is only asked about a 200 with a body.
    int calls = 0;
    const ReplyExtractor counting = [&](std::string_view) -> Text {
        ++calls;
        return "text";
    };
    decodeCloudResponse(R"({"text":"x"})", 201, "x", counting);
    decodeCloudResponse(std::nullopt, 200, "x", counting);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(decodeCloudResponse("{}", 200, "x", counting), "text");
}

TEST(ReplyExtractorsTest, TakeOnlyTheirOneFieldOfTheRightType) {
    const auto text = [](std::string_view body) { return jsonTopString(body, "text"); };
    struct Case {
        std::function<Text(std::string_view)> extract;
        std::string body;
        Text result;
    };
    const std::vector<Case> cases = {
        {text, R"({"text":"hi","n":1})", "hi"},
        {text, R"({"text":"a\u4f60\n"})", "a你\n"},
        {text, R"({"text":1})", {}},
        {text, R"({"text":null})", {}},
        {text, R"({"other":"x"})", {}},
        {text, R"({"nested":{"text":"x"}})", {}},
        {text, R"(["text"])", {}},
        {text, R"("text")", {}},  // a bare fragment
        {text, "plain transcript", {}},
        {text, R"({"text":"x"} trailing)", {}},
        {text, "", {}},
        // The first choice; everything up to the first end of a reasoning block goes.
        {extractOpenAIChatContent,
         R"({"choices":[{"message":{"content":"A"}},{"message":{"content":"B"}}]})", "A"},
        {extractOpenAIChatContent, R"({"choices":[{"message":{"content":"x</think>y</think>z"}}]})",
         "y</think>z"},
        {extractOpenAIChatContent, R"({"choices":[{"message":{"content":"</think>"}}]})", ""},
        {extractOpenAIChatContent, R"({"choices":[{"message":{"content":"<think>open"}}]})",
         "<think>open"},
        {extractOpenAIChatContent, R"({"choices":[]})", {}},
        {extractOpenAIChatContent, R"({"choices":{}})", {}},
        {extractOpenAIChatContent, R"({"choices":["text"]})", {}},
        {extractOpenAIChatContent, R"({"choices":[{}]})", {}},
        {extractOpenAIChatContent, R"({"choices":[{"message":"hi"}]})", {}},
        {extractOpenAIChatContent, R"({"choices":[{"message":{}}]})", {}},
        {extractOpenAIChatContent, R"({"choices":[{"message":{"content":null}}]})", {}},
        {extractOpenAIChatContent, R"({"choices":[{"message":{"content":["hi"]}}]})", {}},
        {extractOpenAIChatContent, R"([{"message":{"content":"hi"}}])", {}},
        {extractOpenAIChatContent, R"({"error":"x"})", {}},
        {extractOpenAIChatContent, "not json", {}},
        // The first part of the first candidate only.
        {extractGeminiText,
         R"({"candidates":[{"content":{"parts":[{"text":"一"},{"text":"二"}]}},)"
         R"({"content":{"parts":[{"text":"三"}]}}]})",
         "一"},
        {extractGeminiText, R"({"candidates":[]})", {}},
        {extractGeminiText, R"({"candidates":[{"content":{"parts":[]}}]})", {}},
        {extractGeminiText, R"({"candidates":[{"content":{}}]})", {}},
        {extractGeminiText, R"({"candidates":[{"content":{"parts":[{"inline_data":{}}]}}]})", {}},
        {extractGeminiText, R"({"candidates":[{"content":{"parts":[{"text":7}]}}]})", {}},
        {extractGeminiText, R"({"candidates":[{"finishReason":"SAFETY"}]})", {}},
        {extractGeminiText, R"({"promptFeedback":{"blockReason":"OTHER"}})", {}},
        {extractGeminiText, "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.extract(c.body), c.result) << c.body;
    }
}

TEST(UrlRedactionTest, KeysInTheQueryAndUserInformationAreRedacted) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://generativelanguage.googleapis.com/v1beta/models/"
         "gemini-2.5-flash:generateContent?key=AIzaSECRET",
         "https://generativelanguage.googleapis.com/v1beta/models/"
         "gemini-2.5-flash:generateContent?key=REDACTED"},
        {"http://h/p?a=1&API_KEY=s&access_token=t&b=2#frag",
         "http://h/p?a=1&API_KEY=REDACTED&access_token=REDACTED&b=2#frag"},
        {"http://h/p?key=a&key=b&", "http://h/p?key=REDACTED&key=REDACTED&"},
        {"https://user:pass@host:8/p?q=1", "https://REDACTED@host:8/p?q=1"},
        {"http://127.0.0.1:8910/inference", "http://127.0.0.1:8910/inference"},
        {"http://h/p?flag&q=a@b", "http://h/p?flag&q=a@b"},
        {"", ""},
    };
    for (const auto& [url, redacted] : cases) {
        EXPECT_EQ(redactedURL(url), redacted);
    }
}

}  // namespace
}  // namespace vurin
