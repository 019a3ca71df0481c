/*
 * Checks a phone's weigh-in record, hands it to the persistent inbox under a text key, and builds
 * the JSON reply for a record that was not kept. keep_weigh_in settles the key, then the size, and
 * only then reaches the database. The Status it returns is of the kind weigh_in_refusal reads to
 * choose the reason it gives.
 */
#include "network/weigh_in.hpp"

#include <string>

#include "network/texts.hpp"
#include "persistence/rows.hpp"
#include "persistence/texts.hpp"

namespace kavel::network {

Status keep_weigh_in(persistence::Database& db, const nlohmann::json& record) {
  // With the replace handler, invalid UTF-8 becomes the replacement character; the default handler
  // would throw.
  auto dump = [](const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  const auto id = record.is_object() ? record.find("requestId") : record.end();
  std::string key;
  // A number is keyed by its JSON text, so 42 and "42" share one key.
  if (record.is_object() && id != record.end() && id->is_string()) key = id->get<std::string>();
  else if (record.is_object() && id != record.end() && id->is_number()) key = dump(*id);
  if (key.empty()) return Status::failure(std::string(texts::kWeighInWithoutId));
  const std::string text = dump(record);
  if (text.size() > kWeighInBytes) return Status::failure(std::string(texts::kWeighInTooLarge));
  return persistence::keep_inbox_item(db, persistence::kInboxWeighIn, key, text, persistence::kInboxCap);
}

std::string weigh_in_refusal(const nlohmann::json& request_id, const Status& why, std::int64_t unix_ms) {
  nlohmann::json answer = nlohmann::json::object();
  answer["comandoAccion"] = texts::kWeighInRefused;
  answer["requestId"] = request_id;
  // A full inbox is recognised by its error text alone, so that text has to match exactly.
  const bool full = !why.ok() && why.error() == persistence::texts::kInboxFull;
  answer["motivo"] = full ? texts::kWeighInRefusedFull : texts::kWeighInRefusedNotKept;
  answer["__serverTime"] = unix_ms;
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kavel::network
