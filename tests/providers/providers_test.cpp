#include <gtest/gtest.h>

#include <cmath>
#include <set>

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

TEST(DecodeCloudResponseTest, TrimmedTextFromA200ElseOneLogLine) {
    const ReplyExtractor transcript = [](std::string_view body) {
        return jsonTopString(body, "text");
    };
    struct Case {
        Text body;
        int status;
        Text result;
        std::string logged;
        ReplyExtractor extract = extractOpenAIChatContent;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {R"({"choices":[{"message":{"content":"<think>plan</think>\n  Hello  "}}]})", 200, "Hello", ""},
        {R"({"text":"  "})", 200, "", "", transcript},  // an empty transcript is still one
        {R"({"text":"x"})", 500, {}, R"(❌ Groq润色 HTTP 500: {"text":"x"})", transcript},
        {std::string(199, 'x') + "错错", 429, {}, "❌ Groq润色 HTTP 429: " + std::string(199, 'x') + "错"},
        {R"({"choices":[]})", 200, {}, R"(❌ Groq润色 HTTP 200: {"choices":[]})"},
        {{}, 0, {}, "❌ Groq润色 失败(HTTP 0)"}, {{}, -1, {}, "❌ Groq润色 失败(HTTP -1 超时)"},
        {{}, -2, {}, "❌ Groq润色 失败(HTTP -2)"}, {"\xff\xfe"s, 502, {}, "❌ Groq润色 失败(HTTP 502)"}};
    // clang-format on
    testing::LogCapture log;
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(decodeCloudResponse(c.body, c.status, "Groq润色", c.extract), c.result);
        EXPECT_EQ(log.lines(), c.logged.empty() ? Strings{} : Strings{c.logged});
    }
}

TEST(ReplyExtractorsTest, TakeOnlyTheirOneFieldOfTheRightType) {
    const auto text = [](std::string_view body) { return jsonTopString(body, "text"); };
    const auto chat = [](std::string content) {
        return R"({"choices":[{"message":{"content":)" + content + "}}]}";
    };
    const auto gemini = [](std::string parts) {
        return R"({"candidates":[{"content":{"parts":)" + parts + "}}]}";
    };
    // clang-format off
    const std::vector<std::tuple<std::function<Text(std::string_view)>, std::string, Text>> cases = {
        {text, R"({"text":"a\u4f60\n"})", "a你\n"},
        {text, R"({"text":1})", {}},
        {text, R"({"other":"x"})", {}},
        {text, R"(["text"])", {}},
        {text, R"("text")", {}},
        {text, "plain transcript", {}},
        // The first choice; everything up to the first end of a reasoning block goes.
        {extractOpenAIChatContent, R"({"choices":[{"message":{"content":"A"}},{"message":{"content":"B"}}]})", "A"},
        {extractOpenAIChatContent, chat(R"("x</think>y</think>z")"), "y</think>z"},
        {extractOpenAIChatContent, chat("null"), {}}, {extractOpenAIChatContent, R"({"choices":[]})", {}},
        {extractOpenAIChatContent, R"({"choices":{}})", {}}, {extractOpenAIChatContent, R"({"choices":["x"]})", {}},
        {extractOpenAIChatContent, R"({"choices":[{"message":"hi"}]})", {}},
        {extractOpenAIChatContent, R"([{"message":{"content":"hi"}}])", {}},
        {extractOpenAIChatContent, "not json", {}},
        // The first part of the first candidate only.
        {extractGeminiText, R"({"candidates":[{"content":{"parts":[{"text":"一"},{"text":"二"}]}},)"
                            R"({"content":{"parts":[{"text":"三"}]}}]})", "一"},
        {extractGeminiText, R"({"candidates":[]})", {}}, {extractGeminiText, gemini("[]"), {}},
        {extractGeminiText, R"({"candidates":[{"finishReason":"SAFETY"}]})", {}},
        {extractGeminiText, gemini(R"([{"text":7}])"), {}}, {extractGeminiText, "", {}}};
    // clang-format on
    for (const auto& [extract, body, result] : cases) {
        EXPECT_EQ(extract(body), result) << body;
    }
}

