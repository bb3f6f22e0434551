#include "analytics/sdk/upload/proxy_choice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <vector>

namespace analytics {

namespace {

constexpr char kListSeparators[] = "; ,\t\r\n";
constexpr int kNoPort = -1;
// Windows' port for a proxy named without one.
constexpr int kDefaultProxyPort = 80;

// The parts of an address these decisions look at.
struct Address {
  std::string scheme;  // lower case; empty when the text names none
  std::string host;    // lower case; IPv6 in brackets
  int port = kNoPort;
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

std::vector<std::string_view> Split(std::string_view text,
                                    std::string_view separators) {
  std::vector<std::string_view> tokens;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end =
        std::min(text.find_first_of(separators, at), text.size());
    if (end > at) tokens.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return tokens;
}

int ParsePort(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return kNoPort;
  int port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return kNoPort;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? port : kNoPort;
}

// "scheme://user:password@host:port/path": scheme, host and port; the
// scheme and port may be absent.
Address ParseAddress(std::string_view text) {
  Address address;
  const size_t scheme_end = text.find("://");
  if (scheme_end != std::string_view::npos) {
    address.scheme = Lower(text.substr(0, scheme_end));
    text.remove_prefix(scheme_end + 3);
  }
  text = text.substr(0, text.find_first_of("/?#"));
  const size_t at = text.rfind('@');
  if (at != std::string_view::npos) text.remove_prefix(at + 1);
  size_t host_end = text.rfind(':');
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    host_end = close == std::string_view::npos ? text.size() : close + 1;
  }
  if (host_end == std::string_view::npos) host_end = text.size();
  address.host = Lower(text.substr(0, host_end));
  if (host_end < text.size() && text[host_end] == ':') {
    address.port = ParsePort(text.substr(host_end + 1));
  }
  return address;
}

// A server URL's address, with the scheme's port when it names none.
Address ParseServerAddress(std::string_view url) {
  Address address = ParseAddress(url);
  if (address.port == kNoPort)
    address.port = address.scheme == "https" ? 443 : 80;
  return address;
}

std::string HostPort(const Address& address) {
  if (address.port == kNoPort) return address.host;
  return address.host + ":" + std::to_string(address.port);
}

// Case-insensitive match of |text| against |pattern|, where "*" stands for
// any run of characters.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0;
  size_t t = 0;
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() &&
               std::tolower(static_cast<unsigned char>(pattern[p])) ==
                   std::tolower(static_cast<unsigned char>(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<uint32_t> ParseIpv4(std::string_view text) {
  const std::vector<std::string_view> parts = Split(text, ".");
  if (parts.size() != 4 || text.front() == '.' || text.back() == '.') {
    return std::nullopt;
  }
  uint32_t value = 0;
  for (const std::string_view part : parts) {
    const int octet = part.size() <= 3 ? ParsePort(part) : kNoPort;
    if (octet < 0 || octet > 255) return std::nullopt;
    value = (value << 8) | static_cast<uint32_t>(octet);
  }
  return value;
}

bool IsLoopback(const std::string& host) {
  const std::optional<uint32_t> ipv4 = ParseIpv4(host);
  return host == "localhost" || host == "[::1]" ||
         (ipv4 && (*ipv4 >> 24) == 127);
}

// One entry of a Windows bypass list against the server's address.
bool BypassEntryMatches(std::string_view entry, const Address& server) {
  if (entry == "<local>") {
    return server.host.find_first_of(".:") == std::string::npos;
  }
  const size_t scheme_end = entry.find("://");
  if (scheme_end != std::string_view::npos) {
    if (Lower(entry.substr(0, scheme_end)) != server.scheme) return false;
    entry.remove_prefix(scheme_end + 3);
  }
  const size_t colon = entry.rfind(':');
  const bool names_port = colon != std::string_view::npos &&
                          entry.find(']', colon) == std::string_view::npos &&
                          std::count(entry.begin(), entry.end(), ':') == 1;
  return WildcardMatch(entry, names_port ? HostPort(server) : server.host);
}

// One entry of a NO_PROXY list as libcurl matches it: a name matches itself
// and its subdomains, an IPv4 entry may carry a prefix length.
bool NoProxyEntryMatches(std::string_view entry, const std::string& host) {
  const size_t slash = entry.find('/');
  const std::optional<uint32_t> address = ParseIpv4(host);
  if (address && slash != std::string_view::npos) {
    const std::optional<uint32_t> network = ParseIpv4(entry.substr(0, slash));
    const int bits = ParsePort(entry.substr(slash + 1));
    if (!network || bits < 0 || bits > 32) return false;
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    return (*address & mask) == (*network & mask);
  }
  while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  while (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
  const std::string name = Lower(entry);
  if (name.empty() || name.size() > host.size()) return false;
  if (host.compare(host.size() - name.size(), name.size(), name) != 0) {
    return false;
  }
  return host.size() == name.size() ||
         host[host.size() - name.size() - 1] == '.';
}

bool NoProxyMatches(std::string_view list, std::string host) {
  if (list == "*") return true;
  if (host.size() > 2 && host.front() == '[')
    host = host.substr(1, host.size() - 2);
  while (!host.empty() && host.back() == '.') host.pop_back();
  const std::vector<std::string_view> entries = Split(list, ", \t");
  return std::any_of(
      entries.begin(), entries.end(),
      [&](std::string_view entry) { return NoProxyEntryMatches(entry, host); });
}

bool IsHttpProxy(std::string_view address) {
  if (address.rfind("socks=", 0) == 0) return false;
  const Address parsed = ParseAddress(address);
  return (parsed.scheme.empty() || parsed.scheme == "http") &&
         !parsed.host.empty();
}

ProxyChoice Refused(std::string_view address) {
  ProxyChoice choice;
  const bool socks_entry = address.rfind("socks=", 0) == 0;
  const Address parsed =
      ParseAddress(socks_entry ? address.substr(6) : address);
  choice.refused = (socks_entry             ? "socks="
                    : parsed.scheme.empty() ? std::string()
                                            : parsed.scheme + "://") +
                   HostPort(parsed);
  return choice;
}

// The environment variables libcurl reads for |server|, in its order; a
// choice only when one of them applies.
std::optional<ProxyChoice> FromEnvironment(const Address& server,
                                           ProxySource& source) {
  std::string no_proxy = source.Environment("no_proxy");
  if (no_proxy.empty()) no_proxy = source.Environment("NO_PROXY");
  ProxyChoice choice;
  choice.road = ProxyChoice::Road::kLibcurl;
  if (NoProxyMatches(no_proxy, server.host)) return choice;
  // libcurl leaves HTTP_PROXY in upper case alone: CGI programs receive
  // a request's "Proxy:" header under that name.
  std::string value = source.Environment((server.scheme + "_proxy").c_str());
  if (value.empty() && server.scheme != "http") {
    value = source.Environment("HTTPS_PROXY");
  }
  if (value.empty()) value = source.Environment("all_proxy");
  if (value.empty()) value = source.Environment("ALL_PROXY");
  if (value.empty()) return std::nullopt;
  if (!IsHttpProxy(value)) return Refused(value);
  choice.shown = ProxyShownName(value);
  return choice;
}

// The proxy of a Windows proxy list and bypass list for |server|.
ProxyChoice FromList(const std::string& list, const std::string& bypass,
                     const std::string& url, const Address& server) {
  const std::string entry = ProxyForScheme(list, server.scheme);
  if (entry.empty() || BypassMatches(bypass, url)) {
    return ProxyChoice{};
  }
  if (!IsHttpProxy(entry)) return Refused(entry);
  Address proxy = ParseAddress(entry);
  if (proxy.port == kNoPort) proxy.port = kDefaultProxyPort;
  ProxyChoice choice;
  choice.road = ProxyChoice::Road::kProxy;
  choice.shown = HostPort(proxy);
  choice.proxy_url = "http://" + choice.shown;
  return choice;
}

}  // namespace

std::string ProxyForScheme(const std::string& list, const std::string& scheme) {
  std::string any_scheme;
  std::string socks;
  for (const std::string_view token : Split(list, kListSeparators)) {
    const size_t equals = token.find('=');
    if (equals == std::string_view::npos) {
      if (any_scheme.empty()) any_scheme = std::string(token);
      continue;
    }
    const std::string key = Lower(token.substr(0, equals));
    const std::string_view value = token.substr(equals + 1);
    if (value.empty()) continue;
    if (key == scheme) return std::string(value);
    if (key == "socks" && socks.empty()) socks = "socks=" + std::string(value);
  }
  return any_scheme.empty() ? socks : any_scheme;
}

bool BypassMatches(const std::string& bypass_list, const std::string& url) {
  const Address server = ParseServerAddress(url);
  bool loopback_bypassed = true;
  for (const std::string_view entry : Split(bypass_list, kListSeparators)) {
    if (entry == "<-loopback>") {
      loopback_bypassed = false;
    } else if (BypassEntryMatches(entry, server)) {
      return true;
    }
  }
  return loopback_bypassed && IsLoopback(server.host);
}

std::string ProxyShownName(const std::string& address) {
  return HostPort(ParseAddress(address));
}

ProxyChoice ChooseProxy(const std::string& url, ProxySource& source,
                        long wait_ms, const std::atomic<bool>* stop) {
  const Address server = ParseServerAddress(url);
  if (server.host.empty()) return ProxyChoice{};
  if (std::optional<ProxyChoice> chosen = FromEnvironment(server, source)) {
    return *chosen;
  }
  const std::optional<UserProxySettings> settings = source.UserSettings();
  if (!settings) return ProxyChoice{};
  if (settings->auto_detect || !settings->script_url.empty()) {
    const AutoProxyAnswer answer =
        source.Resolve(url, *settings, wait_ms, stop);
    if (answer.kind == AutoProxyAnswer::Kind::kDirect) return ProxyChoice{};
    if (answer.kind == AutoProxyAnswer::Kind::kProxy) {
      return FromList(answer.proxy_list, answer.bypass_list, url, server);
    }
  }
  return FromList(settings->proxy_list, settings->bypass_list, url, server);
}

}  // namespace analytics
