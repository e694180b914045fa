// Content codings of the HTTP client: a process-wide registry of coding
// classes and a per-client handler that builds the "Accept-Encoding" value
// and passes every reply body byte through a chain of decoders before it
// reaches the received-data stream and the client's data event.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/Streams.h"

namespace qv {

class EHttpContentCodingException : public Exception { using Exception::Exception; };

// The most codings one reply may stack. Every coding in a chain adds a call
// level to each body slice, so a server's list is not taken without limit.
constexpr size_t HttpMaxContentCodings = 16;

// Where a decoder (or the handler) writes the bytes it produced.
using THttpOutputStep = std::function<void(const void* Buffer, int Count)>;

// One decoder in a chain.
class THttpContentCoding {
public:
    explicit THttpContentCoding(THttpOutputStep OutputWriteBuffer) : FOutputWriteBuffer(std::move(OutputWriteBuffer)) {}
    virtual ~THttpContentCoding() = default;
    THttpContentCoding(const THttpContentCoding&) = delete;
    THttpContentCoding& operator=(const THttpContentCoding&) = delete;

    // End of the body: a decoder flushes what it still holds.
    virtual void Complete() {}
    // Decodes Count bytes and hands the result to the output step.
    virtual void WriteBuffer(const void* Buffer, int Count) = 0;

protected:
    void Output(const void* Buffer, int Count) { if (FOutputWriteBuffer) FOutputWriteBuffer(Buffer, Count); }

private:
    THttpOutputStep FOutputWriteBuffer;
};

// A coding class as the registry knows it: its name, whether it may be used,
// and how to make a decoder. A class that gives no coding function takes its
// coding name from its class name (after the "THttpContentCoding" prefix).
struct THttpContentCodingClass {
    const char* ClassName;
    std::wstring (*Coding)();  // may be null
    bool (*Active)();          // may be null: active
    std::unique_ptr<THttpContentCoding> (*Create)(THttpOutputStep Output);

    std::wstring GetCoding() const;  // throws EHttpContentCodingException
    bool GetActive() const { return Active ? Active() : true; }
};

// "identity" and "*" decode nothing: their decoders pass the bytes on.
class THttpCCodIdentity : public THttpContentCoding {
public:
    using THttpContentCoding::THttpContentCoding;
    void WriteBuffer(const void* Buffer, int Count) override { Output(Buffer, Count); }
    static const THttpContentCodingClass& Class();
};

class THttpCCodStar : public THttpContentCoding {
public:
    using THttpContentCoding::THttpContentCoding;
    void WriteBuffer(const void* Buffer, int Count) override { Output(Buffer, Count); }
    static const THttpContentCodingClass& Class();
};

struct TContCodingEntry {
    const THttpContentCodingClass* CodingClass;
    float Quality;
};

// The registry, created on first use with "identity" and "*" (quality 0 each).
const std::vector<TContCodingEntry>& ContCodings();
void RegisterContCoding(const THttpContentCodingClass& CodingClass, float Quality);
// Searches from the last registered entry to the first, ignoring letter case.
const THttpContentCodingClass* FindContCoding(const std::wstring& Name);

// One registry entry as one handler sees it.
struct THttpContCodItem {
    const THttpContentCodingClass* CodingClass;
    bool Enabled = true;
    float Quality = 0.0f;
    bool EffectivelyEnabled() const { return Enabled && CodingClass->GetActive(); }
};

class THttpContCodHandler {
public:
    // POutStream points at the client's received-data stream field, so the
    // current stream is always used; OutputEvent is the client's data event.
    THttpContCodHandler(TStream* const* POutStream, THttpOutputStep OutputEvent);
    ~THttpContCodHandler();
    THttpContCodHandler(const THttpContCodHandler&) = delete;
    THttpContCodHandler& operator=(const THttpContCodHandler&) = delete;

    // The value for "Accept-Encoding: " (empty: send no such line).
    std::wstring HeaderText();
    // Builds the decoder chain for a reply's content-encoding value; False
    // when a coding is unknown or the value lists more than
    // HttpMaxContentCodings of them (the body then passes undecoded).
    bool Prepare(const std::wstring& ContentEncoding);
    // The chain's input: the client hands every body slice here.
    void WriteBuffer(const void* Buffer, int Count);
    void Complete();

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    bool UseQuality() const { return FUseQuality; }
    void SetUseQuality(bool Value);

    size_t ItemCount() const { return FItems.size(); }
    const THttpContCodItem& Item(size_t Index) const { return FItems.at(Index); }
    void SetItemEnabled(size_t Index, bool Value);
    void SetItemQuality(size_t Index, float Value);

private:
    void OwnOutput(const void* Buffer, int Count);
    void ClearChain();

    std::vector<std::unique_ptr<THttpContentCoding>> FChain;
    std::vector<THttpContCodItem> FItems;
    TStream* const* FOutStream;
    THttpOutputStep FInputStep;
    THttpOutputStep FOutputEvent;
    std::wstring FHeaderText;
    bool FRecalcHeader = true;
    bool FEnabled = false;
    bool FUseQuality = false;
};

// Splits a comma-separated list the way the class library's comma text does:
// items separated by commas or blanks, double quotes group.
std::vector<std::wstring> SplitCommaText(const std::wstring& Text);

} // namespace qv
