#include <gtest/gtest.h>

#include "framework/Classes.h"

using namespace framework;

namespace {

int destroyed = 0;

struct Probe : TComponent {
  using TComponent::TComponent;
  ~Probe() override { ++destroyed; }
};

}  // namespace

// An owner frees what it owns; a freed child leaves its owner's list.
TEST(Component, OwnerFreesOwned) {
  destroyed = 0;
  auto* owner = new TComponent(nullptr);
  auto* a = new Probe(owner);
  new Probe(owner);
  EXPECT_EQ(owner->ComponentCount(), 2);
  delete a;
  EXPECT_EQ(owner->ComponentCount(), 1);
  delete owner;
  EXPECT_EQ(destroyed, 2);
}

// Names are unique among siblings, compared without case.
TEST(Component, NamesAreUniqueAmongSiblings) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->Name(u"Memo1");
  EXPECT_THROW(b->Name(u"memo1"), EComponentError);
  EXPECT_EQ(owner.FindComponent(u"MEMO1"), a);
  a->SetState(csLoading | csReading);
  a->Loaded();
  EXPECT_FALSE(a->HasState(csLoading));
}
