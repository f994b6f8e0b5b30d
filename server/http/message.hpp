// The request and the reply as the server's layers and handlers see them,
// without the HTTP library: a method, the raw target split into path and
// query, the header fields in arrival order (names lower-cased), the peer's
// socket address and the body once read.
//
// Thread safety: plain values.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::server {

using Endpoint = boost::asio::ip::tcp::endpoint;
using IpAddress = boost::asio::ip::address;

enum class Method { Get, Head, Post, Put, Patch, Delete, Options, Other };
std::string_view method_name(Method m);

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;
  void add(std::string_view name, std::string_view value);
  // The first value of the field, or none.
  std::optional<std::string_view> first(std::string_view name) const;
  std::vector<std::string_view> all(std::string_view name) const;
  const std::vector<Field>& fields() const { return fields_; }

 private:
  std::vector<Field> fields_;
};

struct Request {
  Method method = Method::Get;
  std::string target;  // as sent: path, then "?" and the query
  Headers headers;
  Endpoint peer;
  std::string body;

  std::string_view path() const;
  std::optional<std::string_view> query() const;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A reply that takes the connection over (a websocket upgrade): the
  // listener writes nothing and hands the socket and the request to it,
  // which answers the request itself.
  std::function<void(boost::asio::ip::tcp::socket, Request)> take_over;

  Response& set(std::string name, std::string value);
  std::optional<std::string_view> header(std::string_view name) const;

  static Response empty(int status);
  static Response text(int status, std::string body);
  static Response json(int status, std::string body);
};

// The port of a client known by its address alone (a forwarded one): no
// TCP peer has port 0.
inline constexpr unsigned short kUnknownPort = 0;

// "IP:port", an IPv6 address in brackets, as every log line prints a client;
// the bare address when the port is unknown.
std::string endpoint_text(const Endpoint& e);

}  // namespace ombrel::server
