// Long calls and answers of the bridge in pieces, and the long commands answered off the
// calling thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/dispatcher.hpp"
#include "runtime/async_runtime.hpp"
#include "shell/bridge_message.hpp"
#include "shell/shell_texts.hpp"
#include "test_deadline.hpp"

using namespace kavel;
using shell::kAnswerPiece;
using shell::kCallPiece;

namespace {

// The head is the marker, the id, the zero-based index and the count, parted by single spaces; a
// newline ends it and the text follows. call_piece("1", 0, 3, a) gives the marker, then "1 0 3", a
// newline and a.
std::string call_piece(const std::string& id, std::size_t at, std::size_t count, const std::string& text) {
  return kCallPiece + id + ' ' + std::to_string(at) + ' ' + std::to_string(count) + '\n' + text;
}

// Feeds one piece message to `calls` as the shell does.
// Feeds one piece message to `calls` as the shell does; the call's text once whole.
Result<std::optional<std::string>> feed(shell::LongCalls& calls, const std::string& window, const std::string& message) {
  using R = Result<std::optional<std::string>>;
  // Three outcomes are kept apart: a failure for a piece that can't be read or that `calls`
  // refuses, an empty optional while pieces are still due, and the joined text when the last one
  // arrives.
  auto piece = shell::read_piece(message);
  if (!piece) return R::failure("unreadable");
  auto pieces = calls.add(window, *piece);
  if (!pieces) return R::failure(pieces.error());
  if (!pieces->has_value()) return std::optional<std::string>();
  return std::optional<std::string>(shell::joined(**pieces));
}

}  // namespace

TEST(BridgePieces, ALongCallIsPutTogetherInOrderAndPerWindow) {
  shell::LongCalls calls;
  const std::string text = R"({"cmd":"kavel_history_import","args":{"rows":["ñandú ✓"]}})";
  // The cuts at bytes 10 and 35 fall in plain ASCII: a ends in "ka" of the command name, b ends
  // after "args", and c holds the accented text and the check mark.
  const auto a = text.substr(0, 10), b = text.substr(10, 25), c = text.substr(35);
  EXPECT_FALSE(feed(calls, "main", call_piece("1", 0, 3, a)).value().has_value());
  // Another window with the same id is another call.
  EXPECT_FALSE(feed(calls, "public-display", call_piece("1", 0, 2, "xx")).value().has_value());
  EXPECT_FALSE(feed(calls, "main", call_piece("1", 1, 3, b)).value().has_value());
  auto whole = feed(calls, "main", call_piece("1", 2, 3, c));
  ASSERT_TRUE(whole.ok() && whole->has_value());
  EXPECT_EQ(**whole, text);
  auto msg = shell::read_bridge_message(**whole);
  ASSERT_TRUE(msg.ok());
  EXPECT_EQ(msg->args["rows"][0], "ñandú ✓");
  EXPECT_EQ(calls.open(), 1u);  // public-display's call still waits

  // A piece out of turn drops its call; a page that reloaded starts over with the same id.
  EXPECT_FALSE(feed(calls, "main", call_piece("2", 0, 3, a)).value().has_value());
  // Index 2 arrives where 1 is due. The refusal also forgets the call, so the next line fails
  // although it sends the very piece that was missing.
  auto skipped = feed(calls, "main", call_piece("2", 2, 3, c));
  EXPECT_EQ(skipped.error(), shell::texts::kBridgeMalformed);
  EXPECT_FALSE(feed(calls, "main", call_piece("2", 1, 3, b)).ok()) << "the dropped call takes no more pieces";
  // This window still has call "1" open with one of two pieces. Index 0 replaces that call, and
  // with a count of 1 the new one is whole at once, which leaves none open.
  EXPECT_FALSE(feed(calls, "public-display", call_piece("1", 0, 1, "{}")).value()->empty());
  EXPECT_EQ(calls.open(), 0u);
}

TEST(BridgePieces, MalformedPieceHeadsAreRefused) {
  // The refused heads include no fields, a missing or zero count, an index equal to the count, an
  // empty id, a letter for the index, a space where the newline belongs, one piece over the limit
  // and a count too large for the integer type. The std::string around each literal matters: a
  // character plus a bare literal would be pointer arithmetic.
  for (const std::string& bad : {std::string(1, kCallPiece), kCallPiece + std::string("1 0\nx"),
                                 kCallPiece + std::string("1 0 0\nx"), kCallPiece + std::string("1 3 3\nx"),
                                 kCallPiece + std::string(" 0 1\nx"), kCallPiece + std::string("1 a 2\nx"),
                                 kCallPiece + std::string("1 0 2 x"), kAnswerPiece + std::string("1 0 x"),
                                 kAnswerPiece + std::string("1"), std::string(R"({"cmd":"x"})"),
                                 call_piece("1", 0, shell::kMaxCallPieces + 1, "x"),
                                 kCallPiece + std::string("1 0 99999999999999999999999\nx")}) {
    EXPECT_FALSE(shell::read_piece(bad).has_value()) << bad;
  }
  // A request for a piece of an answer carries just the id and the index, with no count, newline
  // or text.
  auto ask = shell::read_piece(kAnswerPiece + std::string("12 4"));
  ASSERT_TRUE(ask.has_value());
  EXPECT_EQ(ask->id, "12");
  EXPECT_EQ(ask->at, 4u);
}

