/*
 * Turns a failed transfer's result code into one French phrase, and asks the handle for more only
 * where the code alone is ambiguous: an unsupported protocol and a failed connect. Codes that come
 * to the same thing for a user share a phrase, and a code without a case falls to a generic one
 * that carries its number.
 */
#include "app/remote/transfer_failure.hpp"

#include <cerrno>

#include "app/remote/http_client.hpp"

namespace ombrel::app::remote {
namespace {

// libcurl has an address to give only once a connection was made, so a non-empty string is the
// proof. A failed query counts as not connected.
bool connected(CURL* easy) {
  char* ip = nullptr;
  return curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip && *ip;
}

// `os_error` stays 0 if the query yields nothing; 0 matches neither test and ends at the general
// phrase.
std::string refused_connection(CURL* easy) {
  long os_error = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
  if (os_error == ECONNREFUSED) return "connexion refusée par le serveur";
  if (os_error == ENETUNREACH || os_error == EHOSTUNREACH) return "réseau ou serveur hors d'atteinte";
  return "connexion au serveur impossible";
}

}  // namespace

std::string transfer_failure_text(CURL* easy, CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The same code says a scheme refused before any connection and a
      // reply that is not HTTP after one.
      return connected(easy) ? "réponse du serveur illisible" : "protocole non pris en charge (http ou https seulement)";
    case CURLE_URL_MALFORMAT: return "adresse du serveur mal formée";
    case CURLE_COULDNT_RESOLVE_PROXY: return "proxy introuvable";
    case CURLE_COULDNT_RESOLVE_HOST: return "adresse du serveur introuvable";
    case CURLE_COULDNT_CONNECT: return refused_connection(easy);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return "réponse du serveur illisible";
    case CURLE_GOT_NOTHING: return "le serveur a fermé la connexion sans répondre";
    case CURLE_PARTIAL_FILE: return std::string(kBrokenBody);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "connexion coupée";
    case CURLE_OPERATION_TIMEDOUT: return std::string(kTimedOut);
    case CURLE_SSL_CONNECT_ERROR: return "échec de la connexion chiffrée";
    case CURLE_SSL_CACERT_BADFILE: return "magasin de certificats de cette machine illisible";
    case CURLE_ABORTED_BY_CALLBACK: return "transfert interrompu";
    case CURLE_OUT_OF_MEMORY: return "mémoire insuffisante";
    // CURLE_TOO_MANY_REDIRECTS, for one, is 47 and reads "échec du réseau (code 47)".
    default: return "échec du réseau (code " + std::to_string(static_cast<int>(code)) + ")";
  }
}

}  // namespace ombrel::app::remote
