// Iterative release of deep trees (core/release.hpp) on a tree type of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/interrupt.hpp"
#include "core/release.hpp"

namespace {

std::atomic<int> g_alive = 0;          // background releases count down too
thread_local int t_released_here = 0;  // nodes destroyed on this thread

struct TreeNode {
  std::vector<std::shared_ptr<const TreeNode>> children;
  explicit TreeNode(std::vector<std::shared_ptr<const TreeNode>> kids = {}) : children(std::move(kids)) { ++g_alive; }
  ~TreeNode() {
    core::TreeRelease<TreeNode>::release_all(children);
    --g_alive;
    ++t_released_here;
  }
};

using TreePtr = std::shared_ptr<const TreeNode>;

// A chain far deeper than nested destructors could survive, each link
// also holding `side` as a second child.
TreePtr chain(int depth, const TreePtr& side) {
  TreePtr node = std::make_shared<const TreeNode>();
  for (int i = 0; i < depth; ++i) node = std::make_shared<const TreeNode>(std::vector<TreePtr>{node, side});
  return node;
}

}  // namespace

TEST(TreeRelease, DeepChainIsReleasedAndSharedChildSurvives) {
  TreePtr side = std::make_shared<const TreeNode>();
  TreePtr root = chain(1000000, side);
  EXPECT_EQ(g_alive, 1000002);
  root.reset();
  EXPECT_EQ(g_alive, 1);  // the shared child, still owned here
  EXPECT_EQ(side.use_count(), 1);
  side.reset();
  EXPECT_EQ(g_alive, 0);
}

TEST(TreeRelease, ChildStillOwnedElsewhereIsOnlyLetGo) {
  TreePtr inner = chain(10, nullptr);
  TreePtr outer = std::make_shared<const TreeNode>(std::vector<TreePtr>{inner});
  outer.reset();
  EXPECT_EQ(inner.use_count(), 1);
  EXPECT_EQ(g_alive, 11);
  inner.reset();
  EXPECT_EQ(g_alive, 0);
}

namespace {

// Waits (a few seconds at most) until every node is gone.
bool all_released() {
  for (int i = 0; i < 500 && g_alive != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return g_alive == 0;
}

}  // namespace

TEST(TreeRelease, PastTheDeadlineTheRestGoesToTheBackground) {
  TreePtr root = chain(1000000, nullptr);
  {
    core::ScopedDeadline passed(core::ScopedDeadline::Clock::now());
    root.reset();  // returns after a few thousand nodes
  }
  EXPECT_GT(g_alive, 0);
  EXPECT_TRUE(all_released());
}

TEST(ReleaseOnUnwind, ReleasesHereOnReturnAndInTheBackgroundOnAnException) {
  {
    core::ReleaseOnUnwind<std::vector<TreePtr>> kept;
    kept->push_back(chain(1000, nullptr));
  }
  EXPECT_EQ(g_alive, 0);
  try {
    core::ReleaseOnUnwind<std::vector<TreePtr>> kept;
    kept->push_back(chain(1000000, nullptr));
    throw std::runtime_error("given up");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(all_released());
}

namespace {

// Holds a tree and lets go of it in its destructor, noting how many nodes
// that destroyed on the destructor's own thread (the background may already
// be at work on the rest).
struct LetsGoOnDestruction {
  TreePtr root;
  int* released_here;
  ~LetsGoOnDestruction() {
    int before = t_released_here;
    root.reset();
    *released_here = t_released_here - before;
  }
};

}  // namespace

TEST(TreeRelease, WhileAGivenUpSearchUnwindsTheTreeGoesToTheBackgroundWhole) {
  int released_here = 0;
  try {
    core::ScopedDeadline passed(core::ScopedDeadline::Clock::now());
    LetsGoOnDestruction frame{chain(1000000, nullptr), &released_here};
    core::ScopedDeadline::check();  // throws: the deadline has passed
  } catch (const core::DeadlineExceeded&) {
  }
  EXPECT_EQ(released_here, 1);  // only the root was freed on the unwinding thread
  EXPECT_TRUE(all_released());
}

TEST(ReleaseOnUnwind, PastTheDeadlineTheValueGoesToTheBackgroundOnReturnToo) {
  int alive_after = 0;
  {
    core::ScopedDeadline passed(core::ScopedDeadline::Clock::now());
    {
      core::ReleaseOnUnwind<std::vector<TreePtr>> kept;
      for (int i = 0; i < 1000; ++i) kept->push_back(chain(1000, nullptr));
    }
    alive_after = g_alive;
  }
  EXPECT_GT(alive_after, 0);
  EXPECT_TRUE(all_released());
}

TEST(ReleaseInBackground, AChildOfForkReleasesOnAThreadOfItsOwn) {
  core::release_in_background(chain(1000, nullptr));  // the parent's releaser runs
  ASSERT_TRUE(all_released());
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    core::release_in_background(chain(1000, nullptr));
    _exit(all_released() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
