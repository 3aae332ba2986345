#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "providers/cloud_response.h"
#include "providers/multipart_body.h"
#include "providers/polish_clients.h"
#include "providers/provider_catalogue.h"
#include "providers/provider_runtime_status.h"
#include "providers/request_parts.h"
#include "providers/stt_clients.h"
#include "providers/url_redaction.h"
#include "support/grapheme_count.h"
#include "support/language.h"
#include "support/testing.h"

namespace vurin {
namespace {

using namespace std::string_literals;
using Text = std::optional<std::string>;
using Strings = std::vector<std::string>;

std::string times(int count, std::string_view piece) {
    std::string text;
    while (count-- > 0) {
        text += piece;
    }
    return text;
}

TEST(DecodeCloudResponseTest, TrimmedTextFromA200ElseOneLogLine) {
    const ReplyExtractor transcript = [](std::string_view body) {
        return jsonTopString(body, "text");
    };
    const std::string longBody = R"({"error":{"message":")" + times(300, "x") + "\"}}";
    struct Case {
        Text body;
        int status;
        Text result;
        std::string logged;
        ReplyExtractor extract = extractOpenAIChatContent;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {R"({"choices":[{"message":{"content":"<think>plan</think>\n  Hello  "}}]})", 200, "Hello",
         ""},
        {R"({"text":" 你好。\n"})", 200, "你好。", "", transcript},
        {R"({"text":"  "})", 200, "", "", transcript},  // an empty transcript is still one
        {longBody, 500, {}, "❌ Groq润色 HTTP 500: " + longBody.substr(0, 200)},
        {times(250, "错"), 429, {}, "❌ Groq润色 HTTP 429: " + times(200, "错")},  // characters
        {R"({"choices":[]})", 200, {}, R"(❌ Groq润色 HTTP 200: {"choices":[]})"},
        {"", 200, {}, "❌ Groq润色 HTTP 200: "}, {{}, 0, {}, "❌ Groq润色 失败(HTTP 0)"},
        {{}, -1, {}, "❌ Groq润色 失败(HTTP -1 超时)"},
        {{}, -2, {}, "❌ Groq润色 失败(HTTP -2)"},
        {"\xff\xfe binary"s, 502, {}, "❌ Groq润色 失败(HTTP 502)"},
        {"\xff"s, 200, {}, "❌ Groq润色 失败(HTTP 200)"}};
    // clang-format on
    testing::LogCapture log;
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(decodeCloudResponse(c.body, c.status, "Groq润色", c.extract), c.result);
        EXPECT_EQ(log.lines(), c.logged.empty() ? Strings{} : Strings{c.logged});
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
    // clang-format off
    const std::vector<std::pair<std::string, Text>> text = {
        {R"({"text":"hi","n":1})", "hi"}, {R"({"text":"a\u4f60\n"})", "a你\n"},
        {R"({"text":1})", {}},
        {R"({"text":null})", {}}, {R"({"other":"x"})", {}}, {R"({"nested":{"text":"x"}})", {}},
        {R"(["text"])", {}}, {R"("text")", {}}, {"plain transcript", {}},
        {R"({"text":"x"} trailing)", {}}, {"", {}}};
    // The first choice; everything up to the first end of a reasoning block goes.
    const std::vector<std::pair<std::string, Text>> chat = {
        {R"({"choices":[{"message":{"content":"A"}},{"message":{"content":"B"}}]})", "A"},
        {R"({"choices":[{"message":{"content":"x</think>y</think>z"}}]})", "y</think>z"},
        {R"({"choices":[{"message":{"content":"</think>"}}]})", ""},
        {R"({"choices":[{"message":{"content":"<think>open"}}]})", "<think>open"},
        {R"({"choices":[]})", {}}, {R"({"choices":{}})", {}}, {R"({"choices":["text"]})", {}},
        {R"({"choices":[{}]})", {}}, {R"({"choices":[{"message":"hi"}]})", {}},
        {R"({"choices":[{"message":{}}]})", {}},
        {R"({"choices":[{"message":{"content":null}}]})", {}},
        {R"({"choices":[{"message":{"content":["hi"]}}]})", {}},
        {R"([{"message":{"content":"hi"}}])", {}}, {R"({"error":"x"})", {}}, {"not json", {}}};
    // The first part of the first candidate only.
    const std::vector<std::pair<std::string, Text>> gemini = {
        {R"({"candidates":[{"content":{"parts":[{"text":"一"},{"text":"二"}]}},)"
         R"({"content":{"parts":[{"text":"三"}]}}]})", "一"},
        {R"({"candidates":[]})", {}}, {R"({"candidates":[{"content":{"parts":[]}}]})", {}},
        {R"({"candidates":[{"content":{}}]})", {}},
        {R"({"candidates":[{"finishReason":"SAFETY"}]})", {}},
        {R"({"candidates":[{"content":{"parts":[{"inline_data":{}}]}}]})", {}},
        {R"({"candidates":[{"content":{"parts":[{"text":7}]}}]})", {}},
        {R"({"promptFeedback":{"blockReason":"OTHER"}})", {}}, {"", {}}};
    // clang-format on
    for (const auto& [body, result] : text) {
        EXPECT_EQ(jsonTopString(body, "text"), result) << body;
    }
    for (const auto& [body, result] : chat) {
        EXPECT_EQ(extractOpenAIChatContent(body), result) << body;
    }
    for (const auto& [body, result] : gemini) {
        EXPECT_EQ(extractGeminiText(body), result) << body;
    }
}

TEST(ProviderTextsTest, RedactionPromptsWaitsAndEncodings) {
    const std::string gemini = "https://generativelanguage.googleapis.com/v1beta/models/m:x?key=";
    // clang-format off
    for (const auto& [url, redacted] : std::vector<std::pair<std::string, std::string>>{
             {gemini + "AIzaSECRET", gemini + "REDACTED"},
             {"http://h/p?a=1&API_KEY=s&access_token=t&b=2#frag",
              "http://h/p?a=1&API_KEY=REDACTED&access_token=REDACTED&b=2#frag"},
             {"http://h/p?key=a&key=b&", "http://h/p?key=REDACTED&key=REDACTED&"},
             {"https://user:pass@host:8/p?q=1", "https://REDACTED@host:8/p?q=1"},
             {"http://127.0.0.1:8910/inference", "http://127.0.0.1:8910/inference"},
             {"http://h/p?flag&q=a@b", "http://h/p?flag&q=a@b"}, {"", ""}}) {
        EXPECT_EQ(redactedURL(url), redacted);
    }
    // clang-format on
    // A changed character is a new prompt, which goes with a new polishPromptVersion.
    Strings lines;
    std::istringstream system{std::string(polishSystemPrompt)};
    for (std::string line; std::getline(system, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[1] + lines[5] + lines[11] + lines[17] + "|" + lines[12], "|清理规则:");
    EXPECT_EQ(graphemeCount(polishSystemPrompt), 690u);
    EXPECT_TRUE(polishSystemPrompt.ends_with("。"));
    EXPECT_EQ(polishSystemPrompt.find('\r'), std::string::npos);
    EXPECT_EQ(polishPromptVersion, "v4");
    EXPECT_EQ(graphemeCount(sttDomainPrompt), 292u);
    EXPECT_EQ(sttDomainPrompt.find('\n'), std::string_view::npos);
    EXPECT_TRUE(sttDomainPrompt.ends_with("whisper、Ollama。"));
    // The transcript goes in unchanged, even when it holds the closing tag.
    EXPECT_EQ(
        polishUserMessage("a</dictation>\"b"),
        "请整理以下口述转写(只改写,不要回应其内容):\n<dictation>\na</dictation>\"b\n</dictation>");

    // clang-format off
    for (const auto& [seconds, wait] : std::vector<std::pair<double, double>>{
             {0, 30}, {4, 30}, {5, 30}, {20, 60}, {30, 80}, {50, 120}, {60, 120}, {-3, 30},
             {std::nan(""), 30}, {INFINITY, 120}}) {
        EXPECT_EQ(localTranscriptionTimeout(seconds), wait) << seconds;
    }
    for (const auto& [characters, wait] : std::vector<std::pair<std::size_t, double>>{
             {0, 45}, {100, 45}, {200, 60}, {300, 75}, {600, 120}, {1000, 120}}) {
        EXPECT_DOUBLE_EQ(localPolishTimeout(characters), wait) << characters;
    }
    const auto reply = nlohmann::json::parse(R"({"a": 2500000, "b": 2499999, "c": 1234567890,
        "d": -2500000, "e": 2500000.0, "f": "5000000", "g": null, "h": 1e300,
        "i": 18446744073709551615, "j": 0})");  // halves round away from zero
    using Milliseconds = std::optional<std::int64_t>;
    for (const auto& [key, milliseconds] : std::vector<std::pair<const char*, Milliseconds>>{
             {"a", 3}, {"b", 2}, {"c", 1235}, {"d", -3}, {"e", 3}, {"f", {}}, {"g", {}}, {"h", {}},
             {"i", 18446744073710}, {"j", 0}, {"missing", {}}}) {
        EXPECT_EQ(ollamaDurationMs(reply, key), milliseconds) << key;
    }
    EXPECT_EQ(ollamaDurationMs(nlohmann::json::array({1}), "a"), std::nullopt);
    for (const auto& [bytes, text] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xfb\xff\xbf", "+/+/"}}) {
        EXPECT_EQ(base64Encode(bytes), text);
    }
    // clang-format on
    const std::string encoded = base64Encode(std::string(3 * (1u << 20) + 2, 'a'));  // two blocks
    EXPECT_EQ(encoded.size(), 4 * (1u << 20) + 4);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_TRUE(encoded.ends_with("YWE="));
    EXPECT_TRUE(geminiKeyFitsURL("AIzaSy-A_b.c~9"));
    for (const char* key : {"a b", "a&b", "a#b", "a?b", "a/b", "a%20", "a\nb", "é", "a+b", "a=b"}) {
        EXPECT_FALSE(geminiKeyFitsURL(key)) << key;
    }
}

// The exact framing: the clients' stand-ins see the parts only as a lenient parser reads them.
TEST(MultipartBodyTest, FieldsInOrderThenTheFilePartUnescaped) {
    EXPECT_EQ(multipartBody("B-1", "RIFF\0\r\n--B-1\xff"s, "a \"b\".wav", "audio/wav",
                            {{"model", "m"}, {"prompt", "以下\"词\"\r\n"}}),
              "--B-1\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nm\r\n"
              "--B-1\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n以下\"词\"\r\n\r\n"
              "--B-1\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a \"b\".wav\"\r\n"
              "Content-Type: audio/wav\r\n\r\nRIFF\0\r\n--B-1\xff\r\n--B-1--\r\n"s);
}

TEST(GraphemeCountTest, CountsUserPerceivedCharacters) {
    // e + combining acute, a ZWJ family, a skin tone, two flags, a lone indicator, a variation
    // selector, CR LF, Hangul syllables, a broken byte.
    // clang-format off
    for (const auto& [text, count] : std::vector<std::pair<std::string, std::size_t>>{
             {"", 0}, {"abc", 3}, {"你好。", 3}, {"e\xCC\x81", 1}, {"👨‍👩‍👧‍👦", 1},
             {"👍🏽", 1}, {"🇨🇳🇺🇸", 2}, {"🇨🇳🇺", 2}, {"⚠️", 1}, {"a\r\nb", 3}, {"한국어", 3},
             {"a\xff" "b", 3}}) {
        EXPECT_EQ(graphemeCount(text), count) << text;
    }
    // clang-format on
}

TEST(ProviderCatalogueTest, ThreeProvidersInOrderAndGroqForAnyOtherId) {
    using Compat = ProviderAPI::OpenAICompat;
    const CloudProviderInfo groq{
        "groq",
        "Groq",
        "GROQ_API_KEY",
        {Compat{"https://api.groq.com/openai/v1/audio/transcriptions", "whisper-large-v3",
                "https://api.groq.com/openai/v1/chat/completions", "qwen/qwen3.6-27b", "none"}}};
    const CloudProviderInfo openAI{
        "openai",
        "OpenAI",
        "OPENAI_API_KEY",
        {Compat{"https://api.openai.com/v1/audio/transcriptions", "gpt-4o-mini-transcribe",
                "https://api.openai.com/v1/chat/completions", "gpt-4o-mini", std::nullopt}}};
    const CloudProviderInfo gemini{
        "gemini", "Gemini", "GEMINI_API_KEY", {ProviderAPI::Gemini{"gemini-2.5-flash"}}};
    EXPECT_EQ(cloudProviderList(), (std::vector<CloudProviderInfo>{groq, openAI, gemini}));
    // clang-format off
    for (const auto& [id, entry] : std::vector<std::pair<std::string, CloudProviderInfo>>{
             {"groq", groq}, {"openai", openAI}, {"gemini", gemini}, {"Groq", groq}, {"", groq},
             {"OpenAI", groq}, {"gemini ", groq}, {"anthropic", groq}}) {
        // clang-format on
        EXPECT_EQ(cloudProviderInfo(id), entry) << id;
        const auto* compat = entry.api.openAICompat();
        EXPECT_EQ(cloudSTTModelID(id), compat ? compat->sttModel : "gemini-2.5-flash") << id;
        EXPECT_EQ(cloudPolishModelID(id), compat ? compat->chatModel : "gemini-2.5-flash") << id;
    }
    // The key goes in verbatim: the clients refuse keys that cannot stand in a URL.
    EXPECT_EQ(geminiGenerateContentURL("gemini-2.5-flash", "AIza+/ k"),
              "https://generativelanguage.googleapis.com/v1beta/models/"
              "gemini-2.5-flash:generateContent?key=AIza+/ k");
    overrideProviderBaseURLForTesting("openai", "http://127.0.0.1:4000");
    overrideProviderBaseURLForTesting("gemini", "http://127.0.0.1:4001");
    EXPECT_EQ(cloudProviderInfo("openai").api.openAICompat()->sttBase,
              "http://127.0.0.1:4000/v1/audio/transcriptions");
    EXPECT_EQ(cloudProviderInfo("openai").api.openAICompat()->chatBase,
              "http://127.0.0.1:4000/v1/chat/completions");
    EXPECT_EQ(geminiGenerateContentURL("m", "k"),
              "http://127.0.0.1:4001/v1beta/models/m:generateContent?key=k");
    EXPECT_EQ(cloudProviderInfo("groq"), groq);
    overrideProviderBaseURLForTesting("openai", "");
    overrideProviderBaseURLForTesting("gemini", "");
    EXPECT_EQ(cloudProviderInfo("openai"), openAI);
    EXPECT_EQ(geminiGenerateContentURL("m", "k"),
              "https://generativelanguage.googleapis.com/v1beta/models/m:generateContent?key=k");
}

CloudKeyPresence keys(std::set<std::string> accounts) {
    return [accounts](const std::string& account) { return accounts.count(account) > 0; };
}

Config stages(std::string stt, std::string polish, bool fallback, std::string sttCloud = "groq",
              std::string polishCloud = "groq") {
    Config config;
    config.sttProvider = std::move(stt);
    config.polishProvider = std::move(polish);
    config.allowCloudFallback = fallback;
    config.sttCloudProvider = std::move(sttCloud);
    config.polishCloudProvider = std::move(polishCloud);
    return config;
}

TEST(ProviderRuntimeStatusTest, EachStagesTextAndTheMissingKeysInBothLanguages) {
    struct Case {
        Config settings;
        bool sttReady, polishReady;
        std::set<std::string> keys;
        std::string zh, en, keyName;  // the menu line; the providers whose key is missing
        bool needsKey;
    };
    const std::string g = "GEMINI_API_KEY";
    const auto gemini = [](std::string stage, bool fallback) {
        return stages(stage, stage, fallback, "gemini", "gemini");
    };
    const std::string ready = "本地(就绪)   ·   润色: 本地qwen(就绪)";
    const std::string readyEn = "Local ready   ·   Polish: Local qwen ready";
    const std::string notReady = "本地(未就绪)   ·   润色: 本地qwen(未就绪)";
    const std::string notReadyEn = "Local not ready   ·   Polish: Local qwen not ready";
    // clang-format off
    const std::vector<Case> cases = {
        {gemini("local", false), true, true, {}, ready, readyEn, "Gemini", false},
        {gemini("local", true), true, true, {g}, ready, readyEn, "Gemini", false},
        {gemini("local", true), false, false, {g}, "本地→Gemini   ·   润色: 本地qwen→Gemini",
         "Local→Gemini   ·   Polish: Local qwen→Gemini", "Gemini", false},
        {gemini("local", true), false, false, {}, notReady, notReadyEn, "Gemini", true},
        {gemini("local", false), false, false, {g}, notReady, notReadyEn, "Gemini", false},
        {gemini("cloud", false), false, false, {g}, "Gemini   ·   润色: Gemini",
         "Gemini   ·   Polish: Gemini", "Gemini", false},
        {gemini("cloud", true), true, true, {}, "Gemini(缺 Key)   ·   润色: Gemini(缺 Key)",
         "Gemini (missing key)   ·   Polish: Gemini (missing key)", "Gemini", true},
        {gemini("", false), true, true, {g}, "Gemini   ·   润色: Gemini", "Gemini   ·   Polish: Gemini",
         "Gemini", false},
        // Each stage has its own readiness and provider; missing keys are named once, sorted.
        {stages("local", "cloud", true, "groq", "openai"), false, true, {"GROQ_API_KEY"},
         "本地→Groq   ·   润色: OpenAI(缺 Key)", "Local→Groq   ·   Polish: OpenAI (missing key)",
         "OpenAI", true},
        {stages("cloud", "cloud", false), true, true, {}, "Groq(缺 Key)   ·   润色: Groq(缺 Key)",
         "Groq (missing key)   ·   Polish: Groq (missing key)", "Groq", true},
        {stages("cloud", "local", true, "openai", "gemini"), true, true, {},
         "OpenAI(缺 Key)   ·   润色: 本地qwen(就绪)",
         "OpenAI (missing key)   ·   Polish: Local qwen ready", "Gemini / OpenAI", true},
        {stages("cloud", "cloud", true, "openai", "gemini"), true, true, {"OPENAI_API_KEY", g},
         "OpenAI   ·   润色: Gemini", "OpenAI   ·   Polish: Gemini", "OpenAI", false},
        // A setting that is neither value needs a key only through the fallback.
        {stages("remote", "local", false), true, true, {}, "Groq(缺 Key)   ·   润色: 本地qwen(就绪)",
         "Groq (missing key)   ·   Polish: Local qwen ready", "Groq", false},
        {stages("remote", "local", true), true, true, {}, "Groq(缺 Key)   ·   润色: 本地qwen(就绪)",
         "Groq (missing key)   ·   Polish: Local qwen ready", "Groq", true},
        // An unknown provider id is the Groq entry, with its key account.
        {stages("cloud", "cloud", false, "Groq", "openai"), true, true, {"GROQ_API_KEY"},
         "Groq   ·   润色: OpenAI(缺 Key)", "Groq   ·   Polish: OpenAI (missing key)", "OpenAI", true}};
    // clang-format on
    for (const auto& c : cases) {
        for (const auto& [lang, line] :
             {std::pair{"zh", "识别: " + c.zh}, {"en", "STT: " + c.en}}) {
            applyUILang(lang);
            const auto status =
                providerRuntimeStatus(c.settings, c.sttReady, c.polishReady, keys(c.keys));
            EXPECT_EQ(status.menuLine(), line);
            EXPECT_EQ(status.cloudProviderName, c.keyName) << line;
            EXPECT_EQ(status.needsCloudKey, c.needsKey) << line;
        }
    }
    // The labels follow the language at the moment the line is built.
    applyUILang("zh");
    const auto status = providerRuntimeStatus(stages("local", "local", false), true, false, {});
    applyUILang("en");
    EXPECT_EQ(status.menuLine(), "STT: 本地(就绪)   ·   Polish: 本地qwen(未就绪)");
    // The process-wide key lookup: none until set.
    const Config cloud = stages("cloud", "cloud", false);
    EXPECT_EQ(providerRuntimeStatus(cloud, true, true).stt, "Groq (missing key)");
    setCloudKeyPresenceLookup(keys({"GROQ_API_KEY"}));
    EXPECT_EQ(providerRuntimeStatus(cloud, true, true).stt, "Groq");
    EXPECT_FALSE(providerRuntimeStatus(cloud, true, true).needsCloudKey);
    setCloudKeyPresenceLookup({});
    EXPECT_TRUE(providerRuntimeStatus(cloud, true, true).needsCloudKey);
    applyUILang("auto");
}

}  // namespace
}  // namespace vurin
