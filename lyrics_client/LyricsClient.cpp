#include "lyrics_client/LyricsClient.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include <process.h>

#include "base/CachedFileStream.h"
#include "base/IniSection.h"
#include "base/Exceptions.h"
#include "base/MessageLoop.h"
#include "base/MessageBoxes.h"
#include "base/ProgramFolder.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "lyrics_client/QVDmd5.h"
#include "lyrics_client/mac_addresss.h"
#include "net/TarnwickZylHttpProt.h"
#include "tags/MPEGaudio.h"

namespace qv {

const wchar_t* const LyricsDefaultHost = L"127.0.0.1:8931";

namespace {

// --- request bodies --------------------------------------------------------

constexpr char XmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr char EnvelopeOpen[] =
    "<SOAP-ENV:Envelope"
    " xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:ns2=\"LyricsWebServer/Service1Soap\""
    " xmlns:ns1=\"LyricsWebServer\""
    " xmlns:ns3=\"LyricsWebServer/Service1Soap12\">";

// --- reply tags ------------------------------------------------------------

struct TReplyTags {
    const wchar_t* ItemOpen;
    const wchar_t* ItemClose;
    const wchar_t* AlbumOpen;
    const wchar_t* AlbumClose;
    const wchar_t* ArtistOpen;
    const wchar_t* ArtistClose;
};

constexpr TReplyTags ChecksumReplyTags = {L"<GetLyric5Result>", L"</GetLyric5Result>",
                                          L"<strAlbum>", L"</strAlbum>",
                                          L"<strArtist>", L"</strArtist>"};
constexpr TReplyTags TitleReplyTags = {L"<ST_GET_RESEMBLELYRIC2_RETURN>", L"</ST_GET_RESEMBLELYRIC2_RETURN>",
                                       L"<strAlbumName>", L"</strAlbumName>",
                                       L"<strArtistName>", L"</strArtistName>"};
constexpr wchar_t TitleOpen[] = L"<strTitle>";
constexpr wchar_t TitleClose[] = L"</strTitle>";
constexpr wchar_t RegisterOpen[] = L"<strRegisterName>";
constexpr wchar_t RegisterClose[] = L"</strRegisterName>";
constexpr wchar_t LyricOpen[] = L"<strLyric>";
constexpr wchar_t LyricClose[] = L"</strLyric>";

// The text between the first open tag and the first close tag of text,
// searched within [from, to); false when either is missing or the close tag
// does not come after the open tag.
bool TextBetween(const std::wstring& text, size_t from, size_t to, const wchar_t* open, const wchar_t* close,
                 std::wstring& value) {
    const std::wstring_view range = std::wstring_view(text).substr(from, to - from);
    const size_t o = range.find(open);
    const size_t c = range.find(close);
    if (o == std::wstring_view::npos || c == std::wstring_view::npos || c <= o) return false;
    const size_t begin = o + std::char_traits<wchar_t>::length(open);
    if (c < begin) return false;
    value.assign(range.substr(begin, c - begin));
    return true;
}

std::wstring FieldOf(const std::wstring& text, size_t from, size_t to, const wchar_t* open, const wchar_t* close) {
    std::wstring value;
    TextBetween(text, from, to, open, close, value);
    return value;
}

} // namespace

// ---------------------------------------------------------------------------

std::wstring XmlEscape(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t ch : text) {
        switch (ch) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        default: out += ch;
        }
    }
    return out;
}

std::string BuildResembleLyricRequest(const std::wstring& title, const std::wstring& artist) {
    std::string body = XmlDeclaration;
    body += '\n';
    body += EnvelopeOpen;
    body += "<SOAP-ENV:Body><ns1:GetResembleLyric2><ns1:stQuery><ns1:strTitle>";
    body += WideToUtf8(XmlEscape(title));
    body += "</ns1:strTitle><ns1:strArtistName>";
    body += WideToUtf8(XmlEscape(artist));
    body += "</ns1:strArtistName><ns1:nCurPage>0</ns1:nCurPage></ns1:stQuery></ns1:GetResembleLyric2>"
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return body;
}

