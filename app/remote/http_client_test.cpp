#include "app/remote/http_client.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <boost/asio/ssl.hpp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/remote/requests.hpp"
#include "app/testing/fake_workspace_server.hpp"

namespace ombrel::app::remote {
namespace {

// The blocks libcurl holds, counted through its own allocation hooks. They
// are set before main, ahead of the first curl call of the program, which
// is the only time libcurl takes them.
std::atomic<long> curl_blocks_held{0};

void* counted_malloc(std::size_t size) {
  void* p = std::malloc(size);
  if (p) ++curl_blocks_held;
  return p;
}
void counted_free(void* p) {
  if (p) --curl_blocks_held;
  std::free(p);
}
void* counted_realloc(void* p, std::size_t size) {
  void* q = std::realloc(p, size);
  if (!p && q) ++curl_blocks_held;
  if (p && !q && size == 0) --curl_blocks_held;
  return q;
}
char* counted_strdup(const char* s) {
  char* q = strdup(s);
  if (q) ++curl_blocks_held;
  return q;
}
void* counted_calloc(std::size_t count, std::size_t size) {
  void* p = std::calloc(count, size);
  if (p) ++curl_blocks_held;
  return p;
}

const bool curl_counted = curl_global_init_mem(CURL_GLOBAL_DEFAULT, counted_malloc, counted_free,
                                               counted_realloc, counted_strdup, counted_calloc) == CURLE_OK;

// The client lives as long as the program and sends a request every few
// seconds: a request that kept anything of libcurl's would grow it without end.
TEST(HttpClientMemory, ARequestDoneGivesBackWhatLibcurlTookForIt) {
  ASSERT_TRUE(curl_counted);
  testing::FakeWorkspaceServer server;
  server.set_handler([](const testing::RecordedRequest&) { return testing::ScriptedReply::of(200, "{}"); });
  auto client = build_http_client();
  ASSERT_TRUE(client);
  auto send_some = [&](int n) {
    for (int i = 0; i < n; ++i) {
      HttpRequest request;
      request.method = i % 2 ? "POST" : "GET";
      request.url = server.base_url() + "/workspace/w/x";
      if (i % 2) request.json("{}");
      request.header("Authorization", "Bearer t");
      auto outcome = client->send(request);
      ASSERT_TRUE(outcome) << outcome.error().text;
      ASSERT_EQ(outcome->status, 200);
    }
  };
  // The first requests make what stays for all: the connection, its caches.
  send_some(10);
  const long held = curl_blocks_held.load();
  send_some(100);
  EXPECT_LT(curl_blocks_held.load() - held, 20) << "libcurl blocks kept by 100 requests done";
}

// A TLS server on 127.0.0.1 whose certificate it signed itself, made for
// the test: it takes one connection and offers the certificate.
class SelfSignedServer {
 public:
  SelfSignedServer()
      : tls_(boost::asio::ssl::context::tls_server),
        acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    made_ = key && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0 &&
            SSL_CTX_use_certificate(tls_.native_handle(), cert.get()) == 1 &&
            SSL_CTX_use_PrivateKey(tls_.native_handle(), key.get()) == 1;
    if (made_)
      thread_ = std::thread([this] {
        boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(io_, tls_);
        boost::system::error_code ec;
        acceptor_.accept(stream.next_layer(), ec);
        if (!ec) stream.handshake(boost::asio::ssl::stream_base::server, ec);  // the client refuses it
      });
  }
  ~SelfSignedServer() {
    if (!thread_.joinable()) return;
    {
      // Wakes an accept still waiting, should the client never have come.
      boost::system::error_code ec;
      boost::asio::ip::tcp::socket poke(io_);
      poke.connect(acceptor_.local_endpoint(), ec);
    }
    thread_.join();
  }

  bool made() const { return made_; }
  std::string base_url() const {
    return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  bool made_ = false;
  std::thread thread_;
};

// The user reads why the server's certificate was refused, from what the
// TLS library found, in their own words.
TEST(HttpClientCertificates, ASelfSignedCertificateIsRefusedSayingSo) {
  SelfSignedServer server;
  ASSERT_TRUE(server.made());
  auto client = build_http_client();
  ASSERT_TRUE(client);
  HttpRequest request;
  request.url = server.base_url() + "/workspace/w/snapshot";
  auto outcome = client->send(request);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text,
            "certificat du serveur refusé, car il est auto-signé et aucune autorité reconnue par cette "
            "machine ne le "
            "garantit");
}

// A server whose reply head never ends in time: a line of it every tenth of
// a second, for three seconds, then the end of the head and a body. Bytes
// keep arriving, so only the limit on the head stops the wait.
class TricklingHeadServer {
 public:
  TricklingHeadServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      std::string request;
      char part[1024];
      while (!ec && request.find("\r\n\r\n") == std::string::npos)
        request.append(part, socket.read_some(boost::asio::buffer(part), ec));
      boost::asio::write(socket, boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\n")), ec);
      for (int i = 0; i < 30 && !ec && !stopping_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        boost::asio::write(socket, boost::asio::buffer(std::string("X-Attente: encore\r\n")), ec);
      }
      boost::asio::write(socket, boost::asio::buffer(std::string("Content-Length: 2\r\n\r\n{}")), ec);
    });
  }
  ~TricklingHeadServer() {
    stopping_ = true;
    {
      boost::system::error_code ec;
      boost::asio::ip::tcp::socket poke(io_);
      poke.connect(acceptor_.local_endpoint(), ec);
    }
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A head that keeps coming a line at a time past its limit ends the
// request as out of time, though no stretch of it was silent.
TEST(HttpClientLimits, AHeadStillComingPastItsLimitEndsTheRequestOutOfTime) {
  TricklingHeadServer server;
  HttpLimits limits;
  limits.head = std::chrono::milliseconds(500);
  auto client = HttpClient::build(limits);
  ASSERT_TRUE(client) << client.error();
  HttpRequest request;
  request.url = server.base_url() + "/workspace/w/snapshot";
  auto outcome = client->send(request);
  ASSERT_FALSE(outcome) << outcome->status;
  EXPECT_EQ(outcome.error().text, kTimedOut);
}

}  // namespace
}  // namespace ombrel::app::remote
