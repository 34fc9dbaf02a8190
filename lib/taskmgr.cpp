// The cooperative task list.
#include "taskmgr.h"

taskmgrt taskmgr;

tt::tt() : next(nullptr) { taskmgr.add(this); }

tt::~tt() { taskmgr.rem(this); }

void tt::run() {}

void taskmgrt::add(tt *task) {
  task->next = first;
  first = task;
}

void taskmgrt::rem(tt *task) {
  for (tt **p = &first; *p; p = &(*p)->next) {
    if (*p == task) {
      if (cursor == task) cursor = task->next;
      *p = task->next;
      task->next = nullptr;
      return;
    }
  }
}

void taskmgrt::dotasks() {
  // The cursor is kept in the object so that rem can step it past a task
  // destroyed by a run; a nested call (a run calling dotasks) restarts from
  // the front and hands the outer pass its place back.
  tt *outer = cursor;
  cursor = first;
  while (cursor) {
    tt *task = cursor;
    cursor = task->next;
    task->run();
  }
  cursor = outer;
}

void taskmgrt::doidle() {}