TEST(BridgePieces, ALongAnswerGoesOutInWholeCharactersAndOnce) {
  // Two-, three- and four-byte characters around every cut.
  std::string text;
  // Three rounds add 2, 3 and 5 bytes, so the 2000 rounds give 6665 bytes and the cuts drift
  // across the characters. The smallest size tried is 4, the longest UTF-8 character; a smaller
  // piece could not hold the emoji.
  for (int i = 0; i < 2000; ++i) text += i % 3 == 0 ? "ñ" : i % 3 == 1 ? "✓" : "😀a";
  for (std::size_t size : {4u, 5u, 7u, 1000u}) {
    const auto ends = shell::piece_ends(text, size);
    std::size_t at = 0;
    for (auto end : ends) {
      // `at` is where the current piece starts. A piece must fit the size yet never be empty, or
      // the cutting would not advance.
      EXPECT_LE(end - at, size);
      EXPECT_GT(end, at);
      // A UTF-8 continuation byte has the form 10xxxxxx, so the byte after a cut must not match
      // it. The last end equals the text's size and has no byte after it to check.
      if (end < text.size()) { EXPECT_NE(static_cast<unsigned char>(text[end]) & 0xC0, 0x80) << "cut inside a character"; }
      at = end;
    }
    EXPECT_EQ(at, text.size());
  }

  shell::LongAnswers answers;
  // Two full pieces and ten bytes more make three; one-byte characters keep the cuts exactly at
  // the piece size.
  const std::string big(shell::kAnswerPieceBytes * 2 + 10, 'x');
  const std::string where = answers.keep(big);
  ASSERT_EQ(where.front(), kAnswerPiece);
  // keep() answers the marker, the id, a space and the number of pieces. Swapping that number for
  // index 0 turns the notice into a request read_piece can read, which yields the id.
  auto head = shell::read_piece(where.substr(0, where.find(' ')) + " 0");
  ASSERT_TRUE(head.has_value()) << where;
  EXPECT_EQ(where.substr(where.find(' ') + 1), "3");
  std::string joined;
  for (std::size_t k = 0; k < 3; ++k) {
    auto piece = answers.piece(head->id, k);
    ASSERT_TRUE(piece.ok());
    joined += *piece;
    // Reading a piece does not release the answer; taken() does, and only for the last index, when
    // it returns the full text. For k = 0 and 1 it returns nothing.
    auto gone = answers.taken(head->id, k);
    EXPECT_EQ(gone.has_value(), k == 2);
    if (gone) { EXPECT_EQ(*gone, big) << "handed back whole"; }
  }
  EXPECT_EQ(joined, big);
  EXPECT_EQ(answers.kept(), 0u) << "gone once its last piece is out";
  EXPECT_FALSE(answers.piece(head->id, 0).ok());
}

TEST(BridgePieces, ReplyTexts) {
  // success_text takes text that is already JSON and places it unquoted as the value, while
  // success takes a JSON value; both end in the same envelope.
  EXPECT_EQ(shell::reply_text(shell::CommandOutcome::success_text(R"([1,2])")), R"({"ok":true,"value":[1,2]})");
  EXPECT_EQ(shell::reply_text(shell::CommandOutcome::success(nlohmann::json{{"a", 1}})), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(shell::reply_text(shell::CommandOutcome::failure("mal \"x\"")), R"({"error":"mal \"x\"","ok":false})");
}

// Import, export and the generated-file save answer from the worker pool, never on the
// thread that dispatched them (the window thread).
TEST(BridgePieces, LongCommandsAnswerOffTheCallingThread) {
  runtime::start_worker_pool(2);
  for (const char* name : {"kavel_history_import", "kavel_history_export", "kavel_save_generated_file"}) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::thread::id> answered_on;
    // The empty arguments do not matter, because the callback ignores the outcome: the test looks
    // at which thread answers, not at whether the command succeeds.
    shell::CommandCall call{"main", name, nlohmann::json::object()};
    ASSERT_TRUE(commands::dispatch(std::move(call), [&](shell::CommandOutcome) {
      // Notifying under the lock keeps the waiting thread from leaving the loop body, and
      // destroying cv, before notify_all has returned.
      std::lock_guard lock(m);
      answered_on = std::this_thread::get_id();
      cv.notify_all();
    }));
    std::unique_lock lock(m);
    // The predicate covers an answer that comes before the wait begins, when the notification
    // would otherwise be missed.
    ASSERT_TRUE(cv.wait_for(lock, kavel::test_wait::scaled(std::chrono::seconds(10)), [&] { return answered_on.has_value(); })) << name;
    EXPECT_NE(*answered_on, std::this_thread::get_id()) << name;
  }
}
