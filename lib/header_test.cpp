// Header container: order of keys and values, case modes, ownership.
#include "header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> values(const headert::kennungt *k) {
  std::vector<std::string> v;
  for (auto *i = k ? k->values : nullptr; i; i = i->next) v.push_back(i->text);
  return v;
}

std::vector<std::string> keys(const headert &h) {
  std::vector<std::string> v;
  for (auto *k = h.keys; k; k = k->next) v.push_back(k->name);
  return v;
}

TEST(headert, valuesAndKeysComeBackNewestFirst) {
  headert h;
  EXPECT_EQ(h.findkennung("A"), nullptr);  // empty container
  h.add("A", "1");
  h.add("A", "2");
  h.add("B", "x");
  h.add("C", "y");
  EXPECT_EQ(values(h.findkennung("A")), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(keys(h), (std::vector<std::string>{"C", "B", "A"}));
}

TEST(headert, caseModes) {
  headert h;
  h.add("Emp", "x");
  h.add("EMP", "y");
  EXPECT_EQ(keys(h), (std::vector<std::string>{"Emp"}));  // named as first added
  EXPECT_EQ(values(h.findkennung("emp")), (std::vector<std::string>{"y", "x"}));

  headert s;
  s.casesensitive = true;
  s.add("Emp", "x");
  s.add("EMP", "y");
  EXPECT_EQ(keys(s), (std::vector<std::string>{"EMP", "Emp"}));
  EXPECT_EQ(s.findkennung("emp"), nullptr);
}

TEST(headert, copiesEveryTextAndTakesOverValueObjects) {
  headert h;
  std::string key = "KEY", value = "value";
  h.add(key.c_str(), value.c_str());
  key[0] = 'X';
  value[0] = 'X';
  ASSERT_NE(h.findkennung("KEY"), nullptr);
  EXPECT_EQ(values(h.findkennung("KEY")), (std::vector<std::string>{"value"}));
  h.add("", "empty key");  // an empty key is a key like any other
  EXPECT_NE(h.findkennung(""), nullptr);
  h.add("OBJ", new headert::kennungt::inhaltt("owned"));
  EXPECT_EQ(values(h.findkennung("OBJ")), (std::vector<std::string>{"owned"}));
  // A long list is freed without recursion (and without leaks under ASan).
  for (int i = 0; i < 200000; i++) h.add("MANY", "v");
}

TEST(dliberror, endsTheProcessWithItsText) {
  EXPECT_DEATH(dliberror(), "Fehler aufgetreten!");
}

}  // namespace
