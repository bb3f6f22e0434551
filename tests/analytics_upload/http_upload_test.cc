#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analytics/sdk/upload/http_client.h"
#include "analytics/sdk/upload/http_sender.h"
#include "tests/analytics_upload/fake_proxy_source.h"
#include "tests/support/collection_server.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace analytics {
namespace {

using test_support::CollectionServer;
using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

std::string FailureLine(const std::string& body) {
  return "Analytics SDK send failed: " + body + "\n";
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class HttpUploadTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server_ = CollectionServer::Start(&error);
    ASSERT_NE(server_, nullptr) << error;
  }

  // Sends |batch| and returns what went to std::cerr.
  std::string SendAndCaptureStderr(const std::string& url,
                                   const std::string& batch, bool* accepted) {
    HttpSender sender(url);
    testing::internal::CaptureStderr();
    *accepted = sender.SendBatch(batch);
    return testing::internal::GetCapturedStderr();
  }

  std::unique_ptr<CollectionServer> server_;
};

TEST_F(HttpUploadTest, AcceptedBatchArrivesRecordForRecord) {
  const std::vector<std::string> records = {
      R"({"event":"a","properties":{"n":1.5,"s":"\u00e9\"x\""}})",
      "{\"event\":\"\xE4\xB8\xAD\",\"time\":1700000000123}", "{}"};
  const std::string batch =
      "[" + records[0] + "," + records[1] + "," + records[2] + "]";
  bool accepted = false;
  const std::string err =
      SendAndCaptureStderr(server_->UploadUrl(), batch, &accepted);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(err, "");
  EXPECT_EQ(server_->Records(), records);
  EXPECT_EQ(server_->Batches(), std::vector<std::string>{batch});
  const std::vector<std::string> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  // No content type of our own: libcurl's form default.
  EXPECT_THAT(
      requests[0],
      HasSubstr("\"content_type\": \"application/x-www-form-urlencoded\""));
}

TEST_F(HttpUploadTest, LargeBatchSpanningManyCompressorBuffers) {
  // 30 records of varied text compress to more than one 32 KiB buffer.
  std::vector<std::string> records;
  std::string batch = "[";
  uint32_t seed = 12345;
  for (int i = 0; i < 30; ++i) {
    std::string text;
    for (int j = 0; j < 6000; ++j) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(static_cast<char>('!' + (seed >> 16) % 90));
      if (text.back() == '"' || text.back() == '\\') text.back() = '_';
    }
    records.push_back("{\"i\":" + std::to_string(i) + ",\"t\":\"" + text +
                      "\"}");
    batch += (i ? "," : "") + records.back();
  }
  batch += "]";
  HttpSender sender(server_->UploadUrl());
  EXPECT_TRUE(sender.SendBatch(batch));
  EXPECT_EQ(server_->Records(), records);
}

// 2xx is stored; a 5xx is worth retrying; a status that refuses the
// request itself (a wrong address, an expired key) says which.
TEST_F(HttpUploadTest, StatusClasses) {
  struct Case {
    int status;
    UploadOutcome outcome;
  };
  for (const Case& c :
       {Case{201, UploadOutcome::kAccepted},
        Case{204, UploadOutcome::kAccepted}, Case{500, UploadOutcome::kRetry},
        Case{429, UploadOutcome::kRetry}, Case{413, UploadOutcome::kRefused},
        Case{404, UploadOutcome::kEndpointRefused},
        Case{401, UploadOutcome::kEndpointRefused},
        Case{302, UploadOutcome::kEndpointRefused}}) {
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(server_->AnswerStatus(c.status, "why"));
    HttpSender sender(server_->UploadUrl());
    testing::internal::CaptureStderr();
    const UploadResult result = sender.Send("[{\"k\":1}]", 3000, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.status, c.status);
    if (c.outcome == UploadOutcome::kAccepted) {
      EXPECT_EQ(err, "");
    } else if (c.outcome == UploadOutcome::kEndpointRefused) {
      EXPECT_THAT(err, HasSubstr(std::to_string(c.status)));
    } else {
      EXPECT_EQ(err, FailureLine("why"));
    }
  }
}