std::string BuildLyricRequest(const std::string& checksum, const std::string& macAddress) {
    std::string body = XmlDeclaration;
    body += EnvelopeOpen;
    body += "<SOAP-ENV:Body><ns1:GetLyric5><ns1:stQuery><ns1:strChecksum>";
    body += checksum;
    body += "</ns1:strChecksum><ns1:strVersion>2.0 beta2</ns1:strVersion><ns1:strMACAddress>";
    body += macAddress;
    body += "</ns1:strMACAddress><ns1:strIPAddress>255.255.255.0</ns1:strIPAddress></ns1:stQuery>"
            "</ns1:GetLyric5></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return body;
}

int ParseLyricsReply(const std::wstring& reply, bool isChecksumQuery, std::vector<TGasaBlock>& results) {
    const TReplyTags& tags = isChecksumQuery ? ChecksumReplyTags : TitleReplyTags;
    const size_t openLength = std::char_traits<wchar_t>::length(tags.ItemOpen);
    const size_t closeLength = std::char_traits<wchar_t>::length(tags.ItemClose);

    size_t start = reply.find(tags.ItemOpen);
    if (start == std::wstring::npos) return 0;

    std::vector<TGasaBlock> items;
    while (start != std::wstring::npos && items.size() < LyricsMaxResults) {
        const size_t endTag = reply.find(tags.ItemClose, start + openLength);
        if (endTag == std::wstring::npos) break;
        const size_t itemEnd = endTag + closeLength;
        const size_t next = reply.find(tags.ItemOpen, itemEnd);
        // An item without both lyric tags ends the cutting.
        const std::wstring_view item = std::wstring_view(reply).substr(start, itemEnd - start);
        if (item.find(LyricOpen) == std::wstring_view::npos || item.find(LyricClose) == std::wstring_view::npos)
            break;
        TGasaBlock block;
        block.ItemStart = static_cast<int>(start) + 1;
        block.ItemEndTag = static_cast<int>(endTag) + 1;
        block.Album = FieldOf(reply, start, itemEnd, tags.AlbumOpen, tags.AlbumClose);
        block.Artist = FieldOf(reply, start, itemEnd, tags.ArtistOpen, tags.ArtistClose);
        block.Title = FieldOf(reply, start, itemEnd, TitleOpen, TitleClose);
        block.RegisterName = FieldOf(reply, start, itemEnd, RegisterOpen, RegisterClose);
        items.push_back(std::move(block));
        start = next;
    }
    results = std::move(items);
    return static_cast<int>(results.size());
}

bool CutLyricText(const std::wstring& reply, const TGasaBlock& item, std::wstring& lyric) {
    lyric.clear();
    if (item.ItemStart < 1 || item.ItemEndTag < item.ItemStart) return false;
    const size_t from = static_cast<size_t>(item.ItemStart) - 1;
    const size_t to = static_cast<size_t>(item.ItemEndTag) - 1;
    if (to > reply.size()) return false;
    return TextBetween(reply, from, to, LyricOpen, LyricClose, lyric);
}

// ---------------------------------------------------------------------------

namespace {
// One block buffer for every checksum read from a file, taken in turn: a
// fresh 160 KB block per call (mapped, its pages faulted in, then given
// back) cost more under Wine than reading the file into it.
std::mutex ChecksumBufferLock;
unsigned char ChecksumBuffer[LyricsChecksumLength];

// MD5 of the `present` bytes followed by zeros up to the checksum's length.
std::string ChecksumOfBlock(const void* bytes, int64_t present) {
    static const unsigned char Zeros[4096] = {};
    TQVD_md5 md5;
    unsigned char digest[TQVD_md5::DigestSize];
    md5.Init();
    md5.Update(bytes, static_cast<size_t>(present));
    for (int64_t left = LyricsChecksumLength - present; left > 0; left -= sizeof Zeros)
        md5.Update(Zeros, static_cast<size_t>(std::min<int64_t>(left, sizeof Zeros)));
    md5.Final(digest);
    return HexDigits(digest, sizeof digest);
}

// The checksum read from a stream over the file; empty when the offset is
// not inside it.
std::string ReadBlockChecksum(TStream& file, int64_t offset) {
    if (offset < 0 || offset >= file.Size()) return std::string();
    std::lock_guard<std::mutex> guard(ChecksumBufferLock);
    file.Seek(offset, TSeekOrigin::soBeginning);
    // One read; whatever a short file leaves is zeros.
    const int64_t got = std::clamp<int64_t>(file.Read(ChecksumBuffer, LyricsChecksumLength), 0, LyricsChecksumLength);
    return ChecksumOfBlock(ChecksumBuffer, got);
}
} // namespace

