#pragma once
// Reading one message of the command bridge ({"cmd": name, "args": {...}} as JSON text) and the
// window permissions the bridge applies; long calls and answers in pieces. No GTK here.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace kavel::shell {

struct BridgeMessage {
  std::string name;
  nlohmann::json args;  // always an object
};

// Refuses text nested deeper than the strict reader's limit before anything recursive reads it,
// then text that is not a message. Never throws.
Result<BridgeMessage> read_bridge_message(std::string_view text);

// True when the label is one of `patterns` or matches a "prefix-*" pattern among them.
bool window_permitted(const std::vector<std::string>& patterns, const std::string& label);

// A long text crosses the bridge in pieces, so the window thread never copies one whole:
// a call as "\x01" id " " at " " count "\n" text; an answer kept here as "\x02" id " " count,
// which the page takes piece by piece with "\x02" id " " at. A piece the shell cannot give is
// answered "\x03" and the error text. The page cuts a call every kCallPieceChars UTF-16 units;
// a call in pieces is joined and read off the window thread.
inline constexpr char kCallPiece = '\x01';
inline constexpr char kAnswerPiece = '\x02';
inline constexpr char kPieceFailed = '\x03';
inline constexpr std::size_t kCallPieceChars = 1 << 19;
inline constexpr std::size_t kAnswerPieceBytes = 1 << 20;
inline constexpr std::size_t kMaxCallPieces = 1 << 16;

struct Piece {
  std::string id;
  std::size_t at = 0;
  std::size_t count = 0;  // pieces of a call (0 in an answer's request)
  std::string_view text;  // the call's piece
};
// The piece of a message that starts with kCallPiece or kAnswerPiece; none when malformed.
std::optional<Piece> read_piece(std::string_view message);

// The long calls still arriving, each window's apart.
class LongCalls {
 public:
  using Pieces = std::vector<std::string>;
  // Every piece once the last one is in (joined by the caller, off the window thread: no
  // long text is copied here); none before. A piece out of turn drops the call.
  Result<std::optional<Pieces>> add(const std::string& window, const Piece& piece);
  std::size_t open() const { return calls_.size(); }

 private:
  struct Call {
    Pieces pieces;
    std::size_t count = 0;
  };
  std::map<std::string, Call> calls_;
};

// Where each piece of a long text ends: at most `piece` bytes, never inside a UTF-8 character.
std::vector<std::size_t> piece_ends(std::string_view text, std::size_t piece);

// The long answers waiting for their page: each goes once its last piece is taken.
class LongAnswers {
 public:
  // The reply that tells the page where the answer is.
  std::string keep(std::string text);
  // Piece `at` of answer `id`; an error text when there is none.
  Result<std::string_view> piece(const std::string& id, std::size_t at);
  // After a piece was sent: once its last piece is out the answer leaves, its text handed
  // back (for the caller to release off the window thread).
  std::optional<std::string> taken(const std::string& id, std::size_t at);
  std::size_t kept() const { return answers_.size(); }

 private:
  struct Answer {
    std::string text;
    std::vector<std::size_t> ends;
  };
  std::map<std::string, Answer> answers_;
  unsigned long next_ = 1;
};

// The text of an answer as the page reads it: {"ok": true, "value": …} or {"ok": false, "error": …}.
std::string reply_text(CommandOutcome outcome);

// The pieces of a call as one text.
std::string joined(const std::vector<std::string>& pieces);

}  // namespace kavel::shell