TEST_F(HttpUploadTest, UnreachableServerGivesLibcurlsText) {
  // Nothing listens on port 1 of the loopback address.
  const std::string url = "http://127.0.0.1:1/collect";
  const Clock::time_point start = Clock::now();
  const HttpResponse response =
      HttpClient::Post(url, "data_list=&gzip=1", 3, HttpHeaders());
  EXPECT_EQ(response.status, -1);
  EXPECT_EQ(response.body, curl_easy_strerror(CURLE_COULDNT_CONNECT));
  EXPECT_TRUE(response.headers.empty());

  bool accepted = true;
  const std::string err = SendAndCaptureStderr(url, "[{}]", &accepted);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(err, FailureLine(curl_easy_strerror(CURLE_COULDNT_CONNECT)));
  EXPECT_LT(SecondsSince(start), 3.5);
}

TEST_F(HttpUploadTest, MissingUrlFailsWithoutRequest) {
  bool accepted = true;
  const std::string err = SendAndCaptureStderr("", "[{}]", &accepted);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(err.rfind("Analytics SDK send failed: ", 0), 0u) << err;
  EXPECT_GT(err.size(), FailureLine("").size());
}

TEST_F(HttpUploadTest, ServerThatNeverAnswersIsCutAtThreeSeconds) {
  ASSERT_TRUE(server_->Delay(20));
  bool accepted = true;
  const Clock::time_point start = Clock::now();
  const std::string err =
      SendAndCaptureStderr(server_->UploadUrl(), "[{\"k\":1}]", &accepted);
  const double elapsed = SecondsSince(start);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(err, FailureLine(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)));
  EXPECT_GE(elapsed, 2.8);
  EXPECT_LT(elapsed, 4.5);
}

TEST_F(HttpUploadTest, DroppedConnectionIsATransportError) {
  ASSERT_TRUE(server_->Drop(1));
  const HttpResponse dropped =
      HttpClient::Post(server_->UploadUrl(), "x", 3, HttpHeaders());
  EXPECT_EQ(dropped.status, -1);
  EXPECT_EQ(dropped.body, curl_easy_strerror(CURLE_GOT_NOTHING));
  // The drop was for one request only; the next upload goes through on a
  // fresh connection.
  HttpSender sender(server_->UploadUrl());
  EXPECT_TRUE(sender.SendBatch("[{\"after\":true}]"));
  EXPECT_EQ(server_->Records(), std::vector<std::string>{"{\"after\":true}"});
}

