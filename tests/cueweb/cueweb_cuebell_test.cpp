// The gateway against the real broadcast server (no sound device): a
// browser's session, seen in the answers and in the server's log.
#include "gateway_fixture.h"
#include "tests/server/cuebell_session.h"

namespace {

using namespace cueweb_test;

class CuewebCuebell : public GatewayFixture {};

TEST_F(CuewebCuebell, ASessionSwitchesPlaysAndListsTheSongs) {
  cuebell_test::TempFolder folder;
  cuebell_test::CuebellProcess server;
  ASSERT_TRUE(cuebell_test::StartSessionServer(server, folder.path));
  config.settings.common.port = server.Port();
  Start();
  Login login = LogIn();
  ASSERT_EQ(lastStatus, 200);

  EXPECT_EQ(JsonField(BodyOf(Request("POST", "/api/switch", login, "index=1")), "line"),
            "作息表切换成功[雨天]!");
  EXPECT_TRUE(server.WaitForLog("SwitchSchedule 1 (雨天) -> OK")) << server.Log();
  EXPECT_EQ(StatusOf(Request("POST", "/api/player", login, "argument=3")), 200);
  EXPECT_TRUE(server.WaitForLog("PlayerControl 3")) << server.Log();
  const std::string songs = BodyOf(Request("GET", "/api/songs", login));
  EXPECT_NE(songs.find("\"current\":0"), std::string::npos) << songs;
  EXPECT_NE(songs.find("\"entries\":[\"国歌.wav\",\"广播操.wav\",\"眼保健操.wav\"]"),
            std::string::npos)
      << songs;
  EXPECT_TRUE(server.WaitForLog("StatusQuery count")) << server.Log();
  // Each request is a connection of its own, left when it is done.
  EXPECT_TRUE(server.WaitForLog("Greeting -> OK")) << server.Log();
  EXPECT_TRUE(server.WaitForLog("Leave")) << server.Log();
}

}  // namespace
