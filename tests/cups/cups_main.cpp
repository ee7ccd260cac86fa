// One private CUPS server for all tests of the program.
#include <gtest/gtest.h>

#include "tests/cups/cups_server.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new testsupport::CupsServer);
  return RUN_ALL_TESTS();
}
