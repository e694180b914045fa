/*
 * Keeps one process-wide registry of content-coding classes, each with a default quality, and lets
 * each client handler build the Accept-Encoding value and a decoder chain for a reply. The
 * registry is seeded with "identity" and "*" at quality 0, and RegisterContCoding adds more. A
 * handler copies the registry when it is constructed, so it does not see classes registered after
 * that. Prepare turns a reply's content-encoding names into decoders; WriteBuffer feeds the
 * decoder for the last name listed, and each decoder's output goes on to the one before it, then
 * to OwnOutput. HeaderText caches its text until a setter marks it for rebuilding.
 */
#include "net/TarnwickZylHttpContCod.h"

#include <cstdio>
#include <mutex>

#include "base/TextConv.h"

namespace qv {

namespace {

const char CodingClassPrefix[] = "THttpContentCoding";

std::wstring FormatQuality(float Quality) {
    char buf[32];
    // The value is rounded to three decimals. Example: 0.5 prints "0.500" and trims to "0.5"; 1
    // prints "1.000" and trims to "1"; -0.0001 prints "-0.000", trims to "-0" and becomes "0".
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(Quality));
    std::string s = buf;
    for (char& c : s)
        if (c == ',') c = '.';  // whatever the locale, the header uses a point
    // Zeros are trimmed only when there is a point, so a whole number such as "100" keeps its
    // zeros.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return std::wstring(s.begin(), s.end());
}

template <typename T>
std::unique_ptr<THttpContentCoding> CreateCoding(THttpOutputStep Output) {
    return std::make_unique<T>(std::move(Output));
}

// The entries are kept in registration order; FindContCoding relies on that order so that later
// entries win.
struct TRegistry {
    std::mutex Lock;
    std::vector<TContCodingEntry> Entries;
    TRegistry() {
        Entries.push_back({&THttpCCodIdentity::Class(), 0.0f});
        Entries.push_back({&THttpCCodStar::Class(), 0.0f});
    }
};

TRegistry& Registry() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static TRegistry registry;  // created on first use, freed at exit
    return registry;
}

} // namespace

std::wstring THttpContentCodingClass::GetCoding() const {
    // Without a coding function, the name is taken from the class name. Example:
    // "THttpContentCodinggzip" gives "gzip", and a class name equal to the prefix gives an empty
    // coding. A name with any other start throws.
    if (Coding) return Coding();
    const std::string name = ClassName ? ClassName : "";
    const size_t prefix = sizeof CodingClassPrefix - 1;
    if (name.compare(0, prefix, CodingClassPrefix) == 0 && name.size() >= prefix)
        return AnsiToWide(name.substr(prefix), CodePageUtf8);
    throw EHttpContentCodingException("GetCoding must be overridden in " + name);
}

const THttpContentCodingClass& THttpCCodIdentity::Class() {
    static const THttpContentCodingClass cls{"THttpCCodIdentity", [] { return std::wstring(L"identity"); }, nullptr,
                                             &CreateCoding<THttpCCodIdentity>};
    return cls;
}

const THttpContentCodingClass& THttpCCodStar::Class() {
    static const THttpContentCodingClass cls{"THttpCCodStar", [] { return std::wstring(L"*"); }, nullptr,
                                             &CreateCoding<THttpCCodStar>};
    return cls;
}

// Returns the vector itself, without taking the lock.
const std::vector<TContCodingEntry>& ContCodings() { return Registry().Entries; }

void RegisterContCoding(const THttpContentCodingClass& CodingClass, float Quality) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Entries.push_back({&CodingClass, Quality});
}

const THttpContentCodingClass* FindContCoding(const std::wstring& Name) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    const std::wstring wanted = LowerCase(Name);
    // The search runs backwards, so a class registered later under an existing name (any letter
    // case) is found before the earlier one.
    for (auto it = r.Entries.rbegin(); it != r.Entries.rend(); ++it)
        if (LowerCase(it->CodingClass->GetCoding()) == wanted) return it->CodingClass;
    return nullptr;
}

