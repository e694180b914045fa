// The send chain of a socket: data is copied at once into fixed-size blocks
// and written to the network later. Emptied blocks are kept for reuse.
#pragma once

#include <memory>

#include "base/Component.h"
#include "base/Handles.h"

namespace qv {

constexpr int ZylDefaultBufSize = 1460;  // one Ethernet TCP payload

// One block: unread data is Buf[RdCount .. WrCount-1].
class TZylBuffer : public TObject {
public:
    explicit TZylBuffer(int Size);
    // Copies up to Len bytes from Data+Offset behind the data; returns the count.
    int Write(const void* Data, int Offset, int Len);
    // Points Data at the unread bytes; returns their count (0: none).
    int Peek(const char*& Data) const;
    // Marks up to Len unread bytes as taken; returns the count.
    int Remove(int Len);
    int DataCount() const { return FWrCount - FRdCount; }
    int BufSize() const { return FBufSize; }
    int WrCount() const { return FWrCount; }
    int RdCount() const { return FRdCount; }

    TZylBuffer* Next = nullptr;
    TZylBuffer* Prev = nullptr;

private:
    std::unique_ptr<char[]> FBuf;
    int FBufSize;
    int FWrCount = 0;
    int FRdCount = 0;
};

// A doubly linked list of blocks; frees the blocks it holds.
class TZylBufferLinkedList {
public:
    TZylBufferLinkedList() = default;
    ~TZylBufferLinkedList();
    TZylBufferLinkedList(const TZylBufferLinkedList&) = delete;
    TZylBufferLinkedList& operator=(const TZylBufferLinkedList&) = delete;
    void AddToListHead(TZylBuffer* Buf);
    void AddToListTail(TZylBuffer* Buf);
    TZylBuffer* RemoveFromListHead();
    int Count() const;

    TZylBuffer* Head = nullptr;
    TZylBuffer* Tail = nullptr;
};

// The chain with its free list. Its operations do not lock: the caller
// brackets them with Lock/Unlock (a re-entrant lock).
class TZylBufferHandler : public TObject {
public:
    explicit TZylBufferHandler(TObject* AOwner = nullptr);

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }
    // For std::lock_guard.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    void Write(const void* Data, int Len) { Write(Data, 0, Len); }
    void Write(const void* Data, int Offset, int Len);
    int Peek(const char*& Data) const;
    // Removes Len bytes from the head block (Exception for Len < 0 or an
    // empty chain); an emptied head block moves to the free list.
    void Remove(int Len);
    bool IsEmpty() const;
    void DeleteAllData();

    int BufSize() const { return FBufSize; }
    void SetBufSize(int v) { FBufSize = v; }
    const TZylBufferLinkedList& BufList() const { return FBufList; }
    const TZylBufferLinkedList& FreeList() const { return FFreeList; }

private:
    TZylBuffer* GetBuffer();

    TZylBufferLinkedList FBufList;
    TZylBufferLinkedList FFreeList;
    int FBufSize = ZylDefaultBufSize;
    TCriticalSection FLock;
};

} // namespace qv
