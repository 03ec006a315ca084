// Main of the window tests (widgets and end-to-end): the sample book, in a private home.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../support/WidgetTestSupport.h"
#include "book/Registry.h"
#include "companions/TForm3.h"
#include "companions/TForm4.h"
#include "companions/TmemoForm.h"
#include "greeting/PlayerScheme.h"
#include "greeting/Tmultform.h"
#include "run/Globals.h"
#include "storage/payload.h"
#include "viewer/ResScheme.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  vlxtest::UsePrivateHome(home.path());
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  vlx::viewer::RegisterSchemes();
  vlx::greeting::RegisterPlayerScheme();
  vlx::Payload::UseForSelf(VLX_BINARY_DIR "/examples/SampleBook");

  QApplication app(argc, argv);
  // A stored name keeps the name window from asking at every show; it is the
  // text shown for no name, so the windows read as a new reader's.
  UserRegistry().WriteString(vlx::kNameGroup, vlx::kNameKey, vlx::NoNameText());
  memoForm = new TmemoForm;
  Form3 = new TForm3;
  Form4 = new TForm4;
  multform = new Tmultform;
  const int rc = RUN_ALL_TESTS();
  delete multform;
  delete Form4;
  delete Form3;
  delete memoForm;
  return rc;
}
