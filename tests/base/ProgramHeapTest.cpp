#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/ProgramHeap.h"

using namespace qv;

// Every C++ allocation comes from the program's heap, whatever form of new
// made it, and a request the heap cannot meet is refused the C++ way.
TEST(ProgramHeap, AllocationsComeFromTheProgramHeap) {
    ASSERT_NE(ProgramHeap(), nullptr);
    ASSERT_NE(ProgramHeap(), ::GetProcessHeap());
    auto owned = [](const void* block) { return ::HeapSize(ProgramHeap(), 0, block) != static_cast<SIZE_T>(-1); };

    std::unique_ptr<int> single(new int(5));
    std::unique_ptr<char[]> array(new char[300000]);
    std::string text(100000, 'x');
    std::vector<uint8_t> bytes(70000);
    std::unique_ptr<char[]> nothrow(new (std::nothrow) char[1000]);
    EXPECT_TRUE(owned(single.get()));
    EXPECT_TRUE(owned(array.get()));
    EXPECT_TRUE(owned(text.data()));
    EXPECT_TRUE(owned(bytes.data()));
    ASSERT_NE(nothrow, nullptr);
    EXPECT_TRUE(owned(nothrow.get()));
    EXPECT_GE(::HeapSize(ProgramHeap(), 0, array.get()), 300000u);

    const size_t impossible = SIZE_MAX / 2;
    EXPECT_THROW(static_cast<void>(::operator new(impossible)), std::bad_alloc);
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
    void* empty = ::operator new(0);  // a distinct, freeable block
    EXPECT_NE(empty, nullptr);
    ::operator delete(empty);
    ::operator delete(nullptr);
}
