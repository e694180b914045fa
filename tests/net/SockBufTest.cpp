#include <gtest/gtest.h>

#include <string>

#include "base/Exceptions.h"
#include "net/TarnwickZylWSockBuf.h"

using namespace qv;

namespace {
std::string Bytes(int n, char c) { return std::string(static_cast<size_t>(n), c); }

std::vector<int> BlockCounts(const TZylBufferLinkedList& list) {
    std::vector<int> counts;
    for (TZylBuffer* b = list.Head; b; b = b->Next) counts.push_back(b->DataCount());
    return counts;
}
} // namespace

TEST(SendBuffers, ChainFillsBlocksAndRecyclesThem) {
    TZylBufferHandler chain;
    const std::string first = Bytes(3000, 'a');
    chain.Write(first.data(), 3000);
    EXPECT_EQ(BlockCounts(chain.BufList()), (std::vector<int>{1460, 1460, 80}));
    const char* data = nullptr;
    EXPECT_EQ(chain.Peek(data), 1460);

    chain.Remove(1460);
    EXPECT_EQ(BlockCounts(chain.BufList()), (std::vector<int>{1460, 80}));
    EXPECT_EQ(chain.FreeList().Count(), 1);

    // 1,500 more bytes: 1,380 fill the 80-byte block, 120 go into the
    // recycled one (no new block is made).
    const std::string second = Bytes(1500, 'b');
    chain.Write(second.data(), 1500);
    EXPECT_EQ(BlockCounts(chain.BufList()), (std::vector<int>{1460, 1460, 120}));
    EXPECT_EQ(chain.FreeList().Count(), 0);

    // The bytes come out in order.
    std::string out;
    while (chain.Peek(data) > 0) {
        const int n = chain.Peek(data);
        out.append(data, static_cast<size_t>(n));
        chain.Remove(n);
    }
    EXPECT_EQ(out, Bytes(1540, 'a') + second);
    EXPECT_TRUE(chain.IsEmpty());
    EXPECT_EQ(chain.FreeList().Count(), 3);
}

TEST(SendBuffers, RemoveArgumentsAndPartialRemoval) {
    TZylBufferHandler chain;
    try {
        chain.Remove(0);
        FAIL() << "Remove on an empty chain must fail";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "TZylBufferHandler.Remove: nothing to remove");
    }
    chain.Write("hello", 5);
    chain.Remove(0);
    EXPECT_EQ(BlockCounts(chain.BufList()), (std::vector<int>{5}));
    try {
        chain.Remove(-1);
        FAIL() << "Remove(-1) must fail";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "TZylBufferHandler.Remove: Invalid Len -1");
    }
    chain.Remove(2);
    const char* data = nullptr;
    ASSERT_EQ(chain.Peek(data), 3);
    EXPECT_EQ(std::string(data, 3), "llo");
    // More than is there removes what is there.
    chain.Remove(100);
    EXPECT_TRUE(chain.IsEmpty());
}

TEST(SendBuffers, DeleteAllDataRecyclesEveryBlock) {
    TZylBufferHandler chain;
    const std::string data = Bytes(4000, 'x');
    chain.Write(data.data(), 4000);
    chain.DeleteAllData();
    EXPECT_TRUE(chain.IsEmpty());
    EXPECT_EQ(chain.BufList().Count(), 0);
    EXPECT_EQ(chain.FreeList().Count(), 3);
    chain.Write(data.data(), 2000);
    EXPECT_EQ(chain.FreeList().Count(), 1);
    EXPECT_EQ(BlockCounts(chain.BufList()), (std::vector<int>{1460, 540}));
}

TEST(SendBuffers, BlockOwnCounters) {
    TZylBuffer block(0);
    EXPECT_EQ(block.BufSize(), 1460);
    const std::string data = Bytes(2000, 'z');
    EXPECT_EQ(block.Write(data.data(), 10, 2000), 1460);
    EXPECT_EQ(block.Write(data.data(), 0, 1), 0);
    EXPECT_EQ(block.Remove(1000), 1000);
    EXPECT_EQ(block.DataCount(), 460);
    EXPECT_EQ(block.Remove(1000), 460);
    // Emptied: both counters back to 0, so it can be filled again.
    EXPECT_EQ(block.WrCount(), 0);
    EXPECT_EQ(block.RdCount(), 0);
}
