/*
 * Checks what start_app_runtime announces when the input library did not load. The failure is
 * passed in as a result, so the test needs no SDL3 on the machine. The sink must receive the
 * error, the input status and the match state in that order, while LAN subscribers receive the
 * last two.
 */
#include <nlohmann/json.hpp>

#include "runtime/runtime_start.hpp"
#include "runtime/texts.hpp"
#include "runtime_fixture.hpp"

using namespace kavel::runtime;
using namespace kavel::runtime::testing;
using njson = nlohmann::json;

namespace {

class Start : public RuntimeFixture {};

TEST_F(Start, WithoutSdl3TheInputBackendReportsTheLoadErrorAndTheMatchIsPublished) {
  auto rt = create();
  // Subscribed before the start, since the messages of interest are sent during it.
  auto lan = rt->lan_broadcast->subscribe();
  const std::string why = "SDL3 no encontrado. libSDL3.so.0: dlopen failed: no existe";
  start_app_runtime(rt, Sdl3LoadResult::failure(why));

  auto errors = sink->payloads(std::string(texts::kInputErrorEvent));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(njson::parse(errors[0]), (njson{{"error", why}}));
  auto statuses = sink->payloads(std::string(texts::kInputStatusEvent));
  ASSERT_EQ(statuses.size(), 1u);
  // Compared as raw text because parsing would lose the order of the keys.
  EXPECT_EQ(statuses[0].rfind(R"({"backend":"SDL3","backendReady":false,"backendMessage":)", 0), 0u) << statuses[0];
  auto status = njson::parse(statuses[0]);
  EXPECT_EQ(status["backendMessage"], why);
  EXPECT_EQ(status["assignments"].size(), 2u);
  EXPECT_EQ(status["pollIntervalMs"], 10);

  // The events come in order: error, status, then the first state.
  ASSERT_EQ(sink->events.size(), 3u);
  EXPECT_EQ(sink->events[2].name, texts::kMatchStateEvent);
  std::vector<std::string> kinds;
  while (auto m = lan.try_recv())
    if (m->message) kinds.push_back(njson::parse(*m->message)["comandoAccion"]);
  // The extra parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(kinds, (std::vector<std::string>{"INPUT_STATUS", "ESTADO_COMBATE_PUBLICO"}));
}

}  // namespace
