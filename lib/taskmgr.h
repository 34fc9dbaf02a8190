// The cooperative task list of a port process: every task registers itself
// when it is constructed and leaves the list when it is destroyed; the main
// loop runs all of them through taskmgr.dotasks().
#ifndef TARN_TASKMGR_H
#define TARN_TASKMGR_H

// One task. Subclasses put their periodic work into run.
class tt {
public:
  tt *next;  // next task in the list

  // Puts the task at the front of taskmgr's list.
  tt();
  // Takes the task out of taskmgr's list.
  virtual ~tt();
  tt(const tt &) = delete;
  tt &operator=(const tt &) = delete;

  // The task's periodic work; nothing in tt itself.
  virtual void run();
};

class taskmgrt {
public:
  tt *first;   // front of the list: the most recently added task
  tt *cursor;  // during dotasks: the task to run next

  // An empty list. Constant initialisation, so that tasks constructed as
  // global objects of other files find the list ready.
  constexpr taskmgrt() : first(nullptr), cursor(nullptr) {}
  taskmgrt(const taskmgrt &) = delete;
  taskmgrt &operator=(const taskmgrt &) = delete;

  // Puts task at the front of the list.
  void add(tt *task);
  // Takes task out of the list; a task not in the list leaves it unchanged.
  // A task removed while dotasks runs (also the running one itself) is
  // skipped safely.
  void rem(tt *task);
  // Calls run of every task from the front of the list to its end. Tasks
  // added meanwhile are not run in this pass; tasks removed meanwhile are
  // not run any more.
  void dotasks();
  // Nothing.
  void doidle();
};

extern taskmgrt taskmgr;

#endif