TEST(ProviderTextsTest, RedactionWaitsDurationsEncodingsAndGraphemes) {
    // clang-format off
    for (const auto& [url, redacted] : std::vector<std::pair<std::string, std::string>>{
             {"https://g/v1beta/models/m:x?key=AIzaSECRET", "https://g/v1beta/models/m:x?key=REDACTED"},
             {"http://h/p?a=1&API_KEY=s&access_token=t&Client_Secret=u&b=2#frag",
              "http://h/p?a=1&API_KEY=REDACTED&access_token=REDACTED&Client_Secret=REDACTED&b=2#frag"},
             {"https://user:pass@host:8/p?flag&q=a@b", "https://REDACTED@host:8/p?flag&q=a@b"},
             {"http://127.0.0.1:8910/inference", "http://127.0.0.1:8910/inference"}, {"", ""}}) {
        EXPECT_EQ(redactedURL(url), redacted);
    }
    for (const auto& [seconds, wait] : std::vector<std::pair<double, double>>{
             {5, 30}, {20, 60}, {50, 120}, {-3, 30}, {std::nan(""), 30}, {INFINITY, 120}}) {
        EXPECT_EQ(localTranscriptionTimeout(seconds), wait) << seconds;
    }
    for (const auto& [characters, wait] : std::vector<std::pair<std::size_t, double>>{
             {100, 45}, {200, 60}, {600, 120}}) {
        EXPECT_DOUBLE_EQ(localPolishTimeout(characters), wait) << characters;
    }
    // Halves round away from zero; only what an int64 holds.
    const auto reply = nlohmann::json::parse(R"({"d": -2500000, "f": "5", "h": 1e300,
        "i": 18446744073709551615})");
    for (const auto& [key, milliseconds] : std::vector<std::pair<const char*, std::optional<std::int64_t>>>{
             {"d", -3}, {"f", {}}, {"h", {}}, {"i", 18446744073710}, {"missing", {}}}) {
        EXPECT_EQ(ollamaDurationMs(reply, key), milliseconds) << key;
    }
    EXPECT_EQ(ollamaDurationMs(nlohmann::json::array({1}), "a"), std::nullopt);
    // clang-format on
    EXPECT_EQ(base64Encode("f") + base64Encode("fo"), "Zg==Zm8=");
    const std::string encoded = base64Encode(std::string(3 * (1u << 20) + 2, 'a'));  // two blocks
    EXPECT_EQ(encoded.size(), 4 * (1u << 20) + 4);
    EXPECT_TRUE(encoded.ends_with("YWFhYWE=") && encoded.find('\n') == std::string::npos);
    // Combining accent, ZWJ family, two flags and a lone indicator, CR LF, a broken byte.
    for (const auto& [text, count] : std::vector<std::pair<std::string, std::size_t>>{
             {"", 0},
             {"你好e\xCC\x81", 3},
             {"👨‍👩‍👧‍👦🇨🇳🇺", 3},
             {"a\r\nb\xff", 4}}) {
        EXPECT_EQ(graphemeCount(text), count) << text;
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

// The public addresses and model names the providers answer to, and the stored key accounts.
TEST(ProviderCatalogueTest, ThreeProvidersInOrderAndGroqForAnyOtherId) {
    // clang-format off
    const std::vector<Strings> rows = {
        {"groq", "Groq", "GROQ_API_KEY", "https://api.groq.com/openai/v1/audio/transcriptions",
         "https://api.groq.com/openai/v1/chat/completions", "whisper-large-v3", "qwen/qwen3.6-27b"},
        {"openai", "OpenAI", "OPENAI_API_KEY", "https://api.openai.com/v1/audio/transcriptions",
         "https://api.openai.com/v1/chat/completions", "gpt-4o-mini-transcribe", "gpt-4o-mini"},
        {"gemini", "Gemini", "GEMINI_API_KEY", "https://generativelanguage.googleapis.com/v1beta/"
         "models/m:generateContent?key=A+/ k", "-", "gemini-2.5-flash", "gemini-2.5-flash"}};
    // clang-format on
    std::vector<std::pair<std::string, Strings>> cases = {{"anthropic", rows[0]},
                                                          {"OpenAI", rows[0]}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        cases.emplace_back(rows[i][0], rows[i]);
        EXPECT_EQ(cloudProviderList().at(i).id, rows[i][0]);
    }
    for (const auto& [id, row] : cases) {
        const CloudProviderInfo info = cloudProviderInfo(id);
        const auto* compat = info.api.openAICompat();
        EXPECT_EQ(
            (Strings{info.id, info.name, info.keyAccount,
                     compat ? compat->sttBase : geminiGenerateContentURL("m", "A+/ k"),
                     compat ? compat->chatBase : "-", cloudSTTModelID(id), cloudPolishModelID(id)}),
            row)
            << id;
    }
}

TEST(ProviderRuntimeStatusTest, EachStagesTextAndTheMissingKeys) {
    const auto stages = [](std::string stt, std::string polish, bool fallback, std::string sttCloud,
                           std::string polishCloud) {
        Config config;
        config.sttProvider = std::move(stt);
        config.polishProvider = std::move(polish);
        config.allowCloudFallback = fallback;
        config.sttCloudProvider = std::move(sttCloud);
        config.polishCloudProvider = std::move(polishCloud);
        return config;
    };
    struct Case {
        Config settings;
        bool ready;
        std::set<std::string> keys;
        std::string zh, keyNames, en = "";  // the menu line; the providers whose key is missing
    };
    const std::string g = "GEMINI_API_KEY";
    // clang-format off
    const std::vector<Case> cases = {
        {stages("local", "local", true, "gemini", "gemini"), true, {g}, "本地(就绪)   ·   润色: 本地qwen(就绪)",
         "", "Local ready   ·   Polish: Local qwen ready"},
        {stages("local", "local", true, "gemini", "gemini"), false, {g}, "本地→Gemini   ·   润色: 本地qwen→Gemini",
         "", "Local→Gemini   ·   Polish: Local qwen→Gemini"},
        {stages("local", "local", true, "gemini", "gemini"), false, {}, "本地(未就绪)   ·   润色: 本地qwen(未就绪)",
         "Gemini", "Local not ready   ·   Polish: Local qwen not ready"},
        {stages("local", "local", false, "gemini", "gemini"), false, {}, "本地(未就绪)   ·   润色: 本地qwen(未就绪)", ""},
        // Each stage has its own readiness and provider; missing keys are named once, sorted.
        {stages("local", "cloud", true, "groq", "openai"), false, {"GROQ_API_KEY"},
         "本地→Groq   ·   润色: OpenAI(缺 Key)", "OpenAI"},
        {stages("cloud", "cloud", false, "groq", "groq"), true, {}, "Groq(缺 Key)   ·   润色: Groq(缺 Key)",
         "Groq", "Groq (missing key)   ·   Polish: Groq (missing key)"},
        {stages("cloud", "local", true, "openai", "gemini"), true, {}, "OpenAI(缺 Key)   ·   润色: 本地qwen(就绪)",
         "Gemini / OpenAI"},
        {stages("cloud", "cloud", true, "openai", "gemini"), true, {"OPENAI_API_KEY", g},
         "OpenAI   ·   润色: Gemini", ""},
        // A setting that is neither value needs a key only through the fallback.
        {stages("remote", "local", false, "groq", "groq"), true, {}, "Groq(缺 Key)   ·   润色: 本地qwen(就绪)", ""},
        {stages("remote", "local", true, "groq", "groq"), true, {}, "Groq(缺 Key)   ·   润色: 本地qwen(就绪)", "Groq"},
        // An unknown provider id is the Groq entry, with its key account.
        {stages("cloud", "cloud", false, "Groq", "openai"), true, {"GROQ_API_KEY"},
         "Groq   ·   润色: OpenAI(缺 Key)", "OpenAI"}};
    // clang-format on
    for (const auto& c : cases) {
        const auto hasKey = [&c](const std::string& account) { return c.keys.count(account) > 0; };
        for (const auto& [lang, line] :
             {std::pair{"zh", "识别: " + c.zh}, {"en", "STT: " + c.en}}) {
            if (line != "STT: ") {
                applyUILang(lang);
                const auto status = providerRuntimeStatus(c.settings, c.ready, c.ready, hasKey);
                EXPECT_EQ(status.menuLine(), line);
                EXPECT_EQ(status.needsCloudKey ? status.cloudProviderName : "", c.keyNames) << line;
            }
        }
    }
    applyUILang("auto");
    // The process-wide key lookup: none until set.
    const Config cloud = stages("cloud", "cloud", false, "openai", "groq");
    EXPECT_EQ(providerRuntimeStatus(cloud, true, true).cloudProviderName, "Groq / OpenAI");
    setCloudKeyPresenceLookup([](const std::string&) { return true; });
    EXPECT_EQ(providerRuntimeStatus(cloud, true, true).cloudProviderName, "OpenAI");
    setCloudKeyPresenceLookup({});
}

}  // namespace
}  // namespace vurin
