/*
 * Parses the page's commands, checks window labels against patterns, and carries long calls and
 * long answers in pieces. A call's pieces pass from read_piece to LongCalls::add, which hands them
 * back once all have come. An answer is stored by LongAnswers::keep, read slice by slice with
 * piece and released by taken. Bad input comes back as a failure or an empty optional.
 */
#include "shell/bridge_message.hpp"

#include <charconv>

#include "core/json/value.hpp"
#include "shell/shell_texts.hpp"

namespace kavel::shell {

Result<BridgeMessage> read_bridge_message(std::string_view text) {
  using R = Result<BridgeMessage>;
  auto read = kavel::json::read_tree(text);
  if (read.too_deep) return R::failure(texts::kBridgeTooDeep);
  nlohmann::json& msg = read.value;
  if (!read.ok() || !msg.is_object()) return R::failure(texts::kBridgeMalformed);
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) return R::failure(texts::kBridgeMalformed);
  BridgeMessage out;
  out.name = cmd->get<std::string>();
  auto args = msg.find("args");
  // Missing or non-object args become an empty object, so a command is always given an object.
  out.args = args != msg.end() && args->is_object() ? std::move(*args) : nlohmann::json::object();
  return out;
}

bool window_permitted(const std::vector<std::string>& patterns, const std::string& label) {
  if (label.empty()) return false;
  for (const auto& p : patterns) {
    if (!p.empty() && p.back() == '*') {
      const std::string_view prefix(p.data(), p.size() - 1);
      // The label must be longer than the prefix: "page-*" permits "page-1" but not "page-", and
      // "*" alone permits every non-empty label.
      if (label.size() > prefix.size() && std::string_view(label).substr(0, prefix.size()) == prefix) return true;
    } else if (p == label) {
      return true;
    }
  }
  return false;
}

namespace {

// A decimal count up to the next `end` character; none when empty or not a number.
std::optional<std::size_t> read_count(std::string_view& rest, char end) {
  std::size_t n = 0;
  // For an unsigned type from_chars accepts no sign or leading space, and a number too large sets
  // ec.
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || p == rest.data()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(p - rest.data()));
  if (end) {
    if (rest.empty() || rest.front() != end) return std::nullopt;
    rest.remove_prefix(1);
  }
  return n;
}

}  // namespace

std::optional<Piece> read_piece(std::string_view message) {
  if (message.empty() || (message.front() != kCallPiece && message.front() != kAnswerPiece)) return std::nullopt;
  const bool call = message.front() == kCallPiece;
  std::string_view rest = message.substr(1);
  const auto space = rest.find(' ');
  // The id is 1 to 32 bytes. After the mark, a call piece such as "7 0 3", a newline and "abc"
  // reads as id 7, piece 0 of 3, text "abc"; an answer piece is just "7 2", with nothing after it.
  if (space == 0 || space == std::string_view::npos || space > 32) return std::nullopt;
  Piece p;
  p.id = std::string(rest.substr(0, space));
  rest.remove_prefix(space + 1);
  auto at = read_count(rest, call ? ' ' : '\0');
  if (!at) return std::nullopt;
  p.at = *at;
  if (!call) return rest.empty() ? std::optional<Piece>(p) : std::nullopt;
  auto count = read_count(rest, '\n');
  if (!count || *count == 0 || *count > kMaxCallPieces || p.at >= *count) return std::nullopt;
  p.count = *count;
  p.text = rest;
  return p;
}

Result<std::optional<LongCalls::Pieces>> LongCalls::add(const std::string& window, const Piece& piece) {
  using R = Result<std::optional<Pieces>>;
  // An id from read_piece holds no space, so the last space splits the key and two windows using
  // the same id stay apart.
  const std::string key = window + ' ' + piece.id;
  auto it = calls_.find(key);
  if (piece.at == 0) {
    // A page that reloaded mid-call may use the id again: the new call starts over.
    it = calls_.insert_or_assign(key, Call{{}, piece.count}).first;
    it->second.pieces.reserve(piece.count);
  }
  // The number of stored pieces is the next index due: with 0 and 1 stored only piece 2 fits. A
  // gap, a repeat or a changed count drops the whole call, which must begin again at piece 0.
  if (it == calls_.end() || it->second.pieces.size() != piece.at || it->second.count != piece.count) {
    if (it != calls_.end()) calls_.erase(it);
    return R::failure(texts::kBridgeMalformed);
  }
  it->second.pieces.emplace_back(piece.text);
  // An empty optional is a success that means more pieces are due.
  if (it->second.pieces.size() < piece.count) return std::optional<Pieces>();
  Pieces whole = std::move(it->second.pieces);
  calls_.erase(it);
  return std::optional<Pieces>(std::move(whole));
}

std::string joined(const std::vector<std::string>& pieces) {
  std::size_t size = 0;
  for (const auto& p : pieces) size += p.size();
  std::string text;
  text.reserve(size);
  for (const auto& p : pieces) text += p;
  return text;
}

// `piece` must be at least 1, or the loop would not advance. With 4, "abc€" (6 bytes) would be cut
// at 4, inside the euro sign, so the cut moves back to 3 and the ends are 3 and 6.
std::vector<std::size_t> piece_ends(std::string_view text, std::size_t piece) {
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + piece);
    // Back to the first byte of a character (never past the piece's start).
    while (end < text.size() && end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    ends.push_back(end);
    at = end;
  }
  return ends;
}

std::string LongAnswers::keep(std::string text) {
  const std::string id = std::to_string(next_++);
  // The ends are offsets into the text, taken before it is moved into the map.
  auto ends = piece_ends(text, kAnswerPieceBytes);
  std::string reply = kAnswerPiece + id + ' ' + std::to_string(ends.size());
  answers_[id] = Answer{std::move(text), std::move(ends)};
  return reply;
}

Result<std::string_view> LongAnswers::piece(const std::string& id, std::size_t at) {
  auto it = answers_.find(id);
  if (it == answers_.end() || at >= it->second.ends.size()) return Result<std::string_view>::failure(texts::kBridgeMalformed);
  // With ends 3 and 6, piece 1 begins at 3 and is 3 bytes long. The view points into the stored
  // text, so it must not outlive the entry that taken erases.
  const std::size_t begin = at == 0 ? 0 : it->second.ends[at - 1];
  return std::string_view(it->second.text).substr(begin, it->second.ends[at] - begin);
}

std::optional<std::string> LongAnswers::taken(const std::string& id, std::size_t at) {
  auto it = answers_.find(id);
  // Only the last piece releases the answer: of three, indexes 0 and 1 leave it stored and 2 moves
  // the text out.
  if (it == answers_.end() || at + 1 < it->second.ends.size()) return std::nullopt;
  std::string text = std::move(it->second.text);
  answers_.erase(it);
  return text;
}

std::string reply_text(CommandOutcome outcome) {
  using json = nlohmann::json;
  if (outcome.ok && outcome.value_text) {
    // Wrapped where it lies: a long answer is not copied once more.
    std::string text = std::move(*outcome.value_text);
    // The value goes in unescaped, so it must already be JSON text: 5 becomes
    // {"ok":true,"value":5}.
    text.insert(0, R"({"ok":true,"value":)");
    text += '}';
    return text;
  }
  json envelope = outcome.ok ? json{{"ok", true}, {"value", std::move(outcome.value)}}
                             : json{{"ok", false}, {"error", outcome.error}};
  // The replace handler substitutes invalid UTF-8 where the default one would throw, so such bytes
  // in an error text still give a reply.
  return envelope.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace kavel::shell