// Example: `gzip, "a""b" ,` gives "gzip", `a"b` and an empty item for the trailing comma. A
// doubled quote inside quotes stands for one quote, and "gzip deflate" gives two items because
// blanks also separate.
std::vector<std::wstring> SplitCommaText(const std::wstring& Text) {
    std::vector<std::wstring> items;
    // Blank means any character from 1 to the space character.
    const auto blank = [](wchar_t c) { return c >= 1 && c <= L' '; };
    size_t i = 0;
    const size_t n = Text.size();
    while (i < n && blank(Text[i])) ++i;
    while (i < n) {
        std::wstring item;
        if (Text[i] == L'"') {
            ++i;
            while (i < n) {
                if (Text[i] == L'"') {
                    if (i + 1 < n && Text[i + 1] == L'"') {
                        item += L'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += Text[i++];
            }
        } else {
            const size_t start = i;
            while (i < n && Text[i] > L' ' && Text[i] != L',') ++i;
            item = Text.substr(start, i - start);
        }
        items.push_back(item);
        while (i < n && blank(Text[i])) ++i;
        if (i < n && Text[i] == L',') {
            // Only a comma that ends the text adds an empty item; ",," in the middle adds none.
            if (i + 1 == n) items.emplace_back();
            do ++i;
            while (i < n && blank(Text[i]));
        }
    }
    return items;
}

THttpContCodHandler::THttpContCodHandler(TStream* const* POutStream, THttpOutputStep OutputEvent)
    : FOutStream(POutStream), FOutputEvent(std::move(OutputEvent)) {
    // Every item starts enabled with the registry's default quality; later changes through the
    // setters stay local to this handler.
    for (const TContCodingEntry& entry : ContCodings()) FItems.push_back({entry.CodingClass, true, entry.Quality});
    // Until Prepare builds a chain, input goes straight to the handler's own output, so the body
    // passes undecoded.
    FInputStep = [this](const void* b, int c) { OwnOutput(b, c); };
}

THttpContCodHandler::~THttpContCodHandler() { ClearChain(); }

void THttpContCodHandler::ClearChain() {
    // The first decoder writes to the handler, the last receives the input:
    // free them from the input end.
    while (!FChain.empty()) FChain.pop_back();
}

void THttpContCodHandler::SetUseQuality(bool Value) {
    if (Value == FUseQuality) return;
    FUseQuality = Value;
    FRecalcHeader = true;
}

void THttpContCodHandler::SetItemEnabled(size_t Index, bool Value) {
    FItems.at(Index).Enabled = Value;
    FRecalcHeader = true;
}

void THttpContCodHandler::SetItemQuality(size_t Index, float Value) {
    FItems.at(Index).Quality = Value;
    FRecalcHeader = true;
}

std::wstring THttpContCodHandler::HeaderText() {
    if (!FEnabled) return std::wstring();
    if (!FRecalcHeader) return FHeaderText;
    // Quality parameters are written only when at least two codings are in effect; a single coding
    // is listed bare, and only if its quality is above 0.
    size_t enabled = 0;
    for (const THttpContCodItem& item : FItems)
        if (item.EffectivelyEnabled()) ++enabled;
    const bool withQuality = FUseQuality && enabled >= 2;
    std::wstring text;
    bool anyAcceptable = false;
    for (const THttpContCodItem& item : FItems) {
        if (!item.EffectivelyEnabled()) continue;
        if (withQuality) {
            if (!text.empty()) text += L", ";
            // Example with the two seeded codings plus gzip at quality 1 and quality in use:
            // "identity;q=0, *;q=0, gzip;q=1". Without quality, the value is "gzip".
            text += item.CodingClass->GetCoding() + L";q=" + FormatQuality(item.Quality);
            if (item.Quality > 0.0f) anyAcceptable = true;
        } else if (item.Quality > 0.0f) {
            if (!text.empty()) text += L", ";
            text += item.CodingClass->GetCoding();
            anyAcceptable = true;
        }
    }
    // A list in which every coding has quality 0 would refuse every reply,
    // "identity" included: such a value is not sent.
    if (!anyAcceptable) text.clear();
    FHeaderText = text;
    FRecalcHeader = false;
    return FHeaderText;
}

bool THttpContCodHandler::Prepare(const std::wstring& ContentEncoding) {
    // The previous reply's decoders are freed first, so none of them sees this body.
    ClearChain();
    FInputStep = [this](const void* b, int c) { OwnOutput(b, c); };
    // A handler that is disabled, or a reply with no coding, keeps the plain path and still
    // succeeds.
    if (!FEnabled || ContentEncoding.empty()) return true;
    const std::vector<std::wstring> names = SplitCommaText(ContentEncoding);
    for (const std::wstring& name : names) {
        const THttpContentCodingClass* cls = FindContCoding(name);
        if (!cls || names.size() > HttpMaxContentCodings) {
            ClearChain();
            FInputStep = [this](const void* b, int c) { OwnOutput(b, c); };
            return false;
        }
        // The new decoder receives a copy of the current input step, which is the decoder made for
        // the name before it, or OwnOutput for the first name. Reassigning FInputStep afterwards
        // does not change where this decoder writes.
        FChain.push_back(cls->Create(FInputStep));
        THttpContentCoding* coding = FChain.back().get();
        // The last decoder built becomes the input, so the last coding listed is undone first.
        FInputStep = [coding](const void* b, int c) { coding->WriteBuffer(b, c); };
    }
    return true;
}

void THttpContCodHandler::WriteBuffer(const void* Buffer, int Count) {
    if (Count <= 0) return;
    FInputStep(Buffer, Count);
}

void THttpContCodHandler::Complete() {
    // Decoders are flushed from the input end, so each one's remaining output passes through the
    // decoders downstream before those flush.
    for (auto it = FChain.rbegin(); it != FChain.rend(); ++it) (*it)->Complete();
}

void THttpContCodHandler::OwnOutput(const void* Buffer, int Count) {
    // The stream pointer is read through the client's field at every write, so a stream replaced
    // between replies is the one written.
    if (FOutStream && *FOutStream) (*FOutStream)->WriteBuffer(Buffer, Count);
    if (FOutputEvent) FOutputEvent(Buffer, Count);
}

} // namespace qv
