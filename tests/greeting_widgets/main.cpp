// Main of the greeting's window tests: a private home, a private PulseAudio
// server with a null sink, the web engine's schemes, and the run's windows.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../mainwin_widgets/TestSupport.h"
#include "GreetingSupport.h"
#include "app/Globals.h"
#include "book/Registry.h"
#include "companions/TForm3.h"
#include "companions/TForm4.h"
#include "companions/TmemoForm.h"
#include "greeting/PlayerScheme.h"
#include "greeting/Tmultform.h"
#include "storage/payload.h"
#include "viewer/ResScheme.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  vlxtest::UsePrivateHome(home.path());
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
  // Before anything of Qt Multimedia connects to a sound server. A run
  // without one has a server address that leads nowhere and no ALSA device.
  const std::string homeDir = QFile::encodeName(home.path()).toStdString();
  if (greetingtest::WithoutSoundServer()) {
    ::setenv("PULSE_SERVER", ("unix:" + homeDir + "/no-sound-server").c_str(), 1);
    std::ofstream(homeDir + "/asound.conf");
    ::setenv("ALSA_CONFIG_PATH", (homeDir + "/asound.conf").c_str(), 1);
  } else {
    greetingtest::PrivatePulse::Start(homeDir);
  }
  vlx::viewer::RegisterSchemes();
  vlx::greeting::RegisterPlayerScheme();
  vlx::Payload::UseForSelf(VLX_BINARY_DIR "/examples/SampleBook");

  QApplication app(argc, argv);
  greetingtest::PrivatePulse::wait = [](int ms) { vlxtest::Pause(ms); };
  // A stored name keeps the name window from asking at every show.
  UserRegistry().WriteString(vlx::kNameGroup, vlx::kNameKey, vlx::NoNameText());
  memoForm = new TmemoForm;
  Form3 = new TForm3;
  Form4 = new TForm4;
  const int rc = RUN_ALL_TESTS();
  delete multform;
  delete Form4;
  delete Form3;
  delete memoForm;
  greetingtest::PrivatePulse::Stop();
  return rc;
}