TEST_F(HttpUploadTest, ResponseCarriesStatusBodyAndParsedHeaders) {
  const HttpResponse response =
      HttpClient::Post(server_->UploadUrl(), "not a form", 3, HttpHeaders());
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body,
            "malformed upload: body does not begin with \"data_list=\"\n");
  EXPECT_EQ(response.headers.count("HTTP/1.1 400 Bad Request"), 1u);
  EXPECT_EQ(response.headers.at("HTTP/1.1 400 Bad Request"), "present");
  EXPECT_EQ(response.headers.at("Content-Length"),
            std::to_string(response.body.size()));
  EXPECT_EQ(response.headers.at("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(response.headers.count(""), 0u) << "end of the header block";
}

// --- Through a proxy (the forward proxy of the CTest fixture) -------------

// Sets a variable of the process's environment, which libcurl reads, until
// the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
  }
  ~ScopedVariable() {
#ifdef _WIN32
    SetEnvironmentVariableA(name_, nullptr);
#else
    unsetenv(name_);
#endif
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

class ProxyUploadTest : public HttpUploadTest {
 protected:
  std::unique_ptr<FakeProxySource> Settings(const std::string& list,
                                            const std::string& bypass) {
    auto source = std::make_unique<FakeProxySource>();
    source->settings = Manual(list, bypass);
    return source;
  }
  std::string Proxy() const {
    return "127.0.0.1:" + std::to_string(test_support::ForwardProxyPort());
  }
  // How many uploads the server saw through the proxy, and how many in all.
  std::pair<int, size_t> ViaProxy() {
    const std::vector<std::string> requests = server_->Requests();
    int via = 0;
    for (const std::string& request : requests) {
      via +=
          request.find("\"via\": \"1.1 forward_proxy\"") != std::string::npos;
    }
    return {via, requests.size()};
  }
};

// The server's name resolves only at the proxy: the upload arrives through
// it, whichever way the proxy was named.
TEST_F(ProxyUploadTest, ServerReachableOnlyThroughTheProxy) {
  const std::string url = server_->ProxyOnlyUploadUrl();
  HttpSender manual(url, Settings(Proxy(), "<local>"));
  EXPECT_TRUE(manual.SendBatch("[{\"n\":1}]"));

  auto detected = Settings("127.0.0.1:1", "");
  detected->settings->auto_detect = true;
  detected->answer.kind = AutoProxyAnswer::Kind::kProxy;
  detected->answer.proxy_list = Proxy();
  HttpSender by_detection(url, std::move(detected));
  EXPECT_TRUE(by_detection.SendBatch("[{\"n\":2}]"));

  // The environment wins over Windows' settings, and libcurl follows it.
  auto environment = Settings("127.0.0.1:1", "");
  environment->environment["http_proxy"] = "http://" + Proxy();
  HttpSender by_environment(url, std::move(environment));
  {
    const ScopedVariable variable("http_proxy", "http://" + Proxy());
    EXPECT_TRUE(by_environment.SendBatch("[{\"n\":3}]"));
  }
  EXPECT_EQ(server_->Records(),
            (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}", "{\"n\":3}"}));
  EXPECT_EQ(ViaProxy(), std::make_pair(3, size_t{3}));
}

TEST_F(ProxyUploadTest, FailureLineNamesTheProxyWithoutCredentials) {
  HttpSender sender(server_->ProxyOnlyUploadUrl(),
                    Settings("http://user:secret@127.0.0.1:1", ""));
  bool accepted = true;
  testing::internal::CaptureStderr();
  accepted = sender.SendBatch("[{}]");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(accepted);
  EXPECT_EQ(err, "Analytics SDK send failed: " +
                     std::string(curl_easy_strerror(CURLE_COULDNT_CONNECT)) +
                     " via proxy 127.0.0.1:1\n");
}

// A proxy that is not an http proxy is passed over with a line, and the
// upload goes direct, as it does with no proxy at all.
TEST_F(ProxyUploadTest, RefusedOrAbsentProxyGoesDirect) {
  for (const std::string& list : {"socks=" + Proxy(), std::string()}) {
    SCOPED_TRACE(list);
    ASSERT_TRUE(server_->Reset());
    HttpSender sender(server_->UploadUrl(), Settings(list, "<-loopback>"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(sender.SendBatch("[{}]"));
    const std::string err = testing::internal::GetCapturedStderr();
    if (list.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(list), std::string::npos) << err;
    }
    EXPECT_EQ(ViaProxy(), std::make_pair(0, size_t{1}));
  }
}

TEST(ParseHeaderLineTest, TrimsAndKeepsLinesWithoutColon) {
  HttpHeaders headers;
  ParseHeaderLine("HTTP/1.1 200 OK\r\n", &headers);
  ParseHeaderLine(" \t Content-Type \t:  text/plain; a=b:c \r\n", &headers);
  ParseHeaderLine("X-Empty:\r\n", &headers);
  ParseHeaderLine("X-Twice: 1\r\n", &headers);
  ParseHeaderLine("X-Twice: 2\r\n", &headers);
  ParseHeaderLine("\r\n", &headers);
  ParseHeaderLine("   \r\n", &headers);
  const HttpHeaders expected = {{"HTTP/1.1 200 OK", "present"},
                                {"Content-Type", "text/plain; a=b:c"},
                                {"X-Empty", ""},
                                {"X-Twice", "2"}};
  EXPECT_EQ(headers, expected);
}

}  // namespace
}  // namespace analytics
