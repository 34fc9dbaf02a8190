#include "taskmgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string trace;

// A task that notes its name when it runs, and can destroy another task
// (or itself) from inside its run.
class notetask : public tt {
public:
  explicit notetask(char n) : name(n) {}
  void run() override {
    trace += name;
    if (victim) {
      std::unique_ptr<tt> v(victim);
      victim = nullptr;
      v.reset();
    }
  }
  char name;
  tt *victim = nullptr;
};

TEST(taskmgr, constructionOrderIsReversedInTheRun) {
  trace.clear();
  notetask a('a');
  notetask b('b');
  notetask c('c');
  taskmgr.dotasks();
  EXPECT_EQ(trace, "cba");
}

TEST(taskmgr, destructionLeavesTheOthersInOrder) {
  struct {
    int destroyed;  // index of the task destroyed before the run
    const char *expected;
  } cases[] = {
      {0, "dcb"},  // the oldest (end of the list)
      {1, "dca"},  // one in the middle
      {3, "cba"},  // the newest (front of the list)
  };
  for (auto &c : cases) {
    trace.clear();
    std::unique_ptr<notetask> t[4];
    for (int i = 0; i < 4; i++) t[i].reset(new notetask(static_cast<char>('a' + i)));
    t[c.destroyed].reset();
    taskmgr.dotasks();
    EXPECT_EQ(trace, c.expected) << c.destroyed;
  }
  trace.clear();
  taskmgr.dotasks();  // all gone with their scope
  EXPECT_EQ(trace, "");
  EXPECT_EQ(taskmgr.first, nullptr);
}

TEST(taskmgr, remOfATaskNotInTheListChangesNothing) {
  trace.clear();
  notetask a('a');
  notetask b('b');
  taskmgr.rem(&a);
  taskmgr.rem(&a);  // a second time: not in the list any more
  taskmgr.dotasks();
  EXPECT_EQ(trace, "b");
  taskmgr.add(&a);  // back at the front
  trace.clear();
  taskmgr.dotasks();
  EXPECT_EQ(trace, "ab");
}

TEST(taskmgr, tasksDestroyedWhileRunning) {
  trace.clear();
  auto *a = new notetask('a');
  auto *b = new notetask('b');
  auto *c = new notetask('c');
  c->victim = b;  // c runs first and destroys the task that runs next
  taskmgr.dotasks();
  EXPECT_EQ(trace, "ca");
  a->victim = a;  // a destroys itself
  trace.clear();
  taskmgr.dotasks();
  EXPECT_EQ(trace, "ca");
  trace.clear();
  taskmgr.dotasks();
  EXPECT_EQ(trace, "c");
  delete c;
  EXPECT_EQ(taskmgr.first, nullptr);
}

TEST(taskmgr, baseTaskAndIdleDoNothing) {
  tt plain;
  taskmgr.dotasks();
  taskmgr.doidle();
  EXPECT_EQ(taskmgr.first, &plain);
}

}  // namespace
