#include "harness/Harness.h"

namespace {
class EntryTest : public harness::PluginTest {};

TEST_F(EntryTest, LoadsAndReturnsOne) {
  auto t = run("load\n");
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), "main 1");
}
}  // namespace
