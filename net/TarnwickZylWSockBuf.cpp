/*
 * Stores outgoing bytes in a chain of fixed-size blocks and recycles emptied blocks through a free
 * list. Write fills the tail block and takes a new block each time one fills. Peek and Remove work
 * only on the head block, so a reader sends one block's unread bytes at a time and removes what
 * went out; an emptied head then moves to the free list. Each list owns its blocks and deletes
 * them when it is destroyed, and blocks move between the two lists without being freed.
 */
#include "net/TarnwickZylWSockBuf.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/Exceptions.h"

namespace qv {

// ---------------------------------------------------------------------------
// TZylBuffer

TZylBuffer::TZylBuffer(int Size) : FBufSize(Size <= 0 ? ZylDefaultBufSize : Size) {
    // A size of 0 or less falls back to ZylDefaultBufSize, and a block never grows after this.
    FBuf = std::make_unique<char[]>(static_cast<size_t>(FBufSize));
}

int TZylBuffer::Write(const void* Data, int Offset, int Len) {
    // Returns 0 when the block is full or Len < 1; a partial copy tells the caller how much still
    // needs another block.
    const int room = FBufSize - FWrCount;
    if (room < 1 || Len < 1) return 0;
    const int n = std::min(Len, room);
    std::memcpy(FBuf.get() + FWrCount, static_cast<const char*>(Data) + Offset, static_cast<size_t>(n));
    FWrCount += n;
    return n;
}

int TZylBuffer::Peek(const char*& Data) const {
    const int n = FWrCount - FRdCount;
    if (n < 1) return 0;
    Data = FBuf.get() + FRdCount;
    return n;
}

int TZylBuffer::Remove(int Len) {
    const int unread = FWrCount - FRdCount;
    const int n = unread < 1 || Len < 1 ? 0 : std::min(Len, unread);
    FRdCount += n;
    // Once everything written has been read, both counters return to 0, so the whole block is
    // writable again.
    if (FRdCount == FWrCount) {
        FRdCount = 0;
        FWrCount = 0;
    }
    return n;
}

// ---------------------------------------------------------------------------
// TZylBufferLinkedList

TZylBufferLinkedList::~TZylBufferLinkedList() {
    while (TZylBuffer* b = RemoveFromListHead()) delete b;
}

void TZylBufferLinkedList::AddToListHead(TZylBuffer* Buf) {
    Buf->Prev = nullptr;
    Buf->Next = Head;
    if (Head) Head->Prev = Buf;
    Head = Buf;
    if (!Tail) Tail = Buf;
}

void TZylBufferLinkedList::AddToListTail(TZylBuffer* Buf) {
    Buf->Next = nullptr;
    Buf->Prev = Tail;
    if (Tail) Tail->Next = Buf;
    Tail = Buf;
    if (!Head) Head = Buf;
}

TZylBuffer* TZylBufferLinkedList::RemoveFromListHead() {
    TZylBuffer* b = Head;
    if (!b) return nullptr;
    Head = b->Next;
    if (Head) Head->Prev = nullptr;
    else Tail = nullptr;
    b->Next = nullptr;
    b->Prev = nullptr;
    return b;
}

int TZylBufferLinkedList::Count() const {
    int n = 0;
    for (TZylBuffer* b = Head; b; b = b->Next) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// TZylBufferHandler

TZylBufferHandler::TZylBufferHandler(TObject* /*AOwner*/) {}

TZylBuffer* TZylBufferHandler::GetBuffer() {
    // Reuses a free block when there is one, otherwise allocates one of the current FBufSize. A
    // reused block keeps the size it was created with, even after SetBufSize.
    TZylBuffer* b = FFreeList.Head ? FFreeList.RemoveFromListHead() : new TZylBuffer(FBufSize);
    FBufList.AddToListTail(b);
    return b;
}

void TZylBufferHandler::Write(const void* Data, int Offset, int Len) {
    // Fills the tail block, then takes new blocks as each one fills. With 1,460-byte blocks and
    // 1,000 bytes already in the tail, writing 2,000 bytes puts 460 in the tail, 1,460 in a new
    // block and 80 in a third.
    TZylBuffer* target = FBufList.Tail ? FBufList.Tail : GetBuffer();
    for (;;) {
        const int n = target->Write(Data, Offset, Len);
        if (n >= Len) return;
        Len -= n;
        Offset += n;
        target = GetBuffer();
    }
}

int TZylBufferHandler::Peek(const char*& Data) const {
    return FBufList.Head ? FBufList.Head->Peek(Data) : 0;
}

// Only the head block is touched, matching Peek: a caller removes at most what Peek returned, and
// the next Peek then sees the following block.
void TZylBufferHandler::Remove(int Len) {
    if (Len < 0) throw Exception("TZylBufferHandler.Remove: Invalid Len " + std::to_string(Len));
    TZylBuffer* head = FBufList.Head;
    if (!head) throw Exception("TZylBufferHandler.Remove: nothing to remove");
    head->Remove(Len);
    if (head->DataCount() == 0) FFreeList.AddToListHead(FBufList.RemoveFromListHead());
}

bool TZylBufferHandler::IsEmpty() const { return !FBufList.Head || FBufList.Head->DataCount() == 0; }

void TZylBufferHandler::DeleteAllData() {
    while (TZylBuffer* b = FBufList.RemoveFromListHead()) {
        b->Remove(b->DataCount());
        FFreeList.AddToListHead(b);
    }
}

} // namespace qv