void MakeFileChecksum(const std::wstring& fileName, std::string& checksum, int64_t offset) {
    checksum.clear();
    if (offset < 0) return;
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        checksum = ReadBlockChecksum(file, offset);
    } catch (const Exception&) {
        checksum.clear();
    }
}

void MakeFileChecksum(TStream& file, std::string& checksum, int64_t offset) {
    checksum.clear();
    if (offset < 0 || offset >= file.Size()) return;
    try {
        // Hashed where the stream holds it in memory (a file stream that
        // keeps the head of the file: the block follows the tag the readers
        // have just read), else read into the checksum buffer.
        const int64_t present = std::min(LyricsChecksumLength, file.Size() - offset);
        if (const uint8_t* bytes = file.View(offset, present))
            checksum = ChecksumOfBlock(bytes, present);
        else
            checksum = ReadBlockChecksum(file, offset);
    } catch (const std::exception&) {
        checksum.clear();
    }
}

void MakeMp3Checksum(const std::wstring& fileName, std::string& checksum) {
    checksum.clear();
    try {
        TCachedFileStream file(fileName);
        TMPEGaudio mpeg;
        if (!mpeg.ReadFromStream(file) || !mpeg.Valid()) return;
        MakeFileChecksum(file, checksum, mpeg.MPEGStart());
    } catch (const std::exception&) {
        checksum.clear();
    }
}

void LyricsMakeChecksum(std::string& checksum, const wchar_t* fileName, int64_t offset) {
    checksum.clear();
    if (fileName == nullptr || *fileName == 0) return;
    MakeFileChecksum(fileName, checksum, offset);
}

// ---------------------------------------------------------------------------

namespace {
constexpr wchar_t SettingsFileName[] = L"Quenvarel2.INI";
constexpr wchar_t SettingsSection[] = L"QUENVAREL2_SETUP";
constexpr wchar_t HostKey[] = L"LYRICS_HOST";
constexpr size_t MaxHostLength = 512;

std::mutex HostLock;
std::wstring HostOverride;

std::wstring SettingsFileBesideProgram() {
    const std::wstring folder = ProgramFolder();
    return folder.empty() ? std::wstring() : folder + SettingsFileName;
}
} // namespace

std::wstring ReadLyricsHostSetting(const std::wstring& iniFile) {
    const std::string bytes = ReadSettingsBytes(iniFile);
    std::wstring value = TIniSection(AnsiToWide(bytes, CodePageSystem), SettingsSection).String(HostKey);
    if (value.size() >= MaxHostLength) value.resize(MaxHostLength - 1);
    return value;
}

void LyricsSetHost(const std::wstring& host) {
    std::lock_guard<std::mutex> guard(HostLock);
    HostOverride = host;
}

std::wstring LyricsServiceHost() {
    {
        std::lock_guard<std::mutex> guard(HostLock);
        if (!HostOverride.empty()) return HostOverride;
    }
    const std::wstring ini = SettingsFileBesideProgram();
    std::wstring host = ini.empty() ? std::wstring() : ReadLyricsHostSetting(ini);
    return host.empty() ? LyricsDefaultHost : host;
}

} // namespace qv

// ---------------------------------------------------------------------------
// The worker and the entry points.

