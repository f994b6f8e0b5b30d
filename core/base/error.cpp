/*
 * Turns failures into the texts people read: errno values into French reasons, and a CoreError
 * into its display text, its debug form and its optional cause. An IoError gets its reason when it
 * is built, while the number is added only when text() runs. CoreError visits the variant it holds
 * and lets the wrapped DbError or IoError word itself, so a change to either text() shows in both
 * display() and cause().
 */
#include "core/base/error.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace ombrel {

// The message wins over the code, which shows only when the message is empty: code 5 without a
// message gives "Error code 5: database is locked".
std::string DbError::text() const {
  if (!message.empty()) return message;
  return "Error code " + std::to_string(extended_code) + ": " + sqlite3_errstr(extended_code);
}

std::string os_error_text(int code) {
  switch (code) {
    case EPERM: return "opération non permise";
    case ENOENT: return "fichier ou dossier introuvable";
    case EIO: return "erreur de lecture ou d'écriture du disque";
    case E2BIG: return "liste d'arguments trop longue";
    case EBADF: return "descripteur de fichier invalide";
    case EAGAIN: return "ressource momentanément indisponible";
    case ENOMEM: return "mémoire insuffisante";
    case EACCES: return "permission refusée";
    case EBUSY: return "ressource occupée";
    case EEXIST: return "le fichier existe déjà";
    case EXDEV: return "déplacement impossible d'un système de fichiers à un autre";
    case ENOTDIR: return "un élément du chemin n'est pas un dossier";
    case EISDIR: return "c'est un dossier";
    case EINVAL: return "argument invalide";
    case ENFILE: return "trop de fichiers ouverts sur le système";
    case EMFILE: return "trop de fichiers ouverts par le programme";
    case ETXTBSY: return "fichier exécutable en cours d'utilisation";
    case EFBIG: return "fichier trop gros";
    case ENOSPC: return "plus de place sur le disque";
    case EROFS: return "système de fichiers en lecture seule";
    case EMLINK: return "trop de liens";
    case EPIPE: return "tube rompu";
    case ENAMETOOLONG: return "nom de fichier trop long";
    case ENOTEMPTY: return "dossier non vide";
    case ELOOP: return "trop de liens symboliques";
    case EDQUOT: return "quota de disque dépassé";
    case EADDRINUSE: return "adresse déjà utilisée";
    case EADDRNOTAVAIL: return "adresse indisponible sur cette machine";
    case EAFNOSUPPORT: return "famille d'adresses non prise en charge";
    case ENETDOWN: return "réseau hors service";
    case ENETUNREACH: return "réseau injoignable";
    case ECONNABORTED: return "connexion interrompue";
    case ECONNRESET: return "connexion fermée par l'autre côté";
    case ETIMEDOUT: return "délai dépassé";
    case ECONNREFUSED: return "connexion refusée";
    case EHOSTUNREACH: return "machine injoignable";
    default: break;
  }
  // Only codes without a case above get here. The text may lie in buf, so it is copied into the
  // returned string before buf goes out of scope.
  char buf[256];
  // GNU strerror_r returns the text, which may or may not be buf.
  const char* s = strerror_r(code, buf, sizeof buf);
  return "erreur système " + std::to_string(code) + " (" + s + ")";
}

namespace {
// An errno value, as opposed to a code of a library's own category.
bool is_errno_code(const std::error_code& error) {
  // Other categories number their errors freely: std::io_errc::stream has the value 1, which read
  // as an errno would be EPERM and give "opération non permise".
  return error.category() == std::generic_category() || error.category() == std::system_category();
}
}  // namespace

std::string os_error_text(const std::error_code& error) {
  return is_errno_code(error) ? os_error_text(error.value()) : error.message();
}

IoError IoError::from_errno(int code) { return IoError{code, os_error_text(code)}; }

IoError IoError::from(const std::error_code& error) {
  // own() leaves os_code at 0, so a library's code is not shown as "(os error N)".
  return is_errno_code(error) ? from_errno(error.value()) : own(error.message());
}

std::string IoError::text() const {
  if (os_code == 0) return message;
  return message + " (os error " + std::to_string(os_code) + ")";
}

namespace {
// Gathers one lambda per kind into a single overload set, from which std::visit picks by the type
// held. There is no catch-all lambda in the visits below, so a kind added to Value does not
// compile until both handle it.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

// operator== compares this text and the kind, so two SQLite errors with the same message are equal
// even when their codes differ.
std::string CoreError::display() const {
  return std::visit(
      Overload{
          [](const Sqlite& e) { return "erreur SQLite : " + e.error.text(); },
          [](const Migration& e) {
            return "migration " + std::to_string(e.version) + " échouée : " + e.message;
          },
          [](const CorruptUpdate& e) {
            return "update Yjs invalide pour le node " + e.node_id + " : " + e.message;
          },
          [](const Rule& e) { return e.sentence; },
          [](const MigrationIntegrity& e) {
            // The full stop after the detail is added here, so the detail comes without one, as in
            // "statut inconnu".
            return "migration des données interrompue, cette étape n'a rien modifié \u2014 " + e.entity + " " +
                   e.id + " : " + e.detail +
                   ". Une copie du workspace d'avant la mise à jour est rangée à côté de son fichier "
                   "(.pre-\u2026.db).";
          },
          [](const Io& e) { return "erreur d'entrée/sortie : " + e.error.text(); },
      },
      value_);
}

std::string CoreError::debug() const {
  return std::visit(
      Overload{
          [](const Sqlite& e) {
            // The raw message, not text(): when SQLite gave none, the field stays empty and the
            // code alone tells the failure.
            return "Sqlite { code: " + std::to_string(e.error.extended_code) + ", message: \"" + e.error.message +
                   "\" }";
          },
          [](const Migration& e) {
            return "Migration { version: " + std::to_string(e.version) + ", message: \"" + e.message + "\" }";
          },
          [](const CorruptUpdate& e) {
            return "CorruptUpdate { node_id: \"" + e.node_id + "\", message: \"" + e.message + "\" }";
          },
          [](const Rule& e) { return "Rule(\"" + e.sentence + "\")"; },
          [](const MigrationIntegrity& e) {
            return "MigrationIntegrity { entity: \"" + e.entity + "\", id: \"" + e.id + "\", detail: \"" + e.detail +
                   "\" }";
          },
          [](const Io& e) {
            return "Io { code: " + std::to_string(e.error.os_code) + ", message: \"" + e.error.message + "\" }";
          },
      },
      value_);
}

std::optional<std::string> CoreError::cause() const {
  // get() is null unless that kind is held. The result is the display text without its prefix.
  if (auto* s = get<Sqlite>()) return s->error.text();
  if (auto* i = get<Io>()) return i->error.text();
  return std::nullopt;
}

}  // namespace ombrel
