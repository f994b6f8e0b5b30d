#include "core/base/error.hpp"

#include <sqlite3.h>

#include <cstring>

namespace ombrel {

std::string DbError::text() const {
  if (!message.empty()) return message;
  return "Error code " + std::to_string(extended_code) + ": " + sqlite3_errstr(extended_code);
}

IoError IoError::from_errno(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not be buf.
  const char* s = strerror_r(code, buf, sizeof buf);
  return IoError{code, s};
}

std::string IoError::text() const {
  if (os_code == 0) return message;
  return message + " (os error " + std::to_string(os_code) + ")";
}

namespace {
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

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
  if (auto* s = get<Sqlite>()) return s->error.text();
  if (auto* i = get<Io>()) return i->error.text();
  return std::nullopt;
}

}  // namespace ombrel