namespace qv {

// The reply body, kept to a size no lyrics reply comes near: what passes the
// cap is dropped and the reply counts as a bad one.
class TReplyStream : public TMemoryStream {
public:
    static constexpr int64_t MaxReplyBytes = 32 * 1024 * 1024;
    int64_t Write(const void* buffer, int64_t count) override {
        if (count > 0 && Position() + count > MaxReplyBytes) {
            Overflow = true;
            return count;
        }
        return TMemoryStream::Write(buffer, count);
    }
    bool Overflow = false;
};

namespace {

constexpr unsigned PollMs = 50;
// How long a cancelled request may take to let its client become ready.
constexpr ULONGLONG CloseWaitLimitMs = 5000;
constexpr wchar_t ServicePath[] = L"/lyricswebservice/service1.asmx";
constexpr char DefaultMacAddress[] = "005056c00001";
constexpr wchar_t ErrorCaption[] = L"에러";
constexpr wchar_t NoAnswerText[] = L"가사 서버로 부터 응답이 없습니다.";
constexpr wchar_t ConnectionErrorText[] = L"통신회선에 문제가 있습니다.";
constexpr wchar_t BadAnswerText[] = L"가사 서버로 부터 원하는 응답을 받지 못하였습니다.";

void ShowError(const wchar_t* text) {
    ShowMessageBox(nullptr, text, ErrorCaption, MB_OK | MB_ICONERROR);
}

bool IsRequestMessage(const MSG& msg) {
    return msg.hwnd == nullptr && msg.message == WM_LYRICS_REQUEST;
}

bool IsHexChecksum(const std::string& checksum) {
    if (checksum.size() != 32) return false;
    for (char c : checksum)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// --- GUI thread state -------------------------------------------------------

TLyricsSearch* Client = nullptr;
unsigned ClientGeneration = 0;  // counts starts, so a waiter notices a restart
bool Waiting = false;           // a search entry point is waiting
bool QuitPending = false;       // a quit message met while waiting
int QuitCode = 0;

// Takes and dispatches the calling thread's messages until the queue is
// empty. A quit message stops it and is kept for later.
void PumpGuiMessages() {
    MSG msg;
    while (PeekTakeMessage(msg)) {
        if (msg.message == WM_QUIT) {
            QuitPending = true;
            QuitCode = static_cast<int>(msg.wParam);
            return;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// The worker of the running client ended on its own: free what is left.
void ReapClient() {
    TLyricsSearch* client = std::exchange(Client, nullptr);
    if (!client) return;
    if (client->ThreadHandle) ::CloseHandle(client->ThreadHandle);
    delete client;
}

// The running client, freed first when its worker has ended.
TLyricsSearch* LiveClient() {
    if (Client && ::WaitForSingleObject(Client->ThreadHandle, 0) == WAIT_OBJECT_0) ReapClient();
    return Client;
}

struct TStartup {
    HANDLE Event = nullptr;
    TLyricsSearch* Client = nullptr;
};

unsigned __stdcall LyricsThreadProc(void* param) {
    TStartup* startup = static_cast<TStartup*>(param);
    TLyricsSearch* client = nullptr;
    try {
        client = new TLyricsSearch(nullptr);
        client->ThreadId = ::GetCurrentThreadId();
    } catch (...) {
        client = nullptr;
    }
    // The queue must exist before the starter can post to it.
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    startup->Client = client;
    ::SetEvent(startup->Event);  // startup is not touched after this
    if (!client) return 0;
    try {
        client->Run();
    } catch (...) {
    }
    // The HTTP client belongs to this thread; the rest is freed by the GUI
    // thread once it sees the thread ended.
    try {
        client->HttpCli.reset();
    } catch (...) {
    }
    return 0;
}

LyricsResult WaitForRequest(TLyricsSearch* client) {
    const unsigned generation = ClientGeneration;
    for (;;) {
        const HANDLE done = client->DoneEvent.get();
        ::MsgWaitForMultipleObjects(1, &done, FALSE, PollMs, QS_ALLINPUT);
        PumpGuiMessages();
        // Stopped (or restarted) by a handler meanwhile: the object is gone.
        if (Client != client || ClientGeneration != generation) return LyricsNotStarted;
        if (client->Done.load()) return client->Result.load();
        if (::WaitForSingleObject(client->ThreadHandle, 0) == WAIT_OBJECT_0) {
            ReapClient();
            return LyricsNotStarted;
        }
    }
}

LyricsResult PostAndWait(TLyricsSearch* client, WPARAM method) {
    client->Done = 0;
    ::ResetEvent(client->DoneEvent.get());
    // A checksum search always brings its checksum (lParam 1).
    if (!::PostThreadMessageW(client->ThreadId, WM_LYRICS_REQUEST, method, method == 1 ? 1 : 0))
        return LyricsNotStarted;
    Waiting = true;
    const LyricsResult result = WaitForRequest(client);
    Waiting = false;
    if (QuitPending) {
        QuitPending = false;
        ::PostQuitMessage(QuitCode);
    }
    return result;
}

} // namespace

TLyricsSearch::TLyricsSearch(TObject* AOwner) : DoneEvent(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    if (!DoneEvent) throw Exception("cannot create the lyrics client's event");
    HttpCli = std::make_unique<THttpCli>(this);
    HttpCli->Agent = L"gSOAP/2.7";
    HttpCli->ContentTypePost = L"application/soap+xml; charset=utf-8";
    HttpCli->OnRequestDone = [this](TObject* sender, THttpRequest rq, WORD err) { RequestDone(sender, rq, err); };
    MacAddress = DefaultMacAddress;
    std::vector<std::string> adapters;
    if (GetMacAddresses(adapters) > 0) {
        const std::string first = FirstMacAddress(adapters);
        if (!first.empty()) MacAddress = first;
    }
}

TLyricsSearch::~TLyricsSearch() {
    if (HttpCli) {
        HttpCli->SendStream = nullptr;
        HttpCli->RcvdStream = nullptr;
    }
    HttpCli.reset();
}

void TLyricsSearch::Run() {
    TFailedTakes failures;
    for (;;) {
        MSG msg;
        if (!FDeferred.empty()) {
            msg = FDeferred.front();
            FDeferred.erase(FDeferred.begin());
        } else if (FQuit) {
            break;
        } else {
            if (!TakeMessage(msg, failures)) break;
        }
        if (IsRequestMessage(msg)) {
            if (msg.wParam == 0 || msg.wParam == 1) BuildAndPostRequest(static_cast<int>(msg.wParam), msg.lParam != 0);
            continue;
        }
        if (msg.message == WM_QUIT || msg.message == WM_CLOSE) FQuit = true;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Dispatches the worker's messages while a request runs, until the queue is
// empty, the deadline passes or the reply outgrows its cap: a server that
// sends without pause keeps the queue full, and the wait must still end.
// Requests are kept for the loop, and a quit message ends the request and
// then the loop.
void TLyricsSearch::Pump(ULONGLONG deadline) {
    MSG msg;
    while (::GetTickCount64() < deadline && !ReplyTooLarge() && PeekTakeMessage(msg)) {
        if (IsRequestMessage(msg)) {
            FDeferred.push_back(msg);
            continue;
        }
        if (msg.message == WM_QUIT) {
            FQuit = true;
            return;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void TLyricsSearch::WaitAndPump(ULONGLONG deadline) {
    const ULONGLONG now = ::GetTickCount64();
    const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(PollMs, deadline - now));
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
    Pump(deadline);
}

bool TLyricsSearch::ReplyTooLarge() const { return FRcvdBody && FRcvdBody->Overflow; }

void TLyricsSearch::Finish(LyricsResult result) {
    Result = result;
    Done = 1;
    ::SetEvent(DoneEvent.get());
}

void TLyricsSearch::FailRequest() { Finish(LyricsRefused); }

void TLyricsSearch::ReleaseStreams() {
    HttpCli->SendStream = nullptr;
    HttpCli->RcvdStream = nullptr;
    FSendBody.reset();
    FRcvdBody.reset();
}

void TLyricsSearch::BuildAndPostRequest(int method, bool checksumGiven) {
    if (BusyCount != 0) return FailRequest();
    std::string body;
    if (method == 0) {
        if (QueryTitle.empty()) return FailRequest();
        body = BuildResembleLyricRequest(QueryTitle, QueryArtist);
        IsChecksumQuery = 0;
    } else {
        std::string checksum;
        if (checksumGiven) {
            checksum = QueryChecksum;
        } else if (!QueryFileName.empty()) {
            MakeMp3Checksum(QueryFileName, checksum);
        }
        if (!IsHexChecksum(checksum)) return FailRequest();
        body = BuildLyricRequest(checksum, MacAddress);
        IsChecksumQuery = 1;
    }

    ++BusyCount;
    const int retries = Retries;
    const unsigned timeout = Timeout;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        FSendBody = std::make_unique<TMemoryStream>(body);
        FRcvdBody = std::make_unique<TReplyStream>();
        HttpCli->SendStream = FSendBody.get();
        HttpCli->RcvdStream = FRcvdBody.get();
        HttpCli->URL = L"http://" + LyricsServiceHost() + ServicePath;
        const TAttemptEnd end = RunAttempt(timeout);
        if (end == TAttemptEnd::aeHandled) return;  // answered (or failed) through RequestDone
        if (end == TAttemptEnd::aeTooLarge) {
            // No lyrics reply comes near the cap: a bad answer, not one to
            // wait out. The streams go first, so the pump runs again.
            ReleaseStreams();
            CancelAttempt();
            BusyCount = 0;
            ShowError(BadAnswerText);
            Finish(LyricsBadStatus);
            return;
        }

        CancelAttempt();
        if (FQuit) {
            // The client is stopping: nobody waits for an answer.
            BusyCount = 0;
            Finish(LyricsNotStarted);
            return;
        }
        if (attempt == retries) {
            BusyCount = 0;
            ShowError(NoAnswerText);
            Finish(LyricsTimedOut);
        }
        ReleaseStreams();
    }
}

// Starts one POST and waits for it: handled through RequestDone, or not in
// time (also when a quit message came), or the reply outgrew its cap.
TLyricsSearch::TAttemptEnd TLyricsSearch::RunAttempt(unsigned timeout) {
    try {
        HttpCli->PostAsync();
    } catch (const std::exception&) {
        // The client would not start (still busy after a cancel): a failed
        // connection as far as the caller is concerned.
        RequestDone(HttpCli.get(), THttpRequest::httpPOST, 1);
        return TAttemptEnd::aeHandled;
    }
    const ULONGLONG start = ::GetTickCount64();
    const ULONGLONG deadline = start + timeout + 1;  // the attempt ends once more than timeout ms passed
    for (;;) {
        WaitAndPump(deadline);
        if (BusyCount == 0) return TAttemptEnd::aeHandled;
        if (ReplyTooLarge()) return TAttemptEnd::aeTooLarge;
        if (FQuit) return TAttemptEnd::aeTimedOut;
        if (::GetTickCount64() - start > timeout) return TAttemptEnd::aeTimedOut;
    }
}

// Abandons the request in flight and waits (bounded) until the client is
// ready again, its request-done notice swallowed.
void TLyricsSearch::CancelAttempt() {
    auto handler = std::move(HttpCli->OnRequestDone);
    HttpCli->OnRequestDone = nullptr;
    try {
        HttpCli->CloseAsync();
        const ULONGLONG deadline = ::GetTickCount64() + CloseWaitLimitMs;
        while (HttpCli->State() != THttpState::httpReady && ::GetTickCount64() < deadline) WaitAndPump(deadline);
        if (HttpCli->State() != THttpState::httpReady) HttpCli->Abort();
    } catch (const std::exception&) {
    }
    Pump(::GetTickCount64() + PollMs);  // the notice posted on reaching the ready state
    HttpCli->OnRequestDone = std::move(handler);
}

void TLyricsSearch::RequestDone(TObject* Sender, THttpRequest RqType, WORD ErrCode) {
    if (BusyCount == 0) return;  // no request of ours is in flight
    --BusyCount;
    HttpCli->SendStream = nullptr;
    FSendBody.reset();
    std::unique_ptr<TReplyStream> received = std::move(FRcvdBody);
    HttpCli->RcvdStream = nullptr;
    if (ErrCode != 0) {
        ShowError(ConnectionErrorText);
        return Finish(LyricsConnectError);
    }
    if (HttpCli->StatusCode() != 200 || !received || received->Overflow) {
        ShowError(BadAnswerText);
        return Finish(LyricsBadStatus);
    }
    Reply = Utf8ToWide(received->Data());
    received.reset();
    const int count = ParseLyricsReply(Reply, IsChecksumQuery != 0, Results);
    Finish(count);
}

// --- entry points -------------------------------------------------------------

TLyricsSearch* LyricsSearchClient() { return LiveClient(); }

bool LyricsWaiting() { return Waiting; }

bool LyricsStart() {
    if (LiveClient()) return true;
    UniqueKernelHandle event(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!event) return false;
    TStartup startup;
    startup.Event = event.get();
    unsigned threadId = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LyricsThreadProc, &startup, 0, &threadId));
    if (!thread) return false;
    // The worker signals once its client exists (or could not be made); it
    // may also end before.
    const HANDLE handles[2] = {event.get(), thread};
    ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (!startup.Client) {
        ::PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
        return false;
    }
    startup.Client->ThreadHandle = thread;
    Client = startup.Client;
    ++ClientGeneration;
    return true;
}

void LyricsStop() {
    TLyricsSearch* client = Client;
    if (!client) return;
    ::PostThreadMessageW(client->ThreadId, WM_QUIT, 0, 0);
    ::WaitForSingleObject(client->ThreadHandle, INFINITE);
    ReapClient();
}

void LyricsSetTimeout(unsigned ms) {
    TLyricsSearch* client = LiveClient();
    if (!client || ms == client->Timeout) return;
    client->Timeout = std::clamp(ms, LyricsMinTimeout, LyricsMaxTimeout);
}

void LyricsSetRetries(int count) {
    TLyricsSearch* client = LiveClient();
    if (!client) return;
    client->Retries = std::clamp(count, 0, LyricsMaxRetries);
}

LyricsResult LyricsSearchByTitle(const wchar_t* artist, const wchar_t* title) {
    TLyricsSearch* client = LiveClient();
    if (!client) return LyricsNotStarted;
    if (Waiting || client->BusyCount != 0) return LyricsBusy;
    client->QueryArtist = artist ? artist : L"";
    client->QueryTitle = title ? title : L"";
    return PostAndWait(client, 0);
}

LyricsResult LyricsSearchByChecksum(const char* checksum) {
    TLyricsSearch* client = LiveClient();
    if (!client) return LyricsNotStarted;
    if (Waiting || client->BusyCount != 0) return LyricsBusy;
    client->QueryChecksum = checksum ? checksum : "";
    return PostAndWait(client, 1);
}

LyricsResult LyricsGetResult() {
    TLyricsSearch* client = LiveClient();
    return client ? client->Result.load() : LyricsNotStarted;
}

namespace {
// The entry of a readable result, or nil. While a search waits the worker
// may be replacing the reply and the items (it counts the request as no
// longer busy before it does), so nothing is readable until it returns.
TLyricsSearch* ClientWithResult(int index) {
    TLyricsSearch* client = LiveClient();
    if (!client || index < 0 || Waiting || client->BusyCount != 0) return nullptr;
    const int result = client->Result;
    if (result <= 0 || index + 1 > result || static_cast<size_t>(index) >= client->Results.size()) return nullptr;
    return client;
}
} // namespace

void LyricsGetInfo(TLyricsInfo& info, int index) {
    info = TLyricsInfo();
    TLyricsSearch* client = ClientWithResult(index);
    if (!client) return;
    const TGasaBlock& item = client->Results[static_cast<size_t>(index)];
    client->InfoPointers = {item.Album.c_str(), item.Artist.c_str(), item.Title.c_str(), item.RegisterName.c_str()};
    info = client->InfoPointers;
}

const wchar_t* LyricsGetLyric(int index) {
    TLyricsSearch* client = ClientWithResult(index);
    if (!client) return nullptr;
    if (!CutLyricText(client->Reply, client->Results[static_cast<size_t>(index)], client->LyricText)) return nullptr;
    return client->LyricText.c_str();
}

void Mp3ArtistTitle(const TMPEGaudio& mpeg, std::wstring& artist, std::wstring& title) {
    artist.clear();
    title.clear();
    if (mpeg.ID3v2().Exists()) {
        artist = mpeg.ID3v2().Artist();
        title = mpeg.ID3v2().Title();
    }
    // ID3v1 (with its Lyrics3 extended fields) fills what ID3v2 left empty.
    if (mpeg.ID3v1().Exists()) {
        if (artist.empty()) artist = AnsiToWide(mpeg.ID3v1().Artist());
        if (title.empty()) title = AnsiToWide(mpeg.ID3v1().Title());
    }
}

void LyricsGetMp3Info(TLyricsMp3Info& info, const wchar_t* fileName) {
    info.Valid = 0;
    TLyricsSearch* client = LiveClient();
    if (!client) return;
    info.Artist = nullptr;
    info.Title = nullptr;
    if (fileName == nullptr || *fileName == 0) return;
    TMPEGaudio mpeg;
    if (!mpeg.ReadFromFile(fileName) || !mpeg.Valid()) return;
    info.Valid = 1;
    Mp3ArtistTitle(mpeg, client->Mp3Artist, client->Mp3Title);
    // nil for a value no tag holds.
    const bool anyTag = mpeg.ID3v2().Exists() || mpeg.ID3v1().Exists();
    info.Artist = anyTag ? client->Mp3Artist.c_str() : nullptr;
    info.Title = anyTag ? client->Mp3Title.c_str() : nullptr;
    info.BitRate = mpeg.BitRate();
    info.Duration = mpeg.Duration();
    info.FirstFrameOffset = mpeg.MPEGStart();
}

} // namespace qv
