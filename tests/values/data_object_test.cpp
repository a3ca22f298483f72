#include "values/data_object.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "values/typed_list.hpp"

namespace velmo {
namespace {

// A reference type that records what happens to its objects.
struct Probe {
  int32_t refs;
  int value;
};

constinit Probe g_empty_probe = {1, 0};
std::vector<int> g_freed;  // values of freed objects, in order
int g_cloned = 0;

struct ProbeTraits {
  using Object = Probe;
  static Probe* empty() noexcept { return &g_empty_probe; }
  static void destroy(Probe* p) noexcept {
    g_freed.push_back(p->value);
    delete p;
  }
  static Probe* clone(const Probe& source) {
    ++g_cloned;
    return new Probe{1, source.value};
  }
};
using ProbeRef = Ref<ProbeTraits>;

ProbeRef make_probe(int value) { return ProbeRef::adopt(new Probe{1, value}); }

// A record holding a reference plus state of its own, as the Sprite list does.
struct Record {
  ProbeRef data;
  int level = 1000;
};

class DataObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lists' static out-of-range slots hold one unit each for good.
    TypedList<ProbeRef>::empty_slot();
    TypedList<Record>::empty_slot();
    g_freed.clear();
    g_cloned = 0;
    empty_count_ = g_empty_probe.refs;
  }
  void TearDown() override {
    EXPECT_EQ(g_empty_probe.refs, empty_count_) << "empty object units leaked or lost";
  }
  int32_t empty_count_ = 0;
};

TEST_F(DataObjectTest, CopyIsOneUnitAndLastReleaseFreesOnce) {
  {
    ProbeRef a = make_probe(7);
    EXPECT_EQ(a.use_count(), 1);
    {
      ProbeRef b = a;
      ProbeRef c(b);
      EXPECT_EQ(a.use_count(), 3);
      EXPECT_TRUE(c.same_object(a));
    }
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_TRUE(g_freed.empty());
  }
  EXPECT_EQ(g_freed, std::vector<int>{7});
}

TEST_F(DataObjectTest, EmptyObjectIsCountedButNeverFreed) {
  const int32_t before = g_empty_probe.refs;
  {
    ProbeRef a, b, c;
    EXPECT_EQ(g_empty_probe.refs, before + 3);
    EXPECT_TRUE(a.is_empty_object());
    ProbeRef moved(std::move(a));
    EXPECT_TRUE(a.is_empty_object());  // a moved-from handle still holds a value
  }
  EXPECT_EQ(g_empty_probe.refs, before);
  EXPECT_TRUE(g_freed.empty());
}

TEST_F(DataObjectTest, SelfAssignmentKeepsTheObject) {
  ProbeRef a = make_probe(3);
  ProbeRef alias = a;
  a.assign(a);
  EXPECT_EQ(a.use_count(), 2);
  a = alias;  // the object the slot already holds
  EXPECT_EQ(a.use_count(), 2);
  alias.reset();
  a.assign(a);
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(a->value, 3);
  EXPECT_TRUE(g_freed.empty());
}

TEST_F(DataObjectTest, AssignReleasesThePreviousObject) {
  ProbeRef a = make_probe(1);
  ProbeRef b = make_probe(2);
  a = b;
  EXPECT_EQ(g_freed, std::vector<int>{1});
  EXPECT_EQ(b.use_count(), 2);
  b.reset();
  EXPECT_TRUE(b.is_empty_object());
  EXPECT_EQ(a.use_count(), 1);
}

TEST_F(DataObjectTest, MakeUniqueCopiesOnlyWhenShared) {
  ProbeRef a = make_probe(5);
  const Probe* original = a.get();
  a.make_unique()->value = 6;  // held once: in place
  EXPECT_EQ(a.get(), original);
  EXPECT_EQ(g_cloned, 0);

  ProbeRef b = a;
  b.make_unique()->value = 9;  // shared: b gets its own copy
  EXPECT_EQ(g_cloned, 1);
  EXPECT_FALSE(b.same_object(a));
  EXPECT_EQ(a->value, 6);
  EXPECT_EQ(b->value, 9);
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(b.use_count(), 1);

  ProbeRef e;
  e.make_unique()->value = 4;  // the empty object is never written
  EXPECT_EQ(g_empty_probe.value, 0);
  EXPECT_FALSE(e.is_empty_object());
}

TEST_F(DataObjectTest, ContainerMarkSurvivesReleasesUntilCleared) {
  auto* object = new Probe{kContainerMark, 42};
  TypedList<ProbeRef> list;
  list.push(ProbeRef::share(object));  // the slot takes its unit
  EXPECT_EQ(object->refs, kContainerMark + 1);
  for (int k = 0; k < 1000; ++k) {
    ProbeRef copy = list.element(0);
    list.set(0, ProbeRef());
    list.set(0, copy);
  }
  list.pop(1);
  EXPECT_EQ(object->refs, kContainerMark);
  EXPECT_TRUE(g_freed.empty());

  list.push(ProbeRef::share(object));
  ProbeRef other = list.element(0);
  clear_container_mark(object);  // its data now lives in memory of its own
  EXPECT_EQ(object->refs, 2);
  other.reset();
  EXPECT_TRUE(g_freed.empty());
  list.pop(1);
  EXPECT_EQ(g_freed, std::vector<int>{42});
}

TEST_F(DataObjectTest, ContainerMarkedObjectIsCopiedBeforeModification) {
  auto* object = new Probe{kContainerMark, 8};
  ProbeRef a = ProbeRef::share(object);
  a.make_unique()->value = 9;
  EXPECT_EQ(object->value, 8);
  EXPECT_EQ(object->refs, kContainerMark);
  delete object;  // stands in for the container's lifetime
}

TEST_F(DataObjectTest, ListOfRecordsReleasesTheirReferences) {
  TypedList<Record> list;
  Record r;
  r.data = make_probe(11);
  r.level = 5;
  list.push(r);
  list.push_copies(0, 3);
  EXPECT_EQ(r.data.use_count(), 5);
  EXPECT_EQ(list.element(4).level, 1000);  // out of range: the default record
  EXPECT_TRUE(list.element(4).data.is_empty_object());
  EXPECT_EQ(list.element(3).level, 5);
  for (int k = 0; k < 2000; ++k) list.push_empty();  // relocates on growth
  EXPECT_EQ(r.data.use_count(), 5);
  EXPECT_EQ(list.element(2).data->value, 11);
  list.free();
  EXPECT_EQ(r.data.use_count(), 1);
}

TEST_F(DataObjectTest, PopReleasesTheLastElementFirst) {
  TypedList<ProbeRef> list;
  for (int v = 1; v <= 4; ++v) list.push(make_probe(v));
  EXPECT_EQ(list.pop(3), 1);
  EXPECT_EQ(g_freed, (std::vector<int>{4, 3, 2}));
  EXPECT_EQ(list.pop(10), 0);
  EXPECT_EQ(g_freed, (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(list.capacity(), kReferenceListFirstGrowth);  // pops never shrink
  list.free();
  EXPECT_EQ(list.capacity(), 0);
}

}  // namespace
}  // namespace velmo
