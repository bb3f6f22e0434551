// The choice of the road to the server from the environment and the user's
// proxy settings, with the system's answers stood in for.
#include "analytics/sdk/upload/proxy_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/analytics_upload/fake_proxy_source.h"

namespace analytics {
namespace {

using Road = ProxyChoice::Road;

// "direct", "libcurl" or the proxy URL, and what was refused.
std::string Describe(const ProxyChoice& choice) {
  std::string text = choice.road == Road::kDirect    ? "direct"
                     : choice.road == Road::kLibcurl ? "libcurl"
                                                     : choice.proxy_url;
  if (!choice.shown.empty()) text += " shown " + choice.shown;
  if (!choice.refused.empty()) text += " refused " + choice.refused;
  return text;
}

std::string Choose(FakeProxySource& source, const std::string& url) {
  return Describe(ChooseProxy(url, source, 1000, nullptr));
}

struct ManualCase {
  const char* list;
  const char* bypass;
  const char* url;
  const char* expected;
};

TEST(ChooseProxyTest, ManualProxyListsAndBypassLists) {
  const ManualCase cases[] = {
      {"10.0.0.1:8080", "", "http://collector.example.com/c",
       "http://10.0.0.1:8080 shown 10.0.0.1:8080"},
      {"proxy.corp", "", "https://c.example.com/c",
       "http://proxy.corp:80 shown proxy.corp:80"},
      {"http=h1:81;https=h2:82", "", "https://c.example.com/",
       "http://h2:82 shown h2:82"},
      {"HTTP=h1:81 https=h2:82", "", "http://c.example.com/",
       "http://h1:81 shown h1:81"},
      {"http=h1:81", "", "https://c.example.com/", "direct"},
      {"ftp=f:21;h0:3128", "", "https://c.example.com/",
       "http://h0:3128 shown h0:3128"},
      {"http://user:secret@p.corp:3128/", "", "http://c.example.com/",
       "http://p.corp:3128 shown p.corp:3128"},
      {"[fd00::1]:3128", "", "http://c.example.com/",
       "http://[fd00::1]:3128 shown [fd00::1]:3128"},
      {"p:1", "*.corp.example;<local>", "http://intranet/c", "direct"},
      {"p:1", "*.corp.example;<local>", "http://A.Corp.Example/c", "direct"},
      {"p:1", "*.corp.example;<local>", "http://corp.example/c",
       "http://p:1 shown p:1"},
      {"p:1", "10.*", "http://10.2.3.4:8000/", "direct"},
      {"p:1", "c.example.com:8443", "https://c.example.com:8443/", "direct"},
      {"p:1", "c.example.com:8443", "https://c.example.com/",
       "http://p:1 shown p:1"},
      {"p:1", "https://c.example.com", "http://c.example.com/",
       "http://p:1 shown p:1"},
      {"p:1", "", "http://127.0.0.1:5000/c", "direct"},
      {"p:1", "", "http://localhost/c", "direct"},
      {"p:1", "<-loopback>", "http://127.0.0.1:5000/c", "http://p:1 shown p:1"},
      {"", "", "http://c.example.com/", "direct"},
      {"socks=s:1080", "", "http://c.example.com/",
       "direct refused socks=s:1080"},
      {"http=socks5://s:1080", "", "http://c.example.com/",
       "direct refused socks5://s:1080"},
      {"https://p:443", "", "https://c.example.com/",
       "direct refused https://p:443"},
      {"socks=s:1080", "<local>", "http://intranet/", "direct"},
  };
  for (const ManualCase& c : cases) {
    FakeProxySource source;
    source.settings = Manual(c.list, c.bypass);
    EXPECT_EQ(Choose(source, c.url), c.expected)
        << "list \"" << c.list << "\" bypass \"" << c.bypass << "\" url "
        << c.url;
    EXPECT_TRUE(source.resolved.empty());
  }
}

struct EnvironmentCase {
  std::map<std::string, std::string> environment;
  const char* url;
  const char* expected;
};

// A proxy environment variable that applies leaves the upload to libcurl
// whatever Windows says; one that does not apply leaves Windows' settings.
TEST(ChooseProxyTest, EnvironmentVariablesComeFirstWhenTheyApply) {
  const EnvironmentCase cases[] = {
      {{{"https_proxy", "http://u:pw@envp:3128"}},
       "https://c.example.com/",
       "libcurl shown envp:3128"},
      {{{"HTTPS_PROXY", "envp:3128"}},
       "https://c.example.com/",
       "libcurl shown envp:3128"},
      {{{"https_proxy", "envp:3128"}},
       "http://c.example.com/",
       "http://win:8080 shown win:8080"},
      {{{"HTTP_PROXY", "envp:3128"}},
       "http://c.example.com/",
       "http://win:8080 shown win:8080"},
      {{{"http_proxy", "envp:3128"}},
       "http://c.example.com/",
       "libcurl shown envp:3128"},
      {{{"ALL_PROXY", "envp"}}, "http://c.example.com/", "libcurl shown envp"},
      {{{"all_proxy", "socks5h://u:pw@s:1080"}},
       "http://c.example.com/",
       "direct refused socks5h://s:1080"},
      {{{"NO_PROXY", "example.com"}}, "http://c.example.com/", "libcurl"},
      {{{"no_proxy", ".other.com, example.com."}},
       "http://c.example.com/",
       "libcurl"},
      {{{"no_proxy", "10.0.0.0/8"}, {"http_proxy", "envp:1"}},
       "http://10.1.2.3/",
       "libcurl"},
      {{{"no_proxy", "10.0.0.0/8"}},
       "http://11.1.2.3/",
       "http://win:8080 shown win:8080"},
      {{{"NO_PROXY", "ample.com"}},
       "http://c.example.com/",
       "http://win:8080 shown win:8080"},
      {{{"NO_PROXY", "*"}}, "http://c.example.com/", "libcurl"},
      {{{"http_proxy", ""}},
       "http://c.example.com/",
       "http://win:8080 shown win:8080"},
  };
  for (const EnvironmentCase& c : cases) {
    FakeProxySource source;
    source.environment = c.environment;
    source.settings = Manual("win:8080", "");
    const std::string chosen = Choose(source, c.url);
    EXPECT_EQ(chosen, c.expected)
        << c.url << " with " << c.environment.begin()->first;
    EXPECT_EQ(chosen.find("pw"), std::string::npos);
    if (chosen.rfind("libcurl", 0) == 0) {
      EXPECT_EQ(source.settings_reads, 0);
    }
  }
}

// Detection or a script answers first; when it gives no answer the manual
// proxy stands.
TEST(ChooseProxyTest, DetectionAndScriptsAreAskedForTheServersAddress) {
  const std::string url = "https://c.example.com/collect";
  FakeProxySource source;
  source.settings = Manual("manual:8080", "");
  source.settings->auto_detect = true;
  source.answer.kind = AutoProxyAnswer::Kind::kProxy;
  source.answer.proxy_list = "pac1:3128;pac2:3128";
  EXPECT_EQ(Choose(source, url), "http://pac1:3128 shown pac1:3128");
  EXPECT_EQ(source.resolved, std::vector<std::string>{url});

  source.answer.bypass_list = "*.example.com";
  EXPECT_EQ(Choose(source, url), "direct");

  source.answer = AutoProxyAnswer{};
  source.answer.kind = AutoProxyAnswer::Kind::kDirect;
  EXPECT_EQ(Choose(source, url), "direct");

  source.answer.kind = AutoProxyAnswer::Kind::kUnresolved;
  EXPECT_EQ(Choose(source, url), "http://manual:8080 shown manual:8080");

  source.settings->auto_detect = false;
  source.settings->script_url = "http://wpad.corp/proxy.pac";
  source.answer.kind = AutoProxyAnswer::Kind::kProxy;
  source.answer.proxy_list = "socks=s:1";
  source.answer.bypass_list.clear();
  EXPECT_EQ(Choose(source, url), "direct refused socks=s:1");
  EXPECT_EQ(source.resolved.size(), 5u);

  source.settings = Manual("manual:8080", "");
  Choose(source, url);
  EXPECT_EQ(source.resolved.size(), 5u) << "asked without detection or script";

  source.settings = std::nullopt;
  EXPECT_EQ(Choose(source, url), "direct") << "unreadable settings";
}

}  // namespace
}  // namespace analytics
